// Rules every staking component shares: the term and rate table, the reward and unlock
// arithmetic, the staking budget, the judging context, the owner-key rule and the
// 40-byte stake outpoint. Pure functions: no storage, no locks, no logging.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "crypto/crypto_types.h"
#include "ringct/rctTypes.h"
#include "zazorededa_basic/emission_amounts.h"
#include "zazorededa_basic/zazorededa_config.h"

namespace zazorededa::tvrl_staking {

using config::STAKING_BUDGET;
constexpr std::uint64_t SECONDS_PER_STAKE_DAY = 86400;
// Staking rules apply above this hard-fork version.
constexpr std::uint8_t LAST_PRE_STAKING_HF_VERSION = 16;

// Rate of a term in units of 1/10,000 of the principal; false for a term not in the table.
bool stake_term_rate(std::uint64_t term_days, std::uint64_t& rate);

// Reward of a principal over a term. False for an unknown term, a principal of 0, a
// reward of 0, or a principal whose sum with the reward overflows.
bool stake_reward(std::uint64_t principal, std::uint64_t term_days, std::uint64_t& reward);

// start_time + term_days days; false when the sum overflows.
bool stake_unlock_time(std::uint64_t start_time, std::uint64_t term_days, std::uint64_t& unlock_time);

struct context
{
  std::uint8_t network = 0;
  std::array<std::uint8_t, 16> network_id{};
  std::array<std::uint8_t, 32> genesis{};
  std::uint8_t hf_version = 0;
  std::uint64_t chain_time = 0;
};

struct stake_record
{
  crypto::public_key owner{};
  std::uint64_t principal = 0;
  std::uint64_t reward = 0;
  std::uint64_t start_time = 0;
  std::uint64_t unlock_time = 0;
  std::uint32_t term_days = 0;
  bool settled = false;
};

struct claim_totals
{
  std::uint64_t principal = 0;
  std::uint64_t reward = 0;
  std::uint64_t fee = 0;
};

struct lock_candidate
{
  std::uint64_t output_index = 0;
  crypto::public_key owner{};
  std::uint64_t principal = 0;
  std::uint64_t reward = 0;
  std::uint32_t term_days = 0;
};

struct funding_output
{
  crypto::public_key key{};
  rct::key commitment{};
  bool unlocked = false;
  bool stake = false;
};

// The chain access a deposit check needs; both callbacks must be set.
struct funding_ledger
{
  std::function<bool(std::uint64_t global_index, funding_output& out)> output;
  std::function<bool(const crypto::key_image& image)> key_image_spent;
};

using stake_outpoint = std::array<std::uint8_t, 40>;

// Owner keys are canonical encodings of points of the prime-order subgroup other than the identity.
bool valid_owner(const crypto::public_key& key);

// Deposit hash, then the output index as a big-endian 64-bit integer, so that byte order
// of keys follows (transaction, index) order.
stake_outpoint outpoint(const crypto::hash& txid, std::uint64_t index);

// Throws std::runtime_error "Invalid network type" for a network other than 0..3.
context make_context(network_type network, const crypto::hash& genesis, std::uint8_t hf_version,
                     std::uint64_t chain_time);

// True when the context's network, network id and genesis are usable for staking:
// a known network, its configuration's id, a non-zero genesis.
bool context_well_formed(const context& ctx);

} // namespace zazorededa::tvrl_staking
