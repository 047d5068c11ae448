// The sweep planner: chosen owned outputs are spent whole and everything left after the
// fees goes to one address, in as many transactions as the weight limit needs and, within
// each, in the requested number of equal outputs. Three entry points choose the outputs
// (all of an account, one key image, the unmixable ones); create_transactions_from builds.
//
// Nothing of a plan outlives the call; the device goes back to mode none on every exit.
#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <utility>

#include "crypto/random.h"
#include "orvik/log.h"
#include "wallet/spend/relatedness_picks.h"
#include "wallet/spend/ring_fetch_sharing.h"
#include "wallet/spend/tx_planning.h"
#include "wallet/spend/tx_size_estimate.h"
#include "zazorededa_basic/money.h"

namespace tools
{
using zazorededa::print_money;

namespace
{
bool non_dust(const transfer_details& td)
{
  return td.is_rct() || zazorededa::is_valid_decomposed_amount(td.amount());
}

// What pricing one sweep transaction takes from its plan.
struct sweep_pricing : planning::plan_basis
{
  // Outputs asked for, and the output of 1 to the address each is sized with.
  std::size_t outputs;
  const zazorededa::tx_destination_entry& sizing_output;
};

// tx sized with outputs of 1 and priced with trial builds until the fee settles; its
// rings are fetched already, so nothing here asks the node or the cache.
void price_sweep_tx(const sweep_pricing& p, TX& tx)
{
  zazorededa::transaction test_tx;
  pending_tx test_ptx;
  vivero2::checked_key_set no_fetch;
  const std::uint64_t inputs = planning::inputs_total(p.transfers, tx.selected_transfers);
  std::size_t num_outputs = tx.dsts.size();
  if (inputs != planning::amounts_total(tx.dsts))
    ++num_outputs;
  if (num_outputs < 2)
    ++num_outputs;
  std::uint64_t needed_fee = vivero2::estimate_fee(
    p.rules.per_byte_fee, p.use_rct, static_cast<int>(tx.selected_transfers.size()),
    static_cast<int>(p.fake_outputs_count), static_cast<int>(num_outputs), p.extra.size(), p.rules.bulletproof,
    p.rules.clsag, p.rules.bulletproof_plus, p.rules.view_tags, p.base_fee, p.fee_quantization_mask);

  // One output fewer at first when several are asked for.
  for (std::size_t n = 0; n < (p.outputs > 1 ? p.outputs - 1 : p.outputs); ++n)
    tx.dsts.push_back(p.sizing_output);

  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Trying to create a tx now, with " << tx.dsts.size() << " destinations and "
                                                              << tx.selected_transfers.size() << " outputs");
  auto build_and_price = [&] {
    return planning::build_and_price(p.wallet, p.use_rct, p.rules, tx.dsts, tx.selected_transfers,
                                     p.fake_outputs_count, tx.outs, no_fetch, needed_fee, p.extra, p.base_fee,
                                     p.fee_quantization_mask, test_tx, test_ptx);
  };
  std::uint64_t weight = build_and_price();
  const std::uint64_t available_for_fee =
    test_ptx.fee + test_ptx.change_dts.amount + planning::amounts_total(test_ptx.user_dests);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Made a " << get_weight_string(weight) << " tx, with " << print_money(available_for_fee)
                                     << " available for fee (" << print_money(needed_fee) << " needed)");

  if (p.outputs > 1)
    tx.dsts.push_back(p.sizing_output);

  WALLET_THROW_IF(needed_fee > available_for_fee, error::wallet_internal_error, "Transaction cannot pay for itself");

  planning::settle_sweep_fee(tx.dsts, available_for_fee, needed_fee, test_ptx.fee, [&] {
    weight = build_and_price();
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Made an attempt at a final " << get_weight_string(weight) << " tx, with "
                                                           << print_money(test_ptx.fee) << " fee  and "
                                                           << print_money(test_ptx.change_dts.amount)
                                                           << " change");
    return planning::fee_of_build{test_ptx.fee, needed_fee};
  });

  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Made a final " << get_weight_string(weight) << " tx, with " << print_money(test_ptx.fee)
                                           << " fee  and " << print_money(test_ptx.change_dts.amount) << " change");
  tx.tx = std::move(test_tx);
  tx.ptx = std::move(test_ptx);
  tx.weight = weight;
  tx.required_fee = tx.ptx.fee;
}
// Which inputs each transaction spends, from the estimates alone: inputs are added, dust
// in turn once what is gathered pays its way, until a transaction's estimate reaches two
// thirds of the weight limit; the candidate lists are emptied.
std::vector<TX> choose_sweep_inputs(const planning::plan_basis& p, std::uint64_t upper_transaction_weight_limit,
                                    std::vector<std::size_t>& unused_transfers_indices,
                                    std::vector<std::size_t>& unused_dust_indices)
{
  const std::uint64_t tx_weight_target = upper_transaction_weight_limit * 2 / 3;
  std::vector<TX> txes(1);
  std::uint64_t accumulated_outputs = 0;
  candidates_by_relatedness transfers_left(p.transfers, unused_transfers_indices),
    dust_left(p.transfers, unused_dust_indices);

  while (!unused_dust_indices.empty() || !unused_transfers_indices.empty())
  {
    TX& tx = txes.back();

    // Past this much gathered, dust is worth adding: it pays at least its own way.
    std::uint64_t fee_dust_threshold;
    if (p.wallet.use_fork_rules(8, 0))
    {
      const std::uint64_t weight =
        p.weight_estimate(tx.selected_transfers.size() + 1, tx.dsts.size() + 1, p.extra.size());
      fee_dust_threshold =
        (weight * p.base_fee + p.fee_quantization_mask - 1) / p.fee_quantization_mask * p.fee_quantization_mask;
    }
    else
      fee_dust_threshold = p.base_fee * (upper_transaction_weight_limit + 1023) / 1024;

    bool from_dust;
    if (unused_transfers_indices.empty())
      from_dust = true;
    else if (unused_dust_indices.empty())
      from_dust = false;
    else
      from_dust = (tx.selected_transfers.size() & 1) || accumulated_outputs > fee_dust_threshold;
    const std::size_t idx = (from_dust ? dust_left : transfers_left).pop();

    const transfer_details& td = p.transfers[idx];
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Picking output " << idx << ", amount " << print_money(td.amount()));
    tx.selected_transfers.push_back(idx);
    transfers_left.selected(idx);
    dust_left.selected(idx);
    accumulated_outputs += td.amount();

    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Considering whether to create a tx now, " << tx.selected_transfers.size()
                                                                       << " inputs, tx limit "
                                                                       << upper_transaction_weight_limit);
    if ((!unused_dust_indices.empty() || !unused_transfers_indices.empty()) &&
        p.weight_estimate(tx.selected_transfers.size(), tx.dsts.size() + 2, p.extra.size()) < tx_weight_target)
      continue;
    if (!unused_transfers_indices.empty() || !unused_dust_indices.empty())
    {
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "We have more to pay, starting another tx");
      txes.push_back(TX());
      transfers_left.restart();
      dust_left.restart();
    }
  }
  return txes;
}

} // namespace

std::vector<pending_tx> vivero2::create_transactions_all(std::uint64_t below,
                                                         const zazorededa::account_public_address& address,
                                                         bool is_subaddress, const std::size_t outputs,
                                                         const std::size_t fake_outputs_count,
                                                         const std::uint32_t priority,
                                                         const std::vector<std::uint8_t>& extra,
                                                         std::uint32_t subaddr_account,
                                                         std::set<std::uint32_t> subaddr_indices,
                                                         plan_facts* facts)
{
  const planning::fork_rules rules(*this);
  const bool use_rct = rules.rct;
  const std::uint64_t base_fee = get_base_fee(priority);
  const std::uint64_t fractional_threshold =
    planning::fractional_threshold(rules, use_rct, fake_outputs_count, base_fee);
  WALLET_THROW_IF(unlocked_balance(subaddr_account, false) == 0, error::wallet_internal_error,
                  "No unlocked balance in the specified account");

  // Per minor index: (non-dust, dust).
  std::map<std::uint32_t, std::pair<std::vector<std::size_t>, std::vector<std::size_t>>>
    unused_transfer_dust_indices_per_subaddr;
  bool fund_found = false;
  for (std::size_t i = 0; i < m_transfers.size(); ++i)
  {
    const transfer_details& td = m_transfers[i];
    if (m_ignore_fractional_outputs && td.amount() < fractional_threshold)
    {
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Ignoring output " << i << " of amount " << print_money(td.amount())
                                                   << " which is below threshold "
                                                   << print_money(fractional_threshold));
      continue;
    }
    if (!planning::spendable_in_account(*this, td, use_rct, subaddr_account) ||
        (!subaddr_indices.empty() && subaddr_indices.count(td.m_subaddr_index.minor) == 0))
      continue;
    fund_found = true;
    if (below == 0 || td.amount() < below)
    {
      auto& lists = unused_transfer_dust_indices_per_subaddr[td.m_subaddr_index.minor];
      (non_dust(td) ? lists.first : lists.second).push_back(i);
    }
  }
  WALLET_THROW_IF(!fund_found, error::wallet_internal_error, "No unlocked balance in the specified subaddress(es)");
  WALLET_THROW_IF(unused_transfer_dust_indices_per_subaddr.empty(), error::wallet_internal_error,
                  "The smallest amount found is not below the specified threshold");

  std::vector<std::size_t> unused_transfers_indices, unused_dust_indices;
  if (!subaddr_indices.empty())
  {
    for (const auto& entry : unused_transfer_dust_indices_per_subaddr)
    {
      unused_transfers_indices.insert(unused_transfers_indices.end(), entry.second.first.begin(),
                                      entry.second.first.end());
      unused_dust_indices.insert(unused_dust_indices.end(), entry.second.second.begin(), entry.second.second.end());
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Spending from subaddress index " << entry.first);
    }
  }
  else
  {
    // One subaddress, so that the sweep links no subaddresses together; the main address
    // only when nothing else holds funds.
    if (unused_transfer_dust_indices_per_subaddr.count(0) == 1 && unused_transfer_dust_indices_per_subaddr.size() > 1)
      unused_transfer_dust_indices_per_subaddr.erase(0);
    crypto::random_device random;
    std::uniform_int_distribution<std::size_t> position(0, unused_transfer_dust_indices_per_subaddr.size() - 1);
    auto chosen = unused_transfer_dust_indices_per_subaddr.begin();
    std::advance(chosen, position(random));
    unused_transfers_indices = chosen->second.first;
    unused_dust_indices = chosen->second.second;
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Spending from subaddress index " << chosen->first);
  }
  return create_transactions_from(address, is_subaddress, outputs, unused_transfers_indices, unused_dust_indices,
                                  fake_outputs_count, priority, extra, false, facts);
}

std::vector<pending_tx> vivero2::create_transactions_single(const crypto::key_image& ki,
                                                            const zazorededa::account_public_address& address,
                                                            bool is_subaddress, const std::size_t outputs,
                                                            const std::size_t fake_outputs_count,
                                                            const std::uint32_t priority,
                                                            const std::vector<std::uint8_t>& extra,
                                                            plan_facts* facts)
{
  const bool use_rct = use_fork_rules(4, 0);
  std::vector<std::size_t> unused_transfers_indices, unused_dust_indices;
  for (std::size_t i = 0; i < m_transfers.size(); ++i)
  {
    const transfer_details& td = m_transfers[i];
    if (!td.m_key_image_known || td.m_key_image != ki || is_spent(td, false) || frozen(td) ||
        !is_transfer_unlocked(td) || (!use_rct && td.is_rct()))
      continue;
    (non_dust(td) ? unused_transfers_indices : unused_dust_indices).push_back(i);
    break;
  }
  return create_transactions_from(address, is_subaddress, outputs, unused_transfers_indices, unused_dust_indices,
                                  fake_outputs_count, priority, extra, false, facts);
}

std::vector<pending_tx> vivero2::create_unmixable_sweep_transactions()
{
  const std::uint64_t base_fee = get_base_fee(1);
  const std::vector<std::size_t> unmixable = select_available_unmixable_outputs();
  if (unmixable.empty())
    return {};
  std::vector<std::size_t> unused_transfers_indices, unused_dust_indices;
  for (std::size_t i : unmixable)
    (m_transfers[i].amount() < base_fee ? unused_dust_indices : unused_transfers_indices).push_back(i);
  return create_transactions_from(m_account.get_keys().m_account_address, false, 1, unused_transfers_indices,
                                  unused_dust_indices, 0, 1, std::vector<std::uint8_t>(), true);
}

std::vector<pending_tx> vivero2::create_transactions_from(const zazorededa::account_public_address& address,
                                                          bool is_subaddress, const std::size_t outputs,
                                                          std::vector<std::size_t> unused_transfers_indices,
                                                          std::vector<std::size_t> unused_dust_indices,
                                                          const std::size_t fake_outputs_count,
                                                          const std::uint32_t priority,
                                                          const std::vector<std::uint8_t>& extra,
                                                          bool rct_without_decoys, plan_facts* facts)
{
  planning::device_scope device(m_account.get_device());
  const planning::ring_height_scope ring_heights(*this, facts != nullptr);
  const planning::spent_keys_scope spent_keys(*this);

  const std::uint64_t upper_transaction_weight_limit = get_upper_transaction_weight_limit();
  const planning::fork_rules rules(*this);
  const bool use_rct = (fake_outputs_count > 0 || rct_without_decoys) && rules.rct;
  const std::uint64_t base_fee = get_base_fee(priority);
  const std::uint64_t fee_quantization_mask = get_fee_quantization_mask();

  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Starting with " << unused_transfers_indices.size() << " non-dust outputs and "
                                            << unused_dust_indices.size() << " dust outputs");
  if (unused_dust_indices.empty() && unused_transfers_indices.empty())
    return {};

  // The inputs of every transaction are chosen first; the transactions are then priced
  // and built each on its own.
  std::uint64_t accumulated_fee = 0, accumulated_change = 0;
  checked_key_set valid_public_keys_cache;
  device.set_mode(hw::device::TRANSACTION_CREATE_FAKE);
  const planning::plan_basis basis{*this, m_transfers, rules, use_rct, fake_outputs_count, extra,
                                   base_fee, fee_quantization_mask};
  std::vector<TX> txes = choose_sweep_inputs(basis, upper_transaction_weight_limit, unused_transfers_indices,
                                             unused_dust_indices);

  zazorededa::tx_destination_entry sizing_output;
  sizing_output.amount = 1;
  sizing_output.addr = address;
  sizing_output.is_subaddress = is_subaddress;


  const sweep_pricing pricing{basis, outputs, sizing_output};
  const auto price = [&pricing](TX& tx) { price_sweep_tx(pricing, tx); };

  planning::transaction_builds builds(txes.size(), m_account.get_device().signs_on_any_thread() && !m_multisig);
  const auto fetch_rings = [&](TX& tx, checked_key_set& checked_keys) {
    const bool all_rct = std::all_of(tx.selected_transfers.begin(), tx.selected_transfers.end(),
                                     [&](std::uint64_t t) { return m_transfers[t].is_rct(); });
    get_outs(tx.outs, tx.selected_transfers, fake_outputs_count, use_rct && all_rct, checked_keys);
  };
  if (builds.on_pool() && !m_light_wallet_enabled)
  {
    // Several transactions fetch their rings at once, each drawing from its own stream, and
    // each is priced as soon as its rings are in.
    ring_fetch_sharing sharing;
    // The RingCT distribution once for them all, outside every transaction's stream.
    const bool needs_rct_distribution =
      fake_outputs_count > 0 && std::any_of(txes.begin(), txes.end(), [&](const TX& tx) {
        return std::any_of(tx.selected_transfers.begin(), tx.selected_transfers.end(),
                           [&](std::size_t t) { return m_transfers[t].is_rct(); });
      });
    if (needs_rct_distribution)
    {
      std::uint64_t start_height = 0;
      std::vector<std::uint64_t> totals;
      const bool obtained = get_rct_distribution(start_height, totals);
      sharing.keep_rct_distribution(obtained, std::move(totals));
    }
    builds.run_each([&](std::size_t i) {
      const ring_fetch_sharing::use shared(sharing);
      checked_key_set checked_keys;
      fetch_rings(txes[i], checked_keys);
      price(txes[i]);
    });
  }
  else
  {
    // The rings are fetched in turn, in plan order; each transaction is priced as soon as
    // its rings are in, beside the next one's fetch.
    for (std::size_t i = 0; i < txes.size() && !builds.failed(); ++i)
    {
      TX& tx = txes[i];
      if (builds.fetch(i, [&] { fetch_rings(tx, valid_public_keys_cache); }))
        builds.run(i, [&price, &tx] { price(tx); });
    }
    builds.finish();
  }
  for (const TX& tx : txes)
  {
    accumulated_fee += tx.ptx.fee;
    accumulated_change += tx.ptx.change_dts.amount;
  }

  // The last builds are real; they reuse the rings chosen while planning.
  std::vector<pending_tx> ptx_vector =
    planning::build_for_real(*this, device, txes, use_rct, rules, fake_outputs_count, valid_public_keys_cache, extra,
                             m_transfers, accumulated_fee, accumulated_change, [](const TX& tx) { return tx.dsts; },
                             &builds);

  // Everything the inputs held, less the fees, must arrive.
  std::uint64_t swept_total = 0;
  for (const TX& tx : txes)
    swept_total += planning::inputs_total(m_transfers, tx.selected_transfers) - tx.ptx.fee;
  zazorededa::tx_destination_entry swept;
  swept.amount = swept_total;
  swept.addr = address;
  swept.is_subaddress = is_subaddress;
  swept.is_integrated = false;
  const std::vector<zazorededa::tx_destination_entry> synthetic_dsts{swept};
  if (!sanity_check(ptx_vector, synthetic_dsts, unique_index_container{}))
    WALLET_THROW_AT_SITE_("!sanity_check(ptx_vector, synthetic_dsts). THROW EXCEPTION: error::wallet_internal_error",
                          error::wallet_internal_error, "Created transaction(s) failed sanity check");
  if (facts)
    note_plan_facts(ptx_vector, ring_heights.heights(), *facts);
  return ptx_vector;
}

} // namespace tools
