#include "zurezudozaza/lines/single_transfer_lines.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "orvik/hex.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zurezudozaza/lines/balance_display.h"

namespace zazorededa {

namespace {
// Blocks a received output waits before it can be spent.
constexpr std::uint64_t default_spendable_age = 10;
// Slack over the daemon's time, as the unlock check allows.
constexpr std::uint64_t time_lock_slack_seconds = 60;
} // namespace

std::string payment_id_text(const crypto::hash& payment_id)
{
  std::string text =
      orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(&payment_id), sizeof(payment_id)});
  if (text.find_first_not_of('0', 16) == std::string::npos)
    text.resize(16);
  return text;
}

std::string destination_text(network_type nettype, const tx_destination_entry& destination,
                             const crypto::hash& payment_id)
{
  if (!destination.address_text.empty())
    return destination.address_text;
  if (destination.is_integrated)
  {
    crypto::hash8 short_id{};
    std::memcpy(&short_id, &payment_id, sizeof(short_id));
    return get_account_integrated_address_as_str(nettype, destination.addr, short_id);
  }
  return get_account_address_as_str(nettype, destination.is_subaddress, destination.addr);
}

std::string height_lock_text(std::uint64_t unlock_time, std::uint64_t block_height, std::uint64_t amount,
                             std::uint64_t chain_height, std::uint64_t block_reward)
{
  const std::uint64_t unlocks_at = std::max(block_height + default_spendable_age, unlock_time);
  if (chain_height <= unlocks_at)
    return "Locked: " + std::to_string(unlocks_at - chain_height) + " blocks to unlock";
  const std::string confirmations = std::to_string(chain_height - unlocks_at);
  if (block_reward != 0)
  {
    // Rounded up without the sum that wraps for amounts near 2^64.
    const std::uint64_t threshold = amount / block_reward + (amount % block_reward != 0 ? 1 : 0);
    if (threshold >= 1)
      return confirmations + " confirmations (" + std::to_string(threshold) + " suggested threshold)";
  }
  return confirmations + " confirmations";
}

std::string time_lock_text(std::uint64_t unlock_time, std::uint64_t now)
{
  const std::uint64_t t = now + time_lock_slack_seconds;
  if (unlock_time > t)
    return "locked for " + get_human_readable_timespan(std::chrono::seconds(unlock_time - t));
  return "unlocked for " + get_human_readable_timespan(std::chrono::seconds(t - unlock_time));
}

} // namespace zazorededa
