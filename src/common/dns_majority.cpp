#include "common/dns_majority.h"

#include <map>
#include <memory>
#include <set>

#include "common/dns_utils.h"
#include "common/threadpool.h"
#include "orvik/log.h"

#define DNS_CAT "net.dns"

namespace tools {
namespace dns_utils {

bool load_txt_records_from_dns_starting_at(std::vector<std::string>& good_records,
                                           const std::vector<std::string>& dns_urls, std::size_t start_index)
{
  const std::size_t num_hosts = dns_urls.size();
  if (num_hosts == 0)
    return false;
  start_index %= num_hosts;

  // All containers exist before the first task starts and outlive the wait; each
  // task writes only its own slot, and the flags are whole bytes, so no lock.
  std::vector<std::set<std::string>> records(num_hosts);
  std::vector<std::uint8_t> avail(num_hosts, 0), valid(num_hosts, 0);

  threadpool& tpool = threadpool::getInstanceForIO();
  {
    threadpool::waiter waiter(tpool);
    for (std::size_t n = 0; n < num_hosts; ++n)
    {
      tpool.submit(&waiter, [n, &dns_urls, &records, &avail, &valid] {
        bool a = false, v = false;
        const std::vector<std::string> res = DNSResolver::instance().get_txt_record(dns_urls[n], a, v);
        avail[n] = a;
        valid[n] = v;
        for (const auto& s : res)
          records[n].insert(s);
      });
    }
    waiter.wait();
  }

  std::size_t cur_index = start_index;
  do
  {
    const std::string& url = dns_urls[cur_index];
    if (!avail[cur_index])
    {
      records[cur_index].clear();
      LOG_DEBUG_CAT(DNS_CAT, "DNSSEC not available for hostname: " << url << ", skipping.");
    }
    if (!valid[cur_index])
    {
      records[cur_index].clear();
      LOG_DEBUG_CAT(DNS_CAT, "DNSSEC validation failed for hostname: " << url << ", skipping.");
    }
    cur_index = (cur_index + 1) % num_hosts;
  } while (cur_index != start_index);

  std::size_t num_valid_records = 0;
  for (const auto& s : records)
    if (!s.empty())
      ++num_valid_records;

  if (num_valid_records < 2)
  {
    LOG_WARNING_CAT(DNS_CAT, "WARNING: no two valid DNS TXT records were received");
    return false;
  }

  std::map<std::set<std::string>, std::size_t> record_count;
  for (const auto& s : records)
    if (!s.empty())
      ++record_count[s];

  auto good = record_count.end();
  for (auto it = record_count.begin(); it != record_count.end(); ++it)
    if (good == record_count.end() || it->second > good->second)
      good = it;

  LOG_DEBUG_CAT(DNS_CAT, "Found " << good->second << "/" << num_hosts << " matching records from " << num_valid_records
                                  << " valid records");
  if (good->second < majority_threshold(num_hosts))
  {
    LOG_WARNING_CAT(DNS_CAT, "WARNING: no majority of DNS TXT records matched (only " << good->second << "/"
                                                                                        << num_hosts << ")");
    return false;
  }

  good_records.clear();
  for (const auto& s : good->first)
    good_records.push_back(s);
  return true;
}

} // namespace dns_utils
} // namespace tools
