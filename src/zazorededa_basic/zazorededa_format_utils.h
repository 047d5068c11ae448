// Blobs, ids and hashes of transactions and blocks, and parsing blobs from outside.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/hash.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/zazorededa_format_utils_basic.h"

namespace hw {
class device;
}

namespace zazorededa {

bool is_coinbase(const transaction& tx);

// The object's binary encoding into blob (its capacity kept); blob holds what was written
// also when the writer fails. True only when the writer succeeded and the stream is good.
template <typename T>
bool t_serializable_object_to_blob(const T& v, blobdata& blob)
{
  blob.clear();
  binary_archive<true> ar(blob);
  return do_serialize(ar, const_cast<T&>(v)) && ar.good();
}
// The same by value, reporting no failure (tx_to_blob does).
blobdata t_serializable_object_to_blob(const transaction& tx);

bool tx_to_blob(const transaction& tx, blobdata& blob);
blobdata tx_to_blob(const transaction& tx);
bool block_to_blob(const block& b, blobdata& blob);
blobdata block_to_blob(const block& b);

// Throws std::runtime_error on an empty blob or an unreadable version.
bool is_v1_tx(blobdata_ref blob);

crypto::hash get_blob_hash(blobdata_ref blob);
// Keccak of the string written as an object: varint length, then the bytes.
bool get_object_hash(const blobdata& blob, crypto::hash& out);

// The prefix hash through the key device; the plain forms are in
// zazorededa_format_utils_basic.h.
void get_transaction_prefix_hash(const transaction_prefix& prefix, crypto::hash& out, hw::device& hwdev);
crypto::hash get_transaction_prefix_hash(const transaction_prefix& prefix, hw::device& hwdev);

bool calculate_transaction_hash(const transaction& tx, crypto::hash& id, std::size_t* blob_size);
bool get_transaction_hash(const transaction& tx, crypto::hash& id, std::size_t* blob_size);
bool get_transaction_hash(const transaction& tx, crypto::hash& id);
bool get_transaction_hash(const transaction& tx, crypto::hash& id, std::size_t& blob_size);
// Throws std::runtime_error when no id can be computed.
crypto::hash get_transaction_hash(const transaction& tx);
std::uint64_t get_transaction_blob_size(const transaction& tx);
// Hash of the prunable RingCT part: over the blob from unprunable_size on when a blob is
// given and that size is known, else over the part encoded again from the record.
bool calculate_transaction_prunable_hash(const transaction& tx, const blobdata_ref* blob, crypto::hash& out);
// Cached; throws std::runtime_error when no hash can be computed.
crypto::hash get_transaction_prunable_hash(const transaction& tx, const blobdata_ref* blob = nullptr);
void get_hash_stats(std::uint64_t& tx_calculated, std::uint64_t& tx_cached, std::uint64_t& block_calculated,
                    std::uint64_t& block_cached);

bool get_tx_tree_hash(const std::vector<crypto::hash>& hashes, crypto::hash& root);
crypto::hash get_tx_tree_hash(const std::vector<crypto::hash>& hashes);
// Throws std::runtime_error when the miner transaction has no id.
crypto::hash get_tx_tree_hash(const block& b);
blobdata get_block_hashing_blob(const block& b);
bool calculate_block_hash(const block& b, crypto::hash& id, const blobdata_ref* blob = nullptr);
bool get_block_hash(const block& b, crypto::hash& id);
crypto::hash get_block_hash(const block& b);
std::uint64_t get_block_height(const block& b);

// The first and last 8 hex digits, joined by "....".
std::string short_hash_str(const crypto::hash& h);

bool operator==(const transaction& a, const transaction& b);
bool operator==(const block& a, const block& b);

// Whole-blob parsers: the blob must be consumed exactly; caches are cleared.
bool parse_and_validate_tx_from_blob(blobdata_ref blob, transaction& tx);
// The same parse and refusals, but the range proofs' V is left empty: for readers that only
// store or rewrite the transaction, since V is derived and never written.
bool parse_tx_from_blob_for_storage(blobdata_ref blob, transaction& tx);
bool parse_and_validate_tx_from_blob(blobdata_ref blob, transaction& tx, crypto::hash& id);
// Also the prefix hash of the parsed transaction.
bool parse_and_validate_tx_from_blob(blobdata_ref blob, transaction& tx, crypto::hash& id, crypto::hash& prefix_hash);
bool parse_and_validate_tx_prefix_from_blob(blobdata_ref blob, transaction_prefix& prefix);
// Prefix and RingCT base only; the result is marked pruned.
bool parse_and_validate_tx_base_from_blob(blobdata_ref blob, transaction& tx);
// The id from the unprunable part and a prunable hash known from elsewhere; cached.
bool get_pruned_transaction_hash(const transaction& tx, const crypto::hash& prunable_hash, crypto::hash& id);
bool parse_and_validate_block_from_blob(blobdata_ref blob, block& b, crypto::hash* id = nullptr);

} // namespace zazorededa

// Exactly 64 hex digits, either case; anything else is logged and refused.
bool parse_hash256(std::string_view text, crypto::hash& hash);
