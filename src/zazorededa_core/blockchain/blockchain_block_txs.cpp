// The transactions of a block on its way to the main chain: found in the pool (taken out
// of it) or in the transactions that came with the block, checked against the chain and
// totalled for the reward check.
#include <cstdint>
#include <mutex>

#include "orvik/log.h"
#include "crypto/hash.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/staking_native_features.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"

#define CHAIN_CAT "blockchain"
#define VERIFY_CAT "verify"

namespace zazorededa {

bool Blockchain::gather_block_txs(const block& bl, const crypto::hash& id, std::uint64_t height,
                                  std::uint8_t hf_version, bool native_path, pool_supplement& extra_block_txs,
                                  block_verification_context& bvc, block_txs_totals& totals)
{
  const auto put_back = [&]() { return_taken_txs_to_pool(totals.txs, totals.txs_meta, hf_version); };
  const auto failed = [&bvc]() {
    bvc.m_verification_failed = true;
    return false;
  };

  totals.txs.reserve(bl.tx_hashes.size());
  totals.txs_meta.reserve(bl.tx_hashes.size());
  for (const crypto::hash& tx_id : bl.tx_hashes)
  {
    const std::uint64_t exists_start = m_clock->steady_ms();
    if (m_db->tx_exists(tx_id))
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Block with id: " << id << " attempting to add transaction already in blockchain with id: "
                                 << tx_id);
      put_back();
      return failed();
    }
    totals.exists_ms += m_clock->steady_ms() - exists_start;

    const std::uint64_t find_start = m_clock->steady_ms();
    totals.txs.emplace_back();
    transaction& tx = totals.txs.back().first;
    blobdata& blob = totals.txs.back().second;
    std::size_t weight = 0;
    std::uint64_t fee = 0;
    bool taken_from_pool = false;
    bool found = false;

    if (!native_path)
    {
      if (!m_tvrl_branch_switching)
      {
        bool relayed = false, do_not_relay = false, double_spend_seen = false, pruned = false;
        if (m_tx_pool.take_tx(tx_id, tx, blob, weight, fee, relayed, do_not_relay, double_spend_seen, pruned, true))
        {
          taken_from_pool = true;
          found = true;
          if (pruned)
            ++totals.pruned;
        }
      }
    }
    else if (extra_block_txs.txs_by_id.find(tx_id) == extra_block_txs.txs_by_id.end() && m_tvrl_staking &&
             !m_tvrl_branch_switching)
    {
      // Fork-native blocks leave the pool as it is until the batch ends: the pool's copy
      // is read, not taken.
      if (m_tx_pool.get_transaction(tx_id, blob, relay_category::all))
      {
        crypto::hash parsed_id{};
        if (!parse_and_validate_tx_from_blob(blob, tx, parsed_id) || parsed_id != tx_id)
        {
          totals.txs.pop_back();
          return failed();
        }
        weight = get_transaction_weight(tx, blob.size());
        fee = get_tx_fee(tx);
        if (tx.pruned)
          ++totals.pruned;
        found = true;
      }
    }

    if (!found)
    {
      const auto supplied = extra_block_txs.txs_by_id.find(tx_id);
      if (supplied != extra_block_txs.txs_by_id.end())
      {
        tx = std::move(supplied->second.first);
        blob = std::move(supplied->second.second);
        extra_block_txs.txs_by_id.erase(supplied);
        weight = tx.pruned ? get_pruned_transaction_weight(tx) : get_transaction_weight(tx, blob.size());
        fee = get_tx_fee(tx);
        if (tx.pruned)
          ++totals.pruned;
        totals.events.push_back(txpool_event{tx, tx_id, blob.size(), weight, true});
        found = true;
      }
    }

    if (!found)
    {
      totals.txs.pop_back();
      if (extra_block_txs.txs_by_id.size() < bl.tx_hashes.size())
        LOG_DEBUG_CAT(CHAIN_CAT, "Block with id: " << id << " has at least one unknown transaction with id: " << tx_id);
      else
        LOG_ERROR_CAT(VERIFY_CAT, "Block with id: " << id << " has at least one unknown transaction with id: " << tx_id);
      bvc.m_txs_missing = true;
      put_back();
      return failed();
    }
    totals.find_ms += m_clock->steady_ms() - find_start;

    if (native_path)
    {
      // The writer re-checks these while storing; refusing here keeps its batch usable.
      tx_verification_context tvc{};
      const bool too_large = blob.size() > get_max_tx_size() || weight > get_transaction_weight_limit(hf_version);
      if (tx.pruned || too_large ||
          (!tvrl_staking::has_native_features(tx) && !ver_non_input_consensus(tx, tvc, hf_version)) ||
          fee > UINT64_MAX - totals.fee_summary || weight > UINT64_MAX - totals.cumulative_block_weight)
      {
        totals.txs.pop_back();
        return failed();
      }
    }

    taken_tx_meta meta;
    meta.taken_from_pool = taken_from_pool;
    meta.weight = weight;
    meta.id = tx_id;
    totals.txs_meta.push_back(meta);

    const std::uint64_t inputs_start = m_clock->steady_ms();
    tx_verification_context tvc{};
    // Staking transactions of a fork-native block are checked by the writer as it stores them.
    const bool writer_checks_inputs = native_path && tvrl_staking::has_native_features(tx);
    if (!writer_checks_inputs && !check_tx_inputs(tx, tvc))
    {
      LOG_ERROR_CAT(VERIFY_CAT, "Block with id: " << id << " has at least one transaction (id: " << tx_id
                                  << ") with wrong inputs.");
      add_block_as_invalid_locked(bl, id);
      LOG_ERROR_CAT(VERIFY_CAT, "Block with id " << id << " added as invalid because of wrong inputs in transactions");
      put_back();
      return failed();
    }
    totals.inputs_ms += m_clock->steady_ms() - inputs_start;

    totals.fee_summary += fee;
    totals.cumulative_block_weight += weight;
  }

  if (totals.pruned != 0)
  {
    if (height >= m_blocks_hash_check.size() || m_blocks_hash_check[height].second == 0)
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Block at " << height << " is pruned, but we do not have a weight for it");
      put_back();
      return false;
    }
    totals.cumulative_block_weight = m_blocks_hash_check[height].second;
  }
  return true;
}

} // namespace zazorededa
