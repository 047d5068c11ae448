// Branch switching on a fork-native test chain: after 80 legacy blocks from the main
// network's genesis block, native blocks with real deposits and claims enter through
// add_new_block in incoming batches; a heavier branch that carries its own transactions
// takes over and the old blocks come back the same way. Every table, the policy tables
// and their undo journal included, is judged by mdb_dump against a chain that never
// switched; a switch that fails half-way leaves its aborted batch with every table as
// before.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>
#include <string>

#include "chain_main_support.h"
#include "native_switch_support.h"
#include "deposit_builder.h"
#include "staking/tvrl_native_chain_writer.h"
#include "staking/tvrl_staking.h"
#include "staking/tvrl_staking_funding.h"
#include "staking_chain.h"
#include "zazorededa_basic/genesis_block.h"
#include "zazorededa_basic/money.h"

using namespace zazorededa;
using main_chain_test::chain_and_pool;
using namespace native_switch_test;

namespace {

constexpr std::uint64_t LEGACY_TOP = 80;
constexpr std::uint64_t LEGACY_COINS = 1500000000000000ull;
constexpr std::uint64_t LEGACY_REWARD = 1000000;
constexpr std::uint64_t CHAIN_START_TIME = 1700000000;

const std::vector<std::pair<std::uint8_t, std::uint64_t>> forks = {{1, 0}, {16, 1}, {17, LEGACY_TOP + 1}, {0, 0}};

// The legacy part, built once per test straight into a store and copied for each node.
struct legacy_chain
{
  store_test::temp_dir dir;
  std::vector<block> blocks;
  std::vector<rct::key> secrets; // of each block's coinbase output (none for the genesis block)

  legacy_chain()
  {
    DeradizeraRADI db(true);
    db.open(dir.path, STORE_OPEN_FAST);
    HardFork hf(db, 1, 0, 31557600, 15778800, 10080, 80);
    std::int64_t t = 0;
    for (const auto& f : forks)
      if (f.first != 0)
        hf.add_fork(f.first, f.second, 0, ++t);
    hf.init();
    db.set_hard_fork(&hf);

    std::uint64_t coins = 0;
    const block g = staking_test::main_network_genesis(coins);
    difficulty_type cumulative = 0;
    const auto store = [&](const block& b) {
      db_wtxn_guard guard(&db);
      const blobdata blob = block_to_blob(b);
      cumulative += 1;
      db.add_block(std::make_pair(b, blob), blob.size(), blob.size(), cumulative, coins, {});
      blocks.push_back(b);
    };
    store(g);
    secrets.push_back(rct::key{});
    for (std::uint64_t h = 1; h <= LEGACY_TOP; ++h)
    {
      block b;
      b.major_version = b.minor_version = 16;
      b.timestamp = CHAIN_START_TIME + h * 120;
      b.prev_id = get_block_hash(blocks.back());
      rct::key secret;
      b.miner_tx = staking_test::miner_tx_for(h, LEGACY_REWARD, &secret);
      coins += LEGACY_REWARD;
      secrets.push_back(secret);
      store(b);
    }
    db.set_hard_fork(nullptr);
    db.close();
  }

  // A deposit of the coinbase of one legacy block, over the coinbases of blocks 1 to 16.
  transaction deposit(unsigned real_block, deposit_test::built_outputs* owner) const
  {
    deposit_test::ring_input in;
    for (unsigned k = 1; k <= 16; ++k)
    {
      in.ring.push_back(k - 1);
      crypto::public_key key;
      get_output_public_key(blocks[k].miner_tx.vout[0], key);
      in.members.push_back(rct::ctkey{rct::pk2rct(key), rct::zeroCommit(blocks[k].miner_tx.vout[0].amount)});
    }
    in.real = real_block - 1;
    in.x = secrets[real_block];
    in.mask = rct::identity();
    in.amount = blocks[real_block].miner_tx.vout[0].amount;
    deposit_test::deposit_plan plan;
    plan.stakes = {{10000, 30}};
    plan.fee = 5000;
    return deposit_test::build_deposit_from({in}, plan, owner);
  }
};

// Emission already mined before a block whose parent has these coins or counters.
std::uint64_t mined_before(DeradizeraRADI& db, std::uint64_t parent_height)
{
  if (parent_height <= LEGACY_TOP)
    return db.get_block_already_generated_coins(parent_height) - LEGACY_COINS;
  return db.get_block_tvrl_policy_counters(parent_height).original_mined;
}

// A manager over a copy of the legacy store (fake chain, fork-native handling, offline).
struct native_node : fake_native_node
{
  explicit native_node(const legacy_chain& legacy)
    : fake_native_node([&legacy](const std::string& into) { store_test::copy_store(legacy.dir.path, into); },
                       forks.data(), 1, [](DeradizeraRADI&) { return CHAIN_START_TIME + 100000; })
  {
  }
};

// The shared planner over this suite's chain: deposits of legacy coinbases, emission
// from the legacy coins or the policy counters.
chain_plan plan_for(native_node& n, const legacy_chain& legacy)
{
  chain_plan p;
  p.deposit = [&legacy](unsigned real, deposit_test::built_outputs* owner) { return legacy.deposit(real, owner); };
  DeradizeraRADI* db = n.db;
  p.mined_before = [db](std::uint64_t parent_height) { return mined_before(*db, parent_height); };
  p.time_of = [](std::uint64_t h) { return CHAIN_START_TIME + 20000 + h * 120; };
  return p;
}

// The main chain N1 (deposit) N2 (its claim) N3..N5 (empty), added as they are made.
std::vector<planned_block> main_blocks(native_node& n, const legacy_chain& legacy, std::size_t count)
{
  return plan_main_blocks(n, plan_for(n, legacy), count);
}

// A branch on the last legacy block: B1 holds a deposit and its claim, the rest are empty;
// the last one pays `pay_more` more than it may. Made while the legacy block is the tip.
std::vector<planned_block> branch_blocks(native_node& at_legacy_top, const legacy_chain& legacy, std::size_t count,
                                         std::int64_t pay_more = 0)
{
  return plan_branch_blocks(at_legacy_top, plan_for(at_legacy_top, legacy), count, pay_more);
}

// The next empty native block on the current tip.
block next_empty_block(native_node& n)
{
  const std::uint64_t h = n.db->height();
  return native_block(n.db->top_block_hash(), h, mined_before(*n.db, h - 1), {}, CHAIN_START_TIME + 20000 + h * 120);
}

// After a failed switch's batch was aborted: the old main chain with every table as before,
// and the chain goes on from it.
void expect_batch_undone(native_node& n, const planned_block& old_tip, const table_dump& before)
{
  const std::uint64_t h = n.db->height();
  EXPECT_EQ(h, LEGACY_TOP + 4);
  EXPECT_EQ(n.db->top_block_hash(), get_block_hash(old_tip.blk));
  expect_same(before, n.tables());
  EXPECT_TRUE(n.offer(next_empty_block(n)).bvc.m_added_to_main);
  EXPECT_EQ(n.db->height(), h + 1);
}

// The first `count` blocks of a branch stored beside the main chain as alternative
// blocks (none of them heavier than the main chain).
void store_as_alternatives(native_node& n, const std::vector<planned_block>& branch, std::size_t count)
{
  for (std::size_t k = 0; k < count; ++k)
  {
    const auto r = n.offer(branch[k].blk, branch[k].txs);
    if (!r.added || r.bvc.m_added_to_main || !r.closed)
      throw std::runtime_error("a branch block was not stored as an alternative block: " + std::to_string(k));
  }
}

difficulty_type record_difficulty(const alt_block_data_t& h)
{
  return (difficulty_type(h.cumulative_difficulty_high) << 64) + h.cumulative_difficulty_low;
}

void set_record_difficulty(alt_block_data_t& h, const difficulty_type& d)
{
  h.cumulative_difficulty_low = difficulty_low(d);
  h.cumulative_difficulty_high = difficulty_high(d);
}

// Inside an open incoming batch: B4 stored on the stored B1..B3 the way the
// alternative-block handler stores it, and the now heavier branch read back from the
// store as the switch gets it.
std::list<Blockchain::block_extended_info> heavier_branch_in_batch(native_node& n, const std::vector<planned_block>& branch)
{
  alt_block_data_t header{};
  if (!n.db->get_alt_block(get_block_hash(branch[2].blk), &header, nullptr))
    throw std::runtime_error("B3 is not stored");
  header.height += 1;
  set_record_difficulty(header, record_difficulty(header) + 1);
  header.already_generated_coins += get_outs_money_amount(branch[3].blk.miner_tx);
  const crypto::hash b4 = get_block_hash(branch[3].blk);
  n.db->add_tvrl_test_alt_block(b4, header, blobdata_ref(block_to_blob(branch[3].blk)), {});
  std::list<Blockchain::block_extended_info> alt;
  std::vector<std::uint64_t> timestamps;
  block_verification_context bvc{};
  if (!n.chain().build_alt_chain(b4, alt, timestamps, bvc))
    throw std::runtime_error("the stored branch does not connect");
  return alt;
}

// Stores an alternative block again in one write transaction, its header changed, with
// its transactions or as a plain record of the block alone.
void rewrite_alt_record(DeradizeraRADI& db, const crypto::hash& id, const std::function<void(alt_block_data_t&)>& change,
                        bool with_payload)
{
  alt_block_data_t header{};
  blobdata block_blob;
  std::vector<blobdata> tx_blobs;
  if (!db.get_alt_block(id, &header, &block_blob) || !db.get_tvrl_test_alt_transactions(id, tx_blobs))
    throw std::runtime_error("no alternative block with a payload to rewrite");
  change(header);
  db_wtxn_guard guard(&db);
  db.remove_alt_block(id);
  if (with_payload)
    db.add_tvrl_test_alt_block(id, header, blobdata_ref(block_blob), tx_blobs);
  else
    db.add_alt_block(id, header, blobdata_ref(block_blob));
}

} // namespace

TEST(chain_native_switch, a_switch_over_deposits_and_claims_and_back_leaves_every_table_as_a_straight_chain)
{
  legacy_chain legacy;

  // The straight chain: N1..N5 and nothing else.
  native_node straight(legacy);
  std::vector<planned_block> branch;
  {
    // The branch's claim is signed for the legacy tip, before N1 exists anywhere.
    branch = branch_blocks(straight, legacy, 4);
  }
  const std::vector<planned_block> mains = main_blocks(straight, legacy, 5);
  ASSERT_EQ(straight.db->height(), LEGACY_TOP + 6);
  const table_dump straight_tables = straight.tables();
  // The lock of N1's deposit (settled by N2), its journal and the native snapshots.
  EXPECT_EQ(records_of(straight_tables.at("tvrl_policy_locks_v1")), 1u);
  EXPECT_GE(records_of(straight_tables.at("tvrl_policy_undo_v1")), 2u);
  EXPECT_GE(records_of(straight_tables.at("tvrl_policy_states_v1")), 6u);

  native_node n(legacy);
  for (std::size_t k = 0; k < 3; ++k)
    ASSERT_TRUE(n.offer(mains[k].blk, mains[k].txs).bvc.m_added_to_main) << k;
  const std::string deposit_lock = n.tables().at("tvrl_policy_locks_v1");

  // B1..B3 are stored as alternative blocks with their transactions; B3 only ties.
  log_capture logs("global:INFO,blockchain:ERROR,verify:ERROR");
  for (std::size_t k = 0; k < 3; ++k)
  {
    const auto r = n.offer(branch[k].blk, branch[k].txs);
    EXPECT_TRUE(r.added) << k << logs.text();
    EXPECT_FALSE(r.bvc.m_added_to_main) << k;
    EXPECT_TRUE(r.closed) << k;
  }
  EXPECT_TRUE(logs.has("----- BLOCK ADDED AS ALTERNATIVE ON HEIGHT 83"));
  std::vector<blobdata> carried;
  ASSERT_TRUE(n.db->get_tvrl_test_alt_transactions(get_block_hash(branch[0].blk), carried));
  ASSERT_EQ(carried.size(), 2u);
  EXPECT_EQ(carried[0], tx_to_blob(branch[0].txs[0]));
  EXPECT_EQ(n.db->height(), LEGACY_TOP + 4);

  // B4 makes the branch heavier: the switch pops N3..N1 and applies B1..B4.
  logs.clear();
  const auto switched = n.offer(branch[3].blk);
  EXPECT_TRUE(switched.added) << logs.text();
  EXPECT_TRUE(switched.bvc.m_added_to_main);
  EXPECT_TRUE(switched.closed);
  EXPECT_TRUE(logs.has("###### REORGANIZE on height: 81 of 83")) << logs.text();
  ASSERT_EQ(n.db->height(), LEGACY_TOP + 5);
  EXPECT_EQ(n.db->top_block_hash(), get_block_hash(branch[3].blk));
  EXPECT_TRUE(n.db->tx_exists(get_transaction_hash(branch[0].txs[1])));
  EXPECT_FALSE(n.db->tx_exists(get_transaction_hash(mains[0].txs[0])));
  // The branch's lock replaced the main chain's, and it is settled by its claim.
  EXPECT_NE(n.tables().at("tvrl_policy_locks_v1"), deposit_lock);
  tvrl_staking::stake_record rec;
  ASSERT_TRUE(tvrl_staking::native_chain_writer::lookup_claim(*n.db, get_transaction_hash(branch[0].txs[0]), 0, rec));
  EXPECT_TRUE(rec.settled);
  EXPECT_FALSE(
    tvrl_staking::native_chain_writer::lookup_claim(*n.db, get_transaction_hash(mains[0].txs[0]), 0, rec));
  // The removed blocks are alternative blocks now, with their transaction blobs.
  for (std::size_t k = 0; k < 3; ++k)
  {
    std::vector<blobdata> blobs;
    ASSERT_TRUE(n.db->get_tvrl_test_alt_transactions(get_block_hash(mains[k].blk), blobs)) << k;
    EXPECT_EQ(blobs.size(), mains[k].txs.size()) << k;
  }
  for (const auto& p : branch)
    EXPECT_FALSE(n.db->get_alt_block(get_block_hash(p.blk), nullptr, nullptr));

  // N4 ties, N5 switches back over the stored blocks alone.
  EXPECT_TRUE(n.offer(mains[3].blk).added);
  EXPECT_EQ(n.db->top_block_hash(), get_block_hash(branch[3].blk));
  const auto back = n.offer(mains[4].blk);
  EXPECT_TRUE(back.added) << logs.text();
  EXPECT_TRUE(back.bvc.m_added_to_main);
  EXPECT_TRUE(back.closed);
  ASSERT_EQ(n.db->height(), LEGACY_TOP + 6);
  EXPECT_EQ(n.db->top_block_hash(), get_block_hash(mains[4].blk));

  // Every table but the alternative blocks (the branch is stored there now) is the
  // straight chain's, byte for byte: blocks, outputs, key images, emission snapshots,
  // stake locks and their undo journal.
  const table_dump after = n.tables();
  expect_same(straight_tables, after, {"alt_blocks"});
  for (const auto& p : branch)
    EXPECT_TRUE(n.db->get_alt_block(get_block_hash(p.blk), nullptr, nullptr));
}

TEST(chain_native_switch, a_failed_switch_aborts_its_batch_and_leaves_every_table_as_before)
{
  legacy_chain legacy;
  native_node n(legacy);
  // B4 pays one unit more than the subsidy: stored as an alternative block it looks fine,
  // applied on the main chain the writer refuses it after B1..B3 went in.
  const std::vector<planned_block> branch = branch_blocks(n, legacy, 4, 1);
  const std::vector<planned_block> mains = main_blocks(n, legacy, 3);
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
  // The manager read its tip state again: the main chain goes on.
  expect_batch_undone(n, mains[2], before);
}

TEST(chain_native_switch, outside_a_batch_the_switch_changes_nothing)
{
  legacy_chain legacy;
  native_node n(legacy);
  const std::vector<planned_block> branch = branch_blocks(n, legacy, 1);
  main_blocks(n, legacy, 1);
  const table_dump before = n.tables();
  std::list<Blockchain::block_extended_info> alt(1);
  alt.front().blk = branch[0].blk;
  alt.front().height = LEGACY_TOP + 1;
  EXPECT_FALSE(n.chain().switch_tvrl_branch(alt, false));
  EXPECT_FALSE(n.chain().switch_tvrl_branch({}, false));
  expect_same(before, n.tables());
}

TEST(chain_native_switch, without_staking_a_discarding_switch_keeps_no_removed_block_and_collects_nothing)
{
  legacy_chain legacy;
  // The chain that took the branch B1..B4 straight; nothing was ever stored beside it.
  native_node straight(legacy);
  const std::vector<planned_block> branch = branch_blocks(straight, legacy, 4);
  for (const auto& p : branch)
    ASSERT_TRUE(straight.offer(p.blk, p.txs).bvc.m_added_to_main);
  const table_dump straight_tables = straight.tables();
  ASSERT_EQ(records_of(straight_tables.at("alt_blocks")), 0u);

  for (const bool discard : {true, false})
  {
    SCOPED_TRACE(discard ? "discard" : "keep");
    native_node n(legacy);
    ASSERT_FALSE(n.chain().allows_tvrl_staking_pool(17));
    const std::vector<planned_block> mains = main_blocks(n, legacy, 3);
    store_as_alternatives(n, branch, 3);
    const crypto::hash b4 = get_block_hash(branch[3].blk);

    n.chain().prepare_handle_incoming_block_no_preprocess(0);
    const std::list<Blockchain::block_extended_info> alt = heavier_branch_in_batch(n, branch);
    ASSERT_EQ(alt.size(), 4u);
    EXPECT_GT(alt.back().cumulative_difficulty, n.db->get_block_cumulative_difficulty(n.db->height() - 1));

    EXPECT_TRUE(n.chain().switch_tvrl_branch(alt, discard));
    // Nothing of the removed blocks waits for the pool, now or after the batch.
    EXPECT_TRUE(blockchain_test_access::returned_tx_blobs(n.chain()).empty());
    EXPECT_TRUE(n.chain().cleanup_handle_incoming_blocks());
    EXPECT_TRUE(blockchain_test_access::returned_tx_blobs(n.chain()).empty());
    ASSERT_EQ(n.db->height(), LEGACY_TOP + 5);
    EXPECT_EQ(n.db->top_block_hash(), b4);
    EXPECT_EQ(n.objs->pool.get_transactions_count(true), 0u);
    for (const auto& p : mains)
      for (const auto& tx : p.txs)
        EXPECT_FALSE(n.objs->pool.have_tx(get_transaction_hash(tx), relay_category::all));

    // Discarded: no record of them at all, with or without payload. Kept: each with
    // its transaction blobs, ready to switch back.
    EXPECT_EQ(n.db->get_alt_block_count(), discard ? 0u : 3u);
    for (std::size_t k = 0; k < mains.size(); ++k)
    {
      const crypto::hash id = get_block_hash(mains[k].blk);
      std::vector<blobdata> blobs;
      EXPECT_EQ(n.db->get_alt_block(id, nullptr, nullptr), !discard) << k;
      EXPECT_EQ(n.db->get_tvrl_test_alt_transactions(id, blobs), !discard) << k;
      if (!discard)
      {
        ASSERT_EQ(blobs.size(), mains[k].txs.size()) << k;
        for (std::size_t i = 0; i < blobs.size(); ++i)
          EXPECT_EQ(blobs[i], tx_to_blob(mains[k].txs[i])) << k;
      }
    }

    // Byte for byte the straight chain, the alternative-block table too when discarding.
    const table_dump after = n.tables();
    if (discard)
      expect_same(straight_tables, after);
    else
      expect_same(straight_tables, after, {"alt_blocks"});

    EXPECT_TRUE(n.offer(next_empty_block(n)).bvc.m_added_to_main);
    EXPECT_EQ(n.db->height(), LEGACY_TOP + 6);
  }
}

TEST(chain_native_switch, a_branch_entry_off_the_store_or_a_plain_record_fails_the_switch_and_aborts_its_batch)
{
  legacy_chain legacy;
  struct refusal
  {
    const char* what;
    bool branch_spends_like_n1; // B1 holds N1's deposit instead of one of its own and a claim
    std::size_t edited;         // the stored branch block changed before B4 arrives
    int difficulty_step;        // added to its recorded cumulative difficulty
    bool plain;                 // stored again without its transactions
  };
  const refusal cases[] = {
    {"recorded cumulative difficulty one above", false, 1, +1, false},
    {"recorded cumulative difficulty one below", false, 1, -1, false},
    {"plain record whose deposit is in a removed main-chain block", true, 0, 0, true},
    {"plain record of a block without transactions", false, 1, 0, true},
  };
  for (const refusal& c : cases)
  {
    SCOPED_TRACE(c.what);
    native_node n(legacy);
    std::vector<planned_block> branch;
    if (!c.branch_spends_like_n1)
      branch = branch_blocks(n, legacy, 4);
    const std::vector<planned_block> mains = main_blocks(n, legacy, 3);
    if (c.branch_spends_like_n1)
      branch = plan_branch_holding(n, plan_for(n, legacy), LEGACY_TOP, {mains[0].txs[0]}, 4);
    store_as_alternatives(n, branch, 3);

    const crypto::hash edited = get_block_hash(branch[c.edited].blk);
    rewrite_alt_record(
      *n.db, edited,
      [&](alt_block_data_t& header) { set_record_difficulty(header, record_difficulty(header) + c.difficulty_step); },
      !c.plain);
    std::vector<blobdata> carried;
    ASSERT_TRUE(n.db->get_alt_block(edited, nullptr, nullptr));
    ASSERT_EQ(n.db->get_tvrl_test_alt_transactions(edited, carried), !c.plain);
    const table_dump before = n.tables();

    // B4 makes the branch heavier; the switch starts and gives up on the edited block.
    log_capture logs("global:INFO,blockchain:ERROR,verify:ERROR");
    const auto r = n.offer(branch[3].blk);
    EXPECT_TRUE(logs.has("###### REORGANIZE on height: 81 of 83")) << logs.text();
    EXPECT_FALSE(r.added);
    EXPECT_TRUE(r.bvc.m_verification_failed);
    EXPECT_FALSE(r.bvc.m_added_to_main);
    EXPECT_FALSE(r.closed);
    expect_batch_undone(n, mains[2], before);
  }
}

TEST(chain_native_switch, an_entry_one_unit_off_the_stored_cumulative_difficulty_fails_the_switch)
{
  legacy_chain legacy;
  for (const int step : {+1, -1})
  {
    SCOPED_TRACE(step);
    native_node n(legacy);
    const std::vector<planned_block> branch = branch_blocks(n, legacy, 4);
    const std::vector<planned_block> mains = main_blocks(n, legacy, 3);
    store_as_alternatives(n, branch, 3);
    const table_dump before = n.tables();

    n.chain().prepare_handle_incoming_block_no_preprocess(0);
    std::list<Blockchain::block_extended_info> alt = heavier_branch_in_batch(n, branch);
    ASSERT_EQ(alt.size(), 4u);
    // The last entry: every block goes in, and the store's value after B4 disagrees.
    alt.back().cumulative_difficulty += step;
    EXPECT_FALSE(n.chain().switch_tvrl_branch(alt, false));
    EXPECT_EQ(n.db->top_block_hash(), get_block_hash(branch[3].blk));
    EXPECT_FALSE(blockchain_test_access::switching(n.chain()));
    // As the block handler does with a refused block: the batch has failed.
    blockchain_test_access::batch_ok(n.chain()) = false;
    EXPECT_FALSE(n.chain().cleanup_handle_incoming_blocks());
    expect_batch_undone(n, mains[2], before);
  }
}

TEST(chain_native_switch, after_a_failed_block_of_its_batch_or_off_the_main_chain_the_switch_changes_nothing)
{
  legacy_chain legacy;
  native_node n(legacy);
  const std::vector<planned_block> branch = branch_blocks(n, legacy, 1);
  const std::vector<planned_block> mains = main_blocks(n, legacy, 1);
  store_as_alternatives(n, branch, 1);
  const crypto::hash n1 = get_block_hash(mains[0].blk);
  const crypto::hash b1 = get_block_hash(branch[0].blk);
  std::list<Blockchain::block_extended_info> alt;
  {
    std::vector<std::uint64_t> timestamps;
    block_verification_context bvc{};
    ASSERT_TRUE(n.chain().build_alt_chain(b1, alt, timestamps, bvc));
    ASSERT_EQ(alt.size(), 1u);
  }
  const table_dump before = n.tables();

  // An earlier block of the batch failed (it pays one unit more than it may).
  {
    log_capture logs("blockchain:ERROR");
    n.chain().prepare_handle_incoming_block_no_preprocess(0);
    block_verification_context bvc{};
    pool_supplement none;
    const block greedy = native_block(n1, LEGACY_TOP + 2, mined_before(*n.db, LEGACY_TOP + 1), {},
                                      CHAIN_START_TIME + 20000 + (LEGACY_TOP + 2) * 120, 1);
    EXPECT_FALSE(n.chain().add_new_block(greedy, bvc, none));
    EXPECT_TRUE(logs.has("Native storage coinbase reward/fee mismatch")) << logs.text();
    EXPECT_FALSE(n.chain().switch_tvrl_branch(alt, false));
    EXPECT_EQ(n.db->top_block_hash(), n1);
    EXPECT_FALSE(n.chain().cleanup_handle_incoming_blocks());
  }
  expect_same(before, n.tables());

  // A good batch: a branch whose parent is nowhere changes nothing, and then the same
  // batch takes the stored branch (a tie, which the switch itself does not weigh).
  n.chain().prepare_handle_incoming_block_no_preprocess(0);
  std::list<Blockchain::block_extended_info> unconnected = alt;
  unconnected.front().blk.prev_id = crypto::cn_fast_hash("nowhere", 7);
  EXPECT_FALSE(n.chain().switch_tvrl_branch(unconnected, false));
  EXPECT_EQ(n.db->top_block_hash(), n1);
  EXPECT_TRUE(n.chain().switch_tvrl_branch(alt, false));
  EXPECT_TRUE(n.chain().cleanup_handle_incoming_blocks());
  EXPECT_EQ(n.db->top_block_hash(), b1);
  std::vector<blobdata> kept;
  EXPECT_TRUE(n.db->get_tvrl_test_alt_transactions(n1, kept));
  EXPECT_EQ(kept.size(), 1u);
}
