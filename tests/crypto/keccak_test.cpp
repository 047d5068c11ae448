#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/hash.h"
#include "crypto/keccak.h"
#include "oracle.h"
#include "processor_features.h"

using namespace crypto_test;

namespace {

const std::vector<std::size_t> kLengths = {0, 1, 2, 71, 72, 73, 103, 104, 105, 135, 136, 137, 200, 271, 272, 273, 1000};

std::vector<uint8_t> message(std::size_t n)
{
  std::vector<uint8_t> m(n);
  for (std::size_t i = 0; i < n; ++i)
    m[i] = static_cast<uint8_t>(i * 131 + n);
  return m;
}

// Digests from pycryptodome's Keccak (original padding) for 256, 384 and 512 bits.
std::vector<std::string> oracle_digests()
{
  std::string lens;
  for (auto n : kLengths)
    lens += std::to_string(n) + "\n";
  return run_python(R"(
from Cryptodome.Hash import keccak
for line in sys.stdin:
    n = int(line)
    m = bytes((i * 131 + n) & 0xff for i in range(n))
    print(' '.join(keccak.new(digest_bits=b, data=m).hexdigest() for b in (256, 384, 512)))
)", lens);
}

// Runs each test once per compiled form of the permutation. Only the ANDN form may be
// missing, on a processor without BMI1; the same checks run on the portable form then.
class keccak_sponge : public ::testing::TestWithParam<keccakf_code>
{
protected:
  void SetUp() override
  {
    if (GetParam() == KECCAKF_CODE_ANDN && !processor_features::has_bmi1())
      GTEST_SKIP() << "no BMI1 on this processor";
    ASSERT_TRUE(keccakf_select_code(GetParam()));
  }
  void TearDown() override { keccakf_select_code(KECCAKF_CODE_BEST); }
};

std::string code_name(const ::testing::TestParamInfo<keccakf_code>& info)
{
  switch (info.param) {
  case KECCAKF_CODE_PORTABLE:
    return "portable";
  case KECCAKF_CODE_ANDN:
    return "andn";
  default:
    return "best";
  }
}

INSTANTIATE_TEST_SUITE_P(code, keccak_sponge, ::testing::Values(KECCAKF_CODE_PORTABLE, KECCAKF_CODE_ANDN), code_name);

TEST_P(keccak_sponge, empty_input_is_original_keccak_not_sha3)
{
  crypto::hash h = crypto::cn_fast_hash("", 0);
  EXPECT_EQ(hex_of(h), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  EXPECT_NE(hex_of(h), "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
}

TEST_P(keccak_sponge, digests_match_pycryptodome)
{
  const auto expected = oracle_digests();
  ASSERT_EQ(expected.size(), kLengths.size());
  for (std::size_t k = 0; k < kLengths.size(); ++k) {
    const auto m = message(kLengths[k]);
    uint8_t d32[32], d48[48], d64[64];
    crypto::hash h;
    crypto::cn_fast_hash(m.data(), m.size(), h);
    keccak(m.data(), m.size(), d32, 32);
    keccak(m.data(), m.size(), d48, 48);
    keccak(m.data(), m.size(), d64, 64);
    const std::string got = hex_of(h) + " " + to_hex(d48, 48) + " " + to_hex(d64, 64);
    EXPECT_EQ(got, expected[k]) << "length " << kLengths[k];
    EXPECT_EQ(to_hex(d32, 32), hex_of(h));
  }
}

TEST_P(keccak_sponge, whole_state_agrees_with_hash_process)
{
  for (auto n : kLengths) {
    const auto m = message(n);
    uint8_t full[200];
    keccak_state st;
    keccak1600(m.data(), m.size(), full);
    hash_process(&st, m.data(), m.size());
    EXPECT_EQ(0, std::memcmp(full, st.b, 200)) << n;
    EXPECT_EQ(to_hex(full, 32), hex_of(crypto::cn_fast_hash(m.data(), m.size())));
  }
}

TEST_P(keccak_sponge, padding_blocks)
{
  // 135 bytes: one block whose last byte is 0x81.
  {
    auto block = message(135);
    keccak_state st{};
    block.push_back(0x81);
    std::memcpy(st.b, block.data(), 136);
    keccakf(st.w, 24);
    uint8_t full[200];
    keccak1600(block.data(), 135, full);
    EXPECT_EQ(0, std::memcmp(full, st.b, 200));
  }
  // 136 bytes: a second permutation over 0x01, 134 zeros, 0x80.
  {
    const auto m = message(136);
    keccak_state st{};
    std::memcpy(st.b, m.data(), 136);
    keccakf(st.w, 24);
    st.b[0] ^= 0x01;
    st.b[135] ^= 0x80;
    keccakf(st.w, 24);
    uint8_t full[200];
    keccak1600(m.data(), 136, full);
    EXPECT_EQ(0, std::memcmp(full, st.b, 200));
  }
}

TEST_P(keccak_sponge, incremental_splits_match_one_shot)
{
  const std::vector<std::vector<std::size_t>> splits = {
    {0}, {1}, {135}, {136}, {137}, {0, 1, 135, 136, 137}, {137, 136, 135, 1, 0}, {1, 135}, {135, 1, 136},
    {136, 0, 136}, {1, 1, 1, 133, 137}};
  for (const auto& split : splits) {
    std::size_t total = 0;
    for (auto s : split)
      total += s;
    const auto m = message(total);
    keccak_stream ctx;
    keccak_init(&ctx);
    std::size_t off = 0;
    for (auto s : split) {
      keccak_update(&ctx, s ? m.data() + off : nullptr, s);
      off += s;
    }
    uint8_t d[32], again[32];
    keccak_finish(&ctx, d);
    EXPECT_EQ(ctx.count, KECCAK_FINISHED);
    EXPECT_EQ(to_hex(d, 32), hex_of(crypto::cn_fast_hash(m.data(), m.size()))) << "total " << total;
    keccak_finish(&ctx, again);
    EXPECT_EQ(0, std::memcmp(d, again, 32));
    keccak_finish(&ctx, nullptr);
  }
}

TEST(keccak_codes, portable_and_andn_permute_alike)
{
  if (!processor_features::has_bmi1())
    GTEST_SKIP() << "no BMI1 on this processor";
  ASSERT_TRUE(keccakf_select_code(KECCAKF_CODE_ANDN));
  uint64_t seed = 0x9e3779b97f4a7c15ULL;
  for (int rounds = 1; rounds <= 24; ++rounds) {
    for (int trial = 0; trial < 8; ++trial) {
      uint64_t a[25], b[25];
      for (auto& lane : a) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        lane = seed;
      }
      std::memcpy(b, a, sizeof a);
      ASSERT_TRUE(keccakf_select_code(KECCAKF_CODE_PORTABLE));
      keccakf(a, rounds);
      ASSERT_TRUE(keccakf_select_code(KECCAKF_CODE_ANDN));
      keccakf(b, rounds);
      ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "rounds " << rounds;
    }
  }
  keccakf_select_code(KECCAKF_CODE_BEST);
}

TEST(keccak_codes, andn_offered_exactly_when_the_cpu_has_bmi1)
{
#if defined(__x86_64__)
  EXPECT_EQ(keccakf_select_code(KECCAKF_CODE_ANDN) != 0, processor_features::has_bmi1());
#else
  EXPECT_EQ(keccakf_select_code(KECCAKF_CODE_ANDN), 0);
#endif
  EXPECT_EQ(keccakf_select_code(static_cast<keccakf_code>(7)), 0);
  EXPECT_EQ(keccakf_select_code(KECCAKF_CODE_BEST), 1);
}

TEST(keccak_death, update_after_finish_stops)
{
  keccak_stream ctx;
  keccak_init(&ctx);
  keccak_finish(&ctx, nullptr);
  const uint8_t b = 0;
  EXPECT_EXIT(keccak_update(&ctx, &b, 1), ::testing::ExitedWithCode(1), "Bad keccak use");
}

TEST(keccak_death, unsupported_digest_lengths_stop)
{
  const uint8_t in[4] = {};
  uint8_t out[200];
  for (int len : {0, 8, 16, 24, 33, 100, 104, 199, 201, -8})
    EXPECT_EXIT(keccak(in, sizeof(in), out, len), ::testing::ExitedWithCode(1), "Bad keccak use") << len;
  for (int len : {32, 40, 88, 96, 200})
    keccak(in, sizeof(in), out, len);
}

} // namespace
