// The whole legacy wallet cache: the wallet object's stored version decides which
// members follow, and a few older forms are converted as they are read.
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "wallet/errors/wallet_log_category.h"
#include "wallet/legacy/legacy_readers.h"
#include "wallet/legacy/legacy_records_internal.h"
#include "wallet/legacy/legacy_values.h"

namespace tools
{
namespace legacy
{
namespace
{
template <class V, class F>
void read_hash_keyed(legacy_archive& ar, const char* key, V& out, F read_value)
{
  read_unordered(ar, key, out, [&](legacy_archive& a, V& c) {
    crypto::hash id{};
    read_hash(a, id);
    typename V::mapped_type value{};
    read_value(a, value);
    c.emplace(id, std::move(value));
  });
}

void read_string_value(legacy_archive& ar, std::string& v) { v = ar.read_string(); }

void read_hash_set(legacy_archive& ar, std::unordered_set<crypto::hash>& out)
{
  read_unordered(ar, "unordered_set<crypto::hash>", out, [](legacy_archive& a, std::unordered_set<crypto::hash>& c) {
    crypto::hash id{};
    read_hash(a, id);
    c.insert(id);
  });
}

void read_pool_payments_converted(legacy_archive& ar, bool multimap, pool_payment_container& out)
{
  std::vector<std::pair<crypto::hash, payment_details>> entries;
  const char* key = multimap ? "unordered_multimap<crypto::hash,payment_details>"
                             : "unordered_map<crypto::hash,payment_details>";
  read_unordered(ar, key, entries, [&](legacy_archive& a, auto& c) {
    crypto::hash id{};
    read_hash(a, id);
    payment_details pd;
    read_payment(a, pd);
    // The map form keeps the first entry of a repeated id.
    if (!multimap)
      for (const auto& e : c)
        if (e.first == id)
          return;
    c.emplace_back(id, std::move(pd));
  });
  out.clear();
  for (auto& e : entries)
    out.emplace(e.first, pool_payment_details{std::move(e.second), false});
}

void read_string_vector(legacy_archive& ar, std::vector<std::string>& v)
{
  read_record_vector(ar, "vector<std::string>", v, read_string_value);
}

void read_account_tags(legacy_archive& ar, std::pair<std::map<std::string, std::string>, std::vector<std::string>>& v)
{
  if (!begin(ar, "pair<map<std::string,std::string>,vector<std::string>>"))
    return;
  v.first.clear();
  if (begin(ar, "map<std::string,std::string>"))
  {
    std::uint64_t count = ar.read_collection_count(1);
    ar.read_item_version_of_records();
    while (count-- > 0)
    {
      if (!begin(ar, "pair<const std::string,std::string>"))
        continue;
      std::string key = ar.read_string();
      std::string value = ar.read_string();
      v.first.emplace(std::move(key), std::move(value));
    }
  }
  read_string_vector(ar, v.second);
}
} // namespace

void read_unconfirmed_transfers(legacy_archive& ar,
                                std::unordered_map<crypto::hash, unconfirmed_transfer_details>& v)
{
  read_hash_keyed(ar, "unordered_map<crypto::hash,unconfirmed_transfer_details>", v, read_unconfirmed_transfer);
}

void read_wallet_cache(legacy_archive& ar, wallet_cache_record& v)
{
  std::uint32_t version = 0;
  if (!begin(ar, "tools::vivero2", version))
    return;
  if (version < 5)
    return;

  if (version <= 18)
  {
    std::vector<crypto::hash> ids;
    read_record_vector(ar, "vector<crypto::hash>", ids, read_hash);
    v.m_blockchain.clear();
    for (const auto& id : ids)
      v.m_blockchain.push_back(id);
  }
  else
    read_hashchain(ar, v.m_blockchain);

  read_record_vector(ar, "vector<transfer_details>", v.m_transfers, read_transfer);
  read_account_address(ar, v.m_account_public_address);
  read_unordered(ar, "unordered_map<crypto::key_image,u64>", v.m_key_images, [](legacy_archive& a, auto& c) {
    crypto::key_image ki{};
    read_key_image(a, ki);
    const std::uint64_t index = a.read_u64();
    c.emplace(ki, index);
  });
  if (version == 5)
    return;

  read_unconfirmed_transfers(ar, v.m_unconfirmed_txs);
  if (version == 6)
    return;

  read_unordered(ar, "unordered_multimap<crypto::hash,payment_details>", v.m_payments, [](legacy_archive& a, auto& c) {
    crypto::hash id{};
    read_hash(a, id);
    payment_details pd;
    read_payment(a, pd);
    c.emplace(id, std::move(pd));
  });
  if (version == 7)
    return;

  read_unordered(ar, "unordered_map<crypto::hash,crypto::secret_key>", v.m_tx_keys, [](legacy_archive& a, auto& c) {
    crypto::hash id{};
    read_hash(a, id);
    crypto::secret_key key;
    read_secret_key(a, key);
    c.emplace(id, key);
  });
  if (version == 8)
    return;

  read_hash_keyed(ar, "unordered_map<crypto::hash,confirmed_transfer_details>", v.m_confirmed_txs,
                  [](legacy_archive& a, confirmed_transfer_details& d) {
                    d = confirmed_transfer_details();
                    read_confirmed_transfer(a, d);
                  });
  if (version <= 10)
    return;

  ar.read_u64();
  if (version == 11)
    return;

  read_hash_keyed(ar, "unordered_map<crypto::hash,std::string>", v.m_tx_notes, read_string_value);
  if (version == 12)
    return;

  if (version <= 16)
    read_pool_payments_converted(ar, false, v.m_unconfirmed_payments);
  if (version == 13)
    return;

  if (version == 14)
  {
    v.m_pub_keys.clear();
    for (std::size_t i = 0; i < v.m_transfers.size(); ++i)
      v.m_pub_keys.emplace(v.m_transfers[i].get_public_key(), i);
    return;
  }

  read_unordered(ar, "unordered_map<crypto::public_key,u64>", v.m_pub_keys, [](legacy_archive& a, auto& c) {
    crypto::public_key pk{};
    read_public_key(a, pk);
    const std::uint64_t index = a.read_u64();
    c.emplace(pk, index);
  });
  if (version == 15)
    return;

  read_record_vector(ar, "vector<address_book_row>", v.m_address_book, read_address_book_row);
  if (version == 16)
    return;

  if (version <= 21)
    read_pool_payments_converted(ar, true, v.m_unconfirmed_payments);
  if (version == 17)
    return;

  read_hash_set(ar, v.m_scanned_pool_txs[0]);
  read_hash_set(ar, v.m_scanned_pool_txs[1]);
  if (version <= 19)
    return;

  read_unordered(ar, "unordered_map<crypto::public_key,subaddress_index>", v.m_subaddresses,
                 [](legacy_archive& a, auto& c) {
                   crypto::public_key pk{};
                   read_public_key(a, pk);
                   zazorededa::subaddress_index index{0, 0};
                   read_subaddress_index(a, index);
                   c.emplace(pk, index);
                 });
  {
    // The inverse table of older versions is read to move past it.
    std::vector<int> dropped;
    read_unordered(ar, "unordered_map<subaddress_index,crypto::public_key>", dropped, [](legacy_archive& a, auto&) {
      zazorededa::subaddress_index index{0, 0};
      read_subaddress_index(a, index);
      crypto::public_key pk{};
      read_public_key(a, pk);
    });
  }
  read_record_vector(ar, "vector<vector<std::string>>", v.m_subaddress_labels, read_string_vector);
  read_hash_keyed(ar, "unordered_map<crypto::hash,vector<crypto::secret_key>>", v.m_additional_tx_keys,
                  [](legacy_archive& a, std::vector<crypto::secret_key>& keys) {
                    read_record_vector(a, "vector<crypto::secret_key>", keys, read_secret_key);
                  });
  if (version == 20)
    return;

  read_unordered(ar, "unordered_map<std::string,std::string>", v.m_attributes, [](legacy_archive& a, auto& c) {
    std::string key = a.read_string();
    std::string value = a.read_string();
    c.emplace(std::move(key), std::move(value));
  });
  if (version == 21)
    return;

  read_unordered(ar, "unordered_multimap<crypto::hash,pool_payment_details>", v.m_unconfirmed_payments,
                 [](legacy_archive& a, auto& c) {
                   crypto::hash id{};
                   read_hash(a, id);
                   pool_payment_details pd;
                   read_pool_payment(a, pd);
                   c.emplace(id, std::move(pd));
                 });
  if (version == 22)
    return;

  read_account_tags(ar, v.m_account_tags);
  if (version == 23)
    return;
  v.m_ring_history_saved = ar.read_bool();
  if (version == 24)
    return;
  v.m_last_block_reward = ar.read_u64();
  if (version == 25)
    return;
  read_hash_keyed(ar, "unordered_map<crypto::hash,std::string>", v.m_tx_device_aux, read_string_value);
  if (version == 26)
    return;
  v.m_device_last_key_image_sync = ar.read_u64();
  if (version == 27)
    return;
  read_unordered(ar, "unordered_map<crypto::public_key,crypto::key_image>", v.m_cold_key_images,
                 [](legacy_archive& a, auto& c) {
                   crypto::public_key pk{};
                   read_public_key(a, pk);
                   crypto::key_image ki{};
                   read_key_image(a, ki);
                   c.emplace(pk, ki);
                 });
  if (version == 28)
    return;
  read_secret_key(ar, v.m_rpc_client_secret_key);
  if (version == 29)
  {
    v.m_has_ever_refreshed_from_node = false;
    return;
  }
  v.m_has_ever_refreshed_from_node = ar.read_bool();
  if (version == 30)
  {
    v.m_background_sync_data = background_sync_data_t();
    return;
  }
  read_background_sync_data(ar, v.m_background_sync_data);
}

void load_wallet_cache(const std::string& bytes, archive_kind kind, wallet_cache_record& v)
{
  legacy_archive ar(bytes.data(), bytes.size(), kind);
  read_wallet_cache(ar, v);
}

namespace
{
// Decrypted cache text: it holds secret keys in the clear.
struct wiped_text
{
  std::string bytes;
  ~wiped_text()
  {
    if (!bytes.empty())
      memwipe(&bytes[0], bytes.size());
  }
};

bool try_kind(const std::string& bytes, archive_kind kind, wallet_cache_record& record)
{
  try
  {
    wallet_cache_record fresh;
    load_wallet_cache(bytes, kind, fresh);
    record = std::move(fresh);
    return true;
  }
  catch (const std::exception& e)
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "older cache form did not read: " << e.what());
    return false;
  }
}
} // namespace

void load_older_cache_forms(const std::string& file_bytes, const cache_file_data* envelope,
                            const crypto::chacha_key& cache_key, const crypto::chacha_key* secret_keys_key,
                            const std::function<void()>& copy_unportable, wallet_cache_record& record)
{
  if (envelope)
  {
    const std::string& cipher = envelope->cache_data;
    wiped_text text;
    text.bytes.resize(cipher.size());
    if (!cipher.empty())
      crypto::chacha20(cipher.data(), cipher.size(), cache_key, envelope->iv, &text.bytes[0]);
    if (try_kind(text.bytes, archive_kind::portable, record))
      return;
    if (secret_keys_key)
    {
      if (!cipher.empty())
        crypto::chacha20(cipher.data(), cipher.size(), *secret_keys_key, envelope->iv, &text.bytes[0]);
      if (try_kind(text.bytes, archive_kind::portable, record))
        return;
      if (!cipher.empty())
        crypto::chacha8(cipher.data(), cipher.size(), *secret_keys_key, envelope->iv, &text.bytes[0]);
      if (try_kind(text.bytes, archive_kind::portable, record))
        return;
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to open portable binary, trying unportable");
      bool copied = true;
      try
      {
        copy_unportable();
      }
      catch (const std::exception& e)
      {
        LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "failed to copy the cache aside: " << e.what());
        copied = false;
      }
      if (copied && try_kind(text.bytes, archive_kind::native, record))
        return;
    }
  }

  LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Failed to load encrypted cache, trying unencrypted");
  wallet_cache_record fresh;
  try
  {
    load_wallet_cache(file_bytes, archive_kind::portable, fresh);
  }
  catch (const std::exception&)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to open portable binary, trying unportable");
    copy_unportable();
    fresh = wallet_cache_record();
    load_wallet_cache(file_bytes, archive_kind::native, fresh);
  }
  // Whoever could write the wallet's folder could have planted this one; it is read so
  // that very old wallets still open, and the next store seals it under the wallet's key.
  LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "The wallet cache was not encrypted; it will be encrypted from the next save");
  record = std::move(fresh);
}
} // namespace legacy
} // namespace tools
