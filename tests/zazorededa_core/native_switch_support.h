// What the branch-switch suites of fork-native chains share: table dumps judged by
// mdb_dump, the blocks and claims they offer, and the supplement that carries a block's
// transactions into its incoming batch.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "deposit_builder.h"
#include "staking/tvrl_native_chain_writer.h"
#include "staking/tvrl_staking.h"
#include "staking/tvrl_staking_funding.h"
#include "staking_chain.h"
#include "store_test_support.h"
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
  return mined < tvrl_policy::MINED_EMISSION_CAP ? tvrl_staking::native_mined_subsidy(mined) : 75000000;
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

// The blocks of one test, made once and offered to every node in the same bytes.
struct planned_block
{
  block blk;
  std::vector<transaction> txs;
};

} // namespace native_switch_test
