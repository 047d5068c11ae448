// Keys derived from passwords and secret keys, the in-memory protection of the secret
// keys, unlock scopes, and the sealed strings of exported files.
#include <cstring>

#include "crypto/hash.h"
#include "crypto/random.h"
#include "orvik/memwipe.h"
#include "orvik/mlocker.h"
#include "orvik/scope_leave_handler.h"
#include "wallet/engine/keys_unlocker.h"
#include "wallet/engine/vivero2.h"

namespace tools
{
std::mutex wallet_keys_unlocker::lockers_lock;

crypto::chacha_key derive_cache_key(const crypto::chacha_key& key, std::uint8_t tag)
{
  static_assert(crypto::HASH_SIZE == sizeof(crypto::chacha_key), "key and hash sizes differ");
  orvik::mlocked<tools::scrubbed<std::array<std::uint8_t, 33>>> input;
  std::memcpy(input.data(), key.data(), 32);
  input[32] = tag;
  crypto::chacha_key result;
  crypto::hash h;
  crypto::cn_fast_hash(input.data(), input.size(), h);
  std::memcpy(result.data(), h.data, 32);
  memwipe(&h, sizeof(h));
  return result;
}

void get_custom_background_key(const orvik::wipeable_string& password, crypto::chacha_key& key,
                               std::uint64_t kdf_rounds)
{
  crypto::chacha_key password_key;
  crypto::generate_chacha_key(password.data(), password.size(), password_key, kdf_rounds);
  key = derive_cache_key(password_key, CUSTOM_BACKGROUND_KEY_TAG);
}

void vivero2::generate_chacha_key_from_password(const orvik::wipeable_string& password, crypto::chacha_key& key) const
{
  crypto::generate_chacha_key(password.data(), password.size(), key, m_kdf_rounds);
}

bool vivero2::generate_chacha_key_from_secret_keys(crypto::chacha_key& key) const
{
  return m_account.get_device().generate_chacha_key(m_account.get_keys(), key, m_kdf_rounds);
}

crypto::chacha_key vivero2::get_cache_key()
{
  if (m_background_sync_type == BackgroundSyncCustomPassword && m_background_syncing)
  {
    WALLET_THROW_IF(!m_custom_background_key, error::wallet_internal_error, "Custom background key not set");
    return derive_cache_key(*m_custom_background_key, BACKGROUND_CACHE_KEY_TAG);
  }
  return m_cache_key;
}

bool vivero2::keeps_keys_encrypted() const
{
  return m_ask_password == prompt_and_keep_keys_encrypted && !m_unattended && !m_watch_only;
}

std::size_t vivero2::unlock_scope_count() const
{
  std::lock_guard<std::mutex> lock(wallet_keys_unlocker::lockers_lock);
  return m_unlock_scope_count;
}

void vivero2::setup_keys(const orvik::wipeable_string& password)
{
  crypto::chacha_key key;
  generate_chacha_key_from_password(password, key);
  setup_keys(key);
}

void vivero2::setup_keys(const crypto::chacha_key& key)
{
  // Before the keys are protected, so every open derives the same key.
  if (!m_keys_encrypted)
    get_ringdb_key();
  if (keeps_keys_encrypted() && !m_keys_encrypted)
    encrypt_keys(key);
  m_cache_key = derive_cache_key(key, CACHE_KEY_TAG);
}

void vivero2::encrypt_keys(const crypto::chacha_key& key)
{
  // Enciphering twice would leave keys no password opens.
  WALLET_THROW_IF(m_keys_encrypted, error::wallet_internal_error, "The secret keys are already encrypted");
  m_account.encrypt_keys_but_viewkey(key);
  m_keys_encrypted = true;
}

void vivero2::encrypt_keys(const orvik::wipeable_string& password)
{
  crypto::chacha_key key;
  generate_chacha_key_from_password(password, key);
  encrypt_keys(key);
}

void vivero2::decrypt_keys(const crypto::chacha_key& key)
{
  verify_password_with_cached_key(key);
  if (!m_keys_encrypted)
    return;
  m_account.decrypt_keys_but_viewkey(key);
  m_keys_encrypted = false;
}

void vivero2::decrypt_keys(const orvik::wipeable_string& password)
{
  crypto::chacha_key key;
  generate_chacha_key_from_password(password, key);
  decrypt_keys(key);
}

void vivero2::verify_password_with_cached_key(const crypto::chacha_key& key)
{
  const crypto::chacha_key cache_key = derive_cache_key(key, CACHE_KEY_TAG);
  WALLET_THROW_IF(cache_key != m_cache_key, error::invalid_password);
}

void vivero2::verify_password_with_cached_key(const orvik::wipeable_string& password)
{
  crypto::chacha_key key;
  generate_chacha_key_from_password(password, key);
  verify_password_with_cached_key(key);
}

std::string vivero2::encrypt(const char* plaintext, std::size_t len, const crypto::secret_key& skey,
                             bool authenticated) const
{
  crypto::chacha_key key;
  crypto::generate_chacha_key(&skey, sizeof(skey), key, m_kdf_rounds);
  std::string ciphertext;
  crypto::chacha_iv iv;
  crypto::generate_random_bytes_thread_safe(sizeof(iv), reinterpret_cast<std::uint8_t*>(&iv));
  ciphertext.resize(len + sizeof(iv) + (authenticated ? sizeof(crypto::signature) : 0));
  crypto::chacha20(plaintext, len, key, iv, &ciphertext[sizeof(iv)]);
  std::memcpy(&ciphertext[0], &iv, sizeof(iv));
  if (authenticated)
  {
    crypto::hash hash;
    crypto::cn_fast_hash(ciphertext.data(), ciphertext.size() - sizeof(crypto::signature), hash);
    crypto::public_key pkey;
    crypto::secret_key_to_public_key(skey, pkey);
    crypto::signature signature;
    crypto::generate_signature(hash, pkey, skey, signature);
    std::memcpy(&ciphertext[ciphertext.size() - sizeof(signature)], &signature, sizeof(signature));
  }
  return ciphertext;
}

std::string vivero2::encrypt(const orvik::span<char>& span, const crypto::secret_key& skey, bool authenticated) const
{
  return encrypt(span.data(), span.size(), skey, authenticated);
}

std::string vivero2::encrypt(const std::string& plaintext, const crypto::secret_key& skey, bool authenticated) const
{
  return encrypt(plaintext.data(), plaintext.size(), skey, authenticated);
}

std::string vivero2::encrypt(const orvik::wipeable_string& plaintext, const crypto::secret_key& skey,
                             bool authenticated) const
{
  return encrypt(plaintext.data(), plaintext.size(), skey, authenticated);
}

std::string vivero2::encrypt_with_view_secret_key(const std::string& plaintext, bool authenticated) const
{
  return encrypt(plaintext, m_account.get_keys().m_view_secret_key, authenticated);
}

namespace
{
// Refused before any slow derivation.
void check_envelope_size(const std::string& ciphertext, bool authenticated)
{
  const std::size_t prefix_size = sizeof(crypto::chacha_iv) + (authenticated ? sizeof(crypto::signature) : 0);
  WALLET_THROW_IF(ciphertext.size() < prefix_size, error::wallet_internal_error, "Unexpected ciphertext size");
}

// The envelope's body under a derived cipher key; pkey is the signer's key when authenticated.
// REQUIRES: check_envelope_size passed.
template <typename T>
T open_envelope(const std::string& ciphertext, const crypto::chacha_key& key, const crypto::public_key& pkey,
                bool authenticated)
{
  const std::size_t prefix_size = sizeof(crypto::chacha_iv) + (authenticated ? sizeof(crypto::signature) : 0);
  const crypto::chacha_iv& iv = *reinterpret_cast<const crypto::chacha_iv*>(&ciphertext[0]);
  if (authenticated)
  {
    crypto::hash hash;
    crypto::cn_fast_hash(ciphertext.data(), ciphertext.size() - sizeof(crypto::signature), hash);
    crypto::signature signature;
    std::memcpy(&signature, &ciphertext[ciphertext.size() - sizeof(signature)], sizeof(signature));
    WALLET_THROW_IF(!crypto::check_signature(hash, pkey, signature), error::wallet_internal_error,
                    "Failed to authenticate ciphertext");
  }
  std::unique_ptr<char[]> buffer(new char[ciphertext.size() - prefix_size]);
  const std::size_t length = ciphertext.size() - prefix_size;
  auto wiper = orvik::misc_utils::create_scope_leave_handler([&]() { memwipe(buffer.get(), length); });
  crypto::chacha20(ciphertext.data() + sizeof(iv), length, key, iv, buffer.get());
  return T(buffer.get(), length);
}
} // namespace

template <typename T>
T vivero2::decrypt(const std::string& ciphertext, const crypto::secret_key& skey, bool authenticated) const
{
  check_envelope_size(ciphertext, authenticated);
  crypto::chacha_key key;
  crypto::generate_chacha_key(&skey, sizeof(skey), key, m_kdf_rounds);
  crypto::public_key pkey{};
  if (authenticated)
    crypto::secret_key_to_public_key(skey, pkey);
  return open_envelope<T>(ciphertext, key, pkey, authenticated);
}

template std::string vivero2::decrypt(const std::string&, const crypto::secret_key&, bool) const;
template orvik::wipeable_string vivero2::decrypt(const std::string&, const crypto::secret_key&, bool) const;

std::string vivero2::decrypt_with_view_secret_key(const std::string& ciphertext, bool authenticated) const
{
  if (m_view_envelope_scopes == 0)
    return decrypt(ciphertext, m_account.get_keys().m_view_secret_key, authenticated);
  check_envelope_size(ciphertext, authenticated);
  if (!m_view_envelope_key)
  {
    const crypto::secret_key& view = m_account.get_keys().m_view_secret_key;
    crypto::chacha_key key;
    crypto::generate_chacha_key(&view, sizeof(view), key, m_kdf_rounds);
    crypto::public_key pkey;
    crypto::secret_key_to_public_key(view, pkey);
    m_view_envelope_key.emplace(key, pkey);
  }
  return open_envelope<std::string>(ciphertext, m_view_envelope_key->first, m_view_envelope_key->second,
                                    authenticated);
}

vivero2::view_envelope_scope::view_envelope_scope(const vivero2& w) : m_wallet(w) { ++m_wallet.m_view_envelope_scopes; }

vivero2::view_envelope_scope::~view_envelope_scope()
{
  // The key wipes itself as it goes.
  if (--m_wallet.m_view_envelope_scopes == 0)
    m_wallet.m_view_envelope_key.reset();
}

// ---------------------------------------------------------------- unlock scopes

wallet_keys_unlocker::wallet_keys_unlocker(vivero2& wallet, const boost::optional<tools::password_container>& password)
  : w(wallet)
{
  const bool wanted = password && wallet.keeps_keys_encrypted() && !wallet.m_background_syncing;
  open(wanted, password ? &password->password() : nullptr);
}

wallet_keys_unlocker::wallet_keys_unlocker(vivero2& wallet, bool locked, const orvik::wipeable_string& password)
  : w(wallet)
{
  open(locked, &password);
}

wallet_keys_unlocker::wallet_keys_unlocker(vivero2& wallet, bool locked, const crypto::chacha_key& password_key)
  : w(wallet)
{
  open(locked, nullptr, &password_key);
}

void wallet_keys_unlocker::open(bool wanted, const orvik::wipeable_string* password,
                                const crypto::chacha_key* password_key)
{
  std::lock_guard<std::mutex> lock(lockers_lock);
  const std::size_t live = w.m_unlock_scope_count++;
  if (live != 0 || !wanted || (!password && !password_key))
    return;
  try
  {
    crypto::chacha_key key;
    if (password_key)
      key = *password_key;
    else
      w.generate_chacha_key_from_password(*password, key);
    w.decrypt_keys(key);
    w.m_scope_key = key;
  }
  catch (...)
  {
    --w.m_unlock_scope_count;
    throw;
  }
}

wallet_keys_unlocker::~wallet_keys_unlocker()
{
  try
  {
    std::lock_guard<std::mutex> lock(lockers_lock);
    if (w.m_unlock_scope_count == 0)
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "There are no lockers in wallet_keys_unlocker dtor");
      return;
    }
    if (--w.m_unlock_scope_count != 0 || !w.m_scope_key)
      return;
    const crypto::chacha_key key = *w.m_scope_key;
    w.m_scope_key = boost::none;
    if (!w.m_keys_encrypted)
      w.encrypt_keys(key);
  }
  catch (...)
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to re-encrypt wallet keys");
  }
}
} // namespace tools
