// Update records published by the makers in DNS, and the URLs of release archives.
//
// An update record is one TXT text "software:buildtag:version:hash", the hash being
// the SHA-256 of the release archive (64 ASCII letters or digits). Only a record set
// that a majority of the update hosts return with valid DNSSEC is read.
#pragma once

#include <string>
#include <vector>

#include "common/dns_majority.h"
#include "orvik/log.h"

namespace tools {

// The seven host names that publish the update records.
const std::vector<std::string>& update_dns_hosts();

// Picks the newest version for software and buildtag among records already agreed
// on, in their order; on equal versions the later record wins. False, leaving
// version and hash as they were, when no record matches.
bool find_update_in_records(const std::vector<std::string>& records, const std::string& software,
                            const std::string& buildtag, std::string& version, std::string& hash);

// The newest published version of software for buildtag, with its archive hash.
// Inline so that only callers above the crypto layer link the random generator the
// TXT lookup needs.
inline bool check_updates(const std::string& software, const std::string& buildtag, std::string& version,
                          std::string& hash)
{
  LOG_DEBUG_CAT("updates", "Checking updates for " << buildtag << " " << software);
  std::vector<std::string> records;
  if (!dns_utils::load_txt_records_from_dns(records, update_dns_hosts()))
    return false;
  return find_update_in_records(records, software, buildtag, version, hash);
}

// base + [subdir "/"] + software "-" buildtag "-v" version ".tar.bz2", from the
// update base, or from the base for people when user is set. Nothing is checked or
// escaped.
std::string get_update_url(const std::string& software, const std::string& subdir, const std::string& buildtag,
                           const std::string& version, bool user);

// Test seam: the two bases get_update_url starts from, each ending in "/"; empty texts
// bring back the built-in ones.
void set_update_url_bases(const std::string& update_base, const std::string& user_base);

} // namespace tools
