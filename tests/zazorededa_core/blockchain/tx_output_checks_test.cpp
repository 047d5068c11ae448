#include <gtest/gtest.h>

#include <set>
#include <string>

#include "log_capture.h"
#include "tvc_flags.h"
#include "tx_samples.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/blockchain/tx_output_rules.h"

namespace {

using namespace zazorededa;
using namespace tx_samples;

const char* const LOGS_TX_OUTPUT_CHECKS = "verify:ERROR,blockchain:DEBUG,cn:FATAL,default:FATAL";

// A version-2 transaction of the given RingCT type with the range proof its type carries
// and the output kind the fork version wants.
transaction typed_tx(std::uint8_t type, std::uint8_t hf)
{
  transaction tx = v2_tx(1, 2, type, hf >= 16);
  if (type >= rct::rct_type::bulletproof && type <= rct::rct_type::clsag)
    tx.rct_signatures.p.bulletproofs.resize(1);
  if (type == rct::rct_type::bulletproof_plus)
    tx.rct_signatures.p.bulletproofs_plus.resize(1);
  return tx;
}

TEST(tx_output_checks, ringct_types_accepted_by_fork_version)
{
  // Types 0 to 6 accepted at each version (type 0 passes here below 14; the input
  // checks refuse it).
  const std::set<int> accepted[18] = {
    {},           {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2, 3},
    {0, 3},       {0, 3, 4}, {0, 4},    {0, 4},    {0, 4, 5}, {5},       {5, 6},    {6},       {6},
  };
  for (int hf = 1; hf <= 17; ++hf)
    for (int type = 0; type <= 6; ++type)
    {
      const transaction tx = typed_tx(type, hf);
      tx_verification_context tvc{};
      const bool ok = Blockchain::check_tx_outputs(tx, tvc, hf);
      EXPECT_EQ(ok, accepted[hf].count(type) == 1) << "hf " << hf << " type " << type;
      EXPECT_EQ(set_flags(tvc), ok ? "" : "invalid_output") << "hf " << hf << " type " << type;
    }
}

TEST(tx_output_checks, refusal_lines)
{
  struct line_case
  {
    int hf;
    int type;
    bool extra_bulletproof;
    bool extra_plus;
    const char* line;
  };
  const line_case cases[] = {
    {7, 3, false, false, "Bulletproofs are not allowed before v8"},
    {7, 2, true, false, "Bulletproofs are not allowed before v8"},
    {9, 1, false, false, "Borromean range proofs are not allowed after v8"},
    {11, 3, false, false, "Ringct type 3 is not allowed from v11"},
    {9, 4, false, false, "Ringct type 4 is not allowed before v10"},
    {12, 5, false, false, "Ringct type 5 is not allowed before v13"},
    {14, 4, false, false, "Ringct type 4 is not allowed from v14"},
    {14, 0, false, false, "Ringct type 0 is not allowed from v14"},
    {17, 4, false, false, "Ringct type 4 is not allowed from v14"},
    {14, 6, false, false, "Bulletproofs plus are not allowed before v15"},
    {13, 5, false, true, "Bulletproofs plus are not allowed before v15"},
    {17, 5, false, false, "Bulletproof range proofs are not allowed after v15"},
  };
  for (const auto& c : cases)
  {
    transaction tx = typed_tx(c.type, c.hf);
    if (c.extra_bulletproof)
      tx.rct_signatures.p.bulletproofs.resize(1);
    if (c.extra_plus)
      tx.rct_signatures.p.bulletproofs_plus.resize(1);
    log_capture logs(LOGS_TX_OUTPUT_CHECKS);
    tx_verification_context tvc{};
    EXPECT_FALSE(Blockchain::check_tx_outputs(tx, tvc, c.hf)) << c.line;
    EXPECT_EQ(set_flags(tvc), "invalid_output");
    EXPECT_EQ(logs.count("verify|ERROR|"), 1u) << logs.text();
    EXPECT_TRUE(logs.has(std::string("verify|ERROR|") + c.line + "\n")) << logs.text();
  }
}

TEST(tx_output_checks, amounts_stake_outputs_and_output_kinds)
{
  struct amount_case
  {
    const char* name;
    transaction tx;
    int hf;
    bool ok;
  };
  transaction v1_odd = v1_tx(2000, {1234});
  transaction v1_round = v1_tx(2000, {1000, 300});
  transaction v2_amount = typed_tx(rct::rct_type::simple, 3);
  v2_amount.vout[0].amount = 1;
  transaction staked = typed_tx(rct::rct_type::bulletproof_plus, 17);
  staked.vout.push_back(tx_out{0, txout_to_stake{rct::rct2pk(rct::pkGen()), {}, 10000, 30}});
  const amount_case cases[] = {
    {"non-decomposed amount, version 1", v1_odd, 1, true},
    {"non-decomposed amount, version 2", v1_odd, 2, false},
    {"decomposed amounts", v1_round, 17 - 3, true},
    {"hidden amount of 1 at version 2", v2_amount, 2, true},
    {"hidden amount of 1 at version 3", v2_amount, 3, false},
    {"stake deposit", staked, 17, false},
    {"plain outputs at version 17", typed_tx(rct::rct_type::bulletproof_plus, 15), 17, false},
    {"tagged outputs at version 17", typed_tx(rct::rct_type::bulletproof_plus, 17), 17, true},
  };
  for (const auto& c : cases)
  {
    log_capture logs(LOGS_TX_OUTPUT_CHECKS);
    tx_verification_context tvc{};
    EXPECT_EQ(Blockchain::check_tx_outputs(c.tx, tvc, c.hf), c.ok) << c.name;
    EXPECT_EQ(set_flags(tvc), c.ok ? "" : "invalid_output") << c.name;
    // None of these refusals has a line of its own here.
    EXPECT_EQ(logs.count("verify|ERROR|"), 0u) << c.name << logs.text();
  }
}

TEST(tx_output_checks, grandfathered_ids)
{
  const transaction tx = typed_tx(rct::rct_type::bulletproof2, 14);
  const crypto::hash ids[2] = {crypto::hash{}, get_transaction_hash(tx)};
  {
    log_capture logs(LOGS_TX_OUTPUT_CHECKS);
    tx_verification_context tvc{};
    EXPECT_TRUE(check_tx_outputs_grandfathering(tx, tvc, 14, ids));
    EXPECT_TRUE(check_tx_outputs_grandfathering(tx, tvc, 15, ids));
    EXPECT_EQ(set_flags(tvc), "");
    EXPECT_EQ(logs.count("blockchain|DEBUG|Grandfathering " + id_text(tx) + " in"), 2u) << logs.text();
  }
  {
    // From 16 the older proofs go whatever the id.
    const transaction tagged = typed_tx(rct::rct_type::bulletproof2, 17);
    const crypto::hash tagged_ids[1] = {get_transaction_hash(tagged)};
    log_capture logs(LOGS_TX_OUTPUT_CHECKS);
    tx_verification_context tvc{};
    EXPECT_FALSE(check_tx_outputs_grandfathering(tagged, tvc, 17, tagged_ids));
    EXPECT_TRUE(logs.has("verify|ERROR|Bulletproof range proofs are not allowed after v15\n")) << logs.text();
  }
  // The chain's own list matches no transaction.
  tx_verification_context tvc{};
  EXPECT_FALSE(Blockchain::check_tx_outputs(tx, tvc, 14));
}

} // namespace
