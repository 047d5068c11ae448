// DNS checkpoints through the shared resolver, pointed at NSD on loopback, with each
// checkpoint host served as a zone of its own (signed, unsigned or tampered).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "checkpoints/checkpoints.h"
#include "dns_resolver_testing.h"
#include "dns_test_server.h"
#include "log_capture.h"

namespace {

std::string all_lines(const log_capture& cap)
{
  std::string out;
  for (const auto& l : cap.lines())
    out += l + "\n";
  return out;
}

using zazorededa::checkpoints;

const std::string H1 = "c6fbe36bb0f20c1d2c0a9e3c1a4ecad3fc4c2e1d3a0b9f8e7d6c5b4a39281706";
const std::string H2 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string H3 = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

dns_test::zone host_zone(const std::string& name, bool sign, const std::vector<std::string>& texts)
{
  dns_test::zone z{name, sign, {}, {}};
  for (const auto& t : texts)
    z.records.push_back("@ IN TXT \"" + t + "\"");
  return z;
}

class dns_checkpoints : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    const auto& main_hosts = checkpoints::dns_hosts(zazorededa::MAINNET);
    const auto& test_hosts = checkpoints::dns_hosts(zazorededa::TESTNET);
    const auto& stage_hosts = checkpoints::dns_hosts(zazorededa::STAGENET);
    // Main network: three signed hosts agree (in different orders), one is unsigned.
    const std::vector<std::string> agreed = {"5:" + H1, " 12abc:" + H2, "nonsense", "13:" + H3 + "00"};
    std::vector<dns_test::zone> zones = {
      host_zone(main_hosts[0], true, agreed),
      host_zone(main_hosts[1], true, {agreed[3], agreed[2], agreed[1], agreed[0]}),
      host_zone(main_hosts[2], true, agreed),
      host_zone(main_hosts[3], false, {"99:" + H3}),
    };
    // Test network: two against two, no majority.
    for (std::size_t i = 0; i < 4; ++i)
      zones.push_back(host_zone(test_hosts[i], true, {(i < 2 ? "7:" + H1 : "7:" + H2)}));
    // Staging network: a majority pins height 0 to another block than the built-in one.
    for (std::size_t i = 0; i < 4; ++i)
      zones.push_back(host_zone(stage_hosts[i], true, {"0:" + H3, "1:" + H1}));
    s_server = std::make_unique<dns_test::server>("127.0.0.1", 0, zones);
    ASSERT_TRUE(s_server->ready());
    ASSERT_EQ(11u, s_server->ds().size());
    tools::dns_resolver_testing::use_as_shared({s_server->forwarder()}, s_server->ds());
  }
  static void TearDownTestSuite() { s_server.reset(); }

  static std::unique_ptr<dns_test::server> s_server;
};
std::unique_ptr<dns_test::server> dns_checkpoints::s_server;

} // namespace

TEST_F(dns_checkpoints, majority_records_are_added)
{
  checkpoints cp;
  log_capture cap("net.dns:DEBUG");
  ASSERT_TRUE(cp.load_checkpoints_from_dns(zazorededa::MAINNET));
  ASSERT_EQ(2u, cp.get_points().size());
  EXPECT_TRUE(cp.check_block(5, [] {
    crypto::hash h;
    orvik::from_hex::to_buffer(orvik::as_mut_byte_span(h), H1);
    return h;
  }()));
  EXPECT_EQ(1u, cp.get_points().count(12));
  EXPECT_EQ(1u, cap.count("Found 3/4 matching records from 3 valid records")) << all_lines(cap);
  EXPECT_EQ(1u, cap.count("DNSSEC not available for hostname: " + checkpoints::dns_hosts(zazorededa::MAINNET)[3]));
}

TEST_F(dns_checkpoints, no_majority_leaves_the_table)
{
  checkpoints cp;
  ASSERT_TRUE(cp.init_default_checkpoints(zazorededa::TESTNET));
  log_capture cap("net.dns:WARNING");
  EXPECT_TRUE(cp.load_checkpoints_from_dns(zazorededa::TESTNET));
  EXPECT_EQ(1u, cp.get_points().size());
  EXPECT_EQ(1u, cap.count("WARNING: no majority of DNS TXT records matched (only 2/4)"));
}

TEST_F(dns_checkpoints, a_conflict_fails_the_load)
{
  checkpoints cp;
  ASSERT_TRUE(cp.init_default_checkpoints(zazorededa::STAGENET));
  const auto genesis = cp.get_points().at(0);
  log_capture cap("checkpoints:ERROR");
  EXPECT_FALSE(cp.load_checkpoints_from_dns(zazorededa::STAGENET));
  EXPECT_EQ(genesis, cp.get_points().at(0));
  EXPECT_EQ(0u, cp.get_points().count(1)) << "records after the conflict are not added";
  EXPECT_EQ(1u, cap.count("Checkpoint at given height already exists"));
}

TEST_F(dns_checkpoints, file_and_dns_together)
{
  char tmpl[] = "/tmp/tavrel-cpdns-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string path = dir + "/checkpoints.json";
  std::ofstream(path) << "{\"hashlines\": [";
  {
    // A broken file still lets DNS be asked, and fails the whole call.
    checkpoints cp;
    EXPECT_FALSE(cp.load_new_checkpoints(path, zazorededa::MAINNET, true));
    EXPECT_EQ(2u, cp.get_points().size());
  }
  {
    checkpoints cp;
    EXPECT_FALSE(cp.load_new_checkpoints(path, zazorededa::MAINNET, false));
    EXPECT_EQ(0u, cp.get_points().size());
  }
  std::ofstream(path) << "{\"hashlines\": [{\"height\": 20, \"hash\": \"" + H3 + "\"}]}";
  {
    checkpoints cp;
    EXPECT_TRUE(cp.load_new_checkpoints(path, zazorededa::MAINNET, true));
    EXPECT_EQ(3u, cp.get_points().size());
  }
  std::remove(path.c_str());
  ::rmdir(dir.c_str());
}
