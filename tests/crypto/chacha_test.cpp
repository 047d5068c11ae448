// ChaCha8/ChaCha20 against libsodium, OpenSSL and @noble/ciphers keystreams, and the
// password-derived keys. The cipher tests run once per code form (one block at a time, four
// and eight blocks side by side); the eight-block form is skipped on a processor without AVX2.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>

#include "crypto/chacha.h"
#include "crypto/slow-hash.h"
#include "slow_hash_util.h"
#include "processor_features.h"

using namespace slow_hash_test;
using crypto::detail::chacha_code;

namespace {

// Only the eight-block form may be missing, on a processor without AVX2; the same checks
// run on the other forms then.
class chacha_form : public ::testing::TestWithParam<chacha_code>
{
protected:
  void SetUp() override
  {
    ASSERT_GE(sodium_init(), 0);
    if (GetParam() == chacha_code::eight_blocks && !processor_features::has_avx2()) GTEST_SKIP() << "no AVX2 here (processor or ceiling)";
    ASSERT_TRUE(crypto::detail::chacha_select_code(GetParam()));
  }
  void TearDown() override { crypto::detail::chacha_select_code(chacha_code::best); }
};

std::string form_name(const ::testing::TestParamInfo<chacha_code> &info)
{
  switch (info.param) {
  case chacha_code::one_block: return "one_block";
  case chacha_code::four_blocks: return "four_blocks";
  case chacha_code::eight_blocks: return "eight_blocks";
  default: return "best";
  }
}

char *as_chars(std::uint8_t *p) { return reinterpret_cast<char *>(p); }

INSTANTIATE_TEST_SUITE_P(form, chacha_form,
                         ::testing::Values(chacha_code::one_block, chacha_code::four_blocks, chacha_code::eight_blocks),
                         form_name);

// tests/data/slow_hash/make_chacha_vectors.sh made the table.
TEST_P(chacha_form, keystreams_match_independent_implementations)
{
  const auto rows = read_table("chacha.txt");
  ASSERT_EQ(rows.size(), 6u);
  for (const auto &r : rows) {
    const auto key = unhex(r[1]), iv = unhex(r[2]), want = unhex(r[3]);
    std::vector<std::uint8_t> zero(want.size()), out(want.size());
    if (r[0] == "chacha8")
      chacha8(zero.data(), zero.size(), key.data(), iv.data(), as_chars(out.data()));
    else
      chacha20(zero.data(), zero.size(), key.data(), iv.data(), as_chars(out.data()));
    EXPECT_EQ(hex(out.data(), out.size()), r[3]) << r[0] << " " << r[1];
  }
}

// Every length up to 18 blocks, so each form's whole groups, leftover blocks and partial
// tails all meet libsodium; the data is deliberately misaligned by one byte.
TEST_P(chacha_form, chacha20_matches_libsodium_at_every_length)
{
  rng r(30);
  std::uint8_t key[32], iv[8];
  r.fill(key, 32);
  r.fill(iv, 8);
  std::vector<std::uint8_t> m(18 * 64 + 2), a(m.size()), b(m.size()), inplace(m.size());
  r.fill(m.data(), m.size());
  for (std::size_t len = 0; len <= 18 * 64 + 1; ++len) {
    chacha20(m.data() + 1, len, key, iv, as_chars(a.data() + 1));
    crypto_stream_chacha20_xor(b.data() + 1, m.data() + 1, len, iv, key);
    ASSERT_EQ(0, std::memcmp(a.data() + 1, b.data() + 1, len)) << len;
    std::memcpy(inplace.data() + 1, m.data() + 1, len);
    chacha20(inplace.data() + 1, len, key, iv, as_chars(inplace.data() + 1));
    ASSERT_EQ(0, std::memcmp(inplace.data() + 1, b.data() + 1, len)) << "in place " << len;
  }
}

TEST_P(chacha_form, chacha20_long_messages_match_libsodium)
{
  rng r(33);
  for (std::size_t len : {4096u, 65536u + 17u, 1048576u + 63u}) {
    std::uint8_t key[32], iv[8];
    r.fill(key, 32);
    r.fill(iv, 8);
    std::vector<std::uint8_t> m(len), a(len), b(len);
    r.fill(m.data(), len);
    chacha20(m.data(), len, key, iv, as_chars(a.data()));
    crypto_stream_chacha20_xor(b.data(), m.data(), len, iv, key);
    EXPECT_TRUE(a == b) << len;
  }
}

// The block counter is 64 bits: the low word wraps at different lanes of a group, and the
// whole counter wraps at 2^64 like libsodium's.
TEST_P(chacha_form, counter_carries_into_word_13)
{
  rng r(31);
  std::uint8_t key[32], iv[8];
  r.fill(key, 32);
  r.fill(iv, 8);
  std::vector<std::uint8_t> m(20 * 64 + 5), a(m.size()), b(m.size());
  r.fill(m.data(), m.size());
  for (std::uint64_t first : {0xFFFFFFFFull, 0xFFFFFFFEull, 0xFFFFFFFDull, 0xFFFFFFF9ull, 0xFFFFFFF8ull,
                              0x1FFFFFFFCull, 0xFFFFFFFFFFFFFFFDull}) {
    crypto::detail::chacha20_from_block(m.data(), m.size(), key, iv, first, as_chars(a.data()));
    crypto_stream_chacha20_xor_ic(b.data(), m.data(), m.size(), iv, first, key);
    EXPECT_EQ(hex(a.data(), a.size()), hex(b.data(), b.size())) << std::hex << first;
  }
}

// noble cannot run its counter through 2^32, so ChaCha8 at the wrap is held to the
// one-block form, which the ChaCha20 case above ties to libsodium.
TEST_P(chacha_form, chacha8_counter_wrap_matches_one_block_form)
{
  rng r(34);
  std::uint8_t key[32], iv[8];
  r.fill(key, 32);
  r.fill(iv, 8);
  std::vector<std::uint8_t> m(20 * 64 + 5), a(m.size()), b(m.size());
  r.fill(m.data(), m.size());
  for (std::uint64_t first : {0xFFFFFFFFull, 0xFFFFFFFDull, 0xFFFFFFF9ull}) {
    crypto::detail::chacha_from_block(8, m.data(), m.size(), key, iv, first, as_chars(a.data()));
    ASSERT_TRUE(crypto::detail::chacha_select_code(chacha_code::one_block));
    crypto::detail::chacha_from_block(8, m.data(), m.size(), key, iv, first, as_chars(b.data()));
    ASSERT_TRUE(crypto::detail::chacha_select_code(GetParam()));
    EXPECT_EQ(hex(a.data(), a.size()), hex(b.data(), b.size())) << std::hex << first;
  }
}

// tests/data/slow_hash/make_chacha8_long_vectors.sh made the table: every prefix length of
// each stream, XORed over random data, from block 0, block 2^32 and just below it.
TEST_P(chacha_form, chacha8_every_length_matches_noble)
{
  const auto rows = read_table("chacha8_long.txt");
  ASSERT_EQ(rows.size(), 3u);
  rng r(35);
  for (const auto &row : rows) {
    const auto key = unhex(row[0]), iv = unhex(row[1]), ks = unhex(row[3]);
    const std::uint64_t first = std::stoull(row[2]);
    std::vector<std::uint8_t> m(ks.size()), out(ks.size()), want(ks.size());
    r.fill(m.data(), m.size());
    for (std::size_t i = 0; i < ks.size(); ++i) want[i] = m[i] ^ ks[i];
    for (std::size_t len = 0; len <= ks.size(); ++len) {
      if (first == 0)
        chacha8(m.data(), len, key.data(), iv.data(), as_chars(out.data()));
      else
        crypto::detail::chacha_from_block(8, m.data(), len, key.data(), iv.data(), first, as_chars(out.data()));
      ASSERT_EQ(0, std::memcmp(out.data(), want.data(), len)) << row[2] << " length " << len;
    }
  }
}

TEST_P(chacha_form, round_trip_and_in_place)
{
  rng r(32);
  std::uint8_t key[32], iv[8];
  r.fill(key, 32);
  r.fill(iv, 8);
  for (std::size_t len : {1u, 63u, 64u, 65u, 128u, 255u, 256u, 257u, 511u, 512u, 513u, 1000u}) {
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

TEST(chacha, zero_length_writes_nothing)
{
  const std::uint8_t key[32] = {7}, iv[8] = {9};
  char out = 'x';
  chacha8("", 0, key, iv, &out);
  chacha20("", 0, key, iv, &out);
  EXPECT_EQ(out, 'x');
}

TEST(chacha, forms_offered_match_the_cpu)
{
  EXPECT_TRUE(crypto::detail::chacha_select_code(chacha_code::one_block));
  EXPECT_TRUE(crypto::detail::chacha_select_code(chacha_code::four_blocks));
#if defined(__x86_64__)
  EXPECT_EQ(crypto::detail::chacha_select_code(chacha_code::eight_blocks), processor_features::has_avx2());
#endif
  EXPECT_TRUE(crypto::detail::chacha_select_code(chacha_code::best));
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

} // namespace
