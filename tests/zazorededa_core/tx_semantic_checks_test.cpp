#include <gtest/gtest.h>

#include <sodium.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_capture.h"
#include "tvc_flags.h"
#include "tx_samples.h"
#include "zazorededa_core/node/zazorededa_core.h"

namespace {

using namespace zazorededa;
using namespace tx_samples;

const char* const LOGS = "verify:ERROR,cn:ERROR,default:FATAL";

rct::key key_from_hex(const char* hex)
{
  rct::key k;
  EXPECT_TRUE(orvik::from_hex::to_buffer(orvik::span<std::uint8_t>(k.bytes, 32), hex));
  return k;
}

// An encoding that decodes to no point: a y for which x^2 has no root.
rct::key not_a_point()
{
  for (unsigned char y = 2; y < 200; ++y)
  {
    rct::key k = rct::Z;
    k.bytes[0] = y;
    ge_p3 p;
    if (ge_frombytes_vartime(&p, k.bytes) != 0)
      return k;
  }
  throw std::logic_error("no encoding found");
}

// y = -1: the point (0, -1) of order 2.
rct::key order_two_point() { return key_from_hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"); }

struct semantic_case
{
  const char* name;
  std::function<transaction()> make;
  std::uint8_t hf;
  const char* flags;      // "" when the check passes
  std::string line;       // whole message; "<id>" stands for the transaction's id
};

std::vector<semantic_case> semantic_cases()
{
  auto bad_offsets = [] {
    transaction tx = v1_tx(2000, {1000});
    std::get<txin_to_key>(tx.vin[0]).key_offsets = {5, 0, 3};
    return tx;
  };
  auto image = [](const rct::key& k) {
    transaction tx = v1_tx(2000, {1000});
    std::get<txin_to_key>(tx.vin[0]).k_image = rct::to_key_image(k);
    return tx;
  };
  return {
    {"version 3 is fork-native", [] { transaction tx = v2_tx(1, 2); tx.version = 3; return tx; }, 17,
     "failed,invalid_input", ""},
    {"a staking fee is fork-native", [] { transaction tx = v2_tx(1, 2); tx.staking_fee = 1; return tx; }, 17,
     "failed,invalid_input", ""},
    {"a stake input is fork-native",
     [] {
       transaction tx = v2_tx(1, 2);
       tx.vin.push_back(txin_from_stake{});
       shape_signature(tx);
       return tx;
     },
     17,
     "failed,invalid_input", ""},
    {"a stake output is fork-native",
     [] {
       transaction tx = v2_tx(1, 1);
       tx.vout.push_back(tx_out{0, txout_to_stake{rct::rct2pk(rct::pkGen()), {}, 10000, 30}});
       tx.rct_signatures.outPk.push_back({});
       shape_signature(tx);
       return tx;
     },
     17, "failed,invalid_input", ""},
    {"no inputs", [] { transaction tx = v1_tx(2000, {1000}); tx.vin.clear(); return tx; }, 1,
     "failed,invalid_input", "tx with empty inputs, rejected for tx id= <id>"},
    {"a coinbase input", [] { transaction tx = v1_tx(2000, {1000}); tx.vin.push_back(txin_gen{5}); return tx; },
     1, "failed,invalid_input", "unsupported input types for tx id= <id>"},
    {"an output key off the curve",
     [] {
       transaction tx = v1_tx(2000, {1000});
       tx.vout.push_back(tx_out{10, txout_to_key{rct::rct2pk(not_a_point())}});
       return tx;
     },
     1, "failed,invalid_output", "tx with invalid outputs, rejected for tx id= <id>"},
    {"three outputs and two commitments",
     [] {
       // Only a transaction built in memory can get here; its id was taken before.
       transaction tx = v2_tx(1, 3, rct::rct_type::bulletproof_plus, true);
       get_transaction_hash(tx);
       tx.rct_signatures.outPk.pop_back();
       return tx;
     },
     16,
     "failed,invalid_output", "tx with mismatched vout/outPk count, rejected for tx id= <id>"},
    {"outputs overflow", [] { return v1_tx(2000, {~0ull - 5, 10}); }, 1, "failed,overspend",
     "tx has money overflow, rejected for tx id= <id>"},
    {"zero fee", [] { return v1_tx(3000, {1000, 2000}); }, 1, "failed,overspend",
     "tx with wrong amounts: ins 3000, outs 3000, rejected for tx id= <id>"},
    {"fee of one unit", [] { return v1_tx(3001, {1000, 2000}); }, 1, "", ""},
    {"outputs above inputs", [] { return v1_tx(10, {1000}); }, 1, "failed,overspend",
     "tx with wrong amounts: ins 10, outs 1000, rejected for tx id= <id>"},
    {"one key image twice, different rings",
     [] {
       transaction tx = v1_tx(2000, {1000});
       const crypto::key_image ki = std::get<txin_to_key>(tx.vin[0]).k_image;
       tx.vin.push_back(key_input(500, {1, 2, 3, 4}, ki));
       return tx;
     },
     1, "failed,invalid_input", "tx uses a single key image more than once"},
    {"offsets 5, 0, 3 at version 6", bad_offsets, 6, "failed,invalid_input", "tx uses duplicate ring members"},
    {"offsets 5, 0, 3 at version 5", bad_offsets, 5, "", ""},
    {"a ring of one member at version 6",
     [] {
       transaction tx = v1_tx(2000, {1000});
       std::get<txin_to_key>(tx.vin[0]).key_offsets = {0};
       return tx;
     },
     6, "", ""},
    {"identity key image", [image] { return image(rct::I); }, 1, "failed,invalid_input",
     "tx uses key image not in the valid domain"},
    {"key image of order two", [image] { return image(order_two_point()); }, 1, "failed,invalid_input",
     "tx uses key image not in the valid domain"},
    {"key image with a torsion part", [image] { return image(rct::addKeys(rct::pkGen(), order_two_point())); }, 1,
     "failed,invalid_input", "tx uses key image not in the valid domain"},
    {"tagged output before version 15", [] { transaction tx = v2_tx(1, 2, rct::rct_type::clsag, true); return tx; },
     14, "failed,invalid_output", "tx does not use valid output type(s)"},
    {"plain output from version 16", [] { return v2_tx(1, 2); }, 16, "failed,invalid_output",
     "tx does not use valid output type(s)"},
    {"tagged outputs at version 16", [] { return v2_tx(2, 2, rct::rct_type::bulletproof_plus, true); }, 16, "", ""},
    // Version 2 and above: the amounts are not compared here.
    {"hidden amounts", [] { return v2_tx(1, 2); }, 14, "", ""},
  };
}

TEST(tx_semantic_checks, each_rule_with_its_flags_and_line)
{
  for (const auto& c : semantic_cases())
  {
    SCOPED_TRACE(c.name);
    transaction tx = c.make();
    if (tx.version == 1)
      shape_v1_signatures(tx);
    log_capture logs(LOGS);
    tx_verification_context tvc{};
    const bool ok = core::check_tx_semantic(tx, tvc, c.hf);
    EXPECT_EQ(ok, std::string(c.flags).empty());
    EXPECT_EQ(set_flags(tvc), c.flags);

    std::string expected = c.line;
    const auto at = expected.find("<id>");
    if (at != std::string::npos)
      expected.replace(at, 4, id_text(tx));
    const std::size_t verify_lines = logs.count("verify|ERROR|");
    if (expected.empty())
      EXPECT_EQ(verify_lines, 0u) << logs.text();
    else
    {
      EXPECT_EQ(verify_lines, 1u) << logs.text();
      EXPECT_TRUE(logs.has("verify|ERROR|" + expected + "\n")) << logs.text();
    }
  }
}

TEST(tx_semantic_checks, flags_already_set_stay_set)
{
  const transaction tx = v1_tx(3001, {1000, 2000});
  tx_verification_context tvc{};
  tvc.m_double_spend = true;
  EXPECT_TRUE(core::check_tx_semantic(tx, tvc, 1));
  EXPECT_EQ(set_flags(tvc), "double_spend");
}

TEST(tx_semantic_checks, key_image_domain_agrees_with_libsodium)
{
  ASSERT_GE(sodium_init(), 0);
  const rct::key torsion = order_two_point();
  std::vector<rct::key> samples = {rct::I, torsion, rct::G};
  for (int i = 0; i < 40; ++i)
  {
    const rct::key p = rct::pkGen();
    samples.push_back(p);
    samples.push_back(rct::addKeys(p, torsion));
    samples.push_back(rct::scalarmult8(p));
  }
  for (const auto& k : samples)
  {
    transaction tx = v1_tx(2000, {1000});
    std::get<txin_to_key>(tx.vin[0]).k_image = rct::to_key_image(k);
    EXPECT_EQ(core::check_tx_inputs_keyimages_domain(tx), crypto_core_ed25519_is_valid_point(k.bytes) == 1)
      << orvik::to_hex::string(orvik::span<const std::uint8_t>(k.bytes, 32));
  }
}

TEST(tx_semantic_checks, key_image_off_the_curve_throws_and_sets_nothing)
{
  const rct::key bad = not_a_point();
  transaction tx = v1_tx(2000, {1000});
  std::get<txin_to_key>(tx.vin[0]).k_image = rct::to_key_image(bad);
  tx_verification_context tvc{};
  EXPECT_ANY_THROW(core::check_tx_semantic(tx, tvc, 16));
  EXPECT_EQ(set_flags(tvc), "");
}

TEST(tx_semantic_checks, sub_checks_refuse_other_input_kinds)
{
  transaction tx = v1_tx(2000, {1000});
  tx.vin.push_back(txin_gen{1});
  log_capture logs("cn:ERROR,default:FATAL");
  const std::string line = std::string("cn|ERROR|wrong variant type: ") + typeid(txin_gen).name() + ", expected " +
                           typeid(txin_to_key).name() + "\n";
  EXPECT_FALSE(core::check_tx_inputs_keyimages_diff(tx));
  EXPECT_FALSE(core::check_tx_inputs_ring_members_diff(tx, 6));
  EXPECT_FALSE(core::check_tx_inputs_keyimages_domain(tx));
  EXPECT_EQ(logs.count(line.substr(0, line.size() - 1)), 3u) << logs.text();
  // Up to version 5 the rings are not looked at.
  EXPECT_TRUE(core::check_tx_inputs_ring_members_diff(tx, 5));

  transaction none;
  EXPECT_TRUE(core::check_tx_inputs_keyimages_diff(none));
}

} // namespace
