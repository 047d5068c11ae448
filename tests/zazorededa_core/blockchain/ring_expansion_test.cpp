#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "log_capture.h"
#include "tx_samples.h"
#include "zazorededa_core/blockchain/blockchain.h"

namespace {

using namespace zazorededa;
using namespace tx_samples;

const char* const LOGS_RING_EXPANSION = "blockchain:ERROR,default:FATAL";

rct::ctkeyV ring(std::size_t n)
{
  rct::ctkeyV r;
  for (std::size_t i = 0; i < n; ++i)
    r.push_back({rct::pkGen(), rct::pkGen()});
  return r;
}

crypto::hash some_hash()
{
  crypto::hash h;
  const rct::key k = rct::pkGen();
  std::memcpy(h.data, k.bytes, 32);
  return h;
}

rct::key image_of(const transaction& tx, std::size_t n) { return rct::to_key(std::get<txin_to_key>(tx.vin[n]).k_image); }

bool same(const rct::ctkey& a, const rct::ctkey& b) { return a.dest == b.dest && a.mask == b.mask; }

TEST(ring_expansion, simple_types_take_one_row_per_input)
{
  for (std::uint8_t type : {2, 3, 4, 5, 6})
  {
    transaction tx = v2_tx(2, 2, type);
    if (rct::is_rct_clsag(type))
      tx.rct_signatures.p.CLSAGs.resize(2);
    else
      tx.rct_signatures.p.MGs.resize(2);
    const rct::ctkeyM rings = {ring(4), ring(4)};
    const crypto::hash prefix = some_hash();
    ASSERT_TRUE(Blockchain::expand_transaction_2(tx, prefix, rings)) << int(type);
    const rct::rctSig& rv = tx.rct_signatures;
    EXPECT_EQ(0, std::memcmp(rv.message.bytes, prefix.data, 32));
    ASSERT_EQ(rv.mixRing.size(), 2u);
    for (std::size_t n = 0; n < 2; ++n)
      for (std::size_t m = 0; m < 4; ++m)
        EXPECT_TRUE(same(rv.mixRing[n][m], rings[n][m]));
    for (std::size_t n = 0; n < 2; ++n)
    {
      if (rct::is_rct_clsag(type))
        EXPECT_TRUE(rv.p.CLSAGs[n].I == image_of(tx, n));
      else
      {
        ASSERT_EQ(rv.p.MGs[n].keyImages.size(), 1u);
        EXPECT_TRUE(rv.p.MGs[n].keyImages[0] == image_of(tx, n));
      }
    }
  }
}

TEST(ring_expansion, full_type_transposes_the_rings)
{
  transaction tx = v2_tx(2, 2, rct::rct_type::full);
  tx.rct_signatures.p.MGs.resize(1);
  tx.rct_signatures.mixRing = {ring(1)}; // stale content is replaced
  const rct::ctkeyM rings = {ring(3), ring(3)};
  ASSERT_TRUE(Blockchain::expand_transaction_2(tx, some_hash(), rings));
  const rct::rctSig& rv = tx.rct_signatures;
  ASSERT_EQ(rv.mixRing.size(), 3u);
  for (std::size_t m = 0; m < 3; ++m)
  {
    ASSERT_EQ(rv.mixRing[m].size(), 2u);
    for (std::size_t n = 0; n < 2; ++n)
      EXPECT_TRUE(same(rv.mixRing[m][n], rings[n][m]));
  }
  ASSERT_EQ(rv.p.MGs[0].keyImages.size(), 2u);
  EXPECT_TRUE(rv.p.MGs[0].keyImages[1] == image_of(tx, 1));
}

TEST(ring_expansion, pruned_transaction_keeps_its_key_images_untouched)
{
  transaction tx = v2_tx(1, 2, rct::rct_type::bulletproof_plus);
  tx.pruned = true;
  const rct::key before = tx.rct_signatures.p.CLSAGs[0].I;
  const rct::ctkeyM rings = {ring(16)};
  const crypto::hash prefix = some_hash();
  ASSERT_TRUE(Blockchain::expand_transaction_2(tx, prefix, rings));
  EXPECT_EQ(0, std::memcmp(tx.rct_signatures.message.bytes, prefix.data, 32));
  ASSERT_EQ(tx.rct_signatures.mixRing.size(), 1u);
  EXPECT_EQ(tx.rct_signatures.mixRing[0].size(), 16u);
  EXPECT_TRUE(tx.rct_signatures.p.CLSAGs[0].I == before);
  EXPECT_FALSE(before == image_of(tx, 0));
}

TEST(ring_expansion, refusals)
{
  struct refusal
  {
    const char* name;
    std::function<transaction()> make;
    rct::ctkeyM rings;
    const char* line;
  };
  auto full = [] { return v2_tx(2, 2, rct::rct_type::full); };
  auto clsag = [] { return v2_tx(2, 2, rct::rct_type::clsag); };
  const refusal cases[] = {
    {"version 1", [] { return v1_tx(2000, {1000}); }, {ring(2)}, "Transaction version is not 2"},
    {"full, larger second ring", full, {ring(2), ring(3)}, "More inputs that first ring"},
    {"full, no rings", full, {}, "empty pubkeys"},
    {"simple, empty first ring", clsag, {ring(0), ring(2)}, "empty pubkeys"},
    {"type 7", [] { return v2_tx(1, 2, 7); }, {ring(2)}, "Unsupported rct tx type: 7"},
    {"null type", [] { return v2_tx(1, 2, 0); }, {ring(2)}, "Unsupported rct tx type: 0"},
    {"CLSAG count",
     [] {
       transaction tx = v2_tx(2, 2, rct::rct_type::clsag);
       tx.rct_signatures.p.CLSAGs.pop_back();
       return tx;
     },
     {ring(2), ring(2)}, "Bad CLSAGs size"},
    {"MLSAG count",
     [] {
       transaction tx = v2_tx(2, 2, rct::rct_type::bulletproof2);
       tx.rct_signatures.p.MGs.resize(3);
       return tx;
     },
     {ring(2), ring(2)}, "Bad MGs size"},
    {"full, two MLSAGs",
     [] {
       transaction tx = v2_tx(2, 2, rct::rct_type::full);
       tx.rct_signatures.p.MGs.resize(2);
       return tx;
     },
     {ring(2), ring(2)}, "Bad MGs size"},
  };
  for (const auto& c : cases)
  {
    transaction tx = c.make();
    log_capture logs(LOGS_RING_EXPANSION);
    EXPECT_FALSE(Blockchain::expand_transaction_2(tx, some_hash(), c.rings)) << c.name;
    EXPECT_EQ(logs.lines().size(), 1u) << c.name << logs.text();
    EXPECT_TRUE(logs.has(std::string("blockchain|ERROR|") + c.line + "\n")) << c.name << logs.text();
  }
}

TEST(ring_expansion, other_input_kind_throws)
{
  transaction tx = v2_tx(1, 2, rct::rct_type::clsag);
  tx.vin.push_back(txin_gen{3});
  tx.rct_signatures.p.CLSAGs.resize(2);
  EXPECT_THROW(Blockchain::expand_transaction_2(tx, some_hash(), {ring(2), ring(2)}), std::bad_variant_access);
}

} // namespace
