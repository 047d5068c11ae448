#include "crypto/fast_scan.h"

#include <atomic>

#include "crypto/crypto.h"
#include "crypto/ed25519_x64.h"

namespace crypto {

namespace {

std::atomic<bool> g_fast_enabled{true};

bool detect()
{
#if defined(TAVREL_HAVE_ED25519_X64)
  return ed25519_x64_supported();
#else
  return false;
#endif
}

const unsigned char* bytes(const void* p) { return static_cast<const unsigned char*>(p); }
unsigned char* bytes(void* p) { return static_cast<unsigned char*>(p); }

} // namespace

bool fast_path_supported()
{
  static const bool supported = detect();
  return supported;
}

bool fast_path_active() { return fast_path_supported() && g_fast_enabled.load(std::memory_order_relaxed); }

void set_fast_path_enabled(bool enabled) { g_fast_enabled.store(enabled, std::memory_order_relaxed); }

bool scan_generate_key_derivation(const public_key& key, const secret_key& sec, key_derivation& derivation)
{
#if defined(TAVREL_HAVE_ED25519_X64)
  if (fast_path_active())
    return pellar_crypto_amd64_64_24k_generate_key_derivation(bytes(&derivation), bytes(&key), bytes(&sec)) == 0;
#endif
  return crypto_ops::generate_key_derivation(key, sec, derivation);
}

bool scan_derive_subaddress_public_key(const public_key& out_key, const key_derivation& derivation,
                                       std::size_t output_index, public_key& derived_key)
{
#if defined(TAVREL_HAVE_ED25519_X64)
  if (fast_path_active())
  {
    ec_scalar s;
    crypto_ops::derivation_to_scalar(derivation, output_index, s);
    return pellar_crypto_amd64_64_24k_generate_subaddress_public_key(bytes(&derived_key), bytes(&out_key),
                                                                     bytes(&s)) == 0;
  }
#endif
  return crypto_ops::derive_subaddress_public_key(out_key, derivation, output_index, derived_key);
}

} // namespace crypto
