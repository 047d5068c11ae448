// URL splitting and the percent-encoding helpers of the HTTP layer. No field
// is percent-decoded by the parser.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <utility>

namespace orvik {
namespace net_utils {
namespace http {

struct uri_content
{
  std::string path;
  std::string query;
  std::string fragment;
  std::list<std::pair<std::string, std::string>> query_params;
};

struct url_content
{
  std::string schema;
  std::string host;
  std::string uri;
  std::uint64_t port = 0;
  uri_content uri_parts;
};

} // namespace http

// False for a port outside 0-65535, and for a URL that carries user
// information before the host (which would otherwise be read as the host).
bool parse_url(std::string url, http::url_content& content);
bool parse_url_ipv6(const std::string& url, http::url_content& content);
bool parse_uri(const std::string& uri, http::uri_content& content);

const char* get_hex_vals();
const char* get_unsave_chars();
bool is_unsafe(unsigned char c);
std::string dec_to_hex(char value, int radix);
int get_index(const char* table, char c);
std::string hex_to_dec_2bytes(const char* p);
std::string convert(char c);
std::string conver_to_url_format(const std::string& s);
std::string convert_from_url_format(const std::string& s);
std::string convert_to_url_format_force_all(const std::string& s);

} // namespace net_utils
} // namespace orvik
