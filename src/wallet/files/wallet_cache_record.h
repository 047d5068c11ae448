// The wallet cache record: everything the wallet knows besides its keys and settings
// (scanned block ids, owned outputs, transfers, payments, transaction keys and notes,
// address book, subaddress tables, device data, background sync state), in the binary
// form the encrypted cache file holds. Also the cache file's envelope.
//
// The record begins with the magic "pellar wallet cache" and a varint version. Version 2
// is written; 0 and 1 are read, with defaults for the fields they lack; anything higher
// reads as 2. The record holds secrets in the clear: store it only encrypted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "crypto/chacha.h"
#include "crypto/crypto_types.h"
#include "wallet/files/hashchain.h"
#include "wallet/files/wallet_records.h"
#include "zazorededa_basic/zazorededa_basic.h"
#include "zazorededa_basic/subaddress_index.h"

namespace tools
{
constexpr char WALLET_CACHE_MAGIC[] = "pellar wallet cache";
constexpr std::size_t WALLET_CACHE_MAGIC_SIZE = sizeof(WALLET_CACHE_MAGIC) - 1;
constexpr std::uint32_t WALLET_CACHE_VERSION = 2;

// Members carry the names the wallet engine gives them.
struct wallet_cache_record
{
  hashchain m_blockchain;
  owned_output_list m_transfers;
  zazorededa::account_public_address m_account_public_address{};
  std::unordered_map<crypto::key_image, std::uint64_t> m_key_images;
  std::unordered_map<crypto::hash, unconfirmed_transfer_details> m_unconfirmed_txs;
  payment_container m_payments;
  std::unordered_map<crypto::hash, crypto::secret_key> m_tx_keys;
  std::unordered_map<crypto::hash, confirmed_transfer_details> m_confirmed_txs;
  std::unordered_map<crypto::hash, std::string> m_tx_notes;
  pool_payment_container m_unconfirmed_payments;
  std::unordered_map<crypto::public_key, std::uint64_t> m_pub_keys;
  std::vector<address_book_row> m_address_book;
  std::unordered_set<crypto::hash> m_scanned_pool_txs[2];
  std::unordered_map<crypto::public_key, zazorededa::subaddress_index> m_subaddresses;
  std::vector<std::vector<std::string>> m_subaddress_labels;
  std::unordered_map<crypto::hash, std::vector<crypto::secret_key>> m_additional_tx_keys;
  std::unordered_map<std::string, std::string> m_attributes;
  // Tag -> description, and one tag per account.
  std::pair<std::map<std::string, std::string>, std::vector<std::string>> m_account_tags;
  bool m_ring_history_saved = false;
  std::uint64_t m_last_block_reward = 0;
  std::unordered_map<crypto::hash, std::string> m_tx_device_aux;
  std::uint64_t m_device_last_key_image_sync = 0;
  std::unordered_map<crypto::public_key, crypto::key_image> m_cold_key_images;
  crypto::secret_key m_rpc_client_secret_key;
  bool m_has_ever_refreshed_from_node = false;
  background_sync_data_t m_background_sync_data;
};

// The record's binary form over the archive (writer: always version 2). The reader fills
// the record in place and may leave it partly read when it fails.
template <bool W>
bool do_serialize(binary_archive<W>& ar, wallet_cache_record& v);

// The record as bytes. out holds whatever was written, also on failure.
bool dump_wallet_cache(const wallet_cache_record& record, std::string& out);
// Reads a whole record: true only when it reads completely, and with no byte left over.
bool parse_wallet_cache(const void* data, std::size_t size, wallet_cache_record& record);
inline bool parse_wallet_cache(const std::string& bytes, wallet_cache_record& record)
{
  return parse_wallet_cache(bytes.data(), bytes.size(), record);
}

// The cache file's envelope: 8 IV bytes, then the encrypted record as a varint length and
// the bytes.
struct cache_file_data
{
  crypto::chacha_iv iv{};
  std::string cache_data;
};

template <bool W>
bool do_serialize(binary_archive<W>& ar, cache_file_data& v);
bool dump_cache_file_data(const cache_file_data& envelope, std::string& out);
// Whole input only.
bool parse_cache_file_data(const std::string& bytes, cache_file_data& envelope);
} // namespace tools
