// Transactions from outside: parsed, skipped when already known, handed to the pool
// at the current fork version; key-image questions and pool and chain queries.
#include "zazorededa_core/node/zazorededa_core.h"

#include <sstream>

#include "orvik/hex.h"
#include "orvik/log.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

#define CORE_CAT "cn"
#define VERIFY_CAT "verify"

namespace zazorededa {

namespace {

std::string formatted_id(const crypto::hash& id)
{
  std::ostringstream ss;
  orvik::to_hex::formatted(ss, orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(id.data), 32));
  return ss.str();
}

} // namespace

bool core::handle_incoming_tx(const blobdata& tx_blob, tx_verification_context& tvc, relay_method tx_relay,
                              bool relayed)
{
  tvc = tx_verification_context{};
  tools::checked_lock_guard<std::recursive_mutex> lock(m_incoming_tx_lock);
  try
  {
    return handle_incoming_tx_locked(tx_blob, tvc, tx_relay, relayed);
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(CORE_CAT, "Exception at [" << "core::handle_incoming_tx()" << "], what=" << e.what());
  }
  catch (...)
  {
    LOG_ERROR_CAT(CORE_CAT, "Exception at [" << "core::handle_incoming_tx()" << "], generic exception \"...\"");
  }
  return false;
}

bool core::handle_incoming_tx_locked(const blobdata& tx_blob, tx_verification_context& tvc, relay_method tx_relay,
                                     bool relayed)
{
  if (tx_blob.size() > get_max_tx_size())
  {
    LOG_INFO_CAT(CORE_CAT, "WRONG TRANSACTION BLOB, too big size " << tx_blob.size() << ", rejected");
    tvc.m_verification_failed = true;
    tvc.m_too_big = true;
    return false;
  }

  transaction tx;
  crypto::hash id{};
  if (!parse_and_validate_tx_from_blob(tx_blob, tx, id))
  {
    LOG_INFO_CAT(CORE_CAT, "Incoming transactions failed to parse, rejected");
    tvc.m_verification_failed = true;
    return false;
  }

  const std::uint64_t weight = get_transaction_weight(tx, tx_blob.size());
  if (!add_new_tx(tx, id, tx_blob, weight, tvc, tx_relay, relayed))
    return false;

  if (tvc.m_verification_failed)
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Transaction verification failed: " << formatted_id(id));
    return false;
  }
  if (tvc.m_verification_impossible)
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Transaction verification impossible: " << formatted_id(id));
    return false;
  }
  if (tvc.m_added_to_pool)
    LOG_DEBUG_CAT(CORE_CAT, "tx added to pool: " << formatted_id(id));
  else
    LOG_DEBUG_CAT(CORE_CAT, "Transaction " << formatted_id(id) << " not added to pool");
  return true;
}

bool core::add_new_tx(transaction& tx, const crypto::hash& tx_hash, const blobdata& blob, std::size_t tx_weight,
                      tx_verification_context& tvc, relay_method tx_relay, bool relayed)
{
  if (m_mempool.have_tx(tx_hash, relay_category::public_or_unrelayed))
  {
    LOG_DEBUG_CAT(CORE_CAT, "tx " << formatted_id(tx_hash) << " already have transaction in tx_pool");
    return true;
  }
  if (m_blockchain.have_tx(tx_hash))
  {
    LOG_DEBUG_CAT(CORE_CAT, "tx " << formatted_id(tx_hash) << " already have transaction in blockchain");
    return true;
  }

  const std::uint8_t version = m_blockchain.get_hard_fork()->get_current_version();
  const bool r = m_mempool.add_tx(tx, tx_hash, blob, tx_weight, tvc, tx_relay, relayed, version, 0);
  if (tvc.m_verification_failed || !r)
    return r;

  if (!matches_category(tvc.m_relay_method, relay_category::public_or_unrelayed))
    return true;

  std::vector<txpool_event> events(1);
  events[0].tx = tx;
  events[0].hash = tx_hash;
  events[0].blob_size = blob.size();
  events[0].weight = tx_weight;
  events[0].just_broadcast = true;
  m_blockchain.notify_txpool_event(std::move(events));
  return true;
}

bool core::add_new_tx(transaction& tx, tx_verification_context& tvc, relay_method tx_relay, bool relayed)
{
  const crypto::hash id = get_transaction_hash(tx);
  const blobdata blob = tx_to_blob(tx);
  const std::uint64_t weight = get_transaction_weight(tx, blob.size());
  return add_new_tx(tx, id, blob, weight, tvc, tx_relay, relayed);
}

bool core::is_key_image_spent(const crypto::key_image& key_im) const
{
  return m_blockchain.have_tx_keyimg_as_spent(key_im);
}

bool core::are_key_images_spent(const std::vector<crypto::key_image>& key_im, std::vector<bool>& spent) const
{
  spent.clear();
  for (const auto& ki : key_im)
    spent.push_back(m_blockchain.have_tx_keyimg_as_spent(ki));
  return true;
}

bool core::are_key_images_spent_in_pool(const std::vector<crypto::key_image>& key_im, std::vector<bool>& spent) const
{
  spent.clear();
  return m_mempool.check_for_key_images(key_im, spent);
}

bool core::get_txpool_complement(std::vector<crypto::hash> hashes, std::vector<blobdata>& txes)
{
  return m_mempool.get_complement(std::move(hashes), txes);
}

bool core::get_transactions(const std::vector<crypto::hash>& txs_ids, std::vector<blobdata>& txs,
                            std::vector<crypto::hash>& missed_txs, bool pruned) const
{
  return m_blockchain.get_transactions_blobs(txs_ids, txs, missed_txs, pruned);
}

bool core::get_transactions(const std::vector<crypto::hash>& txs_ids, std::vector<transaction>& txs,
                            std::vector<crypto::hash>& missed_txs, bool pruned) const
{
  return m_blockchain.get_transactions(txs_ids, txs, missed_txs, pruned);
}

bool core::get_split_transactions_blobs(const std::vector<crypto::hash>& txs_ids,
                                        std::vector<std::tuple<crypto::hash, blobdata, crypto::hash, blobdata>>& txs,
                                        std::vector<crypto::hash>& missed_txs) const
{
  return m_blockchain.get_split_transactions_blobs(txs_ids, txs, missed_txs);
}

bool core::get_tx_outputs_gindexs(const crypto::hash& tx_id, std::vector<std::uint64_t>& indexs) const
{
  return m_blockchain.get_tx_outputs_gindexs(tx_id, indexs);
}

bool core::get_tx_outputs_gindexs(const crypto::hash& tx_id, std::size_t n_txes,
                                  std::vector<std::vector<std::uint64_t>>& indexs) const
{
  return m_blockchain.get_tx_outputs_gindexs(tx_id, n_txes, indexs);
}

bool core::get_outs(const COMMAND_RPC_GET_OUTPUTS_BIN::request& req, COMMAND_RPC_GET_OUTPUTS_BIN::response& res) const
{
  return m_blockchain.get_outs(req, res);
}

bool core::get_output_distribution(std::uint64_t amount, std::uint64_t from_height, std::uint64_t to_height,
                                   std::uint64_t& start_height, std::vector<std::uint64_t>& distribution,
                                   std::uint64_t& base) const
{
  return m_blockchain.get_output_distribution(amount, from_height, to_height, start_height, distribution, base);
}

bool core::get_txpool_backlog(std::vector<tx_backlog_entry>& backlog, bool include_sensitive_txes) const
{
  m_mempool.get_transaction_backlog(backlog, include_sensitive_txes);
  return true;
}

std::size_t core::get_pool_transactions_count(bool include_sensitive_txes) const
{
  return m_mempool.get_transactions_count(include_sensitive_txes);
}

bool core::get_pool_transactions(std::vector<transaction>& txs, bool include_sensitive_txes) const
{
  m_mempool.get_transactions(txs, include_sensitive_txes);
  return true;
}

bool core::get_pool_transaction_hashes(std::vector<crypto::hash>& txs, bool include_sensitive_txes) const
{
  m_mempool.get_transaction_hashes(txs, include_sensitive_txes);
  return true;
}

bool core::get_pool_transaction(const crypto::hash& id, blobdata& tx, relay_category tx_category) const
{
  return m_mempool.get_transaction(id, tx, tx_category);
}

bool core::pool_has_tx(const crypto::hash& txid) const
{
  return m_mempool.have_tx(txid, relay_category::public_or_unrelayed);
}

std::string core::print_pool(bool short_format) const { return m_mempool.print_pool(short_format); }

bool core::get_pool_transactions_info(const std::vector<crypto::hash>& txids,
                                      std::vector<std::pair<crypto::hash, tx_memory_pool::tx_details>>& txs,
                                      bool include_sensitive_txes) const
{
  return m_mempool.get_transactions_info(txids, txs, include_sensitive_txes);
}

bool core::get_pool_info(std::time_t start_time, bool include_sensitive_txes, std::size_t max_tx_count,
                         std::vector<std::pair<crypto::hash, tx_memory_pool::tx_details>>& added_txs,
                         std::vector<crypto::hash>& removed_txs, std::vector<crypto::hash>& remaining_added_txids,
                         bool& incremental) const
{
  return m_mempool.get_pool_info(start_time, include_sensitive_txes, max_tx_count, added_txs, remaining_added_txids,
                                 removed_txs, incremental);
}

bool core::get_pool_transaction_stats(txpool_stats& stats, bool include_sensitive_txes) const
{
  m_mempool.get_transaction_stats(stats, include_sensitive_txes);
  return true;
}

bool core::get_pool_transactions_and_spent_keys_info(std::vector<tx_info>& tx_infos,
                                                     std::vector<spent_key_image_info>& key_image_infos,
                                                     bool include_sensitive_txes) const
{
  return m_mempool.get_transactions_and_spent_keys_info(tx_infos, key_image_infos, include_sensitive_txes);
}

bool core::get_pool_for_rpc(std::vector<rpc::tx_in_pool>& tx_infos, rpc::key_images_with_tx_hashes& key_image_infos,
                            bool include_sensitive_txes) const
{
  return m_mempool.get_pool_for_rpc(tx_infos, key_image_infos, include_sensitive_txes);
}

} // namespace zazorededa
