// Settling stake claims into the lock table while a block is stored.
#pragma once

#include <functional>

#include "blockchain_db/lmdb/db_lmdb_policy.h"
#include "staking/tvrl_staking.h"

namespace zazorededa::tvrl_staking {

// Throws when a lock does not match the stake output it was created from.
using claim_origin_check =
    std::function<void(const crypto::hash& txid, std::uint64_t output_index, const tvrl_policy::stored_lock& lock)>;

// Validates a claim against the locks visible in the block's update (locks written
// earlier in the same block included) and settles it: every claimed lock becomes settled,
// the paid reward moves into staking_issued and the whole promised reward leaves
// staking_reserved. False, or an exception, rejects the update.
bool validate_and_settle_claim(tvrl_policy::policy_store::update& update, const transaction& tx, const context& ctx,
                               claim_totals& totals, const claim_origin_check& origin_check);

} // namespace zazorededa::tvrl_staking
