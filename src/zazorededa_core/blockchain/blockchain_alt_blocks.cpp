// Blocks whose parent is not the tip: checked against their own branch and stored as
// alternative blocks; the blocks found invalid; the listing of alternative chains.
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "crypto/rx-slow-hash.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/span.h"
#include "zazorededa_basic/emission_amounts.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/blockchain/blockchain_internal.h"
#include "zazorededa_core/pool/tx_pool.h"
#include "zazorededa_core/tx_utils.h"
#include "zazorededa_core/tvrl_offline_alt_blocks.h"
#include "blockchain_db/lmdb/db_lmdb.h"

#define CHAIN_CAT "blockchain"
#define VERIFY_CAT "verify"
#define GLOBAL_CAT "global"

namespace zazorededa {

namespace {

std::string plain_hex(const crypto::hash& h)
{
  return orvik::to_hex::string(orvik::as_byte_span(h));
}

difficulty_type alt_cumulative_difficulty(const alt_block_data_t& d)
{
  return (difficulty_type(d.cumulative_difficulty_high) << 64) + d.cumulative_difficulty_low;
}

} // namespace

// Weighs the block's transactions into bei.block_cumulative_weight: on the fork-native
// road their blobs are gathered into native_tx_blobs, otherwise the supplement enters the
// pool first; false with bvc set when one is missing or refused.
bool Blockchain::total_alt_block_txs(const block& b, const crypto::hash& id, std::uint8_t hf_version, bool native_road,
                                     pool_supplement& supplement, block_extended_info& bei,
                                     std::vector<blobdata>& native_tx_blobs, block_verification_context& bvc)
{
  if (native_road)
  {
    native_tx_blobs.reserve(b.tx_hashes.size());
    for (const crypto::hash& txid : b.tx_hashes)
    {
      blobdata blob;
      const auto supplied = supplement.txs_by_id.find(txid);
      if (supplied != supplement.txs_by_id.end())
        blob = supplied->second.second;
      else if (!m_db->get_tx_blob(txid, blob) &&
               !(m_tvrl_staking && m_tx_pool.get_transaction_locked(txid, blob, relay_category::all)))
      {
        bvc.m_txs_missing = true;
        return false;
      }
      native_tx_blobs.push_back(std::move(blob));
    }

    std::vector<blobdata> decoding = native_tx_blobs;
    pool_supplement decoded;
    decoded.txs_by_id.rehash(1);
    decoded.txs_by_id.max_load_factor(1.0f);
    if (!decode_tvrl_test_alt_transactions(b, decoding, decoded))
    {
      bvc.m_verification_failed = true;
      return false;
    }

    bei.block_cumulative_weight = get_transaction_weight(b.miner_tx);
    const std::uint64_t limit = get_transaction_weight_limit(hf_version);
    for (const auto& entry : decoded.txs_by_id)
    {
      const std::uint64_t w = get_transaction_weight(entry.second.first);
      if (w > limit || w > UINT64_MAX - bei.block_cumulative_weight)
      {
        bvc.m_verification_failed = true;
        return false;
      }
      bei.block_cumulative_weight += w;
    }
  }
  else
  {
    tx_verification_context tvc{};
    if (!ver_non_input_consensus(supplement, tvc, hf_version))
    {
      LOG_ERROR_CAT(VERIFY_CAT, "Transaction pool supplement verification failure for alt block " << id);
      bvc.m_verification_failed = true;
      return false;
    }

    for (auto& supplied : supplement.txs_by_id)
    {
      const crypto::hash& txid = supplied.first;
      tx_verification_context tx_tvc{};
      if (m_tx_pool.have_tx_locked(txid, relay_category::public_or_unrelayed) || m_db->tx_exists(txid))
        continue;
      transaction& tx = supplied.second.first;
      const bool added = m_tx_pool.add_tx_locked(tx, tx_tvc, relay_method::in_block, true, hf_version, hf_version);
      if (!added || tx_tvc.m_verification_failed)
      {
        LOG_ERROR_CAT(VERIFY_CAT, "Transaction " << txid << " in pool supplement failed to enter main pool for alt block "
                                                 << id);
        bvc.m_verification_failed = true;
        return false;
      }
      if (tx_tvc.m_added_to_pool)
      {
        std::vector<txpool_event> events(1);
        events[0].tx = tx;
        events[0].hash = txid;
        events[0].blob_size = supplied.second.second.size();
        events[0].weight = get_transaction_weight(tx);
        events[0].just_broadcast = true;
        notify_txpool_event(std::move(events));
      }
    }
    supplement.txs_by_id.clear();
    supplement.verified_hf_version = 0;

    bei.block_cumulative_weight = get_transaction_weight(b.miner_tx);
    for (const crypto::hash& txid : b.tx_hashes)
    {
      if (m_tx_pool.have_tx_locked(txid, relay_category::public_or_unrelayed))
      {
        tx_memory_pool::tx_details details;
        if (!m_tx_pool.get_transaction_info_locked(txid, details, true, false))
        {
          LOG_ERROR_CAT(VERIFY_CAT, "Transaction is in the txpool, but metadata not found");
          bvc.m_verification_failed = true;
          return false;
        }
        bei.block_cumulative_weight += details.weight;
        continue;
      }
      blobdata pruned_blob;
      if (m_db->get_pruned_tx_blob(txid, pruned_blob))
      {
        transaction tx;
        if (!parse_and_validate_tx_base_from_blob(pruned_blob, tx))
        {
          LOG_ERROR_CAT(VERIFY_CAT, "Block with id: " << plain_hex(id) << " (as alternative) refers to unparsable transaction hash "
                                                      << txid << ".");
          bvc.m_verification_failed = true;
          return false;
        }
        bei.block_cumulative_weight += get_pruned_transaction_weight(tx);
        continue;
      }
      // Not known anywhere: the weight stays unknown.
      bei.block_cumulative_weight = 0;
      break;
    }
  }
  return true;
}

bool Blockchain::handle_alternative_block(const block& b, const crypto::hash& id, block_verification_context& bvc,
                                          pool_supplement& supplement)
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return handle_alternative_block_locked(b, id, bvc, supplement);
}

bool Blockchain::handle_alternative_block_locked(const block& b, const crypto::hash& id,
                                                 block_verification_context& bvc, pool_supplement& supplement)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::handle_alternative_block");
  m_difficulty_window_height = 0;
  m_difficulty_window_reset = true;

  const std::uint64_t block_height = get_block_height(b);
  if (block_height == 0)
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Block with id: " << plain_hex(id) << " (as alternative), but miner tx says height is 0.");
    bvc.m_verification_failed = true;
    return false;
  }

  const std::uint64_t chain_height = get_current_blockchain_height();
  if (!m_checkpoints.is_alternative_block_allowed(chain_height, block_height))
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Block with id: " << id << "\n can't be accepted for alternative chain, block height: "
                                                << block_height << "\n blockchain height: " << chain_height);
    bvc.m_verification_failed = true;
    return false;
  }

  const std::uint8_t hf_version = m_hardfork->get_ideal_version(block_height);
  if (!m_hardfork->check_for_height(b, block_height))
  {
    LOG_INFO_CAT(CHAIN_CAT, "Block with id: " << id << "\nhas old version for height " << block_height);
    bvc.m_verification_failed = true;
    return false;
  }

  const crypto::hash& parent = b.prev_id;
  alt_block_data_t parent_header{};
  const bool parent_in_alt = m_db->get_alt_block(parent, &parent_header, nullptr);
  const bool parent_in_main = m_db->block_exists(parent);
  if (!parent_in_alt && !parent_in_main)
  {
    bvc.m_orphaned = true;
    LOG_ERROR_CAT(VERIFY_CAT, "Block recognized as orphaned and rejected, id = "
                                << id << ", height " << block_height << ", parent in alt " << 0 << ", parent in main "
                                << 0 << " (parent " << parent << ", current top " << get_tail_id() << ", chain height "
                                << chain_height << ")");
    return true;
  }

  std::list<block_extended_info> alt_chain;
  std::vector<std::uint64_t> timestamps;
  if (!build_alt_chain(parent, alt_chain, timestamps, bvc))
    return false;

  block_extended_info bei;
  bei.blk = b;
  const std::uint64_t parent_height =
    alt_chain.empty() ? m_db->get_block_height(parent) : parent_header.height;
  bei.height = parent_height + 1;
  const std::uint64_t reward = get_outs_money_amount(b.miner_tx);
  const std::uint64_t parent_coins =
    alt_chain.empty() ? m_db->get_block_already_generated_coins(parent_height) : parent_header.already_generated_coins;
  bei.already_generated_coins = reward < config::COIN_SUPPLY_CAP - parent_coins ? parent_coins + reward : config::COIN_SUPPLY_CAP;

  std::uint64_t median_ts = 0;
  if (!check_block_timestamp(timestamps, b, median_ts))
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Block with id: " << id << "\n for alternative chain, has invalid timestamp: "
                                                << b.timestamp);
    bvc.m_verification_failed = true;
    return false;
  }

  bool is_a_checkpoint = false;
  if (!m_checkpoints.check_block(bei.height, id, is_a_checkpoint))
  {
    LOG_ERROR_CAT(CHAIN_CAT, "CHECKPOINT VALIDATION FAILED");
    bvc.m_verification_failed = true;
    return false;
  }

  const difficulty_type current_diff = get_next_difficulty_for_alternative_chain_locked(alt_chain, bei);
  if (current_diff == 0)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "!!!!!!! DIFFICULTY OVERHEAD !!!!!!!");
    return false;
  }

  crypto::hash proof_of_work;
  std::memset(proof_of_work.data, 0xff, sizeof(proof_of_work.data));
  if (b.major_version >= blockchain_detail::FIRST_RANDOMX_VERSION)
  {
    const std::uint64_t seed_height = rx_seedheight(bei.height);
    crypto::hash seed_hash{};
    if (!alt_chain.empty() && alt_chain.front().height <= seed_height)
    {
      // The seed block is on the branch: its successor names it.
      for (const block_extended_info& e : alt_chain)
        if (e.height == seed_height + 1)
        {
          seed_hash = e.blk.prev_id;
          break;
        }
    }
    else
      seed_hash = get_block_id_by_height(seed_height);
    get_altblock_longhash(bei.blk, proof_of_work, seed_hash);
  }
  else
    get_block_longhash(this, bei.blk, proof_of_work, bei.height, nullptr, 0);

  if (!check_hash(proof_of_work, current_diff))
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Block with id: " << id
                                                << "\n for alternative chain, does not have enough proof of work: "
                                                << proof_of_work << "\n expected difficulty: "
                                                << blockchain_detail::decimal_text(current_diff));
    bvc.m_verification_failed = true;
    bvc.m_pow_failed = true;
    return false;
  }

  if (!prevalidate_miner_transaction(b, bei.height, hf_version))
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Block with id: " << plain_hex(id) << " (as alternative) has incorrect miner transaction.");
    bvc.m_verification_failed = true;
    return false;
  }

  const difficulty_type main_cumulative = m_db->get_block_cumulative_difficulty(m_db->height() - 1);
  bei.cumulative_difficulty = alt_chain.empty() ? m_db->get_block_cumulative_difficulty(parent_height)
                                                : alt_cumulative_difficulty(parent_header);
  bei.cumulative_difficulty += current_diff;

  // The fork-native road keeps the block's transactions with it, so a later branch
  // switch can apply the block without the pool.
  const bool native_road = use_tvrl_branch(bei.height);
  std::vector<blobdata> native_tx_blobs;
  if (!total_alt_block_txs(b, id, hf_version, native_road, supplement, bei, native_tx_blobs, bvc))
    return false;

  if (m_db->get_alt_block(id, nullptr, nullptr))
  {
    LOG_ERROR_CAT(CHAIN_CAT, "insertion of new alternative block returned as it already exists");
    return false;
  }

  alt_block_data_t header{};
  header.height = bei.height;
  header.cumulative_weight = bei.block_cumulative_weight;
  header.cumulative_difficulty_low = difficulty_low(bei.cumulative_difficulty);
  header.cumulative_difficulty_high = difficulty_high(bei.cumulative_difficulty);
  header.already_generated_coins = bei.already_generated_coins;
  const blobdata block_blob = block_to_blob(bei.blk);
  if (native_road)
  {
    auto* lmdb_store = dynamic_cast<DeradizeraRADI*>(m_db);
    if (lmdb_store == nullptr)
      throw std::runtime_error("fork-native alternative blocks need the LMDB store");
    lmdb_store->add_tvrl_test_alt_block(id, header, blobdata_ref(block_blob), native_tx_blobs);
  }
  else
    m_db->add_alt_block(id, header, blobdata_ref(block_blob));
  alt_chain.push_back(bei);

  if (is_a_checkpoint)
  {
    LOG_CAT_COLOR(orvik::log::level_info, GLOBAL_CAT, orvik::log::color_green,
                  "###### REORGANIZE on height: " << alt_chain.front().height << " of " << m_db->height() - 1
                                                  << ", checkpoint is found in alternative chain on height "
                                                  << bei.height);
    const bool switched = switch_to_alternative_blockchain_locked(alt_chain, true);
    if (switched)
      bvc.m_added_to_main = true;
    else
      bvc.m_verification_failed = true;
    return switched;
  }
  if (main_cumulative < bei.cumulative_difficulty)
  {
    LOG_CAT_COLOR(orvik::log::level_info, GLOBAL_CAT, orvik::log::color_green,
                  "###### REORGANIZE on height: "
                    << alt_chain.front().height << " of " << m_db->height() - 1 << " with cum_difficulty "
                    << blockchain_detail::decimal_text(m_db->get_block_cumulative_difficulty(m_db->height() - 1))
                    << "\n alternative blockchain size: " << alt_chain.size() << " with cum_difficulty "
                    << blockchain_detail::decimal_text(bei.cumulative_difficulty));
    const bool switched = switch_to_alternative_blockchain_locked(alt_chain, false);
    if (switched)
      bvc.m_added_to_main = true;
    else
      bvc.m_verification_failed = true;
    return switched;
  }

  LOG_CAT_COLOR(orvik::log::level_info, GLOBAL_CAT, orvik::log::color_blue,
                "----- BLOCK ADDED AS ALTERNATIVE ON HEIGHT " << bei.height << "\nid:\t" << id << "\nPoW:\t"
                                                              << proof_of_work << "\ndifficulty:\t"
                                                              << blockchain_detail::decimal_text(current_diff));
  return true;
}

bool Blockchain::add_block_as_invalid(const block_extended_info& bei, const crypto::hash& id)
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return add_block_as_invalid_locked(bei, id);
}

bool Blockchain::add_block_as_invalid_locked(const block_extended_info& bei, const crypto::hash& id)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::add_block_as_invalid");
  const auto inserted = m_invalid_blocks.emplace(id, bei);
  if (!inserted.second)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "at insertion invalid by tx returned status existed");
    return false;
  }
  LOG_INFO_CAT(CHAIN_CAT, "BLOCK ADDED AS INVALID: " << id << "\n, prev_id=" << bei.blk.prev_id
                                                     << ", m_invalid_blocks count=" << m_invalid_blocks.size());
  return true;
}

bool Blockchain::add_block_as_invalid(const block& b, const crypto::hash& id)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::add_block_as_invalid");
  block_extended_info bei{};
  bei.blk = b;
  return add_block_as_invalid(bei, id);
}

bool Blockchain::add_block_as_invalid_locked(const block& b, const crypto::hash& id)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::add_block_as_invalid");
  block_extended_info bei{};
  bei.blk = b;
  return add_block_as_invalid_locked(bei, id);
}

std::vector<std::pair<Blockchain::block_extended_info, std::vector<crypto::hash>>>
Blockchain::get_alternative_chains() const
{
  std::vector<std::pair<block_extended_info, std::vector<crypto::hash>>> chains;
  std::unordered_map<crypto::hash, block_extended_info> alt_blocks;
  alt_blocks.reserve(m_db->get_alt_block_count());
  m_db->for_all_alt_blocks(
    [&alt_blocks](const crypto::hash&, const alt_block_data_t& data, const blobdata_ref* blob) {
      if (!blob)
      {
        LOG_ERROR_CAT(CHAIN_CAT, "No blob, but blobs were requested");
        return false;
      }
      block_extended_info bei;
      if (parse_and_validate_block_from_blob(*blob, bei.blk))
      {
        bei.height = data.height;
        bei.block_cumulative_weight = data.cumulative_weight;
        bei.cumulative_difficulty = alt_cumulative_difficulty(data);
        bei.already_generated_coins = data.already_generated_coins;
        const crypto::hash block_id = get_block_hash(bei.blk);
        alt_blocks.emplace(block_id, std::move(bei));
      }
      else
        LOG_ERROR_CAT(CHAIN_CAT, "Failed to parse block from blob");
      return true;
    },
    true);

  std::unordered_set<crypto::hash> parents;
  parents.reserve(alt_blocks.size());
  for (const auto& e : alt_blocks)
    parents.insert(e.second.blk.prev_id);

  for (const auto& e : alt_blocks)
  {
    if (parents.count(e.first))
      continue;
    std::vector<crypto::hash> ids{e.first};
    crypto::hash next = e.second.blk.prev_id;
    for (auto it = alt_blocks.find(next); it != alt_blocks.end(); it = alt_blocks.find(next))
    {
      ids.push_back(next);
      next = it->second.blk.prev_id;
    }
    chains.emplace_back(e.second, std::move(ids));
  }
  return chains;
}

} // namespace zazorededa
