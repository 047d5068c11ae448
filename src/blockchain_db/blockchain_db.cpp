#include "blockchain_db/blockchain_db.h"

#include <exception>
#include <sstream>

#include "blockchain_db/locked_txn.h"
#include "common/command_line.h"
#include "orvik/log.h"
#include "zazorededa_basic/tvrl_policy_counters.h"

namespace zazorededa {

const command_line::arg_descriptor<std::string> arg_db_sync_mode = {
    "db-sync-mode",
    "Specify sync option, using format [safe|fast|fastest]:[sync|async]:[<nblocks_per_sync>[blocks]|<nbytes_per_sync>[bytes]].",
    "fast:async:250000000bytes"};
const command_line::arg_descriptor<bool> arg_db_salvage = {
    "db-salvage", "Try to salvage a blockchain database if it seems corrupted", false};


void BlockchainDB::init_options(boost::program_options::options_description& desc)
{
  command_line::add_arg(desc, arg_db_sync_mode, true);
  command_line::add_arg(desc, arg_db_salvage, true);
}

void BlockchainDB::set_hard_fork(HardFork* hf) { m_hard_fork_state = hf; }

// A store without policy tables knows only the legacy emission.
tvrl_policy::counters BlockchainDB::get_block_tvrl_policy_counters(std::uint64_t height) const
{
  if (get_block_from_height(height).major_version > 16)
    throw DB_ERROR("Backend lacks persistent TVRL post-fork emission counters");
  tvrl_policy::counters c;
  if (!tvrl_policy::legacy_original_mined(get_block_already_generated_coins(height), c.original_mined))
    throw DB_ERROR("Invalid legacy TVRL generated amount");
  return c;
}
void BlockchainDB::reset_stats()
{
  num_calls = 0;
  time_blk_hash = 0;
  time_add_block1 = 0;
  time_add_transaction = 0;
  time_tx_exists = 0;
  time_commit1 = 0;
}

void BlockchainDB::show_stats()
{
  if (!orvik::log::allowed(orvik::log::level_info, "blockchain.db"))
    return;
  LOG_INFO_CAT("blockchain.db", "\n"
                                    << "*********************************\n"
                                    << "num_calls: " << num_calls << "\n"
                                    << "time_blk_hash: " << time_blk_hash << "ms\n"
                                    << "time_tx_exists: " << time_tx_exists << "ms\n"
                                    << "time_add_block1: " << time_add_block1 << "ms\n"
                                    << "time_add_transaction: " << time_add_transaction << "ms\n"
                                    << "time_commit1: " << time_commit1 << "ms\n"
                                    << "*********************************\n");
}

db_txn_guard::db_txn_guard(BlockchainDB* store, bool read_only)
    : m_store(store), m_read_only(read_only), m_exceptions_at_start(std::uncaught_exceptions())
{
  if (read_only)
    m_active = m_store->block_rtxn_start();
  else
  {
    m_store->block_wtxn_start();
    m_active = true;
  }
}

void db_txn_guard::stop()
{
  if (m_read_only)
  {
    // Nested in the thread's own read or write, the guard began nothing and so ends
    // nothing: the transaction it found belongs to an outer scope.
    if (m_active)
      m_store->block_rtxn_stop();
  }
  else
    m_store->block_wtxn_stop();
  m_active = false;
}

db_txn_guard::~db_txn_guard()
{
  if (!m_active)
    return;
  if (m_read_only)
  {
    try { m_store->block_rtxn_stop(); }
    catch (const std::exception& e) { LOG_ERROR_CAT("blockchain.db", "Failed to end a read transaction: " << e.what()); }
    return;
  }
  // Leaving by an exception: the writes made so far must not be committed.
  if (std::uncaught_exceptions() > m_exceptions_at_start)
  {
    try { m_store->block_wtxn_abort(); }
    catch (const std::exception& e) { LOG_ERROR_CAT("blockchain.db", "Failed to abort a write transaction: " << e.what()); }
    return;
  }
  try
  {
    m_store->block_wtxn_stop();
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT("blockchain.db", "Failed to commit a write transaction: " << e.what());
    try { m_store->block_wtxn_abort(); }
    catch (const std::exception&) {}
  }
}

LockedTXN::LockedTXN(BlockchainDB& store) : m_store(store)
{
  m_batch_started = m_store.batch_start(0, 0);
  m_active = true;
}

void LockedTXN::commit()
{
  if (m_batch_started && m_active)
  {
    m_store.batch_stop();
    m_active = false;
  }
}

void LockedTXN::abort()
{
  if (m_batch_started && m_active)
  {
    try
    {
      m_store.batch_abort();
      m_active = false;
    }
    catch (const std::exception& e)
    {
      LOG_WARNING_CAT("serialization", "LockedTXN::abort filtering exception: " << e.what());
    }
  }
}

LockedTXN::~LockedTXN() { abort(); }

} // namespace zazorededa
