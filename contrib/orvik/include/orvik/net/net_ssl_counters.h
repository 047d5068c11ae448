// Counts kept by the TLS unit, for tests that check what an operation cost.
#pragma once

#include <cstdint>

namespace orvik {
namespace net_utils {

// RSA keys create_rsa_ssl_certificate has made in this process (each takes seconds).
std::uint64_t rsa_certificates_generated() noexcept;

} // namespace net_utils
} // namespace orvik
