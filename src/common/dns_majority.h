// TXT records accepted only when a strict majority of several hosts return the same
// set with valid DNSSEC. The update check and the DNS checkpoints read through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "crypto/random.h"

namespace tools {
namespace dns_utils {

// The hosts needed to agree: a strict majority of all hosts asked.
inline std::size_t majority_threshold(std::size_t hosts) { return hosts / 2 + 1; }

// Asks every host at once on the I/O pool, drops answers without valid DNSSEC and
// returns in good_records, sorted and each once, the set that a strict majority of
// all hosts returned. start_index (below dns_urls.size()) only sets where the log
// lines about dropped answers begin. On false good_records is left untouched.
bool load_txt_records_from_dns_starting_at(std::vector<std::string>& good_records,
                                           const std::vector<std::string>& dns_urls, std::size_t start_index);

// Uniform in 0 .. n - 1 from the process random generator, by rejection so that no
// index is favoured. REQUIRES: n > 0. Inline, so that only callers above the
// crypto layer link that generator.
inline std::size_t random_host_index(std::size_t n)
{
  const std::uint64_t bound = n;
  // Largest multiple of n that fits: values at or above it would bias the result.
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % bound;
  for (;;)
  {
    std::uint64_t v = 0;
    crypto::generate_random_bytes_thread_safe(sizeof(v), reinterpret_cast<std::uint8_t*>(&v));
    if (v < limit)
      return static_cast<std::size_t>(v % bound);
  }
}

inline bool load_txt_records_from_dns(std::vector<std::string>& good_records, const std::vector<std::string>& dns_urls)
{
  if (dns_urls.empty())
    return false;
  return load_txt_records_from_dns_starting_at(good_records, dns_urls, random_host_index(dns_urls.size()));
}

} // namespace dns_utils
} // namespace tools
