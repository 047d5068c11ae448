#include "crypto/fast_scan.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "crypto/batch_scan.h"
#include "crypto/crypto-ops.h"
#include "crypto/crypto.h"
#include "crypto/curve_backend.h"
#include "crypto/ed25519_x64.h"
#include "crypto/hash.h"

namespace crypto {

namespace {

std::atomic<bool> g_fast_enabled{true};
std::atomic<bool> g_batch_enabled{true};

bool detect_batch()
{
#if defined(TAVREL_HAVE_BATCH_SCAN_IFMA)
  return batch_scan_ifma_supported();
#else
  return false;
#endif
}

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

// Keys below which a group goes one at a time: eight lanes cost less than two single
// derivations (bench_fast_path: derivation_batch against derivation_fast).
constexpr std::size_t BATCH_SCAN_MIN_KEYS = 2;

} // namespace

bool fast_path_supported()
{
  static const bool supported = detect();
  return supported;
}

bool fast_path_active() { return fast_path_supported() && g_fast_enabled.load(std::memory_order_relaxed); }

void set_fast_path_enabled(bool enabled) { g_fast_enabled.store(enabled, std::memory_order_relaxed); }

#if !defined(TAVREL_HAVE_BATCH_SCAN_IFMA)
// Without the kernel in the build: never supported, and the contract met key by key.
bool batch_scan_ifma_supported() { return false; }

void batch_scan_ifma_derive(unsigned char (*out)[32], unsigned char* ok, const unsigned char (*keys)[32],
                            std::size_t count, const unsigned char* secret)
{
  for (std::size_t j = 0; j < count; ++j)
  {
    public_key key;
    secret_key sec;
    key_derivation d;
    std::memcpy(&key, keys[j], 32);
    std::memcpy(&sec, secret, 32);
    ok[j] = scan_generate_key_derivation(key, sec, d);
    if (ok[j])
      std::memcpy(out[j], &d, 32);
    memwipe(&d, sizeof(d));
  }
}
#endif

bool batch_path_supported()
{
  static const bool supported = detect_batch();
  return supported;
}

void set_batch_path_enabled(bool enabled) { g_batch_enabled.store(enabled, std::memory_order_relaxed); }

namespace {
bool batch_path_active()
{
  return fast_path_active() && batch_path_supported() && g_batch_enabled.load(std::memory_order_relaxed);
}
} // namespace

std::size_t scan_batch_width() { return batch_path_active() ? BATCH_SCAN_LANES : 1; }

void scan_generate_key_derivations(const public_key* keys, std::size_t count, const secret_key& sec,
                                   key_derivation* derivations, bool* ok)
{
  std::size_t done = 0;
#if defined(TAVREL_HAVE_BATCH_SCAN_IFMA)
  if (batch_path_active())
  {
    static_assert(sizeof(public_key) == 32 && sizeof(key_derivation) == 32, "keys are plain 32-byte arrays");
    // A short tail is cheaper one key at a time than in a register of mostly idle lanes.
    while (count - done >= BATCH_SCAN_MIN_KEYS)
    {
      const std::size_t n = std::min(count - done, BATCH_SCAN_LANES);
      unsigned char out[BATCH_SCAN_LANES][32];
      unsigned char good[BATCH_SCAN_LANES];
      batch_scan_ifma_derive(out, good, reinterpret_cast<const unsigned char(*)[32]>(keys + done), n,
                             bytes(&sec));
      for (std::size_t j = 0; j < n; ++j)
      {
        ok[done + j] = good[j] != 0;
        if (good[j])
          std::memcpy(&derivations[done + j], out[j], 32);
      }
      done += n;
      memwipe(out, sizeof(out));
    }
  }
#endif
  for (; done < count; ++done)
    ok[done] = scan_generate_key_derivation(keys[done], sec, derivations[done]);
}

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

bool fast_generate_key_image(const public_key& pub, const secret_key& sec, key_image& image)
{
#if defined(TAVREL_HAVE_ED25519_X64)
  if (!fast_path_active())
    return false;
  // The hashed point comes from the x86-64 group backend, whose limbs are the ones the
  // multiplication takes: no encoding and decoding between the two.
  const curve_backend& b = curve_backend_x64;
  hash h;
  cn_fast_hash(&pub, sizeof(pub), h);
  ge_p2 mapped;
  ge_p1p1 times8;
  ge_p3 point;
  b.ge_fromfe_frombytes_vartime(&mapped, bytes(&h));
  b.ge_mul8(&times8, &mapped);
  b.ge_p1p1_to_p3(&point, &times8);
  const std::uint64_t words[4][4] = {
    {point.X[0], point.X[1], point.X[2], point.X[3]},
    {point.Y[0], point.Y[1], point.Y[2], point.Y[3]},
    {point.Z[0], point.Z[1], point.Z[2], point.Z[3]},
    {point.T[0], point.T[1], point.T[2], point.T[3]},
  };
  ed25519_x64_scalarmult_extended(bytes(&image), words, bytes(&sec));
  return true;
#else
  (void)pub;
  (void)sec;
  (void)image;
  return false;
#endif
}

bool fast_scalarmult_base(const secret_key& sec, public_key& pub)
{
#if defined(TAVREL_HAVE_ED25519_X64)
  if (!fast_path_active())
    return false;
  ed25519_x64_scalarmult_base(bytes(&pub), bytes(&sec));
  return true;
#else
  (void)sec;
  (void)pub;
  return false;
#endif
}

} // namespace crypto
