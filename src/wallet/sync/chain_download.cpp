// Block download: the sparse chain history, one "/getblocks.bin" batch, and the pool task
// that fetches and parses the next batch while the previous one is scanned.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "common/threadpool.h"
#include "orvik/log.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/vivero2.h"
#include "wallet/sync/chain_helpers.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
namespace
{
// Recent ids sent one by one before the steps start doubling.
constexpr std::uint64_t dense_history_steps = 10;
// Ids of the previous batch put in front of the history for the next request.
constexpr std::size_t carried_ids = 3;
} // namespace

void check_block_hard_fork_version(zazorededa::network_type nettype, std::uint8_t hf_version, std::uint64_t height,
                                   bool& wallet_is_outdated, bool& daemon_is_outdated)
{
  wallet_is_outdated = false;
  daemon_is_outdated = false;
  const auto table = wallet_validation_forks(nettype);
  const hardfork_t* forks = table.first;
  const std::size_t count = table.second;
  if (count == 0)
  {
    daemon_is_outdated = true;
    return;
  }
  for (std::size_t i = 0; i < count; ++i)
  {
    if (forks[i].version != hf_version)
      continue;
    const bool below = height < forks[i].height;
    const bool above = i + 1 < count && height >= forks[i + 1].height;
    daemon_is_outdated = below || above;
    return;
  }
  wallet_is_outdated = forks[count - 1].version < hf_version;
  daemon_is_outdated = !wallet_is_outdated;
}

void vivero2::get_short_chain_history(std::list<crypto::hash>& short_chain_history, std::uint64_t granularity) const
{
  const std::uint64_t size = m_blockchain.size();
  const std::uint64_t offset = m_blockchain.offset();
  const std::uint64_t top = size / granularity * granularity;
  if (top > offset)
  {
    const std::uint64_t span = top - offset;
    std::uint64_t back = 1;
    std::uint64_t step = 1;
    std::uint64_t i = 0;
    while (back < span)
    {
      short_chain_history.push_back(m_blockchain[top - back]);
      if (i < dense_history_steps)
        ++back;
      else
      {
        step *= 2;
        back += step;
      }
      ++i;
    }
    short_chain_history.push_back(m_blockchain[offset]);
    if (offset > 0)
      short_chain_history.push_back(m_blockchain.genesis());
    return;
  }
  if (size > offset)
    short_chain_history.push_back(m_blockchain[offset]);
  short_chain_history.push_back(m_blockchain.genesis());
}

void vivero2::pull_blocks(bool first, bool incremental_pool_info, std::uint64_t start_height,
                          std::uint64_t& blocks_start_height, const std::list<crypto::hash>& short_chain_history,
                          std::vector<zazorededa::block_complete_entry>& blocks,
                          std::vector<zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::block_output_indices>& o_indices,
                          std::uint64_t& node_height)
{
  using zazorededa::COMMAND_RPC_GET_BLOCKS_FAST;
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Pulling blocks: start_height " << start_height);

  COMMAND_RPC_GET_BLOCKS_FAST::request req{};
  COMMAND_RPC_GET_BLOCKS_FAST::response res{};
  req.block_ids = short_chain_history;
  req.start_height = start_height;
  req.prune = true;
  req.no_miner_tx = m_refresh_type == scan_without_coinbase;
  const bool with_pool = first && !m_background_syncing;
  req.requested_info = with_pool ? COMMAND_RPC_GET_BLOCKS_FAST::blocks_and_pool : COMMAND_RPC_GET_BLOCKS_FAST::blocks_only;
  req.pool_info_since = incremental_pool_info && !m_background_syncing ? m_pool_snapshot_time : 0;

  m_daemon_door.call(
    bin_call{"/getblocks.bin", "getblocks.bin"}, req, res,
    [&] {
      WALLET_THROW_AT_SITE_("res.status != CORE_RPC_STATUS_OK. THROW EXCEPTION: error::get_blocks_error",
                            error::get_blocks_error, get_rpc_status(res.status));
    },
    [&] {
      WALLET_THROW_IF(res.blocks.size() != res.output_indices.size(), error::wallet_internal_error,
                      "mismatched blocks (" + std::to_string(res.blocks.size()) + ") and output_indices (" +
                        std::to_string(res.output_indices.size()) + ") sizes from daemon");
      const std::uint64_t pool_cost = static_cast<std::uint64_t>(
        0.5 * res.added_pool_txs.size() +
        0.01 * (res.remaining_added_pool_txids.size() + res.removed_pool_txids.size()));
      return 1 + res.blocks.size() * 0.05 + pool_cost;
    });

  blocks_start_height = res.start_height;
  blocks = std::move(res.blocks);
  o_indices = std::move(res.output_indices);
  node_height = res.current_height;
  // The daemon's own height, fresh: a daemon behind the wallet must not be shown at the
  // wallet's height.
  m_daemon_cache.set_height(node_height);
  if (res.pool_info_extent != COMMAND_RPC_GET_BLOCKS_FAST::pool_extent_none)
    m_pool_snapshot_time = res.daemon_time;

  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Pulled blocks: blocks_start_height "
                                    << blocks_start_height << ", count " << blocks.size() << ", height "
                                    << blocks_start_height + blocks.size() << ", node height " << node_height
                                    << ", pool info " << static_cast<unsigned>(res.pool_info_extent));

  if (with_pool)
    take_download_pool_info(res);
}

void vivero2::take_download_pool_info(const zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::response& res)
{
  // The first reply of a refresh may carry the pool changes; without them the pool is
  // asked on its own.
  if (res.pool_info_extent != zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::pool_extent_none)
    process_pool_info_extent(res, m_pending_pool_txs, true);
  else
    update_pool_state_by_pool_query(m_pending_pool_txs, true);
}

void vivero2::parse_block_round(const zazorededa::blobdata& blob, zazorededa::block& bl, crypto::hash& bl_id,
                                bool& error)
{
  error = !zazorededa::parse_and_validate_block_from_blob(blob, bl, &bl_id);
}

void vivero2::pull_and_parse_next_blocks(bool first, bool incremental_pool_info, std::uint64_t start_height,
                                         std::uint64_t& blocks_start_height,
                                         std::list<crypto::hash>& short_chain_history,
                                         const std::vector<zazorededa::block_complete_entry>& prev_blocks,
                                         const std::vector<parsed_block>& prev_parsed_blocks,
                                         std::vector<zazorededa::block_complete_entry>& blocks,
                                         std::vector<parsed_block>& parsed_blocks, bool& last, bool& error,
                                         std::exception_ptr& exception)
{
  error = false;
  last = false;
  exception = std::exception_ptr();

  try
  {
    // The previous batch's newest ids replace the three that were sent in front last time.
    if (short_chain_history.size() > carried_ids)
    {
      auto end = std::prev(short_chain_history.end());
      auto begin = end;
      std::advance(begin, -static_cast<std::ptrdiff_t>(carried_ids));
      short_chain_history.erase(begin, end);
    }

    WALLET_THROW_IF(prev_blocks.size() != prev_parsed_blocks.size(), error::wallet_internal_error, "size mismatch");

    const std::size_t carried = std::min(carried_ids, prev_parsed_blocks.size());
    for (std::size_t i = prev_parsed_blocks.size() - carried; i < prev_parsed_blocks.size(); ++i)
      short_chain_history.push_front(prev_parsed_blocks[i].hash);

    std::vector<zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::block_output_indices> o_indices;
    std::uint64_t node_height = 0;
    pull_blocks(first, incremental_pool_info, start_height, blocks_start_height, short_chain_history, blocks,
                o_indices, node_height);
    WALLET_THROW_IF(blocks.size() != o_indices.size(), error::wallet_internal_error,
                    "Mismatched sizes of blocks and o_indices");

    tools::threadpool& pool = tools::threadpool::getInstanceForCompute();
    parsed_blocks.resize(blocks.size());
    {
      tools::threadpool::waiter waiter(pool);
      for (std::size_t i = 0; i < blocks.size(); ++i)
      {
        pool.submit(
          &waiter,
          [&blocks, &parsed_blocks, i]() {
            parse_block_round(blocks[i].block, parsed_blocks[i].block, parsed_blocks[i].hash, parsed_blocks[i].error);
          },
          true);
      }
      WALLET_THROW_IF(!waiter.wait(), error::wallet_internal_error, "Exception in thread pool");
    }

    for (std::size_t i = 0; i < blocks.size(); ++i)
    {
      if (parsed_blocks[i].error)
      {
        error = true;
        break;
      }
      if (!m_tolerate_version_mismatch)
      {
        const std::uint8_t version = parsed_blocks[i].block.major_version;
        const std::uint64_t height = blocks_start_height + i;
        bool wallet_is_outdated = false;
        bool daemon_is_outdated = false;
        check_block_hard_fork_version(m_nettype, version, height, wallet_is_outdated, daemon_is_outdated);
        WALLET_THROW_IF(wallet_is_outdated || daemon_is_outdated, error::incorrect_fork_version,
                        "Unexpected hard fork version v" + std::to_string(version) + " at height " +
                          std::to_string(height) + ". " +
                          (wallet_is_outdated ? "Make sure your wallet is up to date"
                                              : "Make sure the node you are connected to is running the latest version"));
      }
      parsed_blocks[i].o_indices = std::move(o_indices[i]);
    }

    std::mutex error_lock;
    for (std::size_t i = 0; i < blocks.size(); ++i)
      parsed_blocks[i].txes.resize(blocks[i].txs.size());
    {
      tools::threadpool::waiter waiter(pool);
      for (std::size_t i = 0; i < blocks.size(); ++i)
      {
        for (std::size_t j = 0; j < blocks[i].txs.size(); ++j)
        {
          pool.submit(
            &waiter,
            [&blocks, &parsed_blocks, &error_lock, &error, i, j]() {
              if (!zazorededa::parse_and_validate_tx_base_from_blob(blocks[i].txs[j].blob, parsed_blocks[i].txes[j]))
              {
                const std::lock_guard<std::mutex> lock(error_lock);
                error = true;
              }
            },
            true);
        }
      }
      WALLET_THROW_IF(!waiter.wait(), error::wallet_internal_error, "Exception in thread pool");
    }

    last = !blocks.empty() && zazorededa::get_block_height(parsed_blocks.back().block) + 1 == node_height;
  }
  catch (...)
  {
    error = true;
    exception = std::current_exception();
  }
}
} // namespace tools
