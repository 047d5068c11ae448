#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "address_samples.h"
#include "log_capture.h"
#include "common/base58.h"
#include "orvik/hex.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "test_paths.h"

using namespace zazorededa;

namespace {

using address_samples::from_hex;
using address_samples::sample_address;

std::string to_hex(const void* p, std::size_t n)
{
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
  {
    const auto c = static_cast<const unsigned char*>(p)[i];
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

crypto::hash8 sample_pid() { return from_hex<crypto::hash8>("0123456789abcdef"); }

crypto::public_key not_a_point()
{
  // y = 2 has no x on the curve.
  crypto::public_key k{};
  k.data[0] = 2;
  EXPECT_FALSE(crypto::check_key(k));
  return k;
}

std::string legacy_text(std::uint8_t ver, const account_public_address& a, int checksum_delta = 0)
{
  public_address_outer_blob b;
  b.m_ver = ver;
  b.m_address = a;
  b.check_sum = static_cast<std::uint8_t>(get_account_address_checksum(b) + checksum_delta);
  return to_hex(&b, sizeof(b));
}

} // namespace

TEST(address, texts_match_independent_vectors_and_round_trip)
{
  std::ifstream in(test_paths::test_data("/zazorededa_basic/address_vectors.txt"));
  ASSERT_TRUE(in);
  const auto adr = sample_address();
  const auto pid = sample_pid();
  int rows = 0;
  for (std::string line; std::getline(in, line); ++rows)
  {
    std::istringstream ls(line);
    int net;
    std::string kind, text;
    ls >> net >> kind >> text;
    SCOPED_TRACE(line);
    std::string made;
    if (kind == "int")
      made = get_account_integrated_address_as_str(network_type(net), adr, pid);
    else
      made = get_account_address_as_str(network_type(net), kind == "sub", adr);
    EXPECT_EQ(made, text);
    EXPECT_EQ(made.size(), kind == "int" ? 106u : 95u);

    address_parse_info info{};
    ASSERT_TRUE(get_account_address_from_str(info, network_type(net), text));
    EXPECT_EQ(info.address, adr);
    EXPECT_EQ(info.is_subaddress, kind == "sub");
    EXPECT_EQ(info.has_payment_id, kind == "int");
    if (kind == "int")
    {
      EXPECT_EQ(info.payment_id, pid);
    }
  }
  EXPECT_EQ(rows, 9);
}

TEST(address, fake_chain_uses_mainnet_texts)
{
  const auto adr = sample_address();
  EXPECT_EQ(get_account_address_as_str(FAKECHAIN, false, adr), get_account_address_as_str(MAINNET, false, adr));
  address_parse_info info{};
  EXPECT_TRUE(get_account_address_from_str(info, FAKECHAIN, get_account_address_as_str(MAINNET, true, adr)));
  EXPECT_TRUE(info.is_subaddress);
}

TEST(address, invalid_network_type_throws_first)
{
  address_parse_info info{};
  EXPECT_THROW(get_account_address_as_str(network_type(7), false, sample_address()), std::runtime_error);
  EXPECT_THROW(get_account_integrated_address_as_str(UNDEFINED, sample_address(), sample_pid()), std::runtime_error);
  EXPECT_THROW(get_account_address_from_str(info, network_type(4), "garbage"), std::runtime_error);
}

TEST(address, refusals_log_their_lines)
{
  const auto adr = sample_address();
  auto bad_view = adr;
  bad_view.m_view_public_key = not_a_point();
  const std::string keys(reinterpret_cast<const char*>(&adr), 64);

  std::string changed = get_account_address_as_str(MAINNET, false, adr);
  changed[20] = changed[20] == 'a' ? 'b' : 'a';

  struct refusal
  {
    const char* name;
    network_type net;
    std::string text;
    const char* line; // nullptr: no line at all
  };
  const refusal cases[] = {
      {"wrong network", TESTNET, get_account_address_as_str(MAINNET, false, adr),
       "Wrong address prefix: 118, expected 121 or 122 or 123"},
      {"one character changed", MAINNET, changed, "Invalid address format"},
      {"standard prefix, 72-byte payload", MAINNET, tools::base58::encode_addr(118, keys + "12345678"),
       "Account public address keys can't be parsed"},
      {"integrated prefix, 64-byte payload", MAINNET, tools::base58::encode_addr(119, keys),
       "Account public address keys can't be parsed"},
      {"view key off the curve", MAINNET, get_account_address_as_str(MAINNET, false, bad_view),
       "Failed to validate address keys"},
      {"legacy version 1", MAINNET, legacy_text(1, adr), "Unknown version of public address: 1, expected 0"},
      {"legacy checksum off by one", MAINNET, legacy_text(0, adr, 1), "Wrong public address checksum"},
      {"legacy key off the curve", MAINNET, legacy_text(0, bad_view), "Failed to validate address keys"},
      {"legacy length, not hex", MAINNET, std::string(132, 'g'), nullptr},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    log_capture cap("cn:DEBUG");
    address_parse_info info{};
    EXPECT_FALSE(get_account_address_from_str(info, c.net, c.text));
    const auto lines = cap.lines();
    if (!c.line)
    {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(std::string("|") + c.line), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].substr(0, 3), "cn|");
  }
}

TEST(address, legacy_form_reads_checked_keys)
{
  const auto adr = sample_address();
  address_parse_info info{};
  info.is_subaddress = info.has_payment_id = true;
  const std::string text = legacy_text(0, adr);
  ASSERT_EQ(text.size(), 132u);
  ASSERT_TRUE(get_account_address_from_str(info, MAINNET, text));
  EXPECT_EQ(info.address, adr);
  EXPECT_FALSE(info.is_subaddress);
  EXPECT_FALSE(info.has_payment_id);
  // Upper-case hex is hex too.
  std::string upper = text;
  for (auto& ch : upper)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(get_account_address_from_str(info, TESTNET, upper));
}

TEST(address, integrated_checksum_sums_all_but_last_byte)
{
  public_integrated_address_outer_blob b{};
  std::memset(&b, 0xff, sizeof(b));
  // 73 bytes of 0xff: 73 * 255 mod 256 = 183.
  EXPECT_EQ(get_account_integrated_address_checksum(b), 183);
  public_address_outer_blob s{};
  std::memset(&s, 1, sizeof(s));
  EXPECT_EQ(get_account_address_checksum(s), 65);
}
