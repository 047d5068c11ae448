// Table-driven AES round and the ten-round transform of CryptoNight.
#include "crypto/aesb.h"

#include <cstring>

#include "crypto/aes_tables.h"

namespace {
constexpr auto &TE = crypto::aes_tables::t_fn;

inline uint32_t load32(const uint8_t *p)
{
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void round_words(const uint32_t x[4], uint32_t y[4], const uint8_t *key)
{
  for (int i = 0; i < 4; ++i)
    y[i] = TE[0][x[i] & 0xFF] ^ TE[1][(x[(i + 1) & 3] >> 8) & 0xFF] ^ TE[2][(x[(i + 2) & 3] >> 16) & 0xFF] ^
           TE[3][x[(i + 3) & 3] >> 24] ^ load32(key + 4 * i);
}

inline void load_block(const uint8_t *in, uint32_t x[4])
{
  for (int i = 0; i < 4; ++i) x[i] = load32(in + 4 * i);
}

inline void store_block(const uint32_t y[4], uint8_t *out)
{
  for (int i = 0; i < 4; ++i) {
    out[4 * i] = uint8_t(y[i]);
    out[4 * i + 1] = uint8_t(y[i] >> 8);
    out[4 * i + 2] = uint8_t(y[i] >> 16);
    out[4 * i + 3] = uint8_t(y[i] >> 24);
  }
}
} // namespace

extern "C" {

void aesb_single_round(const uint8_t *in, uint8_t *out, const uint8_t *expanded_key)
{
  uint32_t x[4], y[4];
  load_block(in, x);
  round_words(x, y, expanded_key);
  store_block(y, out);
}

void aesb_pseudo_round(const uint8_t *in, uint8_t *out, const uint8_t *expanded_key)
{
  uint32_t a[4], b[4];
  load_block(in, a);
  round_words(a, b, expanded_key + 0);
  round_words(b, a, expanded_key + 16);
  round_words(a, b, expanded_key + 32);
  round_words(b, a, expanded_key + 48);
  round_words(a, b, expanded_key + 64);
  round_words(b, a, expanded_key + 80);
  round_words(a, b, expanded_key + 96);
  round_words(b, a, expanded_key + 112);
  round_words(a, b, expanded_key + 128);
  round_words(b, a, expanded_key + 144);
  store_block(a, out);
}

} // extern "C"
