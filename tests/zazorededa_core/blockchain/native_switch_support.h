// What the branch-switch suites of fork-native chains share: table dumps judged by
// mdb_dump, the blocks and claims they offer, and the supplement that carries a block's
// transactions into its incoming batch.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "chain_pool_pair.h"
#include "deposit_builder.h"
#include "staking/tvrl_native_chain_writer.h"
#include "staking/tvrl_staking.h"
#include "staking/tvrl_staking_funding.h"
#include "manual_chain_clock.h"
#include "staking_chain.h"
#include "store_test_support.h"
#include "zazorededa_basic/emission_schedule.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_core/blockchain/blockchain.h"

namespace native_switch_test {

using namespace zazorededa;

inline const char* const every_table[] = {
    "blocks", "block_info", "block_heights", "txs", "txs_pruned", "txs_prunable", "txs_prunable_hash",
    "txs_prunable_tip", "tx_indices", "tx_outputs", "output_txs", "output_amounts", "spent_keys", "alt_blocks",
    "hf_versions", "properties", "txpool_meta", "txpool_blob", "tvrl_policy_states_v1", "tvrl_policy_locks_v1",
    "tvrl_policy_undo_v1"};

using table_dump = std::map<std::string, std::string>;

inline table_dump dump(const std::string& folder)
{
  table_dump out;
  for (const char* t : every_table)
    out[t] = store_test::run("mdb_dump -s " + std::string(t) + " " + folder + " 2>&1");
  return out;
}

// Records of a dumped table (each record is a key line and a value line).
inline std::size_t records_of(const std::string& dumped)
{
  const std::size_t start = dumped.find("HEADER=END\n");
  const std::size_t end = dumped.find("DATA=END");
  if (start == std::string::npos || end == std::string::npos)
    return 0;
  std::size_t lines = 0;
  for (std::size_t i = start + 11; i < end; ++i)
    lines += dumped[i] == '\n';
  return lines / 2;
}

// Every table equal but those left out; a real dump on both sides, not the same error twice.
inline void expect_same(const table_dump& a, const table_dump& b, const std::vector<std::string>& leave_out = {})
{
  for (const char* t : every_table)
  {
    bool skip = false;
    for (const auto& l : leave_out)
      skip = skip || l == t;
    if (skip)
      continue;
    EXPECT_NE(a.at(t).find("DATA=END"), std::string::npos) << t << ": " << a.at(t).substr(0, 200);
    EXPECT_EQ(a.at(t), b.at(t)) << t;
  }
}

// An early claim of a deposit's first stake of 10000, signed for the chain whose tip ctx names.
inline transaction claim_of(const transaction& deposit, const deposit_test::built_outputs& owner,
                            const tvrl_staking::context& ctx, std::uint64_t staking_fee)
{
  transaction claim;
  claim.version = 3;
  claim.staking_fee = staking_fee;
  claim.vin.push_back(txin_from_stake{get_transaction_hash(deposit), 0, {}});
  txout_to_tagged_key out;
  out.key = staking_test::fresh_point();
  claim.vout.push_back(tx_out{10000 - staking_fee, out});
  const crypto::public_key owner_key = rct::rct2pk(rct::scalarmultBase(owner.stake_secrets[0]));
  if (!tvrl_staking::sign_claim_input(claim, 0, ctx, owner_key, rct::rct2sk(owner.stake_secrets[0])))
    throw std::runtime_error("claim not signed");
  return tvrl_staking::canonical(claim);
}

// The subsidy of a native block whose parent had mined `mined` (the safety reward past the cap).
inline std::uint64_t native_subsidy(std::uint64_t mined)
{
  return mined < config::MINED_EMISSION_CAP ? mined_block_reward(mined) : 75000000;
}

// A native block paying the subsidy after `mined` plus the fees of its transactions.
inline block native_block(const crypto::hash& prev, std::uint64_t height, std::uint64_t mined,
                          const std::vector<transaction>& txs, std::uint64_t timestamp, std::int64_t pay_more = 0)
{
  block b;
  b.major_version = b.minor_version = 17;
  b.timestamp = timestamp;
  b.prev_id = prev;
  std::uint64_t fees = 0;
  for (const auto& tx : txs)
  {
    fees += get_tx_fee(tx);
    b.tx_hashes.push_back(get_transaction_hash(tx));
  }
  b.miner_tx = staking_test::miner_tx_for(height, native_subsidy(mined) + fees + pay_more);
  return b;
}

inline pool_supplement supplement_of(const std::vector<transaction>& txs)
{
  pool_supplement s;
  for (const auto& tx : txs)
    s.txs_by_id.emplace(get_transaction_hash(tx), std::make_pair(tx, tx_to_blob(tx)));
  return s;
}

// One incoming batch holding one block and the transactions that came with it.
struct offer_result
{
  bool added = false;
  block_verification_context bvc{};
  bool closed = false;
};
inline offer_result offer_in_batch(Blockchain& chain, const block& b, const std::vector<transaction>& txs = {})
{
  offer_result r;
  pool_supplement s = supplement_of(txs);
  chain.prepare_handle_incoming_block_no_preprocess(0);
  r.added = chain.add_new_block(b, r.bvc, s);
  r.closed = chain.cleanup_handle_incoming_blocks();
  return r;
}

// The signing context of a claim in the next block on the store's current tip.
inline tvrl_staking::context next_native_context(BlockchainDB& db)
{
  tvrl_staking::chain_funding_view view(db);
  return view.candidate_context(FAKECHAIN, 17);
}

// A manager and pool over a copy of a store, attached as a fork-native fake chain: mode 1
// with the suite's own fork schedule, mode 2 on the fixed one (no schedule).
struct fake_native_node
{
  store_test::temp_dir dir;
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  std::unique_ptr<chain_pool_test::chain_and_pool> objs;
  DeradizeraRADI* db = nullptr;
  test_options options;

  // `copy` fills the empty store folder; the clock starts at `wall_seconds` of the copy.
  fake_native_node(const std::function<void(const std::string&)>& copy,
                   const std::pair<std::uint8_t, std::uint64_t>* hard_forks, std::uint32_t mode,
                   const std::function<std::uint64_t(DeradizeraRADI&)>& wall_seconds)
  {
    copy(dir.path);
    auto store = std::make_unique<DeradizeraRADI>(true);
    store->open(dir.path, STORE_OPEN_FAST);
    db = store.get();
    clock->set_wall_us(wall_seconds(*db) * 1000000ull);
    objs = std::make_unique<chain_pool_test::chain_and_pool>(clock);
    options.hard_forks = hard_forks;
    options.tvrl_test_mode = mode;
    if (!objs->chain.init(store.release(), FAKECHAIN, true, &options, 1))
      throw std::runtime_error("the copied store did not attach");
    if (!objs->pool.init())
      throw std::runtime_error("the pool did not start");
  }
  ~fake_native_node()
  {
    objs->pool.deinit();
    objs->chain.deinit();
  }
  fake_native_node(const fake_native_node&) = delete;
  fake_native_node& operator=(const fake_native_node&) = delete;

  Blockchain& chain() { return objs->chain; }
  tx_memory_pool& pool() { return objs->pool; }
  using result = offer_result;
  result offer(const block& b, const std::vector<transaction>& txs = {}) { return offer_in_batch(chain(), b, txs); }
  tvrl_staking::context next_context() { return next_native_context(*db); }
  table_dump tables() const { return dump(dir.path); }
};

// The blocks of one test, made once and offered to every node in the same bytes.
struct planned_block
{
  block blk;
  std::vector<transaction> txs;
};

// ---- one planner for the main chain and the branch of both switch suites ----
// What differs between the suites' chains: where a deposit's coinbase comes from, how
// much was mined before a block, and the main chain's timestamps (a branch block is 7 s
// later, so it never has a main-chain block's id).
struct chain_plan
{
  std::function<transaction(unsigned real, deposit_test::built_outputs* owner)> deposit;
  std::function<std::uint64_t(std::uint64_t parent_height)> mined_before;
  std::function<std::uint64_t(std::uint64_t height)> time_of;
};

constexpr std::uint64_t BRANCH_TIME_SKEW = 7;

// The main chain N1 (deposit of coinbase 7) N2 (its claim) N3.. (empty) on the node's
// tip, added as they are made.
template <class Node>
std::vector<planned_block> plan_main_blocks(Node& n, const chain_plan& plan, std::size_t count)
{
  std::vector<planned_block> out;
  deposit_test::built_outputs owner;
  const transaction dep = plan.deposit(7, &owner);
  for (std::size_t k = 0; k < count; ++k)
  {
    const std::uint64_t h = n.db->height();
    planned_block p;
    if (k == 0)
      p.txs = {dep};
    else if (k == 1)
      p.txs = {claim_of(dep, owner, n.next_context(), 1000)};
    p.blk = native_block(n.db->top_block_hash(), h, plan.mined_before(h - 1), p.txs, plan.time_of(h));
    const auto r = n.offer(p.blk, p.txs);
    if (!r.added || !r.bvc.m_added_to_main)
      throw std::runtime_error("a main-chain block was refused at height " + std::to_string(h));
    out.push_back(p);
  }
  return out;
}

// A branch on the main-chain block at parent_height, whatever the tip is now: B1 holds
// first_txs, the rest are empty; the last one pays `pay_more` more than it may.
template <class Node>
std::vector<planned_block> plan_branch_holding(Node& n, const chain_plan& plan, std::uint64_t parent_height,
                                               const std::vector<transaction>& first_txs, std::size_t count,
                                               std::int64_t pay_more = 0)
{
  std::vector<planned_block> out;
  std::uint64_t mined = plan.mined_before(parent_height);
  crypto::hash prev = n.db->get_block_hash_from_height(parent_height);
  for (std::size_t k = 0; k < count; ++k)
  {
    const std::uint64_t h = parent_height + 1 + k;
    planned_block p;
    if (k == 0)
      p.txs = first_txs;
    p.blk = native_block(prev, h, mined, p.txs, plan.time_of(h) + BRANCH_TIME_SKEW, k + 1 == count ? pay_more : 0);
    mined += native_subsidy(mined);
    prev = get_block_hash(p.blk);
    out.push_back(p);
  }
  return out;
}

// A branch on the node's tip whose B1 holds a deposit of coinbase 9 and its claim
// (signed for that tip, so it is made before the main chain grows).
template <class Node>
std::vector<planned_block> plan_branch_blocks(Node& at_tip, const chain_plan& plan, std::size_t count,
                                              std::int64_t pay_more = 0)
{
  deposit_test::built_outputs owner;
  const transaction dep = plan.deposit(9, &owner);
  const tvrl_staking::context ctx = at_tip.next_context();
  return plan_branch_holding(at_tip, plan, at_tip.db->height() - 1, {dep, claim_of(dep, owner, ctx, 0)}, count,
                             pay_more);
}

} // namespace native_switch_test
