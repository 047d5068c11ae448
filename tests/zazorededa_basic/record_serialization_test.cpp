#include <gtest/gtest.h>

#include <unordered_map>

#include "zazorededa_basic/record_serialization.h"

namespace {

using namespace zazorededa;

std::string b(std::initializer_list<int> v)
{
  std::string s;
  for (int c : v)
    s.push_back(static_cast<char>(c));
  return s;
}

TEST(records, subaddress_index_is_two_fixed_words)
{
  std::string out;
  ASSERT_TRUE(serialization::dump_binary(subaddress_index{1, 2}, out));
  EXPECT_EQ(out, b({1, 0, 0, 0, 2, 0, 0, 0}));
  subaddress_index back{};
  ASSERT_TRUE(serialization::parse_binary(out, back));
  EXPECT_EQ(back, (subaddress_index{1, 2}));
  EXPECT_FALSE(serialization::parse_binary(out.substr(0, 7), back));

  std::unordered_map<crypto::public_key, subaddress_index, crypto::bytes_hasher<crypto::public_key>> table;
  table[crypto::public_key{}] = {3, 4};
  ASSERT_TRUE(serialization::dump_binary(table, out));
  EXPECT_EQ(out.size(), 1u + 1 + 32 + 8);
  decltype(table) again;
  ASSERT_TRUE(serialization::parse_binary(out, again));
  EXPECT_EQ(again.at(crypto::public_key{}), (subaddress_index{3, 4}));
}

TEST(records, destination_entry_layout)
{
  tx_destination_entry d;
  d.amount = 300;
  std::string out;
  ASSERT_TRUE(serialization::dump_binary(d, out));
  EXPECT_EQ(out, b({0x00, 0xac, 0x02}) + std::string(64, '\0') + b({0, 0}));
  EXPECT_EQ(out.size(), 69u);
  d.address_text = "addr";
  d.is_integrated = true;
  ASSERT_TRUE(serialization::dump_binary(d, out));
  tx_destination_entry back;
  ASSERT_TRUE(serialization::parse_binary(out, back));
  EXPECT_EQ(back.address_text, "addr");
  EXPECT_EQ(back.amount, 300u);
  EXPECT_TRUE(back.is_integrated);
  EXPECT_FALSE(back.is_subaddress);
  EXPECT_FALSE(serialization::parse_binary(out + '\0', back));
  out.back() = '\x07';
  ASSERT_TRUE(serialization::parse_binary(out, back));
  EXPECT_TRUE(back.is_integrated);
}

} // namespace
