// The binary pieces of the keys file: the envelope around the enciphered document, the
// account's key record (portable storage) and the lists of multisig keys (binary archive).
#pragma once

#include <string>
#include <vector>

#include "orvik/storages/portable_storage.h"
#include "serialization/serialization.h"
#include "wallet/engine/vivero2.h"

namespace tools
{
template <bool W>
bool do_serialize(binary_archive<W>& ar, vivero2::keys_file_data& v)
{
  ar.serialize_blob(&v.iv, sizeof(v.iv));
  if (!ar.good())
    return false;
  TAVREL_FIELD(ar, v.account_data);
  return true;
}

// The portable-storage binary form of the account: "m_keys" (address, the two secret
// keys, the multisig keys when there are any, the IV) and "m_creation_timestamp".
bool store_account_record(const zazorededa::account_base& account, std::string& out);
// Fills account from a stored record. Entries that are missing or of the wrong length
// leave the value as it was (the caller checks the keys against the address); false only
// when the bytes are not a portable-storage tree within limits, or reading throws.
bool load_account_record(zazorededa::account_base& account, const std::string& bytes,
                         const orvik::serialization::portable_storage::limits_t* limits = nullptr);
bool load_account_record(zazorededa::account_base& account, orvik::serialization::portable_storage& stg,
                         orvik::serialization::portable_storage::hsection section);
} // namespace tools
