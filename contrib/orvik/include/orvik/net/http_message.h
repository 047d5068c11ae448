// HTTP message records shared by the client, its Digest authenticator and the
// server-side Digest check. Plain values; no I/O here.
#pragma once

#include <list>
#include <string>
#include <utility>

#include "orvik/wipeable_string.h"

namespace orvik {
namespace net_utils {
namespace http {

// Header fields as (name, value), in order of arrival; duplicates allowed.
using fields_list = std::list<std::pair<std::string, std::string>>;

struct http_header_info
{
  std::string m_connection;
  std::string m_referer;
  std::string m_content_length;
  std::string m_content_type;
  std::string m_transfer_encoding;
  std::string m_content_encoding;
  std::string m_host;
  std::string m_cookie;
  std::string m_user_agent;
  std::string m_origin;
  fields_list m_other_fields;

  void clear() { *this = http_header_info{}; }
};

struct http_response_info
{
  int m_response_code = 0;
  std::string m_response_comment;
  fields_list m_additional_fields;
  std::string m_body;
  std::string m_mime_type;
  http_header_info m_header_info;
  int m_http_ver_major = 0;
  int m_http_ver_minor = 0;

  void clear() { *this = http_response_info{}; }
};

// What the server-side Digest check reads of a received request.
struct http_request_info
{
  std::string m_http_method_str;
  std::string m_URI;
  fields_list m_additional_fields;
};

struct login
{
  login() = default;
  login(std::string user, orvik::wipeable_string pass)
    : username(std::move(user)), password(std::move(pass))
  {}

  std::string username;
  orvik::wipeable_string password;
};

} // namespace http
} // namespace net_utils
} // namespace orvik
