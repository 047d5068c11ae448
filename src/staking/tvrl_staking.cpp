#include "staking/tvrl_staking.h"

#include <cstring>
#include <limits>
#include <set>
#include <variant>

#include "crypto/crypto.h"
#include "crypto/hash.h"
#include "zazorededa_basic/staking_claim_tag.h"
#include "zazorededa_basic/zazorededa_format_utils_basic.h"

namespace zazorededa::tvrl_staking {

namespace {

bool add_checked(std::uint64_t& sum, std::uint64_t v)
{
  if (v > std::numeric_limits<std::uint64_t>::max() - sum)
    return false;
  sum += v;
  return true;
}

bool has_legacy_signatures(const transaction& tx)
{
  for (const auto& s : tx.signatures)
    if (!s.empty())
      return true;
  return false;
}

} // namespace

bool claim_message(const transaction& tx, const context& ctx, crypto::hash& out)
{
  if (!context_well_formed(ctx) || ctx.hf_version <= LAST_PRE_STAKING_HF_VERSION)
    return false;
  if (tx.version != 3 || tx.vin.empty() || tx.vin.size() > MAX_CLAIM_INPUTS)
    return false;
  transaction_prefix copy;
  copy.version = 3;
  copy.unlock_time = tx.unlock_time;
  copy.staking_fee = tx.staking_fee;
  copy.vin = tx.vin;
  copy.vout = tx.vout;
  copy.extra = tx.extra;
  // Every authorization is zeroed, so that inputs may be signed in any order.
  for (auto& in : copy.vin)
  {
    auto* stake = std::get_if<txin_from_stake>(&in);
    if (!stake)
      return false;
    std::memset(&stake->authorization, 0, sizeof(stake->authorization));
  }
  crypto::hash prefix_hash;
  if (!get_transaction_prefix_hash(copy, prefix_hash))
    return false;
  std::uint8_t buf[101];
  std::memcpy(buf, STAKE_CLAIM_DOMAIN_TAG.data(), 20);
  buf[20] = ctx.network;
  std::memcpy(buf + 21, ctx.network_id.data(), 16);
  std::memcpy(buf + 37, ctx.genesis.data(), 32);
  std::memcpy(buf + 69, prefix_hash.data, 32);
  crypto::cn_fast_hash(buf, sizeof(buf), out);
  return true;
}

bool sign_claim_input(transaction& tx, std::uint64_t index, const context& ctx, const crypto::public_key& owner,
                      const orvik::mlocked<tools::scrubbed<crypto::ec_scalar>>& owner_secret)
{
  if (index >= tx.vin.size() || !std::holds_alternative<txin_from_stake>(tx.vin[index]))
    return false;
  if (!valid_owner(owner))
    return false;
  crypto::public_key derived;
  if (!crypto::secret_key_to_public_key(owner_secret, derived) || derived != owner)
    return false;
  crypto::hash message;
  if (!claim_message(tx, ctx, message))
    return false;
  crypto::generate_signature(message, owner, owner_secret, std::get<txin_from_stake>(tx.vin[index]).authorization);
  tx.forget_cached_hashes();
  return true;
}

int validate_claim(const transaction& tx, const context& ctx, const stake_lookup& lookup, claim_totals& totals)
{
  if (ctx.hf_version <= LAST_PRE_STAKING_HF_VERSION)
    return claim_inactive;
  if (!context_well_formed(ctx) || !lookup)
    return claim_malformed;
  if (tx.version != 3 || tx.pruned || tx.unlock_time != 0 || has_legacy_signatures(tx) || tx.rct_signatures.type != 0)
    return claim_malformed;
  if (tx.vin.empty() || tx.vin.size() > MAX_CLAIM_INPUTS || tx.vout.empty() || tx.vout.size() > MAX_CLAIM_OUTPUTS ||
      tx.extra.size() > MAX_STAKING_EXTRA)
    return claim_malformed;
  crypto::hash message;
  if (!claim_message(tx, ctx, message))
    return claim_malformed;

  std::uint64_t paid_out = 0;
  for (const auto& out : tx.vout)
  {
    if (out.amount == 0)
      return claim_malformed;
    const auto* key = std::get_if<txout_to_tagged_key>(&out.target);
    if (!key)
      return claim_malformed;
    if (!valid_owner(key->key))
      return claim_bad_key;
    if (!add_checked(paid_out, out.amount))
      return claim_overflow;
  }
  if (!add_checked(paid_out, tx.staking_fee))
    return claim_overflow;

  std::set<stake_outpoint> seen;
  std::uint64_t principal_sum = 0, reward_sum = 0;
  for (const auto& in : tx.vin)
  {
    const auto* stake = std::get_if<txin_from_stake>(&in);
    if (!stake)
      return claim_malformed;
    if (!seen.insert(outpoint(stake->transaction_id, stake->output_index)).second)
      return claim_malformed;
    stake_record record{};
    if (!lookup(stake->transaction_id, stake->output_index, record))
      return claim_no_lock;
    if (record.settled)
      return claim_settled;
    std::uint64_t reward = 0, unlock = 0;
    if (!stake_reward(record.principal, record.term_days, reward) || reward != record.reward)
      return claim_bad_record;
    if (!stake_unlock_time(record.start_time, record.term_days, unlock) || unlock != record.unlock_time)
      return claim_bad_record;
    if (ctx.chain_time < record.start_time)
      return claim_too_early;
    if (!valid_owner(record.owner))
      return claim_bad_key;
    if (!crypto::check_signature(message, record.owner, stake->authorization))
      return claim_bad_signature;
    if (!add_checked(principal_sum, record.principal))
      return claim_overflow;
    if (ctx.chain_time >= record.unlock_time && !add_checked(reward_sum, record.reward))
      return claim_overflow;
  }
  std::uint64_t owed = principal_sum;
  if (!add_checked(owed, reward_sum))
    return claim_overflow;
  if (owed != paid_out)
    return claim_unbalanced;
  totals = claim_totals{principal_sum, reward_sum, tx.staking_fee};
  return claim_valid;
}

} // namespace zazorededa::tvrl_staking
