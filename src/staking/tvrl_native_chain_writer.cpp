#include "staking/tvrl_native_chain_writer.h"

#include <limits>
#include <set>
#include <variant>

#include "blockchain_db/db_exceptions.h"
#include "crypto/crypto.h"
#include "ringct/rctOps.h"
#include "staking/tvrl_staking.h"
#include "staking/tvrl_staking_chain.h"
#include "staking/tvrl_staking_funding.h"
#include "zazorededa_basic/emission_amounts.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/staking_native_features.h"
#include "zazorededa_basic/tvrl_policy_counters.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace zazorededa::tvrl_staking {

namespace {

constexpr std::uint8_t native_version = 17;
constexpr std::uint64_t mainnet_native_height = 100000;
constexpr std::uint64_t coinbase_unlock_window = 60;

void add_or_throw(std::uint64_t& sum, std::uint64_t v)
{
  require(v <= std::numeric_limits<std::uint64_t>::max() - sum, "Native storage amount overflow");
  sum += v;
}

std::array<std::uint8_t, 32> bytes_of(const crypto::hash& h)
{
  std::array<std::uint8_t, 32> a;
  std::memcpy(a.data(), h.data, 32);
  return a;
}

bool coinbase_shape_ok(const transaction& miner, std::uint64_t height)
{
  if (miner.version != 2 || miner.vin.size() != 1)
    return false;
  const auto* gen = std::get_if<txin_gen>(&miner.vin[0]);
  if (!gen || gen->height != height)
    return false;
  // At most 2^64 - 61, so that the unlock height fits.
  if (height > ~std::uint64_t(0) - 60 || miner.unlock_time != height + coinbase_unlock_window)
    return false;
  if (miner.vout.empty())
    return false;
  for (const auto& s : miner.signatures)
    if (!s.empty())
      return false;
  return miner.rct_signatures.type == rct::rct_type::null && miner.extra.size() <= MAX_STAKING_EXTRA;
}

} // namespace

void require(bool condition, const char* message)
{
  if (!condition)
    throw DB_ERROR(message);
}

transaction canonical(const transaction& tx)
{
  transaction copy;
  require(parse_and_validate_tx_from_blob(tx_to_blob(tx), copy), "Invalid native storage transaction encoding");
  return copy;
}

void check_claim_origin(const DeradizeraRADI& db, const crypto::hash& txid, std::uint64_t output_index,
                        const tvrl_policy::stored_lock& lock)
{
  std::uint64_t tx_id = 0;
  require(db.tx_exists(txid, tx_id) && db.get_tx_block_height(txid) == lock.height,
          "Stake lock does not match its transaction height");
  const transaction origin = db.get_pruned_tx(txid);
  require(origin.version == 2 && output_index < origin.vout.size() &&
              output_index < origin.rct_signatures.outPk.size(),
          "Invalid stake origin transaction");
  const tx_out& out = origin.vout[output_index];
  const auto* stake = std::get_if<txout_to_stake>(&out.target);
  require(out.amount == 0 && stake != nullptr, "Stake origin is not a stake anchor");
  require(stake->principal == lock.principal && stake->term_days == lock.term_days && stake->key == lock.owner,
          "Stake lock differs from its transaction output");
  const rct::key expected = rct::zeroCommit(stake->principal);
  require(crypto::equal_in_constant_time(expected.bytes, origin.rct_signatures.outPk[output_index].mask.bytes,
                                        sizeof(expected.bytes)),
          "Stake origin has an inconsistent commitment");
  const auto indices = db.get_tx_amount_output_indices(tx_id, 1);
  require(indices.size() == 1 && indices[0].size() == origin.vout.size() &&
              indices[0][output_index] == ~std::uint64_t(0),
          "Stake origin is indexed as an ordinary output");
}

bool native_chain_writer::lookup_claim(const DeradizeraRADI& db, const crypto::hash& txid, std::uint64_t output_index,
                                       stake_record& out)
{
  tvrl_policy::stored_lock lock;
  if (!db.get_tvrl_stake_lock(outpoint(txid, output_index), lock))
    return false;
  check_claim_origin(db, txid, output_index, lock);
  out.owner = lock.owner;
  out.principal = lock.principal;
  out.reward = lock.reward;
  out.start_time = lock.start_time;
  out.unlock_time = lock.unlock_time;
  out.term_days = lock.term_days;
  out.settled = lock.settled;
  return true;
}

namespace {

// The parent's supply counters: its stored row after the fork; before it, the mined total
// the legacy chain holds, checked against a stored row or seeded as one.
tvrl_policy::counters parent_counters_of(DeradizeraRADI& db, const tvrl_policy::policy_store& policy, MDB_txn* txn,
                                         std::uint64_t height, const crypto::hash& tip)
{
  tvrl_policy::snapshot parent_row;
  bool parent_found = false;
  if (policy.is_open() && policy.read_snapshot(txn, height - 1, parent_row))
    parent_found = std::memcmp(parent_row.block_id.data(), tip.data, 32) == 0;
  const block parent = db.get_top_block();
  tvrl_policy::counters parent_counters;
  if (parent.major_version > 16)
  {
    require(parent_found, "Missing canonical post-fork native storage counters");
    parent_counters = parent_row.counters;
  }
  else
  {
    std::uint64_t legacy_mined = 0;
    if (!tvrl_policy::legacy_original_mined(db.get_block_already_generated_coins(height - 1), legacy_mined))
      throw tvrl_policy::storage_error("Invalid legacy emission total");
    parent_counters.original_mined = legacy_mined;
    if (parent_found)
    {
      const auto& c = parent_row.counters;
      require(c.original_mined == legacy_mined && c.staking_issued == 0 && c.staking_reserved == 0 &&
                  c.safety_issued == 0,
              "Inconsistent legacy parent counters");
    }
    else
    {
      tvrl_policy::snapshot seeded;
      seeded.block_id = bytes_of(tip);
      seeded.prev_id = bytes_of(parent.prev_id);
      seeded.counters = parent_counters;
      policy.put(txn, height - 1, seeded);
    }
  }
  return parent_counters;
}

// Verifies a native transaction in the block's policy update: a claim, or a deposit whose
// locks it records; false when it does not pass. A failure that throws rejects the update.
bool settle_native_transaction(DeradizeraRADI& db, tvrl_policy::policy_store::update& update, const transaction& tx,
                               const context& ctx, tvrl_policy::counters& counters, std::uint64_t height)
{
  bool passed = false;
  try
  {
    if (tx.version == 3)
    {
      claim_totals totals;
      passed = validate_and_settle_claim(update, tx, ctx, totals,
                                         [&db](const crypto::hash& txid, std::uint64_t index,
                                               const tvrl_policy::stored_lock& lock) {
                                           check_claim_origin(db, txid, index, lock);
                                         });
    }
    else
    {
      chain_funding_view view(db);
      const funding_ledger ledger = view.ledger();
      if (!tvrl_policy::counters_valid(counters))
        update.reject();
      else
      {
        const std::uint64_t remaining = STAKING_BUDGET - counters.staking_issued - counters.staking_reserved;
        std::vector<lock_candidate> candidates;
        if (validate_funded_deposit(tx, ctx, remaining, ledger, candidates) != deposit_valid)
          update.reject();
        else
        {
          const crypto::hash deposit_hash = get_transaction_hash(tx);
          passed = true;
          for (const auto& c : candidates)
          {
            const auto key = outpoint(deposit_hash, c.output_index);
            update.require_live();
            tvrl_policy::stored_lock existing;
            if (update.read_lock(key, existing))
            {
              update.reject();
              passed = false;
              break;
            }
            tvrl_policy::stored_lock lock;
            lock.principal = c.principal;
            lock.term_days = c.term_days;
            lock.start_time = ctx.chain_time;
            lock.height = height;
            lock.owner = c.owner;
            if (!stake_reward(c.principal, c.term_days, lock.reward) ||
                !stake_unlock_time(lock.start_time, c.term_days, lock.unlock_time) ||
                (tvrl_policy::counters_valid(counters) &&
                 lock.reward > STAKING_BUDGET - counters.staking_issued - counters.staking_reserved))
            {
              update.reject();
              passed = false;
              break;
            }
            update.remember(key);
            update.put_lock(key, lock);
            counters.staking_reserved += lock.reward;
          }
        }
      }
      view.close();
    }
  }
  catch (...)
  {
    update.reject();
    throw;
  }
  return passed;
}

} // namespace

void native_chain_writer::write_block(DeradizeraRADI& db, network_type nettype, const block& blk_in,
                                      const std::vector<transaction>& txs, std::uint64_t block_weight,
                                      std::uint64_t median_weight, std::uint64_t long_term_block_weight,
                                      const difficulty_type& cumulative_difficulty, HardFork* hf)
{
  // 1. Shape.
  block blk = blk_in;
  blk.forget_cached_hashes();
  require(blk.major_version == native_version && blk.tx_hashes.size() == txs.size(),
          "Invalid native storage block shape");

  // 2. Parent and context.
  const std::uint64_t height = db.height();
  crypto::hash tip;
  context ctx;
  {
    chain_funding_view view(db);
    tip = view.tip();
    ctx = view.candidate_context(nettype, native_version);
    view.close();
  }
  require(blk.prev_id == tip, "Native storage parent mismatch");
  require(height != 0, "Missing native storage parent");

  // 3-4. Parent counters.
  const tvrl_policy::policy_store& policy = db.tvrl_policy_store();
  MDB_txn* txn = db.policy_write_txn();
  const tvrl_policy::counters parent_counters = parent_counters_of(db, policy, txn, height, tip);

  // 5. Coinbase.
  blk.miner_tx = canonical(blk.miner_tx);
  require(coinbase_shape_ok(blk.miner_tx, height), "Invalid native storage coinbase shape");

  // 6. Transactions.
  std::vector<transaction> canon;
  std::set<crypto::hash> seen;
  std::uint64_t weight = get_transaction_weight(blk.miner_tx);
  std::uint64_t fees = 0;
  for (std::size_t i = 0; i < txs.size(); ++i)
  {
    canon.push_back(canonical(txs[i]));
    const crypto::hash h = get_transaction_hash(canon.back());
    require(h == blk.tx_hashes[i] && seen.insert(h).second && (hf != nullptr || has_native_features(canon.back())),
            "Native storage transaction hash/type mismatch");
    add_or_throw(fees, get_tx_fee(canon.back()));
    add_or_throw(weight, get_transaction_weight(canon.back()));
  }

  // 7. Weight and the schedule reward.
  require(block_weight == weight, "Incorrect canonical native block weight");
  require(median_weight < (std::uint64_t(1) << 63), "Native block weight limit overflow");
  std::uint64_t schedule_reward = 0;
  require(get_block_reward(static_cast<std::size_t>(median_weight), static_cast<std::size_t>(block_weight),
                           parent_counters.original_mined + config::FIRST_BLOCK_COINS, schedule_reward,
                           native_version),
          "Native block exceeds the consensus weight limit");

  // 8. Coinbase outputs.
  std::uint64_t coinbase_total = 0;
  for (const auto& out : blk.miner_tx.vout)
  {
    crypto::public_key key;
    const bool kind = std::holds_alternative<txout_to_key>(out.target) ||
                      std::holds_alternative<txout_to_tagged_key>(out.target);
    require(out.amount != 0 && kind && get_output_public_key(out, key) && valid_owner(key),
            "Invalid native storage coinbase output");
    add_or_throw(coinbase_total, out.amount);
  }

  // 9. The block's policy update.
  const crypto::hash blk_hash = get_block_hash(blk);
  tvrl_policy::policy_store::update update(policy, txn, height, bytes_of(blk_hash), bytes_of(tip), parent_counters,
                                           tvrl_policy::policy_store::update::caller_transaction);
  update.require_live();

  // 10. Subsidy.
  tvrl_policy::counters& counters = update.current();
  const bool parent_at_cap = parent_counters.original_mined >= config::MINED_EMISSION_CAP;
  std::uint64_t subsidy = 0;
  if (!tvrl_policy::add_next_block_subsidy(counters, subsidy))
    update.reject();
  std::uint64_t owed = fees;
  add_or_throw(owed, subsidy);
  require(owed == coinbase_total, "Native storage coinbase reward/fee mismatch");
  require(parent_at_cap || subsidy == schedule_reward,
          "Native subsidy diverges from the existing original mining schedule");

  // 11. The miner transaction.
  const blobdata miner_blob = tx_to_blob(blk.miner_tx);
  db.add_transaction_storage(blk_hash, BlockchainDB::tx_with_blob_ref(blk.miner_tx, miner_blob), nullptr, nullptr,
                             false);
  std::uint64_t rct_outputs = blk.miner_tx.vout.size();

  // 12. The block's transactions.
  for (std::size_t i = 0; i < canon.size(); ++i)
  {
    const transaction& tx = canon[i];
    const blobdata blob = tx_to_blob(tx);
    if (!has_native_features(tx))
    {
      db.add_transaction_storage(blk_hash, BlockchainDB::tx_with_blob_ref(tx, blob), nullptr, nullptr, false);
      for (const auto& out : tx.vout)
        if (out.amount == 0)
          add_or_throw(rct_outputs, 1);
      continue;
    }
    const bool passed = settle_native_transaction(db, update, tx, ctx, counters, height);
    require(passed, "Native storage transaction verification failed");
    db.add_transaction_storage(blk_hash, BlockchainDB::tx_with_blob_ref(tx, blob), nullptr, nullptr, true);
    for (const auto& out : tx.vout)
      if (!std::holds_alternative<txout_to_stake>(out.target))
        add_or_throw(rct_outputs, 1);
  }

  // 13-14. Coins generated and the block's records.
  std::uint64_t coins = config::FIRST_BLOCK_COINS;
  add_or_throw(coins, counters.original_mined);
  add_or_throw(coins, counters.staking_issued);
  add_or_throw(coins, counters.safety_issued);
  db.add_block_metadata(blk, static_cast<std::size_t>(block_weight), long_term_block_weight, cumulative_difficulty,
                        coins, rct_outputs, blk_hash, true);

  // 15. The block's snapshot.
  update.require_live();
  policy.put(txn, height, update.pending());
  update.complete();

  // 16. Its hard-fork version.
  if (hf)
    require(hf->add(blk, height), "Could not advance the offline hard-fork state");
  else
    db.set_hard_fork_version(height, native_version);
}

void native_chain_writer::store(DeradizeraRADI& db, network_type nettype, const block& blk,
                                const std::vector<transaction>& txs, std::uint64_t block_weight,
                                std::uint64_t median_weight, std::uint64_t long_term_block_weight,
                                const difficulty_type& cumulative_difficulty)
{
  require(nettype == FAKECHAIN, "Experimental native storage is restricted to isolated FAKECHAIN fixtures");
  require(!db.batch_running() && !db.has_write_txn(), "Native storage requires its own non-batch transaction");
  db.block_wtxn_start();
  try
  {
    write_block(db, nettype, blk, txs, block_weight, median_weight, long_term_block_weight, cumulative_difficulty,
                nullptr);
  }
  catch (...)
  {
    if (db.has_write_txn())
      db.block_wtxn_abort();
    throw;
  }
  db.block_wtxn_stop();
}

void native_chain_writer::store_validated_in_batch(DeradizeraRADI& db, network_type nettype, const block& blk,
                                                   const std::vector<transaction>& txs, std::uint64_t block_weight,
                                                   std::uint64_t median_weight, std::uint64_t long_term_block_weight,
                                                   const difficulty_type& cumulative_difficulty, HardFork* hf)
{
  bool allowed = nettype == FAKECHAIN;
  if (nettype == MAINNET && hf)
  {
    const std::uint64_t h = db.height();
    allowed = h >= mainnet_native_height && hf->get_ideal_version(h) == native_version &&
              hf->get_current_version() == native_version;
  }
  require(allowed, "Native storage outside its scheduled network fork");
  require(db.write_txn_is_batch(), "Native batch storage requires an active caller batch");
  db.block_wtxn_start();
  try
  {
    write_block(db, nettype, blk, txs, block_weight, median_weight, long_term_block_weight, cumulative_difficulty, hf);
  }
  catch (...)
  {
    db.invalidate_running_batch();
    throw;
  }
  db.block_wtxn_stop();
}

void native_chain_writer::store_in_batch(DeradizeraRADI& db, network_type nettype, const block& blk,
                                         const std::vector<transaction>& txs, std::uint64_t block_weight,
                                         std::uint64_t median_weight, std::uint64_t long_term_block_weight,
                                         const difficulty_type& cumulative_difficulty)
{
  store_validated_in_batch(db, nettype, blk, txs, block_weight, median_weight, long_term_block_weight,
                           cumulative_difficulty, nullptr);
}

} // namespace zazorededa::tvrl_staking
