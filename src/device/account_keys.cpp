#include "device/account_keys.hpp"
#include "device/memory_key_scope.h"

#include <cstring>
#include <typeinfo>

#include "crypto/random.h"
#include "crypto/slow-hash.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "orvik/mlocker.h"
#include "zazorededa_basic/zazorededa_config.h"

namespace zazorededa {

namespace {

// The slow hash depends on the key alone; the IV only enters the stream cipher.
crypto::chacha_key memory_key_of(const crypto::chacha_key& key)
{
  crypto::chacha_key derived;
  detail::thread_memory_keys().find_or_derive(key, derived, [&key](crypto::chacha_key& out) {
    struct
    {
      std::uint8_t data[CHACHA_KEY_SIZE + 1];
    } input;
    orvik::mlocker lock_input(&input, sizeof(input));
    std::memcpy(input.data, key.data(), CHACHA_KEY_SIZE);
    input.data[CHACHA_KEY_SIZE] = config::HASH_KEY_MEMORY;
    cn_slow_hash(input.data, sizeof(input.data), reinterpret_cast<char*>(out.data()), 0, 0, 0);
    memwipe(&input, sizeof(input));
  });
  return derived;
}

orvik::wipeable_string stream_of(const crypto::chacha_key& derived, const crypto::chacha_iv& iv, std::size_t length)
{
  orvik::wipeable_string stream;
  stream.resize(length);
  if (length)
  {
    std::memset(stream.data(), 0, length);
    crypto::chacha20(stream.data(), length, derived, iv, stream.data());
  }
  return stream;
}

// The spend and view keys, then each multisig share.
std::size_t key_stream_length(std::size_t multisig_keys) { return sizeof(crypto::secret_key) * (2 + multisig_keys); }

} // namespace

orvik::wipeable_string get_key_stream(const crypto::chacha_key& key, const crypto::chacha_iv& iv, std::size_t length)
{
  return stream_of(memory_key_of(key), iv, length);
}

void account_keys::set_device(hw::device& dev)
{
  m_device = &dev;
  LOG_DEBUG_CAT("device", "account_keys::set_device device type: " << typeid(dev).name());
}

void account_keys::xor_with_key_stream(const crypto::chacha_key& key, bool view_key_too)
{
  const std::size_t length = key_stream_length(m_multisig_keys.size());
  xor_with_stream(get_key_stream(key, m_encryption_iv, length), view_key_too);
}

void account_keys::xor_with_stream(const orvik::wipeable_string& stream, bool view_key_too)
{
  const char* ks = stream.data();
  auto apply = [&ks](crypto::secret_key& k) {
    for (std::size_t i = 0; i < sizeof(k); ++i)
      k.data[i] ^= *ks++;
  };
  apply(m_spend_secret_key);
  if (view_key_too)
    apply(m_view_secret_key);
  else
    ks += sizeof(m_view_secret_key);
  for (auto& k : m_multisig_keys)
    apply(k);
}

void account_keys::encrypt(const crypto::chacha_key& key)
{
  crypto::generate_random_bytes_thread_safe(sizeof(m_encryption_iv), m_encryption_iv.data);
  xor_with_key_stream(key);
}

void account_keys::decrypt(const crypto::chacha_key& key) { xor_with_key_stream(key); }

void account_keys::encrypt_viewkey(const crypto::chacha_key& key)
{
  const orvik::wipeable_string stream = get_key_stream(key, m_encryption_iv, 2 * sizeof(crypto::secret_key));
  const char* ks = stream.data() + sizeof(crypto::secret_key);
  for (std::size_t i = 0; i < sizeof(crypto::secret_key); ++i)
    m_view_secret_key.data[i] ^= ks[i];
}

void account_keys::decrypt_viewkey(const crypto::chacha_key& key) { encrypt_viewkey(key); }

void account_keys::encrypt_all_but_viewkey(const crypto::chacha_key& key)
{
  crypto::generate_random_bytes_thread_safe(sizeof(m_encryption_iv), m_encryption_iv.data);
  xor_with_key_stream(key, false);
}

void account_keys::decrypt_all_but_viewkey(const crypto::chacha_key& key) { xor_with_key_stream(key, false); }

void account_keys::reencrypt_all_from_all_but_viewkey(const crypto::chacha_key& key)
{
  const std::size_t length = key_stream_length(m_multisig_keys.size());
  const crypto::chacha_key derived = memory_key_of(key);
  xor_with_stream(stream_of(derived, m_encryption_iv, length), false);
  crypto::generate_random_bytes_thread_safe(sizeof(m_encryption_iv), m_encryption_iv.data);
  xor_with_stream(stream_of(derived, m_encryption_iv, length), true);
}

} // namespace zazorededa
