// The refresh driver: fast sync of block ids up to the scan start, then the pipelined
// loop (the next batch downloaded on the compute pool while this thread scans the
// current one), then the pool transactions gathered by the first download.
#include <exception>
#include <limits>
#include <list>
#include <stdexcept>

#include "common/threadpool.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "orvik/scope_leave_handler.h"
#include "wallet/daemon/light_wallet.h"
#include "wallet/engine/keys_unlocker.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
namespace
{
// Retries of a failed download or scan within one refresh.
constexpr std::uint64_t REFRESH_RETRIES = 3;
// A downloaded batch at least this long makes a refresh build the output tracker cache.
constexpr std::size_t TRACKER_CACHE_MIN_BATCH = 10;

// Throws what the batch's scan or its download failed with, the scan's failure first.
void rethrow_batch_failure(const std::exception_ptr& scan_exception, bool error, const std::exception_ptr& exception)
{
  // The scan's failure is about the batch this iteration was for; the task clears its
  // own flags when it starts, so the two are kept apart.
  if (scan_exception)
    std::rethrow_exception(scan_exception);
  if (error)
  {
    if (exception)
      std::rethrow_exception(exception);
    throw std::runtime_error("proxy exception in refresh thread");
  }
}
} // namespace

void vivero2::refresh(bool trusted_daemon)
{
  std::uint64_t blocks_received = 0;
  refresh(trusted_daemon, 0, blocks_received);
}

void vivero2::refresh(bool trusted_daemon, std::uint64_t start_height, std::uint64_t& blocks_received)
{
  bool money_received = false;
  refresh(trusted_daemon, start_height, blocks_received, money_received);
}

bool vivero2::refresh(bool trusted_daemon, std::uint64_t& blocks_received, bool& money_received, bool& ok)
{
  try
  {
    refresh(trusted_daemon, 0, blocks_received, money_received);
    ok = true;
  }
  catch (...)
  {
    ok = false;
  }
  return ok;
}

void vivero2::rebuild_hashchain_for_refresh(std::uint64_t& blocks_start_height,
                                            std::list<crypto::hash>& short_chain_history)
{
  LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Daemon claims next refresh block is out of hash chain bounds, resetting hash chain");
  const std::uint64_t stop_height = m_blockchain.offset();
  std::vector<crypto::hash> tip;
  tip.reserve(m_blockchain.size() - stop_height);
  for (std::uint64_t h = stop_height; h < m_blockchain.size(); ++h)
    tip.push_back(m_blockchain[h]);

  zazorededa::block genesis;
  generate_genesis(genesis);
  m_blockchain.clear();
  m_blockchain.push_back(zazorededa::get_block_hash(genesis));
  short_chain_history.clear();
  get_short_chain_history(short_chain_history);
  fast_refresh(stop_height, blocks_start_height, short_chain_history, true);
  WALLET_THROW_IF((m_blockchain.size() == stop_height || (m_blockchain.size() == 1 && stop_height == 0) ? false : true),
                  error::wallet_internal_error, "Unexpected hashchain size");
  WALLET_THROW_IF(m_blockchain.offset() != 0, error::wallet_internal_error, "Unexpected hashchain offset");
  for (const crypto::hash& h : tip)
    m_blockchain.push_back(h);
  short_chain_history.clear();
  get_short_chain_history(short_chain_history);
  // Costs one retry: the downloads start over from the rebuilt chain.
  throw std::runtime_error("");
}

void vivero2::refresh(bool trusted_daemon, std::uint64_t start_height, std::uint64_t& blocks_received,
                      bool& money_received, bool process_pool, bool incremental_pool_info, std::uint64_t block_limit)
{
  if (m_offline_mode)
  {
    blocks_received = 0;
    money_received = false;
    return;
  }

  // The server scans; the counts keep what the caller gave them.
  if (m_light_wallet_enabled)
  {
    m_light_wallet->refresh();
    return;
  }

  reset_pool_view_for_first_refresh();

  money_received = false;
  blocks_received = 0;
  const crypto::hash last_txid_at_start = m_transfers.empty() ? crypto::null_hash : m_transfers.back().m_txid;

  threadpool& pool = threadpool::getInstanceForCompute();
  threadpool::waiter waiter(pool);
  hw::device& hwdev = m_account.get_device();

  std::list<crypto::hash> short_chain_history;
  const std::uint64_t granularity = (m_refreshed_once || trusted_daemon) ? 1 : 1024;
  get_short_chain_history(short_chain_history, granularity);
  m_keep_running.store(true, std::memory_order_relaxed);

  std::uint64_t blocks_start_height = 0;
  skip_to_refresh_start(start_height, granularity, blocks_start_height, short_chain_history);
  // Every download of the loop relies on the chain history alone.
  start_height = 0;
  if (!m_keep_running.load(std::memory_order_relaxed))
    return;

  const auto release_unlocker =
    orvik::misc_utils::create_scope_leave_handler([this]() { m_scan_unlock_scope.reset(); });
  const auto end_key_images = orvik::misc_utils::create_scope_leave_handler([&hwdev]() {
    try
    {
      hwdev.computing_key_images(false);
    }
    catch (...)
    {
    }
  });

  m_pending_pool_txs.clear();
  bool first = true;
  bool last = false;
  std::shared_ptr<output_tracker_map> output_tracker_cache;
  std::uint64_t try_count = 0;

  std::vector<zazorededa::block_complete_entry> blocks;
  std::vector<parsed_block> parsed_blocks;
  std::uint64_t next_blocks_start_height = 0;

  while (m_keep_running.load(std::memory_order_relaxed) && blocks_received < block_limit)
  {
    std::vector<zazorededa::block_complete_entry> next_blocks;
    std::vector<parsed_block> next_parsed_blocks;
    std::exception_ptr exception;
    bool error = false;
    std::exception_ptr scan_exception;
    std::uint64_t blocks_added = 0;
    try
    {
      // The download recorded the daemon's height.
      if (!first && blocks.empty())
        break;
      if (!last)
      {
        // The task reads first, incremental_pool_info and start_height as they are now.
        const bool task_first = first;
        const std::uint64_t task_start_height = start_height;
        pool.submit(&waiter, [&, task_first, task_start_height]() {
          pull_and_parse_next_blocks(task_first, incremental_pool_info, task_start_height, next_blocks_start_height,
                                     short_chain_history, blocks, parsed_blocks, next_blocks, next_parsed_blocks,
                                     last, error, exception);
        });
      }

      if (!first)
      {
        try
        {
          process_parsed_blocks(blocks_start_height, blocks, parsed_blocks, blocks_added,
                                output_tracker_cache.get());
        }
        catch (const error::out_of_hashchain_bounds_error&)
        {
          // The task may still be using the chain history the rebuild replaces.
          WALLET_THROW_IF(!waiter.wait(), error::wallet_internal_error, "Exception in thread pool");
          rebuild_hashchain_for_refresh(blocks_start_height, short_chain_history);
        }
        catch (const std::exception& e)
        {
          LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Error parsing blocks: " << e.what());
          scan_exception = std::current_exception();
        }
        blocks_received += blocks_added;
      }

      WALLET_THROW_IF(!waiter.wait(), error::wallet_internal_error, "Exception in thread pool");
      rethrow_batch_failure(scan_exception, error, exception);

      m_has_ever_refreshed_from_node = true;

      if (!first && blocks_start_height == next_blocks_start_height)
        break;
      first = false;

      if (m_track_uses && (!output_tracker_cache || output_tracker_cache->empty()) &&
          next_blocks.size() >= TRACKER_CACHE_MIN_BATCH)
        output_tracker_cache = create_output_tracker_cache();

      blocks_start_height = next_blocks_start_height;
      blocks = std::move(next_blocks);
      parsed_blocks = std::move(next_parsed_blocks);
    }
    catch (const error::password_needed&)
    {
      WALLET_THROW_IF(!waiter.wait(), error::wallet_internal_error, "Exception in thread pool");
      throw;
    }
    catch (const error::payment_required&)
    {
      WALLET_THROW_IF(!waiter.wait(), error::wallet_internal_error, "Exception in thread pool");
      throw;
    }
    catch (const error::reorg_depth_error&)
    {
      WALLET_THROW_IF(!waiter.wait(), error::wallet_internal_error, "Exception in thread pool");
      throw;
    }
    catch (const error::incorrect_fork_version&)
    {
      WALLET_THROW_IF(!waiter.wait(), error::wallet_internal_error, "Exception in thread pool");
      throw;
    }
    catch (const std::exception&)
    {
      WALLET_THROW_IF(!waiter.wait(), error::wallet_internal_error, "Exception in thread pool");
      if (try_count < REFRESH_RETRIES)
      {
        LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Another try pull_blocks (try_count=" << try_count << ")...");
        first = true;
        last = false;
        start_height = 0;
        blocks.clear();
        parsed_blocks.clear();
        short_chain_history.clear();
        get_short_chain_history(short_chain_history, 1);
        ++try_count;
      }
      else
      {
        LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "pull_blocks failed, try_count=" << try_count);
        throw;
      }
    }
  }

  if (last_txid_at_start != (m_transfers.empty() ? crypto::null_hash : m_transfers.back().m_txid))
    money_received = true;

  finish_refresh(process_pool, blocks_received);
}

void vivero2::reset_pool_view_for_first_refresh()
{
  if (!m_refreshed_once)
  {
    m_pool_snapshot_time = 0;
    m_seen_pool_txids[0].clear();
    m_seen_pool_txids[1].clear();
    m_pool_payments.clear();
  }
}

void vivero2::skip_to_refresh_start(std::uint64_t start_height, std::uint64_t granularity,
                                    std::uint64_t& blocks_start_height, std::list<crypto::hash>& short_chain_history)
{
  if (start_height > m_blockchain.size() || m_refresh_from_block_height > m_blockchain.size() ||
      m_skip_to_height > m_blockchain.size())
  {
    if (start_height == 0)
      start_height = std::max(m_refresh_from_block_height, m_skip_to_height);
    fast_refresh(start_height, blocks_start_height, short_chain_history, false);
    short_chain_history.clear();
    get_short_chain_history(short_chain_history, granularity);
  }
}

void vivero2::finish_refresh(bool process_pool, std::uint64_t blocks_received)
{
  if (process_pool && m_keep_running.load(std::memory_order_relaxed) && !m_pending_pool_txs.empty())
  {
    try
    {
      process_pool_state(m_pending_pool_txs);
    }
    catch (...)
    {
      LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Failed to check pending transactions");
    }
  }

  m_refreshed_once = true;
  if (m_background_syncing || m_is_background_wallet)
    m_background_sync_state.first_refresh_done = true;

  drop_held_multisig_import();

  LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Refresh done, blocks received: " << blocks_received << ", balance (all accounts): "
                                                         << zazorededa::print_money(balance_all(false))
                                                         << ", unlocked: "
                                                         << zazorededa::print_money(unlocked_balance_all(false)));
}
} // namespace tools
