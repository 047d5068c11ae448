// AES constant tables (S-box, inverse, GF(2^8) products, T-tables), computed at compile
// time from the field arithmetic so they cannot drift from the standard.
#pragma once

#include <array>
#include <cstdint>

namespace crypto { namespace aes_tables {

constexpr std::uint8_t xtime(std::uint8_t a)
{
  return static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
}

constexpr std::uint8_t gmul(std::uint8_t a, std::uint8_t b)
{
  std::uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return r;
}

constexpr std::array<std::uint8_t, 256> make_sbox()
{
  std::array<std::uint8_t, 256> s{};
  for (int x = 0; x < 256; ++x) {
    // inverse as x^254; 0 maps to 0
    std::uint8_t inv = 1, base = static_cast<std::uint8_t>(x);
    for (int e = 254; e; e >>= 1) {
      if (e & 1) inv = gmul(inv, base);
      base = gmul(base, base);
    }
    if (x == 0) inv = 0;
    std::uint8_t b = inv, r = inv;
    for (int i = 0; i < 4; ++i) {
      b = static_cast<std::uint8_t>((b << 1) | (b >> 7));
      r ^= b;
    }
    s[x] = static_cast<std::uint8_t>(r ^ 0x63);
  }
  return s;
}

inline constexpr std::array<std::uint8_t, 256> oaes_sub_byte_value = make_sbox();

constexpr std::array<std::uint8_t, 256> make_inv_sbox()
{
  std::array<std::uint8_t, 256> s{};
  for (int x = 0; x < 256; ++x) s[oaes_sub_byte_value[x]] = static_cast<std::uint8_t>(x);
  return s;
}

inline constexpr std::array<std::uint8_t, 256> oaes_inv_sub_byte_value = make_inv_sbox();

constexpr std::array<std::uint8_t, 256> make_mul(std::uint8_t k)
{
  std::array<std::uint8_t, 256> m{};
  for (int x = 0; x < 256; ++x) m[x] = gmul(static_cast<std::uint8_t>(x), k);
  return m;
}

constexpr std::array<std::array<std::uint32_t, 256>, 4> make_te()
{
  std::array<std::array<std::uint32_t, 256>, 4> t{};
  for (int x = 0; x < 256; ++x) {
    std::uint8_t s = oaes_sub_byte_value[x];
    std::uint32_t w = std::uint32_t(gmul(s, 2)) | (std::uint32_t(s) << 8) | (std::uint32_t(s) << 16) |
                      (std::uint32_t(gmul(s, 3)) << 24);
    for (int k = 0; k < 4; ++k) t[k][x] = k ? ((w << (8 * k)) | (w >> (32 - 8 * k))) : w;
  }
  return t;
}

// Forward T-tables Te0..Te3: [0][x] is the little-endian word (2S, S, S, 3S).
inline constexpr auto t_fn = make_te();

constexpr std::array<std::uint8_t, 10> oaes_gf_8 = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};

}} // namespace crypto::aes_tables
