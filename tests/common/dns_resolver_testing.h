// Test access to a resolver with chosen forwarders ("a.b.c.d@port", TCP only) and
// chosen trust anchors, so that a loopback server on any port and zones signed by
// the test can be used.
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
};

} // namespace tools
