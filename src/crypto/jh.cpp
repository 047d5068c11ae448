// JH over 4-bit elements: grouping, 42 rounds of S-box, L and P8, degrouping. Round
// constants are derived from the first one with the 6-dimensional round function.
#include "crypto/jh.h"

#include <cstring>

namespace {

constexpr uint8_t SB[2][16] = {{9, 0, 4, 11, 13, 12, 3, 15, 1, 10, 2, 6, 7, 5, 8, 14},
                               {3, 12, 6, 13, 5, 7, 1, 9, 15, 2, 0, 4, 11, 10, 14, 8}};

constexpr uint8_t ROUNDCONSTANT_ZERO[32] = {
  0x6a, 0x09, 0xe6, 0x67, 0xf3, 0xbc, 0xc9, 0x08, 0xb2, 0xfb, 0x13, 0x66, 0xea, 0x95, 0x7d, 0x3e,
  0x3a, 0xde, 0xc1, 0x75, 0x12, 0x77, 0x50, 0x99, 0xda, 0x2f, 0x59, 0x0b, 0x06, 0x67, 0x32, 0x2a};

constexpr uint8_t mul2(uint8_t a) { return uint8_t(((a << 1) ^ (a >> 3) ^ ((a >> 2) & 2)) & 0xF); }

constexpr void mds(uint8_t &a, uint8_t &b)
{
  b ^= mul2(a);
  a ^= mul2(b);
}

// Pi, P' and Phi on n elements
template <int N> constexpr void permutation(const uint8_t *in, uint8_t *out)
{
  uint8_t t[N] = {};
  for (int i = 0; i < N; ++i) t[i] = in[i];
  for (int i = 0; i < N; i += 4) {
    uint8_t x = t[i + 2];
    t[i + 2] = t[i + 3];
    t[i + 3] = x;
  }
  for (int i = 0; i < N / 2; ++i) {
    out[i] = t[2 * i];
    out[i + N / 2] = t[2 * i + 1];
  }
  for (int i = N / 2; i < N; i += 2) {
    uint8_t x = out[i];
    out[i] = out[i + 1];
    out[i + 1] = x;
  }
}

struct constants {
  uint8_t c[42][64]; // nibbles
};

constexpr constants make_constants()
{
  constants k{};
  for (int i = 0; i < 64; ++i) k.c[0][i] = uint8_t((ROUNDCONSTANT_ZERO[i >> 1] >> ((1 - (i & 1)) * 4)) & 0xF);
  for (int r = 1; r < 42; ++r) {
    uint8_t t[64] = {};
    for (int i = 0; i < 64; ++i) t[i] = SB[0][k.c[r - 1][i]];
    for (int i = 0; i < 64; i += 2) mds(t[i], t[i + 1]);
    permutation<64>(t, k.c[r]);
  }
  return k;
}

constexpr constants RC = make_constants();

void e8(uint8_t H[128])
{
  uint8_t A[256], tem[256];
  for (int i = 0; i < 256; ++i) {
    const int sh = 7 - (i & 7);
    tem[i] = uint8_t((((H[i >> 3] >> sh) & 1) << 3) | (((H[(i + 256) >> 3] >> sh) & 1) << 2) |
                     (((H[(i + 512) >> 3] >> sh) & 1) << 1) | ((H[(i + 768) >> 3] >> sh) & 1));
  }
  for (int i = 0; i < 128; ++i) {
    A[2 * i] = tem[i];
    A[2 * i + 1] = tem[i + 128];
  }
  for (int r = 0; r < 42; ++r) {
    for (int i = 0; i < 256; ++i) tem[i] = SB[(RC.c[r][i >> 2] >> (3 - (i & 3))) & 1][A[i]];
    for (int i = 0; i < 256; i += 2) mds(tem[i], tem[i + 1]);
    permutation<256>(tem, A);
  }
  for (int i = 0; i < 128; ++i) {
    tem[i] = A[2 * i];
    tem[i + 128] = A[2 * i + 1];
  }
  std::memset(H, 0, 128);
  for (int i = 0; i < 256; ++i) {
    const int sh = 7 - (i & 7);
    H[i >> 3] |= uint8_t(((tem[i] >> 3) & 1) << sh);
    H[(i + 256) >> 3] |= uint8_t(((tem[i] >> 2) & 1) << sh);
    H[(i + 512) >> 3] |= uint8_t(((tem[i] >> 1) & 1) << sh);
    H[(i + 768) >> 3] |= uint8_t((tem[i] & 1) << sh);
  }
}

void f8(uint8_t H[128], const uint8_t block[64])
{
  for (int i = 0; i < 64; ++i) H[i] ^= block[i];
  e8(H);
  for (int i = 0; i < 64; ++i) H[64 + i] ^= block[i];
}

} // namespace

extern "C" int jh_hash(int hashbitlen, const uint8_t *data, uint64_t databitlen, uint8_t *hashval)
{
  if (hashbitlen != 224 && hashbitlen != 256 && hashbitlen != 384 && hashbitlen != 512) return 2;
  uint8_t H[128] = {0};
  H[0] = uint8_t(hashbitlen >> 8);
  H[1] = uint8_t(hashbitlen);
  const uint8_t zero[64] = {0};
  f8(H, zero);

  uint64_t left = databitlen;
  while (left >= 512) {
    f8(H, data);
    data += 64;
    left -= 512;
  }
  uint8_t buf[64] = {0};
  if (left == 0) {
    buf[0] = 0x80;
  } else {
    const size_t bytes = size_t(left >> 3);
    const unsigned bits = unsigned(left & 7);
    std::memcpy(buf, data, bytes + (bits ? 1 : 0)); // left > 0 here
    if (bits)
      buf[bytes] = uint8_t((buf[bytes] & (0xFF00 >> bits)) | (0x80 >> bits));
    else
      buf[bytes] = 0x80;
    f8(H, buf);
    std::memset(buf, 0, 64);
  }
  for (int i = 0; i < 8; ++i) buf[63 - i] = uint8_t(databitlen >> (8 * i));
  f8(H, buf);
  std::memcpy(hashval, H + 128 - hashbitlen / 8, size_t(hashbitlen / 8));
  return 0;
}
