// Stake claims: the message a stake owner signs, the signer, and the validation of a
// claim against any source of stake records. Validators answer with small status codes
// (0 valid) and do not throw on bad input.
#pragma once

#include <cstdint>
#include <functional>

#include "crypto/crypto_types.h"
#include "zazorededa_basic/staking_rules.h"
#include "zazorededa_basic/tx_block.h"

namespace zazorededa::tvrl_staking {

// Claim status codes.
enum claim_status : int
{
  claim_valid = 0,
  claim_inactive = 1,
  claim_malformed = 2,
  claim_no_lock = 3,
  claim_settled = 4,
  claim_bad_record = 5,
  claim_too_early = 6,
  claim_bad_key = 7,
  claim_bad_signature = 8,
  claim_overflow = 9,
  claim_unbalanced = 10
};

using stake_lookup = std::function<bool(const crypto::hash& txid, std::uint64_t output_index, stake_record& out)>;

// Most inputs and outputs of a claim, and most extra bytes of a staking transaction.
constexpr std::size_t MAX_CLAIM_INPUTS = 16;
constexpr std::size_t MAX_CLAIM_OUTPUTS = 16;
constexpr std::size_t MAX_STAKING_EXTRA = 1060;

// The hash every input of a claim signs: the domain tag, the context's network, network
// id and genesis, and the prefix hash with every authorization zeroed. False when the
// context or the transaction cannot carry a claim.
bool claim_message(const transaction& tx, const context& ctx, crypto::hash& out);

// Signs input index with the owner's key; false (and tx unchanged) when the input is not
// a stake input, the key pair does not match, the owner key is invalid or no message forms.
bool sign_claim_input(transaction& tx, std::uint64_t index, const context& ctx, const crypto::public_key& owner,
                      const orvik::mlocked<tools::scrubbed<crypto::ec_scalar>>& owner_secret);

// totals is written only when the answer is 0; exceptions of the lookup pass through.
int validate_claim(const transaction& tx, const context& ctx, const stake_lookup& lookup, claim_totals& totals);

// Deposit status codes.
enum deposit_status : int
{
  deposit_valid = 0,
  deposit_inactive = 1,
  deposit_malformed = 2,
  deposit_ledger_failure = 5,
  deposit_bad_key = 7,
  deposit_index_overflow = 9,
  deposit_bad_commitment = 11,
  deposit_over_budget = 12,
  deposit_repeated_key_image = 13,
  deposit_spent_key_image = 14,
  deposit_missing_member = 15,
  deposit_locked_member = 16,
  deposit_bad_ringct = 17
};

constexpr std::size_t DEPOSIT_RING_SIZE = 16;
constexpr std::size_t MAX_STAKE_OUTPUTS = 16;

// Shape and outputs only, no chain access. budget is the remaining staking budget; out
// receives the lock candidates in output order on 0 and is untouched otherwise.
int validate_deposit_outputs(const transaction& tx, const context& ctx, std::uint64_t budget,
                             std::vector<lock_candidate>& out);

// The full check: the outputs, then ring members and key images through the ledger and
// the RingCT verification, which runs last.
int validate_funded_deposit(const transaction& tx, const context& ctx, std::uint64_t budget,
                            const funding_ledger& ledger, std::vector<lock_candidate>& out);

} // namespace zazorededa::tvrl_staking
