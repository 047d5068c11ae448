// Groestl-256: P and Q over an 8x8 byte matrix (byte 8c + r is row r of column c).
#include "crypto/groestl.h"

#include <cstring>

#include "crypto/aes_tables.h"

namespace {

using crypto::aes_tables::gmul;
using crypto::aes_tables::oaes_sub_byte_value;

constexpr uint8_t MIX[8] = {2, 2, 3, 4, 5, 3, 5, 7};

struct mul_tables {
  uint8_t m[8][256];
};

constexpr mul_tables make_mul()
{
  mul_tables t{};
  for (int k = 0; k < 8; ++k)
    for (int x = 0; x < 256; ++x) t.m[k][x] = gmul(uint8_t(x), MIX[k]);
  return t;
}

constexpr mul_tables MUL = make_mul();

// COLS 8: the 512-bit state of Groestl-256; COLS 16: the 1024-bit state of the wide
// variant, kept only so the shared steps can be checked against Groestl-512.
template <int COLS> struct shape;
template <> struct shape<8> {
  static constexpr int ROUNDS = 10;
  static constexpr int SHIFT_P[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  static constexpr int SHIFT_Q[8] = {1, 3, 5, 7, 0, 2, 4, 6};
};
template <> struct shape<16> {
  static constexpr int ROUNDS = 14;
  static constexpr int SHIFT_P[8] = {0, 1, 2, 3, 4, 5, 6, 11};
  static constexpr int SHIFT_Q[8] = {1, 3, 5, 11, 0, 2, 4, 6};
};

template <int COLS> void permute(uint8_t *s, bool q)
{
  constexpr int N = 8 * COLS;
  const int *shift = q ? shape<COLS>::SHIFT_Q : shape<COLS>::SHIFT_P;
  uint8_t t[N];
  for (int r = 0; r < shape<COLS>::ROUNDS; ++r) {
    if (q) {
      for (int i = 0; i < N; ++i) s[i] ^= 0xFF;
      for (int c = 0; c < COLS; ++c) s[8 * c + 7] ^= uint8_t((c << 4) ^ r);
    } else {
      for (int c = 0; c < COLS; ++c) s[8 * c] ^= uint8_t((c << 4) ^ r);
    }
    // SubBytes and ShiftBytes together
    for (int c = 0; c < COLS; ++c)
      for (int row = 0; row < 8; ++row) t[8 * c + row] = oaes_sub_byte_value[s[8 * ((c + shift[row]) % COLS) + row]];
    for (int c = 0; c < COLS; ++c)
      for (int row = 0; row < 8; ++row) {
        uint8_t acc = 0;
        for (int k = 0; k < 8; ++k) acc ^= MUL.m[(k - row) & 7][t[8 * c + k]];
        s[8 * c + row] = acc;
      }
  }
}

template <int COLS> void compress(uint8_t *h, const uint8_t *m)
{
  constexpr int N = 8 * COLS;
  uint8_t p[N], q[N];
  for (int i = 0; i < N; ++i) p[i] = h[i] ^ m[i];
  std::memcpy(q, m, N);
  permute<COLS>(p, false);
  permute<COLS>(q, true);
  for (int i = 0; i < N; ++i) h[i] ^= p[i] ^ q[i];
}

template <int COLS> void groestl_any(const uint8_t *data, uint64_t databitlen, uint8_t *hashval)
{
  constexpr int N = 8 * COLS;
  constexpr int OUT = N / 2;
  uint8_t h[N] = {0};
  h[N - 2] = uint8_t((OUT * 8) >> 8); // digest length in bits, big-endian
  h[N - 1] = uint8_t(OUT * 8);
  uint64_t blocks = 0;
  uint64_t bytes = databitlen >> 3;
  const unsigned bits = unsigned(databitlen & 7);
  while (bytes >= uint64_t(N)) {
    compress<COLS>(h, data);
    data += N;
    bytes -= N;
    ++blocks;
  }
  uint8_t buf[N] = {0};
  if (bytes) std::memcpy(buf, data, bytes);
  size_t ptr = bytes;
  if (bits)
    buf[ptr++] = uint8_t((data[bytes] & (0xFF00 >> bits)) | (0x80 >> bits));
  else
    buf[ptr++] = 0x80;
  if (ptr > size_t(N - 8)) {
    std::memset(buf + ptr, 0, N - ptr);
    compress<COLS>(h, buf);
    ++blocks;
    ptr = 0;
  }
  std::memset(buf + ptr, 0, N - 8 - ptr);
  ++blocks;
  for (int i = 0; i < 8; ++i) buf[N - 8 + i] = uint8_t(blocks >> (56 - 8 * i));
  compress<COLS>(h, buf);
  uint8_t p[N];
  std::memcpy(p, h, N);
  permute<COLS>(p, false);
  for (int i = OUT; i < N; ++i) hashval[i - OUT] = p[i] ^ h[i];
}

} // namespace

extern "C" void groestl(const uint8_t *data, uint64_t databitlen, uint8_t *hashval)
{
  groestl_any<8>(data, databitlen, hashval);
}

namespace crypto { namespace detail {
void groestl512(const uint8_t *data, uint64_t databitlen, uint8_t *hashval) { groestl_any<16>(data, databitlen, hashval); }
}}
