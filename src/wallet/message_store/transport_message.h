// The record one multisig signer's wallet sends another through the message
// service: the encrypted, signed content and both ends' addresses. It travels
// as JSON text of its field map.
#pragma once

#include <cstdint>
#include <string>

#include "crypto/chacha.h"
#include "crypto/crypto_types.h"
#include "orvik/serialization/keyvalue_serialization.h"
#include "zazorededa_basic/account_address_binding.h"
#include "zazorededa_basic/zazorededa_basic.h"

namespace mms {

struct transport_message_t
{
  zazorededa::account_public_address source_pellar_address;
  std::string source_transport_address;
  zazorededa::account_public_address destination_pellar_address;
  std::string destination_transport_address;
  crypto::chacha_iv iv;
  crypto::public_key encryption_public_key;
  std::uint64_t timestamp;
  std::uint32_t type;
  std::string subject;
  std::string content;
  crypto::hash hash;
  crypto::signature signature;
  std::uint32_t round;
  std::uint32_t signature_count;
  std::string transport_id;

  STORAGE_MAP_BEGIN_CATEGORY("net.http")
    STORAGE_FIELD(source_pellar_address)
    STORAGE_FIELD(source_transport_address)
    STORAGE_FIELD(destination_pellar_address)
    STORAGE_FIELD(destination_transport_address)
    STORAGE_FIELD_BLOB(iv)
    STORAGE_FIELD_BLOB(encryption_public_key)
    STORAGE_FIELD(timestamp)
    STORAGE_FIELD(type)
    STORAGE_FIELD(subject)
    STORAGE_FIELD(content)
    STORAGE_FIELD_BLOB(hash)
    STORAGE_FIELD_BLOB(signature)
    STORAGE_FIELD(round)
    STORAGE_FIELD(signature_count)
    STORAGE_FIELD(transport_id)
  STORAGE_MAP_END()
};

} // namespace mms
