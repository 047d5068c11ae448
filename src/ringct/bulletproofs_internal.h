// The vector and generator operations behind the Bulletproof prover and verifier,
// reachable for tests. They live in the unit's own private namespace; these are thin
// forwarders. Failures log under "bulletproofs" and throw std::runtime_error.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "crypto/crypto-ops.h"
#include "orvik/span.h"
#include "ringct/multiexp.h"
#include "ringct/rctTypes.h"

namespace rct {
namespace bulletproof_internals {

keyV vector_scalar(orvik::span<const key> a, const key& x);
key invert(const key& x);
keyV vector_powers(const key& x, std::size_t n);
keyV vector_add(const keyV& a, const keyV& b);
keyV hadamard(const keyV& a, const keyV& b);
key inner_product(orvik::span<const key> a, orvik::span<const key> b);
orvik::span<const key> slice(const keyV& a, std::size_t start, std::size_t stop);
key get_exponent(const key& base, std::size_t idx);
void init_exponents();
// The generators and the two multi-exponentiation caches over them, as init_exponents makes
// them: loaded from the committed table, or (derive) each through get_exponent, the way the
// table is checked and its saving measured.
struct generator_set
{
  std::vector<ge_p3> Hi, Gi;
  std::shared_ptr<straus_cached_data> straus;
  std::shared_ptr<pippenger_cached_data> pippenger;
};
generator_set make_generator_set(bool derive);
key multiexp(const std::vector<MultiexpData>& terms, std::size_t generator_count);
key vector_exponent(const keyV& a, const keyV& b);
key cross_vector_exponent8(std::size_t size, const std::vector<ge_p3>& A, std::size_t iA,
                           const std::vector<ge_p3>& B, std::size_t iB, const keyV& a, std::size_t ia,
                           const keyV& b, std::size_t ib, const keyV* scale, const key* extra);
void hadamard_fold(std::vector<ge_p3>& v, const keyV* scale, const key& a, const key& b);

const keyV& oneN();
const keyV& twoN();
const key& ip12();
// After init_exponents: the generator tables and the multi-exponentiation caches.
const ge_p3& Gi(std::size_t i);
const ge_p3& Hi(std::size_t i);
std::shared_ptr<straus_cached_data> straus_cache();
std::shared_ptr<pippenger_cached_data> pippenger_cache();

} // namespace bulletproof_internals
} // namespace rct
