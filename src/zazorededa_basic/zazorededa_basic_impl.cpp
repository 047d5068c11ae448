#include "zazorededa_basic/zazorededa_basic_impl.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/base58.h"
#include "common/dns_utils.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "zazorededa_basic/emission_amounts.h"
#include "zazorededa_basic/emission_schedule.h"
#include "zazorededa_basic/tvrl_policy_counters.h"

namespace zazorededa {

namespace {

std::string address_payload(const account_public_address& adr)
{
  std::string blob(sizeof(crypto::public_key) * 2, '\0');
  std::memcpy(&blob[0], &adr.m_spend_public_key, sizeof(crypto::public_key));
  std::memcpy(&blob[32], &adr.m_view_public_key, sizeof(crypto::public_key));
  return blob;
}

} // namespace

std::uint8_t get_account_address_checksum(const public_address_outer_blob& bl)
{
  const auto* p = reinterpret_cast<const std::uint8_t*>(&bl);
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < sizeof(bl) - 1; ++i)
    sum = static_cast<std::uint8_t>(sum + p[i]);
  return sum;
}

std::uint8_t get_account_integrated_address_checksum(const public_integrated_address_outer_blob& bl)
{
  const auto* p = reinterpret_cast<const std::uint8_t*>(&bl);
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < sizeof(bl) - 1; ++i)
    sum = static_cast<std::uint8_t>(sum + p[i]);
  return sum;
}

std::string get_account_address_as_str(network_type nettype, bool subaddress, const account_public_address& adr)
{
  const config_t& cfg = get_config(nettype);
  const std::uint64_t prefix = subaddress ? cfg.SUBADDRESS_PREFIX : cfg.ADDRESS_PREFIX;
  return tools::base58::encode_addr(prefix, address_payload(adr));
}

std::string get_account_integrated_address_as_str(network_type nettype, const account_public_address& adr,
                                                   const crypto::hash8& payment_id)
{
  const config_t& cfg = get_config(nettype);
  std::string blob = address_payload(adr);
  blob.append(payment_id.data, sizeof(payment_id.data));
  return tools::base58::encode_addr(cfg.INTEGRATED_ADDRESS_PREFIX, blob);
}

bool get_account_address_from_str(address_parse_info& info, network_type nettype, const std::string& str)
{
  const config_t& cfg = get_config(nettype);
  const std::uint64_t address_prefix = cfg.ADDRESS_PREFIX;
  const std::uint64_t integrated_prefix = cfg.INTEGRATED_ADDRESS_PREFIX;
  const std::uint64_t subaddress_prefix = cfg.SUBADDRESS_PREFIX;

  if (str.size() == 2 * sizeof(public_address_outer_blob))
  {
    std::string buff;
    if (!orvik::from_hex::to_string(buff, str))
      return false;
    public_address_outer_blob blob;
    std::memcpy(&blob, buff.data(), sizeof(blob));
    if (blob.m_ver > 0)
    {
      LOG_INFO_CAT("cn", "Unknown version of public address: " << unsigned(blob.m_ver) << ", expected " << 0);
      return false;
    }
    if (blob.check_sum != get_account_address_checksum(blob))
    {
      LOG_INFO_CAT("cn", "Wrong public address checksum");
      return false;
    }
    // The keys are held to the same point check as the base58 form.
    if (!crypto::check_key(blob.m_address.m_spend_public_key) || !crypto::check_key(blob.m_address.m_view_public_key))
    {
      LOG_INFO_CAT("cn", "Failed to validate address keys");
      return false;
    }
    info.address = blob.m_address;
    info.is_subaddress = false;
    info.has_payment_id = false;
    return true;
  }

  std::uint64_t prefix;
  std::string data;
  if (!tools::base58::decode_addr(str, prefix, data))
  {
    LOG_DEBUG_CAT("cn", "Invalid address format");
    return false;
  }

  if (prefix == integrated_prefix)
  {
    info.is_subaddress = false;
    info.has_payment_id = true;
  }
  else if (prefix == address_prefix)
  {
    info.is_subaddress = false;
    info.has_payment_id = false;
  }
  else if (prefix == subaddress_prefix)
  {
    info.is_subaddress = true;
    info.has_payment_id = false;
  }
  else
  {
    LOG_INFO_CAT("cn", "Wrong address prefix: " << prefix << ", expected " << address_prefix << " or " << integrated_prefix
                                          << " or " << subaddress_prefix);
    return false;
  }

  const std::size_t keys_size = 2 * sizeof(crypto::public_key);
  const std::size_t want = info.has_payment_id ? keys_size + sizeof(crypto::hash8) : keys_size;
  if (data.size() != want)
  {
    LOG_INFO_CAT("cn", "Account public address keys can't be parsed");
    return false;
  }
  std::memcpy(&info.address.m_spend_public_key, data.data(), 32);
  std::memcpy(&info.address.m_view_public_key, data.data() + 32, 32);
  if (info.has_payment_id)
    std::memcpy(info.payment_id.data, data.data() + keys_size, sizeof(info.payment_id.data));

  if (!crypto::check_key(info.address.m_spend_public_key) || !crypto::check_key(info.address.m_view_public_key))
  {
    LOG_INFO_CAT("cn", "Failed to validate address keys");
    return false;
  }
  return true;
}

bool get_account_address_from_str_or_url(
  address_parse_info& info, network_type nettype, const std::string& str_or_url,
  std::function<std::string(const std::string&, const std::vector<std::string>&, bool)> dns_confirm)
{
  if (get_account_address_from_str(info, nettype, str_or_url))
    return true;
  bool dnssec_valid = false;
  const std::string address_str =
    tools::dns_utils::get_account_address_as_str_from_url(str_or_url, dnssec_valid, dns_confirm);
  return !address_str.empty() && get_account_address_from_str(info, nettype, address_str);
}

std::size_t get_min_block_weight(std::uint8_t version)
{
  if (version < 2)
    return 20000;
  if (version < 5)
    return 60000;
  return 300000;
}

std::size_t get_max_tx_size()
{
  return 1000000;
}

bool get_block_reward(std::size_t median_weight, std::size_t current_block_weight,
                      std::uint64_t already_generated_coins, std::uint64_t& reward, std::uint8_t version,
                      const tvrl_policy::counters* counters)
{
  std::uint64_t base_reward;
  if (counters)
  {
    if (version != 17 || !tvrl_policy::next_block_subsidy(*counters, base_reward))
      return false;
  }
  else if (already_generated_coins == 0)
    base_reward = config::FIRST_BLOCK_COINS;
  else
  {
    std::uint64_t m = 0;
    if (!tvrl_policy::legacy_original_mined(already_generated_coins, m))
    {
      LOG_ERROR_CAT("cn", "Invalid generated coin amount: " << already_generated_coins);
      return false;
    }
    base_reward = mined_block_reward(m); // 0 once the cap is reached
  }

  const std::uint64_t median = std::max<std::uint64_t>(median_weight, get_min_block_weight(version));
  if (current_block_weight > 2 * median)
  {
    LOG_ERROR_CAT("cn", "Block cumulative weight is too big: " << current_block_weight << ", expected less than "
                                                               << 2 * median);
    return false;
  }
  reward = base_reward;
  return true;
}

} // namespace zazorededa
