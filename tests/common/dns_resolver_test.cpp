// Lookups against NSD on loopback: records and DNSSEC flags for signed, tampered and
// unsigned zones, typed lookups, log lines, and the shared resolver reached through
// DNS_PUBLIC with OpenAlias resolution on top of it.
//
// Records come back in the library's order: the order on the wire (asked by the
// helper's own client) up to the library's rotation of record sets. The texts are
// picked so that neither sorting nor the zone file's order is such a rotation.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/dns_utils.h"
#include "dns_resolver_testing.h"
#include "dns_test_server.h"
#include "log_capture.h"

namespace {

using strings = std::vector<std::string>;

const std::string A1(95, 'a');
const std::string A2(95, 'b');
const std::string I1(106, 'c');

std::vector<dns_test::zone> test_zones()
{
  dns_test::zone signed_zone{"signed.example", true, {}, {}};
  signed_zone.records = {
    // Signed zones go out in DNSSEC canonical order: a, c, bb.
    "txt IN TXT \"bb\"",
    "txt IN TXT \"a\"",
    "txt IN TXT \"c\"",
    "multi IN TXT \"abc\" \"de\"",
    "www IN A 192.0.2.200",
    "www IN AAAA 2001:db8::1",
    "_25._tcp.mail IN TLSA 3 1 1 00ab00cd",
    "donate IN TXT \"oa1:qvx recipient_address=" + A2 + "; recipient_name=Two;\"",
    "donate IN TXT \"oa1:qvx recipient_address=" + A1 + "; recipient_name=One;\"",
    "donate IN TXT \"v=spf1 -all\"",
    "integrated IN TXT \"oa1:qvx recipient_name=Shop; recipient_address=" + I1 + ";\"",
    "short IN TXT \"oa1:qvx recipient_address=tooshort;\"",
  };
  dns_test::zone bogus_zone{"bogus.example", true, {"@ IN TXT \"original\""}, {{"\"original\"", "\"replaced\""}}};
  dns_test::zone plain_zone{"plain.example", false, {}, {}};
  plain_zone.records = {
    // NSD sends an unsigned zone's records in file order.
    "txt IN TXT \"a\"",
    "txt IN TXT \"c\"",
    "txt IN TXT \"bb\"",
    "donate IN TXT \"oa1:qvx recipient_address=" + A1 + ";\"",
  };
  return {signed_zone, bogus_zone, plain_zone};
}

struct lookup
{
  strings records;
  bool available = true;
  bool valid = true;
};

lookup txt(tools::DNSResolver& r, const std::string& name)
{
  lookup l;
  l.records = r.get_txt_record(name, l.available, l.valid);
  return l;
}

class dns_lookup : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    s_server = std::make_unique<dns_test::server>("127.0.0.1", 0, test_zones());
    ASSERT_TRUE(s_server->ready());
    ASSERT_EQ(s_server->ds().size(), 2u);
  }
  static void TearDownTestSuite() { s_server.reset(); }

  // Anchored at the two signed zones, as a real chain would anchor them.
  static tools::DNSResolver validating() { return tools::dns_resolver_testing::create({s_server->forwarder()}, s_server->ds()); }
  static tools::DNSResolver without_anchors() { return tools::dns_resolver_testing::create({s_server->forwarder()}, {}); }

  static std::unique_ptr<dns_test::server> s_server;
};
std::unique_ptr<dns_test::server> dns_lookup::s_server;

TEST_F(dns_lookup, txt_records_and_dnssec_flags)
{
  struct row
  {
    const char* resolver;
    std::string name;
    bool found, available, valid;
  };
  const std::vector<row> rows = {
    {"validating", "txt.signed.example", true, true, true},
    {"validating", "missing.signed.example", false, true, true},
    {"validating", "txt.plain.example", true, false, false},
    {"validating", "missing.plain.example", false, false, false},
    {"no anchors", "txt.signed.example", true, false, false},
    {"no anchors", "missing.signed.example", false, false, false},
  };
  for (const auto& r : rows)
  {
    SCOPED_TRACE(std::string(r.resolver) + " " + r.name);
    tools::DNSResolver resolver = r.resolver == std::string("validating") ? validating() : without_anchors();
    log_capture cap("net.dns:WARNING");
    const lookup l = txt(resolver, r.name);
    const strings wire = dns_test::wire_txt(*s_server, r.name);
    EXPECT_EQ(wire.size(), r.found ? 3u : 0u);
    EXPECT_TRUE(dns_test::is_rotation(l.records, wire)) << ::testing::PrintToString(l.records);
    EXPECT_EQ(l.available, r.available);
    EXPECT_EQ(l.valid, r.valid);
    EXPECT_TRUE(cap.lines().empty());
  }
}

TEST_F(dns_lookup, bogus_answer_is_returned_with_a_warning)
{
  tools::DNSResolver resolver = validating();
  log_capture cap("net.dns:WARNING");
  const lookup l = txt(resolver, "bogus.example");
  EXPECT_EQ(l.records, strings{"replaced"});
  EXPECT_TRUE(l.available);
  EXPECT_FALSE(l.valid);
  const auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string head = "net.dns|WARNING|Invalid DNSSEC TXT record signature for bogus.example: ";
  ASSERT_EQ(lines[0].compare(0, head.size(), head), 0) << lines[0];
  // The rest is the library's own reason.
  EXPECT_NE(lines[0].find("validation failure <bogus.example. TXT IN>"), std::string::npos) << lines[0];
}

TEST_F(dns_lookup, typed_lookups_and_their_log_lines)
{
  tools::DNSResolver resolver = validating();
  log_capture cap("net.dns:DEBUG");
  bool available = false, valid = false;

  EXPECT_EQ(resolver.get_ipv4("www.signed.example", available, valid), strings{"192.0.2.200"});
  EXPECT_TRUE(available && valid);
  EXPECT_EQ(resolver.get_ipv6("www.signed.example", available, valid), strings{"2001:db8::1"});
  EXPECT_TRUE(available && valid);
  EXPECT_TRUE(resolver.get_ipv6("txt.signed.example", available, valid).empty());
  EXPECT_TRUE(available && valid);
  EXPECT_EQ(resolver.get_tlsa_tcp_record("mail.signed.example", "25", available, valid),
            strings{std::string("\x03\x01\x01\x00\xab\x00\xcd", 7)});
  EXPECT_TRUE(available && valid);
  EXPECT_EQ(resolver.get_txt_record("multi.signed.example", available, valid), strings{"abc\x02" "de"});

  EXPECT_EQ(cap.lines(), (strings{
                           "net.dns|DEBUG|Performing DNSSEC A record query for www.signed.example",
                           "net.dns|INFO|Found A record for www.signed.example",
                           "net.dns|DEBUG|Performing DNSSEC AAAA record query for www.signed.example",
                           "net.dns|INFO|Found AAAA record for www.signed.example",
                           "net.dns|DEBUG|Performing DNSSEC AAAA record query for txt.signed.example",
                           "net.dns|DEBUG|Performing DNSSEC TLSA record query for _25._tcp.mail.signed.example",
                           "net.dns|INFO|Found TLSA record for _25._tcp.mail.signed.example",
                           "net.dns|DEBUG|Performing DNSSEC TXT record query for multi.signed.example",
                           "net.dns|INFO|Found TXT record for multi.signed.example",
                         }));
}

TEST_F(dns_lookup, a_failed_resolution_gives_nothing)
{
  tools::DNSResolver resolver = validating();
  log_capture cap("net.dns:DEBUG");
  const std::string name = std::string(64, 'a') + ".signed.example"; // a label longer than 63 bytes
  const lookup l = txt(resolver, name);
  EXPECT_TRUE(l.records.empty());
  EXPECT_FALSE(l.available);
  EXPECT_FALSE(l.valid);
  EXPECT_EQ(cap.lines(), strings{"net.dns|DEBUG|Performing DNSSEC TXT record query for " + name});
}

TEST_F(dns_lookup, threads_share_one_context)
{
  tools::DNSResolver resolver = validating();
  const strings plain = dns_test::wire_txt(*s_server, "txt.plain.example");
  const strings signed_order = dns_test::wire_txt(*s_server, "txt.signed.example");
  ASSERT_EQ(plain.size(), 3u);
  ASSERT_EQ(signed_order.size(), 3u);
  std::vector<std::thread> threads;
  std::vector<int> good(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i)
      {
        const lookup l = txt(resolver, i % 2 ? "txt.signed.example" : "txt.plain.example");
        const bool is_signed = i % 2 == 1;
        good[t] += dns_test::is_rotation(l.records, is_signed ? signed_order : plain) && l.available == is_signed &&
                   l.valid == is_signed;
      }
    });
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(good, std::vector<int>(4, 10));
}

// The shared resolver as a user sets it up: DNS_PUBLIC naming one server (on port
// 53), the root zone's anchors. The loopback server cannot give a chain from the
// root, so every answer, signed zone or not, comes out bogus.
class shared_resolver : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { s_server = dns_test::start_on_port_53(test_zones()); }
  static void TearDownTestSuite() { s_server.reset(); }
  void SetUp() override { ASSERT_TRUE(s_server) << dns_test::PORT_53_REFUSED; }

  static std::unique_ptr<dns_test::server> s_server;
};
std::unique_ptr<dns_test::server> shared_resolver::s_server;

struct confirm_recorder
{
  int calls = 0;
  std::string name;
  strings addresses;
  bool verdict = true;
  std::string answer;

  std::function<std::string(const std::string&, const strings&, bool)> callback()
  {
    return [this](const std::string& n, const strings& a, bool v) {
      ++calls;
      name = n;
      addresses = a;
      verdict = v;
      return answer;
    };
  }
};

// True when the addresses are those of the name's records in one of the orders the
// library may give them.
bool in_record_order(const dns_test::server& server, const std::string& dns_name, const strings& got)
{
  const strings wire = dns_test::wire_txt(server, dns_name);
  for (std::size_t shift = 0; shift < wire.size(); ++shift)
  {
    strings want;
    for (std::size_t i = 0; i < wire.size(); ++i)
      for (const std::string* a : {&A1, &A2, &I1})
        if (wire[(i + shift) % wire.size()].find("=" + *a + ";") != std::string::npos)
          want.push_back(*a);
    if (want == got)
      return true;
  }
  return wire.empty() && got.empty();
}

const std::string NO_CHAIN = ": validation failure <txt.signed.example. TXT IN>: no DNSKEY rrset for trust anchor . "
                             "while building chain of trust";

TEST_F(shared_resolver, uses_the_named_server_with_the_root_anchors)
{
  log_capture cap("net.dns:WARNING,global:INFO");
  tools::DNSResolver& resolver = tools::DNSResolver::instance();
  EXPECT_EQ(&resolver, &tools::DNSResolver::instance());
  const lookup l = txt(resolver, "txt.signed.example");
  const strings wire = dns_test::wire_txt(*s_server, "txt.signed.example");
  EXPECT_EQ(wire.size(), 3u);
  EXPECT_TRUE(dns_test::is_rotation(l.records, wire));
  EXPECT_TRUE(l.available);
  EXPECT_FALSE(l.valid);
  EXPECT_EQ(cap.lines(), (strings{
                           "global|INFO|Using public DNS server(s): " + s_server->address() + " (TCP)",
                           "net.dns|WARNING|Invalid DNSSEC TXT record signature for txt.signed.example" + NO_CHAIN,
                         }));
}

TEST_F(shared_resolver, addresses_of_an_alias_in_record_order)
{
  struct row
  {
    std::string name;
    std::string dns_name;
    std::size_t count;
  };
  const std::vector<row> rows = {
    {"donate@signed.example", "donate.signed.example", 2},
    {"donate.signed.example", "donate.signed.example", 2},
    {"integrated@signed.example", "integrated.signed.example", 1},
    {"donate@plain.example", "donate.plain.example", 1},
    {"short@signed.example", "short.signed.example", 0},
    {"txt@signed.example", "txt.signed.example", 0},
    {"nobody@signed.example", "nobody.signed.example", 0},
  };
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.name);
    bool valid = true;
    const strings got = tools::dns_utils::addresses_from_url(r.name, valid);
    EXPECT_EQ(got.size(), r.count);
    EXPECT_TRUE(in_record_order(*s_server, r.dns_name, got)) << ::testing::PrintToString(got);
    // The unsigned zone too: no chain from the root, so no answer validates.
    EXPECT_FALSE(valid);
  }
}

TEST_F(shared_resolver, confirmation_of_an_alias)
{
  {
    SCOPED_TRACE("confirmed");
    log_capture cap("net.dns:ERROR");
    confirm_recorder rec;
    rec.answer = A2;
    bool valid = true;
    EXPECT_EQ(tools::dns_utils::get_account_address_as_str_from_url("donate@signed.example", valid, rec.callback()), A2);
    EXPECT_FALSE(valid);
    EXPECT_EQ(rec.calls, 1);
    EXPECT_EQ(rec.name, "donate@signed.example");
    EXPECT_EQ(rec.addresses.size(), 2u);
    EXPECT_TRUE(in_record_order(*s_server, "donate.signed.example", rec.addresses));
    EXPECT_FALSE(rec.verdict);
    EXPECT_TRUE(cap.lines().empty());
  }
  {
    SCOPED_TRACE("refused");
    log_capture cap("net.dns:ERROR");
    confirm_recorder rec;
    bool valid = true;
    EXPECT_EQ(tools::dns_utils::get_account_address_as_str_from_url("donate@plain.example", valid, rec.callback()), "");
    EXPECT_EQ(rec.calls, 1);
    EXPECT_EQ(rec.addresses, strings{A1});
    EXPECT_FALSE(rec.verdict);
    EXPECT_TRUE(cap.lines().empty());
  }
  for (const std::string name : {"nobody@signed.example", "short@signed.example"})
  {
    SCOPED_TRACE(name);
    log_capture cap("net.dns:ERROR");
    confirm_recorder rec;
    bool valid = true;
    EXPECT_EQ(tools::dns_utils::get_account_address_as_str_from_url(name, valid, rec.callback()), "");
    EXPECT_EQ(rec.calls, 0);
    EXPECT_EQ(cap.lines(), strings{"net.dns|ERROR|wrong address: " + name});
  }
  {
    SCOPED_TRACE("no callback");
    bool valid = true;
    EXPECT_THROW(tools::dns_utils::get_account_address_as_str_from_url("donate@signed.example", valid, nullptr),
                 std::bad_function_call);
  }
}

} // namespace
