// The blockchain manager. For now it carries only its static members that need nothing
// read from the chain: the output rules by fork version and the expansion of a RingCT
// signature from resolved rings. The manager object joins this class later.
#pragma once

#include <cstdint>

#include "crypto/crypto_types.h"
#include "ringct/rctTypes.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/verification_context.h"

namespace zazorededa {

class Blockchain
{
public:
  // The fork-dependent rules on outputs and range proofs. Every refusal sets
  // m_invalid_output and nothing else.
  static bool check_tx_outputs(const transaction& tx, tx_verification_context& tvc, std::uint8_t hf);

  // Fills what a RingCT signature does not transmit: the message (the prefix hash), the
  // mix ring from the resolved rings and, unless the transaction is pruned, the key
  // images of its MLSAGs or CLSAGs. Output commitments are left alone. Logs and returns
  // false on a version other than 2, an unknown type or inconsistent sizes; throws
  // std::bad_variant_access when an input is no key input.
  static bool expand_transaction_2(transaction& tx, const crypto::hash& tx_prefix_hash,
                                   const rct::ctkeyM& pubkeys);
};

} // namespace zazorededa
