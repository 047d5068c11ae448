// ChaCha stream cipher (64-bit counter in words 12-13, 64-bit nonce in words 14-15).
// Whole blocks run several at a time in vector lanes: eight with AVX2 when the CPU has it
// (picked on first use), four otherwise; a final partial block is staged and wiped.
#include "crypto/chacha.h"

#include <atomic>
#include <cstring>

#include "crypto/cpu_features.h"
#include "crypto/slow-hash.h"

namespace {

inline uint32_t ld32(const uint8_t *p)
{
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "keystream words are stored as host words: little-endian hosts only"
#endif

typedef uint32_t lanes4 __attribute__((vector_size(16)));
typedef uint32_t lanes8 __attribute__((vector_size(32)));
typedef uint8_t bytes32 __attribute__((vector_size(32)));

// Rotations in place: no function here takes or returns a vector by value, so the 8-lane
// helpers compile the same inside and outside the AVX2 function that inlines them.
template <int N>
inline __attribute__((always_inline)) void rotl_lanes(lanes4 &v)
{
  v = (v << N) | (v >> (32 - N));
}

// Rotations by whole bytes are one byte shuffle with AVX2 instead of two shifts and an or.
template <int N>
inline __attribute__((always_inline)) void rotl_lanes(lanes8 &v)
{
  if constexpr (N == 16) {
    const bytes32 b = (bytes32)v;
    v = (lanes8)__builtin_shufflevector(b, b, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 18, 19, 16, 17,
                                        22, 23, 20, 21, 26, 27, 24, 25, 30, 31, 28, 29);
  } else if constexpr (N == 8) {
    const bytes32 b = (bytes32)v;
    v = (lanes8)__builtin_shufflevector(b, b, 3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14, 19, 16, 17, 18,
                                        23, 20, 21, 22, 27, 24, 25, 26, 31, 28, 29, 30);
  } else {
    v = (v << N) | (v >> (32 - N));
  }
}

// The quarter-round on vectors: lane by lane, so it serves both the rows of one block and
// the same word of several blocks.
#define VEC_QR(a, b, c, d)                  \
  a += b; d ^= a; rotl_lanes<16>(d);        \
  c += d; b ^= c; rotl_lanes<12>(b);        \
  a += b; d ^= a; rotl_lanes<8>(d);         \
  c += d; b ^= c; rotl_lanes<7>(b);

// One keystream block into out (64 bytes); the state's counter moves on. The four rows of
// the state are four vectors: a column round works on them directly, and rotating rows
// 1-3 by one, two and three lanes lines the diagonals up as columns.
inline __attribute__((always_inline)) void one_block(uint32_t state[16], unsigned rounds, uint8_t out[64])
{
  lanes4 r[4];
  std::memcpy(r, state, 64);
  lanes4 a = r[0], b = r[1], c = r[2], d = r[3];
  for (unsigned n = 0; n < rounds; n += 2) {
    VEC_QR(a, b, c, d)
    b = __builtin_shufflevector(b, b, 1, 2, 3, 0);
    c = __builtin_shufflevector(c, c, 2, 3, 0, 1);
    d = __builtin_shufflevector(d, d, 3, 0, 1, 2);
    VEC_QR(a, b, c, d)
    b = __builtin_shufflevector(b, b, 3, 0, 1, 2);
    c = __builtin_shufflevector(c, c, 2, 3, 0, 1);
    d = __builtin_shufflevector(d, d, 1, 2, 3, 0);
  }
  r[0] += a;
  r[1] += b;
  r[2] += c;
  r[3] += d;
  std::memcpy(out, r, 64);
  if (++state[12] == 0) ++state[13];
}

// dst = src ^ ks over n bytes, a word at a time (n a multiple of 16).
inline __attribute__((always_inline)) void xor_words(const uint8_t *src, const uint8_t *ks, uint8_t *dst, size_t n)
{
  for (size_t i = 0; i < n; i += 16) {
    uint64_t a[2], k[2];
    std::memcpy(a, src + i, 16);
    std::memcpy(k, ks + i, 16);
    a[0] ^= k[0];
    a[1] ^= k[1];
    std::memcpy(dst + i, a, 16);
  }
}

// Whole blocks one at a time: what the wider forms leave over, and short messages.
void blocks_one_by_one(uint32_t state[16], unsigned rounds, const uint8_t *src, uint8_t *dst, size_t blocks)
{
  uint8_t ks[64];
  for (; blocks; --blocks, src += 64, dst += 64) {
    one_block(state, rounds, ks);
    xor_words(src, ks, dst, 64);
  }
  memwipe(ks, sizeof ks);
}

// dst = src ^ k over sizeof(V) bytes at any alignment.
#define XOR_VEC(V, dst, src, k) \
  do {                          \
    V v_;                       \
    std::memcpy(&v_, src, sizeof v_); \
    v_ ^= (k);                  \
    std::memcpy(dst, &v_, sizeof v_); \
  } while (0)

// x[i] holds word i of 4 blocks (lane j = block j). Transposing each group of four words
// gives 16 contiguous keystream bytes per block, XORed with the data as whole vectors.
inline __attribute__((always_inline)) void xor_out(const lanes4 *x, const uint8_t *src, uint8_t *dst)
{
  for (int g = 0; g < 4; ++g) {
    const lanes4 a0 = x[4 * g], a1 = x[4 * g + 1], a2 = x[4 * g + 2], a3 = x[4 * g + 3];
    const lanes4 t0 = __builtin_shufflevector(a0, a1, 0, 4, 1, 5), t1 = __builtin_shufflevector(a2, a3, 0, 4, 1, 5);
    const lanes4 t2 = __builtin_shufflevector(a0, a1, 2, 6, 3, 7), t3 = __builtin_shufflevector(a2, a3, 2, 6, 3, 7);
    const lanes4 blk[4] = {__builtin_shufflevector(t0, t1, 0, 1, 4, 5), __builtin_shufflevector(t0, t1, 2, 3, 6, 7),
                           __builtin_shufflevector(t2, t3, 0, 1, 4, 5), __builtin_shufflevector(t2, t3, 2, 3, 6, 7)};
    for (int j = 0; j < 4; ++j) {
      const size_t off = 64 * j + 16 * g;
      XOR_VEC(lanes4, dst + off, src + off, blk[j]);
    }
  }
}

// Eight blocks: the same transpose inside each 128-bit half (blocks j and j + 4), then the
// halves of two word groups are paired into 32 contiguous bytes of one block.
inline __attribute__((always_inline)) void xor_out(const lanes8 *x, const uint8_t *src, uint8_t *dst)
{
  for (int p = 0; p < 2; ++p) {
    lanes8 blk[2][4];
    for (int h = 0; h < 2; ++h) {
      const int g = 2 * p + h;
      const lanes8 a0 = x[4 * g], a1 = x[4 * g + 1], a2 = x[4 * g + 2], a3 = x[4 * g + 3];
      const lanes8 t0 = __builtin_shufflevector(a0, a1, 0, 8, 1, 9, 4, 12, 5, 13);
      const lanes8 t1 = __builtin_shufflevector(a2, a3, 0, 8, 1, 9, 4, 12, 5, 13);
      const lanes8 t2 = __builtin_shufflevector(a0, a1, 2, 10, 3, 11, 6, 14, 7, 15);
      const lanes8 t3 = __builtin_shufflevector(a2, a3, 2, 10, 3, 11, 6, 14, 7, 15);
      blk[h][0] = __builtin_shufflevector(t0, t1, 0, 1, 8, 9, 4, 5, 12, 13);
      blk[h][1] = __builtin_shufflevector(t0, t1, 2, 3, 10, 11, 6, 7, 14, 15);
      blk[h][2] = __builtin_shufflevector(t2, t3, 0, 1, 8, 9, 4, 5, 12, 13);
      blk[h][3] = __builtin_shufflevector(t2, t3, 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int j = 0; j < 4; ++j) {
      const lanes8 lo = __builtin_shufflevector(blk[0][j], blk[1][j], 0, 1, 2, 3, 8, 9, 10, 11);
      const lanes8 hi = __builtin_shufflevector(blk[0][j], blk[1][j], 4, 5, 6, 7, 12, 13, 14, 15);
      const size_t off_lo = 64 * j + 32 * p, off_hi = 64 * (j + 4) + 32 * p;
      XOR_VEC(lanes8, dst + off_lo, src + off_lo, lo);
      XOR_VEC(lanes8, dst + off_hi, src + off_hi, hi);
    }
  }
}

// W blocks side by side: lane j of word i belongs to block j, so every quarter-round works
// on W blocks at once. The counter words get j added, with the carry into word 13. Blocks
// left over (fewer than W) go through the narrower forms.
template <typename V, unsigned W>
inline __attribute__((always_inline)) void wide_blocks(uint32_t state[16], unsigned rounds, const uint8_t *src,
                                                       uint8_t *dst, size_t blocks);

template <typename V, unsigned W>
inline __attribute__((always_inline)) void leftover_blocks(uint32_t state[16], unsigned rounds, const uint8_t *src,
                                                           uint8_t *dst, size_t blocks)
{
  if constexpr (W > 4)
    wide_blocks<lanes4, 4>(state, rounds, src, dst, blocks);
  else
    blocks_one_by_one(state, rounds, src, dst, blocks);
}

template <typename V, unsigned W>
inline __attribute__((always_inline)) void wide_blocks(uint32_t state[16], unsigned rounds, const uint8_t *src,
                                                       uint8_t *dst, size_t blocks)
{
  V step = V{};
  for (unsigned j = 0; j < W; ++j) step[j] = j;
  for (; blocks >= W; blocks -= W, src += 64 * W, dst += 64 * W) {
    V s[16] = {}, x[16];
    for (int i = 0; i < 16; ++i) s[i] = V{} + state[i];
    s[12] += step;
    s[13] -= (V)(s[12] < state[12]); // a lane whose low word wrapped carries (true is all ones)
    for (int i = 0; i < 16; ++i) x[i] = s[i];
    for (unsigned r = 0; r < rounds; r += 2) {
      VEC_QR(x[0], x[4], x[8], x[12]) VEC_QR(x[1], x[5], x[9], x[13])
      VEC_QR(x[2], x[6], x[10], x[14]) VEC_QR(x[3], x[7], x[11], x[15])
      VEC_QR(x[0], x[5], x[10], x[15]) VEC_QR(x[1], x[6], x[11], x[12])
      VEC_QR(x[2], x[7], x[8], x[13]) VEC_QR(x[3], x[4], x[9], x[14])
    }
    for (int i = 0; i < 16; ++i) x[i] += s[i];
    xor_out(x, src, dst);
    const uint32_t low = state[12];
    state[12] += W;
    if (state[12] < low) ++state[13];
  }
  if (blocks) leftover_blocks<V, W>(state, rounds, src, dst, blocks);
}

void blocks_by_4(uint32_t state[16], unsigned rounds, const uint8_t *src, uint8_t *dst, size_t blocks)
{
  wide_blocks<lanes4, 4>(state, rounds, src, dst, blocks);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void blocks_by_8(uint32_t state[16], unsigned rounds, const uint8_t *src, uint8_t *dst,
                                                 size_t blocks)
{
  wide_blocks<lanes8, 8>(state, rounds, src, dst, blocks);
}
#endif

#undef XOR_VEC
#undef VEC_QR

using blocks_fn = void (*)(uint32_t state[16], unsigned rounds, const uint8_t *src, uint8_t *dst, size_t blocks);

blocks_fn best_blocks()
{
#if defined(__x86_64__)
  if (cpu_features_have(CPU_FEATURE_AVX2)) return blocks_by_8;
#endif
  return blocks_by_4;
}

// Picked once; holds only code addresses, so relaxed access suffices.
std::atomic<blocks_fn> g_blocks{nullptr};

blocks_fn current_blocks()
{
  blocks_fn f = g_blocks.load(std::memory_order_relaxed);
  if (!f) {
    f = best_blocks();
    g_blocks.store(f, std::memory_order_relaxed);
  }
  return f;
}

void chacha(unsigned rounds, const void *data, size_t length, const uint8_t *key, const uint8_t *iv, uint64_t counter,
            char *cipher)
{
  if (length == 0) return;
  uint32_t state[16] = {0x61707865, 0x3320646E, 0x79622D32, 0x6B206574};
  for (int i = 0; i < 8; ++i) state[4 + i] = ld32(key + 4 * i);
  state[12] = uint32_t(counter);
  state[13] = uint32_t(counter >> 32);
  state[14] = ld32(iv);
  state[15] = ld32(iv + 4);
  const uint8_t *src = static_cast<const uint8_t *>(data);
  uint8_t *dst = reinterpret_cast<uint8_t *>(cipher);
  const size_t whole = length / 64, tail = length % 64;
  if (whole) current_blocks()(state, rounds, src, dst, whole);
  if (tail) {
    uint8_t block[64];
    one_block(state, rounds, block);
    src += 64 * whole;
    dst += 64 * whole;
    for (size_t i = 0; i < tail; ++i) dst[i] = src[i] ^ block[i];
    memwipe(block, sizeof block);
  }
  memwipe(state + 4, 8 * sizeof(uint32_t));
}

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

void chacha_from_block(unsigned rounds, const void *data, std::size_t length, const std::uint8_t *key,
                       const std::uint8_t *iv, std::uint64_t first_block, char *cipher)
{
  chacha(rounds, data, length, key, iv, first_block, cipher);
}

bool chacha_select_code(chacha_code code)
{
  blocks_fn f = nullptr;
  switch (code) {
  case chacha_code::best: f = best_blocks(); break;
  case chacha_code::one_block: f = blocks_one_by_one; break;
  case chacha_code::four_blocks: f = blocks_by_4; break;
  case chacha_code::eight_blocks:
#if defined(__x86_64__)
    if (cpu_features_have(CPU_FEATURE_AVX2)) f = blocks_by_8;
#endif
    break;
  }
  if (!f) return false;
  g_blocks.store(f, std::memory_order_relaxed);
  return true;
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
