// Making a wallet: the five creation operations, the wallet's kind, key devices, the
// mnemonic seed, the chain of a new wallet, and the ring store the engine owns.
#include <algorithm>
#include <iostream>

#include <boost/filesystem.hpp>
#include "common/rapidjson_headers.h"

#include "crypto/chacha.h"
#include "crypto/crypto-ops.h"
#include "crypto/keccak.h"
#include "crypto/passphrase_key.h"
#include "device/memory_key_scope.h"
#include "mnemonics/electrum-words.h"
#include "multisig/multisig_rounds.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "orvik/span.h"
#include "ringct/rctOps.h"
#include "wallet/files/keys_file.h"
#include "wallet/multisig/multisig_records.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/genesis_block.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
namespace
{
// Existence without raising: an error counts as absent.
bool exists_quietly(const std::string& path)
{
  boost::system::error_code ec;
  return boost::filesystem::exists(path, ec);
}

struct generate_wiped_bytes
{
  std::string text;
  ~generate_wiped_bytes()
  {
    if (!text.empty())
      memwipe(&text[0], text.size());
  }
};
} // namespace

void vivero2::new_wallet_prologue(const std::string& wallet_)
{
  clear();
  prepare_file_names(wallet_);
  if (wallet_.empty())
    return;
  WALLET_THROW_IF(exists_quietly(m_wallet_file), error::file_exists, m_wallet_file);
  WALLET_THROW_IF(exists_quietly(m_keys_file), error::file_exists, m_keys_file);
}

bool vivero2::address_file_wanted(bool create_address_file) const
{
  return create_address_file || m_nettype != zazorededa::MAINNET;
}

void vivero2::new_wallet_epilogue(const std::string& wallet_, const orvik::wipeable_string& password,
                                  bool watch_only, bool create_address_file,
                                  const std::function<void()>& after_keys_file)
{
  zazorededa::memory_key_scope memory_keys;
  crypto::chacha_key key;
  generate_chacha_key_from_password(password, key);
  setup_keys(key);
  create_keys_file(wallet_, watch_only, key, create_address_file);
  if (after_keys_file)
    after_keys_file();
  setup_new_blockchain();
  if (!wallet_.empty())
    store();
}

crypto::secret_key vivero2::generate(const std::string& wallet_, const orvik::wipeable_string& password,
                                     const crypto::secret_key& recovery_param, bool recover, bool two_random,
                                     bool create_address_file)
{
  new_wallet_prologue(wallet_);
  const crypto::secret_key retval = m_account.generate(recovery_param, recover, two_random);
  init_type(hw::device::SOFTWARE);
  // A new wallet need not scan the chain's past; a recovered one scans from the height
  // its caller set (0: from the start).
  if (m_refresh_from_block_height == 0 && !recover)
    m_refresh_from_block_height = estimate_blockchain_height();
  new_wallet_epilogue(wallet_, password, false, address_file_wanted(create_address_file));
  return retval;
}

void vivero2::generate(const std::string& wallet_, const orvik::wipeable_string& password,
                       const zazorededa::account_public_address& account_public_address,
                       const crypto::secret_key& viewkey, bool create_address_file)
{
  new_wallet_prologue(wallet_);
  m_account.create_from_viewkey(account_public_address, viewkey);
  init_type(hw::device::SOFTWARE);
  m_watch_only = true;
  m_account_public_address = account_public_address;
  new_wallet_epilogue(wallet_, password, true, address_file_wanted(create_address_file));
}

void vivero2::generate(const std::string& wallet_, const orvik::wipeable_string& password,
                       const zazorededa::account_public_address& account_public_address,
                       const crypto::secret_key& spendkey, const crypto::secret_key& viewkey,
                       bool create_address_file)
{
  new_wallet_prologue(wallet_);
  m_account.create_from_keys(account_public_address, spendkey, viewkey);
  init_type(hw::device::SOFTWARE);
  m_account_public_address = account_public_address;
  new_wallet_epilogue(wallet_, password, false, create_address_file);
}

void vivero2::generate(const std::string& wallet_, const orvik::wipeable_string& password,
                       const orvik::wipeable_string& multisig_data, bool create_address_file)
{
  new_wallet_prologue(wallet_);
  m_account.generate(rct::rct2sk(rct::Z), true, false);

  multisig_restore_data blob;
  const std::string failed = read_multisig_restore_blob(multisig_data, blob);
  if (!failed.empty())
  {
    WALLET_THROW_AT_SITE_(failed + ". THROW EXCEPTION: error::invalid_multisig_seed", error::invalid_multisig_seed);
  }

  m_account.make_multisig(blob.view_secret_key, blob.spend_secret_key, blob.spend_public_key, blob.multisig_keys);
  init_type(hw::device::SOFTWARE);
  m_multisig = true;
  m_multisig_threshold = blob.threshold;
  m_multisig_signers = blob.signers;
  // A wallet restored from its blob counts as fully set up.
  m_multisig_rounds_passed = multisig::multisig_setup_rounds_required(blob.total, blob.threshold);
  memwipe(&blob.spend_secret_key, sizeof(blob.spend_secret_key));
  memwipe(&blob.view_secret_key, sizeof(blob.view_secret_key));
  for (crypto::secret_key& k : blob.multisig_keys)
    memwipe(&k, sizeof(k));
  new_wallet_epilogue(wallet_, password, false, address_file_wanted(create_address_file));
}

void vivero2::restore(const std::string& wallet_, const orvik::wipeable_string& password,
                      const std::string& device_name, bool create_address_file)
{
  new_wallet_prologue(wallet_);
  hw::device& hwdev = lookup_device(device_name);
  hwdev.set_name(device_name);
  hwdev.set_network_type(m_nettype);
  hwdev.set_derivation_path(m_device_derivation_path);
  hwdev.set_callback(get_device_callback());
  m_account.create_from_device(hwdev);
  init_type(m_account.get_device().get_type());
  m_device_name = device_name;
  new_wallet_epilogue(wallet_, password, false, address_file_wanted(create_address_file), [this] {
    // After the keys file: it keeps the values set before; the next write stores these.
    if (m_subaddress_lookahead_major == 50 && m_subaddress_lookahead_minor == 200)
    {
      m_subaddress_lookahead_major = 5;
      m_subaddress_lookahead_minor = 20;
    }
  });
}

void vivero2::init_type(hw::device::device_type device_type)
{
  m_account_public_address = m_account.get_keys().m_account_address;
  m_watch_only = false;
  m_multisig = false;
  m_multisig_threshold = 0;
  m_multisig_signers.clear();
  m_original_keys_available = false;
  key_on_device = device_type;
}

bool vivero2::reconnect_device()
{
  hw::device& hwdev = lookup_device(m_device_name);
  hwdev.set_name(m_device_name);
  hwdev.set_network_type(m_nettype);
  hwdev.set_derivation_path(m_device_derivation_path);
  hwdev.set_callback(get_device_callback());
  if (!hwdev.init())
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Could not init device");
    return false;
  }
  if (!hwdev.connect())
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Could not connect to the device");
    return false;
  }
  m_account.set_device(hwdev);
  return true;
}

void vivero2::device_show_address(std::uint32_t account_index, std::uint32_t address_index,
                                  const boost::optional<crypto::hash8>& payment_id)
{
  if (key_on_device == hw::device::SOFTWARE)
    return;
  std::optional<crypto::hash8> id;
  if (payment_id)
    id = *payment_id;
  m_account.get_device().display_address({account_index, address_index}, id);
}

bool vivero2::query_device(hw::device::device_type& device_type, const std::string& keys_file_name,
                           const orvik::wipeable_string& password, std::uint64_t kdf_rounds)
{
  std::string buf;
  const bool r = load_from_file(keys_file_name, buf, 1000000000);
  WALLET_THROW_IF(!r, error::file_read_error, keys_file_name);

  keys_file_data keys_file_data;
  const bool parsed = ::serialization::parse_binary(buf, keys_file_data);
  WALLET_THROW_IF(!parsed, error::wallet_internal_error,
                  "internal error: failed to deserialize \"" + keys_file_name + '"');

  crypto::chacha_key key;
  crypto::generate_chacha_key(password.data(), password.size(), key, kdf_rounds);
  generate_wiped_bytes account_data;
  account_data.text.resize(keys_file_data.account_data.size());
  if (!account_data.text.empty())
    crypto::chacha20(keys_file_data.account_data.data(), keys_file_data.account_data.size(), key,
                     keys_file_data.iv, &account_data.text[0]);
  rapidjson::Document json;
  json.Parse(account_data.text.data(), account_data.text.size());
  if (json.HasParseError() || !json.IsObject())
  {
    // The oldest files were enciphered with eight rounds.
    if (!account_data.text.empty())
      crypto::chacha8(keys_file_data.account_data.data(), keys_file_data.account_data.size(), key,
                      keys_file_data.iv, &account_data.text[0]);
    json.Parse(account_data.text.data(), account_data.text.size());
  }
  memwipe(key.data(), key.size());
  device_type = hw::device::SOFTWARE;

  generate_wiped_bytes record;
  if (!json.HasParseError() && json.IsObject())
  {
    if (json.HasMember("key_data") && json["key_data"].IsString())
      record.text.assign(json["key_data"].GetString(), json["key_data"].GetStringLength());
    if (json.HasMember("key_on_device"))
    {
      const rapidjson::Value& field = json["key_on_device"];
      if (!field.IsInt())
      {
        LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Field " << "key_on_device" << " found in JSON, but not " << "Int");
        return false;
      }
      device_type = static_cast<hw::device::device_type>(field.GetInt());
    }
  }
  else
  {
    record.text = account_data.text;
  }

  zazorededa::account_base account;
  const bool loaded = load_account_record(account, record.text);
  account.get_keys_mut().m_spend_secret_key = crypto::secret_key();
  account.get_keys_mut().m_view_secret_key = crypto::secret_key();
  return loaded;
}

bool vivero2::is_deterministic() const
{
  crypto::secret_key second;
  keccak(reinterpret_cast<const std::uint8_t*>(&m_account.get_keys().m_spend_secret_key), sizeof(crypto::secret_key),
         reinterpret_cast<std::uint8_t*>(&second), sizeof(crypto::secret_key));
  sc_reduce32(reinterpret_cast<std::uint8_t*>(&second));
  const bool deterministic = second == m_account.get_keys().m_view_secret_key;
  memwipe(&second, sizeof(second));
  return deterministic;
}

bool vivero2::get_seed(orvik::wipeable_string& electrum_words, const orvik::wipeable_string& passphrase) const
{
  if (!is_deterministic())
  {
    std::cout << "This is not a deterministic wallet" << std::endl;
    return false;
  }
  if (seed_language.empty())
  {
    std::cout << "seed_language not set" << std::endl;
    return false;
  }
  crypto::secret_key key = m_account.get_keys().m_spend_secret_key;
  if (!passphrase.empty())
    key = zazorededa::encrypt_key(key, passphrase);
  const bool ok = crypto::ElectrumWords::bytes_to_words(key, electrum_words, seed_language);
  memwipe(&key, sizeof(key));
  if (!ok)
  {
    std::cout << "Failed to create seed from key for language: " << seed_language << std::endl;
    return false;
  }
  return true;
}

bool vivero2::generate_genesis(zazorededa::block& b) const
{
  const zazorededa::config_t& config = zazorededa::get_config(m_nettype);
  return zazorededa::generate_genesis_block(b, config.GENESIS_TX, config.GENESIS_NONCE);
}

void vivero2::setup_new_blockchain()
{
  zazorededa::block b;
  generate_genesis(b);
  m_blockchain.push_back(zazorededa::get_block_hash(b));
  m_latest_block_reward = zazorededa::get_outs_money_amount(b.miner_tx);
  add_subaddress_account(tr("Primary account"));
  scan_genesis_transaction_if_owned();
}

void vivero2::check_genesis(const crypto::hash& genesis_hash) const
{
  const std::string what_happened = "Genesis block mismatch. You probably use wallet without testnet (or stagenet) "
                                    "flag with blockchain from test (or stage) network or vice versa";
  // The stored id, also when the chain holds none at the moment.
  if (genesis_hash != m_blockchain.stored_genesis())
    WALLET_THROW_AT_SITE_("genesis_hash != m_blockchain.genesis(). THROW EXCEPTION: error::wallet_internal_error",
                          error::wallet_internal_error, what_happened);
}

} // namespace tools
