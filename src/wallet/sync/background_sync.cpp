// Background synchronisation: scanning with the view key alone while the spend key is out
// of memory, either in the wallet itself (its cache keeps the collected transactions) or
// in a background wallet beside it, sealed under a key of its own password so that it
// can be opened without the wallet password.
//
// The collected transactions are only replayed into the main wallet once a background
// refresh has completed; until then every merge stops before touching anything.
#include <algorithm>
#include <vector>

#include <boost/filesystem.hpp>

#include "crypto/crypto-ops.h"
#include "net/http.h"
#include "orvik/hex.h"
#include "orvik/memwipe.h"
#include "wallet/engine/vivero2.h"
#include "wallet/files/wallet_file_writing.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
namespace
{
// Key material that must not outlive its scope, also when an exception passes.
template <typename T>
struct wiped_on_exit
{
  T& value;
  ~wiped_on_exit() { memwipe(&value, sizeof(value)); }
};

struct wiped_string
{
  std::string bytes;
  ~wiped_string()
  {
    if (!bytes.empty())
      memwipe(&bytes[0], bytes.size());
  }
};

struct flag_scope
{
  bool& flag;
  explicit flag_scope(bool& f) : flag(f) { flag = true; }
  ~flag_scope() { flag = false; }
};

std::unique_ptr<vivero2> make_helper_engine(zazorededa::network_type nettype)
{
  return std::unique_ptr<vivero2>(new vivero2(nettype, 1, false, std::make_unique<net::http::client_factory>()));
}

void remove_if_present(const std::string& name, const char* what)
{
  boost::system::error_code ec;
  if (!boost::filesystem::exists(name, ec))
    return;
  if (!boost::filesystem::remove(name, ec) || ec)
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, what << name);
}
} // namespace

void validate_background_cache_password_usage(int type, const boost::optional<orvik::wipeable_string>& background_cache_password,
                                              bool multisig, bool watch_only, bool key_on_device)
{
  WALLET_THROW_IF(multisig || watch_only || key_on_device, error::wallet_internal_error,
                  multisig     ? "Background sync not implemented for multisig wallets"
                  : watch_only ? "Background sync not implemented for view only wallets"
                               : "Background sync not implemented for HW wallets");
  switch (type)
  {
  case vivero2::BackgroundSyncOff:
    WALLET_THROW(error::wallet_internal_error, "background sync is not enabled");
  case vivero2::BackgroundSyncReusePassword:
    WALLET_THROW_IF(background_cache_password, error::wallet_internal_error,
                    "unexpected custom background cache password");
    break;
  case vivero2::BackgroundSyncCustomPassword:
    WALLET_THROW_IF(!background_cache_password, error::wallet_internal_error,
                    "expected custom background cache password");
    break;
  default:
    WALLET_THROW(error::wallet_internal_error, "unknown background sync type");
  }
}

std::uint64_t vivero2::current_chain_height() const
{
  return m_light_wallet_server_chain_height != 0 ? m_light_wallet_server_chain_height : m_blockchain.size();
}

void vivero2::reset_background_sync_data(background_sync_data_t& background_sync_data) const
{
  background_sync_data.first_refresh_done = false;
  background_sync_data.start_height = current_chain_height();
  background_sync_data.txs.clear();
  background_sync_data.refresh_from_block_height = m_refresh_from_block_height;
  background_sync_data.subaddress_lookahead_major = m_subaddress_lookahead_major;
  background_sync_data.subaddress_lookahead_minor = m_subaddress_lookahead_minor;
  background_sync_data.refresh_type = static_cast<std::uint32_t>(m_refresh_type);
}

bool vivero2::verify_spend_key(const crypto::secret_key& spend_key) const
{
  if (spend_key == crypto::null_skey)
    return false;
  if (sc_check(reinterpret_cast<const unsigned char*>(spend_key.data)) != 0)
    return false;
  crypto::public_key pub;
  if (!crypto::secret_key_to_public_key(spend_key, pub))
    return false;
  return pub == m_account.get_keys().m_account_address.m_spend_public_key;
}

void vivero2::setup_background_sync(BackgroundSyncType type, const orvik::wipeable_string& wallet_password,
                                    const boost::optional<orvik::wipeable_string>& background_cache_password)
{
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Setting background sync to type " << static_cast<int>(type));
  WALLET_THROW_IF(m_background_syncing || m_is_background_wallet, error::wallet_internal_error,
                  "Can't set background sync type from an existing background cache");
  verify_password_with_cached_key(wallet_password);
  if (type != BackgroundSyncOff)
    validate_background_cache_password_usage(type, background_cache_password, m_multisig, m_watch_only,
                                             key_on_device != hw::device::SOFTWARE);
  if (type == BackgroundSyncCustomPassword)
    WALLET_THROW_IF(wallet_password == *background_cache_password,
                    error::background_custom_password_same_as_wallet_password);
  // A new custom password always rewrites the background files.
  if (type != BackgroundSyncCustomPassword && type == m_background_sync_type)
    return;

  if (!m_wallet_file.empty())
  {
    const std::string background_wallet_file = make_background_wallet_file_name(m_wallet_file);
    const std::string old_background_keys_file = make_background_keys_file_name(m_wallet_file);
    WALLET_THROW_IF(!lock_background_keys_file(old_background_keys_file), error::background_wallet_already_open,
                    background_wallet_file);
    remove_if_present(background_wallet_file, "Error deleting background wallet file: ");
    remove_if_present(old_background_keys_file, "Error deleting background keys file: ");
    remove_if_present(background_wallet_file + ".address.txt", "Error deleting background address file: ");
    // The lock guarded a file that is gone now; a new background keys file brings its own.
    if (type != BackgroundSyncCustomPassword)
      m_background_keys_file_lock.reset();
  }

  m_background_sync_type = type;
  if (m_custom_background_key)
    memwipe(&*m_custom_background_key, sizeof(crypto::chacha_key));
  m_custom_background_key = boost::none;

  if (type == BackgroundSyncCustomPassword)
    write_background_sync_wallet(wallet_password, *background_cache_password);
  else
    rewrite(m_wallet_file, wallet_password);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Done setting background sync type");
}

void vivero2::write_background_sync_wallet(const orvik::wipeable_string& wallet_password,
                                           const orvik::wipeable_string& background_cache_password)
{
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Storing background sync wallet");
  WALLET_THROW_IF(m_background_sync_type != BackgroundSyncCustomPassword, error::wallet_internal_error,
                  "Can only write a background sync wallet when using a custom background password");
  WALLET_THROW_IF(m_background_syncing || m_is_background_wallet, error::wallet_internal_error,
                  "Can't write background sync wallet from an existing background cache");
  WALLET_THROW_IF(wallet_password == background_cache_password,
                  error::background_custom_password_same_as_wallet_password);

  crypto::chacha_key custom_background_key;
  wiped_on_exit<crypto::chacha_key> wipe_key{custom_background_key};
  get_custom_background_key(background_cache_password, custom_background_key, m_kdf_rounds);
  m_custom_background_key = custom_background_key;

  if (!m_wallet_file.empty() && !m_keys_file.empty())
  {
    store_background_keys(custom_background_key);
    store_background_cache(custom_background_key, true);
    const bool r = store_keys(m_keys_file, wallet_password, m_watch_only);
    WALLET_THROW_SAVE_ERROR_IF(!r, m_keys_file, last_keys_write_error());
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Background sync wallet saved successfully");
  }
}

void vivero2::start_background_sync()
{
  WALLET_THROW_IF(m_background_sync_type == BackgroundSyncOff, error::wallet_internal_error,
                  "must setup background sync first before using background sync");
  WALLET_THROW_IF(m_is_background_wallet, error::wallet_internal_error,
                  "Can't start background syncing from a background wallet (it is always background syncing)");
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Starting background sync");
  if (m_background_syncing)
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Already background syncing");
    return;
  }

  if (m_background_sync_type == BackgroundSyncCustomPassword && !m_wallet_file.empty())
  {
    // From here on this process can only write the background cache.
    store();
    clear_user_data();
    memwipe(&m_cache_key, sizeof(m_cache_key));
  }

  reset_background_sync_data(m_background_sync_state);
  m_background_syncing = true;
  m_account.forget_spend_key();
  // Only the view key is left, and it is always held in clear: nothing is enciphered now.
  m_keys_encrypted = false;
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Background sync started at height " << m_background_sync_state.start_height);
}

void vivero2::stop_background_sync(const orvik::wipeable_string& wallet_password,
                                   const crypto::secret_key& spend_secret_key)
{
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Stopping background sync");
  crypto::secret_key recovered_spend_key = crypto::null_skey;
  wiped_on_exit<crypto::secret_key> wipe_recovered{recovered_spend_key};

  if (m_wallet_file.empty())
    verify_password_with_cached_key(wallet_password);
  else
    WALLET_THROW_IF(!verify_password(wallet_password, recovered_spend_key), error::invalid_password);

  if (spend_secret_key != crypto::null_skey)
  {
    WALLET_THROW_IF(!m_wallet_file.empty() && spend_secret_key != recovered_spend_key, error::invalid_spend_key);
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Setting spend secret key with the provided key");
    recovered_spend_key = spend_secret_key;
  }
  WALLET_THROW_IF(!verify_spend_key(recovered_spend_key), error::invalid_spend_key);
  WALLET_THROW_IF(m_background_sync_type == BackgroundSyncOff, error::wallet_internal_error,
                  "must setup background sync first before using background sync");
  WALLET_THROW_IF(m_is_background_wallet, error::wallet_internal_error,
                  "Can't stop background syncing from a background wallet");
  if (!m_background_syncing)
    return;

  const background_sync_data_t background_sync_data = m_background_sync_state;
  const hashchain background_synced_chain = m_blockchain;
  const std::uint64_t last_block_reward = m_latest_block_reward;

  if (m_background_sync_type == BackgroundSyncCustomPassword && !m_wallet_file.empty())
  {
    load(m_wallet_file, wallet_password);
    WALLET_THROW_IF(!verify_spend_key(recovered_spend_key), error::invalid_spend_key);
  }

  m_background_syncing = false;
  // A reloaded wallet may hold its keys enciphered: open them first so the flag keeps
  // telling the truth once the spend key is back in clear.
  if (m_keys_encrypted)
    decrypt_keys(wallet_password);
  m_account.set_spend_key(recovered_spend_key);

  struct reencrypt_at_end
  {
    vivero2& w;
    const orvik::wipeable_string& password;
    ~reencrypt_at_end()
    {
      try
      {
        if (w.keeps_keys_encrypted() && !w.m_keys_encrypted && w.m_unlock_scope_count == 0)
          w.encrypt_keys(password);
      }
      catch (...)
      {
      }
    }
  } reencrypt{*this, wallet_password};

  process_background_cache(background_sync_data, background_synced_chain, last_block_reward);
  reset_background_sync_data(m_background_sync_state);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Background sync stopped");
}

void vivero2::store_background_keys(const crypto::chacha_key& custom_background_key)
{
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Storing background keys");
  WALLET_THROW_IF(m_wallet_file.empty(), error::wallet_internal_error,
                  "No wallet file known, can't store background keys");
  const std::string background_keys_file = make_background_keys_file_name(m_wallet_file);
  const bool r = store_keys(background_keys_file, custom_background_key, false, true);
  WALLET_THROW_SAVE_ERROR_IF(!r, background_keys_file, last_keys_write_error());
  WALLET_THROW_IF(!is_background_keys_file_locked(), error::wallet_internal_error,
                  background_keys_file + "\" should be locked");

  const std::string address_file = make_background_wallet_file_name(m_wallet_file) + ".address.txt";
  boost::system::error_code ec;
  if (m_nettype != zazorededa::MAINNET && !boost::filesystem::exists(address_file, ec))
  {
    if (!save_to_file(address_file, m_account.get_public_address_str(m_nettype), true))
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "String with address text not saved");
  }
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Background keys stored");
}

void vivero2::store_background_cache(const crypto::chacha_key& custom_background_key,
                                     bool do_reset_background_sync_data)
{
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Storing background cache (do_reset_background_sync_data="
                           << (do_reset_background_sync_data ? 1 : 0) << ")");
  WALLET_THROW_IF(m_background_sync_type != BackgroundSyncCustomPassword, error::wallet_internal_error,
                  "Can only write a background cache when using a custom background password");
  WALLET_THROW_IF(m_wallet_file.empty(), error::wallet_internal_error,
                  "No wallet file known, can't store background cache");

  const std::string background_wallet_file = make_background_wallet_file_name(m_wallet_file);
  std::unique_ptr<vivero2> background_w2 = make_helper_engine(m_nettype);
  background_w2->prepare_file_names(background_wallet_file);
  WALLET_THROW_IF(!lock_background_keys_file(background_w2->m_keys_file), error::background_wallet_already_open,
                  background_wallet_file);

  // Through the stored form, so the background wallet holds exactly what a cache holds.
  {
    wiped_string body;
    bool r = dump_wallet_cache(make_cache_record(), body.bytes);
    WALLET_THROW_IF(!r, error::wallet_internal_error, "Failed to serialize wallet cache");
    background_w2->clear();
    wallet_cache_record record;
    r = parse_wallet_cache(body.bytes, record);
    WALLET_THROW_IF(!r, error::wallet_internal_error, "Failed to deserialize wallet cache");
    background_w2->take_cache_record(std::move(record));
  }
  background_w2->clear_user_data();

  background_w2->m_is_background_wallet = true;
  if (do_reset_background_sync_data)
    reset_background_sync_data(background_w2->m_background_sync_state);
  else
    background_w2->m_background_sync_state = m_background_sync_state;
  background_w2->m_background_syncing = true;
  background_w2->m_custom_background_key = custom_background_key;
  background_w2->m_background_sync_type = m_background_sync_type;

  background_w2->store();
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Background cache stored (" << background_w2->m_transfers.size() << " transfers, "
                                                     << background_w2->m_background_sync_state.txs.size()
                                                     << " background synced txs)");
}

void vivero2::process_background_cache_on_open()
{
  if (m_wallet_file.empty() || m_background_syncing || m_is_background_wallet ||
      m_background_sync_type == BackgroundSyncOff)
    return;

  if (m_background_sync_type == BackgroundSyncReusePassword)
  {
    const background_sync_data_t background_sync_data = m_background_sync_state;
    const hashchain background_synced_chain = m_blockchain;
    process_background_cache(background_sync_data, background_synced_chain, m_latest_block_reward);
    reset_background_sync_data(m_background_sync_state);
    return;
  }

  if (m_background_sync_type == BackgroundSyncCustomPassword)
  {
    const std::string background_wallet_file = make_background_wallet_file_name(m_wallet_file);
    const std::string background_keys_file = make_background_keys_file_name(m_wallet_file);
    boost::system::error_code ec;
    const bool background_keys_exist = boost::filesystem::exists(background_keys_file, ec);
    const bool background_cache_exists = boost::filesystem::exists(background_wallet_file, ec);

    WALLET_THROW_IF(!lock_background_keys_file(background_keys_file), error::background_wallet_already_open,
                    background_wallet_file);
    WALLET_THROW_IF(!m_custom_background_key, error::wallet_internal_error, "Custom background key not set");

    if (!background_keys_exist)
    {
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Background keys file not found, restoring");
      store_background_keys(*m_custom_background_key);
    }
    if (!background_cache_exists)
    {
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Background cache not found, restoring");
      store_background_cache(*m_custom_background_key, true);
      return;
    }

    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Loading background cache");
    std::unique_ptr<vivero2> background_w2 = make_helper_engine(m_nettype);
    background_w2->m_is_background_wallet = true;
    background_w2->m_background_syncing = true;
    background_w2->m_background_sync_type = m_background_sync_type;
    background_w2->m_custom_background_key = m_custom_background_key;
    background_w2->m_account = m_account;
    background_w2->m_account.forget_spend_key();
    background_w2->clear();
    background_w2->prepare_file_names(background_wallet_file);
    background_w2->load_wallet_cache(true);

    process_background_cache(background_w2->m_background_sync_state, background_w2->m_blockchain,
                             background_w2->m_latest_block_reward);
    store_background_cache(*m_custom_background_key, true);
    return;
  }

  WALLET_THROW(error::wallet_internal_error, "unknown background sync type");
}

void vivero2::process_background_cache(const background_sync_data_t& background_sync_data,
                                       const hashchain& background_synced_chain, std::uint64_t last_block_reward)
{
  flag_scope applying(m_applying_background_cache);
  if (m_background_syncing || m_multisig || m_watch_only || key_on_device != hw::device::SOFTWARE)
    return;

  if (!background_sync_data.first_refresh_done)
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Skipping processing background cache, background cache has not synced yet");
    return;
  }

  const std::uint64_t wallet_height = m_blockchain.size();
  const std::uint64_t background_height = background_synced_chain.size();
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Background cache height " << background_height << " , wallet height " << wallet_height);
  if (background_height < wallet_height)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Skipping processing background cache, synced height is higher than background cache");
    return;
  }

  if (m_refresh_from_block_height < background_sync_data.refresh_from_block_height ||
      m_subaddress_lookahead_major > background_sync_data.subaddress_lookahead_major ||
      m_subaddress_lookahead_minor > background_sync_data.subaddress_lookahead_minor ||
      static_cast<std::uint32_t>(m_refresh_type) < background_sync_data.refresh_type)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Skipping processing background cache, background wallet sync settings did not match "
                             "main wallet's");
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Wallet settings: "
                             << ", m_refresh_from_block_height: " << m_refresh_from_block_height << " vs "
                             << background_sync_data.refresh_from_block_height
                             << ", m_subaddress_lookahead_major: " << m_subaddress_lookahead_major << " vs "
                             << background_sync_data.subaddress_lookahead_major
                             << ", m_subaddress_lookahead_minor: " << m_subaddress_lookahead_minor << " vs "
                             << background_sync_data.subaddress_lookahead_minor
                             << ", m_refresh_type: " << static_cast<std::uint32_t>(m_refresh_type) << " vs "
                             << background_sync_data.refresh_type);
    return;
  }

  std::vector<std::pair<crypto::hash, background_synced_tx_t>> txs(background_sync_data.txs.begin(),
                                                                    background_sync_data.txs.end());
  std::sort(txs.begin(), txs.end(),
            [](const auto& l, const auto& r) { return l.second.sync_index < r.second.sync_index; });
  // In discovery order the heights never go down; any pair that disagrees shows up
  // between neighbours once sorted by index.
  for (std::size_t i = 1; i < txs.size(); ++i)
  {
    const auto& l = txs[i - 1];
    const auto& r = txs[i];
    const std::uint64_t left_index = l.second.sync_index;
    const std::uint64_t right_index = r.second.sync_index;
    WALLET_THROW_IF((left_index < right_index && l.second.height > r.second.height) ||
                      (left_index > right_index && l.second.height < r.second.height),
                    error::wallet_internal_error, "Unexpected background sync data order");
  }

  if (!txs.empty() && txs.front().second.height < background_sync_data.start_height)
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "First tx in background cache has height (" << txs.front().second.height
                                                                          << ") lower than sync start height ("
                                                                          << background_sync_data.start_height << ")");
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Processing " << txs.size() << " background synced txs starting from height "
                                       << background_sync_data.start_height);

  // Forget what the wallet saw from the start height on; replaying with the spend key back
  // finds the outputs again with their key images and recognises the spends.
  detached_blockchain_data detached = detach_blockchain(background_sync_data.start_height);
  for (const auto& entry : txs)
  {
    const crypto::hash& txid = entry.first;
    const background_synced_tx_t& synced = entry.second;
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Processing background synced tx " << txid);
    process_new_transaction(txid, synced.tx, synced.output_indices, synced.height, 0, synced.block_timestamp,
                            zazorededa::is_coinbase(synced.tx), false, synced.double_spend_seen, tx_cache_data(),
                            nullptr, true);
    const auto confirmed = m_confirmed_txs.find(txid);
    const auto dests = detached.detached_confirmed_txs_dests.find(txid);
    if (confirmed != m_confirmed_txs.end() && dests != detached.detached_confirmed_txs_dests.end())
      confirmed->second.m_dests = std::move(dests->second);
  }

  m_blockchain = background_synced_chain;
  m_latest_block_reward = last_block_reward;
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Finished processing background sync data");
}
} // namespace tools
