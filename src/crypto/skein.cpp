// Skein-512: UBI chaining over Threefish-512 (72 rounds).
#include "crypto/skein.h"

#include <cstring>

namespace {

constexpr uint64_t PARITY = 0x1BD11BDAA9FC1A22ULL;
constexpr uint64_t T1_FIRST = 1ULL << 62, T1_FINAL = 1ULL << 63, T1_BIT_PAD = 1ULL << 55;
constexpr uint64_t TYPE_CFG = 4ULL << 56, TYPE_MSG = 48ULL << 56, TYPE_OUT = 63ULL << 56;

constexpr int ROT[8][4] = {{46, 36, 19, 37}, {33, 27, 14, 42}, {17, 49, 36, 39}, {44, 9, 54, 56},
                           {39, 30, 34, 24}, {13, 50, 10, 17}, {25, 29, 39, 43}, {8, 35, 56, 22}};
constexpr int PERM[8] = {2, 1, 4, 7, 6, 5, 0, 3};

inline uint64_t rotl(uint64_t x, int n) { return (x << n) | (x >> (64 - n)); }

inline uint64_t load64(const uint8_t *p)
{
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// chain := Threefish(key chain, tweak t0/t1, block) XOR block
void process_block(uint64_t chain[8], const uint8_t block[64], uint64_t t0, uint64_t t1)
{
  uint64_t k[9], t[3] = {t0, t1, t0 ^ t1}, p[8], v[8];
  k[8] = PARITY;
  for (int i = 0; i < 8; ++i) {
    k[i] = chain[i];
    k[8] ^= chain[i];
    p[i] = load64(block + 8 * i);
  }
  auto inject = [&](int s) {
    for (int i = 0; i < 8; ++i) v[i] += k[(s + i) % 9];
    v[5] += t[s % 3];
    v[6] += t[(s + 1) % 3];
    v[7] += uint64_t(s);
  };
  std::memcpy(v, p, sizeof v);
  inject(0);
  for (int d = 0; d < 72; ++d) {
    uint64_t f[8];
    for (int j = 0; j < 4; ++j) {
      f[2 * j] = v[2 * j] + v[2 * j + 1];
      f[2 * j + 1] = rotl(v[2 * j + 1], ROT[d % 8][j]) ^ f[2 * j];
    }
    for (int i = 0; i < 8; ++i) v[i] = f[PERM[i]];
    if (d % 4 == 3) inject(d / 4 + 1);
  }
  for (int i = 0; i < 8; ++i) chain[i] = v[i] ^ p[i];
}

} // namespace

extern "C" int skein_hash(int hashbitlen, const uint8_t *data, uint64_t databitlen, uint8_t *hashval)
{
  if (hashbitlen < 1 || hashbitlen > 512) return 2;
  uint64_t chain[8] = {0};
  uint8_t block[64] = {0};
  // Configuration block: schema "SHA3", version 1, output length, no tree.
  const uint64_t cfg[4] = {0x0000000133414853ULL, uint64_t(hashbitlen), 0, 0};
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 8; ++i) block[8 * w + i] = uint8_t(cfg[w] >> (8 * i));
  process_block(chain, block, 32, T1_FIRST | T1_FINAL | TYPE_CFG);

  uint64_t bytes = (databitlen + 7) >> 3;
  const unsigned bits = unsigned(databitlen & 7);
  uint64_t t0 = 0, t1 = T1_FIRST | TYPE_MSG;
  // Keep the last block (full or not) for the final step.
  while (bytes > 64) {
    t0 += 64;
    process_block(chain, data, t0, t1);
    t1 &= ~T1_FIRST;
    data += 64;
    bytes -= 64;
  }
  std::memset(block, 0, 64);
  if (bytes) std::memcpy(block, data, bytes);
  if (bits) {
    block[bytes - 1] = uint8_t((block[bytes - 1] & (0xFF00 >> bits)) | (0x80 >> bits));
    t1 |= T1_BIT_PAD;
  }
  t0 += bytes;
  process_block(chain, block, t0, t1 | T1_FINAL);

  std::memset(block, 0, 64);
  process_block(chain, block, 8, T1_FIRST | T1_FINAL | TYPE_OUT);
  uint8_t out[64];
  for (int w = 0; w < 8; ++w)
    for (int i = 0; i < 8; ++i) out[8 * w + i] = uint8_t(chain[w] >> (8 * i));
  std::memcpy(hashval, out, size_t((hashbitlen + 7) / 8));
  return 0;
}
