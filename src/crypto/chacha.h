// ChaCha8 and ChaCha20 with a 64-bit nonce and 64-bit block counter (the original
// layout, not the 96-bit-nonce one), and cipher keys derived with the slow hash.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "orvik/memwipe.h"
#include "orvik/mlocker.h"

#define CHACHA_KEY_SIZE 32
#define CHACHA_IV_SIZE 8

extern "C" {
// out = in XOR keystream; the counter starts at 0 on every call; in may equal out.
void chacha8(const void *data, std::size_t length, const std::uint8_t *key, const std::uint8_t *iv, char *cipher);
void chacha20(const void *data, std::size_t length, const std::uint8_t *key, const std::uint8_t *iv, char *cipher);
}

namespace crypto {

// Page-locked, wiped on destruction; copies are locked again.
using chacha_key = orvik::mlocked<tools::scrubbed<std::array<std::uint8_t, CHACHA_KEY_SIZE>>>;

#pragma pack(push, 1)
struct chacha_iv {
  std::uint8_t data[CHACHA_IV_SIZE];
};
#pragma pack(pop)
static_assert(sizeof(chacha_key) == CHACHA_KEY_SIZE && sizeof(chacha_iv) == CHACHA_IV_SIZE, "chacha sizes");

inline void chacha8(const void *data, std::size_t length, const chacha_key &key, const chacha_iv &iv, char *cipher)
{
  ::chacha8(data, length, key.data(), iv.data, cipher);
}

inline void chacha20(const void *data, std::size_t length, const chacha_key &key, const chacha_iv &iv, char *cipher)
{
  ::chacha20(data, length, key.data(), iv.data, cipher);
}

// key = slow hash (variant 0) of data, rehashed until rounds hashes were made (0 and 1
// both mean one).
void generate_chacha_key(const void *data, std::size_t size, chacha_key &key, std::uint64_t rounds);

namespace detail {
// Test hook: ChaCha20 with the block counter starting at first_block instead of 0.
void chacha20_from_block(const void *data, std::size_t length, const std::uint8_t *key, const std::uint8_t *iv,
                         std::uint64_t first_block, char *cipher);
// Test hook: either round count (8 or 20) with the block counter starting at first_block.
void chacha_from_block(unsigned rounds, const void *data, std::size_t length, const std::uint8_t *key,
                       const std::uint8_t *iv, std::uint64_t first_block, char *cipher);

// Which code runs whole blocks: by default the widest the CPU supports. Tests force each form
// in turn; false (and no change) when the CPU or build lacks it. Not for use while other
// threads encrypt.
enum class chacha_code { best, one_block, four_blocks, eight_blocks };
bool chacha_select_code(chacha_code code);
} // namespace detail

} // namespace crypto
