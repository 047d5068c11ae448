#include "common/updates.h"

#include <mutex>

#include "common/value_format.h"

#define UPDATES_CAT "updates"

namespace tools {

namespace {

// Every field, empty ones included.
std::vector<std::string> split_fields(const std::string& record)
{
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;)
  {
    const auto colon = record.find(':', start);
    if (colon == std::string::npos)
    {
      fields.push_back(record.substr(start));
      return fields;
    }
    fields.push_back(record.substr(start, colon - start));
    start = colon + 1;
  }
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_valid_hash(const std::string& hash)
{
  if (hash.size() != 64)
    return false;
  for (const char c : hash)
    if (!is_ascii_alnum(c))
      return false;
  return true;
}

std::mutex bases_lock;
std::string update_base_override, user_base_override;

} // namespace

// The makers' domain under seven top-level domains: one registry's outage or
// seizure leaves a majority standing.
const std::vector<std::string>& update_dns_hosts()
{
  static const std::vector<std::string> dns_urls = {
    "updates.tavrel.org", "updates.tavrel.net", "updates.tavrel.com", "updates.tavrel.io",
    "updates.tavrel.ch",  "updates.tavrel.se",  "updates.tavrel.nz",
  };
  return dns_urls;
}

bool find_update_in_records(const std::vector<std::string>& records, const std::string& software,
                            const std::string& buildtag, std::string& version, std::string& hash)
{
  bool found = false;
  std::string found_version, found_hash;
  for (const auto& record : records)
  {
    const std::vector<std::string> fields = split_fields(record);
    if (fields.size() != 4)
    {
      LOG_WARNING_CAT(UPDATES_CAT, "Updates record does not have 4 fields: " << record);
      continue;
    }
    if (software != fields[0] || buildtag != fields[1])
      continue;
    if (!is_valid_hash(fields[3]))
    {
      LOG_WARNING_CAT(UPDATES_CAT, "Invalid hash: " << fields[3]);
      continue;
    }
    if (found)
    {
      const int cmp = vercmp(found_version.c_str(), fields[2].c_str());
      if (cmp > 0)
        continue;
      if (cmp == 0 && found_hash != fields[3])
        LOG_WARNING_CAT(UPDATES_CAT, "Two matches found for " << software << " version " << found_version << " on "
                                                              << buildtag);
    }
    found_version = fields[2];
    found_hash = fields[3];
    LOG_INFO_CAT(UPDATES_CAT, "Found new version " << found_version << " with hash " << found_hash);
    found = true;
  }
  if (found)
  {
    version = found_version;
    hash = found_hash;
  }
  return found;
}

std::string get_update_url(const std::string& software, const std::string& subdir, const std::string& buildtag,
                           const std::string& version, bool user)
{
  static const char* const base = "https://updates.tavrel.org/";
  static const char* const user_base = "https://downloads.tavrel.org/";
  static const std::string extension = ".tar.bz2";

  std::string url = user ? user_base : base;
  {
    std::lock_guard<std::mutex> lock(bases_lock);
    const std::string& chosen = user ? user_base_override : update_base_override;
    if (!chosen.empty())
      url = chosen;
  }
  if (!subdir.empty())
    url += subdir + "/";
  url += software + "-" + buildtag + "-v" + version + extension;
  return url;
}

void set_update_url_bases(const std::string& update_base, const std::string& user_base)
{
  std::lock_guard<std::mutex> lock(bases_lock);
  update_base_override = update_base;
  user_base_override = user_base;
}

} // namespace tools
