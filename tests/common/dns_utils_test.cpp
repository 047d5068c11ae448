// DNS record readers, DNS_PUBLIC parsing and resolver set-up, OpenAlias record
// reading and name conversion: everything that needs no DNS server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unbound.h>

#include "common/dns_utils.h"
#include "log_capture.h"

namespace {

const char* const LOG_CATEGORIES = "net.dns:DEBUG,global:INFO";

// Log lines without the empty ones that the anchors' own line feeds leave.
std::vector<std::string> nonempty(const std::vector<std::string>& lines)
{
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (!l.empty())
      out.push_back(l);
  return out;
}

std::optional<std::string> read(std::optional<std::string> (*reader)(const char*, std::size_t), const std::string& b)
{
  return reader(b.data(), b.size());
}

class scoped_dns_public
{
public:
  explicit scoped_dns_public(const char* value)
  {
    if (value)
      ::setenv("DNS_PUBLIC", value, 1);
    else
      ::unsetenv("DNS_PUBLIC");
  }
  ~scoped_dns_public() { ::unsetenv("DNS_PUBLIC"); }
};

// The root's trust anchors as Debian's dns-root-data carries them from IANA, one
// "adding trust anchor" log line each, in the file's order.
std::vector<std::string> root_anchor_lines()
{
  std::vector<std::string> out;
  std::ifstream in("/usr/share/dns/root.ds");
  for (std::string line; std::getline(in, line);)
    if (line.find(" IN DS ") != std::string::npos)
      out.push_back("net.dns|INFO|adding trust anchor: " + line);
  return out;
}

const std::string FIVE = "1.1.1.1, 9.9.9.9, 8.8.8.8, 1.0.0.1, 149.112.112.112";

} // namespace

TEST(dns_readers, ipv4)
{
  log_capture cap("net.dns:ERROR");
  EXPECT_EQ(read(tools::ipv4_to_string, std::string("\x00\xff\x07\x0a", 4)), "0.255.7.10");
  EXPECT_EQ(read(tools::ipv4_to_string, std::string("\xc0\x00\x02\x01\x63", 5)), "192.0.2.1");
  EXPECT_EQ(read(tools::ipv4_to_string, "abc"), std::nullopt);
  EXPECT_EQ(read(tools::ipv4_to_string, ""), std::nullopt);
  EXPECT_EQ(cap.lines(), (std::vector<std::string>{"net.dns|ERROR|Invalid IPv4 address: abc",
                                                   "net.dns|ERROR|Invalid IPv4 address: "}));
}

TEST(dns_readers, txt_tlsa_and_ipv6)
{
  log_capture cap("net.dns:TRACE");
  EXPECT_EQ(read(tools::txt_to_string, "\x05hello"), "hello");
  // The length bytes of later character strings stay in the text.
  EXPECT_EQ(read(tools::txt_to_string, "\x03" "abc\x02" "de"), "abc\x02" "de");
  EXPECT_EQ(read(tools::txt_to_string, std::string("\x00", 1)), "");
  EXPECT_EQ(read(tools::txt_to_string, ""), std::nullopt);

  EXPECT_EQ(read(tools::tlsa_to_string, std::string("\x03\x01\x01", 3)), std::nullopt);
  const std::string tlsa("\x03\x00\x01\x00", 4), longer("\x00\x00\x00\x00\xab\x00", 6);
  EXPECT_EQ(read(tools::tlsa_to_string, tlsa), tlsa);
  EXPECT_EQ(read(tools::tlsa_to_string, longer), longer);

  // Text forms of RFC 5952.
  const std::string v6("\x20\x01\x0d\xb8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01", 16);
  EXPECT_EQ(read(tools::ipv6_to_string, v6), "2001:db8::1");
  EXPECT_EQ(read(tools::ipv6_to_string, std::string(16, '\0')), "::");
  EXPECT_EQ(read(tools::ipv6_to_string, std::string("\0\0\0\0\0\0\0\0\0\0\xff\xff\xc0\x00\x02\x01", 16)),
            "::ffff:192.0.2.1");
  EXPECT_EQ(read(tools::ipv6_to_string, v6.substr(0, 15)), std::nullopt);
  EXPECT_EQ(read(tools::ipv6_to_string, v6 + "x"), std::nullopt);
  EXPECT_TRUE(cap.lines().empty());
}

TEST(dns_public, parse_table_and_log_lines)
{
  struct row
  {
    const char* value;
    std::vector<std::string> result;
    std::vector<std::string> log;
  };
  const std::string invalid = "net.dns|ERROR|Invalid DNS_PUBLIC contents, ignored";
  const std::vector<row> rows = {
    {"tcp",
     {"1.1.1.1", "9.9.9.9", "8.8.8.8", "1.0.0.1", "149.112.112.112"},
     {"net.dns|WARNING|Using default public DNS server(s): " + FIVE + " (TCP)"}},
    {"tcp://10.20.30.40", {"10.20.30.40"}, {}},
    {"tcp://0.0.0.0", {"0.0.0.0"}, {}},
    {"tcp://255.255.255.255", {"255.255.255.255"}, {}},
    {"tcp://1.2.3.256", {}, {"net.dns|ERROR|Invalid IP: tcp://1.2.3.256, using default"}},
    {"tcp://300.2.3.4", {}, {"net.dns|ERROR|Invalid IP: tcp://300.2.3.4, using default"}},
    {"tcp://-1.2.3.4", {}, {"net.dns|ERROR|Invalid IP: tcp://-1.2.3.4, using default"}},
    {"", {}, {invalid}},
    {"TCP", {}, {invalid}},
    {"tcp ", {}, {invalid}},
    {"udp://1.2.3.4", {}, {invalid}},
    {"tcp://1.2.3.4:53", {}, {invalid}},
    {"tcp://1.2.3.4@53", {}, {invalid}},
    {"tcp://1.2.3.4 ", {}, {invalid}},
    {"tcp://1.2.3", {}, {invalid}},
    {"tcp://example.org", {}, {invalid}},
    // Matched by the pattern but refused by the library as a forwarder.
    {"tcp://+1.2.3.4", {}, {invalid}},
    {"tcp:// 1.2.3.4", {}, {invalid}},
    {"tcp://01.2.3.4", {}, {invalid}},
  };
  for (const auto& r : rows)
  {
    SCOPED_TRACE(std::string("DNS_PUBLIC=\"") + r.value + "\"");
    log_capture cap(LOG_CATEGORIES);
    EXPECT_EQ(tools::dns_utils::parse_dns_public(r.value), r.result);
    EXPECT_EQ(cap.lines(), r.log);
  }
}

TEST(dns_public, accepted_addresses_are_forwarders_the_library_takes)
{
  // Why the pattern alone is not enough: the library refuses what it lets through.
  struct row
  {
    const char* value;
    bool library_takes;
  };
  const std::vector<row> rows = {
    {"tcp://10.20.30.40", true}, {"tcp://0.0.0.0", true},  {"tcp://+1.2.3.4", false},
    {"tcp:// 1.2.3.4", false},   {"tcp://01.2.3.4", false},
  };
  log_capture cap(LOG_CATEGORIES);
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.value);
    ub_ctx* ctx = ub_ctx_create();
    ASSERT_NE(ctx, nullptr);
    std::string ip = r.value + std::strlen("tcp://");
    EXPECT_EQ(ub_ctx_set_fwd(ctx, &ip[0]) == 0, r.library_takes);
    ub_ctx_delete(ctx);
    EXPECT_EQ(tools::dns_utils::parse_dns_public(r.value).size(), r.library_takes ? 1u : 0u);
  }
}

TEST(dns_public, resolver_set_up_lines)
{
  struct row
  {
    const char* value; // null: unset
    std::vector<std::string> log;
  };
  const std::string failed = "net.dns|ERROR|Failed to parse DNS_PUBLIC";
  const std::vector<row> rows = {
    {nullptr, {}},
    {"tcp",
     {"net.dns|WARNING|Using default public DNS server(s): " + FIVE + " (TCP)",
      "global|INFO|Using public DNS server(s): " + FIVE + " (TCP)"}},
    {"tcp://10.20.30.40", {"global|INFO|Using public DNS server(s): 10.20.30.40 (TCP)"}},
    {"tcp://1.2.3.256", {"net.dns|ERROR|Invalid IP: tcp://1.2.3.256, using default", failed}},
    {"", {"net.dns|ERROR|Invalid DNS_PUBLIC contents, ignored", failed}},
    {"tcp://1.2.3.4:53", {"net.dns|ERROR|Invalid DNS_PUBLIC contents, ignored", failed}},
    {"tcp://1.2.3.4 ", {"net.dns|ERROR|Invalid DNS_PUBLIC contents, ignored", failed}},
  };
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.value ? std::string("DNS_PUBLIC=\"") + r.value + "\"" : std::string("DNS_PUBLIC unset"));
    scoped_dns_public env(r.value);
    log_capture cap(LOG_CATEGORIES);
    {
      // Set-up only: nothing here sends a query.
      tools::DNSResolver resolver = tools::DNSResolver::create();
    }
    auto want = r.log;
    for (const auto& a : root_anchor_lines())
      want.push_back(a);
    EXPECT_EQ(nonempty(cap.lines()), want);
  }
}

TEST(dns_public, builtin_anchors_are_the_current_root_keys)
{
  // A change of the root keys shows up here rather than as bogus answers.
  const auto want = root_anchor_lines();
  ASSERT_FALSE(want.empty()) << "dns-root-data is not installed (/usr/share/dns/root.ds)";
  log_capture cap("net.dns:INFO");
  {
    scoped_dns_public env(nullptr);
    tools::DNSResolver resolver = tools::DNSResolver::create();
  }
  std::vector<std::string> got;
  for (const auto& l : cap.lines())
    if (l.find("adding trust anchor: ") != std::string::npos)
      got.push_back(l);
  EXPECT_EQ(got, want);
  // The key that signs the root key set since October 2026 is among them.
  EXPECT_EQ(std::count_if(got.begin(), got.end(),
                          [](const std::string& l) { return l.find(". IN DS 38696 8 2 ") != std::string::npos; }),
            1);
}

namespace {

// 0 when a resolver made with no descriptor left logs its failure and answers
// every lookup with nothing.
int lookup_without_descriptors()
{
  log_capture cap("net.dns:ERROR");
  scoped_dns_public env("tcp://127.0.0.1");
  rlimit low{};
  ::getrlimit(RLIMIT_NOFILE, &low);
  low.rlim_cur = std::min<rlim_t>(low.rlim_cur, 1024);
  ::setrlimit(RLIMIT_NOFILE, &low);
  std::vector<int> held;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
    held.push_back(fd);
  // Two stay free: fewer than the context needs, enough for the sanitizers' probes.
  for (int i = 0; i < 2 && !held.empty(); ++i)
  {
    ::close(held.back());
    held.pop_back();
  }
  bool available = true, valid = true, empty = false;
  {
    tools::DNSResolver resolver = tools::DNSResolver::create();
    empty = resolver.get_txt_record("example.org", available, valid).empty();
  }
  for (int fd : held)
    ::close(fd);
  const bool logged = cap.count("net.dns|ERROR|Failed to create the DNS resolver context") == 1;
  std::fprintf(stderr, "held=%zu empty=%d available=%d valid=%d logged=%d\n", held.size(), empty, available, valid,
               logged);
  return !held.empty() && empty && !available && !valid && logged ? 0 : 1;
}

} // namespace

TEST(dns_resolver, lookups_without_a_context_return_nothing)
{
  // In a child process, which ends without the leak check: the library leaks a
  // little when its set-up fails.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(lookup_without_descriptors()), ::testing::ExitedWithCode(0), "");
}

TEST(openalias, address_from_txt_record)
{
  const std::string a95(95, 'A'), a106(106, 'B');
  struct row
  {
    std::string record;
    std::string address;
  };
  const std::vector<row> rows = {
    {"oa1:qvx recipient_address=" + a95 + "; recipient_name=Tavrel;", a95},
    {"oa1:qvx recipient_address=" + a106 + ";", a106},
    {"oa1:qvx recipient_address=" + a95 + ";recipient_address=" + std::string(95, 'C') + ";", a95},
    {"oa1:qvx recipient_address=" + std::string(94, 'A') + ";", ""},
    {"oa1:qvx recipient_address=" + std::string(96, 'A') + ";", ""},
    {"oa1:qvx recipient_address=" + std::string(105, 'B') + ";", ""},
    {"oa1:qvx recipient_address=" + a95, ""},
    {"oa1:qvx recipient_address=" + a95 + " ", ""},
    {"recipient_address=" + a95 + "; oa1:qvx", ""},
    {"recipient_address=" + a95 + "; oa1:qvx recipient_name=Tavrel;", ""},
    {"oa1:btc recipient_address=" + a95 + ";", ""},
    {"recipient_address=" + a95 + ";", ""},
    {"oa1:qvx recipient_name=Tavrel; tx_description=gift; recipient_address=" + a95 + ";", a95},
    {"v=spf1 -all oa1:qvx recipient_address=" + a95 + ";", a95},
    {"oa1:qvxrecipient_address=" + a95 + ";", a95},
    {"", ""},
  };
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.record);
    EXPECT_EQ(tools::dns_utils::address_from_txt_record(r.record), r.address);
  }
}

TEST(openalias, dns_name_of_an_alias)
{
  const std::vector<std::pair<std::string, std::string>> rows = {
    {"donate@tavrel.example", "donate.tavrel.example"},
    {"tavrel.example", "tavrel.example"},
    {"a@b@c.example", "a.b@c.example"},
    {"Donate@Tavrel.Example", "Donate.Tavrel.Example"},
    {"@example", ".example"},
    {"x@", "x."},
    {"", ""},
  };
  tools::DNSResolver& resolver = tools::DNSResolver::instance();
  for (const auto& r : rows)
    EXPECT_EQ(resolver.get_dns_format_from_oa_address(r.first), r.second) << r.first;
}
