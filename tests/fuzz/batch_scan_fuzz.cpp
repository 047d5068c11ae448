// Transaction keys from outside through the batch derivation: each key gives the bytes and
// the refusal of the one-at-a-time portable derivation, in every group size and lane, by
// every kernel this processor runs; and the same keys as output keys through the grouped
// subaddress key derivation against the portable one, and as owned output keys through
// each kernel's key images (hashes mapped to points in the lanes) against the portable
// hash_to_ec and multiplication.
// Input: a 32-byte secret (its top bit cleared), then up to 20 keys of 32 bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crypto/batch_scan.h"
#include "crypto/crypto.h"
#include "crypto/crypto-ops.h"
#include "crypto/curve_backend.h"
#include "crypto/fast_scan.h"
#include "crypto/hash.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  constexpr std::size_t most = 20;
  if (size < 64)
    return 0;
  crypto::secret_key sec;
  std::memcpy(sec.data, data, 32);
  sec.data[31] = static_cast<char>(sec.data[31] & 0x7f);
  const std::size_t n = std::min((size - 32) / 32, most);
  crypto::public_key keys[most];
  std::memcpy(keys, data + 32, 32 * n);

  crypto::key_derivation got[most], want[most];
  bool ok[most], want_ok[most];
  std::memset(got, 0x5a, sizeof(got));
  std::memset(want, 0x5a, sizeof(want));
  crypto::scan_generate_key_derivations(keys, n, sec, got, ok);
  for (std::size_t i = 0; i < n; ++i)
  {
    want_ok[i] = crypto::crypto_ops::generate_key_derivation(keys[i], sec, want[i]);
    if (ok[i] != want_ok[i] || std::memcmp(&got[i], &want[i], 32) != 0)
      std::abort();
  }
  // Every kernel this processor runs, not only the one the group call picks, a register
  // of keys at a time.
  std::size_t kernels = 0;
  const crypto::batch_scan_kernel* table = crypto::batch_scan_kernels(&kernels);
  const auto each_register = [&](const auto& check) {
    for (std::size_t t = 0; t < kernels; ++t)
      if (table[t].supported())
        for (std::size_t start = 0; start < n; start += table[t].lanes)
          check(table[t], start, std::min(n - start, table[t].lanes));
  };
  each_register([&](const crypto::batch_scan_kernel& kernel, std::size_t start, std::size_t k) {
    unsigned char out[crypto::BATCH_SCAN_MAX_LANES][32];
    unsigned char lane_ok[crypto::BATCH_SCAN_MAX_LANES];
    std::memset(out, 0x5a, sizeof(out));
    kernel.derive(out, lane_ok, reinterpret_cast<const unsigned char(*)[32]>(keys + start), k,
                  reinterpret_cast<const unsigned char*>(&sec));
    for (std::size_t j = 0; j < k; ++j)
      if ((lane_ok[j] != 0) != want_ok[start + j] || std::memcmp(out[j], &want[start + j], 32) != 0)
        std::abort();
  });
  // The secret's bytes stand in for a derivation; output indexes from the key bytes.
  crypto::key_derivation derivations[most];
  std::size_t indexes[most];
  crypto::public_key sub_got[most], sub_want[most];
  bool sub_ok[most];
  for (std::size_t i = 0; i < n; ++i)
  {
    std::memcpy(&derivations[i], &sec, 32);
    indexes[i] = static_cast<unsigned char>(keys[i].data[1]);
  }
  std::memset(sub_got, 0x5a, sizeof(sub_got));
  std::memset(sub_want, 0x5a, sizeof(sub_want));
  crypto::scan_derive_subaddress_public_keys(keys, derivations, indexes, n, sub_got, sub_ok);
  for (std::size_t i = 0; i < n; ++i)
  {
    const bool want_sub = crypto::crypto_ops::derive_subaddress_public_key(keys[i], derivations[i], indexes[i],
                                                                           sub_want[i]);
    if (sub_ok[i] != want_sub || std::memcmp(&sub_got[i], &sub_want[i], 32) != 0)
      std::abort();
  }
  // Each output its own secret: the shared one with its first byte moved.
  unsigned char hashed[most][32], secs[most][32], images_want[most][32];
  for (std::size_t i = 0; i < n; ++i)
  {
    crypto::hash h;
    crypto::cn_fast_hash(&keys[i], sizeof(keys[i]), h);
    std::memcpy(hashed[i], &h, 32);
    std::memcpy(secs[i], &sec, 32);
    secs[i][0] = static_cast<unsigned char>(secs[i][0] ^ i);
    ge_p3 p;
    crypto::hash_to_ec(curve_backend_51, keys[i], p);
    ge_p2 r;
    curve_backend_51.ge_scalarmult(&r, secs[i], &p);
    curve_backend_51.ge_tobytes(images_want[i], &r);
  }
  each_register([&](const crypto::batch_scan_kernel& kernel, std::size_t start, std::size_t k) {
    unsigned char out[crypto::BATCH_SCAN_MAX_LANES][32];
    kernel.multiply_mapped(out, hashed + start, secs + start, k);
    for (std::size_t j = 0; j < k; ++j)
      if (std::memcmp(out[j], images_want[start + j], 32) != 0)
        std::abort();
  });
  return 0;
}
