#include "staking/tvrl_staking.h"

#include <cstring>
#include <limits>
#include <set>
#include <variant>

#include "crypto/crypto.h"
#include "crypto/hash.h"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "zazorededa_basic/staking_claim_tag.h"
#include "zazorededa_basic/tx_checks.h"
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

int validate_deposit_outputs(const transaction& tx, const context& ctx, std::uint64_t budget,
                             std::vector<lock_candidate>& out)
{
  if (ctx.hf_version <= LAST_PRE_STAKING_HF_VERSION)
    return deposit_inactive;
  if (!context_well_formed(ctx))
    return deposit_malformed;
  const rct::rctSig& rv = tx.rct_signatures;
  if (tx.version != 2 || tx.pruned || tx.unlock_time != 0 || tx.vin.empty() || rv.type != rct::rct_type::bulletproof_plus ||
      rv.outPk.size() != tx.vout.size() || budget > STAKING_BUDGET)
    return deposit_malformed;
  for (const auto& in : tx.vin)
    if (!std::holds_alternative<txin_to_key>(in))
      return deposit_malformed;

  std::vector<lock_candidate> candidates;
  std::uint64_t rewards = 0;
  for (std::size_t i = 0; i < tx.vout.size(); ++i)
  {
    const tx_out& o = tx.vout[i];
    if (o.amount != 0)
      return deposit_malformed;
    if (const auto* change = std::get_if<txout_to_tagged_key>(&o.target))
    {
      if (!valid_owner(change->key))
        return deposit_bad_key;
    }
    else if (const auto* stake = std::get_if<txout_to_stake>(&o.target))
    {
      std::uint64_t reward = 0;
      if (!stake_reward(stake->principal, stake->term_days, reward))
        return deposit_malformed;
      if (!valid_owner(stake->key))
        return deposit_bad_key;
      const rct::key expected = rct::zeroCommit(stake->principal);
      if (std::memcmp(expected.bytes, rv.outPk[i].mask.bytes, 32) != 0)
        return deposit_bad_commitment;
      if (!add_checked(rewards, reward) || rewards > budget)
        return deposit_over_budget;
      candidates.push_back(lock_candidate{i, stake->key, stake->principal, reward, stake->term_days});
    }
    else
      return deposit_malformed;
  }
  if (candidates.empty() || candidates.size() > MAX_STAKE_OUTPUTS)
    return deposit_malformed;
  out = std::move(candidates);
  return deposit_valid;
}

namespace {

// 6 + ceil(log2(outputs)): the proof's L and R length for a padded aggregate of outputs.
std::size_t bulletproof_plus_rounds(std::size_t outputs)
{
  std::size_t rounds = 6, padded = 1;
  while (padded < outputs)
  {
    padded <<= 1;
    ++rounds;
  }
  return rounds;
}

bool ringct_shape_ok(const transaction& tx)
{
  const rct::rctSig& rv = tx.rct_signatures;
  if (rv.p.bulletproofs_plus.size() != 1 || !rv.p.bulletproofs.empty() || !rv.p.rangeSigs.empty() || !rv.p.MGs.empty())
    return false;
  if (!rv.pseudoOuts.empty() || rv.p.CLSAGs.size() != tx.vin.size() || rv.p.pseudoOuts.size() != tx.vin.size())
    return false;
  if (rv.ecdhInfo.size() != tx.vout.size())
    return false;
  const std::size_t rounds = bulletproof_plus_rounds(tx.vout.size());
  const auto& proof = rv.p.bulletproofs_plus[0];
  return proof.L.size() == rounds && proof.R.size() == rounds;
}

} // namespace

int validate_funded_deposit(const transaction& tx, const context& ctx, std::uint64_t budget,
                            const funding_ledger& ledger, std::vector<lock_candidate>& out)
{
  if (!ledger.output || !ledger.key_image_spent)
    return deposit_ledger_failure;
  if (tx.vin.size() > MAX_CLAIM_INPUTS || tx.vout.size() < 2 || tx.vout.size() > 16 ||
      tx.extra.size() > MAX_STAKING_EXTRA || has_legacy_signatures(tx))
    return deposit_malformed;
  std::vector<lock_candidate> candidates;
  if (const int code = validate_deposit_outputs(tx, ctx, budget, candidates))
    return code;

  transaction copy = tx;
  copy.forget_cached_hashes();
  if (!ringct_shape_ok(copy))
    return deposit_malformed;

  try
  {
    rct::rctSig& rv = copy.rct_signatures;
    rv.mixRing.assign(copy.vin.size(), rct::ctkeyV());
    std::set<crypto::key_image> images;
    for (std::size_t i = 0; i < copy.vin.size(); ++i)
    {
      const auto& in = std::get<txin_to_key>(copy.vin[i]);
      if (in.amount != 0 || in.key_offsets.size() != DEPOSIT_RING_SIZE || rv.p.CLSAGs[i].s.size() != DEPOSIT_RING_SIZE)
        return deposit_malformed;
      if (!images.insert(in.k_image).second)
        return deposit_repeated_key_image;
      // Strictly descending key images: one canonical order per input set.
      if (i > 0)
      {
        const auto& previous = std::get<txin_to_key>(copy.vin[i - 1]).k_image;
        if (!(in.k_image < previous))
          return deposit_malformed;
      }
      crypto::public_key image_as_key;
      std::memcpy(&image_as_key, &in.k_image, 32);
      if (!valid_owner(image_as_key))
        return deposit_bad_key;
      if (ledger.key_image_spent(in.k_image))
        return deposit_spent_key_image;
      std::uint64_t index = 0;
      for (std::size_t m = 0; m < in.key_offsets.size(); ++m)
      {
        if (m > 0 && in.key_offsets[m] == 0)
          return deposit_malformed;
        if (!add_checked(index, in.key_offsets[m]))
          return deposit_index_overflow;
        funding_output member;
        if (!ledger.output(index, member))
          return deposit_missing_member;
        if (!member.unlocked || member.stake)
          return deposit_locked_member;
        if (!valid_owner(member.key))
          return deposit_bad_key;
        ge_p3 point;
        if (!rct::toPointCheckOrder(&point, member.commitment.bytes))
          return deposit_bad_commitment;
        rct::ctkey entry;
        std::memcpy(entry.dest.bytes, &member.key, 32);
        entry.mask = member.commitment;
        rv.mixRing[i].push_back(entry);
      }
      std::memcpy(rv.p.CLSAGs[i].I.bytes, &in.k_image, 32);
    }
    if (!expand_transaction_1(copy, false))
      return deposit_bad_ringct;
    crypto::hash prefix_hash;
    if (!get_transaction_prefix_hash(copy, prefix_hash))
      return deposit_bad_ringct;
    std::memcpy(rv.message.bytes, prefix_hash.data, 32);
    if (!rct::verRctSemanticsSimple(rv) || !rct::verRctNonSemanticsSimple(rv))
      return deposit_bad_ringct;
  }
  catch (const std::exception&)
  {
    return deposit_ledger_failure;
  }
  out = std::move(candidates);
  return deposit_valid;
}

} // namespace zazorededa::tvrl_staking
