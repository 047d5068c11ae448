// The batched subgroup check against the one-at-a-time rct::isInMainSubgroup and against
// libsodium, key by key, over a table of edge cases and random points, for every count
// from 1 to past a register and larger, with every kernel this processor runs chosen in
// turn, with the batch path off, and through each kernel's own entry.
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../crypto/batch_kernels_here.h"
#include "../crypto/torsion_points.h"
#include "crypto/batch_scan.h"
#include "crypto/fast_scan.h"
#include "rct_oracle.h"
#include "ringct/rctOps.h"

namespace {

using rct_test::hex;
using rct_test::key_from_hex;
using rct_test::random_point;

struct subgroup_case
{
  std::string what;
  rct::key key;
};

// libsodium's answer brought to ours: it refuses the identity as a point of small order,
// where l times it is the identity here. Its other refusals (small order, a torsion part,
// y not below p, no x) are ours too.
bool sodium_answer(const rct::key& k)
{
  return crypto_core_ed25519_is_valid_point(k.bytes) == 1 || hex(k) == hex(rct::identity());
}

std::vector<subgroup_case> subgroup_cases()
{
  std::vector<subgroup_case> c;
  for (int t = 0; t < 8; ++t)
  {
    rct::key k = key_from_hex(crypto_test::TORSION[t]);
    c.push_back({"torsion " + std::to_string(t), k});
    k.bytes[31] ^= 0x80;
    c.push_back({"torsion with the sign flipped " + std::to_string(t), k});
  }
  for (int t = 1; t < 8; ++t)
    for (int i = 0; i < 2; ++i)
      c.push_back({"P + torsion " + std::to_string(t), rct::addKeys(random_point(), key_from_hex(crypto_test::TORSION[t]))});
  // Every y from p up, with and without the sign bit: y - p is 0 (the identity's y is 1,
  // so y = p + 1 is its non-canonical twin), 1, ... 18.
  for (int low = 0xed; low <= 0xff; ++low)
    for (int sign = 0; sign < 2; ++sign)
    {
      rct::key k;
      std::memset(k.bytes, 0xff, 32);
      k.bytes[0] = static_cast<unsigned char>(low);
      k.bytes[31] = sign ? 0xff : 0x7f;
      c.push_back({"y >= p, low byte " + std::to_string(low), k});
    }
  rct::key two{};
  two.bytes[0] = 2;
  c.push_back({"y = 2, no x", two});
  rct::key below_p;
  std::memset(below_p.bytes, 0xff, 32);
  below_p.bytes[0] = 0xec;
  below_p.bytes[31] = 0x7f;
  c.push_back({"y = p - 1 (order 2)", below_p});
  c.push_back({"identity", rct::identity()});
  c.push_back({"G", rct::G});
  c.push_back({"H", rct::H});
  for (int i = 0; i < 24; ++i)
    c.push_back({"random point " + std::to_string(i), random_point()});
  for (int i = 0; i < 24; ++i)
    c.push_back({"random bytes " + std::to_string(i), rct_test::random_bytes()});
  return c;
}

class subgroup_batch : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
  void TearDown() override
  {
    crypto::set_batch_path_enabled(true);
    crypto::use_batch_scan_kernel(nullptr);
  }
};

// Counts 1 to past a full register, then longer runs and all the keys at once.
std::vector<std::size_t> slice_counts(std::size_t total)
{
  std::vector<std::size_t> counts;
  for (std::size_t c = 1; c <= crypto::BATCH_SCAN_MAX_LANES + 1; ++c)
    counts.push_back(c);
  counts.push_back(17);
  counts.push_back(40);
  counts.push_back(total);
  return counts;
}

// The batched call on the slices keys[first, first + count) for every count, checked
// against want.
void expect_slices(const std::vector<rct::key>& keys, const std::vector<std::uint8_t>& want,
                   const std::vector<std::string>& what)
{
  for (const std::size_t count : slice_counts(keys.size()))
    for (std::size_t first = 0; first + count <= keys.size(); first += count)
    {
      std::vector<std::uint8_t> got(count, 0x5a);
      rct::areInMainSubgroup(keys.data() + first, count, got.data());
      for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(want[first + i], got[i]) << what[first + i] << " (" << hex(keys[first + i]) << "), " << count
                                           << " keys from " << first;
    }
}

TEST_F(subgroup_batch, table_against_one_at_a_time_and_libsodium)
{
  const std::vector<subgroup_case> cases = subgroup_cases();
  std::vector<rct::key> keys;
  std::vector<std::uint8_t> want;
  std::vector<std::string> what;
  int passing = 0, refused = 0;
  for (const subgroup_case& c : cases)
  {
    const bool today = rct::isInMainSubgroup(c.key);
    EXPECT_EQ(sodium_answer(c.key), today) << c.what << " " << hex(c.key);
    keys.push_back(c.key);
    want.push_back(today ? 1 : 0);
    what.push_back(c.what);
    (today ? passing : refused) += 1;
  }
  // The table has both answers, many of each.
  EXPECT_GE(passing, 24);
  EXPECT_GE(refused, 60);
  EXPECT_EQ(1, want[0]) << "the identity's torsion entry";
  for (std::size_t i = 1; i < 16; ++i)
    EXPECT_EQ(0, want[i]) << what[i];

  {
    SCOPED_TRACE("the dispatch's pick");
    expect_slices(keys, want, what);
  }
  for (const crypto::batch_scan_kernel* k : crypto_test::batch_kernels_here())
  {
    SCOPED_TRACE(k->name);
    ASSERT_TRUE(crypto::use_batch_scan_kernel(k));
    expect_slices(keys, want, what);
    // The kernel's own entry, every count up to its lanes, every lane.
    ASSERT_NE(nullptr, k->in_subgroup);
    for (std::size_t count = 1; count <= k->lanes; ++count)
      for (std::size_t first = 0; first + count <= keys.size(); ++first)
      {
        unsigned char got[crypto::BATCH_SCAN_MAX_LANES];
        k->in_subgroup(got, reinterpret_cast<const unsigned char(*)[32]>(keys.data() + first), count);
        for (std::size_t j = 0; j < count; ++j)
          ASSERT_EQ(want[first + j], got[j]) << what[first + j] << ", lane " << j << " of " << count;
      }
  }
  ASSERT_TRUE(crypto::use_batch_scan_kernel(nullptr));
  {
    SCOPED_TRACE("batch path off");
    crypto::set_batch_path_enabled(false);
    expect_slices(keys, want, what);
    crypto::set_batch_path_enabled(true);
  }
  // Where no kernel runs, only the fallback was checked: the probe must then agree with the
  // processor's flags (under the run's ceiling).
  (void)crypto_test::no_batch_kernel_here();
}

// Many random subgroup points, each with a torsion part or not, in long runs: both answers
// in every lane position.
TEST_F(subgroup_batch, long_runs_of_random_points)
{
  std::vector<rct::key> keys;
  std::vector<std::uint8_t> want;
  std::vector<std::string> what;
  for (int i = 0; i < 100; ++i)
  {
    rct::key k = random_point();
    if (i % 3 == 1)
      k = rct::addKeys(k, key_from_hex(crypto_test::TORSION[1 + i % 7]));
    keys.push_back(k);
    want.push_back(rct::isInMainSubgroup(k) ? 1 : 0);
    EXPECT_EQ(i % 3 != 1, want.back() == 1) << i;
    EXPECT_EQ(sodium_answer(k), want.back() == 1) << i;
    what.push_back("point " + std::to_string(i));
  }
  expect_slices(keys, want, what);
  for (const crypto::batch_scan_kernel* k : crypto_test::batch_kernels_here())
  {
    SCOPED_TRACE(k->name);
    ASSERT_TRUE(crypto::use_batch_scan_kernel(k));
    expect_slices(keys, want, what);
  }
}

} // namespace
