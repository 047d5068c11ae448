#include "rpc/rpc_payment_signature.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/crypto.h"
#include "crypto/hash.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/span.h"

namespace zazorededa
{
namespace
{
constexpr const char* payment_category = "daemon.rpc.payment";
constexpr std::size_t key_chars = 64;
constexpr std::size_t stamp_chars = 16;
constexpr std::size_t signature_chars = 128;
constexpr std::size_t total_chars = key_chars + stamp_chars + signature_chars;
constexpr std::uint64_t allowed_skew_us = 60000000;

bool is_zero_key(const crypto::secret_key& skey)
{
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&skey);
  unsigned char acc = 0;
  for (std::size_t i = 0; i < sizeof(skey); ++i)
    acc |= p[i];
  return acc == 0;
}
} // namespace

std::uint64_t rpc_payment_clock_now()
{
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 1000);
}

std::string make_rpc_payment_signature(const crypto::secret_key& skey, std::uint64_t now_us)
{
  crypto::public_key pkey{};
  if (is_zero_key(skey) || !crypto::secret_key_to_public_key(skey, pkey))
  {
    LOG_ERROR_CAT(payment_category, "RPC client key has no usable public key, sending no client signature");
    return {};
  }

  char stamp[stamp_chars + 1];
  const int written = std::snprintf(stamp, sizeof(stamp), "%16.16lx", static_cast<unsigned long>(now_us));
  stamp[stamp_chars] = '\0';
  if (written < 0 || std::strlen(stamp) != stamp_chars)
  {
    LOG_ERROR_CAT(payment_category, "Invalid time conversion");
    return {};
  }

  crypto::hash digest;
  crypto::cn_fast_hash(stamp, stamp_chars, digest);
  crypto::signature sig;
  crypto::generate_signature(digest, pkey, skey, sig);

  std::string out;
  out.reserve(total_chars);
  out += orvik::to_hex::string(orvik::as_byte_span(pkey));
  out.append(stamp, stamp_chars);
  out += orvik::to_hex::string(orvik::as_byte_span(sig));
  return out;
}

std::string make_rpc_payment_signature(const crypto::secret_key& skey)
{
  return make_rpc_payment_signature(skey, rpc_payment_clock_now());
}

bool verify_rpc_payment_signature(const std::string& message, crypto::public_key& pkey, std::uint64_t& ts,
                                  std::uint64_t now_us)
{
  if (message.size() != total_chars)
  {
    LOG_DEBUG_CAT(payment_category, "Bad message size: " << message.size());
    return false;
  }
  const std::string_view text(message);
  if (!orvik::from_hex::to_buffer(
        orvik::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&pkey), sizeof(pkey)), text.substr(0, key_chars)))
  {
    LOG_DEBUG_CAT(payment_category, "Bad client id");
    return false;
  }
  crypto::signature sig;
  if (!orvik::from_hex::to_buffer(orvik::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&sig), sizeof(sig)),
                                  text.substr(key_chars + stamp_chars)))
  {
    LOG_DEBUG_CAT(payment_category, "Bad signature");
    return false;
  }

  // The characters are signed, not the number they spell.
  const std::string stamp = message.substr(key_chars, stamp_chars);
  crypto::hash digest;
  crypto::cn_fast_hash(stamp.data(), stamp.size(), digest);
  if (!crypto::check_signature(digest, pkey, sig))
  {
    LOG_DEBUG_CAT(payment_category, "signature does not verify");
    return false;
  }

  errno = 0;
  const unsigned long long value = std::strtoull(stamp.c_str(), nullptr, 16);
  if (errno == ERANGE)
  {
    LOG_DEBUG_CAT(payment_category, "bad timestamp");
    return false;
  }
  ts = value;

  if (ts > now_us && ts - now_us > allowed_skew_us)
  {
    LOG_DEBUG_CAT(payment_category, "Timestamp is in the future");
    return false;
  }
  if (now_us > ts && now_us - ts > allowed_skew_us)
  {
    LOG_DEBUG_CAT(payment_category, "Timestamp is too old");
    return false;
  }
  return true;
}

bool verify_rpc_payment_signature(const std::string& message, crypto::public_key& pkey, std::uint64_t& ts)
{
  return verify_rpc_payment_signature(message, pkey, ts, rpc_payment_clock_now());
}
} // namespace zazorededa
