// BLAKE-256, Groestl, JH and Skein against independent implementations and published
// digests, the padding edge cases, and the final-hash selection.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/blake256.h"
#include "crypto/groestl.h"
#include "crypto/final_hashes.h"
#include "crypto/jh.h"
#include "crypto/skein.h"
#include "slow_hash_util.h"

using namespace slow_hash_test;

namespace {

std::string digest(const std::string &algo, const std::vector<std::uint8_t> &m)
{
  std::uint8_t out[64];
  const std::uint64_t bits = m.size() * 8;
  if (algo == "blake256") return blake256_hash(out, m.data(), m.size()), hex(out, 32);
  if (algo == "groestl512") return crypto::detail::groestl512(m.data(), bits, out), hex(out, 64);
  if (algo == "jh512") return jh_hash(512, m.data(), bits, out), hex(out, 64);
  if (algo == "skein512_512") return skein_hash(512, m.data(), bits, out), hex(out, 64);
  if (algo == "skein512_256") return skein_hash(256, m.data(), bits, out), hex(out, 32);
  ADD_FAILURE() << "unknown algorithm " << algo;
  return {};
}

} // namespace

// tests/data/slow_hash/make_final_hash_vectors.sh made the table.
TEST(final_hashes, match_independent_implementations)
{
  const auto rows = read_table("final_hashes.txt");
  ASSERT_GE(rows.size(), 80u);
  for (const auto &r : rows) {
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(digest(r[0], unhex(r[1])), r[2]) << r[0] << " of " << r[1].size() / 2 << " bytes";
  }
}

// Digests published with the algorithms (submission documents and their KATs).
TEST(final_hashes, published_digests)
{
  std::uint8_t out[32], zeros[72] = {0};
  blake256_hash(out, zeros, 1);
  EXPECT_EQ(hex(out, 32), "0ce8d4ef4dd7cd8d62dfded9d4edb0a774ae6a41929a74da23109e8f11139c87");
  blake256_hash(out, zeros, 72);
  EXPECT_EQ(hex(out, 32), "d419bad32d504fb7d44d460c42c5593fe544fa4c135dec31e21bd9abdcc22d41");
  blake224_hash(out, zeros, 1);
  EXPECT_EQ(hex(out, 28), "4504cb0314fb2a4f7a692e696e487912fe3f2468fe312c73a5278ec5");
  blake224_hash(out, zeros, 72);
  EXPECT_EQ(hex(out, 28), "f5aa00dd1cb847e3140372af7b5c46b4888d82c8c0a917913cfb5d04");

  groestl(nullptr, 0, out);
  EXPECT_EQ(hex(out, 32), "1a52d11d550039be16107f9c58db9ebcc417f16f736adb2502567119f0083467");
  const char *fox = "The quick brown fox jumps over the lazy dog";
  groestl(reinterpret_cast<const std::uint8_t *>(fox), std::strlen(fox) * 8, out);
  EXPECT_EQ(hex(out, 32), "8c7ad62eb26a21297bc39c2d7293b4bd4d3399fa8afab29e970471739e28b301");

  EXPECT_EQ(jh_hash(256, nullptr, 0, out), 0);
  EXPECT_EQ(hex(out, 32), "46e64619c18bb0a92a5e87185a47eef83ca747b8fcc8e1412921357e326df434");

  EXPECT_EQ(skein_hash(256, nullptr, 0, out), 0);
  EXPECT_EQ(hex(out, 32), "39ccc4554a8b31853b9de7a1fe638a24cce6b35a55f2431009e18780335d2621");
}

TEST(final_hashes, blake_incremental_and_in_place)
{
  rng r(1);
  std::uint8_t msg[200];
  r.fill(msg, sizeof msg);
  std::uint8_t one[32];
  blake256_hash(one, msg, sizeof msg);
  // Any split across updates gives the one-shot digest (buffer-filling paths).
  for (std::size_t split : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 128u, 199u}) {
    blake_state S;
    blake256_init(&S);
    blake256_update(&S, msg, split * 8);
    blake256_update(&S, msg + split, (sizeof msg - split) * 8);
    std::uint8_t two[32];
    blake256_final(&S, two);
    EXPECT_EQ(hex(two, 32), hex(one, 32)) << split;
  }
  std::uint8_t buf[32], copy[32];
  std::memcpy(buf, msg, 32);
  blake256_hash(copy, buf, 32);
  hash_extra_blake(buf, 32, reinterpret_cast<char *>(buf));
  EXPECT_EQ(hex(buf, 32), hex(copy, 32));
}

// HMAC over BLAKE built from the one-shot hash: H((K ^ opad) || H((K ^ ipad) || m)).
TEST(final_hashes, hmac_blake256_key_lengths)
{
  rng r(2);
  std::uint8_t key[65], msg[100];
  r.fill(key, sizeof key);
  r.fill(msg, sizeof msg);
  for (std::size_t klen : {0u, 20u, 64u, 65u}) {
    std::uint8_t k[64] = {0};
    if (klen > 64)
      blake256_hash(k, key, klen);
    else
      std::memcpy(k, key, klen);
    std::vector<std::uint8_t> inner(64 + sizeof msg), outer(64 + 32);
    for (int i = 0; i < 64; ++i) inner[i] = k[i] ^ 0x36, outer[i] = k[i] ^ 0x5C;
    std::memcpy(inner.data() + 64, msg, sizeof msg);
    blake256_hash(outer.data() + 64, inner.data(), inner.size());
    std::uint8_t want[32], got[32];
    blake256_hash(want, outer.data(), outer.size());
    hmac_blake256_hash(got, key, klen, msg, sizeof msg);
    EXPECT_EQ(hex(got, 32), hex(want, 32)) << klen;
  }
}

TEST(final_hashes, jh_refuses_other_lengths)
{
  std::uint8_t out[64];
  for (int bad : {0, 255, 1024}) {
    std::memset(out, 0xAB, sizeof out);
    EXPECT_EQ(jh_hash(bad, nullptr, 0, out), 2);
    for (auto b : out) ASSERT_EQ(b, 0xAB);
  }
  for (int good : {224, 256, 384, 512}) EXPECT_EQ(jh_hash(good, nullptr, 0, out), 0);
}

TEST(final_hashes, selection_by_low_two_bits)
{
  rng r(3);
  std::uint8_t state[200];
  r.fill(state, sizeof state);
  for (int sel = 0; sel < 4; ++sel) {
    char want[32], got[32];
    extra_hashes[sel](state, 200, got);
    switch (sel) {
    case 0: blake256_hash(reinterpret_cast<std::uint8_t *>(want), state, 200); break;
    case 1: groestl(state, 1600, reinterpret_cast<std::uint8_t *>(want)); break;
    case 2: jh_hash(256, state, 1600, reinterpret_cast<std::uint8_t *>(want)); break;
    case 3: skein_hash(256, state, 1600, reinterpret_cast<std::uint8_t *>(want)); break;
    }
    EXPECT_EQ(hex(got, 32), hex(want, 32)) << sel;
  }
}
