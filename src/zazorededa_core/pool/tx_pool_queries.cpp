// Read-only questions about the pool, answered from the store's pool records under the
// pool lock and the chain lock.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "orvik/log.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "zazorededa_basic/json_form.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"
#include "zazorededa_core/pool/tx_pool_internal.h"

namespace zazorededa {

using tx_pool_detail::hex_of;
using tx_pool_detail::parse_pool_blob;
using tx_pool_detail::relay_category_for;

std::uint64_t tx_memory_pool::get_transactions_count(bool include_private) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  tx_pool_detail::chain_lock cl(m_chain);
  return m_chain.get_txpool_tx_count(include_private);
}

void tx_memory_pool::get_transaction_hashes(std::vector<crypto::hash>& txs, bool include_private) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  get_transaction_hashes_locked(txs, include_private);
}

void tx_memory_pool::get_transaction_hashes_locked(std::vector<crypto::hash>& txs, bool include_private) const
{
  tx_pool_detail::chain_lock cl(m_chain);
  txs.reserve(txs.size() + m_chain.get_txpool_tx_count(include_private));
  m_chain.for_all_txpool_txes([&txs](const crypto::hash& id, const txpool_tx_meta_t&, const blobdata_ref*) {
    txs.push_back(id);
    return true;
  }, false, relay_category_for(include_private));
}

void tx_memory_pool::get_transaction_backlog(std::vector<tx_backlog_entry>& backlog, bool include_private) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  tx_pool_detail::chain_lock cl(m_chain);
  const std::uint64_t now = static_cast<std::uint64_t>(now_seconds());
  backlog.reserve(backlog.size() + m_chain.get_txpool_tx_count(include_private));
  m_chain.for_all_txpool_txes([&](const crypto::hash&, const txpool_tx_meta_t& meta, const blobdata_ref*) {
    // A receive time after now (the clock set back) counts as just received.
    backlog.push_back(tx_backlog_entry{meta.weight, meta.fee, now > meta.receive_time ? now - meta.receive_time : 0});
    return true;
  }, false, relay_category_for(include_private));
}

bool tx_memory_pool::get_transaction(const crypto::hash& id, blobdata& txblob, relay_category tx_category) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return get_transaction_locked(id, txblob, tx_category);
}

bool tx_memory_pool::get_transaction_locked(const crypto::hash& id, blobdata& txblob,
                                            relay_category tx_category) const
{
  tx_pool_detail::chain_lock cl(m_chain);
  try
  {
    return m_chain.get_txpool_tx_blob(id, txblob, tx_category);
  }
  catch (const std::exception&)
  {
    return false;
  }
}

bool tx_memory_pool::have_tx(const crypto::hash& id, relay_category tx_category) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return have_tx_locked(id, tx_category);
}

bool tx_memory_pool::have_tx_locked(const crypto::hash& id, relay_category tx_category) const
{
  tx_pool_detail::chain_lock cl(m_chain);
  return m_chain.get_db().txpool_has_tx(id, tx_category);
}

void tx_memory_pool::get_transactions(std::vector<transaction>& txs, bool include_private) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  tx_pool_detail::chain_lock cl(m_chain);
  txs.reserve(txs.size() + m_chain.get_txpool_tx_count(include_private));
  m_chain.for_all_txpool_txes([&txs](const crypto::hash& id, const txpool_tx_meta_t& meta, const blobdata_ref* blob) {
    transaction tx;
    if (!blob || !parse_pool_blob(meta, *blob, tx))
    {
      LOG_ERROR_CAT("txpool", "Failed to parse tx from txpool");
      return true;
    }
    tx.cached_hash = id;
    tx.cached_hash_valid = true;
    txs.push_back(std::move(tx));
    return true;
  }, true, relay_category_for(include_private));
}

bool tx_memory_pool::check_for_key_images(const std::vector<crypto::key_image>& key_images,
                                          std::vector<bool>& spent) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  tx_pool_detail::chain_lock cl(m_chain);
  spent.clear();
  for (const auto& image : key_images)
  {
    bool is_spent = false;
    const auto it = m_key_image_index.find(image);
    if (it != m_key_image_index.end())
      for (const auto& id : it->second)
        is_spent |= m_chain.txpool_tx_matches_category(id, relay_category::public_txs);
    spent.push_back(is_spent);
  }
  return true;
}

bool tx_memory_pool::get_complement(std::vector<crypto::hash> hashes, std::vector<blobdata>& txes) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  tx_pool_detail::chain_lock cl(m_chain);
  const auto bytewise = [](const crypto::hash& a, const crypto::hash& b) {
    return std::memcmp(&a, &b, sizeof(a)) < 0;
  };
  std::sort(hashes.begin(), hashes.end(), bytewise);
  m_chain.for_all_txpool_txes([&](const crypto::hash& id, const txpool_tx_meta_t& meta, const blobdata_ref*) {
    const relay_method method = meta.get_relay_method();
    if (method != relay_method::broadcast && method != relay_method::in_block)
      return true;
    if (std::binary_search(hashes.begin(), hashes.end(), id, bytewise))
      return true;
    try
    {
      blobdata blob;
      if (m_chain.get_txpool_tx_blob(id, blob, relay_category::public_txs))
        txes.push_back(std::move(blob));
      else
        LOG_ERROR_CAT("txpool", "Failed to get blob for txpool transaction " << hex_of(id));
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT("txpool", "Failed to get blob for txpool transaction " << hex_of(id) << ": " << e.what());
    }
    return true;
  }, false, relay_category::public_txs);
  return true;
}

std::string tx_memory_pool::print_pool(bool short_format) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  tx_pool_detail::chain_lock cl(m_chain);
  std::ostringstream out;
  m_chain.for_all_txpool_txes([&](const crypto::hash& id, const txpool_tx_meta_t& meta, const blobdata_ref* blob) {
    out << "id: " << hex_of(id) << "\n";
    if (!short_format)
    {
      transaction tx;
      if (!blob || !parse_pool_blob(meta, *blob, tx))
      {
        LOG_ERROR_CAT("txpool", "Failed to parse tx from txpool");
        return true;
      }
      out << obj_to_json_str(tx) << "\n";
    }
    out << "blob_size: ";
    if (short_format)
      out << "-";
    else
      out << blob->size();
    out << "\n"
        << "weight: " << meta.weight << "\n"
        << "fee: " << print_money(meta.fee) << "\n"
        << "kept_by_block: " << (meta.kept_by_block ? 'T' : 'F') << "\n"
        << "is_local" << (meta.is_local ? 'T' : 'F') << "\n"
        << "double_spend_seen: " << (meta.double_spend_seen ? 'T' : 'F') << "\n"
        << "max_used_block_height: " << meta.max_used_block_height << "\n"
        << "max_used_block_id: " << hex_of(meta.max_used_block_id) << "\n"
        << "last_failed_height: " << meta.last_failed_height << "\n"
        << "last_failed_id: " << hex_of(meta.last_failed_id) << "\n";
    return true;
  }, !short_format, relay_category::all);
  return out.str();
}

} // namespace zazorededa
