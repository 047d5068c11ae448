// A transaction's id together with what computing it produced: the chain store checks
// each id of a block and stores the same blob and prunable hash, so it need not make
// them twice.
#pragma once

#include "crypto/hash.h"
#include "zazorededa_basic/tx_block.h"

namespace zazorededa {

struct transaction_hash_parts
{
  // In, kept by the call: the blob the caller holds for the transaction, or empty. When
  // the transaction serialises to exactly these bytes the id is taken over them, blob
  // stays empty and blob_is_expected is set; otherwise blob is written as without it.
  blobdata_ref expected_blob;
  // In: match only the prefix (and for a signed later version its RingCT base) against
  // expected_blob and take the rest (ring signatures or RingCT prunable part) as
  // expected_blob holds it, for a caller that stores those bytes and reads nothing else
  // of that rest. The id is then the id of expected_blob, and prunable_unmatched is set.
  bool match_unprunable_only = false;
  bool blob_is_expected = false;
  bool prunable_unmatched = false;
  blobdata blob;                   // the serialised transaction the id was taken over
  bool has_prunable_hash = false;  // version 2 with signatures: prunable_hash is set
  crypto::hash prunable_hash{};    // Keccak of the blob from the unprunable size on
};

// calculate_transaction_hash, also handing back its parts; false as it is false.
bool calculate_transaction_hash(const transaction& tx, crypto::hash& id, transaction_hash_parts& parts);

// The same for txs[0..count) into ids and parts (each with its expected_blob set by the
// caller), the hashing of all of them done together. Stops at the first transaction
// whose id cannot be taken and returns how many come before it (count when none).
std::size_t calculate_transaction_hashes(std::size_t count, const transaction* const* txs, crypto::hash* ids,
                                         transaction_hash_parts* parts);

} // namespace zazorededa
