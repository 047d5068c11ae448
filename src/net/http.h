// The wallet's HTTP client: the blocking HTTP client with a working
// set_proxy, and the factory that makes it.
#pragma once

#include <memory>
#include <string>

#include "orvik/net/http_client.h"

namespace net {
namespace http {

class client : public orvik::net_utils::http::http_simple_client_template<orvik::net_utils::blocked_mode_client>
{
public:
  // Empty text: direct connections. Other text: SOCKS through that proxy; a
  // text that does not parse makes every later connection fail rather than
  // go out directly. Drops the current connection; always true.
  bool set_proxy(const std::string& address) override;
};

class client_factory : public orvik::net_utils::http::http_client_factory
{
public:
  ~client_factory() override = default;
  std::unique_ptr<orvik::net_utils::http::abstract_http_client> create() override;
};

} // namespace http
} // namespace net
