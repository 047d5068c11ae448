// Turns the transaction blobs an offline alternative block carries into a pool
// supplement for the main-chain handler.
#pragma once

#include <vector>

#include "zazorededa_basic/tx_block.h"
#include "zazorededa_core/tx_verification_utils.h"

namespace zazorededa {

// True when every blob is a valid, unpruned transaction whose id is the block's
// transaction id at the same position; the blobs are moved into the supplement as they
// are taken. Reports every problem as false and logs nothing. verified_hf_version is left
// alone.
bool decode_tvrl_test_alt_transactions(const block& b, std::vector<blobdata>& tx_blobs, pool_supplement& supplement);

} // namespace zazorededa
