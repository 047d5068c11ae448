// The key record of an account. The device performs every operation on these keys;
// the record refers to it and never owns it.
#pragma once

#include <vector>

#include "crypto/chacha.h"
#include "crypto/crypto.h"
#include "device/device.hpp"
#include "zazorededa_basic/zazorededa_basic.h"

namespace zazorededa {

struct account_keys
{
  account_public_address m_account_address{};
  crypto::secret_key m_spend_secret_key;
  crypto::secret_key m_view_secret_key;
  std::vector<crypto::secret_key> m_multisig_keys;
  hw::device* m_device = &hw::get_device("default");
  crypto::chacha_iv m_encryption_iv{};

  hw::device& get_device() const { return *m_device; }
  void set_device(hw::device& dev) { m_device = &dev; }
};

} // namespace zazorededa
