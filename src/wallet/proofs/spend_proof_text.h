// The text of a spend proof: "SpendProofV1", then the base58 of each 64-byte ring
// signature, input after input and ring member after ring member.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "crypto/crypto.h"

namespace tools
{
// One group of signatures per key input, ring_sizes[i] in group i. False when the text's
// length is not the header plus that many signatures; throws error::wallet_internal_error
// "Signature header check error" or "Signature decoding error".
bool decode_spend_proof(const std::string& sig_str, const std::vector<std::size_t>& ring_sizes,
                        std::vector<std::vector<crypto::signature>>& groups);
} // namespace tools
