// HTTP Digest access authentication (MD5, qop "auth"): the client side that
// answers a server's 401 challenge, the server-side check, and the parser of
// Digest header values both share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/optional/optional.hpp>

#include "orvik/net/http_message.h"

namespace orvik {
namespace net_utils {
namespace http {

// Parameters of one Digest header value; views into the parsed text, which
// must outlive the message. A parameter absent from the text stays empty.
struct auth_message
{
  std::string_view algorithm;
  std::string_view cnonce;
  std::string_view nc;
  std::string_view nonce;
  std::string_view opaque;
  std::string_view qop;
  std::string_view realm;
  std::string_view response;
  std::string_view stale;
  std::string_view uri;
  std::string_view username;

  // Nothing when the text is not a well-formed Digest value.
  static boost::optional<auth_message> parse(std::string_view text);
};

// Request digest of RFC 2617 for MD5 and qop "auth", as 32 lowercase hex digits.
std::string digest_md5_auth_response(std::string_view user, std::string_view realm, std::string_view password,
                                     std::string_view method, std::string_view uri, std::string_view nonce,
                                     std::string_view nc, std::string_view cnonce);

class http_client_auth
{
public:
  enum status : std::uint8_t { success = 0, bad_password = 1, parse_failure = 2 };

  struct session;
  using generator_t = std::function<std::string(session&, std::string_view, std::string_view)>;

  struct keys
  {
    std::string nonce;
    std::string opaque;
    std::string realm;
    generator_t generator;
  };

  struct session
  {
    explicit session(login&& l) : credentials(std::move(l)) {}
    login credentials;
    keys server;
    std::uint32_t counter = 0;
  };

  http_client_auth() = default;
  explicit http_client_auth(login credentials);

  status handle_401(const http_response_info& response)
  {
    return m_session ? do_handle_401(response) : bad_password;
  }

  // A field with an empty value means no usable value could be made (random
  // source failed, or a text that cannot go into a header); the caller must
  // then not send the request.
  boost::optional<std::pair<std::string, std::string>> get_auth_field(std::string_view method,
                                                                      std::string_view uri)
  {
    if (!m_session)
      return boost::none;
    return do_get_auth_field(method, uri);
  }

  status do_handle_401(const http_response_info& response);
  boost::optional<std::pair<std::string, std::string>> do_get_auth_field(std::string_view method,
                                                                         std::string_view uri);

private:
  boost::optional<session> m_session;
};

class http_server_auth
{
public:
  using random_source = std::function<void(std::size_t, std::uint8_t*)>;

  struct session
  {
    explicit session(login&& l) : credentials(std::move(l)) {}
    login credentials;
    std::string nonce;
    std::uint32_t counter = 0;
  };

  http_server_auth() = default;
  http_server_auth(login credentials, random_source rng);

  // Nothing when the request is authorised, otherwise the 401 to send.
  boost::optional<http_response_info> get_response(const http_request_info& request)
  {
    if (m_session)
      return do_get_response(request);
    return boost::none;
  }
  boost::optional<http_response_info> do_get_response(const http_request_info& request);

private:
  boost::optional<session> m_session;
  random_source m_rng;
};

} // namespace http
} // namespace net_utils
} // namespace orvik
