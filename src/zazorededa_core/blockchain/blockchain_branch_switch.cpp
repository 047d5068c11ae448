// The reorganisation of a fork-native chain: the main chain above the branch point is
// replaced by an alternative chain whose blocks carry their own transaction blobs, and
// the removed blocks are kept in the same form so the chain can switch back without the
// pool. It runs only inside an incoming batch and never undoes its own work: a failure
// leaves the batch to be aborted, which discards every change.
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "blockchain_db/lmdb/db_lmdb.h"
#include "common/system.h"
#include "crypto/rx-slow-hash.h"
#include "orvik/scope_leave_handler.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/tvrl_offline_alt_blocks.h"
#include "zazorededa_core/pool/tx_pool.h"

namespace zazorededa {

namespace {

constexpr std::uint64_t LAST_REBUILDABLE_HEIGHT = 99999;
constexpr std::uint8_t FIRST_RANDOMX_VERSION = 12;

// A main-chain block taken off by the switch, in the offline alternative-block form.
struct removed_block
{
  crypto::hash id{};
  alt_block_data_t header{};
  blobdata block_blob;
  std::vector<crypto::hash> tx_ids;
  std::vector<blobdata> tx_blobs;
};

} // namespace

bool Blockchain::switch_tvrl_branch(const std::list<block_extended_info>& alt_chain, bool discard)
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return switch_tvrl_branch_locked(alt_chain, discard);
}

bool Blockchain::switch_tvrl_branch_locked(const std::list<block_extended_info>& alt_chain, bool discard)
{
  if (!m_tvrl_native_batch || !m_batch_ok || alt_chain.empty() || !m_db->block_exists(alt_chain.front().blk.prev_id))
    return false;
  auto* lmdb_store = dynamic_cast<DeradizeraRADI*>(m_db);
  if (lmdb_store == nullptr)
    return false;

  m_tvrl_branch_switching = true;
  const auto switching_ends =
    orvik::misc_utils::create_scope_leave_handler([this]() { m_tvrl_branch_switching = false; });

  // Without them neither the alternative-block table nor the pool would get them back.
  const bool save_removed = !discard || m_tvrl_staking;
  const crypto::hash split_parent = alt_chain.front().blk.prev_id;
  std::vector<removed_block> removed;
  while (m_db->top_block_hash() != split_parent)
  {
    if (save_removed)
    {
      removed_block r;
      const block top = m_db->get_top_block();
      const std::uint64_t h = m_db->height() - 1;
      const difficulty_type cumulative = m_db->get_block_cumulative_difficulty(h);
      r.header.height = h;
      r.header.cumulative_weight = m_db->get_block_weight(h);
      r.header.cumulative_difficulty_low = difficulty_low(cumulative);
      r.header.cumulative_difficulty_high = difficulty_high(cumulative);
      r.header.already_generated_coins = m_db->get_block_already_generated_coins(h);
      r.id = m_db->top_block_hash();
      r.block_blob = block_to_blob(top);
      r.tx_ids = top.tx_hashes;
      for (const crypto::hash& txid : r.tx_ids)
      {
        blobdata blob;
        if (!m_db->get_tx_blob(txid, blob))
          return false;
        r.tx_blobs.push_back(std::move(blob));
      }
      removed.push_back(std::move(r));
    }
    pop_block_from_blockchain_locked();
  }

  if (!update_next_cumulative_weight_limit())
    return false;

  // A transaction that moved from a removed block into the branch is found here.
  std::unordered_map<crypto::hash, const blobdata*> removed_txs;
  for (const removed_block& r : removed)
    for (std::size_t i = 0; i < r.tx_ids.size(); ++i)
      removed_txs.emplace(r.tx_ids[i], &r.tx_blobs[i]);

  for (const block_extended_info& entry : alt_chain)
  {
    const crypto::hash id = get_block_hash(entry.blk);
    std::vector<blobdata> blobs;
    pool_supplement supplement;
    if (!lmdb_store->get_tvrl_test_alt_transactions(id, blobs))
    {
      // A plain record, from before the native road, is rebuilt only below the fork.
      if (m_network != MAINNET || entry.height > LAST_REBUILDABLE_HEIGHT || !m_db->get_alt_block(id, nullptr, nullptr))
        return false;
      blobs.clear();
      for (const crypto::hash& txid : entry.blk.tx_hashes)
      {
        blobdata blob;
        if (!m_tx_pool.get_transaction(txid, blob, relay_category::all))
        {
          const auto moved = removed_txs.find(txid);
          if (moved != removed_txs.end())
            blob = *moved->second;
        }
        if (blob.empty())
          return false;
        blobs.push_back(std::move(blob));
      }
    }
    if (!decode_tvrl_test_alt_transactions(entry.blk, blobs, supplement))
      return false;

    block_verification_context bvc{};
    if (!handle_block_to_main_chain_locked(entry.blk, id, bvc, supplement) || !bvc.m_added_to_main)
      return false;
    if (m_db->get_block_cumulative_difficulty(m_db->height() - 1) != entry.cumulative_difficulty)
      return false;
    m_db->remove_alt_block(id);
  }

  for (removed_block& r : removed)
  {
    if (!discard)
      lmdb_store->add_tvrl_test_alt_block(r.id, r.header, blobdata_ref(r.block_blob), r.tx_blobs);
    if (m_tvrl_staking)
      for (blobdata& blob : r.tx_blobs)
        m_tvrl_returned_tx_blobs.push_back(std::move(blob));
  }

  if (m_hardfork->get_current_version() >= FIRST_RANDOMX_VERSION)
  {
    const crypto::hash seed = get_block_id_by_height(rx_seedheight(m_db->height()));
    rx_set_main_seedhash(seed.data, tools::get_max_concurrency());
  }
  m_tvrl_pool_resync = m_tvrl_staking;
  return true;
}

} // namespace zazorededa
