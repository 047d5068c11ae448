// The wallet's own transactions that no block holds yet: pending, seen in the pool, or
// given up on, with the spent marks of their inputs kept in line with that state.
#include <chrono>

#include "orvik/log.h"
#include "wallet/engine/vivero2.h"
#include "wallet/engine/block_undo_log.h"

namespace tools
{
namespace
{
// A sent transaction missing from the pool for longer than this is taken as failed.
constexpr std::chrono::seconds failed_after{500};
} // namespace

std::chrono::system_clock::time_point vivero2::pool_clock_now() const
{
  if (m_clock)
    return std::chrono::system_clock::from_time_t(m_clock());
  return std::chrono::system_clock::now();
}

void vivero2::add_unconfirmed_tx(const crypto::hash& txid, const zazorededa::transaction& tx,
                                 std::uint64_t inputs_amount,
                                 const std::vector<zazorededa::tx_destination_entry>& destinations,
                                 const crypto::hash& payment_id, std::uint64_t change, std::uint32_t subaddr_account,
                                 const std::set<std::uint32_t>& subaddr_indices)
{
  unconfirmed_transfer_details& utd = m_unconfirmed_txs[txid];
  utd.m_amount_in = inputs_amount;
  utd.m_amount_out = change;
  for (const auto& d : destinations)
    utd.m_amount_out += d.amount;
  utd.m_change = change;
  utd.m_sent_time = static_cast<std::uint64_t>(now());
  utd.m_tx = static_cast<const zazorededa::transaction_prefix&>(tx);
  utd.m_dests = destinations;
  utd.m_payment_id = payment_id;
  utd.m_state = unconfirmed_transfer_details::pending;
  utd.m_timestamp = utd.m_sent_time;
  utd.m_subaddr_account = subaddr_account;
  utd.m_subaddr_indices = subaddr_indices;
  for (const auto& in : tx.vin)
  {
    if (const auto* key_in = std::get_if<zazorededa::txin_to_key>(&in))
      utd.m_rings.emplace_back(key_in->k_image, key_in->key_offsets);
  }
}

void vivero2::reset_unconfirmed_inputs(const unconfirmed_transfer_details& record, bool spent)
{
  for (std::size_t i = 0; i < record.m_tx.vin.size(); ++i)
  {
    const auto* key_in = std::get_if<zazorededa::txin_to_key>(&record.m_tx.vin[i]);
    if (!key_in)
      continue;
    const auto it = m_key_images.find(key_in->k_image);
    if (it == m_key_images.end() || it->second >= m_transfers.size())
      continue;
    const std::size_t idx = it->second;
    const transfer_details& td = m_transfers[idx];
    if (!(td.m_key_image == key_in->k_image) || td.m_spent == spent)
      continue;
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Resetting spent status for output " << i << ": " << key_in->k_image
                                                                     << " (spent=" << (spent ? 1 : 0) << ")");
    if (spent)
      set_spent(idx, 0);
    else
      set_unspent(idx);
  }
}

void vivero2::process_unconfirmed_transfer(bool is_incremental, const crypto::hash& txid,
                                           unconfirmed_transfer_details& record, bool is_in_pool,
                                           std::chrono::system_clock::time_point now, bool after_refresh)
{
  if (is_in_pool)
  {
    if (record.m_state != unconfirmed_transfer_details::pending_in_pool)
    {
      record.m_state = unconfirmed_transfer_details::pending_in_pool;
      LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Pending txid " << txid << " seen in pool, marking as pending in pool");
    }
    reset_unconfirmed_inputs(record, true);
    return;
  }
  // Only a full view of the pool shows that a transaction left it.
  if (!is_incremental && record.m_state == unconfirmed_transfer_details::pending_in_pool)
  {
    record.m_state = unconfirmed_transfer_details::pending;
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Already seen txid " << txid << " vanished from pool, marking as pending");
  }
  const auto sent = std::chrono::system_clock::from_time_t(static_cast<std::time_t>(record.m_sent_time));
  if (record.m_state == unconfirmed_transfer_details::pending && after_refresh && now > sent + failed_after)
  {
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Pending txid " << txid << " not in pool after " << failed_after.count()
                                                   << " seconds, marking as failed");
    record.m_state = unconfirmed_transfer_details::failed;
    reset_unconfirmed_inputs(record, false);
  }
}

void vivero2::process_unconfirmed(const crypto::hash& txid, const zazorededa::transaction& /*tx*/,
                                  std::uint64_t height)
{
  const auto it = m_unconfirmed_txs.find(txid);
  if (it == m_unconfirmed_txs.end())
    return;
  if (m_block_undo && !m_block_undo->unconfirmed_txs)
    m_block_undo->unconfirmed_txs = m_unconfirmed_txs;
  if (m_store_tx_info)
  {
    try
    {
      if (m_block_undo)
        m_block_undo->confirmed_txs.before_write(m_confirmed_txs, txid);
      m_confirmed_txs.insert(std::make_pair(txid, confirmed_transfer_details(it->second, height)));
    }
    catch (...)
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to add outgoing transaction to confirmed transaction map");
    }
  }
  m_unconfirmed_txs.erase(it);
}
} // namespace tools
