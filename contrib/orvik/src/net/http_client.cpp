#include "orvik/net/http_client.h"

#include "http_client_impl.h"
#include "orvik/net/net_parse_helpers.h"

namespace orvik {
namespace net_utils {
namespace http {

namespace {

bool is_token_char(char c)
{
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c))
    return true;
  return c != '\0' && std::strchr("!#$%&'*+-.^_|~`", c) != nullptr;
}

} // namespace


bool parse_header_fields(const std::string& text, http_header_info& info)
{
  LOG_TRACE_CAT(HTTP_CAT, "http_stream_filter::parse_cached_header(*)");
  static const struct
  {
    const char* name;
    std::string http_header_info::*field;
  } known[] = {
    {"Connection", &http_header_info::m_connection},
    {"Referer", &http_header_info::m_referer},
    {"Content-Length", &http_header_info::m_content_length},
    {"Content-Type", &http_header_info::m_content_type},
    {"Transfer-Encoding", &http_header_info::m_transfer_encoding},
    {"Content-Encoding", &http_header_info::m_content_encoding},
    {"Host", &http_header_info::m_host},
    {"Cookie", &http_header_info::m_cookie},
    {"User-Agent", &http_header_info::m_user_agent},
    {"Origin", &http_header_info::m_origin},
  };
  const auto fail = [&] {
    LOG_ERROR_CAT(HTTP_CAT, "http_stream_filter::parse_cached_header() invalid header in: " << text);
    return false;
  };
  std::size_t pos = 0;
  while (pos < text.size())
  {
    const std::size_t lf = text.find('\n', pos);
    if (lf == std::string::npos)
      return fail();
    std::string line = text.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty())
      return true;
    if (is_blank(line[0]))
      return fail();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0)
      return fail();
    for (std::size_t i = 0; i < colon; ++i)
      if (!is_token_char(line[i]))
        return fail();
    std::string name = line.substr(0, colon);
    std::size_t vb = colon + 1, ve = line.size();
    while (vb < ve && is_blank(line[vb]))
      ++vb;
    while (ve > vb && is_blank(line[ve - 1]))
      --ve;
    std::string value = line.substr(vb, ve - vb);
    bool matched = false;
    for (const auto& k : known)
    {
      if (iequals_ascii(name, k.name))
      {
        info.*(k.field) = std::move(value);
        matched = true;
        break;
      }
    }
    if (!matched)
      info.m_other_fields.emplace_back(std::move(name), std::move(value));
    pos = lf + 1;
  }
  return true;
}

bool abstract_http_client::set_proxy(const std::string&)
{
  return false;
}

bool abstract_http_client::set_server(const std::string& address, boost::optional<login> user, ssl_options_t ssl_options)
{
  url_content parsed{};
  if (!parse_url(address, parsed))
  {
    LOG_ERROR_CAT(HTTP_CAT, "failed to parse url: " << address);
    return false;
  }
  // Schemes are case-insensitive: "HTTPS://host" is https on port 443.
  if (parsed.port == 0)
  {
    if (iequals_ascii(parsed.schema, "http"))
      parsed.port = 80;
    else if (iequals_ascii(parsed.schema, "https"))
      parsed.port = 443;
  }
  // An https address must never be spoken to in the clear.
  if (iequals_ascii(parsed.schema, "https"))
    ssl_options.support = ssl_support_t::enabled;
  set_server(std::move(parsed.host), std::to_string(parsed.port), std::move(user), std::move(ssl_options));
  return true;
}

template class http_simple_client_template<blocked_mode_client>;

} // namespace http
} // namespace net_utils
} // namespace orvik
