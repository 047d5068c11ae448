#include "zazorededa_basic/staking_rules.h"

#include <cstring>
#include <limits>

#include "crypto/crypto-ops.h"
#include "ringct/rctOps.h"

namespace zazorededa::tvrl_staking {

namespace {
struct term_entry
{
  std::uint64_t days;
  std::uint64_t rate;
};
constexpr term_entry stake_terms[] = {{10, 33}, {30, 100}, {90, 300}, {180, 500}, {365, 1000}};
constexpr std::uint64_t rate_unit = 10000;
} // namespace

bool stake_term_rate(std::uint64_t term_days, std::uint64_t& rate)
{
  for (const auto& t : stake_terms)
    if (t.days == term_days)
    {
      rate = t.rate;
      return true;
    }
  return false;
}

bool stake_reward(std::uint64_t principal, std::uint64_t term_days, std::uint64_t& reward)
{
  std::uint64_t rate = 0;
  if (!stake_term_rate(term_days, rate) || principal == 0)
    return false;
  // Split so that rate × principal never has to fit in 64 bits.
  const std::uint64_t r = rate * (principal / rate_unit) + (rate * (principal % rate_unit)) / rate_unit;
  if (r == 0 || principal > std::numeric_limits<std::uint64_t>::max() - r)
    return false;
  reward = r;
  return true;
}

bool stake_unlock_time(std::uint64_t start_time, std::uint64_t term_days, std::uint64_t& unlock_time)
{
  if (term_days > std::numeric_limits<std::uint64_t>::max() / SECONDS_PER_STAKE_DAY)
    return false;
  const std::uint64_t span = term_days * SECONDS_PER_STAKE_DAY;
  if (start_time > std::numeric_limits<std::uint64_t>::max() - span)
    return false;
  unlock_time = start_time + span;
  return true;
}

bool valid_owner(const crypto::public_key& key)
{
  const auto* bytes = reinterpret_cast<const unsigned char*>(&key);
  static const unsigned char identity[32] = {1};
  if (std::memcmp(bytes, identity, 32) == 0)
    return false;
  ge_p3 point;
  if (!rct::toPointCheckOrder(&point, bytes))
    return false;
  unsigned char again[32];
  ge_p3_tobytes(again, &point);
  return std::memcmp(again, bytes, 32) == 0;
}

stake_outpoint outpoint(const crypto::hash& txid, std::uint64_t index)
{
  stake_outpoint out{};
  std::memcpy(out.data(), txid.data, 32);
  for (int i = 39; i >= 32; --i)
  {
    out[i] = static_cast<std::uint8_t>(index & 0xff);
    index >>= 8;
  }
  return out;
}

context make_context(network_type network, const crypto::hash& genesis, std::uint8_t hf_version,
                     std::uint64_t chain_time)
{
  context ctx;
  const config_t& cfg = get_config(network);
  ctx.network = static_cast<std::uint8_t>(network);
  ctx.network_id = cfg.NETWORK_ID;
  std::memcpy(ctx.genesis.data(), genesis.data, 32);
  ctx.hf_version = hf_version;
  ctx.chain_time = chain_time;
  return ctx;
}

bool context_well_formed(const context& ctx)
{
  if (ctx.network > 3)
    return false;
  bool zero = true;
  for (auto b : ctx.genesis)
    zero = zero && b == 0;
  if (zero)
    return false;
  return get_config(static_cast<network_type>(ctx.network)).NETWORK_ID == ctx.network_id;
}

} // namespace zazorededa::tvrl_staking
