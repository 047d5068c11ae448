#include "net/socks_connect.h"

#include <stdexcept>
#include <system_error>

#include <boost/asio/ip/address_v6.hpp>

#include "net/error.h"
#include "net/parse.h"
#include "orvik/string_tools.h"

namespace net {
namespace socks {

namespace {

struct future_socket
{
  boost::promise<boost::asio::ip::tcp::socket> result_;

  void operator()(boost::system::error_code error, boost::asio::ip::tcp::socket&& socket)
  {
    if (error)
    {
      boost::system::error_code ignored;
      socket.close(ignored);
      result_.set_exception(boost::system::system_error(error));
    }
    else
      result_.set_value(std::move(socket));
  }
};

} // namespace

boost::unique_future<boost::asio::ip::tcp::socket> connector::operator()(const std::string& remote_host,
                                                                         const std::string& remote_port,
                                                                         boost::asio::steady_timer& timeout) const
{
  if (!proxy_address)
    throw std::runtime_error("Unexpected nullptr of net::socks::endpoint");

  std::uint16_t port = 0;
  if (!parse_port(remote_port, port))
    throw std::system_error(net::error::invalid_port, "Remote port for socks proxy");

  future_socket handler{};
  boost::unique_future<boost::asio::ip::tcp::socket> out = handler.result_.get_future();
  auto proxy = std::make_shared<connect_client<future_socket>>(boost::asio::ip::tcp::socket(timeout.get_executor()),
                                                               proxy_address->ver, std::move(handler));

  bool built = false;
  std::uint32_t ip = 0;
  boost::system::error_code ec;
  const std::string v6_text = remote_host;
  boost::asio::ip::address_v6 v6;
  if (orvik::string_tools::get_ip_int32_from_string(ip, remote_host))
    built = proxy->set_connect_command(orvik::net_utils::ipv4_network_address(ip, port), &proxy_address->userinfo);
  else if ((v6 = boost::asio::ip::make_address_v6(v6_text, ec)), !ec)
    built = proxy->set_connect_command(orvik::net_utils::ipv6_network_address(v6, port), &proxy_address->userinfo);
  else
    built = proxy->set_connect_command(remote_host, port, &proxy_address->userinfo);

  if (!built || !client::connect_and_send(proxy, proxy_address->address))
    throw std::system_error(net::error::invalid_host, "Address for socks proxy");

  timeout.async_wait(client::async_close{std::move(proxy)});
  return out;
}

} // namespace socks
} // namespace net
