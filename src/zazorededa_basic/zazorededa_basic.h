// Address keys and key pairs shared by the data model, the accounts and the key devices.
#pragma once

#include <cstring>

#include "crypto/crypto.h"

namespace zazorededa {

struct account_public_address
{
  crypto::public_key m_spend_public_key;
  crypto::public_key m_view_public_key;
  bool operator==(const account_public_address& o) const
  {
    return m_spend_public_key == o.m_spend_public_key && m_view_public_key == o.m_view_public_key;
  }
  bool operator!=(const account_public_address& o) const { return !(*this == o); }
};

struct keypair
{
  crypto::public_key pub;
  crypto::secret_key sec;
};

} // namespace zazorededa
