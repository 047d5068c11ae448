// Which candidates a ring takes: locked, real and repeated ones are turned away quietly,
// keys and commitments outside the main subgroup with a warning. The points come from
// libsodium: random main-subgroup points, and the same points with a part of order 2
// or 4 added, so a refusal can only come from that part.
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../support/engine_support.h"
#include "log_capture.h"
#include "orvik/hex.h"
#include "ringct/rctOps.h"

namespace
{
using tools::ring_member_entry;
using rings_t = std::vector<std::vector<ring_member_entry>>;
using key_set = tools::vivero2::checked_key_set;

crypto::public_key from_bytes(const unsigned char* b)
{
  crypto::public_key k;
  std::memcpy(k.data, b, 32);
  return k;
}

crypto::public_key random_point()
{
  unsigned char s[crypto_core_ed25519_SCALARBYTES];
  unsigned char p[crypto_core_ed25519_BYTES];
  crypto_core_ed25519_scalar_random(s);
  if (crypto_scalarmult_ed25519_base_noclamp(p, s) != 0)
    throw std::runtime_error("libsodium made no point");
  return from_bytes(p);
}

// Small-order points by their coordinates: (0, -1) has order 2, (sqrt(-1), 0) order 4.
crypto::public_key order_two()
{
  unsigned char b[32];
  std::memset(b, 0xff, 32);
  b[0] = 0xec;
  b[31] = 0x7f;
  return from_bytes(b);
}
crypto::public_key order_four()
{
  unsigned char b[32] = {};
  return from_bytes(b);
}

crypto::public_key plus(const crypto::public_key& a, const crypto::public_key& t)
{
  unsigned char r[32];
  if (crypto_core_ed25519_add(r, reinterpret_cast<const unsigned char*>(a.data),
                              reinterpret_cast<const unsigned char*>(t.data)) != 0)
    throw std::runtime_error("libsodium could not add the points");
  return from_bytes(r);
}

bool in_main_subgroup(const crypto::public_key& k)
{
  return crypto_core_ed25519_is_valid_point(reinterpret_cast<const unsigned char*>(k.data)) == 1;
}

std::string bracketed(const crypto::public_key& k)
{
  const orvik::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(k.data), 32);
  return "<" + orvik::to_hex::string(bytes) + ">";
}

class decoy_admission : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
  void SetUp() override
  {
    key = random_point();
    commitment = random_point();
    // libsodium's own judgement: the plain points lie in the main subgroup, the sums do not.
    ASSERT_TRUE(in_main_subgroup(key));
    ASSERT_TRUE(in_main_subgroup(commitment));
    for (const crypto::public_key* t : {&two, &four})
    {
      ASSERT_FALSE(in_main_subgroup(plus(key, *t)));
      ASSERT_FALSE(in_main_subgroup(plus(commitment, *t)));
    }
  }
  bool offer(rings_t& outs, std::uint64_t index, const crypto::public_key& k, const crypto::public_key& c,
             bool unlocked, key_set& checked, std::uint64_t real = real_index) const
  {
    return wallet->tx_add_fake_output(outs, index, k, rct::pk2rct(c), real, unlocked, checked);
  }
  static std::string warning(const char* what, const crypto::public_key& k, std::uint64_t index)
  {
    return std::string("wallet.vivero2|WARNING|") + what + " " + bracketed(k) + " at index " + std::to_string(index) +
           " is not in the main subgroup";
  }

  static constexpr std::uint64_t real_index = 40;
  const crypto::public_key two = order_two();
  const crypto::public_key four = order_four();
  crypto::public_key key{}, commitment{};
  std::unique_ptr<tools::vivero2> wallet = engine_test::make_engine();
};

TEST_F(decoy_admission, refusals_in_their_order)
{
  const crypto::public_key other = random_point();
  struct row
  {
    const char* name;
    std::uint64_t index;
    crypto::public_key key, commitment;
    bool unlocked;
    bool no_ring;             // outs holds no ring at all
    bool already_there;       // the last ring holds this very candidate
    bool admitted;
    std::string log;          // the one line logged, or empty
    std::set<crypto::public_key> checked; // the set afterwards
  };
  const std::vector<row> rows = {
    {"plain points", 7, key, commitment, true, false, false, true, "", {key, commitment}},
    {"locked", 7, key, commitment, false, false, false, false, "", {}},
    {"locked, with a key of order-2 part", 7, plus(key, two), commitment, false, false, false, false, "", {}},
    {"the real output", real_index, key, commitment, true, false, false, false, "", {}},
    {"already in the ring", 7, key, commitment, true, false, true, false, "", {}},
    {"no ring", 7, key, commitment, true, true, false, false, "wallet.vivero2|ERROR|internal error: outs is empty", {}},
    {"key with a part of order 2", 7, plus(key, two), commitment, true, false, false, false,
     warning("Key", plus(key, two), 7), {}},
    {"key with a part of order 4", 9, plus(key, four), commitment, true, false, false, false,
     warning("Key", plus(key, four), 9), {}},
    // The key passed before the commitment was looked at, and stays remembered.
    {"commitment with a part of order 2", 7, key, plus(commitment, two), true, false, false, false,
     warning("Commitment", plus(commitment, two), 7), {key}},
    {"commitment with a part of order 4", 11, key, plus(commitment, four), true, false, false, false,
     warning("Commitment", plus(commitment, four), 11), {key}},
    {"both outside: the key is named", 7, plus(key, two), plus(commitment, four), true, false, false, false,
     warning("Key", plus(key, two), 7), {}},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.name);
    rings_t outs;
    if (!r.no_ring)
      outs.push_back({ring_member_entry(3, other, rct::pk2rct(other))});
    if (r.already_there)
      outs.back().push_back(ring_member_entry(r.index, r.key, rct::pk2rct(r.commitment)));
    const rings_t before = outs;
    key_set checked;
    log_capture logs("wallet.vivero2:TRACE");
    EXPECT_EQ(r.admitted, offer(outs, r.index, r.key, r.commitment, r.unlocked, checked));
    const std::vector<std::string> lines = logs.lines();
    if (r.log.empty())
      EXPECT_TRUE(lines.empty()) << logs.text();
    else
      EXPECT_EQ(std::vector<std::string>{r.log}, lines);
    EXPECT_EQ(r.checked, std::set<crypto::public_key>(checked.begin(), checked.end()));
    rings_t expected = before;
    if (r.admitted)
      expected.back().push_back(ring_member_entry(r.index, r.key, rct::pk2rct(r.commitment)));
    EXPECT_EQ(expected, outs);
  }
}

// A refused point is looked at again each time it comes back; an accepted one is
// remembered and never looked at again, whatever it is.
TEST_F(decoy_admission, only_accepted_points_are_remembered)
{
  key_set checked;
  rings_t outs(1);
  log_capture logs("wallet.vivero2:TRACE");
  const crypto::public_key bad_key = plus(key, two);
  EXPECT_FALSE(offer(outs, 5, bad_key, commitment, true, checked));
  EXPECT_FALSE(offer(outs, 5, bad_key, commitment, true, checked));
  EXPECT_EQ(2u, logs.count(warning("Key", bad_key, 5))) << logs.text();
  const crypto::public_key bad_commitment = plus(commitment, four);
  EXPECT_FALSE(offer(outs, 6, key, bad_commitment, true, checked));
  EXPECT_FALSE(offer(outs, 6, key, bad_commitment, true, checked));
  EXPECT_EQ(2u, logs.count(warning("Commitment", bad_commitment, 6))) << logs.text();
  EXPECT_TRUE(outs[0].empty());

  EXPECT_TRUE(offer(outs, 8, key, commitment, true, checked));
  EXPECT_EQ((std::set<crypto::public_key>{key, commitment}),
            std::set<crypto::public_key>(checked.begin(), checked.end()));

  // Points the set already holds pass without a check: these two would be refused.
  logs.clear();
  checked.insert(bad_key);
  checked.insert(bad_commitment);
  EXPECT_TRUE(offer(outs, 12, bad_key, bad_commitment, true, checked));
  EXPECT_EQ("", logs.text());
  ASSERT_EQ(2u, outs[0].size());
  EXPECT_EQ(ring_member_entry(12, bad_key, rct::pk2rct(bad_commitment)), outs[0][1]);
}

} // namespace
