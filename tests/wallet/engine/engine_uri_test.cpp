// Payment URIs: the refusal texts, the URL encoding of names and descriptions, and the
// round trip of any name and description.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>

#include "../support/engine_support.h"
#include "orvik/hex.h"
#include "orvik/net/net_parse_helpers.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "support/test_paths.h"

namespace
{
constexpr const char long_id[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

struct uri_fields
{
  std::string address = "addr-before";
  std::string payment_id = "pid-before";
  std::uint64_t amount = 77;
  std::string description = "desc-before";
  std::string name = "name-before";
  std::vector<std::string> unknown;
  std::string error;
};

struct payment_uris : ::testing::Test
{
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine(zazorededa::MAINNET);
  const zazorededa::account_public_address keys = engine_test::shared_account().get_keys().m_account_address;
  const std::string standard = zazorededa::get_account_address_as_str(zazorededa::MAINNET, false, keys);
  const std::string sub = zazorededa::get_account_address_as_str(zazorededa::MAINNET, true, keys);
  const crypto::hash8 short_id{{1, 2, 3, 4, 5, 6, 7, 8}};
  const std::string integrated = zazorededa::get_account_integrated_address_as_str(zazorededa::MAINNET, keys, short_id);
  const std::string testnet = zazorededa::get_account_address_as_str(zazorededa::TESTNET, false, keys);

  bool parse(const std::string& uri, uri_fields& f)
  {
    return w->parse_uri(uri, f.address, f.payment_id, f.amount, f.description, f.name, f.unknown, f.error);
  }
};

TEST_F(payment_uris, parse_cases)
{
  struct row
  {
    std::string uri;
    bool ok;
    std::string error;
    std::uint64_t amount;
    std::string name;
    std::string description;
    std::vector<std::string> unknown;
    std::string payment_id;
  };
  const std::string s = "tavrel:" + standard;
  const std::vector<row> rows = {
    {s, true, "", 77, "name-before", "desc-before", {}, "pid-before"},
    {s + "?", true, "", 77, "name-before", "desc-before", {}, "pid-before"},
    {"TAVREL:" + standard, false, "URI has wrong scheme (expected \"tavrel:\"): TAVREL:" + standard, 77, "name-before",
     "desc-before", {}, "pid-before"},
    {"tavre", false, "URI has wrong scheme (expected \"tavrel:\"): tavre", 77, "name-before", "desc-before", {},
     "pid-before"},
    {"tavrel:" + testnet, false, "URI has wrong address: " + testnet, 77, "name-before", "desc-before", {},
     "pid-before"},
    {s + "?tx_amount=1.5&tx_amount=2", false, "URI has more than one instance of tx_amount", 150000000, "name-before",
     "desc-before", {}, "pid-before"},
    {s + "?tx_amount", false, "URI has wrong parameter: tx_amount", 77, "name-before", "desc-before", {}, "pid-before"},
    {s + "?recipient_name=a=b", false, "URI has wrong parameter: recipient_name=a=b", 77, "name-before", "desc-before",
     {}, "pid-before"},
    {s + "?tx_amount=1&", false, "URI has wrong parameter: ", 100000000, "name-before", "desc-before", {},
     "pid-before"},
    {s + "?tx_amount=1&&x=y", false, "URI has wrong parameter: ", 100000000, "name-before", "desc-before", {},
     "pid-before"},
    {s + "?tx_amount=abc", false, "URI has invalid amount: abc", 0, "name-before", "desc-before", {}, "pid-before"},
    {s + "?tx_payment_id=0123456789abcdef", false, "Invalid payment id: 0123456789abcdef", 77, "name-before",
     "desc-before", {}, "pid-before"},
    {s + "?tx_payment_id=" + long_id, true, "", 77, "name-before", "desc-before", {}, long_id},
    {"tavrel:" + integrated + "?tx_payment_id=" + long_id, false, "Separate payment id given with an integrated address",
     77, "name-before", "desc-before", {}, "pid-before"},
    {s + "?recipient_name=J%C3%B6rg+B%e9&tx_description=a%20b%25", true, "", 77, "J\xC3\xB6rg+B\xE9", "a b%", {},
     "pid-before"},
    {s + "?foo=%41&tx_amount=0.25&=&bar=", true, "", 25000000, "name-before", "desc-before", {"foo=%41", "=", "bar="},
     "pid-before"},
    {"tavrel:" + sub + "?tx_description=x", true, "", 77, "name-before", "x", {}, "pid-before"},
    {"tavrel:" + integrated + "?tx_amount=3", true, "", 300000000, "name-before", "desc-before", {}, "pid-before"},
  };
  for (const row& r : rows)
  {
    uri_fields f;
    EXPECT_EQ(r.ok, parse(r.uri, f)) << r.uri;
    EXPECT_EQ(r.ok ? "" : r.error, f.error) << r.uri;
    EXPECT_EQ(r.amount, f.amount) << r.uri;
    EXPECT_EQ(r.name, f.name) << r.uri;
    EXPECT_EQ(r.description, f.description) << r.uri;
    EXPECT_EQ(r.unknown, f.unknown) << r.uri;
    EXPECT_EQ(r.payment_id, f.payment_id) << r.uri;
    if (r.uri.compare(0, 7, "tavrel:") == 0)
      EXPECT_EQ(r.uri.substr(7, r.uri.find('?') == std::string::npos ? std::string::npos : r.uri.find('?') - 7),
                f.address)
        << r.uri;
    else
      EXPECT_EQ("addr-before", f.address);
  }
}

TEST_F(payment_uris, make_cases)
{
  struct row
  {
    std::string address;
    std::string payment_id;
    std::uint64_t amount;
    std::string description;
    std::string name;
    std::string uri;
    std::string error;
  };
  const std::vector<row> rows = {
    {standard, "", 0, "", "", "tavrel:" + standard, ""},
    {standard, "", 0, "a b", "", "tavrel:" + standard + "?tx_description=a%20b", ""},
    {standard, "", 25000000, "d", "n", "tavrel:" + standard + "?tx_amount=0.25000000&recipient_name=n&tx_description=d",
     ""},
    {sub, "", 1, "", "Bob's =wallet", "tavrel:" + sub + "?tx_amount=0.00000001&recipient_name=Bob's%20%3Dwallet", ""},
    {integrated, "", 0, "", "", "tavrel:" + integrated, ""},
    {"nonsense", "", 0, "", "", "", "wrong address: nonsense"},
    {testnet, "", 0, "", "", "", "wrong address: " + testnet},
    {integrated, long_id, 0, "", "", "", "A single payment id is allowed"},
    {standard, long_id, 0, "", "", "", "Standalone payment id deprecated, use integrated address instead"},
  };
  for (const row& r : rows)
  {
    std::string error;
    EXPECT_EQ(r.uri, w->make_uri(r.address, r.payment_id, r.amount, r.description, r.name, error)) << r.address;
    EXPECT_EQ(r.error, error) << r.address;
  }
}

// The bytes the encoder must escape: below 33, above 122 and these 18.
bool must_escape(unsigned b)
{
  static const std::string listed = "\"<>%\\^[]`+$,@:;!#&";
  return b < 33 || b > 122 || listed.find(char(b)) != std::string::npos;
}

TEST(url_encoding, every_byte)
{
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned b = 0; b < 256; ++b)
  {
    const std::string in(1, char(b));
    const std::string expected = must_escape(b) ? std::string{'%', hex[b >> 4], hex[b & 15]} : in;
    EXPECT_EQ(expected, orvik::net_utils::conver_to_url_format(in)) << b;
    EXPECT_EQ(in, orvik::net_utils::convert_from_url_format(expected)) << b;
  }
  // "=", "?" and "/" stay as they are in the shared encoder.
  EXPECT_EQ("=?/", orvik::net_utils::conver_to_url_format("=?/"));
}

std::string from_hex_field(const std::string& field)
{
  if (field == "-")
    return std::string();
  std::string out;
  EXPECT_TRUE(orvik::from_hex::to_string(out, field)) << field;
  return out;
}

TEST(url_encoding, decoder_matches_python)
{
  const std::string cmd = std::string(TAVREL_PYTHON) + " " + test_paths::source("tests/wallet/url_decode_vectors.py");
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, p);
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof(buffer), p)) > 0)
    text.append(buffer, n);
  ASSERT_EQ(0, ::pclose(p));
  std::istringstream lines(text);
  std::string in, whole, by_escape;
  int clean = 0;
  std::size_t cases = 0, clean_cases = 0;
  while (lines >> in >> whole >> by_escape >> clean)
  {
    const std::string decoded = orvik::net_utils::convert_from_url_format(from_hex_field(in));
    // A malformed escape keeps its three characters; wherever there is none, the text is
    // decoded exactly as Python decodes it whole.
    EXPECT_EQ(from_hex_field(by_escape), decoded) << in;
    if (clean)
    {
      EXPECT_EQ(from_hex_field(whole), decoded) << in;
      ++clean_cases;
    }
    ++cases;
  }
  EXPECT_GT(clean_cases, 500u);
  EXPECT_GT(cases, 2000u);
}

TEST_F(payment_uris, any_name_and_description_survive)
{
  std::mt19937 rng(1217);
  std::vector<std::string> texts = {"=", "a=b", "==", "&", "?", "%", "%3D", "+", "a b", std::string(1, '\0'),
                                    "\xC3\xA9\xE2\x82\xAC", "tx_amount=5&x"};
  for (unsigned b = 0; b < 256; ++b)
    texts.push_back(std::string(1, char(b)));
  for (int i = 0; i < 500; ++i)
  {
    std::string t(rng() % 20 + 1, '\0');
    for (char& c : t)
      c = char(rng() % 256);
    texts.push_back(t);
  }
  for (std::size_t i = 0; i < texts.size(); ++i)
  {
    const std::string& name = texts[i];
    const std::string& description = texts[(i * 7 + 3) % texts.size()];
    std::string error;
    const std::string uri = w->make_uri(standard, "", 123, description, name, error);
    ASSERT_FALSE(uri.empty()) << error;
    uri_fields f;
    ASSERT_TRUE(parse(uri, f)) << f.error;
    EXPECT_EQ(name, f.name) << uri;
    EXPECT_EQ(description, f.description) << uri;
    EXPECT_EQ(123u, f.amount);
    EXPECT_EQ(standard, f.address);
    EXPECT_TRUE(f.unknown.empty());
  }
}
} // namespace
