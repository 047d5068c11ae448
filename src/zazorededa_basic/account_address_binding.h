// The stored form of a wallet address inside a record: an object holding the
// two public keys as 32-byte blobs.
#pragma once

#include "orvik/serialization/keyvalue_serialization.h"
#include "zazorededa_basic/zazorededa_basic.h"

namespace orvik {
namespace serialization {

template <>
struct record_binding<zazorededa::account_public_address>
{
  static bool store(const zazorededa::account_public_address& a, portable_storage& stg, hsection section)
  {
    serialize_t_val_as_blob(a.m_spend_public_key, stg, section, "m_spend_public_key");
    serialize_t_val_as_blob(a.m_view_public_key, stg, section, "m_view_public_key");
    return true;
  }
  static bool load(zazorededa::account_public_address& a, portable_storage& stg, hsection section)
  {
    unserialize_t_val_as_blob(a.m_spend_public_key, stg, section, "m_spend_public_key");
    unserialize_t_val_as_blob(a.m_view_public_key, stg, section, "m_view_public_key");
    return true;
  }
};

} // namespace serialization
} // namespace orvik
