// Text parsers for addresses, endpoints, subnets and proxy texts. Pure
// functions: no state, no logging, nothing thrown.
#pragma once

#include <cstdint>
#include <string>

#include <boost/optional/optional.hpp>
#include <boost/utility/string_ref.hpp>

#include "net/expect.h"
#include "orvik/net/network_address.h"

namespace boost { namespace asio { namespace ip { class tcp; template <typename> class basic_endpoint; } } }

namespace net {

struct user_and_pass
{
  std::string user;
  std::string pass;

  // Splits at the first ":" and percent-decodes both; nothing on a bad escape.
  static boost::optional<user_and_pass> get(boost::string_ref userinfo);
};

struct scheme_and_authority
{
  explicit scheme_and_authority(boost::string_ref text);
  std::string scheme;
  std::string authority;
};

struct userinfo_and_hostport
{
  explicit userinfo_and_hostport(boost::string_ref authority);
  std::string userinfo;
  std::string hostport;
};

struct uri_components
{
  std::string scheme;
  std::string user;
  std::string pass;
  std::string hostport;

  static boost::optional<uri_components> get(boost::string_ref uri);
};

void get_network_address_host_and_port(const std::string& address, std::string& host, std::string& port);
expect<orvik::net_utils::network_address> get_network_address(boost::string_ref address, std::uint16_t default_port);
expect<boost::asio::ip::basic_endpoint<boost::asio::ip::tcp>> get_tcp_endpoint(boost::string_ref address);
expect<orvik::net_utils::ipv4_network_subnet> get_ipv4_subnet_address(boost::string_ref address,
                                                                        bool allow_implicit_32 = false);

// A decimal port: non-empty, digits only, at most 65535.
bool parse_port(boost::string_ref text, std::uint16_t& port) noexcept;

} // namespace net
