// DNS lookups through one validating libunbound context, and OpenAlias payment
// addresses published in TXT records.
//
// Every lookup returns the records it found whatever their DNSSEC state; the two
// flags tell the caller whether DNSSEC data was there (available) and whether the
// answer validated (valid). Deciding what to do with an unvalidated answer is the
// caller's job.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// Record readers: the data bytes of one record to its text, or nothing to have the
// record skipped.
std::optional<std::string> ipv4_to_string(const char* src, std::size_t len); // A: first 4 bytes, dotted decimal
std::optional<std::string> ipv6_to_string(const char* src, std::size_t len); // AAAA: exactly 16 bytes, RFC 5952 text
std::optional<std::string> txt_to_string(const char* src, std::size_t len);  // TXT: data after the first length byte
std::optional<std::string> tlsa_to_string(const char* src, std::size_t len); // TLSA: at least 4 bytes, unchanged

struct DNSResolverData;

// One libunbound context configured from DNS_PUBLIC (forwarders over TCP) or from
// the system resolver configuration and hosts file, always with the root zone's
// trust anchors. Lookups block until the library answers and may run on several
// threads at once (the library locks its own context).
class DNSResolver
{
public:
  ~DNSResolver();
  DNSResolver(const DNSResolver&) = delete;
  DNSResolver& operator=(const DNSResolver&) = delete;

  // The process-wide resolver, configured on the first call.
  static DNSResolver& instance();
  // A separate resolver with its own context, configured like the shared one.
  static DNSResolver create();

  std::vector<std::string> get_ipv4(const std::string& url, bool& dnssec_available, bool& dnssec_valid);
  std::vector<std::string> get_ipv6(const std::string& url, bool& dnssec_available, bool& dnssec_valid);
  std::vector<std::string> get_txt_record(const std::string& url, bool& dnssec_available, bool& dnssec_valid);
  // TLSA records of "_<port>._tcp.<url>".
  std::vector<std::string> get_tlsa_tcp_record(std::string_view url, std::string_view port, bool& dnssec_available,
                                               bool& dnssec_valid);

  // The OpenAlias name with its first "@" turned into "."; nothing else changes.
  std::string get_dns_format_from_oa_address(const std::string& oa_addr);

private:
  using record_reader = std::optional<std::string> (*)(const char*, std::size_t);

  DNSResolver();
  // Forwarders in the library's "a.b.c.d[@port]" form, queried over TCP only, and
  // the given DS lines as the only trust anchors. Reached only by tests.
  DNSResolver(const std::vector<std::string>& tcp_forwarders, const std::vector<std::string>& trust_anchors);
  friend struct dns_resolver_testing;
  // Makes the shared resolver one built by the constructor above. REQUIRES: no
  // lookup on the old one is running.
  static void replace_instance(const std::vector<std::string>& tcp_forwarders,
                               const std::vector<std::string>& trust_anchors);

  std::vector<std::string> get_record(const std::string& url, int record_type, record_reader reader,
                                      bool& dnssec_available, bool& dnssec_valid);

  DNSResolverData* m_data;
};

namespace dns_utils {

// Resolver addresses named by a DNS_PUBLIC value: "tcp" gives the built-in list,
// "tcp://a.b.c.d" that one address; anything else is logged and gives none.
std::vector<std::string> parse_dns_public(const char* s);

// The address value of one OpenAlias TXT record, or "" when it has none.
std::string address_from_txt_record(const std::string& s);

// All addresses published for the name, in record order; dnssec_valid tells whether
// the answer validated.
std::vector<std::string> addresses_from_url(const std::string& url, bool& dnssec_valid);

// The address the callback confirms among those published for the name, or "".
// The callback gets the name, the addresses (never empty) and the DNSSEC verdict,
// and returns the chosen address or "" to refuse; it must not be empty.
std::string get_account_address_as_str_from_url(
  const std::string& url, bool& dnssec_valid,
  std::function<std::string(const std::string&, const std::vector<std::string>&, bool)> confirm_dns);

} // namespace dns_utils
} // namespace tools
