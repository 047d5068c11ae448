// Regular-expression checks for test output, compiled once for every suite:
// std::regex instantiated in each test file costs more than the test itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace test_text
{
  // An ECMAScript pattern, matched against whole strings.
  class pattern
  {
  public:
    explicit pattern(const std::string& expression);
    ~pattern();
    pattern(const pattern&) = delete;
    pattern& operator=(const pattern&) = delete;

    // groups, when given, receives the whole match and every sub-match.
    bool matches(const std::string& text, std::vector<std::string>* groups = nullptr) const;

  private:
    struct impl;
    std::unique_ptr<impl> m_impl;
  };

  // One-off whole-string match.
  bool matches(const std::string& text, const std::string& expression, std::vector<std::string>* groups = nullptr);

  // Drops the terminal colour escapes (ESC [ digits and semicolons m).
  std::string strip_colours(const std::string& text);
} // namespace test_text
