#include "text_match.h"

#include <regex>

namespace test_text
{
  struct pattern::impl
  {
    std::regex re;
  };

  pattern::pattern(const std::string& expression) : m_impl(new impl{std::regex(expression)}) {}
  pattern::~pattern() = default;

  bool pattern::matches(const std::string& text, std::vector<std::string>* groups) const
  {
    std::smatch m;
    if (!std::regex_match(text, m, m_impl->re))
      return false;
    if (groups)
    {
      groups->clear();
      for (const auto& g : m)
        groups->push_back(g.str());
    }
    return true;
  }

  bool matches(const std::string& text, const std::string& expression, std::vector<std::string>* groups)
  {
    return pattern(expression).matches(text, groups);
  }

  std::string strip_colours(const std::string& text)
  {
    static const std::regex colour("\033\\[[0-9;]*m");
    return std::regex_replace(text, colour, "");
  }
} // namespace test_text
