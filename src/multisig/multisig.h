// Key primitives of a multisig group: blinding a secret key, one signer's part of an
// output's key image, nonce pairs, and the full key image from the parts of the others.
//
// The key-image functions work on the signer's private key shares as the account keeps
// them (account_keys::m_multisig_keys, in stored order). Every secret made here lives in
// page-locked memory and is wiped when it goes.
#pragma once

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "crypto/crypto.h"
#include "zazorededa_basic/account.h"
#include "zazorededa_basic/subaddress_index.h"

namespace multisig
{
// Keccak-256 of the 32 key bytes followed by the tag "Multisig" and 24 zero bytes,
// reduced modulo l. The input need not be a reduced scalar (derivations pass through
// here too). Throws std::runtime_error for the all-zero key.
crypto::secret_key get_multisig_blinded_secret_key(const crypto::secret_key& key);

// ki = share[multisig_key_index] * Hp(out_key). False, ki untouched, when the index is
// not below the number of shares.
bool generate_multisig_key_image(const zazorededa::account_keys& keys, std::size_t multisig_key_index,
                                 const crypto::public_key& out_key, crypto::key_image& ki);

// L = k*G (k reduced first), R = k*Hp(pkey).
void generate_multisig_LR(const crypto::public_key pkey, const crypto::secret_key& k, crypto::public_key& L,
                          crypto::public_key& R);

// The output's key image from the signer's own shares (through the account's key
// device) plus each received partial image that is neither one of the signer's own nor
// a repeat. False when the output cannot be matched to the account. A received image
// that is not a point makes the addition throw std::runtime_error.
bool generate_multisig_composite_key_image(
  const zazorededa::account_keys& keys,
  const std::unordered_map<crypto::public_key, zazorededa::subaddress_index>& subaddresses,
  const crypto::public_key& out_key, const crypto::public_key& tx_public_key,
  const std::vector<crypto::public_key>& additional_tx_public_keys, std::size_t real_output_index,
  const std::vector<crypto::key_image>& pkis, crypto::key_image& ki);
} // namespace multisig
