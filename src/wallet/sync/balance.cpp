// Balances and unlock rules: what the owned outputs add up to per subaddress, account and
// wallet, and when each may be spent. Nothing here changes the wallet's records.
//
// Heights are measured against the wallet's chain height H (the light-wallet server's
// when it gave one, else the size of the hash chain). An output of the block at height h
// is old enough to spend once H >= h + 10.
#include <algorithm>
#include <variant>

#include "wallet/engine/vivero2.h"

namespace tools
{
namespace
{
// Unlock times from this value on are Unix timestamps; below it, block heights.
constexpr std::uint64_t UNLOCK_TIME_IS_TIMESTAMP_FROM = 500000000;
// A timestamp lock opens this many seconds early, for clock drift between peers.
constexpr std::uint64_t UNLOCK_TIME_ALLOWED_DRIFT = 60;
// Blocks an output must sit under before it may be spent.
constexpr std::uint64_t SPENDABLE_AGE = 10;
} // namespace

std::uint64_t vivero2::get_daemon_adjusted_time()
{
  std::uint64_t adjusted_time = 0;
  const boost::optional<std::string> result = m_daemon_cache.get_adjusted_time(adjusted_time);
  WALLET_THROW_IF(result, error::wallet_internal_error, "Invalid adjusted time from daemon");
  return adjusted_time;
}

bool vivero2::is_tx_spendtime_unlocked(std::uint64_t unlock_time, std::uint64_t block_height)
{
  (void)block_height;
  if (unlock_time >= UNLOCK_TIME_IS_TIMESTAMP_FROM)
  {
    std::uint64_t current_time = 0;
    try
    {
      current_time = get_daemon_adjusted_time();
    }
    catch (...)
    {
      // Without a daemon the local clock is the best guess; the balance must not fail.
      current_time = static_cast<std::uint64_t>(now());
    }
    return current_time + UNLOCK_TIME_ALLOWED_DRIFT >= unlock_time;
  }
  return current_chain_height() >= unlock_time;
}

bool vivero2::is_transfer_unlocked(std::uint64_t unlock_time, std::uint64_t block_height)
{
  if (!is_tx_spendtime_unlocked(unlock_time, block_height))
    return false;
  return current_chain_height() >= block_height + SPENDABLE_AGE;
}

bool vivero2::is_transfer_unlocked(const transfer_details& td)
{
  return is_transfer_unlocked(td.m_tx.unlock_time(), td.m_block_height);
}

std::map<std::uint32_t, std::uint64_t> vivero2::balance_per_subaddress(std::uint32_t index_major, bool strict) const
{
  std::map<std::uint32_t, std::uint64_t> amounts;
  for (const transfer_details& td : m_transfers)
  {
    if (td.m_subaddr_index.major == index_major && !is_spent(td, strict) && !td.m_frozen)
      amounts[td.m_subaddr_index.minor] += td.amount();
  }
  if (strict)
    return amounts;

  // A send whose owned inputs count as unspent again (a rescan found them unspent on the
  // chain) counts neither: its change stands in for those inputs, never beside them.
  const auto inputs_back = [this](const unconfirmed_transfer_details& utx) {
    for (const auto& in : utx.m_tx.vin)
    {
      const auto* key_in = std::get_if<zazorededa::txin_to_key>(&in);
      if (!key_in)
        continue;
      const auto it = m_key_images.find(key_in->k_image);
      if (it != m_key_images.end() && it->second < m_transfers.size() && !m_transfers[it->second].m_spent &&
          m_transfers[it->second].m_key_image == key_in->k_image)
        return true;
    }
    return false;
  };
  for (const auto& entry : m_unconfirmed_txs)
  {
    const unconfirmed_transfer_details& utx = entry.second;
    if (utx.m_subaddr_account != index_major || utx.m_state == unconfirmed_transfer_details::failed ||
        inputs_back(utx))
      continue;
    // Change comes back to the account's main address.
    amounts[0] += utx.m_change;
    for (const auto& dest : utx.m_dests)
    {
      const boost::optional<zazorededa::subaddress_index> own = get_subaddress_index(dest.addr);
      if (own && own->major == index_major)
        amounts[own->minor] += dest.amount;
    }
  }
  for (const auto& entry : m_pool_payments)
  {
    const payment_details& pd = entry.second.m_pd;
    if (pd.m_subaddr_index.major == index_major)
      amounts[pd.m_subaddr_index.minor] += pd.m_amount;
  }
  return amounts;
}

std::uint64_t vivero2::balance(std::uint32_t index_major, bool strict) const
{
  if (m_light_wallet_enabled)
    return m_light_wallet_balance_total;
  std::uint64_t amount = 0;
  for (const auto& entry : balance_per_subaddress(index_major, strict))
    amount += entry.second;
  return amount;
}

std::uint64_t vivero2::balance_all(bool strict) const
{
  std::uint64_t amount = 0;
  for (std::uint32_t i = 0; i < get_num_subaddress_accounts(); ++i)
    amount += balance(i, strict);
  return amount;
}

std::map<std::uint32_t, vivero2::unlocked_entry> vivero2::unlocked_balance_per_subaddress(std::uint32_t index_major,
                                                                                         bool strict)
{
  std::map<std::uint32_t, unlocked_entry> amounts;
  const std::uint64_t chain_height = current_chain_height();
  const std::uint64_t local_now = static_cast<std::uint64_t>(now());
  for (const transfer_details& td : m_transfers)
  {
    if (td.m_subaddr_index.major != index_major || is_spent(td, strict) || td.m_frozen)
      continue;
    std::uint64_t amount = 0;
    std::uint64_t blocks_to_unlock = 0;
    std::uint64_t time_to_unlock = 0;
    if (is_transfer_unlocked(td))
    {
      amount = td.amount();
    }
    else
    {
      const std::uint64_t unlock_time = td.m_tx.unlock_time();
      std::uint64_t unlock_height = td.m_block_height + SPENDABLE_AGE;
      if (unlock_time < UNLOCK_TIME_IS_TIMESTAMP_FROM && unlock_time > unlock_height)
        unlock_height = unlock_time;
      const std::uint64_t unlock_moment = unlock_time >= UNLOCK_TIME_IS_TIMESTAMP_FROM ? unlock_time : 0;
      blocks_to_unlock = unlock_height > chain_height ? unlock_height - chain_height : 0;
      time_to_unlock = unlock_moment > local_now ? unlock_moment - local_now : 0;
    }
    const auto found = amounts.find(td.m_subaddr_index.minor);
    if (found == amounts.end())
    {
      amounts[td.m_subaddr_index.minor] = {amount, {blocks_to_unlock, time_to_unlock}};
      continue;
    }
    unlocked_entry& e = found->second;
    e.first += amount;
    e.second.first = std::max(e.second.first, blocks_to_unlock);
    e.second.second = std::max(e.second.second, time_to_unlock);
  }
  return amounts;
}

std::uint64_t vivero2::unlocked_balance(std::uint32_t index_major, bool strict, std::uint64_t* blocks_to_unlock,
                                        std::uint64_t* time_to_unlock)
{
  if (blocks_to_unlock)
    *blocks_to_unlock = 0;
  if (time_to_unlock)
    *time_to_unlock = 0;
  if (m_light_wallet_enabled)
    return m_light_wallet_balance_unlocked;
  std::uint64_t amount = 0;
  for (const auto& entry : unlocked_balance_per_subaddress(index_major, strict))
  {
    amount += entry.second.first;
    if (blocks_to_unlock)
      *blocks_to_unlock = std::max(*blocks_to_unlock, entry.second.second.first);
    if (time_to_unlock)
      *time_to_unlock = std::max(*time_to_unlock, entry.second.second.second);
  }
  return amount;
}

std::uint64_t vivero2::unlocked_balance_all(bool strict, std::uint64_t* blocks_to_unlock, std::uint64_t* time_to_unlock)
{
  if (blocks_to_unlock)
    *blocks_to_unlock = 0;
  if (time_to_unlock)
    *time_to_unlock = 0;
  std::uint64_t amount = 0;
  for (std::uint32_t i = 0; i < get_num_subaddress_accounts(); ++i)
  {
    std::uint64_t account_blocks = 0;
    std::uint64_t account_seconds = 0;
    amount += unlocked_balance(i, strict, blocks_to_unlock ? &account_blocks : nullptr,
                               time_to_unlock ? &account_seconds : nullptr);
    if (blocks_to_unlock)
      *blocks_to_unlock = std::max(*blocks_to_unlock, account_blocks);
    if (time_to_unlock)
      *time_to_unlock = std::max(*time_to_unlock, account_seconds);
  }
  return amount;
}
} // namespace tools

namespace tools
{
bool vivero2::has_multisig_partial_key_images() const
{
  if (!m_multisig)
    return false;
  for (const transfer_details& td : m_transfers)
    if (td.m_key_image_partial)
      return true;
  return false;
}
} // namespace tools
