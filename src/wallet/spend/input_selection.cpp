// Which owned outputs a new transaction spends: preferred RingCT inputs, the least
// related candidate, the small filters the planners combine, and the pre-RingCT outputs
// the daemon's histogram calls mixable or not.
//
// Frozen outputs are never offered. Nothing here changes m_transfers except
// discard_unmixable_outputs, which freezes.
#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <unordered_set>

#include "crypto/random.h"
#include "orvik/log.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/vivero2.h"
#include "wallet/spend/index_lists.h"
#include "wallet/spend/relatedness_picks.h"
#include "zazorededa_basic/money.h"

namespace tools
{
namespace
{

// A uniform choice in [0, count): the high half of a 64-bit draw times count, drawn
// again when the low half falls in the biased remainder.
// REQUIRES: count > 0.
std::size_t uniform_below(std::size_t count)
{
  const std::uint64_t n = count;
  const std::uint64_t biased = (0 - n) % n; // 2^64 mod n
  crypto::random_device draw;
  for (;;)
  {
    const unsigned __int128 product = static_cast<unsigned __int128>(draw()) * n;
    if (static_cast<std::uint64_t>(product) >= biased)
      return static_cast<std::size_t>(product >> 64);
  }
}

// Outputs of different transactions, dh blocks apart; closer is more related.
float height_gap_relatedness(std::uint64_t dh)
{
  if (dh == 0)
    return 0.9f;
  if (dh == 1)
    return 0.8f;
  if (dh < 10)
    return 0.2f;
  return 0.0f;
}

bool in_account(const transfer_details& td, std::uint32_t subaddr_account, const std::set<std::uint32_t>& subaddr_indices)
{
  return td.m_subaddr_index.major == subaddr_account && subaddr_indices.count(td.m_subaddr_index.minor) == 1;
}
} // namespace

std::size_t pop_index(std::vector<std::size_t>& vec, std::size_t idx)
{
  if (vec.empty())
    WALLET_THROW_AT_SITE_("Vector must be non-empty", error::wallet_internal_error, "Vector must be non-empty");
  if (idx >= vec.size())
    WALLET_THROW_AT_SITE_("idx out of bounds", error::wallet_internal_error, "idx out of bounds");
  const std::size_t value = vec[idx];
  if (idx + 1 != vec.size())
    vec[idx] = vec.back();
  vec.pop_back();
  return value;
}

void pop_if_present(std::vector<std::size_t>& vec, std::size_t value)
{
  const auto it = std::find(vec.begin(), vec.end(), value);
  if (it != vec.end())
    pop_index(vec, static_cast<std::size_t>(it - vec.begin()));
}

std::string strjoin(const std::vector<std::size_t>& values, const char* sep)
{
  std::ostringstream ss;
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    if (i > 0)
      ss << sep;
    ss << values[i];
  }
  return ss.str();
}

std::vector<std::size_t> vivero2::pick_preferred_rct_inputs(std::uint64_t needed_money, std::uint32_t subaddr_account,
                                                            const std::set<std::uint32_t>& subaddr_indices)
{
  std::vector<std::size_t> picks;
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "pick_preferred_rct_inputs: needed_money " << zazorededa::print_money(needed_money));
  const auto outside_range = [this](std::size_t i) {
    const std::uint64_t amount = m_transfers[i].amount();
    if (amount >= m_ignore_outputs_below && amount <= m_ignore_outputs_above)
      return false;
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Ignoring output " << i << " of amount " << zazorededa::print_money(amount)
                                                             << " which is outside prescribed range ["
                                                             << zazorededa::print_money(m_ignore_outputs_below) << ", "
                                                             << zazorededa::print_money(m_ignore_outputs_above) << "]");
    return true;
  };

  // One output that covers the amount alone.
  for (std::size_t i = 0; i < m_transfers.size(); ++i)
  {
    const transfer_details& td = m_transfers[i];
    if (!is_spent(td, false) && !td.m_frozen && td.is_rct() && td.amount() >= needed_money && is_transfer_unlocked(td) &&
        in_account(td, subaddr_account, subaddr_indices))
    {
      if (outside_range(i))
        continue;
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "We can use " << i << " alone: " << zazorededa::print_money(td.amount()));
      picks.push_back(i);
      return picks;
    }
  }

  // Else the least related pair of one subaddress; a pair must be less related than two
  // outputs of one transaction.
  float current_relatedness = 1.0f;
  for (std::size_t i = 0; i < m_transfers.size(); ++i)
  {
    const transfer_details& td = m_transfers[i];
    if (is_spent(td, false) || td.m_frozen || td.m_key_image_partial || !td.is_rct() || !is_transfer_unlocked(td) ||
        !in_account(td, subaddr_account, subaddr_indices))
      continue;
    if (outside_range(i))
      continue;
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Considering input " << i << ", " << zazorededa::print_money(td.amount()));
    for (std::size_t j = i + 1; j < m_transfers.size(); ++j)
    {
      if (outside_range(j))
        continue;
      const transfer_details& td2 = m_transfers[j];
      if (is_spent(td2, false) || td2.m_frozen || td2.m_key_image_partial || !td2.is_rct() ||
          td.amount() + td2.amount() < needed_money || !is_transfer_unlocked(td2) ||
          !(td2.m_subaddr_index == td.m_subaddr_index))
        continue;
      const float relatedness = get_output_relatedness(td, td2);
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "  with input " << j << ", " << zazorededa::print_money(td2.amount())
                                                            << ", relatedness " << relatedness);
      if (relatedness < current_relatedness)
      {
        picks = {i, j};
        LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "we could use " << i << " and " << j);
        if (relatedness == 0.0f)
          return picks;
        current_relatedness = relatedness;
      }
    }
  }
  return picks;
}

float vivero2::get_output_relatedness(const transfer_details& td0, const transfer_details& td1) const
{
  if (td0.m_txid == td1.m_txid)
    return 1.0f;
  // Full width: a 32-bit difference would call heights 2^32 apart the same block.
  const std::uint64_t dh = td0.m_block_height > td1.m_block_height ? td0.m_block_height - td1.m_block_height
                                                                   : td1.m_block_height - td0.m_block_height;
  return height_gap_relatedness(dh);
}

std::size_t vivero2::pop_best_value_from(const owned_output_list& transfers, std::vector<std::size_t>& unused_indices,
                                         const std::vector<std::size_t>& selected_transfers, bool smallest) const
{
  // A candidate's relatedness to the selection is that of its closest selected output:
  // 1 when one shares its transaction, else what the least height gap gives. Selected
  // txids and heights are sorted once, so no candidate is paired with every selected one.
  std::vector<crypto::hash> selected_txids;
  std::vector<std::uint64_t> selected_heights;
  selected_txids.reserve(selected_transfers.size());
  selected_heights.reserve(selected_transfers.size());
  for (std::size_t s : selected_transfers)
  {
    selected_txids.push_back(transfers[s].m_txid);
    selected_heights.push_back(transfers[s].m_block_height);
  }
  const auto txid_less = [](const crypto::hash& x, const crypto::hash& y) {
    return std::memcmp(x.data, y.data, sizeof(x.data)) < 0;
  };
  std::sort(selected_txids.begin(), selected_txids.end(), txid_less);
  std::sort(selected_heights.begin(), selected_heights.end());
  const auto relatedness_to_selection = [&](const transfer_details& candidate) {
    if (selected_heights.empty())
      return 0.0f;
    if (std::binary_search(selected_txids.begin(), selected_txids.end(), candidate.m_txid, txid_less))
      return 1.0f;
    const std::uint64_t height = candidate.m_block_height;
    const auto above = std::lower_bound(selected_heights.begin(), selected_heights.end(), height);
    std::uint64_t gap = std::numeric_limits<std::uint64_t>::max();
    if (above != selected_heights.end())
      gap = *above - height;
    if (above != selected_heights.begin())
      gap = std::min(gap, height - *(above - 1));
    return height_gap_relatedness(gap);
  };

  std::vector<std::size_t> least_related;
  float best_relatedness = 1.0f;
  for (std::size_t n = 0; n < unused_indices.size(); ++n)
  {
    const float relatedness = relatedness_to_selection(transfers[unused_indices[n]]);
    if (relatedness < best_relatedness)
    {
      best_relatedness = relatedness;
      least_related.clear();
    }
    if (relatedness == best_relatedness)
      least_related.push_back(n);
  }

  // With no candidates position 0 does not exist, and pop_index refuses it.
  std::size_t position = 0;
  if (!least_related.empty())
  {
    if (smallest)
    {
      position = least_related[0];
      for (std::size_t n : least_related)
        if (transfers[unused_indices[n]].amount() < transfers[unused_indices[position]].amount())
          position = n;
    }
    else
      position = least_related[uniform_below(least_related.size())];
  }
  return pop_index(unused_indices, position);
}

candidates_by_relatedness::candidates_by_relatedness(const owned_output_list& transfers,
                                                     std::vector<std::size_t>& indices)
  : m_transfers(transfers), m_indices(indices), m_related(indices.size(), 0.0f)
{
}

void candidates_by_relatedness::restart() { std::fill(m_related.begin(), m_related.end(), 0.0f); }

void candidates_by_relatedness::selected(std::size_t t)
{
  // The closest selected output decides, and closer is more related: the most related pair wins.
  const transfer_details& picked = m_transfers[t];
  for (std::size_t n = 0; n < m_indices.size(); ++n)
  {
    if (m_related[n] == 1.0f)
      continue;
    const transfer_details& td = m_transfers[m_indices[n]];
    float relatedness = 1.0f;
    if (std::memcmp(td.m_txid.data, picked.m_txid.data, sizeof(td.m_txid.data)) != 0)
      relatedness = height_gap_relatedness(td.m_block_height > picked.m_block_height
                                             ? td.m_block_height - picked.m_block_height
                                             : picked.m_block_height - td.m_block_height);
    m_related[n] = std::max(m_related[n], relatedness);
  }
}

std::size_t candidates_by_relatedness::pop()
{
  m_least.clear();
  float best_relatedness = 1.0f;
  for (std::size_t n = 0; n < m_indices.size(); ++n)
  {
    if (m_related[n] < best_relatedness)
    {
      best_relatedness = m_related[n];
      m_least.clear();
    }
    if (m_related[n] == best_relatedness)
      m_least.push_back(n);
  }
  const std::size_t position = m_least.empty() ? 0 : m_least[uniform_below(m_least.size())];
  const std::size_t value = pop_index(m_indices, position);
  m_related[position] = m_related.back();
  m_related.pop_back();
  return value;
}

std::size_t vivero2::pop_best_value(std::vector<std::size_t>& unused_indices,
                                    const std::vector<std::size_t>& selected_transfers, bool smallest) const
{
  return pop_best_value_from(m_transfers, unused_indices, selected_transfers, smallest);
}

std::uint64_t vivero2::select_transfers(std::uint64_t needed_money, std::vector<std::size_t> unused_transfers_indices,
                                        std::vector<std::size_t>& selected_transfers) const
{
  std::uint64_t found_money = 0;
  selected_transfers.reserve(selected_transfers.size() + unused_transfers_indices.size());
  while (found_money < needed_money && !unused_transfers_indices.empty())
  {
    const std::size_t idx = pop_best_value(unused_transfers_indices, selected_transfers);
    selected_transfers.push_back(idx);
    found_money += m_transfers[idx].amount();
  }
  return found_money;
}

bool vivero2::should_pick_a_second_output(bool use_rct, std::size_t n_transfers,
                                          const std::vector<std::size_t>& unused_transfers_indices,
                                          const std::vector<std::size_t>& unused_dust_indices) const
{
  if (!use_rct || n_transfers > 1)
    return false;
  for (std::size_t i : unused_dust_indices)
    if (m_transfers[i].is_rct())
      return true;
  for (std::size_t i : unused_transfers_indices)
    if (m_transfers[i].is_rct())
      return true;
  return false;
}

std::vector<std::size_t> vivero2::get_only_rct(const std::vector<std::size_t>& unused_dust_indices,
                                               const std::vector<std::size_t>& unused_transfers_indices) const
{
  std::vector<std::size_t> indices;
  for (std::size_t i : unused_dust_indices)
    if (m_transfers[i].is_rct())
      indices.push_back(i);
  for (std::size_t i : unused_transfers_indices)
    if (m_transfers[i].is_rct())
      indices.push_back(i);
  return indices;
}

std::vector<std::uint64_t> vivero2::get_unspent_amounts_vector(bool strict) const
{
  std::set<std::uint64_t> keys;
  for (const transfer_details& td : m_transfers)
    if (!is_spent(td, strict) && !td.m_frozen)
      keys.insert(td.is_rct() ? 0 : td.amount());
  return std::vector<std::uint64_t>(keys.begin(), keys.end());
}

std::vector<std::size_t> vivero2::select_available_outputs(const std::function<bool(const transfer_details& td)>& f)
{
  std::vector<std::size_t> outputs;
  for (std::size_t i = 0; i < m_transfers.size(); ++i)
  {
    const transfer_details& td = m_transfers[i];
    if (is_spent(td, false) || td.m_frozen || td.m_key_image_partial || !is_transfer_unlocked(td))
      continue;
    if (f(td))
      outputs.push_back(i);
  }
  return outputs;
}

std::vector<std::size_t> vivero2::select_available_outputs_from_histogram(std::uint64_t count, bool atleast,
                                                                          bool unlocked, bool allow_rct,
                                                                          bool always_send_amounts)
{
  zazorededa::COMMAND_RPC_GET_OUTPUT_HISTOGRAM::request req{};
  zazorededa::COMMAND_RPC_GET_OUTPUT_HISTOGRAM::response res{};
  // An untrusted daemon is not told which amounts the wallet holds unless it must be.
  if (m_daemon_is_trusted || always_send_amounts)
    req.amounts = get_unspent_amounts_vector(false);
  if (always_send_amounts && req.amounts.empty())
    return {};
  req.min_count = count;
  req.max_count = 0;
  req.unlocked = unlocked;
  req.recent_cutoff = 0;

  m_daemon_door.call(
    rpc_call{"get_output_histogram", "get_output_histogram"}, req, res,
    [&] {
      WALLET_THROW_AT_SITE_("resp_t.status != CORE_RPC_STATUS_OK", error::get_histogram_error,
                            get_rpc_status(res.status));
    },
    req.amounts.empty() ? 5000000.0 : req.amounts.size() * 25000.0);

  std::unordered_set<std::uint64_t> mixable;
  for (const auto& entry : res.histogram)
    mixable.insert(entry.amount);
  return select_available_outputs([&](const transfer_details& td) {
    if (!allow_rct && td.is_rct())
      return false;
    const bool listed = mixable.count(td.is_rct() ? 0 : td.amount()) == 1;
    return atleast ? listed : !listed;
  });
}

std::vector<std::size_t> vivero2::select_available_unmixable_outputs()
{
  // Nothing to send: answered before the fork rules would ask the daemon anything.
  if (get_unspent_amounts_vector(false).empty())
    return {};
  return select_available_outputs_from_histogram(get_min_ring_size(), false, true, false, true);
}

std::vector<std::size_t> vivero2::select_available_mixable_outputs()
{
  return select_available_outputs_from_histogram(get_min_ring_size(), true, true, true, false);
}

void vivero2::discard_unmixable_outputs()
{
  for (std::size_t idx : select_available_unmixable_outputs())
    freeze(idx);
}
} // namespace tools
