// Read-only listings of what the scanner recorded: payments in blocks and in the pool,
// outgoing transfers mined and not yet mined, and the owned outputs.
#include <stdexcept>

#include "orvik/log.h"
#include "wallet/engine/vivero2.h"

namespace tools
{
namespace
{
bool account_passes(const boost::optional<std::uint32_t>& wanted, std::uint32_t account)
{
  return !wanted || *wanted == account;
}

bool minor_passes(const std::set<std::uint32_t>& wanted, std::uint32_t minor)
{
  return wanted.empty() || wanted.count(minor) != 0;
}

// An outgoing record passes when one of the minors it spent from is wanted.
bool minors_pass(const std::set<std::uint32_t>& wanted, const std::set<std::uint32_t>& minors)
{
  if (wanted.empty())
    return true;
  for (std::uint32_t m : minors)
    if (wanted.count(m) != 0)
      return true;
  return false;
}

bool incoming_passes(const payment_details& pd, const boost::optional<std::uint32_t>& account,
                     const std::set<std::uint32_t>& minors)
{
  return account_passes(account, pd.m_subaddr_index.major) && minor_passes(minors, pd.m_subaddr_index.minor);
}
} // namespace

void vivero2::get_payments(const crypto::hash& payment_id, std::list<payment_details>& payments,
                           std::uint64_t min_height, const boost::optional<std::uint32_t>& subaddr_account,
                           const std::set<std::uint32_t>& subaddr_indices) const
{
  const auto range = m_payments.equal_range(payment_id);
  for (auto it = range.first; it != range.second; ++it)
  {
    const payment_details& pd = it->second;
    if (min_height < pd.m_block_height && incoming_passes(pd, subaddr_account, subaddr_indices))
      payments.push_back(pd);
  }
}

void vivero2::get_payments(std::list<std::pair<crypto::hash, payment_details>>& payments, std::uint64_t min_height,
                           std::uint64_t max_height, const boost::optional<std::uint32_t>& subaddr_account,
                           const std::set<std::uint32_t>& subaddr_indices) const
{
  for (const auto& entry : m_payments)
  {
    const payment_details& pd = entry.second;
    if (min_height < pd.m_block_height && pd.m_block_height <= max_height &&
        incoming_passes(pd, subaddr_account, subaddr_indices))
      payments.emplace_back(entry.first, pd);
  }
}

void vivero2::get_payments_out(std::list<std::pair<crypto::hash, confirmed_transfer_details>>& confirmed_payments,
                               std::uint64_t min_height, std::uint64_t max_height,
                               const boost::optional<std::uint32_t>& subaddr_account,
                               const std::set<std::uint32_t>& subaddr_indices) const
{
  for (const auto& entry : m_confirmed_txs)
  {
    const confirmed_transfer_details& ctd = entry.second;
    if (min_height < ctd.m_block_height && ctd.m_block_height <= max_height &&
        account_passes(subaddr_account, ctd.m_subaddr_account) && minors_pass(subaddr_indices, ctd.m_subaddr_indices))
      confirmed_payments.emplace_back(entry.first, ctd);
  }
}

void vivero2::get_unconfirmed_payments_out(
  std::list<std::pair<crypto::hash, unconfirmed_transfer_details>>& unconfirmed_payments,
  const boost::optional<std::uint32_t>& subaddr_account, const std::set<std::uint32_t>& subaddr_indices) const
{
  for (const auto& entry : m_unconfirmed_txs)
  {
    const unconfirmed_transfer_details& utd = entry.second;
    if (account_passes(subaddr_account, utd.m_subaddr_account) && minors_pass(subaddr_indices, utd.m_subaddr_indices))
      unconfirmed_payments.emplace_back(entry.first, utd);
  }
}

void vivero2::get_unconfirmed_payments(std::list<std::pair<crypto::hash, pool_payment_details>>& unconfirmed_payments,
                                       const boost::optional<std::uint32_t>& subaddr_account,
                                       const std::set<std::uint32_t>& subaddr_indices) const
{
  for (const auto& entry : m_pool_payments)
    if (incoming_passes(entry.second.m_pd, subaddr_account, subaddr_indices))
      unconfirmed_payments.emplace_back(entry.first, entry.second);
}

void vivero2::get_transfers(owned_output_list& incoming_transfers) const
{
  incoming_transfers = m_transfers;
}

const transfer_details& vivero2::get_transfer_details(std::size_t idx) const
{
  WALLET_THROW_IF(idx >= m_transfers.size(), error::wallet_internal_error, "Bad transfer index");
  return m_transfers[idx];
}

std::size_t vivero2::get_transfer_details(const crypto::key_image& ki) const
{
  for (std::size_t idx = 0; idx < m_transfers.size(); ++idx)
  {
    const transfer_details& td = m_transfers[idx];
    if (!(td.m_key_image == ki))
      continue;
    if (td.m_key_image_known)
      return idx;
    if (td.m_key_image_partial)
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Transfer detail lookups are not allowed for multisig partial key images");
      throw std::runtime_error("Transfer detail lookups are not allowed for multisig partial key images");
    }
  }
  LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Key image not found");
  throw std::runtime_error("Key image not found");
}
} // namespace tools
