#include "orvik/net/net_parse_helpers.h"

#include <cstring>
#include <mutex>

#include <boost/regex.hpp>

#include "orvik/log.h"

namespace orvik {
namespace net_utils {

namespace {

// Compiled once per process; static local initialisation is thread safe.
const boost::regex& url_pattern()
{
  static const boost::regex re("^(([^:]*?)://)?(([^/:]*)(:(\\d+))?)(.*)?", boost::regex::icase | boost::regex::perl);
  return re;
}

const boost::regex& url_ipv6_pattern()
{
  static const boost::regex re("^(([^:]*?)://)?(\\[(.*)\\](:(\\d+))?)(.*)?", boost::regex::icase | boost::regex::perl);
  return re;
}

const boost::regex& uri_pattern()
{
  static const boost::regex re("^([^?#]*)(\\?([^#]*))?(#(.*))?", boost::regex::icase | boost::regex::perl);
  return re;
}

bool read_port(const std::string& digits, std::uint64_t& port)
{
  port = 0;
  if (digits.empty())
    return false;
  std::uint64_t v = 0;
  for (char c : digits)
  {
    if (c < '0' || c > '9')
      return false;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10)
      return false;
    v = v * 10 + d;
  }
  if (v > 0xFFFF)
    return false;
  port = v;
  return true;
}

// "user:pass@host" in the authority would make the user name the host.
bool has_userinfo(const std::string& url)
{
  std::size_t start = 0;
  const std::size_t sep = url.find("://");
  const std::size_t first_colon = url.find(':');
  if (sep != std::string::npos && sep == first_colon)
    start = sep + 3;
  const std::size_t end = url.find_first_of("/?#", start);
  const std::size_t at = url.find('@', start);
  return at != std::string::npos && (end == std::string::npos || at < end);
}

} // namespace

bool parse_uri(const std::string& uri, http::uri_content& content)
{
  content.query_params.clear();
  boost::smatch m;
  if (boost::regex_search(uri, m, uri_pattern(), boost::match_default))
  {
    if (m[1].matched)
      content.path = m[1];
    if (m[3].matched)
      content.query = m[3];
    if (m[5].matched)
      content.fragment = m[5];
  }
  const std::string& q = content.query;
  if (!q.empty())
  {
    bool in_value = false;
    std::size_t start = 0;
    std::string name, value;
    for (std::size_t i = 0; i < q.size(); ++i)
    {
      if (!in_value && q[i] == '=')
      {
        name = q.substr(start, i - start);
        start = i + 1;
        in_value = true;
      }
      else if (in_value && q[i] == '&')
      {
        value = q.substr(start, i - start);
        start = i + 1;
        content.query_params.emplace_back(std::move(name), std::move(value));
        name.clear();
        value.clear();
        in_value = false;
      }
    }
    if (!in_value)
    {
      if (start != q.size())
        content.query_params.emplace_back(q.substr(start), std::string());
    }
    else
    {
      value = q.substr(start);
      if (!name.empty())
        content.query_params.emplace_back(std::move(name), std::move(value));
    }
  }
  return true;
}

namespace {

// Both URL patterns keep the port in group 6 and the path in group 7.
bool read_port_and_uri(const boost::smatch& m, http::url_content& content)
{
  if (m[6].matched && !read_port(m[6], content.port))
    return false;
  if (m[7].matched)
  {
    content.uri = m[7];
    return parse_uri(content.uri, content.uri_parts);
  }
  return true;
}

} // namespace

bool parse_url_ipv6(const std::string& url, http::url_content& content)
{
  content.port = 0;
  boost::smatch m;
  if (!boost::regex_search(url, m, url_ipv6_pattern(), boost::match_default))
  {
    LOG_INFO_CAT("net", "[PARSE URI] regex not matched for uri: " << url);
    return false;
  }
  if (m[2].matched)
    content.schema = m[2];
  content.host = m[4];
  return read_port_and_uri(m, content);
}

bool parse_url(std::string url, http::url_content& content)
{
  if (has_userinfo(url))
  {
    LOG_ERROR_CAT("net.http", "User information in a URL is not supported");
    return false;
  }
  if (parse_url_ipv6(url, content))
    return true;
  content.port = 0;
  boost::smatch m;
  if (!boost::regex_search(url, m, url_pattern(), boost::match_default))
    return false;
  if (m[2].matched)
    content.schema = m[2];
  if (m[4].matched)
    content.host = m[4];
  return read_port_and_uri(m, content);
}

const char* get_hex_vals()
{
  static constexpr char vals[] = "0123456789ABCDEF";
  return vals;
}

const char* get_unsave_chars()
{
  static constexpr char chars[] = "\"<>%\\^[]`+$,@:;!#&";
  return chars;
}

bool is_unsafe(unsigned char c)
{
  if (c <= 0x20 || c >= 0x7B)
    return true;
  return std::memchr(get_unsave_chars(), c, 18) != nullptr;
}

std::string dec_to_hex(char value, int radix)
{
  (void)radix; // only ever 16
  const unsigned v = static_cast<unsigned char>(value);
  std::string out(2, '0');
  out[0] = get_hex_vals()[v >> 4];
  out[1] = get_hex_vals()[v & 0xF];
  return out;
}

int get_index(const char* table, char c)
{
  for (int i = 0; i < 16; ++i)
    if (table[i] == c)
      return i;
  return -1;
}

std::string hex_to_dec_2bytes(const char* p)
{
  const auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  const int hi = get_index(get_hex_vals(), up(p[0]));
  const int lo = get_index(get_hex_vals(), up(p[1]));
  if (hi < 0 || lo < 0)
    return std::string{'%', p[0], p[1]};
  return std::string(1, static_cast<char>(hi * 16 + lo));
}

std::string convert(char c)
{
  return "%" + dec_to_hex(c, 16);
}

std::string conver_to_url_format(const std::string& s)
{
  std::string out;
  out.reserve(s.size());
  for (char c : s)
  {
    if (is_unsafe(static_cast<unsigned char>(c)))
      out += convert(c);
    else
      out += c;
  }
  return out;
}

std::string convert_to_url_format_force_all(const std::string& s)
{
  std::string out;
  out.reserve(s.size() * 3);
  for (char c : s)
    out += convert(c);
  return out;
}

std::string convert_from_url_format(const std::string& s)
{
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();)
  {
    if (s[i] == '%' && i + 2 < s.size())
    {
      out += hex_to_dec_2bytes(s.data() + i + 1);
      i += 3;
    }
    else
      out += s[i++];
  }
  return out;
}

} // namespace net_utils
} // namespace orvik
