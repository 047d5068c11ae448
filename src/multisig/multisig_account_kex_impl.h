// The key-exchange rounds of a multisig account: checking one round's messages, and the key
// computations behind each round (the common key, the Diffie-Hellman derivations, the key
// shares and the aggregate key). These free functions serve the account's round update;
// they are declared here so that their rules can be tested one by one.
//
// Keys are compared as 32-byte values, ascending order is memcmp order. Every failure logs
// its text under "multisig" and throws std::runtime_error; nothing outside the function
// changes then. Derivations and shares live only in locked, wiped memory.
#pragma once

#include <cstdint>
#include <vector>

#include "crypto/crypto.h"
#include "multisig/multisig_account.h"
#include "multisig/multisig_kex_msg.h"
#include "ringct/rctTypes.h"

namespace multisig
{
// Refuses a bad group or round: (round, threshold, signers).
void check_multisig_config(std::uint32_t round, std::uint32_t threshold, std::uint32_t num_signers);

// Refuses an empty list, or one whose messages are not all of expected_round.
void check_messages_round(const std::vector<multisig_kex_msg>& expanded_msgs, std::uint32_t expected_round);

// Every key the messages carry, except those in exclude_pubkeys, mapped to its senders (in
// round 1 each sender's own signing key). Returns the messages' round.
std::uint32_t multisig_kex_msgs_sanitize_pubkeys(const std::vector<multisig_kex_msg>& expanded_msgs,
                                                 const std::vector<crypto::public_key>& exclude_pubkeys,
                                                 multisig_keyset_map_memsafe_t& sanitized_pubkeys_out);

// The keys other signers recommend in a main round, each with its recommenders, after the
// counts of a complete round are checked.
multisig_keyset_map_memsafe_t evaluate_multisig_kex_round_msgs(const crypto::public_key& base_pubkey,
                                                               std::uint32_t expected_round,
                                                               const std::vector<crypto::public_key>& signers,
                                                               const std::vector<multisig_kex_msg>& expanded_msgs,
                                                               const std::vector<crypto::public_key>& exclude_pubkeys,
                                                               bool incomplete_signer_set);

// The key pair of the verification round with its announcers. Always needs at least one
// other signer's message, with the flag too.
multisig_keyset_map_memsafe_t evaluate_multisig_post_kex_round_msgs(const crypto::public_key& base_pubkey,
                                                                    std::uint32_t expected_round,
                                                                    const std::vector<crypto::public_key>& signers,
                                                                    const std::vector<multisig_kex_msg>& expanded_msgs,
                                                                    bool incomplete_signer_set);

// The last main round of a 1-of-N group: every other signer sends the one share all
// signers hold. Each signer of the list but the own may appear once, carrying exactly that
// key; all must appear, or at least one with the flag. The own message may be present.
void check_one_of_n_last_round_msgs(const crypto::public_key& base_pubkey, const std::vector<crypto::public_key>& signers,
                                    const std::vector<multisig_kex_msg>& expanded_msgs,
                                    const std::vector<crypto::public_key>& shared_share_pubkeys,
                                    bool incomplete_signer_set);

// Hs of the ascending contributions.
void make_multisig_common_privkey(std::vector<crypto::secret_key> participant_base_common_privkeys,
                                  crypto::secret_key& common_privkey_out);

// 8 * (base_privkey * K) for every recommended K, with K's origins.
void multisig_kex_make_round_keys(const crypto::secret_key& base_privkey, multisig_keyset_map_memsafe_t pubkey_origins_map,
                                  multisig_keyset_map_memsafe_t& derivation_origins_map_out);

// The blinded derivation as a key share, and its public key.
crypto::secret_key calculate_multisig_keypair_from_derivation(const crypto::public_key_memsafe& derivation,
                                                              crypto::public_key& derived_pubkey_out);

// Hs(key || sorted keys || "Multisig_key_agg" || 16 zero bytes). REQUIRES nothing: refuses
// unsorted keys and a key outside the set.
rct::key compute_multisig_aggregation_coefficient(const std::vector<crypto::public_key>& sorted_keys,
                                                  const crypto::public_key& aggregation_key);

// The sum over the sorted set (final_keys plus the shares' public keys) of coefficient times
// key; every local share is multiplied by its coefficient in place.
crypto::public_key generate_multisig_aggregate_key(std::vector<crypto::public_key> final_keys,
                                                   std::vector<crypto::secret_key>& privkeys_inout);
} // namespace multisig
