// Taking a transaction out of the pool for a block, and the readiness test of block
// templates.
#include <stdexcept>

#include "blockchain_db/locked_txn.h"
#include "orvik/log.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"
#include "zazorededa_core/pool/tx_pool_internal.h"

namespace zazorededa {

using tx_pool_detail::hex_of;

bool tx_memory_pool::take_tx(const crypto::hash& id, transaction& tx, blobdata& blob, std::size_t& tx_weight,
                             std::uint64_t& fee, bool& relayed, bool& do_not_relay, bool& double_spend_seen,
                             bool& pruned, bool quiet_if_missing)
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return take_tx_locked(id, tx, blob, tx_weight, fee, relayed, do_not_relay, double_spend_seen, pruned,
                        quiet_if_missing);
}

bool tx_memory_pool::take_tx_locked(const crypto::hash& id, transaction& tx, blobdata& blob, std::size_t& tx_weight,
                                    std::uint64_t& fee, bool& relayed, bool& do_not_relay, bool& double_spend_seen,
                                    bool& pruned, bool quiet_if_missing)
{
  tx_pool_detail::chain_lock cl(m_chain);
  txpool_tx_meta_t meta;
  transaction_prefix prefix;
  try
  {
    LockedTXN batch(m_chain.get_db());
    if (!m_chain.get_txpool_tx_meta(id, meta))
    {
      if (!quiet_if_missing)
        LOG_ERROR_CAT("txpool", "Failed to find tx_meta in txpool");
      return false;
    }
    blob = m_chain.get_txpool_tx_blob(id, relay_category::all);
    const auto cached = m_parsed_txs.find(id);
    if (cached != m_parsed_txs.end())
    {
      tx = cached->second;
    }
    else
    {
      const bool ok = meta.pruned ? parse_and_validate_tx_base_from_blob(blob, tx)
                                  : parse_and_validate_tx_from_blob(blob, tx);
      if (!ok)
      {
        LOG_ERROR_CAT("txpool", "Failed to parse tx from txpool");
        return false;
      }
      tx.cached_hash = id;
      tx.cached_hash_valid = true;
    }
    tx_weight = meta.weight;
    fee = meta.fee;
    relayed = meta.relayed;
    do_not_relay = meta.do_not_relay;
    double_spend_seen = meta.double_spend_seen;
    pruned = meta.pruned;
    prefix = tx;
    // Memory follows only once the store has committed the removal.
    m_chain.remove_txpool_tx(id);
    batch.commit();
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT("txpool", "Failed to remove tx from txpool: " << e.what());
    return false;
  }

  const bool is_private = !matches_category(meta.get_relay_method(), relay_category::public_txs);
  reduce_txpool_weight(meta.weight);
  remove_transaction_keyimages_locked(prefix, id);
  remove_tx_from_transient_lists(find_tx_in_sorted_container(id), id, is_private);
  ++m_cookie;
  return true;
}

bool tx_memory_pool::is_transaction_ready_to_go(txpool_tx_meta_t& meta, const crypto::hash& txid,
                                                const blobdata_ref& blob, transaction& tx) const
{
  const std::uint64_t height = m_chain.get_current_blockchain_height();
  const crypto::hash top = m_chain.get_block_id_by_height(height - 1);
  if (meta.last_failed_id == top)
    return false;

  bool parsed = false;
  const auto parse = [&]() -> transaction& {
    if (!parsed)
    {
      if (!parse_and_validate_tx_from_blob(blob, tx))
        throw std::runtime_error("failed to parse transaction blob");
      tx.cached_hash = txid;
      tx.cached_hash_valid = true;
      parsed = true;
    }
    return tx;
  };
  tx_verification_context tvc{};
  if (!check_tx_inputs(parse, txid, meta.max_used_block_height, meta.max_used_block_id, tvc, false))
  {
    meta.last_failed_height = height - 1;
    meta.last_failed_id = top;
    return false;
  }
  parse();
  return true;
}

bool tx_memory_pool::is_transaction_ready_to_go(txpool_tx_meta_t& meta, const crypto::hash& txid,
                                                const blobdata& blob, transaction& tx) const
{
  return is_transaction_ready_to_go(meta, txid, blobdata_ref(blob), tx);
}

} // namespace zazorededa
