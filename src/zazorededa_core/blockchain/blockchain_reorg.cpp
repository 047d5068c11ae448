// Switching the main chain to a heavier alternative chain, and putting the old chain
// back when the switch fails.
#include <algorithm>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "common/notify.h"
#include "common/system.h"
#include "crypto/rx-slow-hash.h"
#include "orvik/log.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/blockchain/blockchain_internal.h"

#define CHAIN_CAT "blockchain"
#define GLOBAL_CAT "global"

namespace zazorededa {

namespace {


// What the store keeps of a main-chain block, in the alternative-block record's form.
alt_block_data_t main_chain_record(const BlockchainDB& db, std::uint64_t height)
{
  alt_block_data_t r{};
  const difficulty_type cumulative = db.get_block_cumulative_difficulty(height);
  r.height = height;
  r.cumulative_weight = db.get_block_weight(height);
  r.cumulative_difficulty_low = difficulty_low(cumulative);
  r.cumulative_difficulty_high = difficulty_high(cumulative);
  r.already_generated_coins = db.get_block_already_generated_coins(height);
  return r;
}

} // namespace

std::size_t Blockchain::keep_blocks_as_alternatives(const std::list<block>& blocks,
                                                    const std::vector<alt_block_data_t>& records, std::size_t first)
{
  std::size_t kept = 0;
  std::size_t index = 0;
  for (const block& b : blocks)
  {
    const std::size_t i = index++;
    if (i < first || i >= records.size())
      continue;
    const crypto::hash id = get_block_hash(b);
    if (m_db->block_exists(id) || m_db->get_alt_block(id, nullptr, nullptr))
      continue;
    const blobdata blob = block_to_blob(b);
    m_db->add_alt_block(id, records[i], blobdata_ref(blob));
    ++kept;
  }
  if (kept != 0)
    LOG_INFO_CAT(CHAIN_CAT, "Kept " << kept << " block(s) of the old main chain as alternative blocks");
  return kept;
}

bool Blockchain::switch_to_alternative_blockchain(std::list<block_extended_info>& alt_chain, bool discard)
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return switch_to_alternative_blockchain_locked(alt_chain, discard);
}

bool Blockchain::switch_to_alternative_blockchain_locked(std::list<block_extended_info>& alt_chain, bool discard)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::switch_to_alternative_blockchain");

  m_difficulty_window_height = 0;
  m_difficulty_window_reset = true;

  if (!alt_chain.empty() && use_tvrl_branch(alt_chain.front().height))
    return switch_tvrl_branch_locked(alt_chain, discard);
  if (alt_chain.empty())
  {
    LOG_ERROR_CAT(CHAIN_CAT, "switch_to_alternative_blockchain: empty chain passed");
    return false;
  }
  const crypto::hash split_parent = alt_chain.front().blk.prev_id;
  if (!m_db->block_exists(split_parent))
  {
    LOG_ERROR_CAT(CHAIN_CAT,
                  "Attempting to move to an alternate chain, but it doesn't appear to connect to the main chain!");
    return false;
  }

  // Blocks the switch stores reach the notifiers once, from the switch itself.
  struct quiet_main_chain
  {
    bool& flag;
    const bool before;
    explicit quiet_main_chain(bool& f) : flag(f), before(f) { flag = true; }
    ~quiet_main_chain() { flag = before; }
  } quiet{m_switch_in_progress};

  // The popped blocks, lowest first, and the records they had on the main chain, so a
  // switch that fails half-way can keep them as alternative blocks.
  std::list<block> disconnected;
  std::vector<alt_block_data_t> records;
  std::size_t popped = 0;
  const auto keep_popped = [&]() {
    std::vector<alt_block_data_t> lowest_first(records.rbegin(), records.rend());
    keep_blocks_as_alternatives(disconnected, lowest_first, 0);
  };
  try
  {
    std::uint64_t top_height = 0;
    while (m_db->top_block_hash(&top_height) != split_parent)
    {
      const alt_block_data_t record = main_chain_record(*m_db, top_height);
      block b = pop_block_from_blockchain_locked();
      disconnected.push_front(std::move(b));
      records.push_back(record);
      ++popped;
    }
  }
  catch (...)
  {
    keep_popped();
    throw;
  }
  std::reverse(records.begin(), records.end());

  bool updated = false;
  try
  {
    updated = update_next_cumulative_weight_limit();
  }
  catch (...)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Error updating next cumulative weight limit");
    keep_blocks_as_alternatives(disconnected, records, 0);
    throw;
  }
  if (!updated)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Error updating next cumulative weight limit");
    keep_blocks_as_alternatives(disconnected, records, 0);
    throw std::runtime_error("Error updating next cumulative weight limit");
  }

  const std::uint64_t split_height = m_db->height();

  for (auto it = alt_chain.begin(); it != alt_chain.end(); ++it)
  {
    block_verification_context bvc{};
    const bool added = handle_block_to_main_chain_locked(it->blk, bvc);
    if (added && bvc.m_added_to_main)
      continue;
    LOG_ERROR_CAT(CHAIN_CAT, "Failed to switch to alternative blockchain");
    rollback_switch(disconnected, split_height, &records);
    for (auto bad = it; bad != alt_chain.end(); ++bad)
      m_db->remove_alt_block(get_block_hash(bad->blk));
    return false;
  }

  if (!discard)
  {
    for (const block& old : disconnected)
    {
      block_verification_context bvc{};
      pool_supplement empty_supplement;
      if (!handle_alternative_block_locked(old, get_block_hash(old), bvc, empty_supplement))
        LOG_ERROR_CAT(CHAIN_CAT, "Failed to push ex-main chain blocks to alternative chain ");
    }
  }

  for (const block_extended_info& e : alt_chain)
    m_db->remove_alt_block(get_block_hash(e.blk));

  m_hardfork->reorganize_from_chain_height(split_height);

  const std::uint64_t new_height = m_db->height();
  const std::shared_ptr<tools::Notify> reorg_notify = m_reorg_notifier;
  if (reorg_notify)
  {
    const std::string s = std::to_string(split_height);
    const std::string h = std::to_string(new_height);
    const std::string n = std::to_string(new_height - split_height);
    const std::string d = std::to_string(popped);
    reorg_notify->notify("%s", s.c_str(), "%h", h.c_str(), "%n", n.c_str(), "%d", d.c_str(),
                         static_cast<const char*>(nullptr));
  }

  const crypto::hash seed = get_block_id_by_height(rx_seedheight(new_height));
  crypto::hash tip_id;
  if (get_block_hash(alt_chain.back().blk, tip_id))
    send_miner_notifications(new_height, seed, tip_id, alt_chain.back().already_generated_coins);
  else
    LOG_ERROR_CAT(CHAIN_CAT, "Failed to get block hash of an alternative chain's tip");

  for (const block_notify_t& notifier : m_block_notifiers)
  {
    std::uint64_t height = split_height;
    for (const block_extended_info& e : alt_chain)
    {
      notifier(height++, orvik::span<const block>(&e.blk, 1));
    }
  }

  if (m_hardfork->get_current_version() >= blockchain_detail::FIRST_RANDOMX_VERSION)
    rx_set_main_seedhash(seed.data, tools::get_max_concurrency());

  LOG_CAT_COLOR(orvik::log::level_info, GLOBAL_CAT, orvik::log::color_green,
                "REORGANIZE SUCCESS! on height: " << split_height << ", new blockchain size: " << new_height);
  return true;
}

bool Blockchain::rollback_blockchain_switching(std::list<block>& old_chain, std::uint64_t rollback_height)
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return rollback_switch(old_chain, rollback_height, nullptr);
}

bool Blockchain::rollback_switch(std::list<block>& old_chain, std::uint64_t rollback_height,
                                 const std::vector<alt_block_data_t>* records)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::rollback_blockchain_switching");

  if (m_db->height() < rollback_height)
    return true;

  m_difficulty_window_height = 0;
  m_difficulty_window_reset = true;

  while (m_db->height() > rollback_height)
    pop_block_from_blockchain_locked();

  // Old blocks that cannot go back on the main chain stay as alternative blocks.
  const auto keep_old = [&](std::size_t first) {
    if (records)
      keep_blocks_as_alternatives(old_chain, *records, first);
  };

  bool updated = false;
  try
  {
    updated = update_next_cumulative_weight_limit();
  }
  catch (...)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Error updating next cumulative weight limit");
    keep_old(0);
    throw;
  }
  if (!updated)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Error updating next cumulative weight limit");
    keep_old(0);
    throw std::runtime_error("Error updating next cumulative weight limit");
  }

  m_hardfork->reorganize_from_chain_height(rollback_height);

  std::size_t index = 0;
  for (const block& b : old_chain)
  {
    block_verification_context bvc{};
    const bool added = handle_block_to_main_chain_locked(b, bvc);
    if (!added || !bvc.m_added_to_main)
    {
      LOG_ERROR_CAT(CHAIN_CAT, "PANIC! failed to add (again) block while chain switching during the rollback!");
      keep_old(index);
      return false;
    }
    ++index;
  }

  m_hardfork->reorganize_from_chain_height(rollback_height);

  LOG_INFO_CAT(CHAIN_CAT, "Rollback to height " << rollback_height << " was successful.");
  if (!old_chain.empty())
    LOG_INFO_CAT(CHAIN_CAT, "Restoration to previous blockchain successful as well.");
  return true;
}

} // namespace zazorededa
