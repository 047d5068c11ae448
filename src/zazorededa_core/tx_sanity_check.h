// A last look at the ring members of a RingCT transaction before it leaves the wallet:
// members that repeat too often, or that are as a whole too old, make the rings easy to
// see through. Small transactions and young chains are not judged. Stateless; logs in
// "verify" and never throws for a refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

#include "zazorededa_basic/tx_block.h"

namespace zazorededa {

// unique_indices: the distinct global RingCT indices of every ring; n_indices: all ring
// members, repeats included; rct_outputs_available: RingCT outputs on the chain.
bool tx_sanity_check(const std::set<std::uint64_t>& unique_indices, std::size_t n_indices,
                     std::uint64_t rct_outputs_available);

// The same over a serialised transaction; refuses a blob that is no transaction or a
// coinbase. Only key inputs of amount 0 count.
bool tx_sanity_check(const blobdata& tx_blob, std::uint64_t rct_outputs_available);

} // namespace zazorededa
