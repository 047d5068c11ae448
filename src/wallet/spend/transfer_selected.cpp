// One transaction from a settled choice: the destinations, the owned outputs that pay for
// them, the decoy count and the fee. The RingCT builder adds one change output (or, for a
// single destination without change, one of amount 0 to a throw-away address so that the
// transaction still has two outputs); the pre-RingCT builder splits every amount into
// decimal digits and turns the low digits of the change into dust. Neither chooses
// anything, and neither writes the pending record before every check has passed.
//
// In a multisig wallet the multisig builder makes the RingCT transaction, and the proposer
// adds its first partial signature to one signing attempt per set of co-signers left out.
// Its own nonces are fresh and wiped after use; each co-signer nonce pair serves one
// attempt only.
//
// Log lines list each input's ring and amount, never which member is the one spent: a
// debug log of a wallet must not undo what the ring hides.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <variant>

#include "common/combinator.h"
#include "multisig/multisig_tx_builder_ringct.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "orvik/scope_leave_handler.h"
#include "ringct/rctOps.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_core/tx_construction.h"

namespace tools
{
namespace
{
using destinations = std::vector<zazorededa::tx_destination_entry>;

// Fee plus every destination; refuses a zero amount and a sum past 2^64 - 1.
std::uint64_t needed_money_of(const destinations& dsts, std::uint64_t fee, zazorededa::network_type nettype)
{
  std::uint64_t needed_money = fee;
  for (const auto& dt : dsts)
  {
    WALLET_THROW_IF(0 == dt.amount, error::zero_amount);
    needed_money += dt.amount;
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "transfer: adding " << zazorededa::print_money(dt.amount) << ", for a total of "
                                                        << zazorededa::print_money(needed_money));
    WALLET_THROW_IF(needed_money < dt.amount, error::tx_sum_overflow, dsts, fee, nettype);
  }
  return needed_money;
}

// The commitment of owned output idx; a plan's builds make it once (kept).
rct::key commitment_of(const transfer_details& td, std::uint64_t idx, std::map<std::size_t, rct::key>* kept)
{
  if (!kept)
    return rct::commit(td.amount(), td.m_mask);
  const auto found = kept->find(idx);
  if (found != kept->end())
    return found->second;
  return kept->emplace(idx, rct::commit(td.amount(), td.m_mask)).first->second;
}

// The input spending td over the first fake_outputs_count + 1 members of ring, the real
// member rebuilt from the wallet's own key and commitment. Only RingCT signing reads the
// mask.
zazorededa::tx_source_entry source_of(const transfer_details& td, std::uint64_t idx,
                                      const std::vector<ring_member_entry>& ring, std::size_t fake_outputs_count,
                                      bool for_rct, std::map<std::size_t, rct::key>* kept_commitments)
{
  zazorededa::tx_source_entry src;
  src.amount = td.amount();
  src.is_rct = td.is_rct();
  for (std::size_t n = 0; n <= fake_outputs_count; ++n)
  {
    const ring_member_entry& m = ring[n];
    src.outputs.emplace_back(std::get<0>(m), rct::ctkey{rct::pk2rct(std::get<1>(m)), std::get<2>(m)});
  }
  const std::uint64_t real_index = td.m_global_output_index;
  const auto it_to_replace =
    std::find_if(src.outputs.begin(), src.outputs.end(),
                 [real_index](const zazorededa::tx_source_entry::output_entry& a) { return a.first == real_index; });
  WALLET_THROW_IF(it_to_replace == src.outputs.end(), error::wallet_internal_error, "real output not found");
  it_to_replace->second = rct::ctkey{rct::pk2rct(td.get_public_key()), commitment_of(td, idx, kept_commitments)};
  src.real_output_tx_key = zazorededa::get_tx_pub_key_from_extra(td.m_tx, td.m_pk_index);
  src.real_output_additional_tx_keys = zazorededa::get_additional_tx_pub_keys_from_extra(td.m_tx);
  src.real_output = static_cast<std::uint64_t>(it_to_replace - src.outputs.begin());
  src.real_output_in_tx_index = td.m_internal_output_index;
  if (for_rct)
    src.mask = td.m_mask;
  src.multisig_data = rct::multisig_kLRki{};
  return src;
}

// What both builders do once the amounts are checked: the selected outputs' sum against
// what is needed, the one account they all come from, their rings (fetch_rings(rct) fills
// outs when it is empty) and one prepared input each. The owned outputs keep the engine's
// member name so that the logged conditions read the same as the builders' own.
struct prepared_inputs
{
  std::uint64_t found_money = 0;
  std::uint32_t subaddr_account = 0;
  std::vector<zazorededa::tx_source_entry> sources;
};
template <typename F>
prepared_inputs prepare_inputs(const owned_output_list& m_transfers, const std::vector<std::uint64_t>& selected_transfers,
                               std::size_t fake_outputs_count, std::vector<std::vector<ring_member_entry>>& outs,
                               std::uint64_t needed_money, std::uint64_t fee, bool for_rct,
                               std::map<std::size_t, rct::key>* kept_commitments, const F& fetch_rings)
{
  prepared_inputs p;
  std::uint64_t& found_money = p.found_money;
  bool all_rct = true;
  for (const std::uint64_t idx : selected_transfers)
  {
    found_money += m_transfers[idx].amount();
    all_rct = all_rct && m_transfers[idx].is_rct();
  }
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "wanted " << zazorededa::print_money(needed_money) << ", found "
                                            << zazorededa::print_money(found_money) << ", fee "
                                            << zazorededa::print_money(fee));
  WALLET_THROW_IF(found_money < needed_money, error::not_enough_unlocked_money, found_money, needed_money - fee, fee);

  const std::uint32_t subaddr_account = m_transfers[selected_transfers.at(0)].m_subaddr_index.major;
  for (auto i = selected_transfers.begin() + 1; i != selected_transfers.end(); ++i)
    WALLET_THROW_IF(subaddr_account != m_transfers[*i].m_subaddr_index.major, error::wallet_internal_error,
                    "the tx uses funds from multiple accounts");
  p.subaddr_account = subaddr_account;

  // Clear amounts get no statistical ring check.
  if (outs.empty())
    fetch_rings(for_rct && all_rct);

  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "preparing outputs");
  for (std::size_t out_index = 0; out_index < selected_transfers.size(); ++out_index)
  {
    // The pre-RingCT builder too refuses a missing or short ring rather than read past it.
    WALLET_THROW_IF(outs.size() < out_index + 1, error::wallet_internal_error, "outs.size() < out_index + 1");
    WALLET_THROW_IF(outs[out_index].size() < fake_outputs_count + 1, error::wallet_internal_error,
                    "fake_outputs_count > random outputs found");
    const std::uint64_t idx = selected_transfers[out_index];
    p.sources.push_back(source_of(m_transfers[idx], idx, outs[out_index], fake_outputs_count, for_rct,
                                  kept_commitments));
    detail::print_source_entry(p.sources.back());
  }
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "outputs prepared");
  return p;
}

std::string indices_text(const std::vector<std::uint64_t>& indices)
{
  std::ostringstream ss;
  for (std::size_t i = 0; i < indices.size(); ++i)
    ss << (i ? " " : "") << indices[i];
  return ss.str();
}

// The destinations and the change: the change to the account's main subaddress, or,
// when nothing is left over and only one destination is paid, 0 to an address nobody
// holds, so that every transaction has two outputs at least.
destinations with_change(const vivero2& wallet, const destinations& dsts, std::uint64_t change,
                         std::uint32_t subaddr_account, zazorededa::tx_destination_entry& change_dts)
{
  destinations splitted_dsts = dsts;
  change_dts.amount = change;
  if (change_dts.amount == 0)
  {
    if (splitted_dsts.size() == 1)
    {
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "generating dummy address for 0 change");
      zazorededa::account_base dummy;
      dummy.generate();
      change_dts.addr = dummy.get_keys().m_account_address;
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "generated dummy address for 0 change");
      splitted_dsts.push_back(change_dts);
    }
  }
  else
  {
    change_dts.addr = wallet.get_subaddress({subaddr_account, 0});
    change_dts.is_subaddress = subaddr_account != 0;
    splitted_dsts.push_back(change_dts);
  }
  return splitted_dsts;
}

// Construction sorts its inputs: for each input of the transaction, which prepared
// source (in sources_copy) it is.
std::vector<std::size_t> construction_order_of(const std::vector<zazorededa::tx_source_entry>& sources,
                                               const std::vector<zazorededa::tx_source_entry>& sources_copy)
{
  std::vector<std::size_t> ins_order;
  for (std::size_t n = 0; n < sources.size(); ++n)
  {
    const rct::key& spent = sources[n].outputs[sources[n].real_output].second.dest;
    for (std::size_t idx = 0; idx < sources_copy.size(); ++idx)
    {
      WALLET_THROW_IF((size_t)sources_copy[idx].real_output >= sources_copy[idx].outputs.size(),
                      error::wallet_internal_error, "Invalid real_output");
      if (sources_copy[idx].outputs[sources_copy[idx].real_output].second.dest == spent)
        ins_order.push_back(idx);
    }
  }
  WALLET_THROW_IF(ins_order.size() != sources.size(), error::wallet_internal_error,
                  "Failed to work out sources permutation");
  return ins_order;
}
} // namespace

// "<key image> " per input, in input order; refuses an input that spends no output.
std::string vivero2::key_image_list_of(const zazorededa::transaction& tx)
{
  std::string key_images;
  bool all_are_txin_to_key = true;
  for (const auto& in : tx.vin)
  {
    const auto* to_key = std::get_if<zazorededa::txin_to_key>(&in);
    if (!to_key)
    {
      const char* kind = std::visit([](const auto& v) { return typeid(v).name(); }, in);
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "wrong variant type: " << kind << ", expected "
                                                            << typeid(zazorededa::txin_to_key).name());
      all_are_txin_to_key = false;
      break;
    }
    key_images += "<" + orvik::to_hex::string(orvik::as_byte_span(to_key->k_image)) + "> ";
  }
  WALLET_THROW_IF(!all_are_txin_to_key, error::unexpected_txin_type, tx);
  return key_images;
}

namespace detail
{
void digit_split_strategy(const std::vector<zazorededa::tx_destination_entry>& dsts,
                          const zazorededa::tx_destination_entry& change_dst, std::uint64_t dust_threshold,
                          std::vector<zazorededa::tx_destination_entry>& splitted_dsts,
                          std::vector<zazorededa::tx_destination_entry>& dust_dsts)
{
  splitted_dsts.clear();
  dust_dsts.clear();
  // Lowest digit first; the place value wraps only after the last digit was taken.
  auto each_chunk = [](std::uint64_t amount, const auto& take) {
    for (std::uint64_t place = 1; amount != 0; amount /= 10, place *= 10)
      if (amount % 10 != 0)
        take((amount % 10) * place);
  };
  auto chunk_to = [](const zazorededa::account_public_address& addr, bool is_subaddress, std::uint64_t amount) {
    zazorededa::tx_destination_entry d;
    d.amount = amount;
    d.addr = addr;
    d.is_subaddress = is_subaddress;
    return d;
  };
  for (const auto& de : dsts)
    each_chunk(de.amount,
               [&](std::uint64_t chunk) { splitted_dsts.push_back(chunk_to(de.addr, de.is_subaddress, chunk)); });
  each_chunk(change_dst.amount, [&](std::uint64_t chunk) {
    (chunk <= dust_threshold ? dust_dsts : splitted_dsts).push_back(chunk_to(change_dst.addr, false, chunk));
  });
}

void print_source_entry(const zazorededa::tx_source_entry& src)
{
  // The ring in its own order, with nothing that singles out the member spent.
  std::string indexes;
  for (const auto& o : src.outputs)
    indexes += std::to_string(o.first) + " ";
  LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "amount=" << zazorededa::print_money(src.amount) << ", indexes: " << indexes);
}
} // namespace detail

void vivero2::transfer_selected_rct(std::vector<zazorededa::tx_destination_entry> dsts,
                                    const std::vector<std::uint64_t>& selected_transfers,
                                    std::size_t fake_outputs_count, std::vector<std::vector<ring_member_entry>>& outs,
                                    checked_key_set& valid_public_keys_cache, std::uint64_t fee,
                                    const std::vector<std::uint8_t>& extra, zazorededa::transaction& tx,
                                    pending_tx& ptx, const rct::RCTConfig& rct_config, bool use_view_tags)
{
  WALLET_THROW_IF(dsts.empty(), error::zero_destination);
  const std::uint64_t upper_transaction_weight_limit = get_upper_transaction_weight_limit();

  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "transfer_selected_rct: starting with fee " << zazorededa::print_money(fee));
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "selected transfers: " << indices_text(selected_transfers));
  const std::uint64_t needed_money = needed_money_of(dsts, fee, m_nettype);

  // Co-signers whose nonces this wallet holds; one signing attempt per way of leaving out
  // the ones a threshold does not need.
  std::vector<std::unordered_set<crypto::public_key>> ignore_sets;
  if (m_multisig && !m_transfers.empty())
  {
    const crypto::public_key local_signer = get_multisig_signer_public_key();
    std::size_t n_available_signers = 1;
    std::vector<crypto::public_key> usable_signers;
    for (const crypto::public_key& signer : m_multisig_signers)
    {
      if (signer == local_signer)
        continue;
      for (const multisig_info& info : m_transfers[0].m_multisig_info)
        if (info.m_signer == signer)
        {
          usable_signers.push_back(signer);
          ++n_available_signers;
          break;
        }
    }
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "We can use " << n_available_signers << "/" << m_multisig_signers.size()
                                                  << " other signers");
    WALLET_THROW_IF(n_available_signers < m_multisig_threshold, error::multisig_import_needed);
    if (n_available_signers > m_multisig_threshold)
    {
      tools::Combinator<crypto::public_key> combinator(usable_signers);
      for (const auto& left_out : combinator.combine(usable_signers.size() + 1 - m_multisig_threshold))
        ignore_sets.emplace_back(left_out.begin(), left_out.end());
    }
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "We will create " << (ignore_sets.empty() ? 1 : ignore_sets.size()) << " txes");
  }

  prepared_inputs in = prepare_inputs(
    m_transfers, selected_transfers, fake_outputs_count, outs, needed_money, fee, true, m_plan_commitments,
    [&](bool rct) { get_outs(outs, selected_transfers, fake_outputs_count, rct, valid_public_keys_cache); });
  const std::uint64_t found_money = in.found_money;
  const std::uint32_t subaddr_account = in.subaddr_account;
  std::vector<zazorededa::tx_source_entry>& sources = in.sources;

  zazorededa::tx_destination_entry change_dts;
  destinations splitted_dsts =
    with_change(*this, dsts, found_money - needed_money, subaddr_account, change_dts);

  // The key image lets every co-signer's builder find the input the nonces belong to.
  if (m_multisig)
    for (std::size_t i = 0; i < sources.size(); ++i)
      std::memcpy(sources[i].multisig_data.ki.bytes, &m_transfers[selected_transfers[i]].m_key_image,
                  sizeof(rct::key));

  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "constructing tx");
  const std::vector<zazorededa::tx_source_entry> sources_copy = sources;
  crypto::secret_key tx_key;
  std::vector<crypto::secret_key> additional_tx_keys;
  crypto::secret_key multisig_tx_key_entropy;
  multisig::signing::tx_builder_ringct_t multisig_tx_builder;
  if (m_multisig)
  {
    std::set<std::uint32_t> subaddr_minor_indices;
    for (const std::uint64_t idx : selected_transfers)
      subaddr_minor_indices.insert(m_transfers[idx].m_subaddr_index.minor);
    WALLET_THROW_IF(!multisig_tx_builder.init(m_account.get_keys(), extra, subaddr_account, subaddr_minor_indices,
                                              sources, splitted_dsts, change_dts, rct_config, true, false, tx_key,
                                              additional_tx_keys, multisig_tx_key_entropy, tx),
                    error::wallet_internal_error, "error: multisig::signing::tx_builder_ringct_t::init");
  }
  else
  {
    // The engine's table itself: a copy of it cost more than a trial build.
    const zazorededa::subaddress_table& subaddresses = m_subaddresses.keys();
    const bool r = zazorededa::construct_tx_and_get_tx_key(m_account.get_keys(), subaddresses, sources, splitted_dsts,
                                                           change_dts.addr, extra, tx, tx_key, additional_tx_keys,
                                                           true, rct_config, use_view_tags, m_plan_spent_keys);
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "constructed tx, r=" << (r ? 1 : 0));
    WALLET_THROW_IF(!r, error::tx_not_constructed, sources, dsts, m_nettype);
  }
  WALLET_THROW_IF(upper_transaction_weight_limit <= get_transaction_weight(tx), error::tx_too_big, tx,
                  upper_transaction_weight_limit);

  const std::vector<std::size_t> ins_order = construction_order_of(sources, sources_copy);

  std::vector<multisig_sig> multisig_sigs;
  if (m_multisig)
  {
    if (ignore_sets.empty())
      ignore_sets.emplace_back();
    std::unordered_set<crypto::public_key> signing_keys;
    for (const crypto::secret_key& msk : m_account.get_keys().m_multisig_keys)
      signing_keys.insert(get_multisig_signing_public_key(msk));
    // Spans every attempt: no co-signer nonce serves two of them.
    std::unordered_set<rct::key> used_L;
    for (const auto& ignore_set : ignore_sets)
    {
      multisig_sigs.emplace_back();
      multisig_sig& sig = multisig_sigs.back();
      sig.total_alpha_G.assign(sources.size(), rct::keyV(2));
      sig.total_alpha_H.assign(sources.size(), rct::keyV(2));
      sig.c_0.assign(sources.size(), rct::key());
      sig.s.assign(sources.size(), rct::key());
      for (std::size_t j = 0; j < sources.size(); ++j)
      {
        rct::keyV alpha(2, rct::Z);
        const auto wipe_alpha = orvik::misc_utils::create_scope_leave_handler(
          [&alpha] { memwipe(alpha.data(), alpha.size() * sizeof(rct::key)); });
        for (std::size_t m = 0; m < 2; ++m)
        {
          rct::multisig_kLRki kLRki =
            get_multisig_composite_kLRki(selected_transfers[ins_order[j]], ignore_set, used_L, sig.used_L);
          alpha[m] = kLRki.k;
          sig.total_alpha_G[j][m] = kLRki.L;
          sig.total_alpha_H[j][m] = kLRki.R;
          memwipe(&kLRki.k, sizeof(kLRki.k));
        }
        WALLET_THROW_IF(!multisig_tx_builder.first_partial_sign(j, sig.total_alpha_G[j], sig.total_alpha_H[j], alpha,
                                                                sig.c_0[j], sig.s[j]),
                        error::wallet_internal_error,
                        "error: multisig::signing::tx_builder_ringct_t::first_partial_sign");
      }
      sig.ignore = ignore_set;
      sig.signing_keys = signing_keys;
    }
    // Alone at the threshold: the proposer's signature is the whole one.
    if (m_multisig_threshold < 2)
      WALLET_THROW_IF(!multisig::signing::tx_builder_ringct_t::finalize_tx(sources, multisig_sigs[0].c_0,
                                                                           multisig_sigs[0].s, tx),
                      error::wallet_internal_error, "error: multisig::signing::tx_builder_ringct_t::finalize_tx");
  }

  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "gathering key images");
  std::string key_images = key_image_list_of(tx);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "gathered key images");

  std::vector<std::uint64_t> spent_in_input_order = selected_transfers;
  tools::apply_permutation(ins_order, spent_in_input_order);

  ptx.tx = tx;
  ptx.dust = 0;
  ptx.fee = fee;
  ptx.dust_in_fee = false;
  ptx.change_dts = change_dts;
  ptx.selected_transfers = spent_in_input_order;
  ptx.key_image_list = std::move(key_images);
  ptx.tx_key = tx_key;
  ptx.additional_tx_keys = additional_tx_keys;
  ptx.user_dests = dsts;
  ptx.multisig_sigs = std::move(multisig_sigs);
  ptx.multisig_tx_key_entropy = multisig_tx_key_entropy;
  tx_construction_data& cd = ptx.construction_data;
  cd.sources = sources_copy;
  cd.change_dts = change_dts;
  cd.splitted_dsts = splitted_dsts;
  cd.selected_transfers = ptx.selected_transfers;
  cd.extra = tx.extra;
  cd.unlock_time = 0;
  cd.use_rct = true;
  // Later signers build with what the fork rules ask for now.
  cd.rct_config = {rct::range_proof_kinds::padded_bulletproof, use_fork_rules(15, -10) ? 4 : 3};
  cd.tagged_outputs = use_fork_rules(15, 0);
  cd.destinations = dsts;
  cd.subaddr_account = subaddr_account;
  cd.subaddr_indices.clear();
  for (const std::uint64_t idx : selected_transfers)
    cd.subaddr_indices.insert(m_transfers[idx].m_subaddr_index.minor);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "transfer_selected_rct done");
}

template <typename T>
void vivero2::transfer_selected(const std::vector<zazorededa::tx_destination_entry>& dsts,
                                const std::vector<std::uint64_t>& selected_transfers, std::size_t fake_outputs_count,
                                std::vector<std::vector<ring_member_entry>>& outs,
                                checked_key_set& valid_public_keys_cache, std::uint64_t fee,
                                const std::vector<std::uint8_t>& extra, T destination_split_strategy,
                                const tx_dust_policy& dust_policy, zazorededa::transaction& tx, pending_tx& ptx,
                                bool use_view_tags)
{
  WALLET_THROW_IF(dsts.empty(), error::zero_destination);
  WALLET_THROW_IF(m_multisig, error::wallet_internal_error, "Multisig wallets cannot spend non rct outputs");
  const std::uint64_t upper_transaction_weight_limit = get_upper_transaction_weight_limit();

  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "transfer: starting with fee " << zazorededa::print_money(fee));
  const std::uint64_t needed_money = needed_money_of(dsts, fee, m_nettype);

  prepared_inputs in = prepare_inputs(
    m_transfers, selected_transfers, fake_outputs_count, outs, needed_money, fee, false, m_plan_commitments,
    [&](bool rct) { get_outs(outs, selected_transfers, fake_outputs_count, rct, valid_public_keys_cache); });
  const std::uint64_t found_money = in.found_money;
  const std::uint32_t subaddr_account = in.subaddr_account;
  std::vector<zazorededa::tx_source_entry>& sources = in.sources;

  zazorededa::tx_destination_entry change_dts;
  if (needed_money < found_money)
  {
    change_dts.addr = get_subaddress({subaddr_account, 0});
    change_dts.is_subaddress = subaddr_account != 0;
    change_dts.amount = found_money - needed_money;
  }

  destinations splitted_dsts, dust_dsts;
  destination_split_strategy(dsts, change_dts, dust_policy.dust_threshold, splitted_dsts, dust_dsts);
  for (const auto& d : dust_dsts)
    WALLET_THROW_IF(dust_policy.dust_threshold < d.amount, error::wallet_internal_error,
                    "invalid dust value: dust = " + std::to_string(d.amount) +
                      ", dust_threshold = " + std::to_string(dust_policy.dust_threshold));
  std::uint64_t dust = 0;
  for (const auto& d : dust_dsts)
  {
    if (!dust_policy.add_to_fee)
    {
      zazorededa::tx_destination_entry to_dust_address;
      to_dust_address.amount = d.amount;
      to_dust_address.addr = dust_policy.dust_address;
      to_dust_address.is_subaddress = d.is_subaddress;
      splitted_dsts.push_back(to_dust_address);
    }
    dust += d.amount;
  }

  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "constructing tx");
  crypto::secret_key tx_key;
  std::vector<crypto::secret_key> additional_tx_keys;
  const zazorededa::subaddress_table& subaddresses = m_subaddresses.keys();
  const rct::RCTConfig no_rct{rct::range_proof_kinds::borromean, 0};
  const bool r = zazorededa::construct_tx_and_get_tx_key(m_account.get_keys(), subaddresses, sources, splitted_dsts,
                                                         change_dts.addr, extra, tx, tx_key, additional_tx_keys,
                                                         false, no_rct, use_view_tags, m_plan_spent_keys);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "constructed tx, r=" << (r ? 1 : 0));
  WALLET_THROW_IF(!r, error::tx_not_constructed, sources, splitted_dsts, m_nettype);
  WALLET_THROW_IF(upper_transaction_weight_limit <= get_transaction_weight(tx), error::tx_too_big, tx,
                  upper_transaction_weight_limit);

  std::string key_images = key_image_list_of(tx);

  const bool dust_sent_elsewhere =
    (dust_policy.dust_address.m_view_public_key != change_dts.addr.m_view_public_key ||
     dust_policy.dust_address.m_spend_public_key != change_dts.addr.m_spend_public_key);
  if (dust_policy.add_to_fee || dust_sent_elsewhere)
    change_dts.amount -= dust;

  ptx.key_image_list = std::move(key_images);
  ptx.fee = dust_policy.add_to_fee ? fee + dust : fee;
  ptx.dust = (dust_policy.add_to_fee || dust_sent_elsewhere) ? dust : 0;
  ptx.dust_in_fee = dust_policy.add_to_fee;
  ptx.tx = tx;
  ptx.change_dts = change_dts;
  ptx.selected_transfers = selected_transfers;
  ptx.tx_key = tx_key;
  ptx.additional_tx_keys = additional_tx_keys;
  ptx.user_dests = dsts;
  tx_construction_data& cd = ptx.construction_data;
  cd.sources = sources;
  cd.change_dts = change_dts;
  cd.splitted_dsts = splitted_dsts;
  cd.selected_transfers = selected_transfers;
  cd.extra = tx.extra;
  cd.unlock_time = 0;
  cd.use_rct = false;
  cd.rct_config = no_rct;
  cd.tagged_outputs = use_view_tags;
  cd.destinations = dsts;
  cd.subaddr_account = subaddr_account;
  cd.subaddr_indices.clear();
  for (const std::uint64_t idx : selected_transfers)
    cd.subaddr_indices.insert(m_transfers[idx].m_subaddr_index.minor);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "transfer_selected done");
}

template void vivero2::transfer_selected<detail::split_strategy_fn>(
  const std::vector<zazorededa::tx_destination_entry>&, const std::vector<std::uint64_t>&, std::size_t,
  std::vector<std::vector<ring_member_entry>>&, vivero2::checked_key_set&, std::uint64_t,
  const std::vector<std::uint8_t>&, detail::split_strategy_fn, const tx_dust_policy&, zazorededa::transaction&,
  pending_tx&, bool);

} // namespace tools
