// Start-up of the node core: network and data directory, the chain store with its
// sync behaviour, notification programs, the manager, pool, checkpoints and miner.
#include "zazorededa_core/node/zazorededa_core.h"

#include <cerrno>
#include <cstdlib>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/filesystem.hpp>

#include "common/command_line.h"
#include "common/notify.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

#define CORE_CAT "cn"

namespace zazorededa {

namespace core_options {
const command_line::arg_descriptor<bool>& keep_fakechain();
const command_line::arg_descriptor<bool>& dns_checkpoints();
const command_line::arg_descriptor<std::uint64_t>& prep_blocks_threads();
const command_line::arg_descriptor<std::uint64_t>& fast_block_sync();
const command_line::arg_descriptor<std::uint64_t>& show_time_stats();
const command_line::arg_descriptor<std::uint64_t>& block_sync_size();
const command_line::arg_descriptor<std::string>& check_updates();
const command_line::arg_descriptor<std::uint64_t>& max_txpool_weight();
const command_line::arg_descriptor<std::string>& block_notify();
const command_line::arg_descriptor<bool>& prune_blockchain();
const command_line::arg_descriptor<std::string>& reorg_notify();
const command_line::arg_descriptor<std::string>& block_rate_notify();
const command_line::arg_descriptor<bool>& keep_alt_blocks();
} // namespace core_options

namespace {

constexpr int DB_OPEN_SAFE = 1;
constexpr int DB_OPEN_FAST = 2;
constexpr int DB_OPEN_FASTEST = 4;
constexpr int DB_OPEN_SALVAGE = 16;

// The manager's built-in regression-test schedule.
const test_options regtest_options = {nullptr, 0, 2};

} // namespace

bool core::parse_db_sync_mode(const std::string& text, bool defaulted, db_sync_settings& out)
{
  std::string options = boost::algorithm::trim_copy(text);
  std::vector<std::string> words;
  boost::split(words, options, boost::is_any_of(" :"), boost::token_compress_off);
  for (const auto& w : words)
    LOG_DEBUG_CAT(CORE_CAT, "option: " << w);

  db_sync_settings s;
  const std::string& first = words[0];
  if (first == "safe")
  {
    s.db_flags = DB_OPEN_SAFE;
    s.sync_mode = defaulted ? db_sync_mode_default : db_sync_mode_none;
  }
  else if (first == "fast")
  {
    s.db_flags = DB_OPEN_FAST;
    s.sync_mode = defaulted ? db_sync_mode_default : db_sync_mode_deferred;
  }
  else if (first == "fastest")
  {
    s.db_flags = DB_OPEN_FASTEST;
    s.sync_threshold = 1000;
    s.sync_mode = defaulted ? db_sync_mode_default : db_sync_mode_deferred;
  }
  else
  {
    s.db_flags = DB_OPEN_FAST;
    s.sync_mode = db_sync_mode_default;
  }

  if (first != "safe")
  {
    if (words.size() >= 2)
    {
      if (words[1] == "sync")
        s.sync_mode = defaulted ? db_sync_mode_default : db_sync_mode_immediate;
      else if (words[1] == "async")
        s.sync_mode = defaulted ? db_sync_mode_default : db_sync_mode_deferred;
    }
    if (words.size() >= 3)
    {
      char* end = nullptr;
      const std::uint64_t threshold = std::strtoull(words[2].c_str(), &end, 0);
      const std::string unit = end;
      if (unit.empty() || unit == "blocks")
        s.sync_on_blocks = true;
      else if (unit == "bytes")
        s.sync_on_blocks = false;
      else
      {
        LOG_ERROR_CAT(CORE_CAT, "Invalid db sync mode: " << words[2]);
        return false;
      }
      s.sync_threshold = threshold;
    }
  }
  out = s;
  return true;
}

// Installs the block, reorganisation and block-rate notify commands the options name; a
// spec that does not parse is logged and left out.
void core::set_up_notifiers(const boost::program_options::variables_map& vm)
{
  if (!command_line::is_arg_defaulted(vm, core_options::block_notify()))
  {
    try
    {
      auto notify = std::make_shared<tools::Notify>(command_line::get_arg(vm, core_options::block_notify()).c_str());
      m_blockchain.add_block_notify([notify](std::uint64_t, orvik::span<const block> blocks) {
        for (const block& b : blocks)
        {
          const crypto::hash h = get_block_hash(b);
          const std::string text =
            orvik::to_hex::string(orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(h.data), 32));
          notify->notify("%s", text.c_str(), nullptr);
        }
      });
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT(CORE_CAT, "Failed to parse block notify spec: " << e.what());
    }
  }

  if (!command_line::is_arg_defaulted(vm, core_options::reorg_notify()))
  {
    try
    {
      m_blockchain.set_reorg_notify(
        std::make_shared<tools::Notify>(command_line::get_arg(vm, core_options::reorg_notify()).c_str()));
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT(CORE_CAT, "Failed to parse reorg notify spec: " << e.what());
    }
  }

  if (!command_line::is_arg_defaulted(vm, core_options::block_rate_notify()))
  {
    try
    {
      m_block_rate_notify =
        std::make_shared<tools::Notify>(command_line::get_arg(vm, core_options::block_rate_notify()).c_str());
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT(CORE_CAT, "Failed to parse block rate notify spec: " << e.what());
    }
  }
}

bool core::init(const boost::program_options::variables_map& vm, const test_options* test_options,
                const GetCheckpointsCallback& get_checkpoints, bool allow_dns)
{
  m_start_time = wall_seconds();

  const bool regtest = command_line::get_arg(vm, arg_regtest_on);
  // Checked here, before the fake chain hides the other flags: otherwise "regtest"
  // with "testnet" would run as a fake chain in the testnet folder and delete it.
  if (regtest && (command_line::get_arg(vm, arg_testnet_on) || command_line::get_arg(vm, arg_stagenet_on)))
  {
    LOG_ERROR_CAT(CORE_CAT, "More than one network type argument was specified");
    return false;
  }
  if (test_options != nullptr || regtest)
    m_nettype = FAKECHAIN;

  if (!handle_command_line(vm))
  {
    LOG_ERROR_CAT(CORE_CAT, "Failed to handle command line");
    return false;
  }

  if (!allow_dns)
    m_disable_dns_checkpoints = true;

  const std::string db_sync_mode = command_line::get_arg(vm, arg_db_sync_mode);
  const bool db_salvage = command_line::get_arg(vm, arg_db_salvage);
  const std::uint64_t fast_sync = command_line::get_arg(vm, core_options::fast_block_sync());
  const std::uint64_t blocks_threads = command_line::get_arg(vm, core_options::prep_blocks_threads());
  const std::string check_updates_string = command_line::get_arg(vm, core_options::check_updates());
  const std::uint64_t max_txpool_weight = command_line::get_arg(vm, core_options::max_txpool_weight());
  const bool prune = command_line::get_arg(vm, core_options::prune_blockchain());
  const bool keep_alt_blocks = command_line::get_arg(vm, core_options::keep_alt_blocks());
  const bool keep_fakechain = command_line::get_arg(vm, core_options::keep_fakechain());

  boost::filesystem::path folder(m_data_dir);
  if (m_nettype == FAKECHAIN && !regtest)
    folder /= "fake";

  boost::system::error_code ec;
  if (!boost::filesystem::exists(folder, ec))
  {
    boost::filesystem::create_directories(folder, ec);
    if (ec || !boost::filesystem::is_directory(folder))
    {
      LOG_ERROR_CAT(CORE_CAT, "Failed to create directory " << folder.string());
      return false;
    }
  }

  const boost::filesystem::path old_files = folder / "blockchain.bin";
  if (boost::filesystem::symlink_status(old_files, ec).type() != boost::filesystem::file_not_found &&
      boost::filesystem::symlink_status(old_files, ec).type() != boost::filesystem::status_error)
  {
    LOG_WARNING_CAT(CORE_CAT, "Found old-style blockchain.bin in " << folder.string());
    LOG_WARNING_CAT(CORE_CAT, "Pellar now uses a new format. You can either remove blockchain.bin to start syncing");
    LOG_WARNING_CAT(CORE_CAT, "the blockchain anew, or use pellar-blockchain-export and pellar-blockchain-import to");
    LOG_WARNING_CAT(CORE_CAT, "convert your existing blockchain.bin to the new format. See README.md for instructions.");
    return false;
  }

  std::unique_ptr<BlockchainDB> db(new_db());
  if (!db)
  {
    LOG_ERROR_CAT(CORE_CAT, "Failed to initialize a database");
    return false;
  }

  folder /= db->get_db_name();
  LOG_INFO_CAT("global", "Loading blockchain from folder " << folder.string() << " ...");
  const std::string filename = folder.string();

  if (m_nettype == FAKECHAIN && !keep_fakechain)
  {
    if (!db->remove_data_file(filename))
    {
      LOG_ERROR_CAT(CORE_CAT, "Failed to remove data file in " << filename);
      return false;
    }
  }

  db_sync_settings sync;
  if (!parse_db_sync_mode(db_sync_mode, command_line::is_arg_defaulted(vm, arg_db_sync_mode), sync))
    return false;
  if (db_salvage)
    sync.db_flags |= DB_OPEN_SALVAGE;
  m_db_sync_settings = sync;

  try
  {
    db->open(filename, sync.db_flags);
    if (!db->is_open())
      return false;
  }
  catch (const DB_ERROR& e)
  {
    LOG_ERROR_CAT(CORE_CAT, "Error opening database: " << e.what());
    return false;
  }

  m_blockchain.set_user_options(blocks_threads, sync.sync_on_blocks, sync.sync_threshold, sync.sync_mode,
                                fast_sync != 0);

  set_up_notifiers(vm);

  const difficulty_type fixed_difficulty = command_line::get_arg(vm, arg_fixed_difficulty);
  const zazorededa::test_options* chain_options = regtest ? &regtest_options : test_options;
  if (!m_blockchain.init(db.release(), m_nettype, m_offline, chain_options, fixed_difficulty, get_checkpoints))
  {
    LOG_ERROR_CAT(CORE_CAT, "Failed to initialize blockchain storage");
    return false;
  }

  if (!m_mempool.init(max_txpool_weight, m_nettype == FAKECHAIN))
  {
    LOG_ERROR_CAT(CORE_CAT, "Failed to initialize memory pool");
    return false;
  }

  m_mempool.validate(m_blockchain.get_hard_fork()->get_current_version());

  m_blockchain.set_show_time_stats(command_line::get_arg(vm, core_options::show_time_stats()) != 0);

  m_block_sync_size = command_line::get_arg(vm, core_options::block_sync_size());
  if (m_block_sync_size > BLOCK_SYNC_SIZE_LIMIT)
    LOG_ERROR_CAT(CORE_CAT, "Error --block-sync-size cannot be greater than " << BLOCK_SYNC_SIZE_LIMIT);

  LOG_INFO_CAT("global", "Loading checkpoints");
  if (!update_checkpoints(!command_line::get_arg(vm, core_options::dns_checkpoints())))
  {
    LOG_ERROR_CAT(CORE_CAT, "One or more checkpoints loaded from json or dns conflicted with existing checkpoints.");
    return false;
  }

  if (check_updates_string == "disabled" || !allow_dns)
    m_check_updates_level = 0;
  else if (check_updates_string == "notify")
    m_check_updates_level = 1;
  else if (check_updates_string == "download")
    m_check_updates_level = 2;
  else if (check_updates_string == "update")
    m_check_updates_level = 3;
  else
  {
    LOG_ERROR_CAT(CORE_CAT, "Invalid argument to --check-updates: " << check_updates_string);
    return false;
  }

  if (!m_miner.init(vm, m_nettype))
  {
    LOG_ERROR_CAT(CORE_CAT, "Failed to initialize miner instance");
    return false;
  }

  if (!keep_alt_blocks && !m_blockchain.get_db().is_read_only())
    m_blockchain.get_db().drop_alt_blocks();

  if (prune)
  {
    if (m_blockchain.get_db().get_blockchain_pruning_seed() != 0)
    {
      if (!update_blockchain_pruning())
      {
        LOG_ERROR_CAT(CORE_CAT, "Failed to update blockchain pruning");
        return false;
      }
    }
    else
    {
      LOG_INFO_CAT("global", "Pruning blockchain...");
      if (!prune_blockchain(0))
      {
        LOG_ERROR_CAT(CORE_CAT, "Failed to prune blockchain");
        return false;
      }
    }
  }

  return load_state_data();
}

} // namespace zazorededa
