// The cache file: the engine's cache record sealed under the cache key, how a whole
// wallet is stored in place or moved, and how a wallet is opened from its files.
//
// Every replacement writes complete, synced new files before anything old goes: a store
// in place writes W.new and renames it over W; a move writes the new cache, keys and
// address files before the old ones are removed; a password change writes W.new before
// the keys file is replaced, and opening takes a complete W.new when W no longer reads
// under the keys.
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include "common/crash_safe_file.h"
#include "crypto/random_scalar.h"
#include "device/memory_key_scope.h"
#include "orvik/hex.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "orvik/memwipe.h"
#include "wallet/engine/keys_unlocker.h"
#include "wallet/engine/vivero2.h"
#include "wallet/files/wallet_file_writing.h"
#include "wallet/message_store/message_store.h"

namespace tools
{
namespace
{
void remove_old_file(const std::string& name)
{
  if (!boost::filesystem::remove(name))
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "error removing file: " << name);
}

// The open's error when the keys-file lock is not held: a file that cannot be opened at
// all (read-only medium, no permission, not a file) is no other program's doing, and its
// own reason is what the user needs.
void throw_unless_keys_file_locked(bool locked, const std::string& keys_file)
{
  if (locked)
    return;
  const int fd = ::open(keys_file.c_str(), O_RDWR | O_CLOEXEC);
  const std::error_code reason(fd < 0 ? errno : 0, std::system_category());
  if (fd >= 0)
    ::close(fd);
  WALLET_THROW_IF(reason, error::file_read_error, keys_file, reason);
  WALLET_THROW_IF(!locked, error::keys_file_in_use, keys_file);
}

// A cache record holds secret keys in clear: wipe the bytes when they go.
struct wiped_bytes
{
  std::string bytes;
  ~wiped_bytes()
  {
    if (!bytes.empty())
      memwipe(&bytes[0], bytes.size());
  }
};
} // namespace

wallet_cache_record vivero2::make_cache_record() const
{
  wallet_cache_record record;
  record.m_blockchain = m_blockchain;
  record.m_transfers = m_transfers;
  record.m_account_public_address = m_account_public_address;
  record.m_key_images.insert(m_key_images.begin(), m_key_images.end());
  record.m_unconfirmed_txs = m_unconfirmed_txs;
  record.m_payments = m_payments;
  record.m_tx_keys = m_tx_secret_keys;
  record.m_confirmed_txs = m_confirmed_txs;
  record.m_tx_notes = m_tx_note_texts;
  record.m_unconfirmed_payments = m_pool_payments;
  record.m_pub_keys.insert(m_pub_keys.begin(), m_pub_keys.end());
  record.m_address_book = m_address_book_rows;
  record.m_scanned_pool_txs[0] = m_seen_pool_txids[0];
  record.m_scanned_pool_txs[1] = m_seen_pool_txids[1];
  record.m_subaddresses = m_subaddresses;
  record.m_subaddress_labels = m_subaddress_labels;
  record.m_additional_tx_keys = m_additional_tx_secret_keys;
  record.m_attributes = m_attribute_values;
  record.m_account_tags = m_account_tags;
  record.m_ring_history_saved = m_ring_scan_done;
  record.m_last_block_reward = m_latest_block_reward;
  record.m_tx_device_aux = m_device_tx_aux;
  record.m_device_last_key_image_sync = m_device_ki_sync_time;
  record.m_cold_key_images = m_device_key_images;
  record.m_rpc_client_secret_key = m_rpc_client_secret;
  record.m_has_ever_refreshed_from_node = m_has_ever_refreshed_from_node;
  record.m_background_sync_data = m_background_sync_state;

  return record;
}

template <bool W>
bool vivero2::do_serialize_object(binary_archive<W>& ar)
{
  if constexpr (W)
  {
    wallet_cache_record record = make_cache_record();
    return do_serialize(ar, record) && ar.good();
  }
  else
  {
    wallet_cache_record record;
    if (!do_serialize(ar, record) || !ar.good())
      return false;
    take_cache_record(std::move(record));
    return true;
  }
}
template bool vivero2::do_serialize_object(binary_archive<true>&);
template bool vivero2::do_serialize_object(binary_archive<false>&);

boost::optional<vivero2::cache_file_data> vivero2::get_cache_file_data()
{
  trim_hashchain();
  try
  {
    // Written straight into the wiped buffer, with no stream copy of the secrets in between.
    wiped_bytes body;
    binary_archive<true> ar(body.bytes);
    if (!do_serialize_object(ar))
      return boost::none;
    cache_file_data data;
    crypto::generate_random_bytes_thread_safe(sizeof(data.iv), reinterpret_cast<std::uint8_t*>(&data.iv));
    const crypto::chacha_key key = get_cache_key();
    data.cache_data.resize(body.bytes.size());
    if (!body.bytes.empty())
      crypto::chacha20(body.bytes.data(), body.bytes.size(), key, data.iv, &data.cache_data[0]);
    return data;
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to build the wallet cache: " << e.what());
    return boost::none;
  }
}

void vivero2::trim_hashchain()
{
  std::vector<std::uint64_t> output_heights;
  output_heights.reserve(m_transfers.size());
  for (const auto& td : m_transfers)
    output_heights.push_back(td.m_block_height);

  if (!m_blockchain.empty() && m_blockchain.held().empty())
  {
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Fixing empty hashchain");
    try
    {
      zazorededa::block_header_response header;
      const boost::optional<std::string> failed =
        m_daemon_cache.get_block_header_by_height(m_blockchain.offset() - 1, header);
      crypto::hash id;
      if (failed || !orvik::from_hex::to_buffer(orvik::as_mut_byte_span(id), header.hash))
        throw std::runtime_error("Failed to request block header by height");
      m_blockchain.refill(id);
    }
    catch (const std::exception&)
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to request block header from daemon, hash chain may be unable to sync till the "
                             "wallet is loaded with a usable daemon");
    }
  }

  const auto height = hashchain_trim_height(m_chain_checkpoints.get_max_height(), output_heights, m_blockchain.size());
  if (!height)
    return;
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "trimming to " << *height << ", offset " << m_blockchain.offset());
  m_blockchain.trim(*height);
}

void vivero2::store()
{
  if (!m_wallet_file.empty())
    store_to("", orvik::wipeable_string(), false);
}

void vivero2::store_to(const std::string& path, const orvik::wipeable_string& password, bool rewrite_keys)
{
  store_files(path, rewrite_keys,
              [&](const std::string& keys_file) { return store_keys(keys_file, password, m_watch_only); });
}

void vivero2::store_to(const std::string& path, const crypto::chacha_key& password_key, bool rewrite_keys)
{
  store_files(path, rewrite_keys,
              [&](const std::string& keys_file) { return store_keys_checked(keys_file, password_key); });
}

void vivero2::store_files(const std::string& path, bool rewrite_keys,
                          const std::function<bool(const std::string&)>& write_keys)
{
  trim_hashchain();
  const bool had_old_wallet_files = !m_wallet_file.empty();
  WALLET_THROW_IF(!had_old_wallet_files && path.empty(), error::wallet_internal_error,
                  "Cannot resave wallet to current file since wallet was not loaded from file to begin with");

  bool same_file = had_old_wallet_files && path.empty();
  if (had_old_wallet_files && !path.empty())
  {
    const std::string canonical_old = boost::filesystem::canonical(m_wallet_file).string();
    const std::string canonical_new = boost::filesystem::weakly_canonical(path).string();
    same_file = canonical_old == canonical_new;
  }
  WALLET_THROW_IF(m_is_background_wallet && !same_file, error::wallet_internal_error,
                  "Cannot save background wallet files to a different location");

  if (same_file && !m_is_background_wallet && m_background_sync_type == BackgroundSyncCustomPassword &&
      m_background_syncing)
  {
    // The main files keep the state of when background syncing began.
    try
    {
      WALLET_THROW_IF(!m_custom_background_key, error::wallet_internal_error, "Custom background key not set");
      store_background_cache(*m_custom_background_key, false);
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to store background cache while background syncing: " << e.what());
    }
    return;
  }

  if (!same_file)
  {
    const boost::filesystem::path parent = boost::filesystem::path(path).parent_path();
    if (!parent.empty() && !boost::filesystem::exists(parent))
    {
      boost::system::error_code ec;
      if (!boost::filesystem::create_directories(parent, ec) && ec)
        throw std::logic_error(ec.message());
    }
  }

  const boost::optional<cache_file_data> cache_file_data = get_cache_file_data();
  WALLET_THROW_IF(cache_file_data == boost::none, error::wallet_internal_error, "failed to generate wallet cache data");
  std::string envelope;
  WALLET_THROW_IF(!dump_cache_file_data(*cache_file_data, envelope), error::wallet_internal_error,
                  "failed to generate wallet cache data");

  const std::string old_file = m_wallet_file;
  const std::string old_keys_file = m_keys_file;
  const std::string old_address_file = m_wallet_file + ".address.txt";
  const std::string old_mms_file = m_mms_file;
  bool keys_failed = false;

  if (!same_file)
    prepare_file_names(path);

  if (same_file)
  {
    // A keys file rewritten with the store is replaced while W.new is complete and W still
    // the old cache, so an open after a crash finds a cache that reads under the keys.
    const std::error_code e =
      write_file_crash_safe(m_wallet_file, envelope, [&](const std::string&) -> std::error_code {
        if (!rewrite_keys || write_keys(m_keys_file))
          return {};
        keys_failed = true;
        const std::error_code why = last_keys_write_error();
        return why ? why : std::make_error_code(std::errc::io_error);
      });
    WALLET_THROW_SAVE_ERROR_IF(keys_failed, m_keys_file, last_keys_write_error());
    WALLET_THROW_IF(e, error::file_save_error, m_wallet_file, e);
    if (m_mms_store->get_active())
      m_mms_store->write_to_file(get_multisig_wallet_state(), m_mms_file);
  }
  else
  {
    // The whole new wallet is written and synced before any old file goes: the cache
    // first, so that the new place never holds keys without their cache.
    const std::error_code e = write_file_crash_safe(m_wallet_file, envelope);
    WALLET_THROW_IF(e, error::file_save_error, m_wallet_file, e);
    const bool r = write_keys(m_keys_file);
    WALLET_THROW_SAVE_ERROR_IF(!r, m_keys_file, last_keys_write_error());
    if (had_old_wallet_files && boost::filesystem::exists(old_address_file))
    {
      const std::error_code saved =
        write_wallet_file(m_wallet_file + ".address.txt", m_account.get_public_address_str(m_nettype), false);
      WALLET_THROW_IF(saved, error::file_save_error, m_wallet_file, saved);
    }
    if (m_mms_store->get_active())
      m_mms_store->write_to_file(get_multisig_wallet_state(), m_mms_file);
    if (had_old_wallet_files)
    {
      if (boost::filesystem::exists(old_address_file))
        remove_old_file(old_address_file);
      if (boost::filesystem::exists(old_mms_file))
        remove_old_file(old_mms_file);
      remove_old_file(old_keys_file);
      remove_old_file(old_file);
    }
  }

  if (m_background_sync_type == BackgroundSyncCustomPassword && !m_background_syncing && !m_is_background_wallet)
  {
    try
    {
      WALLET_THROW_IF(!m_custom_background_key, error::wallet_internal_error, "Custom background key not set");
      store_background_cache(*m_custom_background_key, true);
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to update background cache: " << e.what());
    }
  }
}

void vivero2::rewrite(const std::string& wallet_name, const orvik::wipeable_string& password)
{
  rewrite_files(wallet_name,
                [&](const std::string& keys_file) { return store_keys(keys_file, password, m_watch_only); });
}

void vivero2::rewrite(const std::string& wallet_name, const crypto::chacha_key& password_key)
{
  rewrite_files(wallet_name, [&](const std::string& keys_file) { return store_keys_checked(keys_file, password_key); });
}

void vivero2::rewrite_files(const std::string& wallet_name, const std::function<bool(const std::string&)>& write_keys)
{
  if (wallet_name.empty())
    return;
  WALLET_THROW_IF(m_background_syncing || m_is_background_wallet, error::wallet_internal_error,
                  "cannot change wallet settings from background wallet");
  prepare_file_names(wallet_name);
  boost::system::error_code ignored_ec;
  WALLET_THROW_IF(!boost::filesystem::exists(m_keys_file, ignored_ec), error::file_not_found, m_keys_file);
  const bool r = write_keys(m_keys_file);
  WALLET_THROW_SAVE_ERROR_IF(!r, m_keys_file, last_keys_write_error());
  if (m_background_sync_type == BackgroundSyncCustomPassword && m_custom_background_key)
  {
    const std::string background_keys_file = make_background_keys_file_name(wallet_name);
    if (lock_background_keys_file(background_keys_file))
    {
      store_background_keys(*m_custom_background_key);
      store_background_cache(*m_custom_background_key, true);
    }
    else
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Background keys file " << background_keys_file
                                                     << " is opened by another wallet program and cannot be rewritten");
    }
  }
  else if (m_background_sync_type == BackgroundSyncReusePassword)
  {
    reset_background_sync_data(m_background_sync_state);
  }
}

void vivero2::load(const std::string& wallet_name, const orvik::wipeable_string& password, const std::string& keys_buf,
                   const std::string& cache_buffer)
{
  // The keys are unlocked and locked several times under the one password key.
  zazorededa::memory_key_scope memory_keys;
  clear();
  prepare_file_names(wallet_name);
  const bool use_fs = !wallet_name.empty();
  boost::optional<crypto::chacha_key> password_key;
  WALLET_THROW_IF((use_fs && !keys_buf.empty()) || (!use_fs && keys_buf.empty()), error::file_read_error,
                  "must load keys either from file system or from buffer");

  if (use_fs)
  {
    boost::system::error_code e;
    const bool exists = boost::filesystem::exists(m_keys_file, e);
    WALLET_THROW_IF(e || !exists, error::file_not_found, m_keys_file);
    // The lock is kept while the keys are read, so no other program can swap the file. A
    // lock left from a wallet this engine held before is not this file's.
    m_keys_file_lock.reset();
    lock_keys_file();
    throw_unless_keys_file_locked(is_keys_file_locked(), m_keys_file);
    if (!load_keys(m_keys_file, password, password_key))
      WALLET_THROW_IF(true, error::file_read_error, m_keys_file);
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Loaded wallet keys file, with public address: "
                               << m_account.get_public_address_str(m_nettype));
    throw_unless_keys_file_locked(is_keys_file_locked(), m_keys_file);
  }
  else
  {
    boost::optional<crypto::chacha_key> keys_to_encrypt;
    if (!load_keys_buf(keys_buf, password, keys_to_encrypt, password_key))
      WALLET_THROW_IF(true, error::file_read_error, "failed to load keys from buffer");
  }

  // The key that opened the keys file opens the unlock scope too.
  const bool unlock = keeps_keys_encrypted() && !m_is_background_wallet;
  std::unique_ptr<wallet_keys_unlocker> unlocker(password_key ? new wallet_keys_unlocker(*this, unlock, *password_key)
                                                              : new wallet_keys_unlocker(*this, unlock, password));
  password_key = boost::none;
  load_wallet_cache(use_fs, cache_buffer);

  if (!m_persistent_rpc_client_id)
  {
    crypto::random32_unbiased(reinterpret_cast<unsigned char*>(m_rpc_client_secret.data));
    m_daemon_cache.set_client_secret_key(m_rpc_client_secret);
  }
  for (auto& td : m_transfers)
  {
    auto& k = td.m_multisig_k;
    k.erase(std::remove_if(k.begin(), k.end(), [](const rct::key& v) { return v == rct::key{}; }), k.end());
  }

  zazorededa::block genesis;
  WALLET_THROW_IF(!generate_genesis(genesis), error::wallet_internal_error, "Failed to generate genesis block");
  const crypto::hash genesis_hash = zazorededa::get_block_hash(genesis);
  if (m_blockchain.empty())
  {
    m_blockchain.push_back(genesis_hash);
    m_latest_block_reward = zazorededa::get_outs_money_amount(genesis.miner_tx);
  }
  else
  {
    check_genesis(genesis_hash);
  }
  trim_hashchain();

  if (m_subaddress_labels.empty())
    add_subaddress_account(tr("Primary account"));

  if (use_fs)
  {
    try
    {
      m_mms_store->read_from_file(get_multisig_wallet_state(), m_mms_file, m_load_deprecated_formats);
    }
    catch (const std::exception&)
    {
      // The wallet stays usable without its message store.
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to initialize MMS, it will be unusable");
    }
    try
    {
      process_background_cache_on_open();
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to process background cache on open: " << e.what());
    }
  }
}

void vivero2::load_wallet_cache(bool use_fs, const std::string& cache_buffer)
{
  wiped_bytes bytes;
  if (use_fs)
  {
    // Only a cache that does not exist is missing: any other error must not let the next
    // store overwrite a cache that could not be looked at.
    boost::system::error_code e;
    const bool exists = boost::filesystem::exists(m_wallet_file, e);
    WALLET_THROW_IF(e && e != boost::system::errc::no_such_file_or_directory, error::file_read_error, m_wallet_file);
    if (!exists)
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "wallet cache missing: " << m_wallet_file << ", starting with empty blockchain");
      m_account_public_address = m_account.get_keys().m_account_address;
      return;
    }
    const bool r = load_from_file(m_wallet_file, bytes.bytes, std::numeric_limits<std::size_t>::max());
    WALLET_THROW_IF(!r, error::file_read_error, m_wallet_file);
  }
  else
  {
    if (cache_buffer.empty())
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "wallet cache missing: " << m_wallet_file << ", starting with empty blockchain");
      m_account_public_address = m_account.get_keys().m_account_address;
      return;
    }
    bytes.bytes = cache_buffer;
  }

  LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Trying to decrypt cache data");
  const crypto::chacha_key key = get_cache_key();
  auto read_under_key = [&](const std::string& envelope_bytes, wallet_cache_record& record) {
    cache_file_data data;
    if (!parse_cache_file_data(envelope_bytes, data))
      return false;
    wiped_bytes body;
    body.bytes.resize(data.cache_data.size());
    if (!body.bytes.empty())
      crypto::chacha20(data.cache_data.data(), data.cache_data.size(), key, data.iv, &body.bytes[0]);
    try
    {
      return parse_wallet_cache(body.bytes, record);
    }
    catch (const std::exception&)
    {
      return false;
    }
  };

  wallet_cache_record record;
  bool loaded = read_under_key(bytes.bytes, record);
  if (!loaded && use_fs)
  {
    // A password change that stopped between its two renames left the new cache in W.new.
    const std::string pending = m_wallet_file + ".new";
    wiped_bytes pending_bytes;
    boost::system::error_code e;
    if (boost::filesystem::exists(pending, e) &&
        load_from_file(pending, pending_bytes.bytes, std::numeric_limits<std::size_t>::max()))
    {
      wallet_cache_record pending_record;
      if (read_under_key(pending_bytes.bytes, pending_record))
      {
        LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Taking the completed " << pending << " in place of " << m_wallet_file);
        const std::error_code moved = tools::replace_file(pending, m_wallet_file);
        WALLET_THROW_IF(moved, error::file_save_error, m_wallet_file, moved);
        record = std::move(pending_record);
        loaded = true;
      }
    }
  }
  if (!loaded)
    load_older_cache(use_fs, bytes.bytes, key, record);

  take_cache_record(std::move(record));

  // A multisig set-up round writes the keys file, then the cache: one cut between the two
  // is finished here.
  if (m_multisig)
    finish_cut_multisig_round();

  WALLET_THROW_IF(m_account_public_address.m_spend_public_key != m_account.get_keys().m_account_address.m_spend_public_key ||
                    m_account_public_address.m_view_public_key != m_account.get_keys().m_account_address.m_view_public_key,
                  error::wallet_files_doesnt_correspond, m_keys_file, m_wallet_file);
}

void vivero2::take_cache_record(wallet_cache_record&& record)
{
  m_blockchain = record.m_blockchain;
  m_transfers = std::move(record.m_transfers);
  m_account_public_address = record.m_account_public_address;
  m_key_images.clear();
  m_key_images.insert(record.m_key_images.begin(), record.m_key_images.end());
  m_unconfirmed_txs = std::move(record.m_unconfirmed_txs);
  m_payments = std::move(record.m_payments);
  m_tx_secret_keys = std::move(record.m_tx_keys);
  m_confirmed_txs = std::move(record.m_confirmed_txs);
  m_tx_note_texts = std::move(record.m_tx_notes);
  m_pool_payments = std::move(record.m_unconfirmed_payments);
  m_pub_keys.clear();
  m_pub_keys.insert(record.m_pub_keys.begin(), record.m_pub_keys.end());
  m_address_book_rows = std::move(record.m_address_book);
  m_seen_pool_txids[0] = std::move(record.m_scanned_pool_txs[0]);
  m_seen_pool_txids[1] = std::move(record.m_scanned_pool_txs[1]);
  m_subaddresses = std::move(record.m_subaddresses);
  m_subaddress_labels = std::move(record.m_subaddress_labels);
  m_additional_tx_secret_keys = std::move(record.m_additional_tx_keys);
  m_attribute_values = std::move(record.m_attributes);
  m_account_tags = std::move(record.m_account_tags);
  m_ring_scan_done = record.m_ring_history_saved;
  m_latest_block_reward = record.m_last_block_reward;
  m_device_tx_aux = std::move(record.m_tx_device_aux);
  m_device_ki_sync_time = record.m_device_last_key_image_sync;
  m_device_key_images = std::move(record.m_cold_key_images);
  m_rpc_client_secret = record.m_rpc_client_secret_key;
  m_daemon_cache.set_client_secret_key(m_rpc_client_secret);
  m_has_ever_refreshed_from_node = record.m_has_ever_refreshed_from_node;
  m_background_sync_state = std::move(record.m_background_sync_data);
}

void vivero2::change_password(const std::string& filename, const orvik::wipeable_string& original_password,
                              const orvik::wipeable_string& new_password)
{
  WALLET_THROW_IF(m_background_syncing || m_is_background_wallet, error::wallet_internal_error,
                  "cannot change password from background wallet");
  zazorededa::memory_key_scope memory_keys;
  // One derivation for the check and the decryption.
  crypto::chacha_key original_key;
  generate_chacha_key_from_password(original_password, original_key);
  verify_password_with_cached_key(original_key);
  if (m_keys_encrypted)
    decrypt_keys(original_key);
  // The new key serves the keys' protection and the files written under it.
  crypto::chacha_key new_key;
  generate_chacha_key_from_password(new_password, new_key);
  setup_keys(new_key);
  if (!filename.empty())
    store_to(filename, new_key, true);
}
} // namespace tools
