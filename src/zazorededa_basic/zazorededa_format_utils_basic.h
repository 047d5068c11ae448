// The data-model operations that need nothing but the records themselves: the plain
// prefix hash. The key devices use them, so they may call no device.
#pragma once

#include "crypto/hash.h"
#include "zazorededa_basic/tx_block.h"

namespace zazorededa {

// Keccak-256 of the prefix's binary form. False when the prefix cannot be encoded (a
// version outside 1 to 3, a bad variant); the hash then covers what was written.
bool get_transaction_prefix_hash(const transaction_prefix& prefix, crypto::hash& out);
crypto::hash get_transaction_prefix_hash(const transaction_prefix& prefix);

} // namespace zazorededa
