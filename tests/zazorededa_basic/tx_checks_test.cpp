#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "orvik/hex.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace {

using namespace zazorededa;

crypto::public_key genesis_key()
{
  crypto::public_key k;
  orvik::from_hex::to_buffer(orvik::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(k.data), 32),
                             "4eb467fd997cbbcb1f7dbfcff1f12bbefe04d1f701740cb2d787ad0a9d9c3758");
  return k;
}

tx_out plain(std::uint64_t amount) { return tx_out{amount, txout_to_key{genesis_key()}}; }
tx_out tagged(std::uint64_t amount) { return tx_out{amount, txout_to_tagged_key{genesis_key(), crypto::view_tag{'\x01'}}}; }
tx_out stake(std::uint64_t amount) { return tx_out{amount, txout_to_stake{genesis_key(), crypto::view_tag{'\x01'}, 5, 30}}; }

TEST(tx_checks, output_accessors_and_offsets)
{
  crypto::public_key k;
  EXPECT_TRUE(get_output_public_key(stake(1), k));
  EXPECT_EQ(k, genesis_key());
  EXPECT_FALSE(get_output_public_key(tx_out{1, txout_to_scripthash{}}, k));
  EXPECT_TRUE(get_output_view_tag(tagged(1)).has_value());
  EXPECT_FALSE(get_output_view_tag(stake(1)).has_value());
  EXPECT_FALSE(get_output_view_tag(plain(1)).has_value());
  EXPECT_EQ(relative_output_offsets_to_absolute({1000, 5, 7}), (std::vector<std::uint64_t>{1000, 1005, 1012}));
  EXPECT_EQ(absolute_output_offsets_to_relative({1012, 1000, 1005}), (std::vector<std::uint64_t>{1000, 5, 7}));
  EXPECT_TRUE(absolute_output_offsets_to_relative({}).empty());
}

TEST(tx_checks, output_types_per_fork)
{
  struct fork_case { std::vector<tx_out> outs; std::uint8_t hf; bool ok; };
  const fork_case cases[] = {
    {{tagged(1), tagged(2)}, 15, true}, {{plain(1), plain(2)}, 15, true}, {{tagged(1), plain(2)}, 15, false},
    {{plain(1)}, 16, false},           {{tagged(1)}, 16, true},           {{tagged(1)}, 14, false},
    {{plain(1)}, 14, true},            {{}, 16, true},
  };
  for (const auto& c : cases)
  {
    transaction tx;
    tx.vout = c.outs;
    EXPECT_EQ(check_output_types(tx, c.hf), c.ok) << int(c.hf) << " " << c.outs.size();
  }
  for (std::uint8_t hf : {1, 14, 15, 16, 20})
  {
    transaction tx;
    tx.vout = {stake(1)};
    EXPECT_FALSE(check_output_types(tx, hf));
    EXPECT_TRUE(check_outs_valid(tx));
  }
}

TEST(tx_checks, inputs_outputs_and_overflow)
{
  transaction tx;
  txin_to_key in;
  in.amount = 10;
  tx.vin = {in};
  tx.vout = {plain(0)};
  EXPECT_TRUE(check_inputs_types_supported(tx));
  EXPECT_FALSE(check_outs_valid(tx));  // zero amount in version 1
  tx.version = 2;
  EXPECT_TRUE(check_outs_valid(tx));
  tx.vout = {tx_out{1, txout_to_scripthash{}}};
  EXPECT_FALSE(check_outs_valid(tx));

  tx.vin.push_back(txin_from_stake{});
  EXPECT_FALSE(check_inputs_types_supported(tx));
  EXPECT_FALSE(check_inputs_overflow(tx));
  tx.vin.clear();
  EXPECT_TRUE(check_inputs_types_supported(tx));

  tx.vout = {plain(1ull << 63), plain(1ull << 63)};
  EXPECT_FALSE(check_outs_overflow(tx));
  tx.vout = {plain(UINT64_MAX - 5), plain(5)};
  EXPECT_TRUE(check_outs_overflow(tx));
  txin_to_key big;
  big.amount = UINT64_MAX;
  tx.vin = {big, in};
  EXPECT_FALSE(check_money_overflow(tx));
}

TEST(tx_checks, expansion_of_type_zero_changes_nothing)
{
  transaction tx;
  tx.version = 2;
  tx.vin = {txin_gen{3}};
  tx.vout = {tagged(5)};
  EXPECT_TRUE(expand_transaction_1(tx, false));
  EXPECT_TRUE(expand_transaction_1(tx, true));
}

TEST(weight, clawback_table)
{
  transaction bp;
  bp.rct_signatures.type = 4;
  transaction bpp;
  bpp.rct_signatures.type = 6;
  struct claw { std::size_t n; std::uint64_t bp, bpp; };
  const claw cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 243, 0}, {4, 537, 460}, {16, 3968, 3430}};
  for (const auto& c : cases)
  {
    EXPECT_EQ(get_transaction_weight_clawback(bp, c.n), c.bp) << c.n;
    if (c.n != 3)
    {
      EXPECT_EQ(get_transaction_weight_clawback(bpp, c.n), c.bpp) << c.n;
    }
  }
  bp.vout.resize(17);
  try
  {
    get_transaction_weight_clawback(bp, 32);
    ADD_FAILURE();
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), "maximum number of outputs is 16 per transaction");
  }
}

TEST(weight, plain_transactions_weigh_their_blob)
{
  transaction tx;
  std::string blob;
  ASSERT_TRUE(orvik::from_hex::to_string(blob, config::GENESIS_TX));
  ASSERT_TRUE(parse_and_validate_tx_from_blob(blob, tx));
  EXPECT_EQ(get_transaction_weight(tx), 81u);
  EXPECT_EQ(get_transaction_weight(tx, 1234), 1234u);
  tx.pruned = true;
  EXPECT_EQ(get_transaction_weight(tx), WEIGHT_REFUSED);

  transaction p;
  p.version = 2;
  p.pruned = true;
  p.rct_signatures.type = 5;
  p.vin = {txin_from_stake{}};
  EXPECT_EQ(get_pruned_transaction_weight(p), WEIGHT_REFUSED);
  p.rct_signatures.type = 2;
  EXPECT_EQ(get_pruned_transaction_weight(p), WEIGHT_REFUSED);
  p.pruned = false;
  EXPECT_EQ(get_pruned_transaction_weight(p), WEIGHT_REFUSED);
}

} // namespace
