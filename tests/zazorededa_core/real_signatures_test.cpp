// The expansion and the cached check against real CLSAG signatures: what the expansion
// fills in must be exactly what the ring-signature verifier needs.
#include <gtest/gtest.h>

#include "rct_tx_fixture.h"
#include "tvc_flags.h"
#include "rct_verify_counter.h"
#include "signed_samples.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/tx_verification_utils.h"

namespace {

using namespace zazorededa;
using namespace tx_samples;

bool every_clsag_verifies(const transaction& tx)
{
  const rct::rctSig& rv = tx.rct_signatures;
  const rct::key message = rct::get_pre_mlsag_hash(rv, hw::get_device("default"));
  for (std::size_t n = 0; n < tx.vin.size(); ++n)
    if (!rct::verRctCLSAGSimple(message, rv.p.CLSAGs[n], rv.mixRing[n], rv.p.pseudoOuts[n]))
      return false;
  return true;
}

TEST(real_signatures, expansion_supplies_what_the_ring_signatures_need)
{
  struct shape
  {
    std::size_t inputs, ring;
    std::uint8_t type;
  };
  for (const shape& sh : {shape{1, 16, rct::rct_type::bulletproof_plus}, shape{2, 11, rct::rct_type::bulletproof_plus},
                          shape{3, 2, rct::rct_type::clsag}})
  {
    const signed_tx s = signed_clsag_tx(sh.inputs, sh.ring, sh.type);
    transaction tx = s.tx;
    ASSERT_TRUE(Blockchain::expand_transaction_2(tx, get_transaction_prefix_hash(tx), s.rings));
    EXPECT_TRUE(every_clsag_verifies(tx)) << sh.inputs << "x" << sh.ring;

    // One ring member read differently from the chain breaks its input's signature.
    rct::ctkeyM other = s.rings;
    other.back()[0].mask = rct::pkGen();
    transaction tampered = s.tx;
    ASSERT_TRUE(Blockchain::expand_transaction_2(tampered, get_transaction_prefix_hash(tampered), other));
    EXPECT_FALSE(every_clsag_verifies(tampered));
  }
}

TEST(real_signatures, cached_check_with_the_real_verifier)
{
  rct_verify_counter::reset();
  auto cache = std::make_unique<rct_ver_cache_t>();
  const signed_tx s = signed_clsag_tx(2, 16);

  transaction first = s.tx;
  EXPECT_TRUE(ver_rct_non_semantics_simple_cached(first, s.rings, *cache, rct::rct_type::bulletproof_plus));
  transaction again = s.tx;
  EXPECT_TRUE(ver_rct_non_semantics_simple_cached(again, s.rings, *cache, rct::rct_type::bulletproof_plus));
  EXPECT_EQ(rct_verify_counter::get().non_semantic, 1);

  rct::ctkeyM other = s.rings;
  other[0][3].dest = rct::pkGen();
  transaction tampered = s.tx;
  EXPECT_FALSE(ver_rct_non_semantics_simple_cached(tampered, other, *cache, rct::rct_type::bulletproof_plus));
  transaction forged = s.tx;
  forged.rct_signatures.p.CLSAGs[1].s[0] = rct::skGen();
  EXPECT_FALSE(ver_rct_non_semantics_simple_cached(forged, s.rings, *cache, rct::rct_type::bulletproof_plus));
  EXPECT_EQ(cache->size(), 1u);
}

// A whole transaction of the given type, as parsed from its blob by a node.
transaction received(int type, const std::vector<rct::qvx_amount>& in_amounts,
                     const std::vector<rct::qvx_amount>& out_amounts, rct::qvx_amount fee)
{
  hw::device& dev = hw::get_device("default");
  const rct_tx::signed_tx s = rct_tx::make_tx(type, rct_tx::make_inputs(in_amounts, 11), out_amounts, fee, dev);
  transaction back;
  EXPECT_TRUE(parse_and_validate_tx_from_blob(tx_to_blob(s.tx), back));
  return back;
}

TEST(real_signatures, non_input_consensus_of_real_transactions)
{
  rct_verify_counter::reset();
  const transaction plus = received(rct::rct_type::bulletproof_plus, {5000, 3000}, {4000, 3000}, 1000);
  for (std::uint8_t hf : {16, 17})
  {
    tx_verification_context tvc{};
    EXPECT_TRUE(ver_non_input_consensus(plus, tvc, hf)) << int(hf);
    EXPECT_EQ(set_flags(tvc), "");
  }

  // A full signature from the years before tagged outputs: plain output keys. Its
  // semantic half covers only the range proofs, which do not sign the outputs.
  transaction full = received(rct::rct_type::full, {9000}, {6000, 2000}, 1000);
  for (auto& out : full.vout)
    out.target = txout_to_key{std::get<txout_to_tagged_key>(out.target).key};
  full.forget_cached_hashes();
  tx_verification_context full_tvc{};
  EXPECT_TRUE(ver_non_input_consensus(full, full_tvc, 5));
  EXPECT_EQ(rct_verify_counter::get().full_semantics, 1);

  // A changed proof fails in the batch.
  transaction bad = plus;
  bad.rct_signatures.p.bulletproofs_plus[0].A = rct::pkGen();
  bad.forget_cached_hashes();
  tx_verification_context bad_tvc{};
  EXPECT_FALSE(ver_non_input_consensus(bad, bad_tvc, 16));
  EXPECT_EQ(set_flags(bad_tvc), "failed,invalid_input");
}

TEST(real_signatures, supplement_of_real_transactions_in_one_batch)
{
  rct_verify_counter::reset();
  pool_supplement ps;
  for (int i = 0; i < 3; ++i)
  {
    const transaction tx = received(rct::rct_type::bulletproof_plus, {5000 + 1000u * i}, {4000, 1000u * i}, 1000);
    ps.txs_by_id.emplace(get_transaction_hash(tx), std::make_pair(tx, tx_to_blob(tx)));
  }
  tx_verification_context tvc{};
  EXPECT_TRUE(ver_non_input_consensus(ps, tvc, 16));
  EXPECT_EQ(rct_verify_counter::get().batch, 1);
  ASSERT_EQ(rct_verify_counter::get().batches.size(), 1u);
  EXPECT_EQ(rct_verify_counter::get().batches[0].size(), 3u);
  EXPECT_EQ(ps.verified_hf_version, 16);

  // One changed proof among them fails the whole batch.
  transaction& victim = ps.txs_by_id.begin()->second.first;
  victim.rct_signatures.p.bulletproofs_plus[0].B = rct::pkGen();
  victim.forget_cached_hashes();
  tx_verification_context refused{};
  EXPECT_FALSE(ver_non_input_consensus(ps, refused, 17));
  EXPECT_EQ(set_flags(refused), "failed,invalid_input");
  EXPECT_EQ(ps.verified_hf_version, 16);
  EXPECT_EQ(rct_verify_counter::get().batch, 2);
}

} // namespace
