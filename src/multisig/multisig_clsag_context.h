// One input's shared CLSAG: everything its signature needs that does not depend on the
// signers' nonces (ring, message, aggregation coefficients, the other members'
// responses, point tables), and the step every signer runs to merge the group's nonces
// and walk the challenge chain up to the real member.
//
// Failures are reported by returning false, never logged.
#pragma once

#include <cstdint>
#include <vector>

#include "crypto/crypto-ops.h"
#include "ringct/rctTypes.h"

namespace multisig {
namespace signing {

// A precomputed point table kept in a vector (a bare array type cannot be).
struct point_table
{
  ge_dsm_table table;
};

class CLSAG_context_t
{
public:
  // P, C_nonzero: ring keys and commitments; C_offset: the pseudo output; D: the full
  // auxiliary image (8 times the stored one); s: one response per member; k: nonces per
  // signer.
  bool init(const rct::keyV& P, const rct::keyV& C_nonzero, const rct::key& C_offset, const rct::key& message,
            const rct::key& I, const rct::key& D, unsigned int l, const rct::keyV& s, std::uint64_t k);

  // total_alpha_G/H: the group's k nonce commitments; alpha: this signer's k nonces.
  // alpha_combined is this signer's merged nonce, c_0 the challenge at position 0, c the
  // one at the real position.
  bool combine_alpha_and_compute_challenge(const rct::keyV& total_alpha_G, const rct::keyV& total_alpha_H,
                                           const rct::keyV& alpha, rct::key& alpha_combined, rct::key& c_0,
                                           rct::key& c);

  bool get_mu(rct::key& mu_P, rct::key& mu_C) const;

private:
  bool initialized = false;
  rct::keyV challenge_inputs;
  std::uint64_t challenge_l_index = 0;
  std::uint64_t challenge_r_index = 0;
  rct::keyV merge_inputs;
  std::uint64_t merge_l_index = 0;
  std::uint64_t merge_r_index = 0;
  rct::key mu_P{};
  rct::key mu_C{};
  std::uint64_t ring_size = 0;
  point_table w_r_table{};
  std::vector<point_table> w_l_tables;
  std::vector<point_table> hp_tables;
  point_table g_table{};
  std::uint64_t real_index = 0;
  rct::keyV responses;
  std::uint64_t num_alpha_components = 0;
};

} // namespace signing
} // namespace multisig
