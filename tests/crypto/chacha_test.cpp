// ChaCha8/ChaCha20 against libsodium, OpenSSL and @noble/ciphers keystreams, and the
// password-derived keys.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>

#include "crypto/chacha.h"
#include "crypto/slow-hash.h"
#include "slow_hash_util.h"

using namespace slow_hash_test;

// tests/data/slow_hash/make_chacha_vectors.sh made the table.
TEST(chacha, keystreams_match_independent_implementations)
{
  const auto rows = read_table("chacha.txt");
  ASSERT_EQ(rows.size(), 6u);
  for (const auto &r : rows) {
    const auto key = unhex(r[1]), iv = unhex(r[2]), want = unhex(r[3]);
    std::vector<std::uint8_t> zero(want.size()), out(want.size());
    if (r[0] == "chacha8")
      chacha8(zero.data(), zero.size(), key.data(), iv.data(), reinterpret_cast<char *>(out.data()));
    else
      chacha20(zero.data(), zero.size(), key.data(), iv.data(), reinterpret_cast<char *>(out.data()));
    EXPECT_EQ(hex(out.data(), out.size()), r[3]) << r[0] << " " << r[1];
  }
}

TEST(chacha, chacha20_matches_libsodium)
{
  ASSERT_GE(sodium_init(), 0);
  rng r(30);
  for (std::size_t len : {0u, 1u, 63u, 64u, 65u, 128u, 1000u}) {
    std::uint8_t key[32], iv[8];
    r.fill(key, 32);
    r.fill(iv, 8);
    std::vector<std::uint8_t> m(len + 1), a(len + 1), b(len + 1);
    r.fill(m.data(), len);
    chacha20(m.data(), len, key, iv, reinterpret_cast<char *>(a.data()));
    crypto_stream_chacha20_xor(b.data(), m.data(), len, iv, key);
    EXPECT_EQ(hex(a.data(), len), hex(b.data(), len)) << len;
  }
}

TEST(chacha, counter_carries_into_word_13)
{
  std::uint8_t key[32], iv[8];
  rng r(31);
  r.fill(key, 32);
  r.fill(iv, 8);
  std::uint8_t zero[192] = {0}, a[192], b[192];
  crypto::detail::chacha20_from_block(zero, sizeof zero, key, iv, 0xFFFFFFFFull, reinterpret_cast<char *>(a));
  crypto_stream_chacha20_xor_ic(b, zero, sizeof zero, iv, 0xFFFFFFFFull, key);
  EXPECT_EQ(hex(a, 192), hex(b, 192));
}

TEST(chacha, round_trip_and_in_place)
{
  rng r(32);
  std::uint8_t key[32], iv[8];
  r.fill(key, 32);
  r.fill(iv, 8);
  for (std::size_t len : {1u, 63u, 64u, 65u, 128u}) {
    for (auto fn : {chacha8, chacha20}) {
      std::vector<char> m(len), c(len), p(len), inplace;
      r.fill(m.data(), len);
      fn(m.data(), len, key, iv, c.data());
      fn(c.data(), len, key, iv, p.data());
      EXPECT_EQ(p, m);
      inplace = m;
      fn(inplace.data(), len, key, iv, inplace.data());
      EXPECT_EQ(inplace, c);
    }
  }
}

TEST(chacha, generate_key_rounds)
{
  const char pw[] = "correct horse battery staple";
  crypto::chacha_key k0, k1, k2;
  crypto::generate_chacha_key(pw, sizeof pw - 1, k0, 0);
  crypto::generate_chacha_key(pw, sizeof pw - 1, k1, 1);
  crypto::generate_chacha_key(pw, sizeof pw - 1, k2, 2);
  char h[32];
  cn_slow_hash(pw, sizeof pw - 1, h, 0, 0, 0);
  EXPECT_EQ(hex(k1.data(), 32), hex(h, 32));
  EXPECT_EQ(hex(k0.data(), 32), hex(k1.data(), 32));
  cn_slow_hash(h, 32, h, 0, 0, 0);
  EXPECT_EQ(hex(k2.data(), 32), hex(h, 32));
  crypto::chacha_key copy(k2);
  EXPECT_EQ(hex(copy.data(), 32), hex(k2.data(), 32));
}
