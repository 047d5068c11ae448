// Entries that several daemon replies share: a downloaded block with its
// transactions, and one amount group of an output distribution. Their stored
// form switches on flags inside the entry, so parts of their maps are written
// by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/crypto_types.h"
#include "orvik/serialization/keyvalue_serialization.h"

namespace zazorededa {

struct tx_blob_entry
{
  std::string blob;
  crypto::hash prunable_hash{};

  tx_blob_entry() = default;
  tx_blob_entry(std::string b, const crypto::hash& h) : blob(std::move(b)), prunable_hash(h) {}

  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(blob)
    STORAGE_FIELD_BLOB(prunable_hash)
  STORAGE_MAP_END()
};

// Pruned entries carry each transaction as an object with its prunable hash;
// full ones as a bare array of blobs.
struct block_complete_entry
{
  bool pruned = false;
  std::string block;
  std::uint64_t block_weight = 0;
  std::vector<tx_blob_entry> txs;

  STORAGE_MAP_BEGIN()
    STORAGE_FIELD_OPT(pruned, false)
    STORAGE_FIELD(block)
    STORAGE_FIELD_OPT(block_weight, std::uint64_t(0))
    if (this_ref.pruned)
    {
      STORAGE_FIELD(txs)
    }
    else if constexpr (is_store)
    {
      std::vector<std::string> blobs;
      blobs.reserve(this_ref.txs.size());
      for (const tx_blob_entry& tx : this_ref.txs)
        blobs.push_back(tx.blob);
      ::orvik::serialization::kv_serialize(blobs, stg, hparent, "txs");
    }
    else
    {
      std::vector<std::string> blobs;
      ::orvik::serialization::kv_unserialize(blobs, stg, hparent, "txs");
      this_ref.txs.clear();
      this_ref.txs.reserve(blobs.size());
      for (std::string& b : blobs)
        this_ref.txs.emplace_back(std::move(b), crypto::hash{});
    }
  STORAGE_MAP_END()
};

// The counts of one amount group with the height of the first one.
struct output_distribution_data
{
  std::vector<std::uint64_t> distribution;
  std::uint64_t start_height = 0;
  std::uint64_t base = 0;
};

// Counts travel as an array of numbers (binary false), as 8-byte values packed
// into one string (binary true, compress false), or as LEB128 varints under
// "compressed_data" (both true). Writing encodes the counts; compressed_data
// only records what a reply carried.
struct output_distribution_entry
{
  output_distribution_data data;
  std::uint64_t amount = 0;
  std::string compressed_data;
  bool binary = false;
  bool compress = false;

  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(amount)
    STORAGE_FIELD_N(data.start_height, "start_height")
    STORAGE_FIELD(binary)
    STORAGE_FIELD(compress)
    if (!this_ref.binary)
    {
      STORAGE_FIELD_N(data.distribution, "distribution")
    }
    else if (this_ref.compress)
    {
      if constexpr (is_store)
      {
        ::orvik::serialization::kv_serialize(
          ::orvik::serialization::compress_integer_array(this_ref.data.distribution), stg, hparent,
          "compressed_data");
      }
      else
      {
        STORAGE_FIELD(compressed_data)
        this_ref.data.distribution = ::orvik::serialization::decompress_integer_array(this_ref.compressed_data);
      }
    }
    else
    {
      STORAGE_FIELD_PACKED_N(data.distribution, "distribution")
    }
    STORAGE_FIELD_N(data.base, "base")
  STORAGE_MAP_END()
};

} // namespace zazorededa
