// Verification of whole RingCT signatures: both halves of every type, the structure
// checks with their texts, batches and concurrent callers.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

#include "common/threadpool.h"
#include "log_capture.h"
#include "rct_tx_fixture.h"
#include "recording_device.hpp"
#include "sig_test_util.h"

// A namespace of its own: a suite compiled in the same unit may take hex and the random
// keys from the other helper set (rct_oracle.h).
namespace rct_verify_cases {
using namespace sig_test;
using sig_test::hex;
using sig_test::random_point;
using sig_test::random_scalar;

namespace {

// One chain-side transaction of each type, made once: proving is the slow part.
struct corpus
{
  std::vector<zazorededa::transaction> txs;  // index = type - 1
  zazorededa::transaction type2_three, type2_two;  // Borromean batches
  corpus()
  {
    device_test::recording_device dev;
    for (int type = 1; type <= 6; ++type)
    {
      const rct_tx::inputs_case in = rct_tx::make_inputs(type == 1 ? std::vector<rct::qvx_amount>{1000}
                                                                    : std::vector<rct::qvx_amount>{700, 300},
                                                         type == 1 ? 3 : 4);
      txs.push_back(rct_tx::chain_copy(rct_tx::make_tx(type, in, {600, 390}, 10, dev)));
    }
    type2_three = rct_tx::chain_copy(rct_tx::make_tx(2, rct_tx::make_inputs({60}, 2), {10, 20, 25}, 5, dev));
    type2_two = rct_tx::chain_copy(rct_tx::make_tx(2, rct_tx::make_inputs({60}, 2), {30, 25}, 5, dev));
  }
};

const corpus& txs()
{
  static const corpus c;
  return c;
}

const rct::rctSig& sig(int type) { return txs().txs.at(type - 1).rct_signatures; }

} // namespace

TEST(ringct_verify, every_type_through_the_transaction_encoding)
{
  for (int type = 1; type <= 6; ++type)
  {
    const rct::rctSig& rv = sig(type);
    EXPECT_EQ(rv.type, type);
    if (type == 1)
    {
      EXPECT_TRUE(rct::verRct(rv, true));
      EXPECT_TRUE(rct::verRct(rv, false));
      EXPECT_FALSE(rct::verRctSemanticsSimple(rv));
      EXPECT_FALSE(rct::verRctNonSemanticsSimple(rv));
    }
    else
    {
      EXPECT_TRUE(rct::verRctSemanticsSimple(rv)) << type;
      EXPECT_TRUE(rct::verRctNonSemanticsSimple(rv)) << type;
      EXPECT_FALSE(rct::verRct(rv, true));
    }
  }
}

TEST(ringct_verify, tampered_halves_fail)
{
  for (int type = 1; type <= 6; ++type)
  {
    // Another message: the ring signatures fail, the semantic half does not look.
    rct::rctSig other = sig(type);
    other.message.bytes[3] ^= 1;
    if (type == 1)
    {
      EXPECT_TRUE(rct::verRct(other, true));
      EXPECT_FALSE(rct::verRct(other, false));
    }
    else
    {
      EXPECT_TRUE(rct::verRctSemanticsSimple(other));
      log_capture logs("ringct:INFO");
      EXPECT_FALSE(rct::verRctNonSemanticsSimple(other));
      EXPECT_TRUE(logs.has("ringct|INFO|verRctMGSimple/verRctCLSAGSimple failed for input 0"));
    }
    // One output commitment moved: balance and proof fail, the ring signatures sign it.
    rct::rctSig moved = sig(type);
    moved.outPk[1].mask = rct::addKeys(moved.outPk[1].mask, rct::H);
    if (type == 1)
      EXPECT_FALSE(rct::verRct(moved, true));
    else
      EXPECT_FALSE(rct::verRctSemanticsSimple(moved));
  }
}

TEST(ringct_verify, edge_list_with_texts)
{
  const rct::rctSig &t5 = sig(5), &t6 = sig(6), &t4 = sig(4), &t2 = sig(2), &t1 = sig(1);
  auto batch = [](std::vector<const rct::rctSig*> v) { return rct::verRctSemanticsSimple(v); };
  struct spoiled
  {
    std::string text;
    std::string level;
    std::function<bool()> call;
  };
  rct::rctSig t5_mgs = t5;
  t5_mgs.p.MGs.push_back(t4.p.MGs[0]);
  rct::rctSig t4_clsags = t4;
  t4_clsags.p.CLSAGs.push_back(t5.p.CLSAGs[0]);
  rct::rctSig t6_fee = t6;
  t6_fee.txnFee += 1;
  rct::rctSig t6_bp_count = t6;
  t6_bp_count.outPk.pop_back();
  rct::rctSig t4_bp_count = t4;
  t4_bp_count.outPk.push_back(t4.outPk[0]);
  rct::rctSig t5_pseudo = t5;
  t5_pseudo.p.pseudoOuts.pop_back();
  rct::rctSig t4_pseudo = t4;
  t4_pseudo.p.pseudoOuts.push_back(t4.p.pseudoOuts[0]);
  rct::rctSig t6_base_pseudo = t6;
  t6_base_pseudo.pseudoOuts = t6.p.pseudoOuts;
  rct::rctSig t2_range = t2;
  t2_range.p.rangeSigs.pop_back();
  rct::rctSig t2_pseudo = t2;
  t2_pseudo.pseudoOuts.pop_back();
  rct::rctSig t2_prunable_pseudo = t2;
  t2_prunable_pseudo.p.pseudoOuts = t2.pseudoOuts;
  rct::rctSig t6_ecdh = t6;
  t6_ecdh.ecdhInfo.pop_back();
  rct::rctSig t1_two_mg = t1;
  t1_two_mg.p.MGs.push_back(t1.p.MGs[0]);
  rct::rctSig t1_ranges = t1;
  t1_ranges.p.rangeSigs.pop_back();
  rct::rctSig t1_ecdh = t1;
  t1_ecdh.ecdhInfo.pop_back();
  rct::rctSig t6_bad_proof = t6;
  t6_bad_proof.p.bulletproofs_plus[0].s1 = random_scalar();
  rct::rctSig t6_not_point = t6;
  t6_not_point.outPk[0].mask = non_point();
  rct::rctSig t6_bad_ring = t6;
  t6_bad_ring.mixRing.pop_back();
  rct::rctSig t2_bad_ring = t2;
  t2_bad_ring.mixRing.push_back(t2.mixRing[0]);

  const spoiled cases[] = {
    // Had the proofs been verified, the bad one would have logged its failure.
    {"rctSig pointer is NULL", "ERROR", [&] { return batch({&t6, &t6_bad_proof, nullptr}); }},
    {"verRctSemanticsSimple called on non simple rctSig", "ERROR", [&] { return batch({&t6, &t1}); }},
    {"verRct called on non-full rctSig", "ERROR", [&] { return rct::verRct(t5, true); }},
    {"verRct called on non-full rctSig", "ERROR", [&] { return rct::verRct(t5, false); }},
    {"MGs are not empty for CLSAG", "ERROR", [&] { return batch({&t5_mgs}); }},
    {"CLSAGs are not empty for MLSAG", "ERROR", [&] { return batch({&t4_clsags}); }},
    {"Mismatched sizes of outPk and bulletproofs_plus", "ERROR", [&] { return batch({&t6_bp_count}); }},
    {"Mismatched sizes of outPk and bulletproofs", "ERROR", [&] { return batch({&t4_bp_count}); }},
    {"Mismatched sizes of rv.p.pseudoOuts and rv.p.CLSAGs", "ERROR", [&] { return batch({&t5_pseudo}); }},
    {"Mismatched sizes of rv.p.pseudoOuts and rv.p.MGs", "ERROR", [&] { return batch({&t4_pseudo}); }},
    {"rv.pseudoOuts is not empty", "ERROR", [&] { return batch({&t6_base_pseudo}); }},
    {"Mismatched sizes of outPk and rv.p.rangeSigs", "ERROR", [&] { return batch({&t2_range}); }},
    {"Mismatched sizes of rv.pseudoOuts and rv.p.MGs", "ERROR", [&] { return batch({&t2_pseudo}); }},
    {"rv.p.pseudoOuts is not empty", "ERROR", [&] { return batch({&t2_prunable_pseudo}); }},
    {"Mismatched sizes of outPk and rv.ecdhInfo", "ERROR", [&] { return batch({&t6_ecdh}); }},
    {"Sum check failed", "INFO", [&] { return batch({&t6_fee}); }},
    {"full rctSig has not one MG", "ERROR", [&] { return rct::verRct(t1_two_mg, true); }},
    {"Mismatched sizes of outPk and rv.p.rangeSigs", "ERROR", [&] { return rct::verRct(t1_ranges, true); }},
    {"Mismatched sizes of outPk and rv.ecdhInfo", "ERROR", [&] { return rct::verRct(t1_ecdh, true); }},
    {"Error in verRctSemanticsSimple: ge_frombytes_vartime failed at ", "INFO", [&] { return batch({&t6_not_point}); }},
    {"verRctNonSemanticsSimple called on non simple rctSig", "ERROR", [&] { return rct::verRctNonSemanticsSimple(t1); }},
    {"Mismatched sizes of rv.p.pseudoOuts and mixRing", "ERROR", [&] { return rct::verRctNonSemanticsSimple(t6_bad_ring); }},
    {"Mismatched sizes of rv.pseudoOuts and mixRing", "ERROR", [&] { return rct::verRctNonSemanticsSimple(t2_bad_ring); }},
  };
  for (const auto& c : cases)
  {
    log_capture logs("ringct:INFO,bulletproof_plus:INFO,bulletproofs:INFO");
    EXPECT_FALSE(c.call()) << c.text;
    EXPECT_TRUE(logs.has("ringct|" + c.level + "|" + c.text)) << c.text << "\n" << logs.text();
    // Structure faults are found before any proof is verified.
    if (c.level == "ERROR")
    {
      EXPECT_FALSE(logs.has("Aggregate range proof")) << c.text;
      EXPECT_FALSE(logs.has("Verification failure")) << c.text;
    }
  }

  // The semantic checks do not look at the rings; the non-semantic ones do not look at
  // range proofs or balance.
  EXPECT_TRUE(rct::verRct(t1_two_mg, false));
  rct::rctSig t6_bad_v = t6;
  t6_bad_v.p.bulletproofs_plus[0].V[0] = t6.p.bulletproofs_plus[0].V[1];
  EXPECT_FALSE(rct::verRctSemanticsSimple(t6_bad_v));
  EXPECT_TRUE(rct::verRctNonSemanticsSimple(t6_bad_v));
  EXPECT_TRUE(batch({}));
}

TEST(ringct_verify, signature_counts_that_do_not_match_the_rings)
{
  // A non-semantic half given a signature that fails the semantic one must not read
  // past the end of its signature lists.
  rct::rctSig t1_no_mg = sig(1);
  t1_no_mg.p.MGs.clear();
  rct::rctSig t5_short = sig(5);
  t5_short.p.CLSAGs.pop_back();
  rct::rctSig t3_short = sig(3);
  t3_short.p.MGs.pop_back();
  rct::rctSig t2_none = sig(2);
  t2_none.p.MGs.clear();
  const struct
  {
    const rct::rctSig* rv;
    const char* text;
  } cases[] = {{&t5_short, "Mismatched sizes of rv.p.CLSAGs and mixRing"},
               {&t3_short, "Mismatched sizes of rv.p.MGs and mixRing"},
               {&t2_none, "Mismatched sizes of rv.p.MGs and mixRing"}};
  for (const auto& c : cases)
  {
    log_capture logs("ringct:INFO");
    EXPECT_FALSE(rct::verRctNonSemanticsSimple(*c.rv));
    EXPECT_TRUE(logs.has(std::string("ringct|ERROR|") + c.text)) << logs.text();
  }
  log_capture logs("ringct:INFO");
  EXPECT_FALSE(rct::verRct(t1_no_mg, false));
  EXPECT_TRUE(logs.has("ringct|ERROR|full rctSig has no MG"));
}

TEST(ringct_verify, signature_without_inputs)
{
  // Nothing to sign over: the message cannot be formed, so the answer is false.
  rct::rctSig rv = sig(6);
  rv.mixRing.clear();
  rv.p.pseudoOuts.clear();
  rv.p.CLSAGs.clear();
  log_capture logs("ringct:INFO");
  EXPECT_FALSE(rct::verRctNonSemanticsSimple(rv));
  EXPECT_TRUE(logs.has("ringct|INFO|Error in verRctNonSemanticsSimple: Empty mixRing"));
}

TEST(ringct_verify, mixed_batches)
{
  const std::vector<const rct::rctSig*> all = {&sig(2), &sig(3), &sig(4), &sig(5), &sig(6),
                                                &txs().type2_three.rct_signatures};
  EXPECT_TRUE(rct::verRctSemanticsSimple(all));
  EXPECT_TRUE(rct::verRctSemanticsSimple(all));  // the same batch twice

  // One bad proof of any kind fails the whole batch.
  for (int type = 2; type <= 6; ++type)
  {
    rct::rctSig bad = sig(type);
    if (type == 2)
      bad.p.rangeSigs[0].asig.challenge.bytes[0] ^= 1;
    else if (type == 6)
      bad.p.bulletproofs_plus[0].r1 = random_scalar();
    else
      bad.p.bulletproofs[0].taux = random_scalar();
    std::vector<const rct::rctSig*> v = all;
    v[type - 2] = &bad;
    log_capture logs("ringct:INFO");
    EXPECT_FALSE(rct::verRctSemanticsSimple(v)) << type;
    if (type == 2)
      EXPECT_TRUE(logs.has("ringct|INFO|Range proof verified failed for proof 0")) << logs.text();
    else
      EXPECT_TRUE(logs.has("ringct|INFO|Aggregate range proof verified failed")) << logs.text();
  }
}

TEST(ringct_verify, borromean_index_counts_across_the_batch)
{
  rct::rctSig second = txs().type2_two.rct_signatures;
  second.p.rangeSigs[1].Ci[5].bytes[1] ^= 4;
  log_capture logs("ringct:INFO");
  EXPECT_FALSE(rct::verRctSemanticsSimple({&txs().type2_three.rct_signatures, &second}));
  EXPECT_TRUE(logs.has("ringct|INFO|Range proof verified failed for proof 4")) << logs.text();
}

TEST(ringct_verify, failed_plus_list_skips_the_classic_list)
{
  rct::rctSig bad6 = sig(6), bad5 = sig(5);
  bad6.p.bulletproofs_plus[0].d1 = random_scalar();
  bad5.p.bulletproofs[0].mu = random_scalar();
  log_capture logs("ringct:INFO,bulletproof_plus:INFO,bulletproofs:INFO");
  EXPECT_FALSE(rct::verRctSemanticsSimple({&bad5, &sig(2), &bad6}));
  EXPECT_EQ(logs.count("Aggregate range proof verified failed"), 1u);
  EXPECT_EQ(logs.count("Verification failure"), 1u) << logs.text();
}

TEST(ringct_verify, concurrent_callers_agree)
{
  rct::rctSig bad = sig(5);
  bad.p.CLSAGs[1].s[0] = random_scalar();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
      {
        const int type = 2 + (t + round) % 5;
        if (!rct::verRctSemanticsSimple(sig(type)) || !rct::verRctNonSemanticsSimple(sig(type)))
          ++wrong;
        if (rct::verRctNonSemanticsSimple(bad))
          ++wrong;
        if (!rct::verRct(sig(1), true) || !rct::verRct(sig(1), false))
          ++wrong;
      }
    });
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(ringct_verify, from_inside_pool_jobs)
{
  // The chain side may verify from its own pool jobs; the nested tasks then run inline.
  tools::threadpool& pool = tools::threadpool::getInstanceForCompute();
  std::deque<std::uint8_t> answers(6, 0);
  rct::rctSig bad = sig(2);
  bad.p.MGs[1].cc = random_scalar();
  {
    tools::threadpool::waiter waiter(pool);
    for (int type = 2; type <= 6; ++type)
      pool.submit(&waiter, [&answers, type] {
        answers[type - 2] = rct::verRctSemanticsSimple(sig(type)) && rct::verRctNonSemanticsSimple(sig(type));
      });
    pool.submit(&waiter, [&answers, &bad] { answers[5] = rct::verRctNonSemanticsSimple(bad); });
    ASSERT_TRUE(waiter.wait());
  }
  EXPECT_EQ(std::vector<std::uint8_t>(answers.begin(), answers.end()), (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 0}));
}

} // namespace rct_verify_cases
