// The shared staking rules against independent oracles: Python integers for the reward
// and unlock arithmetic, libsodium and the Python Ed25519 model for the owner-key rule.
#include <gtest/gtest.h>

#include <random>
#include <sodium.h>

#include "crypto/oracle.h"
#include "zazorededa_basic/staking_native_features.h"
#include "zazorededa_basic/staking_rules.h"

namespace {

using namespace zazorededa;
using namespace zazorededa::tvrl_staking;
using crypto_test::hex_of;
using crypto_test::pod_from_hex;
using crypto_test::run_python;

const std::uint64_t terms[] = {10, 30, 90, 180, 365};

std::uint64_t reward_of(std::uint64_t principal, std::uint64_t term)
{
  std::uint64_t r = 0;
  EXPECT_TRUE(stake_reward(principal, term, r)) << principal << " " << term;
  return r;
}

TEST(staking_rules, reward_table_examples)
{
  const std::uint64_t expected[] = {33, 100, 300, 500, 1000};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(reward_of(10000, terms[i]), expected[i]);
  EXPECT_EQ(reward_of(20001, 365), 2000u);

  const std::uint64_t smallest[] = {304, 100, 34, 20, 10};
  for (int i = 0; i < 5; ++i)
  {
    std::uint64_t r = 0;
    EXPECT_TRUE(stake_reward(smallest[i], terms[i], r));
    EXPECT_EQ(r, 1u);
    EXPECT_FALSE(stake_reward(smallest[i] - 1, terms[i], r)) << terms[i];
  }
  for (std::uint64_t bad_term : {0, 11, 60, 366})
  {
    std::uint64_t r = 7;
    EXPECT_FALSE(stake_reward(10000, bad_term, r));
    EXPECT_EQ(r, 7u);
    std::uint64_t rate = 0;
    EXPECT_FALSE(stake_term_rate(bad_term, rate));
  }
  std::uint64_t r = 0;
  EXPECT_FALSE(stake_reward(0, 30, r));
  // Near 2^64 the sum of principal and reward overflows.
  EXPECT_FALSE(stake_reward(~std::uint64_t(0) - 10, 10, r));
  EXPECT_FALSE(stake_reward(~std::uint64_t(0), 365, r));
}

// Every principal below 20,000 for each term and random 64-bit ones, against Python integers
// computing floor(rate * principal / 10000) exactly.
TEST(staking_rules, reward_rule_matches_python_integers)
{
  std::mt19937_64 rng(2026);
  std::vector<std::uint64_t> principals;
  for (std::uint64_t p = 0; p < 20000; ++p)
    principals.push_back(p);
  for (int i = 0; i < 3000; ++i)
    principals.push_back(rng());
  for (int i = 0; i < 200; ++i)
    principals.push_back(~std::uint64_t(0) - (rng() % 2000000000000000ull));
  std::string input;
  for (std::uint64_t term : {0, 10, 11, 30, 90, 180, 365, 366})
    for (std::uint64_t p : principals)
    {
      std::uint64_t r = 0;
      const bool ok = stake_reward(p, term, r);
      input += std::to_string(term) + " " + std::to_string(p) + " " + (ok ? std::to_string(r) : "-") + "\n";
    }
  const auto lines = run_python(R"(
rates = {10: 33, 30: 100, 90: 300, 180: 500, 365: 1000}
bad = checked = 0
for line in sys.stdin:
    t, p, got = line.split()
    t, p = int(t), int(p)
    want = '-'
    if t in rates and p > 0:
        r = rates[t] * p // 10000
        if r > 0 and p + r < 2**64:
            want = str(r)
    checked += 1
    if want != got:
        bad += 1
        if bad < 5:
            print('mismatch', t, p, got, want)
print(checked, bad)
)", input);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), std::to_string(8 * principals.size()) + " 0");
}

TEST(staking_rules, unlock_rule_matches_python_integers)
{
  std::mt19937_64 rng(7);
  std::vector<std::uint64_t> starts = {0, 1, 1000, ~std::uint64_t(0), ~std::uint64_t(0) - 10 * 86400,
                                       ~std::uint64_t(0) - 10 * 86400 + 1, ~std::uint64_t(0) - 365 * 86400};
  for (int i = 0; i < 500; ++i)
    starts.push_back(rng());
  std::string input;
  for (std::uint64_t term : terms)
    for (std::uint64_t s : starts)
    {
      std::uint64_t u = 0;
      const bool ok = stake_unlock_time(s, term, u);
      input += std::to_string(term) + " " + std::to_string(s) + " " + (ok ? std::to_string(u) : "-") + "\n";
    }
  const auto lines = run_python(R"(
bad = 0
for line in sys.stdin:
    t, s, got = line.split()
    u = int(s) + int(t) * 86400
    want = str(u) if u < 2**64 else '-'
    bad += want != got
print(bad)
)", input);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "0");
  // A start within ten days of 2^64 overflows for every term.
  std::uint64_t u = 0;
  for (std::uint64_t term : terms)
    EXPECT_FALSE(stake_unlock_time(~std::uint64_t(0) - 10 * 86400 + 1, term, u));
  EXPECT_TRUE(stake_unlock_time(1000, 30, u));
  EXPECT_EQ(u, 2593000u);
}

crypto::public_key key_from(const unsigned char* b)
{
  crypto::public_key k;
  std::memcpy(&k, b, 32);
  return k;
}

TEST(staking_rules, owner_key_rule_agrees_with_libsodium_and_the_model)
{
  ASSERT_GE(sodium_init(), 0);
  // Crafted keys from the model: the identity, small-order points, unreduced encodings of
  // small y values, and points with a torsion component.
  const auto crafted = run_python(R"(
from ed25519_model import *
out = [bytes([1] + [0] * 31), bytes(32), bytes([0xec] + [0xff] * 30 + [0x7f])]
s = sqrt_mod((1 + d) % p)
for sign in (1, -1):
    y = sqrt_mod(((-1 + sign * s) * inv(d)) % p)
    if y is not None:
        for yy in (y, p - y):
            for bit in (0, 1):
                out.append((yy | (bit << 255)).to_bytes(32, 'little'))
# y = p - 1 is the point of order 2; y + p for small y are unreduced encodings.
for y in range(0, 19):
    for bit in (0, 1):
        out.append(((y + p) | (bit << 255)).to_bytes(32, 'little'))
# A valid point whose y lies below 19 has an unreduced twin; find such points via their y.
T8 = None
for cand in out[3:]:
    P = decode(cand)
    if P and mul(4, P) != IDENTITY:
        T8 = P
        break
import random
random.seed(5)
for i in range(12):
    P = mul(random.randrange(1, l), G)
    out.append(encode(P))
    out.append(encode(add(P, T8)))
    # The same point with the sign bit flipped is -P with x's parity changed: still valid.
    x, y = P
    out.append((y | ((1 - (x & 1)) << 255)).to_bytes(32, 'little'))
for b in out:
    print(b.hex())
)");
  ASSERT_GT(crafted.size(), 40u);
  std::vector<crypto::public_key> keys;
  for (const auto& h : crafted)
    keys.push_back(pod_from_hex<crypto::public_key>(h));
  std::mt19937_64 rng(11);
  for (int i = 0; i < 300; ++i)
  {
    unsigned char b[32];
    for (auto& c : b)
      c = static_cast<unsigned char>(rng());
    keys.push_back(key_from(b));
    crypto_core_ed25519_random(b);
    keys.push_back(key_from(b));
  }

  int accepted = 0;
  std::string input;
  std::size_t modelled = 0;
  for (const auto& k : keys)
  {
    const bool ours = valid_owner(k);
    const bool sodium = crypto_core_ed25519_is_valid_point(reinterpret_cast<const unsigned char*>(&k)) == 1;
    EXPECT_EQ(ours, sodium) << hex_of(k);
    accepted += ours;
    // The model is slow: the crafted keys and a sample of the random ones.
    if (modelled++ < crafted.size() + 60)
      input += hex_of(k) + " " + (ours ? "1" : "0") + "\n";
  }
  EXPECT_GT(accepted, 300);
  EXPECT_LT(accepted, int(keys.size()) - 300);

  // The model's strict rule: decodes with y < p, lies in the subgroup, is not the
  // identity, and re-encodes to the same bytes.
  const auto verdicts = run_python(R"(
from ed25519_model import *
bad = n = 0
for line in sys.stdin:
    h, got = line.split()
    b = bytes.fromhex(h)
    v = int.from_bytes(b, 'little')
    ok = False
    if (v & ((1 << 255) - 1)) < p:
        P = decode(b)
        ok = P is not None and P != IDENTITY and mul(l, P) == IDENTITY and encode(P) == b
    n += 1
    bad += (ok and got != '1') or (not ok and got != '0')
print(n, bad)
)", input);
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_EQ(verdicts[0], std::to_string(crafted.size() + 60) + " 0");

  unsigned char identity[32] = {1};
  EXPECT_FALSE(valid_owner(key_from(identity)));
}

TEST(staking_rules, outpoint_and_context)
{
  crypto::hash h;
  for (int i = 0; i < 32; ++i)
    h.data[i] = static_cast<char>(0xa0 + i);
  const auto op = outpoint(h, 1);
  EXPECT_EQ(crypto_test::to_hex(op.data() + 32, 8), "0000000000000001");
  EXPECT_EQ(std::memcmp(op.data(), h.data, 32), 0);
  EXPECT_EQ(crypto_test::to_hex(outpoint(h, 0x0102030405060708ull).data() + 32, 8), "0102030405060708");
  // Byte order of keys is (transaction, index) order.
  EXPECT_LT(outpoint(h, 255), outpoint(h, 256));

  const context c = make_context(TESTNET, h, 17, 12345);
  EXPECT_EQ(c.network, 1);
  EXPECT_EQ(c.network_id, get_config(TESTNET).NETWORK_ID);
  EXPECT_EQ(std::memcmp(c.genesis.data(), h.data, 32), 0);
  EXPECT_EQ(c.hf_version, 17);
  EXPECT_EQ(c.chain_time, 12345u);
  EXPECT_TRUE(context_well_formed(c));
  // The fake chain carries the main network's id.
  EXPECT_EQ(make_context(FAKECHAIN, h, 17, 0).network_id, get_config(MAINNET).NETWORK_ID);
  try
  {
    make_context(static_cast<network_type>(4), h, 17, 0);
    FAIL() << "no throw";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), "Invalid network type");
  }
  context wrong_id = c;
  wrong_id.network_id[0] ^= 1;
  EXPECT_FALSE(context_well_formed(wrong_id));
  context zero_genesis = c;
  zero_genesis.genesis = {};
  EXPECT_FALSE(context_well_formed(zero_genesis));
}

TEST(staking_rules, version_two_prefix_with_a_staking_fee_is_native)
{
  // staking_fee only travels in version 3; this prefix exists in memory only.
  transaction_prefix p;
  p.version = 2;
  p.staking_fee = 1;
  p.vin.push_back(txin_to_key{0, {1}, {}});
  p.vout.push_back(tx_out{0, txout_to_tagged_key{}});
  EXPECT_TRUE(has_native_features(p));
  p.staking_fee = 0;
  EXPECT_FALSE(has_native_features(p));
}

} // namespace
