// The keys file: building the enciphered settings document, writing it over the old file
// without a window in which another program could take the wallet, and reading every
// form it has had back into the engine.
#include <cstring>
#include <limits>

#include <boost/filesystem.hpp>
#include "common/rapidjson_headers.h"

#include "crypto/random.h"
#include "orvik/hex.h"
#include "orvik/memwipe.h"
#include "orvik/string_tools.h"
#include "wallet/files/keys_file.h"
#include "wallet/files/wallet_file_writing.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

namespace tools
{
namespace
{
using json_value = rapidjson::Value;

void add_member(rapidjson::Document& doc, const char* name, json_value&& value)
{
  doc.AddMember(json_value(name, doc.GetAllocator()).Move(), value, doc.GetAllocator());
}

void add_int(rapidjson::Document& doc, const char* name, std::int32_t v)
{
  json_value value;
  value.SetInt(v);
  add_member(doc, name, std::move(value));
}

void add_flag(rapidjson::Document& doc, const char* name, bool v)
{
  add_int(doc, name, v ? 1 : 0);
}

void add_uint(rapidjson::Document& doc, const char* name, std::uint32_t v)
{
  json_value value;
  value.SetUint(v);
  add_member(doc, name, std::move(value));
}

void add_uint64(rapidjson::Document& doc, const char* name, std::uint64_t v)
{
  json_value value;
  value.SetUint64(v);
  add_member(doc, name, std::move(value));
}

void add_double(rapidjson::Document& doc, const char* name, double v)
{
  json_value value;
  value.SetDouble(v);
  add_member(doc, name, std::move(value));
}

void add_string(rapidjson::Document& doc, const char* name, const std::string& v)
{
  json_value value;
  value.SetString(v.data(), static_cast<rapidjson::SizeType>(v.size()), doc.GetAllocator());
  add_member(doc, name, std::move(value));
}

// Reads of one member. A wrong type stops the load with the usual line; found says
// whether the member was there.
enum class member_kind
{
  Int,
  Uint,
  Uint64,
  Double,
  String
};

const char* kind_name(member_kind k)
{
  switch (k)
  {
  case member_kind::Int: return "Int";
  case member_kind::Uint: return "Uint";
  case member_kind::Uint64: return "Uint64";
  case member_kind::Double: return "Double";
  case member_kind::String: return "String";
  }
  return "";
}

bool has_kind(const json_value& v, member_kind k)
{
  switch (k)
  {
  case member_kind::Int: return v.IsInt();
  case member_kind::Uint: return v.IsUint();
  case member_kind::Uint64: return v.IsUint64();
  case member_kind::Double: return v.IsDouble();
  case member_kind::String: return v.IsString();
  }
  return false;
}

struct member_reader
{
  const rapidjson::Document& doc;

  // nullptr when missing; throws member_failure (caught by the loader) on a wrong type.
  const json_value* find(const char* name, member_kind kind, bool mandatory) const
  {
    const auto it = doc.FindMember(name);
    if (it == doc.MemberEnd())
    {
      if (mandatory)
      {
        LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Field " << name << " not found in JSON");
        throw failure();
      }
      return nullptr;
    }
    if (!has_kind(it->value, kind))
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Field " << name << " found in JSON, but not " << kind_name(kind));
      throw failure();
    }
    return &it->value;
  }
  struct failure
  {
  };

  template <typename T>
  void flag(const char* name, T& out, bool absent) const
  {
    const json_value* v = find(name, member_kind::Int, false);
    out = v ? v->GetInt() != 0 : absent;
  }
  bool flag_if(const char* name, bool& out) const
  {
    const json_value* v = find(name, member_kind::Int, false);
    if (v)
      out = v->GetInt() != 0;
    return v != nullptr;
  }
  std::int32_t int32(const char* name, std::int32_t absent) const
  {
    const json_value* v = find(name, member_kind::Int, false);
    return v ? v->GetInt() : absent;
  }
  std::uint32_t uint32(const char* name, std::uint32_t absent) const
  {
    const json_value* v = find(name, member_kind::Uint, false);
    return v ? v->GetUint() : absent;
  }
  std::uint64_t uint64(const char* name, std::uint64_t absent) const
  {
    const json_value* v = find(name, member_kind::Uint64, false);
    return v ? v->GetUint64() : absent;
  }
  double dbl(const char* name, double absent) const
  {
    const json_value* v = find(name, member_kind::Double, false);
    return v ? v->GetDouble() : absent;
  }
  const json_value* string(const char* name, bool mandatory) const { return find(name, member_kind::String, mandatory); }
};

std::string string_of(const json_value& v)
{
  return std::string(v.GetString(), v.GetStringLength());
}

bool parse_json_object(const std::string& text, rapidjson::Document& doc)
{
  doc.Parse(text.data(), text.size());
  return !doc.HasParseError() && doc.IsObject();
}

// 0 not JSON, 1 a JSON value other than an object, 2 an object.
int json_shape(const std::string& text, rapidjson::Document& doc)
{
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError())
    return 0;
  return doc.IsObject() ? 2 : 1;
}

std::string network_name(std::uint8_t code, bool capital)
{
  switch (code)
  {
  case zazorededa::MAINNET: return capital ? "Mainnet" : "mainnet";
  case zazorededa::TESTNET: return capital ? "Testnet" : "testnet";
  default: return capital ? "Stagenet" : "stagenet";
  }
}

std::string decipher(const std::string& data, const crypto::chacha_key& key, const crypto::chacha_iv& iv, bool old_form)
{
  std::string out(data.size(), '\0');
  if (data.empty())
    return out;
  if (old_form)
    crypto::chacha8(data.data(), data.size(), key, iv, &out[0]);
  else
    crypto::chacha20(data.data(), data.size(), key, iv, &out[0]);
  return out;
}

// Wipes a string holding key material when it goes.
struct wiped_text
{
  std::string text;
  ~wiped_text()
  {
    if (!text.empty())
      memwipe(&text[0], text.size());
  }
};

// Decrypts the keys file body the way the reader recognises its forms: the current
// document, the old bare account record, or a background keys file.
struct deciphered_keys
{
  wiped_text plain;
  crypto::chacha_key key;
  bool background = false;
};

void decipher_keys_file(const vivero2::keys_file_data& data, const orvik::wipeable_string& password,
                        std::uint64_t kdf_rounds, deciphered_keys& out)
{
  crypto::generate_chacha_key(password.data(), password.size(), out.key, kdf_rounds);
  out.plain.text = decipher(data.account_data, out.key, data.iv, false);
  rapidjson::Document doc;
  if (parse_json_object(out.plain.text, doc))
    return;
  out.plain.text = decipher(data.account_data, out.key, data.iv, true);
  zazorededa::account_base scratch;
  if (load_account_record(scratch, out.plain.text))
    return;
  // The custom background key is made from the same password key: no second slow hash.
  const crypto::chacha_key background_key = derive_cache_key(out.key, CUSTOM_BACKGROUND_KEY_TAG);
  wiped_text attempt;
  attempt.text = decipher(data.account_data, background_key, data.iv, false);
  if (parse_json_object(attempt.text, doc))
  {
    out.plain.text.swap(attempt.text);
    out.key = background_key;
    out.background = true;
  }
  else
  {
    // Keep the last attempt: it decides between "not JSON" and "not an object" below.
    out.plain.text.swap(attempt.text);
  }
}
} // namespace

// ---------------------------------------------------------------- writing

boost::optional<vivero2::keys_file_data> vivero2::get_keys_file_data(const crypto::chacha_key& key, bool watch_only,
                                                                     bool background_keys_file)
{
  zazorededa::account_base account = m_account;
  if (watch_only || background_keys_file)
  {
    if (m_keys_encrypted)
      account.decrypt_keys_but_viewkey(key);
    account.forget_spend_key();
    account.encrypt_keys(key);
  }
  else if (m_keys_encrypted)
    account.reencrypt_keys_from_all_but_viewkey(key);
  else
    account.encrypt_keys(key);

  wiped_text account_record;
  if (!store_account_record(account, account_record.text))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "failed to serialize wallet keys");
    return boost::none;
  }

  rapidjson::Document doc;
  doc.SetObject();
  add_string(doc, "key_data", account_record.text);
  if (!seed_language.empty())
    add_string(doc, "seed_language", seed_language);
  add_int(doc, "key_on_device", static_cast<std::int32_t>(key_on_device));
  add_flag(doc, "watch_only", watch_only || m_watch_only);
  add_flag(doc, "multisig", m_multisig);
  add_uint(doc, "multisig_threshold", m_multisig_threshold);
  if (m_multisig)
  {
    std::string signers, derivations;
    if (!::serialization::dump_binary(m_multisig_signers, signers))
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "failed to serialize wallet multisig signers");
      return boost::none;
    }
    add_string(doc, "multisig_signers", signers);
    if (!::serialization::dump_binary(m_multisig_derivations, derivations))
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "failed to serialize wallet multisig derivations");
      return boost::none;
    }
    add_string(doc, "multisig_derivations", derivations);
    add_uint(doc, "multisig_rounds_passed", m_multisig_rounds_passed);
  }
  add_flag(doc, "always_confirm_transfers", m_always_confirm_transfers);
  add_flag(doc, "print_ring_members", m_print_ring_members);
  add_flag(doc, "store_tx_info", m_store_tx_info);
  add_uint(doc, "default_mixin", m_default_mixin);
  add_uint(doc, "default_priority", m_default_priority);
  add_flag(doc, "auto_refresh", m_auto_refresh);
  add_int(doc, "refresh_type", m_refresh_type);
  add_uint64(doc, "refresh_height", m_refresh_from_block_height);
  add_uint64(doc, "skip_to_height", m_skip_to_height);
  add_flag(doc, "confirm_non_default_ring_size", m_confirm_non_default_ring_size);
  add_int(doc, "ask_password", m_ask_password);
  add_uint64(doc, "max_reorg_depth", m_max_reorg_depth);
  add_uint(doc, "min_output_count", m_min_output_count);
  add_uint64(doc, "min_output_value", m_min_output_value);
  add_int(doc, "default_decimal_point", static_cast<std::int32_t>(zazorededa::get_default_decimal_point()));
  add_flag(doc, "merge_destinations", m_merge_destinations);
  add_flag(doc, "confirm_backlog", m_confirm_backlog);
  add_uint(doc, "confirm_backlog_threshold", m_confirm_backlog_threshold);
  add_flag(doc, "confirm_export_overwrite", m_confirm_export_overwrite);
  add_flag(doc, "auto_low_priority", m_auto_low_priority);
  add_uint(doc, "nettype", static_cast<std::uint8_t>(m_nettype));
  add_flag(doc, "segregate_pre_fork_outputs", m_segregate_pre_fork_outputs);
  add_flag(doc, "key_reuse_mitigation2", m_key_reuse_mitigation2);
  add_uint(doc, "segregation_height", static_cast<std::uint32_t>(m_segregation_height));
  add_flag(doc, "ignore_fractional_outputs", m_ignore_fractional_outputs);
  add_uint64(doc, "ignore_outputs_above", m_ignore_outputs_above);
  add_uint64(doc, "ignore_outputs_below", m_ignore_outputs_below);
  add_flag(doc, "track_uses", m_track_uses);
  add_int(doc, "background_sync_type", m_background_sync_type);
  add_flag(doc, "show_wallet_name_when_locked", m_show_wallet_name_when_locked);
  add_uint(doc, "inactivity_lock_timeout", m_inactivity_lock_timeout);
  add_int(doc, "setup_background_mining", m_setup_background_mining);
  add_uint(doc, "subaddress_lookahead_major", static_cast<std::uint32_t>(m_subaddress_lookahead_major));
  add_uint(doc, "subaddress_lookahead_minor", static_cast<std::uint32_t>(m_subaddress_lookahead_minor));
  add_flag(doc, "original_keys_available", m_original_keys_available);
  add_int(doc, "export_format", m_export_format);
  add_flag(doc, "load_deprecated_formats", m_load_deprecated_formats);
  add_int(doc, "encrypted_secret_keys", 1);
  add_string(doc, "device_name", m_device_name);
  add_string(doc, "device_derivation_path", m_device_derivation_path);
  if (m_original_keys_available)
  {
    add_string(doc, "original_address", zazorededa::get_account_address_as_str(m_nettype, false, m_original_address));
    wiped_text hex;
    hex.text = orvik::to_hex::string(orvik::as_byte_span(m_original_view_secret_key));
    add_string(doc, "original_view_secret_key", hex.text);
  }
  add_flag(doc, "persistent_rpc_client_id", m_persistent_rpc_client_id);
  add_double(doc, "auto_mine_for_rpc_payment", m_auto_mine_for_rpc_payment_threshold);
  add_uint64(doc, "credits_target", m_credits_target);
  add_flag(doc, "enable_multisig", m_enable_multisig);
  if (m_background_sync_type == BackgroundSyncCustomPassword && !background_keys_file && m_custom_background_key)
    add_string(doc, "custom_background_key",
               std::string(reinterpret_cast<const char*>(m_custom_background_key->data()), 32));

  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  doc.Accept(writer);

  keys_file_data data;
  crypto::generate_random_bytes_thread_safe(sizeof(data.iv), reinterpret_cast<std::uint8_t*>(&data.iv));
  const std::size_t length = buffer.GetSize();
  data.account_data.resize(length);
  if (length)
    crypto::chacha20(buffer.GetString(), length, key, data.iv, &data.account_data[0]);
  // The clear document held the enciphered keys only, but the settings need not linger.
  memwipe(const_cast<char*>(buffer.GetString()), length);
  return data;
}

boost::optional<vivero2::keys_file_data> vivero2::get_keys_file_data(const orvik::wipeable_string& password,
                                                                     bool watch_only)
{
  crypto::chacha_key key;
  generate_chacha_key_from_password(password, key);
  verify_password_with_cached_key(key);
  return get_keys_file_data(key, watch_only, false);
}

bool vivero2::store_keys(const std::string& keys_file_name, const crypto::chacha_key& key, bool watch_only,
                         bool background_keys_file)
{
  last_keys_write_error().clear();
  const auto data = get_keys_file_data(key, watch_only, background_keys_file);
  if (!data)
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "failed to generate wallet keys data");
    return false;
  }
  return store_keys_file_data(keys_file_name, *data, background_keys_file);
}

bool vivero2::store_keys_checked(const std::string& keys_file_name, const crypto::chacha_key& password_key)
{
  // The password form's check, on the key its caller derived.
  last_keys_write_error().clear();
  verify_password_with_cached_key(password_key);
  return store_keys(keys_file_name, password_key, m_watch_only, false);
}

bool vivero2::store_keys(const std::string& keys_file_name, const orvik::wipeable_string& password, bool watch_only)
{
  last_keys_write_error().clear();
  const auto data = get_keys_file_data(password, watch_only);
  if (!data)
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "failed to generate wallet keys data");
    return false;
  }
  return store_keys_file_data(keys_file_name, *data, false);
}

bool vivero2::store_keys_file_data(const std::string& keys_file_name, const keys_file_data& keys_file_data,
                                   bool background_keys_file)
{
  std::error_code& reason = last_keys_write_error();
  reason.clear();
  std::string buf;
  if (!::serialization::dump_binary(keys_file_data, buf))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "failed to generate wallet keys file " << keys_file_name + ".new");
    return false;
  }

  // The lock is taken on the new file before it replaces the old one, so the wallet is
  // never without its lock: the lock follows the file through the rename.
  std::unique_ptr<tools::file_locker>& slot = background_keys_file ? m_background_keys_file_lock : m_keys_file_lock;
  const bool own_file = background_keys_file || keys_file_name == m_keys_file;
  const bool take_lock = own_file && (background_keys_file || !m_wallet_file.empty());
  std::unique_ptr<tools::file_locker> new_lock;
  bool written = false;
  reason = write_wallet_file(keys_file_name, buf, m_export_format != Binary,
                             [&](const std::string& new_name) -> std::error_code {
                               written = true;
                               if (!take_lock)
                                 return {};
                               new_lock.reset(new tools::file_locker(new_name));
                               if (new_lock->locked())
                                 return {};
                               return std::make_error_code(std::errc::resource_unavailable_try_again);
                             });
  if (reason)
  {
    if (written)
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "failed to update wallet keys file " << keys_file_name);
    else
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "failed to generate wallet keys file " << keys_file_name + ".new");
    return false;
  }
  if (new_lock)
    slot = std::move(new_lock);
  return true;
}

void vivero2::create_keys_file(const std::string& wallet_, bool watch_only, const orvik::wipeable_string& password,
                               bool create_address_file)
{
  if (wallet_.empty())
    return;
  crypto::chacha_key key;
  generate_chacha_key_from_password(password, key);
  create_keys_file(wallet_, watch_only, key, create_address_file);
}

void vivero2::create_keys_file(const std::string& wallet_, bool watch_only, const crypto::chacha_key& password_key,
                               bool create_address_file)
{
  if (wallet_.empty())
    return;
  verify_password_with_cached_key(password_key);
  const bool r = store_keys(m_keys_file, password_key, watch_only, false);
  WALLET_THROW_SAVE_ERROR_IF(!r, m_keys_file, last_keys_write_error());
  if (create_address_file)
  {
    if (!save_to_file(m_wallet_file + ".address.txt", m_account.get_public_address_str(m_nettype), true))
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "String with address text not saved");
  }
}

void vivero2::write_watch_only_wallet(const std::string& wallet_name, const orvik::wipeable_string& password,
                                      std::string& new_keys_filename)
{
  prepare_file_names(wallet_name);
  new_keys_filename = m_wallet_file + "-watchonly.keys";
  boost::system::error_code ignored;
  const bool watch_only_keys_file_exists = boost::filesystem::exists(new_keys_filename, ignored);
  WALLET_THROW_IF(watch_only_keys_file_exists, error::file_save_error, new_keys_filename);
  const bool r = store_keys(new_keys_filename, password, true);
  WALLET_THROW_SAVE_ERROR_IF(!r, new_keys_filename, last_keys_write_error());
}

// ---------------------------------------------------------------- reading

bool vivero2::load_keys(const std::string& keys_file_name, const orvik::wipeable_string& password)
{
  boost::optional<crypto::chacha_key> password_key;
  const bool loaded = load_keys(keys_file_name, password, password_key);
  password_key = boost::none;
  return loaded;
}

bool vivero2::load_keys(const std::string& keys_file_name, const orvik::wipeable_string& password,
                        boost::optional<crypto::chacha_key>& password_key)
{
  wiped_text keys_file_buf;
  const bool r = load_from_file(keys_file_name, keys_file_buf.text, 1000000000);
  WALLET_THROW_IF(!r, error::file_read_error, keys_file_name);

  boost::optional<crypto::chacha_key> keys_to_encrypt;
  const bool loaded = load_keys_buf(keys_file_buf.text, password, keys_to_encrypt, password_key);
  if (loaded && keys_to_encrypt)
  {
    // What store_keys by password checks, with the key this load derived.
    bool stored = false;
    if (password_key)
    {
      verify_password_with_cached_key(*password_key);
      stored = store_keys(keys_file_name, *password_key, m_watch_only, false);
    }
    else
      stored = store_keys(keys_file_name, password, m_watch_only);
    if (!stored)
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Error saving keys file with encrypted keys, not fatal");
  }
  keys_to_encrypt = boost::none;
  return loaded;
}

bool vivero2::load_keys_buf(const std::string& keys_buf, const orvik::wipeable_string& password)
{
  boost::optional<crypto::chacha_key> keys_to_encrypt;
  return load_keys_buf(keys_buf, password, keys_to_encrypt);
}

bool vivero2::load_keys_buf(const std::string& keys_buf, const orvik::wipeable_string& password,
                            boost::optional<crypto::chacha_key>& keys_to_encrypt)
{
  boost::optional<crypto::chacha_key> password_key;
  const bool loaded = load_keys_buf(keys_buf, password, keys_to_encrypt, password_key);
  password_key = boost::none;
  return loaded;
}

// The JSON fields of a keys file, the reader over them and what the steps take out.
struct vivero2::keys_file_fields
{
  const rapidjson::Document& doc;
  std::string& account_text;
  bool& encrypted_secret_keys;
};

bool vivero2::load_keys_buf(const std::string& keys_buf, const orvik::wipeable_string& password,
                            boost::optional<crypto::chacha_key>& keys_to_encrypt,
                            boost::optional<crypto::chacha_key>& password_key)
{
  keys_file_data keys_data;
  const bool r = ::serialization::parse_binary(keys_buf, keys_data);
  WALLET_THROW_IF(!r, error::wallet_internal_error, "internal error: failed to deserialize keys buffer");

  deciphered_keys plain;
  decipher_keys_file(keys_data, password, m_kdf_rounds, plain);
  m_is_background_wallet = plain.background;
  m_background_syncing = plain.background;

  bool encrypted_secret_keys = false;
  wiped_text account_bytes;
  rapidjson::Document doc;
  const int shape = json_shape(plain.plain.text, doc);
  if (shape == 0)
  {
    // The old form: the account record alone, keys in clear.
    set_legacy_keys_defaults();
    account_bytes.text = plain.plain.text;
  }
  else if (shape == 1)
  {
    WALLET_THROW(error::wallet_internal_error, "invalid password");
  }
  else
  {
    keys_file_fields fields{doc, account_bytes.text, encrypted_secret_keys};
    try
    {
      if (!read_keys_file_account(fields))
        return false;
      read_keys_file_preferences(fields);
      if (!read_keys_file_device_settings(fields))
        return false;
      if (!read_keys_file_background_settings(fields))
        return false;
    }
    catch (const member_reader::failure&)
    {
      return false;
    }
  }

  const bool loaded = load_account_record(m_account, account_bytes.text);
  WALLET_THROW_IF(!loaded, error::invalid_password);
  m_keys_encrypted = false;

  connect_keys_file_device();

  if (encrypted_secret_keys)
    m_account.get_keys_mut().decrypt(plain.key);
  else
    keys_to_encrypt = plain.key;

  verify_loaded_keys();

  if (m_is_background_wallet)
    m_custom_background_key = plain.key;
  else
  {
    // The key that opened the file is the password key: no second derivation.
    setup_keys(plain.key);
    password_key = plain.key;
  }
  return true;
}

void vivero2::set_legacy_keys_defaults()
{
  m_keys_from_legacy_format = true;
  m_watch_only = false;
  m_multisig = false;
  m_multisig_threshold = 0;
  m_multisig_signers.clear();
  m_multisig_derivations.clear();
  m_multisig_rounds_passed = 0;
  m_always_confirm_transfers = false;
  m_print_ring_members = false;
  m_store_tx_info = true;
  m_default_mixin = 0;
  m_default_priority = 0;
  m_auto_refresh = true;
  m_refresh_type = scan_coinbase_optimized;
  m_refresh_from_block_height = 0;
  m_skip_to_height = 0;
  m_confirm_non_default_ring_size = true;
  m_ask_password = prompt_and_keep_keys_encrypted;
  zazorededa::set_default_decimal_point(8);
  m_max_reorg_depth = 100;
  m_min_output_count = 0;
  m_min_output_value = 0;
  m_merge_destinations = false;
  m_confirm_backlog = true;
  m_confirm_backlog_threshold = 0;
  m_confirm_export_overwrite = true;
  m_auto_low_priority = true;
  m_segregate_pre_fork_outputs = true;
  m_key_reuse_mitigation2 = true;
  m_segregation_height = 0;
  m_ignore_fractional_outputs = true;
  m_ignore_outputs_above = 10000000000000000ull;
  m_ignore_outputs_below = 0;
  m_track_uses = false;
  m_background_sync_type = BackgroundSyncOff;
  m_show_wallet_name_when_locked = false;
  m_inactivity_lock_timeout = 90;
  m_setup_background_mining = mining_choice_not_made;
  m_subaddress_lookahead_major = 50;
  m_subaddress_lookahead_minor = 200;
  m_original_keys_available = false;
  m_export_format = Binary;
  m_load_deprecated_formats = false;
  m_device_name = "";
  m_device_derivation_path = "";
  key_on_device = hw::device::SOFTWARE;
  m_persistent_rpc_client_id = false;
  m_auto_mine_for_rpc_payment_threshold = -1.0f;
  m_credits_target = 0;
  m_enable_multisig = false;
  m_tolerate_version_mismatch = false;
  m_custom_background_key = boost::none;
}

bool vivero2::read_keys_file_account(keys_file_fields& f)
{
  const member_reader read{f.doc};
  const json_value* key_data = read.string("key_data", true);
  f.account_text = string_of(*key_data);

  if (const json_value* v = read.find("key_on_device", member_kind::Int, false))
    key_on_device = static_cast<hw::device::device_type>(v->GetInt());
  if (const json_value* v = read.string("seed_language", false))
    set_seed_language(string_of(*v));
  read.flag("watch_only", m_watch_only, false);
  read.flag("multisig", m_multisig, false);
  m_multisig_threshold = read.uint32("multisig_threshold", 0);
  if (m_multisig && !f.doc.HasMember("multisig_threshold"))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Field multisig_threshold not found in JSON");
    return false;
  }
  m_multisig_rounds_passed = read.uint32("multisig_rounds_passed", 0);
  if (m_multisig)
  {
    const json_value* signers = read.string("multisig_signers", true);
    if (!::serialization::parse_binary(string_of(*signers), m_multisig_signers))
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Field multisig_signers found in JSON, but failed to parse");
      return false;
    }
    if (const json_value* derivations = read.string("multisig_derivations", false))
    {
      if (!::serialization::parse_binary(string_of(*derivations), m_multisig_derivations))
      {
        LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Field multisig_derivations found in JSON, but failed to parse");
        return false;
      }
    }
  }
  return true;
}

void vivero2::read_keys_file_preferences(keys_file_fields& f)
{
  const member_reader read{f.doc};
  read.flag("always_confirm_transfers", m_always_confirm_transfers, true);
  read.flag("print_ring_members", m_print_ring_members, true);
  if (!read.flag_if("store_tx_info", m_store_tx_info))
    read.flag("store_tx_keys", m_store_tx_info, true);
  m_default_mixin = read.uint32("default_mixin", 0);
  if (const json_value* v = read.find("default_priority", member_kind::Uint, false))
    m_default_priority = v->GetUint();
  else
    m_default_priority = read.uint32("default_fee_multiplier", 0);
  read.flag("auto_refresh", m_auto_refresh, true);
  const std::int32_t refresh_type = read.int32("refresh_type", scan_coinbase_optimized);
  if (refresh_type < scan_all_outputs || refresh_type > scan_without_coinbase)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Unknown refresh-type value (" << refresh_type << "), using default");
    m_refresh_type = scan_coinbase_optimized;
  }
  else
    m_refresh_type = static_cast<RefreshType>(refresh_type);
  m_refresh_from_block_height = read.uint64("refresh_height", 0);
  m_skip_to_height = read.uint64("skip_to_height", 0);
  read.flag("confirm_non_default_ring_size", m_confirm_non_default_ring_size, true);
  m_ask_password = static_cast<password_prompt_mode>(read.int32("ask_password", prompt_and_keep_keys_encrypted));
  std::int32_t decimal_point = read.int32("default_decimal_point", 8);
  if (decimal_point == 12)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Migrating legacy TVRL wallet display precision from 12 to 8 decimal places");
    decimal_point = 8;
  }
  zazorededa::set_default_decimal_point(static_cast<unsigned>(decimal_point));
  m_max_reorg_depth = read.uint64("max_reorg_depth", 100);
  m_min_output_count = read.uint32("min_output_count", 0);
  m_min_output_value = read.uint64("min_output_value", 0);
  read.flag("merge_destinations", m_merge_destinations, false);
  read.flag("confirm_backlog", m_confirm_backlog, true);
  m_confirm_backlog_threshold = read.uint32("confirm_backlog_threshold", 0);
  read.flag("confirm_export_overwrite", m_confirm_export_overwrite, true);
  read.flag("auto_low_priority", m_auto_low_priority, true);
  if (const json_value* v = read.find("nettype", member_kind::Uint, false))
  {
    const std::uint8_t field_nettype = static_cast<std::uint8_t>(v->GetUint());
    WALLET_THROW_IF(static_cast<uint8_t>(m_nettype) != field_nettype, error::wallet_internal_error,
                    network_name(field_nettype, true) + " wallet cannot be opened as " +
                      network_name(m_nettype, false) + " wallet");
  }
  read.flag("segregate_pre_fork_outputs", m_segregate_pre_fork_outputs, true);
  read.flag("key_reuse_mitigation2", m_key_reuse_mitigation2, true);
  m_segregation_height = read.uint32("segregation_height", 0);
  read.flag("ignore_fractional_outputs", m_ignore_fractional_outputs, true);
  m_ignore_outputs_above = read.uint64("ignore_outputs_above", 10000000000000000ull);
  m_ignore_outputs_below = read.uint64("ignore_outputs_below", 0);
  read.flag("track_uses", m_track_uses, false);
  read.flag("show_wallet_name_when_locked", m_show_wallet_name_when_locked, false);
  m_inactivity_lock_timeout = read.uint32("inactivity_lock_timeout", 90);
  m_setup_background_mining =
    static_cast<background_mining_choice>(read.int32("setup_background_mining", mining_choice_not_made));
  m_subaddress_lookahead_major = read.uint32("subaddress_lookahead_major", 50);
  m_subaddress_lookahead_minor = read.uint32("subaddress_lookahead_minor", 200);
  f.encrypted_secret_keys = read.uint32("encrypted_secret_keys", 0) != 0;
  m_export_format = static_cast<ExportFormat>(read.int32("export_format", Binary));
  read.flag("load_deprecated_formats", m_load_deprecated_formats, false);
}

bool vivero2::read_keys_file_device_settings(keys_file_fields& f)
{
  const member_reader read{f.doc};
  if (const json_value* v = read.string("device_name", false))
  {
    if (m_device_name.empty())
      m_device_name = string_of(*v);
  }
  else if (m_device_name.empty())
  {
    m_device_name = key_on_device == hw::device::LEDGER ? "Ledger" : "default";
  }
  const json_value* path = read.string("device_derivation_path", false);
  m_device_derivation_path = path ? string_of(*path) : std::string();
  read.flag("original_keys_available", m_original_keys_available, false);
  if (m_original_keys_available)
  {
    const json_value* address = read.string("original_address", true);
    zazorededa::address_parse_info info;
    if (!zazorededa::get_account_address_from_str(info, m_nettype, string_of(*address)))
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to parse original_address from JSON");
      return false;
    }
    m_original_address = info.address;
    const json_value* view_key = read.string("original_view_secret_key", true);
    wiped_text hex;
    hex.text = string_of(*view_key);
    if (!orvik::from_hex::to_buffer(orvik::as_mut_byte_span(m_original_view_secret_key), hex.text))
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to parse original_view_secret_key from JSON");
      return false;
    }
  }
  return true;
}

bool vivero2::read_keys_file_background_settings(keys_file_fields& f)
{
  const member_reader read{f.doc};
  read.flag("persistent_rpc_client_id", m_persistent_rpc_client_id, false);
  m_auto_mine_for_rpc_payment_threshold =
    static_cast<float>(read.dbl("auto_mine_for_rpc_payment", std::numeric_limits<float>::max()));
  m_credits_target = read.uint64("credits_target", 0);
  read.flag("enable_multisig", m_enable_multisig, false);
  m_background_sync_type = static_cast<BackgroundSyncType>(read.int32("background_sync_type", BackgroundSyncOff));

  m_custom_background_key = boost::none;
  if (m_background_sync_type == BackgroundSyncCustomPassword && !m_is_background_wallet)
  {
    const json_value* v = read.string("custom_background_key", true);
    if (v->GetStringLength() != sizeof(crypto::chacha_key))
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Field custom_background_key found in JSON, but not correct length");
      return false;
    }
    crypto::chacha_key key;
    std::memcpy(key.data(), v->GetString(), sizeof(key));
    m_custom_background_key = key;
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Loaded custom background key derived from custom password");
  }
  else if (f.doc.HasMember("custom_background_key"))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Unexpected field custom_background_key found in JSON");
  }
  return true;
}

void vivero2::connect_keys_file_device()
{
  if (key_on_device == hw::device::LEDGER || key_on_device == hw::device::TREZOR)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Account on device. Initing device...");
    hw::device& hwdev = lookup_device(m_device_name);
    WALLET_THROW_IF(!hwdev.set_name(m_device_name), error::wallet_internal_error,
                    "Could not set device name " + m_device_name);
    hwdev.set_network_type(m_nettype);
    hwdev.set_derivation_path(m_device_derivation_path);
    hwdev.set_callback(get_device_callback());
    WALLET_THROW_IF(!hwdev.init(), error::wallet_internal_error, "Could not initialize the device " + m_device_name);
    WALLET_THROW_IF(!hwdev.connect(), error::wallet_internal_error, "Could not connect to the device " + m_device_name);
    m_account.set_device(hwdev);
    zazorededa::account_public_address device_account_public_address;
    WALLET_THROW_IF(!hwdev.get_public_address(device_account_public_address), error::wallet_internal_error,
                    "Cannot get a device address");
    WALLET_THROW_IF(device_account_public_address != m_account.get_keys().m_account_address,
                    error::wallet_internal_error,
                    std::string("Device wallet does not match wallet address. If the device uses the passphrase "
                                "feature, please check whether the passphrase was entered correctly (it may have "
                                "been misspelled - different passphrases generate different wallets, passphrase is "
                                "case-sensitive). Device address: ") +
                      zazorededa::get_account_address_as_str(m_nettype, false, device_account_public_address) +
                      ", wallet address: " + m_account.get_public_address_str(m_nettype));
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Device inited...");
  }
  else if (key_on_device != hw::device::SOFTWARE)
  {
    WALLET_THROW(error::wallet_internal_error, "hardware device not supported");
  }
}

void vivero2::verify_loaded_keys()
{
  hw::device& hwdev = m_account.get_device();
  const zazorededa::account_keys& keys = m_account.get_keys();
  bool r2 = hwdev.verify_keys(keys.m_view_secret_key, keys.m_account_address.m_view_public_key);
  if (!m_watch_only && !m_multisig && !m_is_background_wallet &&
      hwdev.device_protocol() != hw::device::PROTOCOL_COLD)
    r2 = r2 && hwdev.verify_keys(keys.m_spend_secret_key, keys.m_account_address.m_spend_public_key);
  {
    const bool r = r2;
    WALLET_THROW_IF(!r, error::wallet_files_doesnt_correspond, m_keys_file, m_wallet_file);
  }
}

namespace
{
// Checks the password against the keys file; password_key (when given) receives the key
// that opened it, unless that was a background keys file.
bool check_keys_file_password(const std::string& keys_file_name, const orvik::wipeable_string& password,
                              bool no_spend_key, hw::device& hwdev, std::uint64_t kdf_rounds,
                              crypto::secret_key& spend_key_out, boost::optional<crypto::chacha_key>* password_key)
{
  wiped_text buf;
  {
    const bool r = vivero2::load_from_file(keys_file_name, buf.text, 1000000000);
    WALLET_THROW_IF(!r, error::file_read_error, keys_file_name);
  }
  vivero2::keys_file_data keys_data;
  {
    const bool r = ::serialization::parse_binary(buf.text, keys_data);
    WALLET_THROW_IF(!r, error::wallet_internal_error,
                    "internal error: failed to deserialize \"" + keys_file_name + '"');
  }
  deciphered_keys plain;
  decipher_keys_file(keys_data, password, kdf_rounds, plain);
  if (plain.background)
    no_spend_key = true;

  spend_key_out = crypto::secret_key{};
  bool encrypted_secret_keys = false;
  wiped_text account_bytes;
  rapidjson::Document doc;
  const int shape = json_shape(plain.plain.text, doc);
  if (shape != 0)
  {
    if (shape != 2)
      return false;
    const auto key_data = doc.FindMember("key_data");
    if (key_data == doc.MemberEnd() || !key_data->value.IsString())
      return false;
    account_bytes.text = string_of(key_data->value);
    const auto flag = doc.FindMember("encrypted_secret_keys");
    if (flag != doc.MemberEnd())
    {
      if (!flag->value.IsUint())
      {
        LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Field encrypted_secret_keys found in JSON, but not Uint");
        return false;
      }
      encrypted_secret_keys = flag->value.GetUint() != 0;
    }
  }
  else
  {
    account_bytes.text = plain.plain.text;
  }

  zazorededa::account_base account;
  if (!load_account_record(account, account_bytes.text))
    return false;
  if (encrypted_secret_keys)
    account.get_keys_mut().decrypt(plain.key);
  if (password_key && !plain.background)
    *password_key = plain.key;
  const zazorededa::account_keys& keys = account.get_keys();
  if (!hwdev.verify_keys(keys.m_view_secret_key, keys.m_account_address.m_view_public_key))
    return false;
  if (no_spend_key)
    return true;
  if (!hwdev.verify_keys(keys.m_spend_secret_key, keys.m_account_address.m_spend_public_key))
    return false;
  spend_key_out = keys.m_spend_secret_key;
  return true;
}

} // namespace

bool vivero2::verify_password(const std::string& keys_file_name, const orvik::wipeable_string& password,
                              bool no_spend_key, hw::device& hwdev, std::uint64_t kdf_rounds,
                              crypto::secret_key& spend_key_out)
{
  return check_keys_file_password(keys_file_name, password, no_spend_key, hwdev, kdf_rounds, spend_key_out, nullptr);
}

bool vivero2::verify_password(const orvik::wipeable_string& password, crypto::secret_key& spend_key_out)
{
  // Read under the lock the engine already holds: the file cannot be swapped meanwhile.
  const bool no_spend_key = m_account.get_device().device_protocol() == hw::device::PROTOCOL_COLD || m_watch_only ||
                            m_multisig || m_is_background_wallet;
  return verify_password(m_keys_file, password, no_spend_key, m_account.get_device(), m_kdf_rounds,
                         spend_key_out);
}

bool vivero2::verify_password(const orvik::wipeable_string& password)
{
  crypto::secret_key spend_key;
  const bool r = verify_password(password, spend_key);
  memwipe(&spend_key, sizeof(spend_key));
  return r;
}
bool vivero2::verify_password_for_key(const orvik::wipeable_string& password,
                                      boost::optional<crypto::chacha_key>& password_key)
{
  const bool no_spend_key = m_account.get_device().device_protocol() == hw::device::PROTOCOL_COLD || m_watch_only ||
                            m_multisig || m_is_background_wallet;
  crypto::secret_key spend_key;
  const bool r = check_keys_file_password(m_keys_file, password, no_spend_key, m_account.get_device(),
                                          m_kdf_rounds, spend_key, &password_key);
  memwipe(&spend_key, sizeof(spend_key));
  if (!r)
    password_key = boost::none;
  return r;
}
} // namespace tools
