// Test access to a resolver with chosen forwarders ("a.b.c.d@port", TCP only) and
// chosen trust anchors, so that a loopback server on any port and zones signed by
// the test can be used, either as a separate resolver or as the shared one.
#pragma once

#include <string>
#include <vector>

#include "common/dns_utils.h"

namespace tools {

struct dns_resolver_testing
{
  static DNSResolver create(const std::vector<std::string>& tcp_forwarders,
                            const std::vector<std::string>& trust_anchors)
  {
    return DNSResolver(tcp_forwarders, trust_anchors);
  }
  // Points the process-wide resolver (the one every lookup helper uses) at the
  // forwarders, trusting only the given anchors. REQUIRES: no lookup is running.
  static void use_as_shared(const std::vector<std::string>& tcp_forwarders,
                            const std::vector<std::string>& trust_anchors)
  {
    DNSResolver::replace_instance(tcp_forwarders, trust_anchors);
  }
};

} // namespace tools
