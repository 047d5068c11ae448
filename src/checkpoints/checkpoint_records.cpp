// Checkpoints from outside the program: the JSON checkpoint file and DNS TXT records.
#include <boost/filesystem/operations.hpp>

#include "checkpoints/checkpoints.h"
#include "common/dns_majority.h"
#include "orvik/hex.h"
#include "orvik/log.h"

#define CHECKPOINTS_CAT "checkpoints"

namespace zazorededa {

bool parse_dns_checkpoint_record(const std::string& record, std::uint64_t& height, std::string& hash_text)
{
  const auto colon = record.find(':');
  if (colon == std::string::npos)
    return false;

  // Formatted-input rules: leading white space skipped, digits up to the first other
  // character, at least one digit, no overflow.
  std::size_t pos = 0;
  while (pos < colon && (record[pos] == ' ' || (record[pos] >= '\t' && record[pos] <= '\r')))
    ++pos;
  if (pos < colon && record[pos] == '+')
    ++pos;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; pos < colon && record[pos] >= '0' && record[pos] <= '9'; ++pos, ++digits)
  {
    const std::uint64_t d = static_cast<std::uint64_t>(record[pos] - '0');
    if (value > (UINT64_MAX - d) / 10)
      return false;
    value = value * 10 + d;
  }
  if (digits == 0)
    return false;

  crypto::hash h;
  const std::string text = record.substr(colon + 1);
  if (!orvik::from_hex::to_buffer(orvik::as_mut_byte_span(h), text))
    return false;
  height = value;
  hash_text = text;
  return true;
}

bool checkpoints::load_checkpoints_from_json(const std::string& json_hashfile_fullpath)
{
  boost::system::error_code errcode;
  if (!boost::filesystem::exists(json_hashfile_fullpath, errcode))
  {
    LOG_INFO_CAT(CHECKPOINTS_CAT, "Blockchain checkpoints file not found");
    return true;
  }

  LOG_INFO_CAT(CHECKPOINTS_CAT, "Adding checkpoints from blockchain hashfile");
  const std::uint64_t prev_max_height = get_max_height();
  LOG_INFO_CAT(CHECKPOINTS_CAT, "Hard-coded max checkpoint height is " << prev_max_height);

  t_hash_json hashes;
  if (!orvik::serialization::load_t_from_json_file(hashes, json_hashfile_fullpath))
  {
    LOG_ERROR_CAT(CHECKPOINTS_CAT, "Error loading checkpoints from " << json_hashfile_fullpath);
    return false;
  }
  for (const auto& line : hashes.hashlines)
  {
    if (line.height <= prev_max_height)
    {
      LOG_INFO_CAT(CHECKPOINTS_CAT, "ignoring checkpoint height " << line.height);
      continue;
    }
    LOG_INFO_CAT(CHECKPOINTS_CAT, "Adding checkpoint height " << line.height << ", hash=" << line.hash);
    if (!add_checkpoint(line.height, line.hash))
      return false;
  }
  return true;
}

const std::vector<std::string>& checkpoints::dns_hosts(network_type nettype)
{
  // Four hosts per network under the makers' domain; three must agree.
  static const std::vector<std::string> dns_urls = {
    "checkpoints1.tavrel.org", "checkpoints2.tavrel.org", "checkpoints3.tavrel.org", "checkpoints4.tavrel.org"};
  static const std::vector<std::string> testnet_dns_urls = {
    "testpoints1.tavrel.org", "testpoints2.tavrel.org", "testpoints3.tavrel.org", "testpoints4.tavrel.org"};
  static const std::vector<std::string> stagenet_dns_urls = {
    "stagenetpoints1.tavrel.org", "stagenetpoints2.tavrel.org", "stagenetpoints3.tavrel.org",
    "stagenetpoints4.tavrel.org"};
  if (nettype == TESTNET)
    return testnet_dns_urls;
  if (nettype == STAGENET)
    return stagenet_dns_urls;
  return dns_urls;
}

bool checkpoints::add_dns_checkpoint_records(const std::vector<std::string>& records)
{
  for (const auto& record : records)
  {
    std::uint64_t height = 0;
    std::string hash_text;
    if (!parse_dns_checkpoint_record(record, height, hash_text))
      continue;
    if (!add_checkpoint(height, hash_text))
      return false;
  }
  return true;
}

bool checkpoints::load_checkpoints_from_dns(network_type nettype)
{
  std::vector<std::string> records;
  if (!tools::dns_utils::load_txt_records_from_dns(records, dns_hosts(nettype)))
    return true; // why is logged by the loader; the table stays as it was
  return add_dns_checkpoint_records(records);
}

bool checkpoints::load_new_checkpoints(const std::string& json_hashfile_fullpath, network_type nettype, bool dns)
{
  bool result = load_checkpoints_from_json(json_hashfile_fullpath);
  if (dns)
    result &= load_checkpoints_from_dns(nettype);
  return result;
}

} // namespace zazorededa
