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

} // namespace zazorededa::tvrl_staking
