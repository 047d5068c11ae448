#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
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

namespace {

TEST(records, source_entry_wipes_its_multisig_nonce)
{
  using namespace zazorededa;
  alignas(tx_source_entry) unsigned char storage[sizeof(tx_source_entry)];
  auto* entry = new (storage) tx_source_entry;
  std::memset(&entry->multisig_data, 0x77, sizeof(entry->multisig_data));
  entry->outputs.resize(2);
  const std::size_t at = reinterpret_cast<unsigned char*>(&entry->multisig_data.k) - storage;
  entry->~tx_source_entry();
  // The nonce is gone; the public commitments and the key image are no secret.
  const std::string left(reinterpret_cast<const char*>(storage) + at, 128);
  EXPECT_EQ(left.substr(0, 32), std::string(32, '\0'));
  EXPECT_EQ(left.substr(32), std::string(96, '\x77'));

  // Copies and moves still work and keep their own nonce.
  tx_source_entry a;
  std::memset(&a.multisig_data.k, 0x12, 32);
  tx_source_entry b(a);
  tx_source_entry c(std::move(a));
  EXPECT_EQ(b.multisig_data.k, c.multisig_data.k);
  EXPECT_EQ(b.multisig_data.k.bytes[0], 0x12);
}

TEST(records, source_entry_layout_and_ring_check)
{
  using namespace zazorededa;
  tx_source_entry s;
  for (std::uint64_t i = 0; i < 3; ++i)
  {
    rct::ctkey member;
    std::memset(member.dest.bytes, int(0x10 + i), 32);
    std::memset(member.mask.bytes, int(0x20 + i), 32);
    s.outputs.push_back({300 + i, member});
  }
  s.real_output = 2;
  std::memset(&s.real_output_tx_key, 0x31, 32);
  s.real_output_additional_tx_keys.resize(1);
  s.real_output_in_tx_index = 0x0102;
  s.amount = 5;
  s.is_rct = true;
  std::memset(s.mask.bytes, 0x41, 32);
  std::memset(&s.multisig_data, 0x51, sizeof(s.multisig_data));
  std::string out;
  ASSERT_TRUE(serialization::dump_binary(s, out));

  std::string expect = b({3});
  for (int i = 0; i < 3; ++i)
    expect += b({2, 0xac + i, 0x02}) + std::string(32, char(0x10 + i)) + std::string(32, char(0x20 + i));
  expect += b({2, 0, 0, 0, 0, 0, 0, 0}) + std::string(32, '\x31') + b({1}) + std::string(32, '\0');
  expect += b({2, 1, 0, 0, 0, 0, 0, 0}) + b({5, 0, 0, 0, 0, 0, 0, 0}) + b({1});
  expect += std::string(32, '\x41') + std::string(128, '\x51');
  EXPECT_EQ(out, expect);

  tx_source_entry back;
  ASSERT_TRUE(serialization::parse_binary(out, back));
  EXPECT_EQ(back.outputs.size(), 3u);
  EXPECT_EQ(back.outputs[1].first, 301u);
  EXPECT_EQ(back.outputs[1].second.mask, s.outputs[1].second.mask);
  EXPECT_EQ(back.real_output_in_tx_index, 0x0102u);
  EXPECT_TRUE(back.is_rct);
  EXPECT_EQ(back.multisig_data.ki, s.multisig_data.ki);

  // real_output 3 of three members: refused both ways, the writer after its bytes.
  s.real_output = 3;
  std::string bad;
  EXPECT_FALSE(serialization::dump_binary(s, bad));
  EXPECT_EQ(bad.size(), out.size());
  EXPECT_FALSE(serialization::parse_binary(bad, back));
  // Truncated, and a forged ring count.
  EXPECT_FALSE(serialization::parse_binary(out.substr(0, out.size() - 1), back));
  EXPECT_FALSE(serialization::parse_binary(b({0xff, 0xff, 0xff, 0xff, 0x0f}) + out.substr(1), back));
}

} // namespace
