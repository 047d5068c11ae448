// The expansion and the cached check against real CLSAG signatures: what the expansion
// fills in must be exactly what the ring-signature verifier needs.
#include <gtest/gtest.h>

#include "log_capture.h"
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
  for (const shape& sh : {shape{1, 16, rct::RCTTypeBulletproofPlus}, shape{2, 11, rct::RCTTypeBulletproofPlus},
                          shape{3, 2, rct::RCTTypeCLSAG}})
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

// The whole-signature verifier comes with the RingCT verification; until it is there
// this test has nothing to run against.
bool non_semantic_verifier_built()
{
  const signed_tx s = signed_clsag_tx(1, 2);
  transaction tx = s.tx;
  Blockchain::expand_transaction_2(tx, get_transaction_prefix_hash(tx), s.rings);
  log_capture logs("ringct:ERROR,default:FATAL");
  rct::verRctNonSemanticsSimple(tx.rct_signatures);
  return !logs.has("verRctNonSemanticsSimple is not available yet");
}

TEST(real_signatures, cached_check_with_the_real_verifier)
{
  if (!non_semantic_verifier_built())
    GTEST_SKIP() << "RingCT non-semantic verification is not built in this tree";
  rct_verify_counter::reset();
  auto cache = std::make_unique<rct_ver_cache_t>();
  const signed_tx s = signed_clsag_tx(2, 16);

  transaction first = s.tx;
  EXPECT_TRUE(ver_rct_non_semantics_simple_cached(first, s.rings, *cache, rct::RCTTypeBulletproofPlus));
  transaction again = s.tx;
  EXPECT_TRUE(ver_rct_non_semantics_simple_cached(again, s.rings, *cache, rct::RCTTypeBulletproofPlus));
  EXPECT_EQ(rct_verify_counter::get().non_semantic, 1);

  rct::ctkeyM other = s.rings;
  other[0][3].dest = rct::pkGen();
  transaction tampered = s.tx;
  EXPECT_FALSE(ver_rct_non_semantics_simple_cached(tampered, other, *cache, rct::RCTTypeBulletproofPlus));
  transaction forged = s.tx;
  forged.rct_signatures.p.CLSAGs[1].s[0] = rct::skGen();
  EXPECT_FALSE(ver_rct_non_semantics_simple_cached(forged, s.rings, *cache, rct::RCTTypeBulletproofPlus));
  EXPECT_EQ(cache->size(), 1u);
}

} // namespace
