// Text forms of public addresses (base58 with a per-network prefix and a Keccak
// checksum, plus the read-only 132-hex legacy form), and the block reward with
// the weight limits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "zazorededa_basic/zazorededa_basic.h"
#include "zazorededa_basic/tvrl_policy_counters.h"
#include "zazorededa_basic/zazorededa_config.h"

namespace zazorededa {

struct address_parse_info
{
  account_public_address address;
  bool is_subaddress;
  bool has_payment_id;
  crypto::hash8 payment_id;
};

#pragma pack(push, 1)
struct public_address_outer_blob
{
  std::uint8_t m_ver;
  account_public_address m_address;
  std::uint8_t check_sum;
};
struct public_integrated_address_outer_blob
{
  std::uint8_t m_ver;
  account_public_address m_address;
  crypto::hash8 payment_id;
  std::uint8_t check_sum;
};
#pragma pack(pop)
static_assert(sizeof(public_address_outer_blob) == 66, "legacy blob size");
static_assert(sizeof(public_integrated_address_outer_blob) == 74, "legacy integrated blob size");

std::uint8_t get_account_address_checksum(const public_address_outer_blob& bl);
std::uint8_t get_account_integrated_address_checksum(const public_integrated_address_outer_blob& bl);

std::string get_account_address_as_str(network_type nettype, bool subaddress, const account_public_address& adr);
std::string get_account_integrated_address_as_str(network_type nettype, const account_public_address& adr,
                                                   const crypto::hash8& payment_id);

// On false the contents of info are unspecified. Every refusal logs one line in "cn"
// except non-hex text of legacy length.
bool get_account_address_from_str(address_parse_info& info, network_type nettype, const std::string& str);

// As above; a text that is no address is taken as an OpenAlias name. dns_confirm gets
// the name, the addresses published for it and whether DNSSEC validated the answer,
// and returns the address text to use or "" to refuse.
bool get_account_address_from_str_or_url(
  address_parse_info& info, network_type nettype, const std::string& str_or_url,
  std::function<std::string(const std::string&, const std::vector<std::string>&, bool)> dns_confirm);

// Floor under the median block weight: 20,000 for versions 0 and 1, 60,000 for
// 2 to 4, 300,000 from 5 on.
std::size_t get_min_block_weight(std::uint8_t version);
// Largest transaction blob in bytes, for every version.
std::size_t get_max_tx_size();

// Base reward of a block. With counters (blocks of version 17 only) it follows
// the policy's emission counters, otherwise the coins generated before the
// block. False refuses the block and leaves reward untouched: an impossible
// generated total or counters, or a weight above twice the effective median.
// An accepted weight always earns the full base reward.
bool get_block_reward(std::size_t median_weight, std::size_t current_block_weight,
                      std::uint64_t already_generated_coins, std::uint64_t& reward, std::uint8_t version,
                      const tvrl_policy::counters* counters = nullptr);

} // namespace zazorededa
