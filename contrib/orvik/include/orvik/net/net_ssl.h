// TLS settings that travel with a server address, the TLS context built from
// them, the peer check (system CA with host name, user CA, or pinned SHA-256
// certificate digests) and the handshake under a deadline. Asio types are only
// named here; the code that needs them lives in net_ssl.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/types.h>

#include <boost/system/error_code.hpp>

namespace boost {
namespace filesystem { class path; }
namespace asio {
class io_context;
class const_buffer;
namespace ssl { class context; class verify_context; }
} // namespace asio
} // namespace boost

namespace orvik {
namespace net_utils {

enum class ssl_support_t : std::uint8_t { disabled = 0, enabled = 1, autodetect = 2 };

enum class ssl_verification_mode : std::uint8_t { none = 0, system_ca = 1, user_certificates = 2, user_ca = 3 };

// Role of a handshake (boost::asio::ssl::stream_base::handshake_type, kept out of this header).
enum class ssl_role : int { client = 0, server = 1 };

struct ssl_authentication_t
{
  std::string private_key_path;
  std::string certificate_path;

  // Throws boost::system::system_error when a file cannot be used.
  void use_ssl_certificate(boost::asio::ssl::context& ssl_context) const;
};

class ssl_options_t
{
public:
  std::vector<std::vector<std::uint8_t>> fingerprints; // sorted; set only by the constructor
  std::string ca_path;
  ssl_authentication_t auth;
  ssl_support_t support;
  ssl_verification_mode verification;

  ssl_options_t(ssl_support_t s) // implicit on purpose: a mode alone is a valid setting
    : fingerprints(), ca_path(), auth(), support(s), verification(ssl_verification_mode::system_ca)
  {}
  ssl_options_t(std::vector<std::vector<std::uint8_t>> fingerprints, std::string ca_path);

  // True when the peer check leaves no room for an unverified peer: pinned
  // digests or a user CA, or a host that is reached through Tor or I2P.
  bool has_strong_verification(std::string_view host) const noexcept;

  // Pinning or a CA file is set: an unverified or plain peer must never be
  // accepted, whatever the support mode says.
  bool requires_verified_peer() const noexcept
  {
    return verification == ssl_verification_mode::user_certificates ||
           verification == ssl_verification_mode::user_ca || !fingerprints.empty() || !ca_path.empty();
  }

  // Throws on failure.
  boost::asio::ssl::context create_context() const;

  bool has_fingerprint(boost::asio::ssl::verify_context& ctx) const;

  // Stream is boost::asio::ssl::stream<boost::asio::ip::tcp::socket>; the one
  // instantiation lives in net_ssl.cpp. The options and host must outlive the
  // handshake: the peer check refers to both.
  template <typename Stream>
  void configure(Stream& stream, ssl_role role, const std::string& host) const;

  // On failure *failure (when given) says why: boost::asio::error::timed_out when the
  // deadline passed first, an error of certificate_refusal_category() when the peer's
  // certificate was refused, else the handshake's own error.
  template <typename Stream>
  bool handshake(boost::asio::io_context& loop, Stream& stream, ssl_role role, const boost::asio::const_buffer& received,
                 const std::string& host, std::chrono::milliseconds timeout,
                 boost::system::error_code* failure = nullptr) const;
};

bool ssl_support_from_string(ssl_support_t& out, std::string_view text);

// A refused peer certificate: the value is the certificate check's code (X509_V_ERR_*), the
// message says why in a user's words ("it has expired"). A user who asked for a verified
// peer reads it as the sign that someone may stand between them and their server.
const boost::system::error_category& certificate_refusal_category() noexcept;

// On success the caller owns both objects.
bool create_rsa_ssl_certificate(EVP_PKEY*& pkey, X509*& cert);
bool create_ec_ssl_certificate(EVP_PKEY*& pkey, X509*& cert, int curve);

bool is_ssl(const unsigned char* data, std::size_t length);
boost::system::error_code store_ssl_keys(boost::asio::ssl::context& ssl, const boost::filesystem::path& base);

} // namespace net_utils
} // namespace orvik
