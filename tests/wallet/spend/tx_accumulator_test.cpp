// The planner's transaction record: adding destinations with and without merging, the
// even fee split over fee-paying destinations, carving a fee from a partly paid
// destination, and the order of per-subaddress candidate lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../support/log_support.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/spend/tx_accumulator.h"

namespace {

using zazorededa::tx_destination_entry;

// A destination whose address bytes are all the given value.
tx_destination_entry destination(unsigned char fill, std::uint64_t amount = 0)
{
  tx_destination_entry d;
  std::memset(&d.addr, fill, sizeof(d.addr));
  d.amount = amount;
  return d;
}

std::vector<std::uint64_t> amounts_in_order(const std::vector<tx_destination_entry>& v)
{
  std::vector<std::uint64_t> out;
  for (const auto& d : v)
    out.push_back(d.amount);
  return out;
}

TEST(tx_accumulator, merging_raises_a_known_address_even_when_full_and_refuses_a_new_one)
{
  tools::TX tx;
  for (unsigned char i = 0; i < 15; ++i)
    ASSERT_TRUE(tx.add(destination(i + 1, 999), 10, 0, true, i == 3));
  EXPECT_EQ(15u, tx.dsts.size());
  EXPECT_EQ(15u, tx.fee_paying_dsts.size());
  EXPECT_TRUE(tx.fee_paying_dsts[3]);
  // The entry keeps its own flag; the amount of de is never copied in.
  EXPECT_TRUE(tx.add(destination(4), 5, 7, true, false));
  EXPECT_EQ(15u, tx.dsts[3].amount);
  EXPECT_TRUE(tx.fee_paying_dsts[3]);
  EXPECT_FALSE(tx.add(destination(100), 5, 0, true, false));
  EXPECT_EQ(15u, tx.dsts.size());
  EXPECT_EQ(15u, tx.fee_paying_dsts.size());
}

TEST(tx_accumulator, without_merging_the_index_decides)
{
  tools::TX tx;
  EXPECT_TRUE(tx.add(destination(1), 4, 0, false, true));
  EXPECT_TRUE(tx.add(destination(1), 3, 0, false, false));
  EXPECT_TRUE(tx.add(destination(2), 2, 1, false, false));
  EXPECT_EQ((std::vector<std::uint64_t>{7, 2}), amounts_in_order(tx.dsts));
  EXPECT_EQ((std::vector<bool>{true, false}), tx.fee_paying_dsts);

  try
  {
    tx.add(destination(3), 1, 3, false, false);
    FAIL() << "an index past the end was accepted";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_STREQ("original_output_index too large: 3 > 2", e.what());
  }
  try
  {
    tx.add(destination(9), 1, 1, false, false);
    FAIL() << "another address at an index was accepted";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_STREQ("Mismatched destination address", e.what());
  }
  EXPECT_EQ((std::vector<std::uint64_t>{7, 2}), amounts_in_order(tx.dsts));

  tools::TX full;
  for (std::uint32_t i = 0; i < 15; ++i)
    ASSERT_TRUE(full.add(destination(static_cast<unsigned char>(i + 1)), 1, i, false, false));
  EXPECT_FALSE(full.add(destination(50), 1, 15, false, false));
  EXPECT_EQ(15u, full.dsts.size());
  // An existing entry still grows in a full record.
  EXPECT_TRUE(full.add(destination(15), 1, 14, false, false));
  EXPECT_EQ(2u, full.dsts[14].amount);
}

struct fee_split_case
{
  const char* name;
  std::vector<std::uint64_t> amounts;
  std::vector<bool> fee_paying;
  std::uint64_t fee;
  std::vector<std::uint64_t> expected; // empty: zero_amount
};

TEST(tx_accumulator, fee_is_split_evenly_over_fee_paying_destinations)
{
  const std::vector<fee_split_case> cases = {
    {"ten over three", {100, 100, 100}, {true, true, true}, 10, {96, 97, 97}},
    {"two over three", {100, 100, 100}, {true, true, true}, 2, {99, 99, 100}},
    {"only flagged ones pay", {100, 50, 100}, {false, true, true}, 7, {100, 46, 97}},
    {"no fee-paying destination", {100, 50}, {false, false}, 7, {100, 50}},
    {"exactly the share", {5, 100}, {true, true}, 10, {}},
    {"one unit must stay", {10}, {true}, 10, {}},
    {"zero fee", {10, 20}, {true, true}, 0, {10, 20}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    tools::TX tx;
    for (std::size_t i = 0; i < c.amounts.size(); ++i)
      ASSERT_TRUE(tx.add(destination(static_cast<unsigned char>(i + 1)), c.amounts[i], static_cast<std::uint32_t>(i),
                         false, c.fee_paying[i]));
    const auto before = tx.dsts;
    if (c.expected.empty())
      EXPECT_THROW(tx.get_adjusted_dsts(c.fee), tools::error::zero_amount);
    else
      EXPECT_EQ(c.expected, amounts_in_order(tx.get_adjusted_dsts(c.fee)));
    EXPECT_EQ(amounts_in_order(before), amounts_in_order(tx.dsts));
  }
}

TEST(tx_accumulator, fee_above_the_fee_paying_total_is_not_possible)
{
  tools::TX tx;
  ASSERT_TRUE(tx.add(destination(1), 5, 0, false, true));
  ASSERT_TRUE(tx.add(destination(2), 40, 1, false, false));
  try
  {
    tx.get_adjusted_dsts(6);
    FAIL() << "a fee above the fee-paying total was taken";
  }
  catch (const tools::error::tx_not_possible& e)
  {
    EXPECT_EQ(5u, e.available());
    EXPECT_EQ(45u, e.tx_amount());
    EXPECT_EQ(6u, e.fee());
  }
}

struct carve_case
{
  const char* name;
  std::uint64_t paid_here;  // amount of the partly paid entry in the record
  std::uint64_t available;
  std::uint64_t answer;
  bool carved;
};

TEST(tx_accumulator, fee_is_carved_from_a_partly_paid_destination)
{
  const std::uint64_t fee = 50;
  const std::vector<carve_case> cases = {
    {"entry of exactly the fee", 50, 20, 20, false},
    {"entry one unit larger", 51, 20, 50, true},
    {"enough fee already", 500, 50, 50, false},
  };
  log_test::capture log("wallet.vivero2:DEBUG");
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    tools::TX tx;
    ASSERT_TRUE(tx.add(destination(7), 1000, 0, false, false));
    ASSERT_TRUE(tx.add(destination(8), c.paid_here, 1, false, false));
    std::vector<tx_destination_entry> still_owed = {destination(8, 300)};
    tools::pending_tx trial;
    trial.fee = 3;
    EXPECT_EQ(c.answer, tools::carve_fee_from_partial_payment(fee, c.available, still_owed, tx, 1,
                                                              zazorededa::MAINNET, trial));
    EXPECT_EQ(c.carved ? c.paid_here - fee : c.paid_here, tx.dsts[1].amount);
    EXPECT_EQ(c.carved ? 300 + fee : 300, still_owed[0].amount);
    EXPECT_EQ(c.carved ? fee : 3, trial.fee);
  }
  EXPECT_TRUE(log.has("Attempting to carve tx fee 0.00000050 from partial payment (first pass)"));
  EXPECT_TRUE(log.has(" from 0.00000051 to 0.00000001 to accommodate 0.00000050 fee"));
}

TEST(tx_accumulator, carving_needs_the_paid_address_in_the_record)
{
  tools::TX tx;
  ASSERT_TRUE(tx.add(destination(7), 1000, 0, false, false));
  std::vector<tx_destination_entry> still_owed = {destination(8, 300)};
  tools::pending_tx trial;
  try
  {
    tools::carve_fee_from_partial_payment(50, 0, still_owed, tx, 0, zazorededa::MAINNET, trial);
    FAIL() << "an address the record does not pay was carved";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_STREQ("paid address not found in outputs", e.what());
  }
  EXPECT_EQ(1000u, tx.dsts[0].amount);
  EXPECT_EQ(300u, still_owed[0].amount);
  // Nothing owed, nothing left to pay, or an index past the record: the fee stays.
  still_owed[0].amount = 0;
  EXPECT_EQ(7u, tools::carve_fee_from_partial_payment(50, 7, still_owed, tx, 0, zazorededa::MAINNET, trial));
  still_owed.clear();
  EXPECT_EQ(7u, tools::carve_fee_from_partial_payment(50, 7, still_owed, tx, 0, zazorededa::MAINNET, trial));
  still_owed = {destination(7, 300)};
  EXPECT_EQ(7u, tools::carve_fee_from_partial_payment(50, 7, still_owed, tx, 1, zazorededa::MAINNET, trial));
}

TEST(tx_accumulator, candidate_lists_sort_by_unlocked_balance_largest_first)
{
  std::map<std::uint32_t, tools::unlocked_balance_entry> balances;
  balances[1] = {5, {0, 0}};
  balances[2] = {9, {0, 0}};
  const std::pair<std::uint32_t, std::vector<std::size_t>> five{1, {0}}, nine{2, {1}}, absent{3, {2}};
  EXPECT_TRUE(tools::balance_order(nine, five, balances));
  EXPECT_FALSE(tools::balance_order(five, nine, balances));
  EXPECT_TRUE(tools::balance_order(five, absent, balances));
  ASSERT_EQ(1u, balances.count(3));
  EXPECT_EQ(0u, balances[3].first);
}

} // namespace
