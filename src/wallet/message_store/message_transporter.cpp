#include "wallet/message_store/message_transporter.h"

#include <utility>

#include "orvik/net/net_parse_helpers.h"
#include "orvik/net/net_ssl.h"

namespace mms
{
message_transporter::message_transporter(std::unique_ptr<orvik::net_utils::http::abstract_http_client> http_client)
  : m_http_client(std::move(http_client))
{
}

void message_transporter::set_options(const std::string& bitmessage_address,
                                      const orvik::wipeable_string& bitmessage_login)
{
  m_bitmessage_url = bitmessage_address;
  m_bitmessage_login = bitmessage_login;
  orvik::net_utils::http::url_content address_parts{};
  if (!orvik::net_utils::parse_url(bitmessage_address, address_parts))
  {
    address_parts.host.clear();
    address_parts.port = 0;
  }
  if (address_parts.port == 0)
    address_parts.port = BITMESSAGE_DEFAULT_PORT;
  // The login goes with each request as basic authentication, not as a digest login.
  if (m_http_client)
    m_http_client->set_server(address_parts.host, std::to_string(address_parts.port), boost::none,
                              orvik::net_utils::ssl_options_t(orvik::net_utils::ssl_support_t::autodetect));
}
} // namespace mms
