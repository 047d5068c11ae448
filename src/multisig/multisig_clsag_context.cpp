#include "multisig/multisig_clsag_context.h"

#include <cstring>
#include <string>

#include "orvik/memwipe.h"
#include "ringct/rctOps.h"

namespace multisig {
namespace signing {
namespace {

// An ASCII tag padded with zero bytes to a key.
rct::key domain_key(const char* tag)
{
  rct::key k{};
  std::memcpy(k.bytes, tag, std::strlen(tag));
  return k;
}

// The low 32 bits of a count, little-endian, in an otherwise zero key.
rct::key number_key(std::uint64_t value)
{
  rct::key k{};
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    k.bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  return k;
}

void table_of(point_table& out, const rct::key& point) { rct::precomp(out.table, point); }

} // namespace

bool CLSAG_context_t::init(const rct::keyV& P, const rct::keyV& C_nonzero, const rct::key& C_offset,
                           const rct::key& message, const rct::key& I, const rct::key& D, unsigned int l,
                           const rct::keyV& s, std::uint64_t k)
{
  initialized = false;
  const std::size_t n = P.size();
  ring_size = n;
  if (n == 0 || C_nonzero.size() != n || s.size() != n || l >= n)
    return false;

  challenge_inputs.clear();
  challenge_inputs.reserve(2 * n + 5);
  challenge_inputs.push_back(domain_key("CLSAG_round"));
  challenge_inputs.insert(challenge_inputs.end(), P.begin(), P.end());
  challenge_inputs.insert(challenge_inputs.end(), C_nonzero.begin(), C_nonzero.end());
  challenge_inputs.push_back(C_offset);
  challenge_inputs.push_back(message);
  challenge_l_index = challenge_inputs.size();
  challenge_inputs.push_back(rct::Z);
  challenge_r_index = challenge_inputs.size();
  challenge_inputs.push_back(rct::Z);

  merge_inputs.clear();
  merge_inputs.reserve(3 * n + 2 * k + 7);
  merge_inputs.push_back(domain_key("CLSAG_round_ms_merge_factor"));
  merge_inputs.insert(merge_inputs.end(), P.begin(), P.end());
  merge_inputs.insert(merge_inputs.end(), C_nonzero.begin(), C_nonzero.end());
  merge_inputs.push_back(C_offset);
  merge_inputs.push_back(message);
  merge_l_index = merge_inputs.size();
  merge_inputs.resize(merge_inputs.size() + k, rct::Z);
  merge_r_index = merge_inputs.size();
  merge_inputs.resize(merge_inputs.size() + k, rct::Z);
  merge_inputs.push_back(I);
  merge_inputs.push_back(D);
  for (std::size_t j = 0; j < n; ++j)
    if (j != l)
      merge_inputs.push_back(s[j]);
  merge_inputs.push_back(number_key(l));
  merge_inputs.push_back(number_key(k));
  merge_inputs.push_back(number_key(n));

  // Aggregation coefficients over the stored (one-eighth) D.
  rct::keyV agg;
  agg.reserve(2 * n + 4);
  agg.push_back(domain_key("CLSAG_agg_0"));
  agg.insert(agg.end(), P.begin(), P.end());
  agg.insert(agg.end(), C_nonzero.begin(), C_nonzero.end());
  agg.push_back(I);
  agg.push_back(rct::scalarmultKey(D, rct::INV_EIGHT));
  agg.push_back(C_offset);
  mu_P = rct::hash_to_scalar(agg);
  agg[0] = domain_key("CLSAG_agg_1");
  mu_C = rct::hash_to_scalar(agg);

  {
    point_table i_table, d_table;
    table_of(i_table, I);
    table_of(d_table, D);
    rct::key w_r;
    rct::addKeys3(w_r, mu_P, i_table.table, mu_C, d_table.table);
    table_of(w_r_table, w_r);
  }

  w_l_tables.resize(n);
  hp_tables.resize(n);
  for (std::size_t i = 0; i < n; ++i)
  {
    rct::key offset_commitment;
    rct::subKeys(offset_commitment, C_nonzero[i], C_offset);
    rct::key w_l = rct::addKeys(rct::scalarmultKey(P[i], mu_P), rct::scalarmultKey(offset_commitment, mu_C));
    table_of(w_l_tables[i], w_l);
    ge_p3 hp;
    rct::hash_to_p3(hp, P[i]);
    ge_dsm_precomp(hp_tables[i].table, &hp);
  }

  table_of(g_table, rct::G);
  real_index = l;
  responses = s;
  num_alpha_components = k;
  initialized = true;
  return true;
}

bool CLSAG_context_t::combine_alpha_and_compute_challenge(const rct::keyV& total_alpha_G,
                                                          const rct::keyV& total_alpha_H, const rct::keyV& alpha,
                                                          rct::key& alpha_combined, rct::key& c_0, rct::key& c)
{
  if (!initialized || total_alpha_G.size() != num_alpha_components ||
      total_alpha_H.size() != num_alpha_components || alpha.size() != num_alpha_components)
    return false;

  for (std::size_t j = 0; j < num_alpha_components; ++j)
  {
    merge_inputs[merge_l_index + j] = total_alpha_G[j];
    merge_inputs[merge_r_index + j] = total_alpha_H[j];
  }
  const rct::key b = rct::hash_to_scalar(merge_inputs);

  rct::key& L = challenge_inputs[challenge_l_index];
  rct::key& R = challenge_inputs[challenge_r_index];
  L = rct::identity();
  R = rct::identity();
  alpha_combined = rct::Z;
  rct::key factor = rct::I;
  for (std::size_t j = 0; j < num_alpha_components; ++j)
  {
    rct::addKeys(L, L, rct::scalarmultKey(total_alpha_G[j], factor));
    rct::addKeys(R, R, rct::scalarmultKey(total_alpha_H[j], factor));
    sc_muladd(alpha_combined.bytes, alpha[j].bytes, factor.bytes, alpha_combined.bytes);
    sc_mul(factor.bytes, factor.bytes, b.bytes);
  }

  c = rct::hash_to_scalar(challenge_inputs);
  const std::size_t n = ring_size, l = real_index;
  for (std::size_t i = (l + 1) % n; i != l; i = (i + 1) % n)
  {
    if (i == 0)
      c_0 = c;
    rct::addKeys3(L, responses[i], g_table.table, c, w_l_tables[i].table);
    rct::addKeys3(R, responses[i], hp_tables[i].table, c, w_r_table.table);
    c = rct::hash_to_scalar(challenge_inputs);
  }
  if (l == 0)
    c_0 = c;
  return true;
}

bool CLSAG_context_t::get_mu(rct::key& mu_P_out, rct::key& mu_C_out) const
{
  if (!initialized)
    return false;
  mu_P_out = mu_P;
  mu_C_out = mu_C;
  return true;
}

} // namespace signing
} // namespace multisig
