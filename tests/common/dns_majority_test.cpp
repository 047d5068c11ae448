// TXT records by majority through the shared resolver, pointed at NSD on loopback
// with the test zones' keys as the only trust anchors; each host is a zone of its
// own, signed, unsigned or tampered after signing. Also the update check end to end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/dns_majority.h"
#include "common/updates.h"
#include "dns_resolver_testing.h"
#include "dns_test_server.h"
#include "log_capture.h"

namespace {

using strings = std::vector<std::string>;

const strings SET_A = {"beta", "alpha", "gamma"};
const strings SET_B = {"delta"};
const std::string HASH_OLD(64, '1');
const std::string HASH_NEW = std::string(60, 'f') + "A0b9";

dns_test::zone host_zone(const std::string& name, bool sign, const strings& texts,
                         std::vector<std::pair<std::string, std::string>> tamper = {})
{
  dns_test::zone z{name, sign, {}, std::move(tamper)};
  for (const auto& t : texts)
    z.records.push_back("@ IN TXT \"" + t + "\"");
  return z;
}

std::string a(int i) { return "a" + std::to_string(i) + ".example"; } // signed, SET_A
std::string b(int i) { return "b" + std::to_string(i) + ".example"; } // signed, SET_B
const std::string UNSIGNED = "unsigned.example";                     // SET_A without DNSSEC
const std::string BOGUS = "bogus.example";                           // SET_A, one text changed after signing
const std::string NO_TXT = "notxt.example";                          // signed, no TXT record
const std::string MISSING = "missing.a0.example";                    // no such name in a signed zone

std::string log_text(const log_capture& cap)
{
  std::string out;
  for (const auto& l : cap.lines())
    out += l + "\n";
  return out;
}

strings only(const log_capture& cap, const std::string& level)
{
  strings out;
  for (const auto& l : cap.lines())
    if (l.find("|" + level + "|") != std::string::npos && l.find("Performing DNSSEC") == std::string::npos)
      out.push_back(l);
  return out;
}

class dns_majority : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    std::vector<dns_test::zone> zones;
    for (int i = 0; i < 12; ++i)
      zones.push_back(host_zone(a(i), true, i % 2 ? strings{SET_A[2], SET_A[0], SET_A[1]} : SET_A));
    for (int i = 0; i < 3; ++i)
      zones.push_back(host_zone(b(i), true, SET_B));
    zones.push_back(host_zone(UNSIGNED, false, SET_A));
    zones.push_back(host_zone(BOGUS, true, SET_A, {{"\"gamma\"", "\"gammx\""}}));
    zones.push_back(host_zone(NO_TXT, true, {}));
    // The update hosts: four of seven publish the same records, signed.
    const auto& update_hosts = tools::update_dns_hosts();
    const strings updates = {"pellar:source:1.0.0.0:" + HASH_OLD, "pellar:source:1.2.0.0:" + HASH_NEW,
                             "pellar:linux-x64:9.0.0.0:" + HASH_OLD, "broken record"};
    for (std::size_t i = 0; i < update_hosts.size(); ++i)
      zones.push_back(host_zone(update_hosts[i], i < 4, i < 4 ? updates : strings{"pellar:source:9.9.9.9:" + HASH_OLD}));
    s_server = std::make_unique<dns_test::server>("127.0.0.1", 0, zones);
    ASSERT_TRUE(s_server->ready());
    tools::dns_resolver_testing::use_as_shared({s_server->forwarder()}, s_server->ds());
  }
  static void TearDownTestSuite() { s_server.reset(); }

  struct result
  {
    bool ok;
    strings records;
  };
  static result load(const strings& hosts, const strings& before = {"earlier"})
  {
    result r{false, before};
    r.ok = tools::dns_utils::load_txt_records_from_dns(r.records, hosts);
    return r;
  }

  static std::unique_ptr<dns_test::server> s_server;
};
std::unique_ptr<dns_test::server> dns_majority::s_server;

const strings SORTED_A = {"alpha", "beta", "gamma"};

TEST_F(dns_majority, thresholds)
{
  struct row
  {
    std::size_t hosts, needed;
  };
  for (const row& r : std::vector<row>{{2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 4}})
  {
    SCOPED_TRACE(r.hosts);
    EXPECT_EQ(r.needed, tools::dns_utils::majority_threshold(r.hosts));
    // Exactly the threshold agrees, the other hosts give another set: accepted.
    strings hosts;
    for (std::size_t i = 0; i < r.hosts; ++i)
      hosts.push_back(i < r.needed ? a(int(i)) : b(int(i % 3)));
    const result yes = load(hosts);
    EXPECT_TRUE(yes.ok);
    EXPECT_EQ(SORTED_A, yes.records);
    // One fewer agrees (the rest fail validation): refused, and the output stays.
    hosts.clear();
    for (std::size_t i = 0; i < r.hosts; ++i)
      hosts.push_back(i + 1 < r.needed ? a(int(i)) : BOGUS);
    if (r.needed - 1 >= 2)
    {
      log_capture cap("net.dns:WARNING");
      const result no = load(hosts);
      EXPECT_FALSE(no.ok);
      EXPECT_EQ(strings{"earlier"}, no.records);
      EXPECT_EQ(1u, cap.count("WARNING: no majority of DNS TXT records matched (only " + std::to_string(r.needed - 1) +
                              "/" + std::to_string(r.hosts) + ")"))
        << log_text(cap);
    }
  }
}

TEST_F(dns_majority, no_hosts)
{
  log_capture cap("net.dns:TRACE");
  const result r = load({});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(strings{"earlier"}, r.records);
  EXPECT_TRUE(cap.lines().empty()) << log_text(cap);
}

TEST_F(dns_majority, one_host_is_never_enough)
{
  log_capture cap("net.dns:WARNING");
  EXPECT_FALSE(load({a(0)}).ok);
  EXPECT_EQ(strings{"net.dns|WARNING|WARNING: no two valid DNS TXT records were received"}, only(cap, "WARNING"));
}

TEST_F(dns_majority, two_hosts_in_different_orders)
{
  const result r = load({a(0), a(1)}, {"x", "y", "z", "w"});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(SORTED_A, r.records) << "sorted, each once, earlier contents replaced";
}

TEST_F(dns_majority, two_hosts_that_differ)
{
  log_capture cap("net.dns:DEBUG");
  EXPECT_FALSE(load({a(0), b(0)}).ok);
  EXPECT_EQ(1u, cap.count("net.dns|DEBUG|Found 1/2 matching records from 2 valid records")) << log_text(cap);
  EXPECT_EQ(strings{"net.dns|WARNING|WARNING: no majority of DNS TXT records matched (only 1/2)"}, only(cap, "WARNING"));
}

TEST_F(dns_majority, discarded_answers)
{
  {
    // Three agree, the fourth has no DNSSEC: it logs both lines and counts in N.
    log_capture cap("net.dns:DEBUG");
    const result r = load({a(0), UNSIGNED, a(1), a(2)});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(SORTED_A, r.records);
    EXPECT_EQ(1u, cap.count("DNSSEC not available for hostname: " + UNSIGNED + ", skipping."));
    EXPECT_EQ(1u, cap.count("DNSSEC validation failed for hostname: " + UNSIGNED + ", skipping."));
    EXPECT_EQ(1u, cap.count("Found 3/4 matching records from 3 valid records"));
  }
  {
    // Two agree, one is bogus, one does not exist: 2 of 4 is no majority.
    log_capture cap("net.dns:DEBUG");
    EXPECT_FALSE(load({a(0), BOGUS, a(1), MISSING}).ok);
    EXPECT_EQ(0u, cap.count("DNSSEC not available for hostname: " + BOGUS));
    EXPECT_EQ(1u, cap.count("DNSSEC validation failed for hostname: " + BOGUS + ", skipping."));
    EXPECT_EQ(1u, cap.count("WARNING: no majority of DNS TXT records matched (only 2/4)")) << log_text(cap);
  }
  {
    // Validated answers without TXT records are no valid records.
    log_capture cap("net.dns:DEBUG");
    EXPECT_FALSE(load({a(0), NO_TXT, MISSING}).ok);
    EXPECT_EQ(0u, cap.count("skipping."));
    EXPECT_EQ(1u, cap.count("WARNING: no two valid DNS TXT records were received"));
  }
  {
    // Unsigned and bogus answers alone never succeed, however many agree.
    EXPECT_FALSE(load({UNSIGNED, UNSIGNED, BOGUS}).ok);
  }
}

TEST_F(dns_majority, more_hosts_than_pool_threads)
{
  strings hosts;
  for (int i = 0; i < 12; ++i)
    hosts.push_back(a(i));
  log_capture cap("net.dns:DEBUG");
  const result r = load(hosts);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(SORTED_A, r.records);
  EXPECT_EQ(1u, cap.count("Found 12/12 matching records from 12 valid records")) << log_text(cap);
}

TEST_F(dns_majority, skip_lines_start_at_the_start_index)
{
  const strings hosts = {UNSIGNED + "", BOGUS, a(0), a(1)};
  for (std::size_t start = 0; start < hosts.size(); ++start)
  {
    SCOPED_TRACE(start);
    log_capture cap("net.dns:DEBUG");
    strings out;
    EXPECT_TRUE(tools::dns_utils::load_txt_records_from_dns_starting_at(out, {UNSIGNED, BOGUS, a(0), a(1), a(2)}, start));
    strings skips;
    for (const auto& l : cap.lines())
      if (l.find("skipping.") != std::string::npos)
        skips.push_back(l.substr(l.find("hostname: ") + 10));
    // UNSIGNED logs twice, BOGUS once; UNSIGNED comes first unless the walk starts at BOGUS.
    const strings from_unsigned = {UNSIGNED + ", skipping.", UNSIGNED + ", skipping.", BOGUS + ", skipping."};
    const strings from_bogus = {BOGUS + ", skipping.", UNSIGNED + ", skipping.", UNSIGNED + ", skipping."};
    EXPECT_EQ(start == 1 ? from_bogus : from_unsigned, skips);
  }
}

TEST_F(dns_majority, random_start_index_is_in_range)
{
  std::vector<int> seen(5, 0);
  for (int i = 0; i < 2000; ++i)
  {
    const std::size_t k = tools::dns_utils::random_host_index(5);
    ASSERT_LT(k, 5u);
    ++seen[k];
  }
  for (int n : seen)
    EXPECT_GT(n, 300); // 400 expected each; far below only if an index is starved
  EXPECT_EQ(0u, tools::dns_utils::random_host_index(1));
}

TEST_F(dns_majority, update_check)
{
  log_capture cap("updates:INFO");
  std::string version = "before", hash = "before";
  ASSERT_TRUE(tools::check_updates("pellar", "source", version, hash));
  EXPECT_EQ("1.2.0.0", version);
  EXPECT_EQ(HASH_NEW, hash);
  EXPECT_EQ(2u, cap.count("Found new version"));
  EXPECT_EQ(1u, cap.count("Updates record does not have 4 fields: broken record"));

  version = hash = "before";
  EXPECT_FALSE(tools::check_updates("pellar", "win-x64", version, hash));
  EXPECT_EQ("before", version);
  EXPECT_EQ("before", hash);
}

// The update record cases through DNS: for each case four of the seven update hosts
// publish its records with DNSSEC, the other three nothing.
TEST(update_check_through_dns, cases)
{
  const std::string HA(64, 'a'), HB = std::string(32, 'B') + std::string(32, '7'), HC(64, 'c');
  struct row
  {
    const char* what;
    strings records;
    std::string buildtag;
    bool found;
    std::string version, hash;
    strings warnings;
  };
  const std::vector<row> rows = {
    {"two versions", {"pellar:source:1.0.0.0:" + HA, "pellar:source:1.2.0.0:" + HB}, "source", true, "1.2.0.0", HB, {}},
    {"five fields", {"pellar:source:1.0:" + HA.substr(0, 10) + ":" + HA.substr(10)}, "source", false, "before", "before",
     {"Updates record does not have 4 fields: pellar:source:1.0:" + HA.substr(0, 10) + ":" + HA.substr(10)}},
    {"empty version", {"pellar:source::" + HA}, "source", true, "", HA, {}},
    {"empty build tag", {"pellar::1.0:" + HA}, "source", false, "before", "before", {}},
    {"63 characters", {"pellar:source:1.0:" + HA.substr(1)}, "source", false, "before", "before",
     {"Invalid hash: " + HA.substr(1)}},
    {"a dash", {"pellar:source:1.0:" + HA.substr(1) + "-"}, "source", false, "before", "before",
     {"Invalid hash: " + HA.substr(1) + "-"}},
    // Records arrive sorted: "...:" + HC sorts after "...:" + HA, so HC wins.
    {"same version, other hashes", {"pellar:source:2.0:" + HC, "pellar:source:2.0:" + HA}, "source", true, "2.0", HC,
     {"Two matches found for pellar version 2.0 on source"}},
    {"older after newer", {"pellar:source:2.0:" + HA, "pellar:source:10.0:" + HB}, "source", true, "10.0", HB, {}},
    {"another build tag only", {"pellar:linux-x64:1.0:" + HA}, "source", false, "before", "before", {}},
  };
  const auto& hosts = tools::update_dns_hosts();
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.what);
    std::vector<dns_test::zone> zones;
    for (std::size_t i = 0; i < hosts.size(); ++i)
      zones.push_back(host_zone(hosts[i], true, i < 4 ? r.records : strings{}));
    dns_test::server s("127.0.0.1", 0, zones);
    ASSERT_TRUE(s.ready());
    tools::dns_resolver_testing::use_as_shared({s.forwarder()}, s.ds());
    log_capture cap("updates:WARNING");
    std::string version = "before", hash = "before";
    EXPECT_EQ(r.found, tools::check_updates("pellar", r.buildtag, version, hash));
    EXPECT_EQ(r.version, version);
    EXPECT_EQ(r.hash, hash);
    strings warnings;
    for (const auto& l : cap.lines())
      warnings.push_back(l.substr(l.rfind('|') + 1));
    EXPECT_EQ(r.warnings, warnings);
  }
  // Three hosts are no majority of seven.
  std::vector<dns_test::zone> zones;
  for (std::size_t i = 0; i < hosts.size(); ++i)
    zones.push_back(host_zone(hosts[i], true, i < 3 ? strings{"pellar:source:1.0:" + HA} : strings{}));
  dns_test::server s("127.0.0.1", 0, zones);
  ASSERT_TRUE(s.ready());
  tools::dns_resolver_testing::use_as_shared({s.forwarder()}, s.ds());
  std::string version = "before", hash = "before";
  EXPECT_FALSE(tools::check_updates("pellar", "source", version, hash));
  EXPECT_EQ("before", version);
}

} // namespace
