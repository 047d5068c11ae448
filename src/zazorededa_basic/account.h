// The account built on its key record (device/account_keys.hpp, kept with the devices
// that work on it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/chacha.h"
#include "crypto/crypto.h"
#include "device/account_keys.hpp"
#include "device/device.hpp"
#include "orvik/wipeable_string.h"
#include "zazorededa_basic/zazorededa_basic.h"
#include "zazorededa_basic/zazorededa_config.h"

namespace zazorededa {

class account_base
{
public:
  account_base();

  crypto::secret_key generate(const crypto::secret_key& recovery_key = crypto::secret_key(), bool recover = false,
                              bool two_random = false);
  void create_from_device(const std::string& device_name);
  void create_from_device(hw::device& hwdev);
  void create_from_keys(const account_public_address& address, const crypto::secret_key& spendkey,
                        const crypto::secret_key& viewkey);
  void create_from_viewkey(const account_public_address& address, const crypto::secret_key& viewkey);
  bool make_multisig(const crypto::secret_key& view_secret_key, const crypto::secret_key& spend_secret_key,
                     const crypto::public_key& spend_public_key, const std::vector<crypto::secret_key>& multisig_keys);
  // Throws std::runtime_error("Unexpected derived public spend key") for a key of another account.
  void set_spend_key(const crypto::secret_key& spend_secret_key);
  void forget_spend_key();

  const account_keys& get_keys() const { return m_keys; }
  account_keys& get_keys_mut() { return m_keys; }
  std::string get_public_address_str(network_type nettype) const;
  std::string get_public_integrated_address_str(const crypto::hash8& payment_id, network_type nettype) const;

  hw::device& get_device() const { return m_keys.get_device(); }
  void set_device(hw::device& hwdev) { m_keys.set_device(hwdev); }
  void deinit();

  std::uint64_t get_createtime() const { return m_creation_timestamp; }
  void set_createtime(std::uint64_t val) { m_creation_timestamp = val; }

  void set_null();

  void encrypt_keys(const crypto::chacha_key& key) { m_keys.encrypt(key); }
  void decrypt_keys(const crypto::chacha_key& key) { m_keys.decrypt(key); }
  void encrypt_viewkey(const crypto::chacha_key& key) { m_keys.encrypt_viewkey(key); }
  void decrypt_viewkey(const crypto::chacha_key& key) { m_keys.decrypt_viewkey(key); }
  void encrypt_keys_but_viewkey(const crypto::chacha_key& key) { m_keys.encrypt_all_but_viewkey(key); }
  void decrypt_keys_but_viewkey(const crypto::chacha_key& key) { m_keys.decrypt_all_but_viewkey(key); }
  void reencrypt_keys_from_all_but_viewkey(const crypto::chacha_key& key)
  {
    m_keys.reencrypt_all_from_all_but_viewkey(key);
  }

private:
  account_keys m_keys;
  std::uint64_t m_creation_timestamp = 0;
};

} // namespace zazorededa
