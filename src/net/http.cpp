#include "net/http.h"

#include "net/parse.h"
#include "net/socks_connect.h"
#include "orvik/net/net_helper_asio.h"

namespace net {
namespace http {

bool client::set_proxy(const std::string& address)
{
  if (address.empty())
    set_connector(orvik::net_utils::direct_connect{});
  else
  {
    auto endpoint = net::socks::endpoint::get(address);
    if (endpoint)
      set_connector(net::socks::connector{std::make_shared<net::socks::endpoint>(std::move(*endpoint))});
    else
      set_connector(net::socks::connector{});
  }
  disconnect();
  return true;
}

std::unique_ptr<orvik::net_utils::http::abstract_http_client> client_factory::create()
{
  return std::unique_ptr<orvik::net_utils::http::abstract_http_client>(new client());
}

} // namespace http
} // namespace net
