// The vector and generator operations behind the Bulletproof+ prover and verifier,
// reachable for tests. They live in the unit's own private namespace; these are thin
// forwarders. Failures log under "bulletproof_plus" and throw std::runtime_error.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "crypto/crypto-ops.h"
#include "orvik/span.h"
#include "ringct/multiexp.h"
#include "ringct/rctTypes.h"

namespace rct {
namespace bulletproof_plus_internals {

key get_exponent(const key& base, std::size_t idx);
void init_exponents();

// The generators and the Pippenger cache over them, as init_exponents makes them: loaded
// from the committed table, or (derive) each through get_exponent, the way the table is
// checked and its saving measured. The Straus cache waits for its first use.
struct generator_set
{
  std::vector<ge_p3> Hi, Gi;
  std::shared_ptr<pippenger_cached_data> pippenger;
};
generator_set make_generator_set(bool derive);
key multiexp(const std::vector<MultiexpData>& terms, std::size_t generator_count);
key vector_exponent(const keyV& a, const keyV& b);
key compute_LR(std::size_t size, const key& y, const std::vector<ge_p3>& G, std::size_t g0,
               const std::vector<ge_p3>& H, std::size_t h0, const keyV& a, std::size_t a0, const keyV& b,
               std::size_t b0, const key& c, const key& d);
void hadamard_fold(std::vector<ge_p3>& v, const key& a, const key& b);
keyV vector_scalar(orvik::span<const key> a, const key& x);
keyV vector_add(const keyV& a, const keyV& b);
key weighted_inner_product(orvik::span<const key> a, orvik::span<const key> b, const key& y);
key weighted_inner_product(const keyV& a, orvik::span<const key> b, const key& y);
key invert(const key& x);
keyV invert(keyV xs);
orvik::span<const key> slice(const keyV& a, std::size_t start, std::size_t stop);
key sum_of_even_powers(const key& x, std::size_t n);
key power_series_sum(const key& y, std::size_t n);

// After init_exponents: generators, tables (straus_cache builds its own on the first call),
// 2^64 - 1 and the transcript seed.
const ge_p3& Gi(std::size_t i);
const ge_p3& Hi(std::size_t i);
std::shared_ptr<straus_cached_data> straus_cache();
std::shared_ptr<pippenger_cached_data> pippenger_cache();
const key& two_sixty_four_minus_one();
const key& initial_transcript();
// How many times the tables were built in this process (0 or 1).
std::size_t table_builds();

} // namespace bulletproof_plus_internals
} // namespace rct
