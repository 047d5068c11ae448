// The key record of an account. The device performs every operation on these keys; the
// record refers to it and never owns it. The secret keys are either readable or
// enciphered under m_encryption_iv; the owner tracks which. It sits with the devices,
// which take it in their operations, below the accounts built on it.
#pragma once

#include <cstddef>
#include <vector>

#include "crypto/chacha.h"
#include "crypto/crypto.h"
#include "device/device.hpp"
#include "orvik/wipeable_string.h"
#include "zazorededa_basic/zazorededa_basic.h"

namespace zazorededa {

// The plain ChaCha20 key stream of length bytes under a key derived from key with the
// slow hash.
orvik::wipeable_string get_key_stream(const crypto::chacha_key& key, const crypto::chacha_iv& iv, std::size_t length);

struct account_keys
{
  account_public_address m_account_address{};
  crypto::secret_key m_spend_secret_key;
  crypto::secret_key m_view_secret_key;
  std::vector<crypto::secret_key> m_multisig_keys;
  hw::device* m_device = &hw::get_device("default");
  crypto::chacha_iv m_encryption_iv{};

  hw::device& get_device() const { return *m_device; }
  void set_device(hw::device& dev);

  // REQUIRES: encrypt only readable keys; decrypt only keys enciphered under the current IV.
  void encrypt(const crypto::chacha_key& key);
  void decrypt(const crypto::chacha_key& key);
  // The view key alone; the same operation both ways.
  void encrypt_viewkey(const crypto::chacha_key& key);
  void decrypt_viewkey(const crypto::chacha_key& key);
  // Every key but the view key, which stays readable: what encrypt() and then
  // decrypt_viewkey() (or encrypt_viewkey() and then decrypt()) give, from one key stream
  // instead of two slow hashes.
  void encrypt_all_but_viewkey(const crypto::chacha_key& key);
  void decrypt_all_but_viewkey(const crypto::chacha_key& key);
  // From keys enciphered by encrypt_all_but_viewkey() to all keys enciphered under a fresh IV,
  // as decrypt_all_but_viewkey() and then encrypt() give: both streams come from one slow hash.
  void reencrypt_all_from_all_but_viewkey(const crypto::chacha_key& key);

private:
  void xor_with_key_stream(const crypto::chacha_key& key, bool view_key_too = true);
  void xor_with_stream(const orvik::wipeable_string& stream, bool view_key_too);
};

} // namespace zazorededa
