// The chain funding view on a real store that starts at the main network's genesis block:
// the parent clock against Python integers, the depth and unlock rules, the ledger's
// answers, and every refusal (closed, expired, another thread, a moved parent).
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "crypto/oracle.h"
#include "staking/tvrl_staking_funding.h"
#include "deposit_builder.h"
#include "staking_chain.h"
#include "store_dump.h"

namespace {

using namespace zazorededa;
using namespace zazorededa::tvrl_staking;
using staking_test::chain;

using staking_test::error_of;

TEST(funding_view, parent_time_matches_python_integers)
{
  std::vector<std::uint64_t> one_to_sixty;
  for (std::uint64_t t = 1; t <= 60; ++t)
    one_to_sixty.push_back(t);
  std::uint64_t out = 0;
  ASSERT_TRUE(deterministic_parent_time(one_to_sixty, out));
  EXPECT_EQ(out, 120u);
  one_to_sixty.pop_back();
  EXPECT_FALSE(deterministic_parent_time(one_to_sixty, out));

  std::mt19937_64 rng(3);
  std::string input;
  for (int n = 0; n < 300; ++n)
  {
    std::vector<std::uint64_t> v;
    const int kind = n % 3;
    for (int i = 0; i < 60; ++i)
      v.push_back(kind == 0 ? 1700000000 + rng() % 100000 : kind == 1 ? rng() : ~std::uint64_t(0) - rng() % 5000);
    std::uint64_t got = 0;
    const bool ok = deterministic_parent_time(v, got);
    for (auto x : v)
      input += std::to_string(x) + " ";
    input += ok ? std::to_string(got) : "-";
    input += "\n";
  }
  const auto lines = crypto_test::run_python(R"(
bad = 0
for line in sys.stdin:
    f = line.split()
    v = sorted(int(x) for x in f[:60])
    median = v[29] + (v[30] - v[29]) // 2
    want = '-' if median + 1830 >= 2**64 or v[-1] + 60 >= 2**64 else str(min(median + 1830, v[-1] + 60))
    bad += want != f[60]
print(bad)
)", input);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "0");
}

TEST(funding_view, depth_and_unlock_rules)
{
  // chain height 100: 9 blocks deep is locked, 10 is spendable once its unlock allows.
  EXPECT_FALSE(canonical_funding_unlocked(91, 0, 100, 5000));
  EXPECT_TRUE(canonical_funding_unlocked(90, 0, 100, 5000));
  EXPECT_FALSE(canonical_funding_unlocked(100, 0, 100, 5000));
  EXPECT_FALSE(canonical_funding_unlocked(150, 0, 100, 5000));
  EXPECT_TRUE(canonical_funding_unlocked(90, 100, 100, 5000));
  EXPECT_FALSE(canonical_funding_unlocked(90, 101, 100, 5000));
  // Unlock times from 500,000,000 are seconds, with 60 s of slack.
  EXPECT_TRUE(canonical_funding_unlocked(90, 600000060, 100, 600000000));
  EXPECT_FALSE(canonical_funding_unlocked(90, 600000061, 100, 600000000));
  EXPECT_TRUE(canonical_funding_unlocked(90, ~std::uint64_t(0), 100, ~std::uint64_t(0) - 60));
}

TEST(funding_view, opens_at_sixty_blocks_with_the_parent_clock)
{
  chain c;
  for (std::uint64_t t = 1; t <= 58; ++t)
    c.add_legacy(1000 + t);
  ASSERT_EQ(c.db->height(), 59u);
  EXPECT_EQ(error_of([&] { chain_funding_view v(*c.db); }), "Insufficient parent history for native staking clock");
  c.add_legacy(2000);
  chain_funding_view v(*c.db);
  EXPECT_EQ(v.height(), 60u);
  EXPECT_EQ(v.tip(), get_block_hash(c.blocks.back()));
  EXPECT_EQ(v.genesis(), get_block_hash(c.blocks.front()));
  // Timestamps: the genesis block's, 1001..1058 and 2000; median of 1029 and 1030.
  EXPECT_EQ(v.chain_time(), std::min<std::uint64_t>(1029 + 1830, 2000 + 60));

  const context ctx = v.candidate_context(MAINNET, 17);
  EXPECT_EQ(ctx.chain_time, v.chain_time());
  EXPECT_EQ(ctx.hf_version, 17);
  EXPECT_EQ(std::memcmp(ctx.genesis.data(), v.genesis().data, 32), 0);
  EXPECT_EQ(v.candidate_context(FAKECHAIN, 17).network, 3);
  EXPECT_EQ(error_of([&] { v.candidate_context(TESTNET, 17); }), "Native funding view network/genesis mismatch");
  EXPECT_EQ(error_of([&] { v.candidate_context(static_cast<network_type>(9), 17); }), "Invalid network type");
}

TEST(funding_view, timestamps_one_to_sixty_give_chain_time_120)
{
  chain c;
  // Block 0 is the genesis block; rewrite nothing, so lay the window on heights 1..60.
  for (std::uint64_t t = 1; t <= 60; ++t)
    c.add_legacy(t);
  chain_funding_view v(*c.db);
  EXPECT_EQ(v.chain_time(), 120u);
}

TEST(funding_view, ledger_answers_and_refusals)
{
  chain c;
  for (std::uint64_t h = 1; h <= 69; ++h)
    c.add_legacy(1700000000 + h * 120);
  chain_funding_view v(*c.db);
  const funding_ledger l = v.ledger();
  funding_output out;
  // The genesis block's own outputs carry clear amounts, so global index i of amount 0 is
  // the coinbase output of block i + 1.
  ASSERT_TRUE(l.output(4, out));
  EXPECT_FALSE(out.stake);
  EXPECT_TRUE(out.unlocked) << "height 5 unlocks at 65, the view's height is 70";
  const rct::key expected = rct::zeroCommit(1000000);
  EXPECT_EQ(std::memcmp(out.commitment.bytes, expected.bytes, 32), 0);
  EXPECT_EQ(out.key, std::get<txout_to_tagged_key>(c.blocks[5].miner_tx.vout[0].target).key);
  ASSERT_TRUE(l.output(9, out));
  EXPECT_TRUE(out.unlocked) << "unlock height 70";
  ASSERT_TRUE(l.output(10, out));
  EXPECT_FALSE(out.unlocked) << "unlock height 71";
  EXPECT_TRUE(l.output(68, out));
  EXPECT_FALSE(l.output(69, out));
  crypto::key_image ki{};
  EXPECT_FALSE(l.key_image_spent(ki));

  // Another thread gets no answer.
  std::string other;
  std::thread t([&] { other = error_of([&] { v.height(); }) + "|" + error_of([&] { l.output(5, out); }); });
  t.join();
  EXPECT_EQ(other, "Cross-thread native staking chain view|Cross-thread native staking chain view");

  v.close();
  v.close();
  EXPECT_EQ(error_of([&] { v.height(); }), "Closed chain view");
  EXPECT_EQ(error_of([&] { l.output(5, out); }), "Expired native staking chain view");
  EXPECT_EQ(error_of([&] { l.key_image_spent(ki); }), "Expired native staking chain view");
}

TEST(funding_view, a_block_added_while_open_is_noticed)
{
  chain c;
  for (std::uint64_t h = 1; h <= 60; ++h)
    c.add_legacy(1700000000 + h * 120);
  // The writer's case: the view reads through the thread's write transaction.
  db_wtxn_guard guard(c.db.get());
  chain_funding_view v(*c.db);
  const funding_ledger l = v.ledger();
  block b;
  b.major_version = 16;
  b.timestamp = 1800000000;
  b.prev_id = get_block_hash(c.blocks.back());
  b.miner_tx = staking_test::miner_tx_for(61, 5);
  const blobdata blob = block_to_blob(b);
  c.db->add_block(std::make_pair(b, blob), blob.size(), blob.size(), 1000, c.generated.back() + 5, {});
  funding_output out;
  EXPECT_EQ(error_of([&] { v.chain_time(); }), "Native staking parent changed inside validation view");
  EXPECT_EQ(error_of([&] { l.output(1, out); }), "Native staking parent changed inside validation view");
  EXPECT_EQ(error_of([&] { v.candidate_context(MAINNET, 17); }), "Native staking parent changed inside validation view");
}

TEST(funding_view, confidential_outputs_and_stake_anchors)
{
  chain c;
  for (std::uint64_t h = 1; h <= 4; ++h)
    c.add_legacy(1700000000 + h * 120);
  // A deposit stored at height 5 the way the native path stores it, with its stake output
  // indexed as well, so that the ledger meets a stake anchor among the ring members.
  deposit_test::member_book book;
  const transaction deposit = deposit_test::build_deposit(book, deposit_test::deposit_plan{}, 31);
  std::uint64_t change_index = 0, stake_index = 0;
  {
    db_wtxn_guard g(c.db.get());
    const blobdata blob = tx_to_blob(deposit);
    c.db->add_transaction_storage(crypto::hash{}, BlockchainDB::tx_with_blob_ref(deposit, blobdata_ref(blob)), nullptr,
                                  nullptr, true);
    change_index = c.db->get_num_outputs(0) - 1;
    c.db->add_output(get_transaction_hash(deposit), deposit.vout[0], 0, deposit.unlock_time,
                     &deposit.rct_signatures.outPk[0].mask);
    stake_index = c.db->get_num_outputs(0) - 1;
  }
  for (std::uint64_t h = 5; h <= 69; ++h)
    c.add_legacy(1700000000 + h * 120);
  chain_funding_view v(*c.db);
  const funding_ledger l = v.ledger();
  funding_output out;
  ASSERT_TRUE(l.output(change_index, out));
  EXPECT_FALSE(out.stake);
  EXPECT_TRUE(out.unlocked);
  EXPECT_EQ(std::memcmp(out.commitment.bytes, deposit.rct_signatures.outPk[1].mask.bytes, 32), 0);
  ASSERT_TRUE(l.output(stake_index, out));
  EXPECT_TRUE(out.stake);
  EXPECT_FALSE(out.unlocked) << "65 blocks deep and still not spendable";
  EXPECT_TRUE(l.key_image_spent(std::get<txin_to_key>(deposit.vin[0]).k_image));
}

} // namespace
