// The text of a reserve proof: "ReserveProofV2" (or the older "ReserveProofV1", whose
// shared-secret signatures are version-1 transaction proofs), then the base58 of the body:
// the entries, one per proven output, and one spend-key signature per receiving
// subaddress.
#pragma once

#include <string>

#include "wallet/exchange/exchange_records.h"

namespace tools
{
// Header, base58, body (the older Boost form too when load_deprecated is set) and the
// entries' uniqueness, in that order; version is the transaction proof version the header
// names. Throws error::wallet_internal_error with the text of the first failing step.
void read_reserve_proof_text(const std::string& sig_str, bool load_deprecated, reserve_proof_payload& payload,
                             int& version);
} // namespace tools
