#include "wallet/engine/light_wallet_link.h"

#include <utility>

namespace tools
{
namespace
{
  template <typename map_type>
  const typename map_type::mapped_type* entry_or_null(const map_type& map, const typename map_type::key_type& key)
  {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
  }
} // namespace

const zazorededa::account_keys& vivero2::light_wallet_link::account_keys() const
{
  return m_wallet.m_account.get_keys();
}

std::string vivero2::light_wallet_link::account_address() const
{
  return m_wallet.m_account.get_public_address_str(m_wallet.m_nettype);
}

bool vivero2::light_wallet_link::watch_only() const { return m_wallet.m_watch_only; }

bool vivero2::light_wallet_link::multisig() const { return m_wallet.m_multisig; }

daemon_door vivero2::light_wallet_link::server_door()
{
  // Carrying only: the light-wallet server neither takes signed requests nor charges.
  return daemon_door(*m_wallet.m_daemon_client, m_wallet.m_daemon_lock, m_wallet.m_offline_mode);
}

const std::string& vivero2::light_wallet_link::server_address() const { return m_wallet.m_daemon_endpoint; }

const orvik::net_utils::ssl_options_t& vivero2::light_wallet_link::server_ssl() const
{
  return m_wallet.m_daemon_ssl_options;
}

i_vivero2_callback* vivero2::light_wallet_link::callback() const { return m_wallet.m_event_receiver; }

const transfer_details& vivero2::light_wallet_link::owned_output(std::size_t index) const
{
  return m_wallet.m_transfers.at(index);
}

void vivero2::light_wallet_link::replace_owned_outputs(owned_output_list&& outputs,
                                                       std::unordered_map<crypto::key_image, std::size_t>&& key_images,
                                                       std::unordered_map<crypto::public_key, std::size_t>&& pub_keys)
{
  m_wallet.m_transfers.swap(outputs);
  m_wallet.m_key_images.swap(key_images);
  m_wallet.m_pub_keys.swap(pub_keys);
}

std::unordered_set<crypto::hash> vivero2::light_wallet_link::payment_txids() const
{
  std::unordered_set<crypto::hash> txids;
  for (const auto& p : m_wallet.m_payments)
    txids.insert(p.second.m_tx_hash);
  return txids;
}

void vivero2::light_wallet_link::add_payment(const crypto::hash& txid, const payment_details& payment)
{
  m_wallet.m_payments.emplace(txid, payment);
}

std::unordered_set<crypto::hash> vivero2::light_wallet_link::pool_payment_txids() const
{
  std::unordered_set<crypto::hash> txids;
  for (const auto& p : m_wallet.m_pool_payments)
    txids.insert(p.second.m_pd.m_tx_hash);
  return txids;
}

void vivero2::light_wallet_link::record_pool_payment(const crypto::hash& payment_id, const pool_payment_details& payment)
{
  replace_or_add_pool_payment(m_wallet.m_pool_payments, payment_id, payment);
}

void vivero2::light_wallet_link::keep_pool_payments_of(const std::unordered_set<crypto::hash>& txids)
{
  drop_pool_payments_outside(m_wallet.m_pool_payments, txids);
}

const unconfirmed_transfer_details* vivero2::light_wallet_link::unconfirmed_transfer(const crypto::hash& txid) const
{
  return entry_or_null(m_wallet.m_unconfirmed_txs, txid);
}

void vivero2::light_wallet_link::record_unconfirmed_transfer(const crypto::hash& txid,
                                                             const unconfirmed_transfer_details& transfer)
{
  m_wallet.m_unconfirmed_txs.insert_or_assign(txid, transfer);
}

void vivero2::light_wallet_link::forget_unconfirmed_transfer(const crypto::hash& txid)
{
  m_wallet.m_unconfirmed_txs.erase(txid);
}

const confirmed_transfer_details* vivero2::light_wallet_link::confirmed_transfer(const crypto::hash& txid) const
{
  return entry_or_null(m_wallet.m_confirmed_txs, txid);
}

void vivero2::light_wallet_link::record_confirmed_transfer(const crypto::hash& txid,
                                                           const confirmed_transfer_details& transfer)
{
  m_wallet.m_confirmed_txs.insert_or_assign(txid, transfer);
}

void vivero2::light_wallet_link::set_link_up(bool up) { m_wallet.m_light_wallet_link_up = up; }

void vivero2::light_wallet_link::set_fee_per_kb(std::uint64_t fee) { m_wallet.m_light_wallet_fee_per_kb = fee; }

std::uint64_t vivero2::light_wallet_link::server_chain_height() const
{
  return m_wallet.m_light_wallet_server_chain_height;
}

void vivero2::light_wallet_link::set_server_heights(std::uint64_t scanned, std::uint64_t chain)
{
  m_wallet.m_light_wallet_server_scanned_height = scanned;
  m_wallet.m_light_wallet_server_chain_height = chain;
}

void vivero2::light_wallet_link::set_balances(std::uint64_t total, std::uint64_t unlocked)
{
  m_wallet.m_light_wallet_balance_total = total;
  m_wallet.m_light_wallet_balance_unlocked = unlocked;
}

void vivero2::light_wallet_link::add_address_tx(const crypto::hash& txid, const address_tx& tx)
{
  m_wallet.m_light_wallet_address_txs.emplace(txid, tx);
}

const address_tx* vivero2::light_wallet_link::find_address_tx(const crypto::hash& txid) const
{
  return entry_or_null(m_wallet.m_light_wallet_address_txs, txid);
}

bool vivero2::light_wallet_link::cached_key_image(const crypto::public_key& tx_public_key, std::uint64_t out_index,
                                                  crypto::key_image& image) const
{
  const auto* per_tx = entry_or_null(m_wallet.m_light_wallet_key_image_cache, tx_public_key);
  const crypto::key_image* cached = per_tx ? entry_or_null(*per_tx, out_index) : nullptr;
  if (cached)
    image = *cached;
  return cached != nullptr;
}

void vivero2::light_wallet_link::cache_key_image(const crypto::public_key& tx_public_key, std::uint64_t out_index,
                                                 const crypto::key_image& image)
{
  m_wallet.m_light_wallet_key_image_cache[tx_public_key][out_index] = image;
}
} // namespace tools
