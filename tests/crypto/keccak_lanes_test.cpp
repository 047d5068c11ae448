#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "crypto/keccak.h"
#include "crypto/keccak_lanes.h"
#include "oracle.h"
#include "processor_features.h"

using namespace crypto_test;

namespace {

constexpr std::size_t kLanesLongest = 1100;

std::vector<uint8_t> lanes_message(std::size_t n)
{
  std::vector<uint8_t> m(n);
  for (std::size_t i = 0; i < n; ++i)
    m[i] = static_cast<uint8_t>(i * 167 + n * 7 + 3);
  return m;
}

// pycryptodome's Keccak-256 (original padding) of lanes_message(n) for every n up to kLanesLongest.
const std::vector<std::string>& lanes_oracle_digests()
{
  static const std::vector<std::string> digests = run_python(R"(
from Cryptodome.Hash import keccak
for n in range(int(sys.stdin.read()) + 1):
    m = bytes((i * 167 + n * 7 + 3) & 0xff for i in range(n))
    print(keccak.new(digest_bits=256, data=m).hexdigest())
)", std::to_string(kLanesLongest));
  return digests;
}

struct lanes_batch
{
  std::vector<std::vector<uint8_t>> messages;
  std::vector<const uint8_t*> data;
  std::vector<std::size_t> sizes;

  explicit lanes_batch(const std::vector<std::size_t>& lengths)
  {
    for (auto n : lengths)
      messages.push_back(lanes_message(n));
    for (const auto& m : messages)
    {
      data.push_back(m.empty() ? nullptr : m.data());
      sizes.push_back(m.size());
    }
  }
  std::vector<uint8_t> digests() const
  {
    std::vector<uint8_t> out(32 * data.size(), 0xee);
    keccak256_lanes(data.data(), sizes.data(), data.size(), out.data());
    return out;
  }
};

// Each test runs once per form; a vector form may skip only where the kernel says the
// processor lacks its instructions.
class keccak_lanes_form : public ::testing::TestWithParam<keccak_lanes_code>
{
protected:
  void SetUp() override
  {
    const int offered = keccak_lanes_select_code(GetParam());
    if (GetParam() == KECCAK_LANES_AVX2 && processor_features::lacks(offered != 0, {"avx2"}))
      GTEST_SKIP() << "no AVX2 here (processor or ceiling)";
    if (GetParam() == KECCAK_LANES_AVX512 && processor_features::lacks(offered != 0, {"avx512f", "avx512vl"}))
      GTEST_SKIP() << "no AVX-512F and VL here (processor or ceiling)";
    ASSERT_TRUE(offered);
  }
  void TearDown() override { keccak_lanes_select_code(KECCAK_LANES_BEST); }
};

std::string lanes_form_name(const ::testing::TestParamInfo<keccak_lanes_code>& info)
{
  switch (info.param)
  {
  case KECCAK_LANES_SCALAR:
    return "scalar";
  case KECCAK_LANES_AVX2:
    return "avx2";
  case KECCAK_LANES_AVX512:
    return "avx512";
  default:
    return "best";
  }
}

INSTANTIATE_TEST_SUITE_P(form, keccak_lanes_form,
                         ::testing::Values(KECCAK_LANES_SCALAR, KECCAK_LANES_AVX2, KECCAK_LANES_AVX512), lanes_form_name);

TEST_P(keccak_lanes_form, every_length_in_one_call_matches_pycryptodome)
{
  const auto& expected = lanes_oracle_digests();
  ASSERT_EQ(expected.size(), kLanesLongest + 1);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= kLanesLongest; ++n)
    lengths.push_back(n);
  const lanes_batch b(lengths);
  const auto got = b.digests();
  for (std::size_t n = 0; n <= kLanesLongest; ++n)
    EXPECT_EQ(to_hex(got.data() + 32 * n, 32), expected[n]) << "length " << n;
}

TEST_P(keccak_lanes_form, every_lane_count_with_mixed_lengths_matches_pycryptodome)
{
  const auto& expected = lanes_oracle_digests();
  ASSERT_EQ(expected.size(), kLanesLongest + 1);
  // Around the rate (136) and its double, so lanes end their messages at different blocks.
  const std::vector<std::size_t> boundaries = {273, 0, 135, 1100, 136, 272, 137, 1, 271, 408, 136, 135, 0, 137, 272,
                                               273, 271};
  for (std::size_t count = 1; count <= boundaries.size(); ++count)
  {
    for (std::size_t rotate = 0; rotate < boundaries.size(); rotate += 5)
    {
      std::vector<std::size_t> lengths;
      for (std::size_t k = 0; k < count; ++k)
        lengths.push_back(boundaries[(k + rotate) % boundaries.size()]);
      const lanes_batch b(lengths);
      const auto got = b.digests();
      for (std::size_t k = 0; k < count; ++k)
        EXPECT_EQ(to_hex(got.data() + 32 * k, 32), expected[lengths[k]])
            << "count " << count << ", message " << k << ", length " << lengths[k];
    }
  }
}

TEST_P(keccak_lanes_form, random_messages_match_one_at_a_time)
{
  std::mt19937_64 rng(0x5eed1234);
  for (std::size_t count : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 64, 200})
  {
    std::vector<std::vector<uint8_t>> messages(count);
    std::vector<const uint8_t*> data;
    std::vector<std::size_t> sizes;
    for (auto& m : messages)
    {
      m.resize(rng() % 3 == 0 ? rng() % 4000 : rng() % 300);
      for (auto& c : m)
        c = static_cast<uint8_t>(rng());
      data.push_back(m.data());
      sizes.push_back(m.size());
    }
    std::vector<uint8_t> got(32 * count);
    keccak256_lanes(data.data(), sizes.data(), count, got.data());
    for (std::size_t k = 0; k < count; ++k)
    {
      uint8_t want[32];
      keccak(messages[k].data(), messages[k].size(), want, 32);
      ASSERT_EQ(to_hex(got.data() + 32 * k, 32), to_hex(want, 32)) << "count " << count << ", message " << k;
    }
  }
}

TEST(keccak_lanes_codes, forms_offered_exactly_when_the_processor_runs_them)
{
  EXPECT_EQ(keccak_lanes_select_code(KECCAK_LANES_SCALAR), 1);
#if defined(__x86_64__)
  // The 512-bit form takes four messages or fewer in 256-bit registers: it needs VL too.
  (void)processor_features::lacks(keccak_lanes_select_code(KECCAK_LANES_AVX2) != 0, {"avx2"});
  (void)processor_features::lacks(keccak_lanes_select_code(KECCAK_LANES_AVX512) != 0, {"avx512f", "avx512vl"});
#endif
  EXPECT_EQ(keccak_lanes_select_code(static_cast<keccak_lanes_code>(9)), 0);
  EXPECT_EQ(keccak_lanes_select_code(KECCAK_LANES_BEST), 1);
  // No messages: nothing is written.
  uint8_t untouched = 0x5a;
  keccak256_lanes(nullptr, nullptr, 0, &untouched);
  EXPECT_EQ(untouched, 0x5a);
}

} // namespace
