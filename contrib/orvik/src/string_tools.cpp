#include "orvik/string_tools.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <boost/filesystem/path.hpp>
#include <locale>
#include <sstream>

#include "orvik/char_tables.h"

namespace orvik {
namespace string_tools {

namespace {
std::string& module_name()
{
  static std::string name;
  return name;
}
std::string& module_folder()
{
  static std::string folder;
  return folder;
}
} // namespace

std::string get_ip_string_from_int32(std::uint32_t ip)
{
  in_addr addr{};
  addr.s_addr = ip;
  char buf[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &addr, buf, sizeof(buf)) || buf[0] == '\0')
    return "[failed]";
  return buf;
}

bool get_ip_int32_from_string(std::uint32_t& ip, const std::string& text)
{
  ip = inet_addr(text.c_str());
  return ip != INADDR_NONE;
}

bool parse_peer_from_string(std::uint32_t& ip, std::uint16_t& port, const std::string& text)
{
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos)
  {
    port = 0;
    return get_ip_int32_from_string(ip, text);
  }
  if (!get_ip_int32_from_string(ip, text.substr(0, colon)))
    return false;
  const std::string digits = text.substr(colon + 1);
  if (digits.empty())
    return false;
  std::uint32_t value = 0;
  for (const char c : digits)
  {
    if (!misc_utils::parse::isdigit(c))
      return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535)
      return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

bool validate_hex(std::uint64_t length, const std::string& text)
{
  if (text.size() != length)
    return false;
  for (const char c : text)
  {
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      return false;
  }
  return true;
}

bool compare_no_case(const std::string& a, const std::string& b)
{
  if (a.size() != b.size())
    return true;
  const auto& facet = std::use_facet<std::ctype<char>>(std::locale());
  for (std::size_t i = 0; i < a.size(); ++i)
  {
    if (facet.toupper(a[i]) != facet.toupper(b[i]))
      return true;
  }
  return false;
}

const std::string& get_current_module_name()
{
  return module_name();
}

const std::string& get_current_module_folder()
{
  return module_folder();
}

void set_module_name_and_folder(const std::string& path)
{
  const boost::filesystem::path p(path);
  module_name() = p.filename().string();
  module_folder() = p.parent_path().string();
}

std::string pad_string(std::string text, std::size_t width, char fill, bool left)
{
  if (text.size() < width)
    text.insert(left ? text.begin() : text.end(), width - text.size(), fill);
  return text;
}

std::string get_extension(const std::string& path)
{
  const std::string ext = boost::filesystem::path(path).extension().string();
  return ext.empty() ? ext : ext.substr(1);
}

std::string cut_off_extension(const std::string& path)
{
  const std::string ext = boost::filesystem::path(path).extension().string();
  return path.substr(0, path.size() - ext.size());
}

std::string num_to_string_fast(std::int64_t value)
{
  std::ostringstream ss;
  ss << value;
  return ss.str();
}

std::string to_string_hex(std::uint32_t value)
{
  std::ostringstream ss;
  ss << std::hex << value;
  return ss.str();
}

} // namespace string_tools
} // namespace orvik
