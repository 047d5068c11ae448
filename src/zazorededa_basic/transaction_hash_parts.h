// A transaction's id together with what computing it produced: the chain store checks
// each id of a block and stores the same blob and prunable hash, so it need not make
// them twice.
#pragma once

#include <cstddef>

#include "crypto/hash.h"
#include "zazorededa_basic/tx_block.h"

namespace zazorededa {

struct transaction_hash_parts
{
  blobdata blob;                   // the serialised transaction the id was taken over
  bool has_prunable_hash = false;  // version 2 with signatures: prunable_hash is set
  crypto::hash prunable_hash{};    // Keccak of the blob from the unprunable size on
  // In: the size the blob is expected to have (the caller's own copy of it), so that the
  // blob is written without regrowing; 0 when unknown. Kept by the call.
  std::size_t expected_blob_size = 0;
};

// calculate_transaction_hash, also handing back its parts; false as it is false.
bool calculate_transaction_hash(const transaction& tx, crypto::hash& id, transaction_hash_parts& parts);

} // namespace zazorededa
