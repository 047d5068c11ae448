// Reading an address with the OpenAlias fallback, against NSD on loopback reached
// by the shared resolver through DNS_PUBLIC.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dns_test_server.h"
#include "address_samples.h"
#include "log_capture.h"
#include "orvik/hex.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "test_paths.h"

using namespace zazorededa;

namespace {

using address_samples::sample_address;

using strings = std::vector<std::string>;

// Address texts made by address_vectors.py, keyed "<network> <kind>".
std::map<std::string, std::string> vectors()
{
  std::map<std::string, std::string> v;
  std::ifstream in(test_paths::test_data("/zazorededa_basic/address_vectors.txt"));
  for (std::string net, kind, text; in >> net >> kind >> text;)
    v[net + " " + kind] = text;
  return v;
}

struct confirm_recorder
{
  int calls = 0;
  std::string name;
  strings addresses;
  bool verdict = true;
  bool accept = true;

  std::function<std::string(const std::string&, const strings&, bool)> callback()
  {
    return [this](const std::string& n, const strings& a, bool v) {
      ++calls;
      name = n;
      addresses = a;
      verdict = v;
      return accept ? a.front() : std::string();
    };
  }
};

class address_dns : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    const auto v = vectors();
    if (v.size() != 9)
      return;
    dns_test::zone z{"tavrel.example", false, {}, {}};
    z.records = {
      "donate IN TXT \"oa1:qvx recipient_address=" + v.at("0 std") + "; recipient_name=Tavrel;\"",
      "shop IN TXT \"oa1:qvx recipient_address=" + v.at("0 int") + ";\"",
      "testnet IN TXT \"oa1:qvx recipient_address=" + v.at("1 std") + ";\"",
      "nothing IN TXT \"v=spf1 -all\"",
    };
    s_server = dns_test::start_on_port_53({z});
  }
  static void TearDownTestSuite() { s_server.reset(); }
  void SetUp() override
  {
    ASSERT_EQ(vectors().size(), 9u);
    ASSERT_TRUE(s_server) << dns_test::PORT_53_REFUSED;
  }

  static std::unique_ptr<dns_test::server> s_server;
};
std::unique_ptr<dns_test::server> address_dns::s_server;

} // namespace

TEST_F(address_dns, an_address_text_needs_no_lookup)
{
  log_capture cap("net.dns:TRACE");
  confirm_recorder rec;
  address_parse_info info{};
  EXPECT_TRUE(get_account_address_from_str_or_url(info, MAINNET, vectors().at("0 std"), rec.callback()));
  EXPECT_EQ(info.address, sample_address());
  EXPECT_EQ(rec.calls, 0);
  EXPECT_TRUE(cap.lines().empty());
}

TEST_F(address_dns, aliases)
{
  struct row
  {
    std::string alias;
    network_type net;
    bool accept;
    bool result;
    std::string offered; // the vector offered to the callback; empty: not called
    bool has_payment_id;
  };
  const std::vector<row> rows = {
    {"donate@tavrel.example", MAINNET, true, true, "0 std", false},
    {"donate.tavrel.example", MAINNET, true, true, "0 std", false},
    {"shop@tavrel.example", MAINNET, true, true, "0 int", true},
    {"donate@tavrel.example", MAINNET, false, false, "0 std", false},
    // The confirmed text must itself be an address of the network.
    {"testnet@tavrel.example", MAINNET, true, false, "1 std", false},
    {"testnet@tavrel.example", TESTNET, true, true, "1 std", false},
    {"nobody@tavrel.example", MAINNET, true, false, "", false},
    {"nothing@tavrel.example", MAINNET, true, false, "", false},
  };
  const auto v = vectors();
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.alias + " on network " + std::to_string(int(r.net)) + (r.accept ? ", accepted" : ", refused"));
    log_capture cap("net.dns:ERROR");
    confirm_recorder rec;
    rec.accept = r.accept;
    address_parse_info info{};
    EXPECT_EQ(get_account_address_from_str_or_url(info, r.net, r.alias, rec.callback()), r.result);
    if (r.offered.empty())
    {
      EXPECT_EQ(rec.calls, 0);
      EXPECT_EQ(cap.lines(), strings{"net.dns|ERROR|wrong address: " + r.alias});
      continue;
    }
    EXPECT_TRUE(cap.lines().empty());
    EXPECT_EQ(rec.calls, 1);
    EXPECT_EQ(rec.name, r.alias);
    EXPECT_EQ(rec.addresses, strings{v.at(r.offered)});
    // An unsigned zone, and no chain from the root anyway.
    EXPECT_FALSE(rec.verdict);
    if (r.result)
    {
      EXPECT_EQ(info.address, sample_address());
      EXPECT_FALSE(info.is_subaddress);
      EXPECT_EQ(info.has_payment_id, r.has_payment_id);
    }
  }
}

TEST_F(address_dns, invalid_network_type_throws_before_any_lookup)
{
  for (const std::string& text : {std::string("donate@tavrel.example"), vectors().at("0 std")})
  {
    SCOPED_TRACE(text);
    log_capture cap("net.dns:TRACE");
    confirm_recorder rec;
    address_parse_info info{};
    try
    {
      get_account_address_from_str_or_url(info, network_type(7), text, rec.callback());
      ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ(e.what(), "Invalid network type");
    }
    EXPECT_EQ(rec.calls, 0);
    EXPECT_TRUE(cap.lines().empty());
  }
}
