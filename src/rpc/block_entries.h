// One downloaded block and its transactions, as "/getblocks.bin" and
// "/getblocks_by_height.bin" carry them.
//
// A pruned entry holds each transaction as an object with its pruned blob
// and the hash of the prunable part; a full entry holds plain blobs, taken
// with an all-zero prunable hash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/crypto_types.h"
#include "orvik/serialization/keyvalue_serialization.h"

namespace zazorededa
{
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

struct block_complete_entry
{
  bool pruned = false;
  std::string block;
  std::uint64_t block_weight = 0;
  std::vector<tx_blob_entry> txs;

  STORAGE_MAP_BEGIN()
    STORAGE_FIELD_OPT(pruned, false)
    STORAGE_FIELD(block)
    STORAGE_FIELD_OPT(block_weight, 0)
    if (this_ref.pruned)
    {
      STORAGE_FIELD(txs)
    }
    else
    {
      if constexpr (is_store)
      {
        std::vector<std::string> blobs;
        blobs.reserve(this_ref.txs.size());
        for (const tx_blob_entry& tx : this_ref.txs)
          blobs.push_back(tx.blob);
        ::orvik::serialization::selector<true>::serialize(blobs, stg, hparent, "txs");
      }
      else
      {
        std::vector<std::string> blobs;
        ::orvik::serialization::selector<false>::serialize(blobs, stg, hparent, "txs");
        this_ref.txs.clear();
        this_ref.txs.reserve(blobs.size());
        for (std::string& b : blobs)
          this_ref.txs.emplace_back(std::move(b), crypto::null_hash);
      }
    }
  STORAGE_MAP_END()
};
} // namespace zazorededa
