// Error codes of address parsing and proxy set-up, as std::error_code values.
#pragma once

#include <system_error>

namespace net {

enum class error : int
{
  bad_dnssec_signature = 1,
  dns_record_failure,
  expected_top_level_domain,
  invalid_encoding,
  invalid_host,
  invalid_i2p_address,
  invalid_netmask,
  invalid_port,
  invalid_scheme,
  invalid_tor_address,
  unexpected_userinfo,
  unsupported_address
};

const std::error_category& error_category() noexcept;

inline std::error_code make_error_code(error value) noexcept
{
  return std::error_code{static_cast<int>(value), error_category()};
}

} // namespace net

namespace std {
template <>
struct is_error_code_enum<net::error> : true_type
{};
} // namespace std
