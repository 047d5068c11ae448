// The node core. For now it carries only the chain-free semantic checks of a
// transaction, which are static and use no state of a core object; the object itself
// (options, start-up, intake, timed work) joins this class later.
#pragma once

#include <cstdint>

#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/verification_context.h"

namespace zazorededa {

class core
{
public:
  // Whether tx is well formed without looking at the chain. The first failing rule sets
  // m_verification_failed with one of m_invalid_input, m_invalid_output or m_overspend,
  // logs one line in "verify" (except for fork-native transactions) and returns false.
  // Throws std::runtime_error when a key image does not decode to a point; no flag is
  // set then and callers count that as a rejection.
  static bool check_tx_semantic(const transaction& tx, tx_verification_context& tvc, std::uint8_t hf_version);

  // No key image is used by two inputs.
  static bool check_tx_inputs_keyimages_diff(const transaction& tx);
  // From fork version 6, no ring names the same output twice (a relative offset of 0
  // after the first member).
  static bool check_tx_inputs_ring_members_diff(const transaction& tx, std::uint8_t hf_version);
  // Every key image lies in the prime-order subgroup and is not the identity.
  static bool check_tx_inputs_keyimages_domain(const transaction& tx);
};

} // namespace zazorededa
