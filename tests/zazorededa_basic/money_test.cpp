#include <gtest/gtest.h>

#include <stdexcept>

#include "zazorededa_basic/money.h"

namespace {

using namespace zazorededa;

struct point_guard
{
  ~point_guard() { set_default_decimal_point(8); }
};

TEST(money, parse_amount_at_eight_places)
{
  point_guard g;
  set_default_decimal_point(8);
  struct parse_case { const char* text; bool ok; std::uint64_t value; };
  const parse_case cases[] = {
    {"1", true, 100000000}, {"1.", true, 100000000}, {".5", true, 50000000}, {" 0.1 ", true, 10000000},
    {"\t0.000000010\n", true, 1}, {"0.000000001", false, 0}, {"184467440737.09551615", true, UINT64_MAX},
    {"184467440737.09551616", false, 0}, {"000123", true, 12300000000}, {"", false, 0}, {"   ", false, 0},
    {".", false, 0}, {"1.2.3", false, 0}, {"-1", false, 0}, {"+1", false, 0}, {"1e8", false, 0}, {"1 2", false, 0},
  };
  for (const auto& c : cases)
  {
    std::uint64_t v = 42;
    EXPECT_EQ(parse_amount(v, c.text), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 42u) << c.text;
  }
}

TEST(money, parse_amount_at_zero_places)
{
  point_guard g;
  set_default_decimal_point(0);
  std::uint64_t v = 0;
  EXPECT_TRUE(parse_amount(v, "5"));
  EXPECT_EQ(v, 5u);
  EXPECT_TRUE(parse_amount(v, "5.0"));
  EXPECT_EQ(v, 5u);
  EXPECT_FALSE(parse_amount(v, "5.1"));
}

TEST(money, print_and_units)
{
  point_guard g;
  set_default_decimal_point(8);
  EXPECT_EQ(print_money(std::uint64_t(100000000)), "1.00000000");
  EXPECT_EQ(print_money(std::uint64_t(0)), "0.00000000");
  EXPECT_EQ(print_money(std::uint64_t(5)), "0.00000005");
  EXPECT_EQ(print_money(std::uint64_t(123), 2), "1.23");
  EXPECT_EQ(print_money(std::uint64_t(7), 0), "7");
  EXPECT_EQ(print_money(std::uint64_t(7), 3), "0.007");
  EXPECT_EQ(print_money(std::uint64_t(1500000000000000ull)), "15000000.00000000");
  EXPECT_EQ(print_money(static_cast<unsigned __int128>(UINT64_MAX) * 10), "1844674407370.95516150");
  EXPECT_EQ(get_unit(), "TVRL");
  EXPECT_EQ(get_unit(5), "milli-TVRL");
  EXPECT_EQ(get_unit(2), "micro-TVRL");
  EXPECT_EQ(get_unit(0), "atomic-TVRL");
  EXPECT_THROW(get_unit(3), std::runtime_error);
  try
  {
    set_default_decimal_point(3);
    ADD_FAILURE();
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), "Invalid Tavrel decimal point specification: 3");
  }
  EXPECT_EQ(get_default_decimal_point(), 8u);
}

TEST(money, round_up)
{
  point_guard g;
  struct round_case { std::uint64_t in; unsigned digits; std::uint64_t out; };
  const round_case cases[] = {{125, 2, 130}, {120, 2, 120}, {999, 2, 1000}, {5, 3, 5}, {0, 1, 0}, {191, 1, 200}};
  for (const auto& c : cases)
    EXPECT_EQ(round_money_up(c.in, c.digits), c.out) << c.in;
  try
  {
    round_money_up(UINT64_MAX, 1);
    ADD_FAILURE();
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_EQ(std::string(e.what()), "Failed to parse rounded amount: 2" + std::string(19, '0'));
  }
  EXPECT_THROW(round_money_up(5, 0), std::runtime_error);
  EXPECT_EQ(round_money_up(std::string("1.25"), 2), "1.30000000");
  EXPECT_THROW(round_money_up(std::string("x"), 2), std::runtime_error);
}

TEST(money, decomposed_amounts)
{
  for (std::uint64_t ok : {1ull, 9ull, 70ull, 3000ull, 10000000000000000000ull, 9000000000000000000ull})
    EXPECT_TRUE(is_valid_decomposed_amount(ok)) << ok;
  for (std::uint64_t bad : {0ull, 11ull, 101ull, 18446744073709551615ull})
    EXPECT_FALSE(is_valid_decomposed_amount(bad)) << bad;
  std::size_t count = 0;
  for (std::uint64_t p = 1, k = 0; k < 20; ++k, p *= 10)
    for (std::uint64_t d = 1; d <= 9; ++d)
      if (p <= UINT64_MAX / d && is_valid_decomposed_amount(d * p))
        ++count;
  EXPECT_EQ(count, 172u);
}

TEST(money, sums_and_fees)
{
  transaction tx;
  txin_to_key a, b;
  a.amount = 700;
  b.amount = 300;
  tx.vin = {a, b};
  tx.vout = {tx_out{600, txout_to_key{}}, tx_out{350, txout_to_key{}}};
  std::uint64_t v = 0;
  EXPECT_TRUE(get_inputs_money_amount(tx, v));
  EXPECT_EQ(v, 1000u);
  EXPECT_EQ(get_outs_money_amount(tx), 950u);
  EXPECT_EQ(get_tx_fee(tx), 50u);
  tx.vout[0].amount = 800;
  EXPECT_FALSE(get_tx_fee(tx, v));
  EXPECT_EQ(get_tx_fee(tx), 0u);
  // RingCT transactions declare their fee; version 3 declares it as the staking fee.
  tx.version = 2;
  tx.rct_signatures.txnFee = 34;
  EXPECT_EQ(get_tx_fee(tx), 34u);
  tx.version = 3;
  tx.staking_fee = 12;
  EXPECT_EQ(get_tx_fee(tx), 12u);
  tx.version = 1;
  tx.vin.push_back(txin_from_stake{});
  EXPECT_FALSE(get_inputs_money_amount(tx, v));
  EXPECT_EQ(v, 1000u);
  EXPECT_FALSE(get_tx_fee(tx, v));
  EXPECT_EQ(power_integral(10, 3), 1000u);
  EXPECT_EQ(power_integral(7, 0), 1u);
}

} // namespace
