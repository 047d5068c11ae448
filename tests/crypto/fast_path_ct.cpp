// Runs under valgrind's memcheck with the secret scalars marked undefined: any branch
// or table index that depends on a secret digit shows up as an error (exit status 3).
#include <valgrind/memcheck.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "crypto/ed25519_x64.h"

int main()
{
  // valgrind translates every instruction itself (and hides ADX from CPUID), so the
  // processor check only matters when run directly.
  if (!RUNNING_ON_VALGRIND && !crypto::ed25519_x64_supported())
  {
    std::puts("processor lacks BMI2 or ADX; nothing to check");
    return 0;
  }
  // The base point: a public key that decodes.
  unsigned char pub[32];
  std::memset(pub, 0x66, sizeof(pub));
  pub[0] = 0x58;
  // A point in the extended form, from a public scalar.
  unsigned char nine[32] = {9};
  std::uint64_t point[4][4];
  ed25519_x64_scalarmult_base_extended(point, nine);
  // The amount generator's multiples: public.
  static const unsigned char h[32] = {0x8b, 0x65, 0x59, 0x70, 0x15, 0x37, 0x99, 0xaf, 0x2a, 0xea, 0xdc,
                                      0x9f, 0xf1, 0xad, 0xd0, 0xea, 0x6c, 0x72, 0x51, 0xd5, 0x41, 0x54,
                                      0xcf, 0xa9, 0x2c, 0x17, 0x3a, 0x0d, 0xd3, 0x9c, 0x1f, 0x94};
  static ed25519_x64_amount_table table;
  if (!ed25519_x64_amount_table_make(&table, h))
    return 1;
  unsigned char secret[32];
  for (int round = 0; round < 4; ++round)
  {
    for (int i = 0; i < 32; ++i)
      secret[i] = static_cast<unsigned char>(37 * i + 91 * round + 5);
    secret[31] &= 0x7f;
    VALGRIND_MAKE_MEM_UNDEFINED(secret, sizeof(secret));
    unsigned char out[32];
    if (pellar_crypto_amd64_64_24k_generate_key_derivation(out, pub, secret) != 0)
      return 1;
    if (pellar_crypto_amd64_64_24k_generate_subaddress_public_key(out, pub, secret) != 0)
      return 1;
    if (pellar_crypto_amd64_64_24k_ge25519_scalarmult(out, pub, secret) != 0)
      return 1;
    // What an owned output adds: the public key and the key image of its secret.
    ed25519_x64_scalarmult_base(out, secret);
    std::uint64_t words[4][4];
    ed25519_x64_scalarmult_base_extended(words, secret);
    ed25519_x64_scalarmult_extended(out, point, secret);
    // Several owned outputs at once: their keys and images share one inversion.
    unsigned char secrets[3][32], pubs[3][32], images[3][32];
    std::uint64_t points[3][4][4];
    for (int k = 0; k < 3; ++k)
    {
      std::memcpy(secrets[k], secret, 32);
      secrets[k][k] ^= 0x11;
      std::memcpy(points[k], point, sizeof(point));
    }
    ed25519_x64_public_keys_and_images(pubs, images, points, secrets, 3);
    // The amount commitments of owned outputs: masks and amounts both secret.
    unsigned char masks[3][32], commitments[3][32];
    std::uint64_t amounts[3];
    for (int k = 0; k < 3; ++k)
    {
      std::memcpy(masks[k], secret, 32);
      masks[k][k + 3] ^= 0x5c;
      amounts[k] = 0x0123456789abcdefULL * std::uint64_t(round + 1) + std::uint64_t(k);
    }
    VALGRIND_MAKE_MEM_UNDEFINED(amounts, sizeof(amounts));
    ed25519_x64_commitments(commitments, masks, amounts, 3, &table);
    VALGRIND_MAKE_MEM_DEFINED(commitments, sizeof(commitments));
    VALGRIND_MAKE_MEM_DEFINED(pubs, sizeof(pubs));
    VALGRIND_MAKE_MEM_DEFINED(images, sizeof(images));
    VALGRIND_MAKE_MEM_DEFINED(words, sizeof(words));
    // The results are secret too; only their use from here on is allowed to branch.
    VALGRIND_MAKE_MEM_DEFINED(out, sizeof(out));
  }
  std::puts("no secret-dependent branch or index");
  return 0;
}
