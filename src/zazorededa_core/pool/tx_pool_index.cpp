// The pool's key-image and stake-claim indexes and its fee-ordered lists.
#include <cstring>
#include <set>
#include <typeinfo>
#include <variant>

#include "orvik/log.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"
#include "zazorededa_core/pool/tx_pool_internal.h"

namespace zazorededa {

using tx_pool_detail::hex_of;
using tx_pool_detail::input_kind_name;

namespace {

void log_wrong_input(const txin_v& in)
{
  LOG_ERROR_CAT("txpool", "wrong variant type: " << input_kind_name(in) << ", expected "
                << typeid(txin_to_key).name());
}

} // namespace

bool txCompare::operator()(const std::pair<std::pair<double, std::time_t>, crypto::hash>& a,
                           const std::pair<std::pair<double, std::time_t>, crypto::hash>& b) const
{
  if (a.first.first > b.first.first)
    return true;
  if (b.first.first > a.first.first)
    return false;
  if (a.first.second < b.first.second)
    return true;
  if (b.first.second < a.first.second)
    return false;
  return std::memcmp(&a.second, &b.second, sizeof(crypto::hash)) < 0;
}

tx_memory_pool::stake_outpoint tx_memory_pool::claim_outpoint(const txin_from_stake& in)
{
  stake_outpoint key{};
  std::memcpy(key.data(), &in.transaction_id, 32);
  for (int i = 0; i < 8; ++i)
    key[32 + i] = static_cast<std::uint8_t>(in.output_index >> (56 - 8 * i));
  return key;
}

void tx_memory_pool::drop_key_image_entry(const crypto::key_image& ki, const crypto::hash& id)
{
  const auto it = m_key_image_index.find(ki);
  if (it == m_key_image_index.end())
    return;
  it->second.erase(id);
  if (it->second.empty())
    m_key_image_index.erase(it);
}

bool tx_memory_pool::insert_key_images(const transaction_prefix& tx, const crypto::hash& id, relay_method tx_relay)
{
  if (tx.version == 3)
  {
    std::set<stake_outpoint> seen;
    for (const auto& in : tx.vin)
    {
      const auto* stake = std::get_if<txin_from_stake>(&in);
      if (!stake)
        return false;
      const stake_outpoint key = claim_outpoint(*stake);
      if (!seen.insert(key).second)
        return false;
      const auto it = m_stake_claim_index.find(key);
      if (it != m_stake_claim_index.end() && it->second != id)
        return false;
    }
    for (const auto& key : seen)
      m_stake_claim_index.emplace(key, id);
    ++m_cookie;
    return true;
  }

  // Entries this call made, taken back when a later input fails, so the index never
  // holds key images of a transaction the store did not take.
  std::vector<crypto::key_image> inserted;
  const auto undo = [&]() REQUIRES(m_pool_lock) {
    for (const auto& ki : inserted)
      drop_key_image_entry(ki, id);
  };
  for (const auto& in : tx.vin)
  {
    const auto* key_in = std::get_if<txin_to_key>(&in);
    if (!key_in)
    {
      log_wrong_input(in);
      undo();
      return false;
    }
    auto& ids = m_key_image_index[key_in->k_image];
    if (tx_relay != relay_method::in_block && !(ids.empty() || (ids.size() == 1 && *ids.begin() == id)))
    {
      LOG_ERROR_CAT("txpool", "internal error: tx_relay=" << unsigned(tx_relay) << ", kei_image_set.size()="
                    << ids.size() << "\ntxin.k_image=" << hex_of(key_in->k_image) << "\ntx_id=" << hex_of(id));
      undo();
      return false;
    }
    if (!ids.insert(id).second)
    {
      if (m_chain.txpool_tx_matches_category(id, relay_category::public_or_unrelayed))
      {
        LOG_ERROR_CAT("txpool", "internal error: try to insert duplicate iterator in key_image set");
        undo();
        return false;
      }
    }
    else
    {
      inserted.push_back(key_in->k_image);
    }
  }
  ++m_cookie;
  return true;
}

bool tx_memory_pool::remove_transaction_keyimages(const transaction_prefix& tx, const crypto::hash& id)
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return remove_transaction_keyimages_locked(tx, id);
}

bool tx_memory_pool::remove_transaction_keyimages_locked(const transaction_prefix& tx, const crypto::hash& id)
{
  tx_pool_detail::chain_lock cl(m_chain);
  if (tx.version == 3)
  {
    for (const auto& in : tx.vin)
    {
      const stake_outpoint key = claim_outpoint(std::get<txin_from_stake>(in));
      const auto it = m_stake_claim_index.find(key);
      if (it != m_stake_claim_index.end() && it->second == id)
        m_stake_claim_index.erase(it);
    }
    ++m_cookie;
    return true;
  }
  for (const auto& in : tx.vin)
  {
    const auto* key_in = std::get_if<txin_to_key>(&in);
    if (!key_in)
    {
      log_wrong_input(in);
      return false;
    }
    const auto it = m_key_image_index.find(key_in->k_image);
    if (it == m_key_image_index.end())
    {
      LOG_ERROR_CAT("txpool", "failed to find transaction input in key images. img=" << hex_of(key_in->k_image)
                    << "\ntransaction id = " << hex_of(id));
      return false;
    }
    if (it->second.empty())
    {
      LOG_ERROR_CAT("txpool", "empty key_image set, img=" << hex_of(key_in->k_image)
                    << "\ntransaction id = " << hex_of(id));
      return false;
    }
    if (it->second.erase(id) == 0)
    {
      LOG_ERROR_CAT("txpool", "transaction id not found in key_image set, img=" << hex_of(key_in->k_image)
                    << "\ntransaction id = " << hex_of(id));
      return false;
    }
    if (it->second.empty())
      m_key_image_index.erase(it);
  }
  ++m_cookie;
  return true;
}

bool tx_memory_pool::have_tx_keyimges_as_spent(const transaction& tx, const crypto::hash& id) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return have_tx_keyimges_as_spent_locked(tx, id);
}

bool tx_memory_pool::have_tx_keyimges_as_spent_locked(const transaction& tx, const crypto::hash& id) const
{
  tx_pool_detail::chain_lock cl(m_chain);
  if (tx.version == 3)
  {
    for (const auto& in : tx.vin)
    {
      const auto it = m_stake_claim_index.find(claim_outpoint(std::get<txin_from_stake>(in)));
      if (it != m_stake_claim_index.end() && it->second != id)
        return true;
    }
    return false;
  }
  for (const auto& in : tx.vin)
  {
    const auto* key_in = std::get_if<txin_to_key>(&in);
    if (!key_in)
    {
      log_wrong_input(in);
      return true;
    }
    if (have_tx_keyimg_as_spent_locked(key_in->k_image, id))
      return true;
  }
  return false;
}

bool tx_memory_pool::have_tx_keyimg_as_spent(const crypto::key_image& key_im, const crypto::hash& id) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return have_tx_keyimg_as_spent_locked(key_im, id);
}

bool tx_memory_pool::have_tx_keyimg_as_spent_locked(const crypto::key_image& key_im, const crypto::hash& id) const
{
  const auto it = m_key_image_index.find(key_im);
  if (it == m_key_image_index.end() || it->second.empty())
    return false;
  if (it->second.size() > 1 || *it->second.begin() != id)
    return true;
  return m_chain.txpool_tx_matches_category(id, relay_category::public_or_unrelayed);
}

void tx_memory_pool::add_tx_to_transient_lists(const crypto::hash& id, double fee_per_byte, std::time_t receive_time)
{
  const std::time_t now = now_seconds();
  const auto added = m_added_txs.find(id);
  if (added != m_added_txs.end())
  {
    added->second = now;
    const auto entry = find_tx_in_sorted_container(id);
    if (entry == m_fee_ordered_txs.end())
      LOG_DEBUG_CAT("txpool", "Re-adding tx " << hex_of(id)
                    << " to tx pool, but it was not found in the sorted txs container");
    else
      m_fee_ordered_txs.erase(entry);
  }
  else
  {
    m_added_txs.emplace(id, now);
  }
  m_fee_ordered_txs.emplace(std::make_pair(fee_per_byte, receive_time), id);
  if (m_added_start_time == 0)
    m_added_start_time = now;
}

void tx_memory_pool::remove_tx_from_transient_lists(sorted_tx_container::iterator entry, const crypto::hash& id,
                                                    bool is_private)
{
  if (entry != m_fee_ordered_txs.end())
    m_fee_ordered_txs.erase(entry);
  else
    LOG_INFO_CAT("txpool", "Removing tx " << hex_of(id)
                 << " from tx pool, but it was not found in the sorted txs container!");
  if (m_added_txs.erase(id) == 0)
    LOG_DEBUG_CAT("txpool", "Removing tx " << hex_of(id)
                  << " from tx pool, but it was not found in the map of added txs");
  track_removed_tx(id, is_private);
}

void tx_memory_pool::drop_fee_ordered_entry(const crypto::hash& id)
{
  const auto entry = find_tx_in_sorted_container(id);
  if (entry != m_fee_ordered_txs.end())
    m_fee_ordered_txs.erase(entry);
}

tx_memory_pool::sorted_tx_container::iterator tx_memory_pool::find_tx_in_sorted_container(const crypto::hash& id) const
{
  for (auto it = m_fee_ordered_txs.begin(); it != m_fee_ordered_txs.end(); ++it)
    if (it->second == id)
      return it;
  return m_fee_ordered_txs.end();
}

bool tx_memory_pool::have_key_images(const std::unordered_set<crypto::key_image>& key_images,
                                     const transaction_prefix& tx)
{
  if (tx.version == 3)
    return false;
  for (const auto& in : tx.vin)
  {
    const auto* key_in = std::get_if<txin_to_key>(&in);
    if (!key_in)
    {
      log_wrong_input(in);
      return false;
    }
    if (key_images.count(key_in->k_image))
      return true;
  }
  return false;
}

bool tx_memory_pool::append_key_images(std::unordered_set<crypto::key_image>& key_images,
                                       const transaction_prefix& tx)
{
  if (tx.version == 3)
    return true;
  for (const auto& in : tx.vin)
  {
    const auto* key_in = std::get_if<txin_to_key>(&in);
    if (!key_in)
    {
      log_wrong_input(in);
      return false;
    }
    if (!key_images.insert(key_in->k_image).second)
    {
      LOG_ERROR_CAT("txpool", "internal error: key images pool cache - inserted duplicate image in set: "
                    << hex_of(key_in->k_image));
      return false;
    }
  }
  return true;
}

} // namespace zazorededa
