// Partial CLSAG signing: whole groups signing real transactions made by the builder,
// checked by our verifier and the Python checker; the signing context's own tables;
// and the refusals of the three signing steps.
#include <gtest/gtest.h>

#include <sodium.h>

#include "multisig/multisig_clsag_context.h"
#include "multisig_tx_fixture.h"
#include "sig_test_util.h"

using namespace multisig_tx_test;
using multisig::signing::CLSAG_context_t;
using multisig::signing::tx_builder_ringct_t;

namespace {

struct signing_fixture : ::testing::Test
{
  static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
};
using multisig_signing = signing_fixture;
using clsag_context = signing_fixture;

// The finished transaction after a trip through its encoding, with what the encoding
// leaves out filled from the rings and inputs, verified whole (range proof included).
bool verifies(const zazorededa::transaction& tx, const std::vector<zazorededa::tx_source_entry>& sorted,
                     bool python_too)
{
  const zazorededa::blobdata blob = zazorededa::tx_to_blob(tx);
  zazorededa::transaction back;
  if (!zazorededa::parse_and_validate_tx_from_blob(blob, back))
    return false;
  rct::rctSig& rv = back.rct_signatures;
  rv.message = rct::to_key(zazorededa::get_transaction_prefix_hash(back));
  rv.mixRing.clear();
  for (const auto& src : sorted)
  {
    rv.mixRing.emplace_back();
    for (const auto& m : src.outputs)
      rv.mixRing.back().push_back(m.second);
  }
  if (rv.p.CLSAGs.size() != back.vin.size())
    return false;
  for (std::size_t i = 0; i < back.vin.size(); ++i)
    rv.p.CLSAGs[i].I = rct::to_key(std::get<zazorededa::txin_to_key>(back.vin[i]).k_image);
  const bool ours = rct::verRctSemanticsSimple(rv) && rct::verRctNonSemanticsSimple(rv);
  if (!python_too)
    return ours;
  const rct::key message = rct::get_pre_mlsag_hash(rv, hw::get_device("default"));
  bool python = true;
  for (std::size_t i = 0; i < rv.p.CLSAGs.size(); ++i)
    python = python && sig_test::python_check(
                         sig_test::clsag_words(message, rv.p.CLSAGs[i], rv.mixRing[i], rv.p.pseudoOuts[i]));
  EXPECT_EQ(ours, python) << "our verifier and the Python checker disagree";
  return ours && python;
}

rct::key domain(const char* tag)
{
  rct::key k{};
  std::memcpy(k.bytes, tag, std::strlen(tag));
  return k;
}

TEST_F(multisig_signing, groups_sign_real_transactions)
{
  struct row
  {
    std::size_t m, n;
    std::vector<std::size_t> order;
    std::size_t ring;
    std::vector<std::size_t> real; // one per input
    int version;
  };
  const std::vector<row> rows = {
    {2, 2, {0, 1}, 16, {0}, 4},
    {2, 2, {1, 0}, 16, {15, 7}, 4},
    {2, 3, {0, 1}, 16, {0, 15}, 4},
    {2, 3, {2, 0}, 1, {0}, 4},
    {2, 3, {1, 2}, 11, {10}, 3},
    {3, 3, {0, 1, 2}, 16, {5, 15}, 4},
    {3, 3, {2, 1, 0}, 2, {1}, 4},
  };
  for (const auto& r : rows)
  {
    const std::string name = std::to_string(r.m) + "/" + std::to_string(r.n) + " ring " + std::to_string(r.ring) +
                             " real " + std::to_string(r.real[0]) + " signer " + std::to_string(r.order[0]);
    group g(r.m, r.n);
    std::vector<owned_output> outs;
    for (std::size_t i = 0; i < r.real.size(); ++i)
      outs.push_back(pay_to(g.address, 2000000 + 1000 * i, i));
    construction c = spend(g, outs, r.ring, r.real);
    c.config.bulletproof_version = r.version;
    ASSERT_TRUE(sign_round(g, c, r.order)) << name;
    EXPECT_TRUE(verifies(c.tx, c.sources, true)) << name;
    // The key images are those of the outputs' one-time secrets under the full key.
    for (std::size_t i = 0; i < outs.size(); ++i)
    {
      crypto::key_derivation d;
      ASSERT_TRUE(crypto::generate_key_derivation(outs[i].tx_pub, g.signers[0].m_view_secret_key, d));
      crypto::secret_key x;
      crypto::derive_secret_key(d, outs[i].index_in_tx, g.spend_total, x);
      crypto::key_image ki;
      crypto::generate_key_image(outs[i].key, x, ki);
      bool listed = false;
      for (const auto& in : c.tx.vin)
        listed = listed || std::memcmp(&std::get<zazorededa::txin_to_key>(in).k_image, &ki, 32) == 0;
      EXPECT_TRUE(listed) << name << " input " << i;
    }
  }
}

TEST_F(multisig_signing, too_few_or_repeated_shares_do_not_verify)
{
  group g(2, 3);
  construction base = spend(g, {pay_to(g.address, 500000, 0)}, 4, {2});
  // The proposer alone, finalized at once.
  {
    construction c = base;
    tx_builder_ringct_t proposer;
    ASSERT_TRUE(propose(proposer, g.signers[0], c));
    std::vector<nonces> all = {draw_nonces(1)};
    rct::keyM G, H;
    totals(c.sources, all, G, H);
    rct::keyV c_0(1), s(1);
    ASSERT_TRUE(proposer.first_partial_sign(0, G[0], H[0], all[0].alpha[0], c_0[0], s[0]));
    ASSERT_TRUE(tx_builder_ringct_t::finalize_tx(c.sources, c_0, s, c.tx));
    EXPECT_FALSE(verifies(c.tx, c.sources, true)) << "one of two signers";
  }
  // The second signer adds every share it holds, the one the first holds too.
  {
    construction c = base;
    tx_builder_ringct_t proposer;
    ASSERT_TRUE(propose(proposer, g.signers[0], c));
    std::vector<nonces> all = {draw_nonces(1), draw_nonces(1)};
    rct::keyM G, H;
    totals(c.sources, all, G, H);
    rct::keyV c_0(1), s(1);
    ASSERT_TRUE(proposer.first_partial_sign(0, G[0], H[0], all[0].alpha[0], c_0[0], s[0]));
    tx_builder_ringct_t cosigner;
    zazorededa::transaction rebuilt;
    ASSERT_TRUE(rebuild(cosigner, g.signers[1], c, rebuilt));
    rct::key all_shares = rct::Z;
    for (const auto& share : g.signers[1].m_multisig_keys)
      sc_add(all_shares.bytes, all_shares.bytes, reinterpret_cast<const unsigned char*>(&share));
    ASSERT_TRUE(cosigner.next_partial_sign(G, H, all[1].alpha, all_shares, c_0, s));
    ASSERT_TRUE(tx_builder_ringct_t::finalize_tx(c.sources, c_0, s, c.tx));
    EXPECT_FALSE(verifies(c.tx, c.sources, true)) << "a shared share counted twice";
  }
  // A nonce total that misses one signer's nonce.
  {
    construction c = base;
    tx_builder_ringct_t proposer;
    ASSERT_TRUE(propose(proposer, g.signers[0], c));
    std::vector<nonces> all = {draw_nonces(1), draw_nonces(1)};
    rct::keyM G, H;
    totals(c.sources, {all[0]}, G, H);
    rct::keyV c_0(1), s(1);
    ASSERT_TRUE(proposer.first_partial_sign(0, G[0], H[0], all[0].alpha[0], c_0[0], s[0]));
    tx_builder_ringct_t cosigner;
    zazorededa::transaction rebuilt;
    ASSERT_TRUE(rebuild(cosigner, g.signers[1], c, rebuilt));
    ASSERT_TRUE(cosigner.next_partial_sign(G, H, all[1].alpha, g.uncontributed({0, 1}, 1), c_0, s));
    ASSERT_TRUE(tx_builder_ringct_t::finalize_tx(c.sources, c_0, s, c.tx));
    EXPECT_FALSE(verifies(c.tx, c.sources, true)) << "nonce totals without the second signer";
  }
}

TEST_F(multisig_signing, signing_steps_refuse_wrong_mode_and_sizes)
{
  group g(2, 2);
  construction c = spend(g, {pay_to(g.address, 300000, 0), pay_to(g.address, 300000, 1),
                             pay_to(g.address, 300000, 2)}, 3, {0, 1, 2});
  tx_builder_ringct_t proposer;
  ASSERT_TRUE(propose(proposer, g.signers[0], c));
  tx_builder_ringct_t cosigner;
  zazorededa::transaction rebuilt;
  ASSERT_TRUE(rebuild(cosigner, g.signers[1], c, rebuilt));
  const rct::keyV two(2, rct::G), one(1, rct::G), three(3, rct::G);
  const rct::keyV alpha2{rct::skGen(), rct::skGen()};
  rct::key c_0, s;
  EXPECT_TRUE(proposer.first_partial_sign(2, two, two, alpha2, c_0, s));
  EXPECT_FALSE(proposer.first_partial_sign(3, two, two, alpha2, c_0, s)) << "index past the inputs";
  EXPECT_FALSE(cosigner.first_partial_sign(0, two, two, alpha2, c_0, s)) << "a co-signer's builder";
  EXPECT_FALSE(proposer.first_partial_sign(0, one, two, alpha2, c_0, s)) << "one G total";
  EXPECT_FALSE(proposer.first_partial_sign(0, two, three, alpha2, c_0, s)) << "three H totals";
  EXPECT_FALSE(proposer.first_partial_sign(0, two, two, rct::keyV(1), c_0, s)) << "one nonce";

  const rct::keyM G(3, two), H(3, two), A(3, alpha2);
  rct::keyV c0v(3), sv(3);
  EXPECT_TRUE(cosigner.next_partial_sign(G, H, A, rct::skGen(), c0v, sv));
  EXPECT_FALSE(proposer.next_partial_sign(G, H, A, rct::skGen(), c0v, sv)) << "the proposer's builder";
  struct row
  {
    const char* name;
    rct::keyM G, H, A;
    std::size_t c0_size, s_size;
  };
  const std::vector<row> rows = {
    {"G totals one input short", rct::keyM(2, two), H, A, 3, 3},
    {"H totals one input more", G, rct::keyM(4, two), A, 3, 3},
    {"nonces one input short", G, H, rct::keyM(2, alpha2), 3, 3},
    {"c_0 one short", G, H, A, 2, 3},
    {"s one more", G, H, A, 3, 4},
    {"three totals in an input", rct::keyM(3, three), H, A, 3, 3},
  };
  for (const auto& r : rows)
  {
    rct::keyV c0r(r.c0_size), sr(r.s_size);
    EXPECT_FALSE(cosigner.next_partial_sign(r.G, r.H, r.A, rct::skGen(), c0r, sr)) << r.name;
  }

  // finalize_tx: three inputs, two challenges; a real index past the responses.
  const std::string before = zazorededa::tx_to_blob(c.tx);
  EXPECT_FALSE(tx_builder_ringct_t::finalize_tx(c.sources, rct::keyV(2), rct::keyV(3), c.tx));
  EXPECT_FALSE(tx_builder_ringct_t::finalize_tx(c.sources, rct::keyV(3), rct::keyV(2), c.tx));
  auto fewer = c.sources;
  fewer.pop_back();
  EXPECT_FALSE(tx_builder_ringct_t::finalize_tx(fewer, rct::keyV(2), rct::keyV(2), c.tx));
  EXPECT_EQ(before, zazorededa::tx_to_blob(c.tx)) << "refused before anything is written";
  auto past = c.sources;
  past[1].real_output = 3;
  EXPECT_FALSE(tx_builder_ringct_t::finalize_tx(past, rct::keyV(3, rct::I), rct::keyV(3, rct::I), c.tx));
}

TEST_F(clsag_context, init_refusals_and_coefficients)
{
  const rct::keyV P{rct::pkGen(), rct::pkGen(), rct::pkGen()}, C{rct::pkGen(), rct::pkGen(), rct::pkGen()};
  const rct::keyV s{rct::skGen(), rct::skGen(), rct::skGen()};
  const rct::key Co = rct::pkGen(), msg = rct::skGen(), I = rct::pkGen(), D = rct::scalarmult8(rct::pkGen());
  struct row
  {
    const char* name;
    rct::keyV P, C, s;
    unsigned l;
  };
  const std::vector<row> rows = {
    {"empty ring", {}, {}, {}, 0},
    {"one commitment short", P, {C[0], C[1]}, s, 0},
    {"one response more", P, C, {s[0], s[1], s[2], s[0]}, 0},
    {"real index n", P, C, s, 3},
  };
  for (const auto& r : rows)
  {
    CLSAG_context_t ctx;
    EXPECT_FALSE(ctx.init(r.P, r.C, Co, msg, I, D, r.l, r.s, 2)) << r.name;
    rct::key a, b, c;
    EXPECT_FALSE(ctx.combine_alpha_and_compute_challenge({rct::G, rct::G}, {rct::G, rct::G}, {a, b}, a, b, c))
      << r.name;
    rct::key mu_P = rct::I, mu_C = rct::I;
    EXPECT_FALSE(ctx.get_mu(mu_P, mu_C));
    EXPECT_TRUE(rct::equalKeys(mu_P, rct::I)) << "left alone";
  }
  CLSAG_context_t ctx;
  ASSERT_TRUE(ctx.init(P, C, Co, msg, I, D, 2, s, 2));
  rct::keyV agg{domain("CLSAG_agg_0")};
  agg.insert(agg.end(), P.begin(), P.end());
  agg.insert(agg.end(), C.begin(), C.end());
  agg.push_back(I);
  agg.push_back(rct::scalarmultKey(D, rct::INV_EIGHT));
  agg.push_back(Co);
  rct::key mu_P, mu_C;
  ASSERT_TRUE(ctx.get_mu(mu_P, mu_C));
  EXPECT_TRUE(rct::equalKeys(rct::hash_to_scalar(agg), mu_P));
  agg[0] = domain("CLSAG_agg_1");
  EXPECT_TRUE(rct::equalKeys(rct::hash_to_scalar(agg), mu_C));
}

TEST_F(clsag_context, ring_of_one_and_real_index_ends)
{
  const rct::key msg = rct::skGen(), Co = rct::pkGen(), I = rct::pkGen(), D = rct::scalarmult8(rct::pkGen());
  const rct::keyV alpha{rct::skGen(), rct::skGen()};
  const rct::keyV tG{rct::pkGen(), rct::pkGen()}, tH{rct::pkGen(), rct::pkGen()};

  // Ring of one: no chain; c_0 = c = Hs of the round list with the merged nonces.
  {
    const rct::keyV P{rct::pkGen()}, C{rct::pkGen()}, s{rct::Z};
    CLSAG_context_t ctx;
    ASSERT_TRUE(ctx.init(P, C, Co, msg, I, D, 0, s, 2));
    rct::key a, c_0, c;
    ASSERT_TRUE(ctx.combine_alpha_and_compute_challenge(tG, tH, alpha, a, c_0, c));
    rct::key num_l{}, num_k{}, num_n{};
    num_k.bytes[0] = 2;
    num_n.bytes[0] = 1;
    const rct::key b = rct::hash_to_scalar(
      rct::keyV{domain("CLSAG_round_ms_merge_factor"), P[0], C[0], Co, msg, tG[0], tG[1], tH[0], tH[1], I, D,
                num_l, num_k, num_n});
    const rct::key L = rct::addKeys(tG[0], rct::scalarmultKey(tG[1], b));
    const rct::key R = rct::addKeys(tH[0], rct::scalarmultKey(tH[1], b));
    const rct::key expected = rct::hash_to_scalar(rct::keyV{domain("CLSAG_round"), P[0], C[0], Co, msg, L, R});
    EXPECT_TRUE(rct::equalKeys(expected, c));
    EXPECT_TRUE(rct::equalKeys(c, c_0));
    rct::key merged;
    sc_muladd(merged.bytes, alpha[1].bytes, b.bytes, alpha[0].bytes);
    EXPECT_TRUE(rct::equalKeys(merged, a));
  }
  // Real index 0 and n - 1 of a ring of five; repeating the step changes nothing.
  rct::keyV P, C, s;
  for (int i = 0; i < 5; ++i)
  {
    P.push_back(rct::pkGen());
    C.push_back(rct::pkGen());
    s.push_back(rct::skGen());
  }
  for (unsigned l : {0u, 4u, 2u})
  {
    CLSAG_context_t ctx;
    ASSERT_TRUE(ctx.init(P, C, Co, msg, I, D, l, s, 2));
    rct::key a1, c01, c1, a2, c02, c2;
    ASSERT_TRUE(ctx.combine_alpha_and_compute_challenge(tG, tH, alpha, a1, c01, c1));
    ASSERT_TRUE(ctx.combine_alpha_and_compute_challenge(tG, tH, alpha, a2, c02, c2));
    EXPECT_TRUE(rct::equalKeys(a1, a2) && rct::equalKeys(c01, c02) && rct::equalKeys(c1, c2)) << l;
    EXPECT_EQ(l == 0, rct::equalKeys(c01, c1)) << l;
    // The real member's response is not hashed: another value there changes nothing.
    rct::keyV other = s;
    other[l] = rct::skGen();
    CLSAG_context_t ctx2;
    ASSERT_TRUE(ctx2.init(P, C, Co, msg, I, D, l, other, 2));
    ASSERT_TRUE(ctx2.combine_alpha_and_compute_challenge(tG, tH, alpha, a2, c02, c2));
    EXPECT_TRUE(rct::equalKeys(c1, c2)) << l;
    // A fake response is.
    other = s;
    other[(l + 1) % 5] = rct::skGen();
    CLSAG_context_t ctx3;
    ASSERT_TRUE(ctx3.init(P, C, Co, msg, I, D, l, other, 2));
    ASSERT_TRUE(ctx3.combine_alpha_and_compute_challenge(tG, tH, alpha, a2, c02, c2));
    EXPECT_FALSE(rct::equalKeys(c1, c2)) << l;
    EXPECT_FALSE(ctx.combine_alpha_and_compute_challenge({tG[0]}, {tH[0]}, {alpha[0]}, a2, c02, c2)) << "k is 2";
    EXPECT_FALSE(ctx.combine_alpha_and_compute_challenge({tG[0], tG[1], tG[0]}, {tH[0], tH[1], tH[0]},
                                                         {alpha[0], alpha[1], alpha[0]}, a2, c02, c2));
  }
}

} // namespace
