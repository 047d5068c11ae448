// The transfer planner: a payment request becomes one or more signed transactions. It
// picks the owned outputs of one account (preferring one input, or two weakly related
// ones), decides which destinations, or parts of them, each transaction pays, prices every
// transaction by trial builds in the device's fake mode, and builds each one a last time
// for real with the rings the trials chose.
//
// Nothing of a plan outlives the call; the device goes back to mode none on every exit.
#include <algorithm>
#include <sstream>
#include <utility>

#include "orvik/log.h"
#include "wallet/spend/index_lists.h"
#include "wallet/spend/tx_planning.h"
#include "wallet/spend/tx_size_estimate.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

namespace tools
{
using zazorededa::BULLETPROOF_MAX_OUTPUTS;
using zazorededa::print_money;

namespace
{
// A second input nobody asked for is refused when it is related to the first at all.
constexpr float second_output_relatedness_threshold = 0.0f;
// Used for the second-input rule when neither setting is given.
constexpr std::uint64_t fallback_min_output_value = 200000000;
constexpr std::uint32_t fallback_min_output_count = 5;

// Candidate outputs of one subaddress: (minor index, transfer indices ascending).
using subaddress_candidates = std::vector<std::pair<std::uint32_t, std::vector<std::size_t>>>;

std::string address_text(zazorededa::network_type nettype, const zazorededa::tx_destination_entry& d)
{
  return zazorededa::get_account_address_as_str(nettype, d.is_subaddress, d.addr);
}

void add_candidate(subaddress_candidates& lists, std::uint32_t minor, std::size_t index)
{
  auto at = std::find_if(lists.begin(), lists.end(), [minor](const auto& p) { return p.first == minor; });
  if (at == lists.end())
  {
    lists.emplace_back(minor, std::vector<std::size_t>{});
    at = lists.end() - 1;
  }
  at->second.push_back(index);
}

// What every step of one transfer plan reads; fixed for the plan.
struct transfer_plan_rules : planning::plan_basis
{
  zazorededa::network_type nettype;
  std::uint64_t upper_transaction_weight_limit;
  std::uint64_t tx_weight_target;
  const vivero2::unique_index_container& subtract_fee_from_outputs;
  bool merge_destinations;
};

// What a transfer plan changes as it goes: the destinations still owed (with where each
// stood in the request), the transactions so far, and the fee being gathered.
struct transfer_plan_state
{
  std::vector<zazorededa::tx_destination_entry> dsts;
  std::vector<std::uint32_t> request_positions;
  std::vector<TX> txes = std::vector<TX>(1);
  bool adding_fee = false;
  std::uint64_t needed_fee = 0, available_for_fee = 0;
  std::uint64_t accumulated_fee = 0, accumulated_change = 0;
  std::uint32_t original_output_index = 0;
  std::vector<std::vector<ring_member_entry>> outs;
  vivero2::checked_key_set valid_public_keys_cache;

  bool something_to_pay() const { return !dsts.empty() && dsts[0].amount > 0; }
  // The first remaining destination is paid in full: the last one takes its place.
  void drop_first_destination()
  {
    dsts[0] = dsts.back();
    dsts.pop_back();
    request_positions[0] = request_positions.back();
    request_positions.pop_back();
  }
};

// The sum the request asks for; throws when it names no destination, a zero amount, a
// bad fee-paying position, or overflows.
std::uint64_t requested_money(const std::vector<zazorededa::tx_destination_entry>& dsts,
                              const vivero2::unique_index_container& subtract_fee_from_outputs,
                              zazorededa::network_type nettype)
{
  WALLET_THROW_IF(dsts.empty(), error::zero_destination);
  WALLET_THROW_IF(subtract_fee_from_outputs.size() && *subtract_fee_from_outputs.crbegin() >= dsts.size(),
                  error::subtract_fee_from_bad_index, *subtract_fee_from_outputs.crbegin());
  WALLET_THROW_IF(subtract_fee_from_outputs.size() && dsts.size() > BULLETPROOF_MAX_OUTPUTS - 1,
                  error::wallet_internal_error,
                  "subtractfeefrom transfers cannot be split over multiple transactions yet");
  std::uint64_t needed_money = 0;
  for (const zazorededa::tx_destination_entry& dt : dsts)
  {
    WALLET_THROW_IF(0 == dt.amount, error::zero_amount);
    needed_money += dt.amount;
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY,
                  "transfer: adding " << print_money(dt.amount) << ", for a total of " << print_money(needed_money));
    WALLET_THROW_IF(needed_money < dt.amount, error::tx_sum_overflow, dsts, 0, nettype);
  }
  WALLET_THROW_IF(needed_money == 0, error::zero_amount);
  return needed_money;
}

// The account's unlocked balance per subaddress; throws when the subaddresses spent from
// (all with a balance when none are named; filled in then) hold too little, in total first
// so that the two failures stay apart.
std::map<std::uint32_t, vivero2::unlocked_entry> check_balances(const transfer_plan_rules& plan,
                                                                std::uint64_t needed_money,
                                                                std::uint32_t subaddr_account,
                                                                std::set<std::uint32_t>& subaddr_indices)
{
  const planning::fork_rules& rules = plan.rules;
  const std::vector<std::uint8_t>& extra = plan.extra;
  const int mixin = static_cast<int>(plan.fake_outputs_count);
  std::map<std::uint32_t, vivero2::unlocked_entry> unlocked_balance_per_subaddr =
    plan.wallet.unlocked_balance_per_subaddress(subaddr_account, false);
  const std::map<std::uint32_t, std::uint64_t> balance_per_subaddr =
    plan.wallet.balance_per_subaddress(subaddr_account, false);
  if (subaddr_indices.empty())
    for (const auto& entry : balance_per_subaddr)
      subaddr_indices.insert(entry.first);
  const std::uint64_t min_fee =
    plan.base_fee * (plan.use_rct ? estimate_rct_tx_size(1, mixin, 2, extra.size(), rules.bulletproof, rules.clsag,
                                                         rules.bulletproof_plus, rules.view_tags)
                                  : (plan.fake_outputs_count + 1) * 80 + extra.size() + (rules.view_tags ? 2 : 0));
  std::uint64_t balance_subtotal = 0, unlocked_balance_subtotal = 0;
  for (std::uint32_t index_minor : subaddr_indices)
  {
    const auto b = balance_per_subaddr.find(index_minor);
    balance_subtotal += b == balance_per_subaddr.end() ? 0 : b->second;
    const auto u = unlocked_balance_per_subaddr.find(index_minor);
    unlocked_balance_subtotal += u == unlocked_balance_per_subaddr.end() ? 0 : u->second.first;
  }
  const std::uint64_t total_needed_money = needed_money + (plan.subtract_fee_from_outputs.size() ? 0 : min_fee);
  WALLET_THROW_IF(total_needed_money > balance_subtotal || min_fee > balance_subtotal, error::not_enough_money,
                  balance_subtotal, needed_money, 0);
  WALLET_THROW_IF(total_needed_money > unlocked_balance_subtotal || min_fee > unlocked_balance_subtotal,
                  error::not_enough_unlocked_money, unlocked_balance_subtotal, needed_money, 0);
  for (std::uint32_t index_minor : subaddr_indices)
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Candidate subaddress index for spending: " << index_minor);
  return unlocked_balance_per_subaddr;
}

// The outputs the plan may spend, non-dust and dust apart, per subaddress, the richest
// subaddress (by unlocked balance) first.
void gather_candidates(const transfer_plan_rules& plan, std::uint32_t subaddr_account,
                       const std::set<std::uint32_t>& subaddr_indices,
                       std::map<std::uint32_t, vivero2::unlocked_entry>& unlocked_balance_per_subaddr,
                       subaddress_candidates& unused_transfers_indices_per_subaddr,
                       subaddress_candidates& unused_dust_indices_per_subaddr)
{
  const vivero2& w = plan.wallet;
  const std::uint64_t fractional_threshold =
    planning::fractional_threshold(plan.rules, plan.use_rct, plan.fake_outputs_count, plan.base_fee);
  std::size_t num_nondust_outputs = 0, num_dust_outputs = 0;
  for (std::size_t i = 0; i < plan.transfers.size(); ++i)
  {
    const transfer_details& td = plan.transfers[i];
    if (w.m_ignore_fractional_outputs && td.amount() < fractional_threshold)
    {
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Ignoring output " << i << " of amount " << print_money(td.amount())
                                                     << " which is below fractional threshold "
                                                     << print_money(fractional_threshold));
      continue;
    }
    if (!planning::spendable_in_account(plan.wallet, td, plan.use_rct, subaddr_account) ||
        subaddr_indices.count(td.m_subaddr_index.minor) == 0)
      continue;
    if (td.amount() > w.m_ignore_outputs_above || td.amount() < w.m_ignore_outputs_below)
    {
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Ignoring output " << i << " of amount " << print_money(td.amount())
                                                     << " which is outside prescribed range ["
                                                     << print_money(w.m_ignore_outputs_below) << ", "
                                                     << print_money(w.m_ignore_outputs_above) << "]");
      continue;
    }
    if (td.is_rct() || zazorededa::is_valid_decomposed_amount(td.amount()))
    {
      add_candidate(unused_transfers_indices_per_subaddr, td.m_subaddr_index.minor, i);
      ++num_nondust_outputs;
    }
    else
    {
      add_candidate(unused_dust_indices_per_subaddr, td.m_subaddr_index.minor, i);
      ++num_dust_outputs;
    }
  }
  auto by_balance = [&unlocked_balance_per_subaddr](const auto& x, const auto& y) {
    return balance_order(x, y, unlocked_balance_per_subaddr);
  };
  std::sort(unused_transfers_indices_per_subaddr.begin(), unused_transfers_indices_per_subaddr.end(), by_balance);
  std::sort(unused_dust_indices_per_subaddr.begin(), unused_dust_indices_per_subaddr.end(), by_balance);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Starting with " << num_nondust_outputs << " non-dust outputs and " << num_dust_outputs
                                              << " dust outputs");
}

// Proposed up front: one output covering everything, or a weakly related pair; their
// subaddress becomes the current one of both candidate lists.
std::vector<std::size_t> preferred_inputs_of(const transfer_plan_rules& plan, std::uint64_t needed_money,
                                             std::uint32_t subaddr_account,
                                             const std::set<std::uint32_t>& subaddr_indices,
                                             subaddress_candidates& unused_transfers_indices_per_subaddr,
                                             subaddress_candidates& unused_dust_indices_per_subaddr)
{
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "checking preferred");
  std::vector<std::size_t> preferred_inputs;
  if (plan.use_rct)
  {
    const std::uint64_t estimated_fee = plan.fee_estimate(2, 2);
    preferred_inputs = plan.wallet.pick_preferred_rct_inputs(
      needed_money + (plan.subtract_fee_from_outputs.size() ? 0 : estimated_fee), subaddr_account, subaddr_indices);
    if (!preferred_inputs.empty())
    {
      std::ostringstream found;
      for (std::size_t i : preferred_inputs)
        found << i << " (" << print_money(plan.transfers[i].amount()) << ") ";
      LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Found preferred rct inputs for rct tx: " << found.str());
      const std::uint32_t minor = plan.transfers[preferred_inputs.front()].m_subaddr_index.minor;
      for (subaddress_candidates* lists : {&unused_transfers_indices_per_subaddr, &unused_dust_indices_per_subaddr})
        if (lists->size() > 1)
          for (std::size_t j = 1; j < lists->size(); ++j)
            if ((*lists)[j].first == minor)
            {
              std::swap((*lists)[0], (*lists)[j]);
              break;
            }
    }
  }
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "done checking preferred");
  return preferred_inputs;
}

// The next input of tx into idx, taken out of the candidate lists: a preferred one, the
// best-valued one while something is owed, or else a second input only when it is cheap
// to hide. False when no second input should be added: the plan stops taking inputs.
bool next_input(const transfer_plan_rules& plan, const transfer_plan_state& s, const TX& tx,
                std::vector<std::size_t>& preferred_inputs, std::vector<std::size_t>& unused_transfers_indices,
                std::vector<std::size_t>& unused_dust_indices, std::size_t& idx)
{
  vivero2& w = plan.wallet;
  const owned_output_list& transfers = plan.transfers;
  if (!preferred_inputs.empty())
  {
    idx = preferred_inputs.back();
    preferred_inputs.pop_back();
    pop_if_present(unused_transfers_indices, idx);
    pop_if_present(unused_dust_indices, idx);
  }
  else if (!s.something_to_pay() && !s.adding_fee)
  {
    std::vector<std::size_t> indices = w.get_only_rct(unused_dust_indices, unused_transfers_indices);
    idx = w.pop_best_value(indices, tx.selected_transfers, true);

    std::uint64_t min_output_value = w.m_min_output_value;
    std::uint32_t min_output_count = w.m_min_output_count;
    if (min_output_value == 0 && min_output_count == 0)
    {
      min_output_value = fallback_min_output_value;
      min_output_count = fallback_min_output_count;
    }
    if (transfers[idx].amount() >= min_output_value)
    {
      const std::size_t large =
        std::count_if(unused_transfers_indices.begin(), unused_transfers_indices.end(),
                      [&](std::size_t i) { return transfers[i].amount() >= min_output_value; });
      if (large < min_output_count)
      {
        LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Second output was not strictly needed, and we're running out of outputs above "
                                     << print_money(min_output_value) << ", not adding");
        return false;
      }
    }
    const float relatedness = w.get_output_relatedness(transfers[idx], transfers[tx.selected_transfers.front()]);
    if (relatedness > second_output_relatedness_threshold)
    {
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY,
                    "Second output was not strictly needed, and relatedness " << relatedness << ", not adding");
      return false;
    }
    pop_if_present(unused_transfers_indices, idx);
    pop_if_present(unused_dust_indices, idx);
  }
  else
    idx = w.pop_best_value(unused_transfers_indices.empty() ? unused_dust_indices : unused_transfers_indices,
                           tx.selected_transfers);
  return true;
}

// The new input's available_amount pays the owed destinations in turn, in full while it
// lasts and the transaction stays under its weight target, then the next one in part.
// True when the transaction ran out of output slots.
bool pay_from_input(const transfer_plan_rules& plan, transfer_plan_state& s, TX& tx, std::uint64_t& available_amount)
{
  std::vector<zazorededa::tx_destination_entry>& dsts = s.dsts;
  const std::vector<std::uint8_t>& extra = plan.extra;
  bool out_of_slots = false;
  while (!dsts.empty() && dsts[0].amount <= available_amount &&
         plan.weight_estimate(tx.selected_transfers.size(), tx.dsts.size() + 1, extra.size()) < plan.tx_weight_target)
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "We can fully pay " << address_text(plan.nettype, dsts[0]) << " for "
                                                   << print_money(dsts[0].amount));
    const bool subtractable = plan.subtract_fee_from_outputs.count(s.request_positions[0]) == 1;
    if (!tx.add(dsts[0], dsts[0].amount, s.original_output_index, plan.merge_destinations, subtractable))
    {
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Didn't pay: ran out of output slots");
      out_of_slots = true;
      break;
    }
    available_amount -= dsts[0].amount;
    dsts[0].amount = 0;
    s.drop_first_destination();
    ++s.original_output_index;
  }
  if (!out_of_slots && available_amount > 0 && !dsts.empty() &&
      plan.weight_estimate(tx.selected_transfers.size(), tx.dsts.size() + 1, extra.size()) < plan.tx_weight_target)
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "We can partially pay " << address_text(plan.nettype, dsts[0]) << " for "
                                                       << print_money(available_amount) << "/"
                                                       << print_money(dsts[0].amount));
    const bool subtractable = plan.subtract_fee_from_outputs.count(s.request_positions[0]) == 1;
    if (tx.add(dsts[0], available_amount, s.original_output_index, plan.merge_destinations, subtractable))
    {
      dsts[0].amount -= available_amount;
      available_amount = 0;
    }
    else
    {
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Didn't pay: ran out of output slots");
      out_of_slots = true;
    }
  }
  return out_of_slots;
}

// Whether tx is to be built now: full, its fee gathered, or nothing more owed or its
// weight at the target (throws when then it pays no one).
bool time_to_build(const transfer_plan_rules& plan, const transfer_plan_state& s, const TX& tx, bool out_of_slots,
                   bool inputs_preferred)
{
  const std::uint64_t upper_transaction_weight_limit = plan.upper_transaction_weight_limit;
  bool try_tx = false;
  if (out_of_slots)
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Transaction is full, will create it and start a new tx");
    try_tx = true;
  }
  else if (inputs_preferred)
    try_tx = false;
  else if (s.adding_fee)
    try_tx = s.available_for_fee >= s.needed_fee;
  else
  {
    const std::uint64_t estimated_rct_tx_weight =
      plan.weight_estimate(tx.selected_transfers.size(), tx.dsts.size() + 1, plan.extra.size());
    try_tx = s.dsts.empty() || estimated_rct_tx_weight >= plan.tx_weight_target;
    WALLET_THROW_IF(try_tx && tx.dsts.empty(), error::tx_too_big, estimated_rct_tx_weight,
                    upper_transaction_weight_limit);
  }
  return try_tx;
}

// tx priced by trial builds: kept, with its fee and rings, when its inputs pay the fee
// (carved from a partial payment where one can give it), a new transaction started when
// more is owed; else the plan switches to gathering fee.
void build_and_keep(const transfer_plan_rules& plan, transfer_plan_state& s, TX& tx)
{
  std::vector<zazorededa::tx_destination_entry>& dsts = s.dsts;
  std::uint64_t& needed_fee = s.needed_fee;
  std::uint64_t& available_for_fee = s.available_for_fee;
  zazorededa::transaction test_tx;
  pending_tx test_ptx;

  const std::uint64_t inputs = planning::inputs_total(plan.transfers, tx.selected_transfers);
  const std::uint64_t outputs = planning::amounts_total(tx.dsts);
  std::size_t num_outputs = tx.dsts.size();
  if (inputs != outputs)
    ++num_outputs; // change
  if (num_outputs < 2)
    ++num_outputs;
  needed_fee = plan.fee_estimate(tx.selected_transfers.size(), num_outputs);
  available_for_fee = carve_fee_from_partial_payment(needed_fee, available_for_fee, dsts, tx, s.original_output_index,
                                                     plan.nettype, test_ptx);

  if (inputs < outputs + (plan.subtract_fee_from_outputs.size() ? 0 : needed_fee))
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "We don't have enough for the basic fee, switching to adding_fee");
    s.adding_fee = true;
    return;
  }
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Trying to create a tx now, with " << tx.dsts.size() << " outputs and "
                                                                << tx.selected_transfers.size() << " inputs");
  auto build_and_price = [&] {
    return planning::build_and_price(plan.wallet, plan.use_rct, plan.rules, tx.get_adjusted_dsts(needed_fee),
                                     tx.selected_transfers, plan.fake_outputs_count, s.outs,
                                     s.valid_public_keys_cache, needed_fee, plan.extra, plan.base_fee,
                                     plan.fee_quantization_mask, test_tx, test_ptx);
  };
  std::uint64_t weight = build_and_price();

  std::uint64_t from_destinations = 0;
  bool any_subtractable = false;
  for (std::size_t i = 0; i < tx.dsts.size(); ++i)
    if (i < tx.fee_paying_dsts.size() && tx.fee_paying_dsts[i])
    {
      any_subtractable = true;
      from_destinations += tx.dsts[i].amount;
    }
  available_for_fee = test_ptx.fee + (any_subtractable ? from_destinations : test_ptx.change_dts.amount) +
                      (test_ptx.dust_in_fee ? 0 : test_ptx.dust);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Made a " << get_weight_string(weight) << " tx, with "
                                       << print_money(available_for_fee) << " available for fee ("
                                       << print_money(needed_fee) << " needed)");
  available_for_fee = carve_fee_from_partial_payment(needed_fee, available_for_fee, dsts, tx, s.original_output_index,
                                                     plan.nettype, test_ptx);

  if (available_for_fee < needed_fee)
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "We could not make a tx, switching to fee accumulation");
    s.adding_fee = true;
    return;
  }
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "We made a tx, adjusting fee and saving it, we need "
                                 << print_money(needed_fee) << " and we have " << print_money(test_ptx.fee));
  // At most 10 rebuilds: with the digit split of pre-RingCT outputs the size, and
  // so the fee, can follow the amounts around.
  std::size_t fee_tries = 0;
  for (; fee_tries < 10; ++fee_tries)
  {
    weight = build_and_price();
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Made an attempt at a  final " << get_weight_string(weight) << " tx, with "
                                                                << print_money(test_ptx.fee) << " fee  and "
                                                                << print_money(test_ptx.change_dts.amount)
                                                                << " change");
    if (test_ptx.fee >= needed_fee)
      break;
  }
  WALLET_THROW_IF(fee_tries == 10, error::wallet_internal_error,
                  "Too many attempts to raise pending tx fee to level of needed fee");
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Made a final " << get_weight_string(weight) << " tx, with "
                                               << print_money(test_ptx.fee) << " fee  and "
                                               << print_money(test_ptx.change_dts.amount) << " change");

  tx.tx = test_tx;
  tx.ptx = test_ptx;
  tx.weight = weight;
  tx.outs = s.outs;
  tx.required_fee = test_ptx.fee;
  s.accumulated_fee += test_ptx.fee;
  s.accumulated_change += test_ptx.change_dts.amount;
  s.adding_fee = false;
  if (!dsts.empty())
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "We have more to pay, starting another tx");
    s.txes.push_back(TX());
    s.original_output_index = 0;
  }
}
} // namespace

std::vector<pending_tx> vivero2::create_transactions_2(std::vector<zazorededa::tx_destination_entry> dsts,
                                                       const std::size_t fake_outputs_count,
                                                       const std::uint32_t priority,
                                                       const std::vector<std::uint8_t>& extra,
                                                       const std::uint32_t subaddr_account,
                                                       std::set<std::uint32_t> subaddr_indices,
                                                       const unique_index_container& subtract_fee_from_outputs,
                                                       plan_facts* facts)
{
  const planning::stack_pages_hold locked_stack;
  planning::device_scope device(m_account.get_device());
  const planning::ring_height_scope ring_heights(*this, facts != nullptr);
  const planning::spent_keys_scope spent_keys(*this);
  const planning::commitments_scope commitments(*this);
  const std::vector<zazorededa::tx_destination_entry> original_dsts = dsts;

  if (m_light_wallet_enabled)
    light_wallet_get_unspent_outs();

  const std::uint64_t upper_transaction_weight_limit = get_upper_transaction_weight_limit();
  const planning::fork_rules rules(*this);
  const bool use_rct = rules.rct;
  const std::uint64_t base_fee = get_base_fee(priority);
  const std::uint64_t fee_quantization_mask = get_fee_quantization_mask();
  const transfer_plan_rules plan{
    {*this, m_transfers, rules, use_rct, fake_outputs_count, extra, base_fee, fee_quantization_mask},
    m_nettype,
    upper_transaction_weight_limit,
    upper_transaction_weight_limit * 2 / 3,
    subtract_fee_from_outputs,
    m_merge_destinations};

  const std::uint64_t needed_money = requested_money(dsts, subtract_fee_from_outputs, m_nettype);
  transfer_plan_state s;
  s.dsts = std::move(dsts);
  // Where each remaining destination stood in the request; moved together with dsts.
  s.request_positions.resize(s.dsts.size());
  for (std::size_t i = 0; i < s.dsts.size(); ++i)
    s.request_positions[i] = static_cast<std::uint32_t>(i);

  std::map<std::uint32_t, unlocked_entry> unlocked_balance_per_subaddr =
    check_balances(plan, needed_money, subaddr_account, subaddr_indices);

  subaddress_candidates unused_transfers_indices_per_subaddr, unused_dust_indices_per_subaddr;
  gather_candidates(plan, subaddr_account, subaddr_indices, unlocked_balance_per_subaddr,
                    unused_transfers_indices_per_subaddr, unused_dust_indices_per_subaddr);
  if (unused_dust_indices_per_subaddr.empty() && unused_transfers_indices_per_subaddr.empty())
    return {};
  // Both lists always have a current pair.
  if (unused_transfers_indices_per_subaddr.empty())
    unused_transfers_indices_per_subaddr.emplace_back(0, std::vector<std::size_t>{});
  if (unused_dust_indices_per_subaddr.empty())
    unused_dust_indices_per_subaddr.emplace_back(0, std::vector<std::size_t>{});
  auto unused_transfers_indices = [&]() -> std::vector<std::size_t>& {
    return unused_transfers_indices_per_subaddr.front().second;
  };
  auto unused_dust_indices = [&]() -> std::vector<std::size_t>& { return unused_dust_indices_per_subaddr.front().second; };

  std::vector<std::size_t> preferred_inputs =
    preferred_inputs_of(plan, needed_money, subaddr_account, subaddr_indices, unused_transfers_indices_per_subaddr,
                        unused_dust_indices_per_subaddr);
  device.set_mode(hw::device::TRANSACTION_CREATE_FAKE);

  while (s.something_to_pay() || s.adding_fee || !preferred_inputs.empty() ||
         should_pick_a_second_output(use_rct, s.txes.back().selected_transfers.size(), unused_transfers_indices(),
                                     unused_dust_indices()))
  {
    TX& tx = s.txes.back();

    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Start of loop with " << unused_transfers_indices().size() << " "
                                                     << unused_dust_indices().size() << ", tx.dsts.size() "
                                                     << tx.dsts.size());
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "unused_transfers_indices: " << strjoin(unused_transfers_indices(), " "));
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "unused_dust_indices: " << strjoin(unused_dust_indices(), " "));
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "dsts size " << s.dsts.size() << ", first "
                                            << (s.dsts.empty() ? std::string("-") : print_money(s.dsts[0].amount)));
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "adding_fee " << s.adding_fee << ", use_rct " << use_rct);

    if (unused_transfers_indices().empty() && unused_dust_indices().empty())
    {
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "No more outputs to choose from");
      const std::uint64_t accumulated_fee = s.accumulated_fee, needed_fee = s.needed_fee;
      WALLET_THROW_IF(1, error::tx_not_possible, unlocked_balance(subaddr_account, false), needed_money,
                      accumulated_fee + needed_fee);
    }

    std::size_t idx = 0;
    if (!next_input(plan, s, tx, preferred_inputs, unused_transfers_indices(), unused_dust_indices(), idx))
      break;

    const transfer_details& td = m_transfers[idx];
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Picking output " << idx << ", amount " << print_money(td.amount()) << ", ki "
                                                 << td.m_key_image);
    tx.selected_transfers.push_back(idx);
    std::uint64_t available_amount = td.amount();
    s.outs.clear();

    bool out_of_slots = false;
    if (s.adding_fee)
    {
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "We need more fee, adding it to fee");
      s.available_for_fee += available_amount;
    }
    else
      out_of_slots = pay_from_input(plan, s, tx, available_amount);

    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Considering whether to create a tx now, " << tx.selected_transfers.size()
                                                                         << " inputs, tx limit "
                                                                         << upper_transaction_weight_limit);
    if (time_to_build(plan, s, tx, out_of_slots, !preferred_inputs.empty()))
      build_and_keep(plan, s, tx);

    // A subaddress whose outputs ran out gives way to the next one.
    if (s.something_to_pay() || s.adding_fee)
    {
      if (unused_transfers_indices().empty() && unused_transfers_indices_per_subaddr.size() > 1)
        unused_transfers_indices_per_subaddr.erase(unused_transfers_indices_per_subaddr.begin());
      if (unused_dust_indices().empty() && unused_dust_indices_per_subaddr.size() > 1)
        unused_dust_indices_per_subaddr.erase(unused_dust_indices_per_subaddr.begin());
    }
  }

  // The last builds are real; they reuse the rings chosen while planning.
  std::vector<pending_tx> ptx_vector = planning::build_for_real(
    *this, device, s.txes, use_rct, rules, fake_outputs_count, s.valid_public_keys_cache, extra, m_transfers,
    s.accumulated_fee, s.accumulated_change, [](const TX& tx) { return tx.get_adjusted_dsts(tx.required_fee); });

  WALLET_THROW_IF(!sanity_check(ptx_vector, original_dsts, subtract_fee_from_outputs), error::wallet_internal_error,
                  "Created transaction(s) failed sanity check");
  if (facts)
    note_plan_facts(ptx_vector, ring_heights.heights(), *facts);
  return ptx_vector;
}

} // namespace tools
