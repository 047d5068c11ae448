// Branch switching on the regression-test staking chain: the manager runs the network's
// fixed fork schedule with staking on, over a copy of the 100000-block store whose last
// coinbases pay test accounts. Native blocks with real deposits and claims enter through
// add_new_block in incoming batches from height 100000 on; a heavier branch takes over and
// the old blocks come back. mdb_dump judges every table, the policy tables and their undo
// journal included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <list>
#include <optional>
#include <string>

#include "chain_main_support.h"
#include "native_switch_support.h"
#include "orvik/hex.h"
#include "stake_regtest_chain.h"
#include "tvc_flags.h"
#include "tx_pool_test_access.h"
#include "staking/tvrl_staking_funding.h"

using namespace zazorededa;
using namespace native_switch_test;
using main_chain_test::chain_and_pool;

namespace {

constexpr std::uint64_t TOP = stake_regtest::chain_height; // first native height
constexpr std::uint64_t POOL_FEE = 1000000000;

// The spendable coinbases of the rewritten blocks: global indices among amount-0 outputs.
struct known_coinbases
{
  std::uint64_t first_index = 0; // of the block at first_known

  // A deposit of one rewritten block's coinbase over the coinbases of the first 16.
  // The fee of a block's own deposit is small; one the pool takes must pay its rate.
  transaction deposit(std::uint64_t real_offset, deposit_test::built_outputs* owner, std::uint64_t fee = 5000) const
  {
    deposit_test::ring_input in;
    for (std::uint64_t k = 0; k < 16; ++k)
    {
      in.ring.push_back(first_index + k);
      const transaction cb = stake_regtest::coinbase_for(stake_regtest::first_known + k);
      crypto::public_key key;
      get_output_public_key(cb.vout[0], key);
      in.members.push_back(rct::ctkey{rct::pk2rct(key), rct::zeroCommit(stake_regtest::coinbase_amount)});
    }
    in.real = static_cast<unsigned>(real_offset);
    in.x = stake_regtest::coinbase_secret(stake_regtest::first_known + real_offset);
    in.mask = rct::identity();
    in.amount = stake_regtest::coinbase_amount;
    deposit_test::deposit_plan plan;
    plan.stakes = {{10000, 30}};
    plan.fee = fee;
    return deposit_test::build_deposit_from({in}, plan, owner);
  }
};

// A manager and pool in regression-test mode over a copy of the staking store.
struct regtest_node : fake_native_node
{
  std::uint64_t start_time = 0; // of the store's top block

  regtest_node()
    : fake_native_node(
        [](const std::string& into) { store_test::copy_fixture_store("TAVREL_STAKE_REGTEST_FIXTURE", into); },
        nullptr, 2, [](DeradizeraRADI& db) { return db.get_top_block_timestamp() + 100000; })
  {
    start_time = db->get_top_block_timestamp();
  }

  known_coinbases coinbases() const
  {
    known_coinbases k;
    k.first_index = db->get_num_outputs(0) - stake_regtest::rewritten;
    return k;
  }

  std::uint64_t mined_before(std::uint64_t parent_height) const
  {
    return db->get_block_tvrl_policy_counters(parent_height).original_mined;
  }
  std::uint64_t time_of(std::uint64_t height, std::uint64_t skew = 0) const
  {
    return start_time + (height - TOP + 1) * 120 + skew;
  }
};

// The shared planner over the staking store: deposits of the rewritten coinbases,
// emission from the policy counters.
chain_plan plan_for(regtest_node& n)
{
  chain_plan p;
  const known_coinbases k = n.coinbases();
  p.deposit = [k](unsigned real, deposit_test::built_outputs* owner) { return k.deposit(real, owner); };
  p.mined_before = [&n](std::uint64_t parent_height) { return n.mined_before(parent_height); };
  p.time_of = [&n](std::uint64_t h) { return n.time_of(h); };
  return p;
}

// The main chain N1 (deposit) N2 (its claim) N3.. (empty), added as they are made.
std::vector<planned_block> main_blocks(regtest_node& n, std::size_t count)
{
  return plan_main_blocks(n, plan_for(n), count);
}

// A branch on the store's top block: B1 holds a deposit and its claim, the rest are
// empty; the last one pays `pay_more` more than it may.
std::vector<planned_block> branch_blocks(regtest_node& at_top, std::size_t count, std::int64_t pay_more = 0)
{
  return plan_branch_blocks(at_top, plan_for(at_top), count, pay_more);
}

// How the pool got a transaction; none when it does not hold it.
std::optional<relay_method> relay_of(regtest_node& n, const crypto::hash& id)
{
  txpool_tx_meta_t m;
  std::memset(&m, 0, sizeof(m));
  if (!n.chain().get_txpool_tx_meta(id, m))
    return std::nullopt;
  return m.get_relay_method();
}

// The stored branch blocks as the switch takes them, heights and weights from the top.
std::list<Blockchain::block_extended_info> alt_chain_of(regtest_node& n, const std::vector<planned_block>& blocks)
{
  std::list<Blockchain::block_extended_info> out;
  difficulty_type cumulative = n.db->get_block_cumulative_difficulty(TOP - 1);
  for (std::size_t k = 0; k < blocks.size(); ++k)
  {
    Blockchain::block_extended_info e;
    e.blk = blocks[k].blk;
    e.height = TOP + k;
    cumulative += 1;
    e.cumulative_difficulty = cumulative;
    out.push_back(e);
  }
  return out;
}

} // namespace

TEST(chain_stake_regtest, the_store_runs_the_fixed_schedule_with_staking_on)
{
  regtest_node n;
  EXPECT_EQ(n.chain().get_current_blockchain_height(), TOP);
  EXPECT_TRUE(n.chain().allows_tvrl_staking_pool(17));
  // The rewritten coinbases are stored with the keys the test accounts give.
  const known_coinbases k = n.coinbases();
  for (std::uint64_t i = 0; i < stake_regtest::rewritten; ++i)
  {
    const transaction cb = stake_regtest::coinbase_for(stake_regtest::first_known + i);
    crypto::public_key key;
    get_output_public_key(cb.vout[0], key);
    ASSERT_EQ(n.db->get_output_key(0, k.first_index + i).pubkey, key) << i;
    ASSERT_EQ(rct::rct2pk(rct::scalarmultBase(stake_regtest::coinbase_secret(stake_regtest::first_known + i))), key);
  }
  // A deposit of them is judged by the manager's input check and passes.
  transaction dep = k.deposit(3, nullptr);
  std::uint64_t height = 0;
  crypto::hash id{};
  tx_verification_context tvc{};
  EXPECT_TRUE(n.chain().check_tx_inputs(dep, height, id, tvc, false));
  EXPECT_EQ(height, TOP - 1);
}

TEST(chain_stake_regtest, a_switch_over_deposits_and_claims_and_back_leaves_every_table_as_a_straight_chain)
{
  // The straight chain: N1..N5 and nothing else.
  regtest_node straight;
  const std::vector<planned_block> branch = branch_blocks(straight, 4);
  const std::vector<planned_block> mains = main_blocks(straight, 5);
  ASSERT_EQ(straight.db->height(), TOP + 5);
  const table_dump straight_tables = straight.tables();
  EXPECT_EQ(records_of(straight_tables.at("tvrl_policy_locks_v1")), 1u);
  EXPECT_GE(records_of(straight_tables.at("tvrl_policy_undo_v1")), 2u);
  EXPECT_GE(records_of(straight_tables.at("tvrl_policy_states_v1")), 5u);

  regtest_node n;
  for (std::size_t k = 0; k < 3; ++k)
    ASSERT_TRUE(n.offer(mains[k].blk, mains[k].txs).bvc.m_added_to_main) << k;
  const std::string deposit_lock = n.tables().at("tvrl_policy_locks_v1");

  log_capture logs("global:INFO,blockchain:ERROR,verify:ERROR");
  for (std::size_t k = 0; k < 3; ++k)
  {
    const auto r = n.offer(branch[k].blk, branch[k].txs);
    EXPECT_TRUE(r.added) << k << logs.text();
    EXPECT_FALSE(r.bvc.m_added_to_main) << k;
    EXPECT_TRUE(r.closed) << k;
  }
  EXPECT_TRUE(logs.has("----- BLOCK ADDED AS ALTERNATIVE ON HEIGHT 100002")) << logs.text();
  EXPECT_EQ(n.db->height(), TOP + 3);

  // B4 makes the branch heavier: N3..N1 go, B1..B4 come.
  logs.clear();
  const auto switched = n.offer(branch[3].blk);
  EXPECT_TRUE(switched.added) << logs.text();
  EXPECT_TRUE(switched.bvc.m_added_to_main);
  EXPECT_TRUE(switched.closed);
  EXPECT_TRUE(logs.has("###### REORGANIZE on height: 100000 of 100002")) << logs.text();
  ASSERT_EQ(n.db->height(), TOP + 4);
  EXPECT_EQ(n.db->top_block_hash(), get_block_hash(branch[3].blk));
  EXPECT_NE(n.tables().at("tvrl_policy_locks_v1"), deposit_lock);
  tvrl_staking::stake_record rec;
  ASSERT_TRUE(tvrl_staking::native_chain_writer::lookup_claim(*n.db, get_transaction_hash(branch[0].txs[0]), 0, rec));
  EXPECT_TRUE(rec.settled);
  EXPECT_FALSE(
    tvrl_staking::native_chain_writer::lookup_claim(*n.db, get_transaction_hash(mains[0].txs[0]), 0, rec));
  // The removed blocks' transactions were offered back: the deposit is good on the branch
  // and waits in the pool as a block's transaction; its claim has no lock there.
  EXPECT_EQ(n.pool().get_transactions_count(true), 1u);
  EXPECT_EQ(relay_of(n, get_transaction_hash(mains[0].txs[0])), relay_method::in_block);
  EXPECT_FALSE(n.pool().have_tx(get_transaction_hash(mains[1].txs[0]), relay_category::all));

  // N4 ties, N5 switches back over the stored blocks alone.
  EXPECT_TRUE(n.offer(mains[3].blk).added);
  const auto back = n.offer(mains[4].blk);
  EXPECT_TRUE(back.added) << logs.text();
  EXPECT_TRUE(back.bvc.m_added_to_main);
  EXPECT_TRUE(back.closed);
  ASSERT_EQ(n.db->height(), TOP + 5);
  EXPECT_EQ(n.db->top_block_hash(), get_block_hash(mains[4].blk));

  // Blocks, outputs, key images, emission snapshots, stake locks and their journal are the
  // straight chain's byte for byte; the branch is kept among the alternative blocks. With
  // staking on, popped transactions go back to the pool: the branch's deposit is still
  // good there, its claim (no lock on this chain) is not, and the main chain's own are
  // mined again.
  const table_dump after = n.tables();
  expect_same(straight_tables, after, {"alt_blocks", "txpool_meta", "txpool_blob"});
  EXPECT_EQ(n.pool().get_transactions_count(true), 1u);
  EXPECT_TRUE(n.pool().have_tx(get_transaction_hash(branch[0].txs[0]), relay_category::all));
  EXPECT_FALSE(n.pool().have_tx(get_transaction_hash(branch[0].txs[1]), relay_category::all));
  EXPECT_EQ(records_of(after.at("txpool_blob")), 1u);
  EXPECT_NE(after.at("txpool_blob").find(orvik::to_hex::string(orvik::strspan<std::uint8_t>(tx_to_blob(branch[0].txs[0])))),
            std::string::npos);
  for (const auto& p : branch)
    EXPECT_TRUE(n.db->get_alt_block(get_block_hash(p.blk), nullptr, nullptr));
}

TEST(chain_stake_regtest, a_failed_switch_aborts_its_batch_and_leaves_every_table_as_before)
{
  regtest_node n;
  // B4 pays one unit more than the subsidy: fine as an alternative block, refused by the
  // writer once B1..B3 are applied.
  const std::vector<planned_block> branch = branch_blocks(n, 4, 1);
  const std::vector<planned_block> mains = main_blocks(n, 3);
  for (std::size_t k = 0; k < 3; ++k)
    ASSERT_TRUE(n.offer(branch[k].blk, branch[k].txs).added) << k;
  const table_dump before = n.tables();

  log_capture logs("blockchain:ERROR");
  const auto r = n.offer(branch[3].blk);
  EXPECT_FALSE(r.added);
  EXPECT_TRUE(r.bvc.m_verification_failed);
  EXPECT_FALSE(r.bvc.m_added_to_main);
  EXPECT_FALSE(r.closed);
  EXPECT_TRUE(logs.has("Native storage coinbase reward/fee mismatch")) << logs.text();
  EXPECT_EQ(n.db->height(), TOP + 3);
  EXPECT_EQ(n.db->top_block_hash(), get_block_hash(mains[2].blk));
  expect_same(before, n.tables());

  const std::uint64_t h = n.db->height();
  const block next = native_block(n.db->top_block_hash(), h, n.mined_before(h - 1), {}, n.time_of(h));
  EXPECT_TRUE(n.offer(next).bvc.m_added_to_main);
  EXPECT_EQ(n.db->height(), TOP + 4);
}

TEST(chain_stake_regtest, a_discarding_switch_keeps_no_removed_block_but_offers_their_transactions_to_the_pool)
{
  regtest_node n;
  const std::vector<planned_block> branch = branch_blocks(n, 3);
  const std::vector<planned_block> mains = main_blocks(n, 3);
  for (std::size_t k = 0; k < 3; ++k)
  {
    const auto r = n.offer(branch[k].blk, branch[k].txs);
    ASSERT_TRUE(r.added) << k;
    ASSERT_FALSE(r.bvc.m_added_to_main) << k;
  }
  ASSERT_EQ(n.db->get_alt_block_count(), 3u);

  n.chain().prepare_handle_incoming_block_no_preprocess(0);
  EXPECT_TRUE(n.chain().switch_tvrl_branch(alt_chain_of(n, branch), true));
  EXPECT_TRUE(n.chain().cleanup_handle_incoming_blocks());
  ASSERT_EQ(n.db->height(), TOP + 3);
  EXPECT_EQ(n.db->top_block_hash(), get_block_hash(branch[2].blk));
  // Neither the removed blocks nor the applied ones are left among the alternatives.
  EXPECT_EQ(n.db->get_alt_block_count(), 0u);
  for (const auto& p : mains)
    EXPECT_FALSE(n.db->get_alt_block(get_block_hash(p.blk), nullptr, nullptr));
  // Their transactions still reached the pool: the deposit is taken, its claim is not.
  EXPECT_EQ(relay_of(n, get_transaction_hash(mains[0].txs[0])), relay_method::in_block);
  EXPECT_FALSE(relay_of(n, get_transaction_hash(mains[1].txs[0])));
  EXPECT_EQ(n.pool().get_transactions_count(true), 1u);
}

TEST(chain_stake_regtest, a_block_takes_a_listed_transaction_from_the_pool_which_the_clean_up_flushes)
{
  regtest_node n;
  const known_coinbases k = n.coinbases();
  const transaction mined = k.deposit(4, nullptr, POOL_FEE);
  const transaction waiting = k.deposit(11, nullptr, POOL_FEE);
  for (const transaction* t : {&mined, &waiting})
  {
    transaction copy = *t;
    tx_verification_context tvc{};
    ASSERT_TRUE(n.pool().add_tx(copy, tvc, relay_method::local, false, 17)) << set_flags(tvc);
  }
  ASSERT_EQ(n.pool().get_transactions_count(true), 2u);

  // The block lists the deposit but its batch brings no transaction of its own.
  const std::uint64_t h = n.db->height();
  const block b = native_block(n.db->top_block_hash(), h, n.mined_before(h - 1), {mined}, n.time_of(h));
  const auto r = n.offer(b);
  EXPECT_TRUE(r.added);
  EXPECT_TRUE(r.bvc.m_added_to_main);
  EXPECT_TRUE(r.closed);
  EXPECT_TRUE(n.db->tx_exists(get_transaction_hash(mined)));
  blobdata stored;
  ASSERT_TRUE(n.db->get_tx_blob(get_transaction_hash(mined), stored));
  EXPECT_EQ(stored, tx_to_blob(mined));
  // Mined from the pool's copy, it leaves the pool at the batch's end; the other stays.
  EXPECT_FALSE(relay_of(n, get_transaction_hash(mined)));
  EXPECT_EQ(relay_of(n, get_transaction_hash(waiting)), relay_method::local);
  EXPECT_EQ(n.pool().get_transactions_count(true), 1u);

  // A listed transaction in neither the pool nor the batch fails the block.
  const transaction absent = k.deposit(12, nullptr);
  const std::uint64_t h2 = n.db->height();
  const block c = native_block(n.db->top_block_hash(), h2, n.mined_before(h2 - 1), {absent}, n.time_of(h2));
  const auto refused = n.offer(c);
  EXPECT_FALSE(refused.bvc.m_added_to_main);
  EXPECT_EQ(n.db->height(), h2);
}

TEST(chain_stake_regtest, a_returned_transaction_the_new_chain_holds_is_not_offered_again)
{
  regtest_node n;
  deposit_test::built_outputs owner;
  const transaction dep = n.coinbases().deposit(6, &owner);
  // Branch B1 carries the same deposit as N1 and B2 makes it heavier.
  std::vector<planned_block> branch(2);
  std::uint64_t mined = n.mined_before(TOP - 1);
  crypto::hash prev = n.db->top_block_hash();
  for (std::size_t k = 0; k < 2; ++k)
  {
    if (k == 0)
      branch[k].txs = {dep};
    branch[k].blk = native_block(prev, TOP + k, mined, branch[k].txs, n.time_of(TOP + k, 5));
    mined += native_subsidy(mined);
    prev = get_block_hash(branch[k].blk);
  }
  const block n1 = native_block(n.db->top_block_hash(), TOP, n.mined_before(TOP - 1), {dep}, n.time_of(TOP));
  ASSERT_TRUE(n.offer(n1, {dep}).bvc.m_added_to_main);
  EXPECT_TRUE(n.offer(branch[0].blk, branch[0].txs).added);
  const auto r = n.offer(branch[1].blk);
  EXPECT_TRUE(r.bvc.m_added_to_main);
  EXPECT_TRUE(r.closed);
  ASSERT_EQ(n.db->top_block_hash(), get_block_hash(branch[1].blk));
  EXPECT_TRUE(n.db->tx_exists(get_transaction_hash(dep)));
  EXPECT_FALSE(relay_of(n, get_transaction_hash(dep)));
  EXPECT_EQ(n.pool().get_transactions_count(true), 0u);
}

TEST(chain_stake_regtest, a_native_switch_empties_the_pool_caches_at_the_batch_end)
{
  regtest_node n;
  const std::vector<planned_block> branch = branch_blocks(n, 3);
  const std::vector<planned_block> mains = main_blocks(n, 2);
  for (std::size_t k = 0; k < 2; ++k)
    ASSERT_FALSE(n.offer(branch[k].blk, branch[k].txs).bvc.m_added_to_main) << k;
  const crypto::hash planted = crypto::cn_fast_hash("planted", 7);

  // An alternative block that switches nothing leaves the caches as they are.
  tx_pool_test_access::fill_caches(n.pool(), planted);
  const std::uint64_t h = n.db->height();
  const block tie = native_block(get_block_hash(branch[0].blk), TOP + 1, n.mined_before(TOP - 1) +
                                   native_subsidy(n.mined_before(TOP - 1)), {}, n.time_of(TOP + 1, 9));
  ASSERT_TRUE(n.offer(tie).added);
  ASSERT_EQ(n.db->height(), h);
  EXPECT_TRUE(tx_pool_test_access::cached(n.pool(), planted));

  // The switch applies its blocks without telling the pool; the batch's end does, once.
  const auto r = n.offer(branch[2].blk);
  ASSERT_TRUE(r.bvc.m_added_to_main);
  ASSERT_EQ(n.db->top_block_hash(), get_block_hash(branch[2].blk));
  EXPECT_FALSE(tx_pool_test_access::cached(n.pool(), planted));
}
