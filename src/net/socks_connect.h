// Connector that opens every connection of the blocking transport through a
// SOCKS proxy. Include only from .cpp files (Boost.Asio).
#pragma once

#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/thread/future.hpp>

#include "net/socks.h"

namespace net {
namespace socks {

struct connector
{
  // Null: every call throws, so nothing ever goes out directly instead.
  std::shared_ptr<const endpoint> proxy_address;

  boost::unique_future<boost::asio::ip::tcp::socket> operator()(const std::string& remote_host,
                                                                 const std::string& remote_port,
                                                                 boost::asio::steady_timer& timeout) const;
};

} // namespace socks
} // namespace net
