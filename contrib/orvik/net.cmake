# HTTP client, blocking transport, TLS, Digest authentication and URL helpers.
target_sources(orvik PRIVATE
  src/net/http_digest_auth.cpp
  src/net/http_client.cpp
  src/net/net_helper.cpp
  src/net/net_parse_helpers.cpp
  src/net/net_ssl.cpp
  src/net/network_address.cpp)
target_link_libraries(orvik PUBLIC OpenSSL::SSL OpenSSL::Crypto Boost::regex Boost::thread Boost::filesystem)
