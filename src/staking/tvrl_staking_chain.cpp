#include "staking/tvrl_staking_chain.h"

#include <limits>
#include <variant>

namespace zazorededa::tvrl_staking {

bool validate_and_settle_claim(tvrl_policy::policy_store::update& update, const transaction& tx, const context& ctx,
                               claim_totals& totals, const claim_origin_check& origin_check)
{
  try
  {
    const stake_lookup lookup = [&](const crypto::hash& txid, std::uint64_t index, stake_record& out) {
      const auto key = outpoint(txid, index);
      update.require_live();
      tvrl_policy::stored_lock lock;
      if (!update.read_lock(key, lock))
        return false;
      if (origin_check)
        origin_check(txid, index, lock);
      out.owner = lock.owner;
      out.principal = lock.principal;
      out.reward = lock.reward;
      out.start_time = lock.start_time;
      out.unlock_time = lock.unlock_time;
      out.term_days = lock.term_days;
      out.settled = lock.settled;
      return true;
    };
    if (validate_claim(tx, ctx, lookup, totals) != claim_valid)
    {
      update.reject();
      return false;
    }

    std::uint64_t principal_sum = 0, paid_sum = 0;
    tvrl_policy::counters& c = update.current();
    for (const auto& in : tx.vin)
    {
      const auto& stake = std::get<txin_from_stake>(in);
      const auto key = outpoint(stake.transaction_id, stake.output_index);
      update.require_live();
      tvrl_policy::stored_lock lock;
      if (!update.read_lock(key, lock) || lock.settled || ctx.chain_time < lock.start_time ||
          lock.reward > c.staking_reserved)
      {
        update.reject();
        return false;
      }
      const std::uint64_t paid = ctx.chain_time >= lock.unlock_time ? lock.reward : 0;
      // The sums cannot overflow: validate_claim bounded them already.
      update.remember(key);
      lock.settled = true;
      update.put_lock(key, lock);
      principal_sum += lock.principal;
      paid_sum += paid;
      c.staking_issued += paid;
      c.staking_reserved -= lock.reward;
    }
    if (principal_sum != totals.principal || paid_sum != totals.reward)
    {
      update.reject();
      return false;
    }
    return true;
  }
  catch (...)
  {
    update.reject();
    throw;
  }
}

} // namespace zazorededa::tvrl_staking
