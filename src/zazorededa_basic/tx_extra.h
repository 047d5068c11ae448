// Tagged fields of a transaction's extra bytes: public keys, nonces with payment ids,
// merge-mining tags, padding. Unparsable tails only hide the fields in them.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "zazorededa_basic/tx_block.h"

namespace zazorededa {

constexpr std::size_t TX_EXTRA_PADDING_MAX_COUNT = 255;
constexpr std::size_t TX_EXTRA_NONCE_MAX_COUNT = 255;

constexpr std::uint8_t TX_EXTRA_TAG_PADDING = 0x00;
constexpr std::uint8_t TX_EXTRA_TAG_PUBKEY = 0x01;
constexpr std::uint8_t TX_EXTRA_NONCE = 0x02;
constexpr std::uint8_t TX_EXTRA_MERGE_MINING_TAG = 0x03;
constexpr std::uint8_t TX_EXTRA_TAG_ADDITIONAL_PUBKEYS = 0x04;
constexpr std::uint8_t TX_EXTRA_MYSTERIOUS_MINERGATE_TAG = 0xde;
constexpr std::uint8_t TX_EXTRA_NONCE_PAYMENT_ID = 0x00;
constexpr std::uint8_t TX_EXTRA_NONCE_ENCRYPTED_PAYMENT_ID = 0x01;

struct tx_extra_padding { std::size_t size = 0; };
struct tx_extra_pub_key { crypto::public_key pub_key{}; };
struct tx_extra_nonce { std::string nonce; };
struct tx_extra_merge_mining_tag
{
  std::uint64_t depth = 0;
  crypto::hash merkle_root{};
};
struct tx_extra_additional_pub_keys { std::vector<crypto::public_key> data; };
struct tx_extra_mysterious_minergate { std::string data; };

using tx_extra_field_variant = std::variant<tx_extra_padding, tx_extra_pub_key, tx_extra_nonce,
                                            tx_extra_merge_mining_tag, tx_extra_additional_pub_keys,
                                            tx_extra_mysterious_minergate>;

// One field at the reader's position; false marks the archive bad.
bool read_tx_extra_field(binary_archive<false>& ar, tx_extra_field_variant& field);
bool write_tx_extra_field(binary_archive<true>& ar, const tx_extra_field_variant& field);

bool parse_tx_extra(const std::vector<std::uint8_t>& extra, std::vector<tx_extra_field_variant>& fields);

template <typename T>
bool find_tx_extra_field_by_type(const std::vector<tx_extra_field_variant>& fields, T& field, std::size_t index = 0)
{
  for (const auto& f : fields)
  {
    if (const T* p = std::get_if<T>(&f))
    {
      if (index == 0)
      {
        field = *p;
        return true;
      }
      --index;
    }
  }
  return false;
}

crypto::public_key get_tx_pub_key_from_extra(const std::vector<std::uint8_t>& extra, std::size_t index = 0);
crypto::public_key get_tx_pub_key_from_extra(const transaction_prefix& tx, std::size_t index = 0);
std::vector<crypto::public_key> get_additional_tx_pub_keys_from_extra(const std::vector<std::uint8_t>& extra);
std::vector<crypto::public_key> get_additional_tx_pub_keys_from_extra(const transaction_prefix& tx);

bool add_tx_pub_key_to_extra(std::vector<std::uint8_t>& extra, const crypto::public_key& key);
bool add_tx_pub_key_to_extra(transaction_prefix& tx, const crypto::public_key& key);
bool add_extra_nonce_to_tx_extra(std::vector<std::uint8_t>& extra, const blobdata& nonce);
bool add_mm_merkle_root_to_tx_extra(std::vector<std::uint8_t>& extra, const crypto::hash& root, std::uint64_t depth);
bool add_additional_tx_pub_keys_to_extra(std::vector<std::uint8_t>& extra,
                                         const std::vector<crypto::public_key>& keys);

// kind_index is the field kind's index in tx_extra_field_variant; see remove_field_from_tx_extra<T>.
bool remove_field_from_tx_extra(std::vector<std::uint8_t>& extra, std::size_t kind_index);
template <typename T>
bool remove_field_from_tx_extra(std::vector<std::uint8_t>& extra)
{
  return remove_field_from_tx_extra(extra, tx_extra_field_variant(T{}).index());
}

bool sort_tx_extra(const std::vector<std::uint8_t>& extra, std::vector<std::uint8_t>& sorted, bool allow_partial = false);

void set_payment_id_to_tx_extra_nonce(blobdata& nonce, const crypto::hash& payment_id);
void set_encrypted_payment_id_to_tx_extra_nonce(blobdata& nonce, const crypto::hash8& payment_id);
bool get_payment_id_from_tx_extra_nonce(const blobdata& nonce, crypto::hash& payment_id);
bool get_encrypted_payment_id_from_tx_extra_nonce(const blobdata& nonce, crypto::hash8& payment_id);

} // namespace zazorededa
