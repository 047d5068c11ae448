#include "wallet/spend/tx_accumulator.h"

#include <cstring>
#include <string>

#include "orvik/log.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

namespace tools {
namespace {
bool same_address(const zazorededa::account_public_address& a, const zazorededa::account_public_address& b)
{
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}
} // namespace

bool TX::add(const zazorededa::tx_destination_entry& de, std::uint64_t amount, std::uint32_t original_output_index,
             bool merge_destinations, bool fee_from_this_dest)
{
  // A new entry starts at 0 with the flag of the position that opened it.
  auto append = [&] {
    if (dsts.size() >= max_destinations)
      return false;
    dsts.push_back(de);
    dsts.back().amount = 0;
    fee_paying_dsts.push_back(fee_from_this_dest);
    return true;
  };
  if (merge_destinations)
  {
    std::size_t i = 0;
    while (i < dsts.size() && !same_address(dsts[i].addr, de.addr))
      ++i;
    if (i == dsts.size() && !append())
      return false;
    dsts[i].amount += amount;
    return true;
  }
  WALLET_THROW_IF(original_output_index > dsts.size(), error::wallet_internal_error,
                  "original_output_index too large: " + std::to_string(original_output_index) + " > " +
                    std::to_string(dsts.size()));
  if (original_output_index == dsts.size() && !append())
    return false;
  WALLET_THROW_IF(memcmp(&dsts[original_output_index].addr, &de.addr, sizeof(de.addr)), error::wallet_internal_error,
                  "Mismatched destination address");
  dsts[original_output_index].amount += amount;
  return true;
}

std::vector<zazorededa::tx_destination_entry> TX::get_adjusted_dsts(std::uint64_t needed_fee) const
{
  std::uint64_t dest_total = 0, subtractable_dest_total = 0;
  std::vector<std::size_t> subtractable_indices;
  for (std::size_t i = 0; i < dsts.size(); ++i)
  {
    dest_total += dsts[i].amount;
    if (i < fee_paying_dsts.size() && fee_paying_dsts[i])
    {
      subtractable_indices.push_back(i);
      subtractable_dest_total += dsts[i].amount;
    }
  }
  if (subtractable_indices.empty())
    return dsts;
  WALLET_THROW_IF(subtractable_dest_total < needed_fee, error::tx_not_possible, subtractable_dest_total, dest_total,
                  needed_fee);

  std::vector<zazorededa::tx_destination_entry> adjusted = dsts;
  std::uint64_t remaining = needed_fee;
  const std::uint64_t n = subtractable_indices.size();
  while (remaining != 0)
  {
    const std::uint64_t amount_to_subtract = remaining < n ? 1 : remaining / n;
    for (std::size_t position : subtractable_indices)
    {
      zazorededa::tx_destination_entry& d = adjusted[position];
      WALLET_THROW_IF(d.amount <= amount_to_subtract, error::zero_amount);
      d.amount -= amount_to_subtract;
      remaining -= amount_to_subtract;
      if (remaining == 0)
        break;
    }
  }
  return adjusted;
}

std::uint64_t carve_fee_from_partial_payment(std::uint64_t required_fee, std::uint64_t available_for_fee,
                                             std::vector<zazorededa::tx_destination_entry>& dsts_to_pay, TX& tx,
                                             std::uint32_t original_output_index, zazorededa::network_type nettype,
                                             pending_tx& last_trial)
{
  if (available_for_fee >= required_fee || dsts_to_pay.empty() || dsts_to_pay.front().amount == 0 ||
      original_output_index >= tx.dsts.size())
    return available_for_fee;
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Attempting to carve tx fee " << zazorededa::print_money(required_fee)
                                                           << " from partial payment (first pass)");
  auto i = tx.dsts.begin();
  while (i != tx.dsts.end() && !same_address(i->addr, dsts_to_pay.front().addr))
    ++i;
  WALLET_THROW_IF(i == tx.dsts.end(), error::wallet_internal_error, "paid address not found in outputs");
  if (i->amount <= required_fee)
    return available_for_fee;
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Adjusting amount paid to "
                                << zazorededa::get_account_address_as_str(nettype, i->is_subaddress, i->addr)
                                << " from " << zazorededa::print_money(i->amount) << " to "
                                << zazorededa::print_money(i->amount - required_fee) << " to accommodate "
                                << zazorededa::print_money(required_fee) << " fee");
  dsts_to_pay.front().amount += required_fee;
  i->amount -= required_fee;
  last_trial.fee = required_fee;
  return required_fee;
}

bool balance_order(const std::pair<std::uint32_t, std::vector<std::size_t>>& x,
                   const std::pair<std::uint32_t, std::vector<std::size_t>>& y,
                   std::map<std::uint32_t, unlocked_balance_entry>& unlocked_balance_per_subaddr)
{
  return unlocked_balance_per_subaddr[x.first].first > unlocked_balance_per_subaddr[y.first].first;
}

} // namespace tools
