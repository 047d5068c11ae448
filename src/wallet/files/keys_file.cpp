// The account's key record inside the keys file.
#include "wallet/files/keys_file.h"

#include <cstring>
#include <exception>
#include <sstream>
#include <typeinfo>

#include "orvik/byte_slice.h"
#include "orvik/memwipe.h"
#include "orvik/storages/portable_storage_wipe.h"

namespace tools
{
namespace
{
using orvik::serialization::portable_storage;

// The record's tree holds the secret keys as texts: they are overwritten before it frees them.
struct tree_wiper
{
  portable_storage& stg;
  ~tree_wiper() { orvik::serialization::wipe_texts(stg.root()); }
};

template <typename T>
std::string blob_of(const T& v)
{
  return std::string(reinterpret_cast<const char*>(&v), sizeof(T));
}

// A blob of the wrong length is logged and leaves the value alone. The records are written
// through their byte arrays: a secret key's wrapper (page lock, wipe) is not plain bytes.
template <typename T>
void read_blob(portable_storage& stg, portable_storage::hsection section, const char* name, T& out, bool zero_if_bad)
{
  static_assert(sizeof(out.data) == sizeof(T), "the record is its bytes");
  std::string blob;
  if (!stg.get_value(name, blob, section))
  {
    if (zero_if_bad)
      memwipe(out.data, sizeof(out.data));
    return;
  }
  if (blob.size() != sizeof(T))
  {
    LOG_ERROR_CAT("serialization", "unserialize_t_val_as_blob: size of " << typeid(T).name() << " = " << sizeof(T)
                                                                          << ", but stored blod size = " << blob.size()
                                                                          << ", value name = " << name);
    if (zero_if_bad)
      memwipe(out.data, sizeof(out.data));
  }
  else
  {
    std::memcpy(out.data, blob.data(), sizeof(out.data));
  }
  memwipe(&blob[0], blob.size());
}
} // namespace

bool store_account_record(const zazorededa::account_base& account, std::string& out)
{
  const zazorededa::account_keys& keys = account.get_keys();
  portable_storage stg;
  const tree_wiper wipe_tree{stg};
  auto* keys_section = stg.open_section("m_keys", nullptr, true);
  auto* address_section = stg.open_section("m_account_address", keys_section, true);
  if (!keys_section || !address_section)
    return false;
  bool ok = stg.set_value("m_spend_public_key", blob_of(keys.m_account_address.m_spend_public_key), address_section);
  ok = ok && stg.set_value("m_view_public_key", blob_of(keys.m_account_address.m_view_public_key), address_section);
  ok = ok && stg.set_value("m_spend_secret_key", blob_of(keys.m_spend_secret_key), keys_section);
  ok = ok && stg.set_value("m_view_secret_key", blob_of(keys.m_view_secret_key), keys_section);
  if (!keys.m_multisig_keys.empty())
  {
    std::string all;
    // One block from the start: a regrowth would free a copy of the keys unwiped.
    all.reserve(keys.m_multisig_keys.size() * sizeof(crypto::secret_key));
    for (const auto& k : keys.m_multisig_keys)
      all.append(reinterpret_cast<const char*>(&k), sizeof(k));
    ok = ok && stg.set_value("m_multisig_keys", std::move(all), keys_section);
  }
  ok = ok && stg.set_value("m_encryption_iv", blob_of(keys.m_encryption_iv), keys_section);
  ok = ok && stg.set_value("m_creation_timestamp", static_cast<std::uint64_t>(account.get_createtime()), nullptr);
  if (!ok)
    return false;
  orvik::byte_slice bytes;
  if (!stg.store_to_binary(bytes, 8192))
    return false;
  out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The slice is the only holder of its buffer, which carries the secret keys.
  if (!bytes.empty())
    memwipe(const_cast<std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}

bool load_account_record(zazorededa::account_base& account, portable_storage& stg, portable_storage::hsection section)
{
  try
  {
    zazorededa::account_keys& keys = account.get_keys_mut();
    if (auto* keys_section = stg.open_section("m_keys", section, false))
    {
      if (auto* address_section = stg.open_section("m_account_address", keys_section, false))
      {
        read_blob(stg, address_section, "m_spend_public_key", keys.m_account_address.m_spend_public_key, false);
        read_blob(stg, address_section, "m_view_public_key", keys.m_account_address.m_view_public_key, false);
      }
      read_blob(stg, keys_section, "m_spend_secret_key", keys.m_spend_secret_key, false);
      read_blob(stg, keys_section, "m_view_secret_key", keys.m_view_secret_key, false);
      keys.m_multisig_keys.clear();
      std::string multisig;
      if (stg.get_value("m_multisig_keys", multisig, keys_section))
      {
        if (multisig.size() % sizeof(crypto::secret_key) == 0)
        {
          for (std::size_t i = 0; i < multisig.size(); i += sizeof(crypto::secret_key))
          {
            crypto::secret_key k;
            std::memcpy(k.data, multisig.data() + i, sizeof(k.data));
            keys.m_multisig_keys.push_back(k);
          }
        }
        else
        {
          LOG_ERROR_CAT("serialization", "m_multisig_keys holds " << multisig.size()
                                                                  << " bytes, not a whole number of keys");
        }
        memwipe(&multisig[0], multisig.size());
      }
      read_blob(stg, keys_section, "m_encryption_iv", keys.m_encryption_iv, true);
    }
    std::uint64_t created = 0;
    if (stg.get_value("m_creation_timestamp", created, section))
      account.set_createtime(created);
    return true;
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT("serialization", "Exception on unserializing: " << e.what());
    return false;
  }
}

bool load_account_record(zazorededa::account_base& account, const std::string& bytes,
                         const portable_storage::limits_t* limits)
{
  portable_storage stg;
  const tree_wiper wipe_tree{stg};
  if (!stg.load_from_binary(bytes, limits))
    return false;
  return load_account_record(account, stg, nullptr);
}
} // namespace tools
