// One signed key-exchange message of a multisig set-up, in memory and as the one-line text
// that signers pass to each other.
//
// Round 1 ("MultisigxV2R1" + base58 of 128 bytes) carries the sender's private
// contribution to the group's common key; every later round ("MultisigxV2Rn" + base58 of
// round, key count, keys) carries public keys. Both end with the sender's signing public
// key and a signature over the magic, the round, that key and the carried keys. A message
// is immutable; the carried private key lives in locked memory and is wiped with the
// object. Every failure logs its text under "multisig" and throws std::runtime_error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/crypto.h"

namespace multisig
{
// Older message forms, refused when read.
constexpr char MULTISIG_KEX_V1_MAGIC[] = "MultisigV1";
constexpr char MULTISIG_KEX_MSG_V1_MAGIC[] = "MultisigxV1";
// The two current forms; the payload starts right after either.
constexpr char MULTISIG_KEX_MSG_V2_MAGIC_1[] = "MultisigxV2R1";
constexpr char MULTISIG_KEX_MSG_V2_MAGIC_N[] = "MultisigxV2Rn";

class multisig_kex_msg
{
public:
  // Writes and signs a message. REQUIRES: round >= 1. Round 1 keeps msg_privkey and drops
  // msg_pubkeys; later rounds keep msg_pubkeys (each a non-identity point of the prime
  // subgroup) and drop msg_privkey.
  multisig_kex_msg(std::uint32_t round, const crypto::secret_key& signing_privkey,
                   std::vector<crypto::public_key> msg_pubkeys, const crypto::secret_key& msg_privkey);
  // Parses a text and checks its keys and signature.
  explicit multisig_kex_msg(std::string msg);
  multisig_kex_msg(const multisig_kex_msg&) = default;
  multisig_kex_msg(multisig_kex_msg&&) = default;
  multisig_kex_msg& operator=(const multisig_kex_msg&) = default;
  multisig_kex_msg& operator=(multisig_kex_msg&&) = default;
  // A round-1 text carries a private key: the text is wiped too.
  ~multisig_kex_msg();

  const std::string& get_msg() const { return m_msg; }
  std::uint32_t get_round() const { return m_kex_round; }
  const std::vector<crypto::public_key>& get_msg_pubkeys() const { return m_msg_pubkeys; }
  const crypto::secret_key& get_msg_privkey() const { return m_msg_privkey; }
  const crypto::public_key& get_signing_pubkey() const { return m_signing_pubkey; }

private:
  crypto::hash get_msg_to_sign() const;
  void construct_msg(const crypto::secret_key& signing_privkey);
  void parse_and_validate_msg();

  std::string m_msg;
  std::uint32_t m_kex_round = 0;
  std::vector<crypto::public_key> m_msg_pubkeys;
  crypto::secret_key m_msg_privkey{};
  crypto::public_key m_signing_pubkey{};
};
} // namespace multisig
