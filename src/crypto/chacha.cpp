// ChaCha stream cipher (64-bit counter in words 12-13, 64-bit nonce in words 14-15).
#include "crypto/chacha.h"

#include <cstring>

#include "crypto/slow-hash.h"

namespace {

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t ld32(const uint8_t *p)
{
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

#define QR(a, b, c, d)     \
  a += b; d = rotl(d ^ a, 16); \
  c += d; b = rotl(b ^ c, 12); \
  a += b; d = rotl(d ^ a, 8);  \
  c += d; b = rotl(b ^ c, 7);

void chacha(unsigned rounds, const void *data, size_t length, const uint8_t *key, const uint8_t *iv, uint64_t counter,
            char *cipher)
{
  uint32_t in[16] = {0x61707865, 0x3320646E, 0x79622D32, 0x6B206574};
  for (int i = 0; i < 8; ++i) in[4 + i] = ld32(key + 4 * i);
  in[12] = uint32_t(counter);
  in[13] = uint32_t(counter >> 32);
  in[14] = ld32(iv);
  in[15] = ld32(iv + 4);
  const uint8_t *src = static_cast<const uint8_t *>(data);
  uint8_t *dst = reinterpret_cast<uint8_t *>(cipher);
  uint8_t block[64];
  while (length > 0) {
    uint32_t x[16];
    std::memcpy(x, in, sizeof x);
    for (unsigned r = 0; r < rounds; r += 2) {
      QR(x[0], x[4], x[8], x[12]) QR(x[1], x[5], x[9], x[13]) QR(x[2], x[6], x[10], x[14]) QR(x[3], x[7], x[11], x[15])
      QR(x[0], x[5], x[10], x[15]) QR(x[1], x[6], x[11], x[12]) QR(x[2], x[7], x[8], x[13]) QR(x[3], x[4], x[9], x[14])
    }
    for (int i = 0; i < 16; ++i) {
      const uint32_t v = x[i] + in[i];
      block[4 * i] = uint8_t(v);
      block[4 * i + 1] = uint8_t(v >> 8);
      block[4 * i + 2] = uint8_t(v >> 16);
      block[4 * i + 3] = uint8_t(v >> 24);
    }
    const size_t n = length < 64 ? length : 64;
    for (size_t i = 0; i < n; ++i) dst[i] = src[i] ^ block[i];
    src += n;
    dst += n;
    length -= n;
    if (++in[12] == 0) ++in[13];
  }
  memwipe(block, sizeof block);
}

#undef QR

} // namespace

extern "C" {

void chacha8(const void *data, std::size_t length, const std::uint8_t *key, const std::uint8_t *iv, char *cipher)
{
  chacha(8, data, length, key, iv, 0, cipher);
}

void chacha20(const void *data, std::size_t length, const std::uint8_t *key, const std::uint8_t *iv, char *cipher)
{
  chacha(20, data, length, key, iv, 0, cipher);
}

} // extern "C"

namespace crypto {

namespace detail {
void chacha20_from_block(const void *data, std::size_t length, const std::uint8_t *key, const std::uint8_t *iv,
                         std::uint64_t first_block, char *cipher)
{
  chacha(20, data, length, key, iv, first_block, cipher);
}
} // namespace detail

void generate_chacha_key(const void *data, std::size_t size, chacha_key &key, std::uint64_t rounds)
{
  static_assert(sizeof(chacha_key) <= 32, "the slow hash yields 32 bytes");
  orvik::mlocked<tools::scrubbed<std::array<char, 32>>> pwd_hash;
  ::cn_slow_hash(data, size, pwd_hash.data(), 0, 0, 0);
  for (std::uint64_t n = 1; n < rounds; ++n) ::cn_slow_hash(pwd_hash.data(), pwd_hash.size(), pwd_hash.data(), 0, 0, 0);
  std::memcpy(key.data(), pwd_hash.data(), key.size());
}

} // namespace crypto
