// The coinbase of a new block: amount split, merging, versions, keys and failures. Output
// keys and view tags are recomputed by the Python curve model with Cryptodome's Keccak.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "log_capture.h"
#include "oracle.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/tx_utils.h"

using namespace zazorededa;

namespace {

// Coins generated when the mined emission is complete: the reward is 0 and the total is
// exactly the fee.
constexpr std::uint64_t EMISSION_DONE = 10000000000000000ull;

struct miner_keys
{
  crypto::secret_key view, spend;
  account_public_address address;
};

miner_keys new_miner()
{
  miner_keys k;
  crypto::generate_keys(k.address.m_view_public_key, k.view);
  crypto::generate_keys(k.address.m_spend_public_key, k.spend);
  return k;
}

std::vector<std::uint64_t> amounts_of(const transaction& tx)
{
  std::vector<std::uint64_t> out;
  for (const auto& o : tx.vout)
    out.push_back(o.amount);
  return out;
}

bool build(transaction& tx, std::uint64_t fee, std::uint8_t version, std::size_t max_outs = 100,
           std::size_t height = 10, const blobdata& nonce = {})
{
  static const miner_keys keys = new_miner();
  return construct_miner_tx(height, 300000, EMISSION_DONE, 1000, fee, keys.address, tx, nonce, max_outs, version);
}

} // namespace

TEST(coinbase, amount_split_table)
{
  struct row
  {
    std::uint64_t fee;
    std::uint8_t version;
    std::size_t max_outs;
    std::size_t height;
    std::vector<std::uint64_t> amounts;
  } rows[] = {
    {1020, 16, 100, 10, {20, 1000}},
    {1020, 16, 1, 10, {1020}},
    {1020, 1, 100, 10, {1020}},         // all dust
    {300000, 1, 100, 10, {300000}},
    {210000, 1, 100, 10, {10000, 200000}}, // the dust goes first
    {9999, 2, 100, 10, {}},             // rounded down to nothing
    {9999, 3, 100, 10, {}},
    {219999, 3, 100, 10, {10000, 200000}},
    {210000, 2, 100, 10, {10000, 200000}},
    {123456789, 4, 100, 10, {9, 80, 700, 6000, 50000, 400000, 3000000, 20000000, 100000000}},
    {123456789, 4, 3, 10, {3456789, 20000000, 100000000}},
    {1230000, 3, 2, 0, {230000, 1000000}}, // height 0 merges at any version
    {0, 16, 1, 10, {}},
    {std::numeric_limits<std::uint64_t>::max(), 16, 100, 10,
     {5, 10, 600, 1000, 50000, 500000, 9000000, 700000000, 3000000000, 70000000000, 4000000000000,
      40000000000000, 700000000000000, 6000000000000000, 40000000000000000, 400000000000000000,
      8000000000000000000, 10000000000000000000ull}},
  };
  for (const auto& r : rows)
  {
    transaction tx;
    ASSERT_TRUE(build(tx, r.fee, r.version, r.max_outs, r.height)) << r.fee << " v" << int(r.version);
    EXPECT_EQ(amounts_of(tx), r.amounts) << r.fee << " v" << int(r.version) << " max " << r.max_outs;
    ASSERT_EQ(tx.vin.size(), 1u);
    EXPECT_EQ(std::get<txin_gen>(tx.vin[0]).height, r.height);
    EXPECT_EQ(tx.unlock_time, r.height + 60);
    EXPECT_EQ(tx.version, r.version >= 4 ? 2u : 1u);
  }
}

TEST(coinbase, digit_split_matches_a_python_model)
{
  // Thresholds 200000 (version 1) and 0 (from 4) over totals of many digit patterns.
  std::vector<std::uint64_t> totals = {1, 9, 10, 199999, 200000, 200001, 399999, 1000001, 987654321012345678ull};
  for (std::uint64_t t = 7; t < (std::uint64_t(1) << 62); t = t * 13 + 5)
    totals.push_back(t);
  std::string input;
  for (auto t : totals)
    input += std::to_string(t) + "\n";
  const auto lines = crypto_test::run_python(R"(
for line in sys.stdin:
    t = int(line)
    for thr in (200000, 0):
        out, dust, emitted = [], 0, False
        for pos, digit in enumerate(reversed(str(t))):
            chunk = int(digit) * 10**pos
            if dust + chunk <= thr:
                dust += chunk
            else:
                if not emitted and dust:
                    out.append(dust); emitted = True
                if chunk:
                    out.append(chunk)
        if not emitted and dust:
            out.append(dust)
        print(' '.join(map(str, out)))
)", input);
  ASSERT_EQ(lines.size(), totals.size() * 2);
  for (std::size_t i = 0; i < totals.size(); ++i)
  {
    const std::uint8_t versions[2] = {1, 16};
    for (int v = 0; v < 2; ++v)
    {
      transaction tx;
      ASSERT_TRUE(build(tx, totals[i], versions[v]));
      std::string got;
      for (auto a : amounts_of(tx))
        got += (got.empty() ? "" : " ") + std::to_string(a);
      EXPECT_EQ(got, lines[2 * i + v]) << totals[i] << " v" << int(versions[v]);
    }
  }
}

TEST(coinbase, output_kinds_by_version)
{
  for (std::uint8_t v : {1, 3, 4, 14})
  {
    transaction tx;
    ASSERT_TRUE(build(tx, 1234567, v));
    for (const auto& o : tx.vout)
      EXPECT_TRUE(std::holds_alternative<txout_to_key>(o.target)) << int(v);
  }
  for (std::uint8_t v : {15, 16})
  {
    transaction tx;
    ASSERT_TRUE(build(tx, 1234567, v));
    for (const auto& o : tx.vout)
      EXPECT_TRUE(std::holds_alternative<txout_to_tagged_key>(o.target)) << int(v);
  }
}

TEST(coinbase, keys_and_view_tags_match_the_curve_model)
{
  const miner_keys miner = new_miner();
  crypto::secret_key r;
  crypto::public_key R;
  crypto::generate_keys(R, r);
  transaction tx;
  ASSERT_TRUE(construct_miner_tx(7, 300000, EMISSION_DONE, 1000, 98765, miner.address, tx, blobdata(8, 'n'), 100, 16, &r));
  ASSERT_EQ(tx.vout.size(), 5u);
  EXPECT_EQ(get_tx_pub_key_from_extra(tx), R);
  // The extra holds the key and the nonce, in canonical order.
  std::vector<tx_extra_field_variant> fields;
  ASSERT_TRUE(parse_tx_extra(tx.extra, fields));
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<tx_extra_pub_key>(fields[0]));
  EXPECT_EQ(std::get<tx_extra_nonce>(fields[1]).nonce, std::string(8, 'n'));

  const auto lines = crypto_test::run_python(R"(
from Cryptodome.Hash import keccak
from ed25519_model import *
r, A, B = [bytes.fromhex(x) for x in sys.stdin.readline().split()]
print(encode(mul(int.from_bytes(r, 'little'), G)).hex())
D = encode(mul(8 * int.from_bytes(r, 'little'), decode(A)))
for i in range(5):
    s = int.from_bytes(keccak.new(digest_bits=256, data=D + varint(i)).digest(), 'little') % l
    tag = keccak.new(digest_bits=256, data=b'view_tag' + D + varint(i)).hexdigest()[:2]
    print(encode(add(mul(s, G), decode(B))).hex(), tag)
)", crypto_test::hex_of(r) + " " + crypto_test::hex_of(miner.address.m_view_public_key) + " " +
      crypto_test::hex_of(miner.address.m_spend_public_key) + "\n");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(crypto_test::hex_of(R), lines[0]);
  for (std::size_t i = 0; i < 5; ++i)
  {
    const auto& t = std::get<txout_to_tagged_key>(tx.vout[i].target);
    EXPECT_EQ(crypto_test::hex_of(t.key) + " " + crypto_test::hex_of(t.view_tag), lines[i + 1]) << i;
  }
  // The miner finds every output with its view key.
  account_keys acc;
  acc.m_account_address = miner.address;
  acc.m_view_secret_key = miner.view;
  acc.m_spend_secret_key = miner.spend;
  std::vector<std::size_t> outs;
  std::uint64_t received = 0;
  ASSERT_TRUE(lookup_acc_outs(acc, tx, outs, received));
  EXPECT_EQ(outs.size(), 5u);
  EXPECT_EQ(received, 98765u);
}

TEST(coinbase, fresh_keys_differ_and_carry_no_secret)
{
  transaction a, b;
  ASSERT_TRUE(build(a, 5, 16));
  ASSERT_TRUE(build(b, 5, 16));
  EXPECT_NE(get_tx_pub_key_from_extra(a), get_tx_pub_key_from_extra(b));
  EXPECT_EQ(a.extra.size(), 33u);
}

TEST(coinbase, failures_are_logged_and_refused)
{
  log_capture logs("serialization:TRACE");
  const miner_keys miner = new_miner();
  transaction tx;

  EXPECT_FALSE(build(tx, 1020, 16, 0));
  EXPECT_TRUE(logs.has("serialization|ERROR|max_out must be non-zero"));
  EXPECT_FALSE(build(tx, 0, 16, 0)); // whatever the amounts

  EXPECT_FALSE(build(tx, 1230000, 3, 1, 5));
  EXPECT_TRUE(logs.has("serialization|ERROR|max_out exceeded"));
  EXPECT_TRUE(build(tx, 123, 1, 1, 5)); // one dust amount fits

  // Reward plus fee past 2^64 - 1.
  EXPECT_FALSE(construct_miner_tx(10, 300000, 0, 1000, std::numeric_limits<std::uint64_t>::max(), miner.address, tx,
                                  {}, 100, 16));
  EXPECT_TRUE(logs.has("serialization|ERROR|Coinbase reward plus fees overflows"));

  // A block over twice the median.
  EXPECT_FALSE(construct_miner_tx(10, 300000, EMISSION_DONE, 600001, 0, miner.address, tx, {}, 100, 16));
  EXPECT_TRUE(logs.has("serialization|WARNING|Block is too big"));

  // A nonce of 256 bytes is refused, 255 is taken.
  EXPECT_FALSE(build(tx, 1, 16, 100, 10, blobdata(256, 'x')));
  EXPECT_TRUE(build(tx, 1, 16, 100, 10, blobdata(255, 'x')));

  // An override that is no reduced scalar.
  crypto::secret_key bad;
  std::memset(bad.data, 0xff, sizeof(bad.data));
  logs.clear();
  EXPECT_FALSE(construct_miner_tx(10, 300000, EMISSION_DONE, 1000, 5, miner.address, tx, {}, 100, 16, &bad));
  EXPECT_TRUE(logs.has("serialization|ERROR|Invalid transaction secret key override"));

  // A miner view key that is no point.
  account_public_address broken = miner.address;
  std::memset(&broken.m_view_public_key, 0, sizeof(broken.m_view_public_key));
  broken.m_view_public_key.data[0] = 2;
  logs.clear();
  EXPECT_FALSE(construct_miner_tx(10, 300000, EMISSION_DONE, 1000, 5, broken, tx, {}, 100, 16));
  EXPECT_TRUE(logs.has("serialization|ERROR|while creating outs: failed to generate_key_derivation(<02000000"));
}

TEST(coinbase, version_and_unlock_and_members_left_alone)
{
  transaction tx;
  tx.staking_fee = 77;
  tx.vout.resize(3);
  tx.extra = {1, 2, 3};
  ASSERT_TRUE(build(tx, 0, 16, 100, 500));
  EXPECT_TRUE(tx.vout.empty());
  EXPECT_EQ(tx.vin.size(), 1u);
  EXPECT_EQ(tx.staking_fee, 77u);
  EXPECT_EQ(tx.unlock_time, 560u);
  for (std::uint8_t v : {4, 10, 16, 17})
  {
    transaction t;
    ASSERT_TRUE(build(t, 10, v, 100, 3));
    EXPECT_EQ(t.version, 2u) << int(v);
  }
  // The transaction round-trips through its encoding.
  transaction back;
  ASSERT_TRUE(build(tx, 44444, 16));
  ASSERT_TRUE(parse_and_validate_tx_from_blob(tx_to_blob(tx), back));
  EXPECT_EQ(get_transaction_hash(back), get_transaction_hash(tx));
}
