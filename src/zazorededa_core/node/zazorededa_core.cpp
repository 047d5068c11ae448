// The node core object: construction, the node's options, the command line, stopping
// and shutting down, and the small accessors.
#include "zazorededa_core/node/zazorededa_core.h"

#include <signal.h>

#include <stdexcept>

#include <boost/filesystem/path.hpp>

#include "checkpoints/checkpoints.h"
#include "common/command_line.h"
#include "common/notify.h"
#include "common/system.h"
#include "orvik/debug_lock_sleep.h"
#include "orvik/log.h"
#include "zazorededa_core/tx_utils.h"

#define CORE_CAT "cn"

namespace zazorededa {

namespace {

std::string with_network_folder(std::array<bool, 3> networks, bool, std::string dir)
{
  const char* component = networks[0] ? "testnet" : networks[1] ? "stagenet" : networks[2] ? "fake" : nullptr;
  if (component == nullptr)
    return dir;
  return (boost::filesystem::path(dir) / component).string();
}

} // namespace

const command_line::arg_descriptor<bool> arg_testnet_on = {
  "testnet", "Run on testnet. The wallet must be launched with --testnet flag.", false};
const command_line::arg_descriptor<bool> arg_stagenet_on = {
  "stagenet", "Run on stagenet. The wallet must be launched with --stagenet flag.", false};
const command_line::arg_descriptor<bool> arg_regtest_on = {"regtest", "Run in a regression testing mode.", false};
const command_line::arg_descriptor<difficulty_type> arg_fixed_difficulty = {
  "fixed-difficulty", "Fixed difficulty used for testing.", 0};
const command_line::arg_descriptor<bool> arg_offline = {"offline", "Do not listen for peers, nor connect to any",
                                                        false};
const command_line::arg_descriptor<bool> arg_sync_pruned_blocks = {
  "sync-pruned-blocks", "Allow syncing from nodes with only pruned blocks", false};
const command_line::arg_descriptor<std::uint64_t> arg_block_download_max_size = {
  "block-download-max-size", "Set maximum size of block download queue in bytes (0 for default)", 0};

namespace {

const command_line::arg_descriptor<std::string, false, true, 3> arg_data_dir = {
  "data-dir",
  "Specify data directory",
  tools::get_default_data_dir(),
  {{&arg_testnet_on, &arg_stagenet_on, &arg_regtest_on}},
  with_network_folder};
const command_line::arg_descriptor<bool> arg_test_drop_download = {
  "test-drop-download", "For net tests: in download, discard ALL blocks instead checking/saving them (very fast)",
  false};
const command_line::arg_descriptor<std::uint64_t> arg_test_drop_download_height = {
  "test-drop-download-height", "Like test-drop-download but discards only after around certain height", 0};
const command_line::arg_descriptor<bool> arg_keep_fakechain = {
  "keep-fakechain", "Don't delete any existing database when in fakechain mode.", false};
const command_line::arg_descriptor<bool> arg_dns_checkpoints = {
  "enforce-dns-checkpointing", "checkpoints from DNS server will be enforced", false};
const command_line::arg_descriptor<std::uint64_t> arg_prep_blocks_threads = {
  "prep-blocks-threads", "Max number of threads to use when preparing block hashes in groups.", 4};
const command_line::arg_descriptor<std::uint64_t> arg_fast_block_sync = {
  "fast-block-sync", "Sync up most of the way by using embedded, known block hashes.", 1};
const command_line::arg_descriptor<std::uint64_t> arg_show_time_stats = {
  "show-time-stats", "Show time-stats when processing blocks/txs and disk synchronization.", 0};
const command_line::arg_descriptor<std::uint64_t> arg_block_sync_size = {
  "block-sync-size", "How many blocks to sync at once during chain synchronization (0 = adaptive).", 0};
const command_line::arg_descriptor<std::string> arg_check_updates = {
  "check-updates", "Check for new versions of pellar: [disabled|notify|download|update]", "notify"};
const command_line::arg_descriptor<bool> arg_fluffy_blocks = {
  "fluffy-blocks", "Relay blocks as fluffy blocks (obsolete, now default)", true};
const command_line::arg_descriptor<int> arg_test_dbg_lock_sleep = {
  "test-dbg-lock-sleep",
  "Sleep time in ms, defaults to 0 (off), used to debug before/after locking mutex. Values 100 to 1000 are good for "
  "tests.",
  0};
const command_line::arg_descriptor<bool> arg_disable_dns_checkpoints = {
  "disable-dns-checkpoints", "Do not retrieve checkpoints from DNS", false};
const command_line::arg_descriptor<std::uint64_t> arg_max_txpool_weight = {
  "max-txpool-weight", "Set maximum txpool weight in bytes.", 648000000};
const command_line::arg_descriptor<std::string> arg_block_notify = {
  "block-notify", "Run a program for each new block, '%s' will be replaced by the block hash", ""};
const command_line::arg_descriptor<bool> arg_prune_blockchain = {"prune-blockchain", "Prune blockchain", false};
const command_line::arg_descriptor<std::string> arg_reorg_notify = {
  "reorg-notify",
  "Run a program for each reorg, '%s' will be replaced by the split height, '%h' will be replaced by the new "
  "blockchain height, '%n' will be replaced by the number of new blocks in the new chain, and '%d' will be replaced "
  "by the number of blocks discarded from the old chain",
  ""};
const command_line::arg_descriptor<std::string> arg_block_rate_notify = {
  "block-rate-notify",
  "Run a program when the block rate undergoes large fluctuations. This might be a sign of large amounts of hash "
  "rate going on and off the Pellar network, and thus be of potential interest in predicting attacks. %t will be "
  "replaced by the number of minutes for the observation window, %b by the number of blocks observed within that "
  "window, and %e by the number of blocks that was expected in that window. It is suggested that this notification "
  "is used to automatically increase the number of confirmations required before a payment is acted upon.",
  ""};
const command_line::arg_descriptor<bool> arg_keep_alt_blocks = {"keep-alt-blocks",
                                                                "Keep alternative blocks on restart", false};

} // namespace

// The options the initialisation unit reads, by name; kept beside their definitions.
namespace core_options {
const command_line::arg_descriptor<bool>& keep_fakechain() { return arg_keep_fakechain; }
const command_line::arg_descriptor<bool>& dns_checkpoints() { return arg_dns_checkpoints; }
const command_line::arg_descriptor<std::uint64_t>& prep_blocks_threads() { return arg_prep_blocks_threads; }
const command_line::arg_descriptor<std::uint64_t>& fast_block_sync() { return arg_fast_block_sync; }
const command_line::arg_descriptor<std::uint64_t>& show_time_stats() { return arg_show_time_stats; }
const command_line::arg_descriptor<std::uint64_t>& block_sync_size() { return arg_block_sync_size; }
const command_line::arg_descriptor<std::string>& check_updates() { return arg_check_updates; }
const command_line::arg_descriptor<std::uint64_t>& max_txpool_weight() { return arg_max_txpool_weight; }
const command_line::arg_descriptor<std::string>& block_notify() { return arg_block_notify; }
const command_line::arg_descriptor<bool>& prune_blockchain() { return arg_prune_blockchain; }
const command_line::arg_descriptor<std::string>& reorg_notify() { return arg_reorg_notify; }
const command_line::arg_descriptor<std::string>& block_rate_notify() { return arg_block_rate_notify; }
const command_line::arg_descriptor<bool>& keep_alt_blocks() { return arg_keep_alt_blocks; }
} // namespace core_options

core::core(i_zazorededa_protocol* pprotocol, std::shared_ptr<tools::chain_clock> clock)
  : m_clock(clock ? std::move(clock) : tools::get_system_chain_clock()),
    m_test_drop_download(true),
    m_test_drop_download_height(0),
    m_mempool(m_blockchain),
    m_blockchain(m_mempool, m_clock),
    m_protocol(nullptr),
    m_miner(this,
            [this](const block& b, std::uint64_t height, const crypto::hash* seed_hash, unsigned int threads,
                   crypto::hash& hash) {
              return get_block_longhash(&m_blockchain, b, hash, height, seed_hash, int(threads));
            },
            m_clock),
    m_update_check_timer{0, 12ull * 3600 * 1000000},
    m_disk_space_timer{0, 10ull * 60 * 1000000},
    m_block_rate_timer{m_clock->wall_us(), 90ull * 1000000},
    m_pruning_timer{0, 5ull * 3600 * 1000000},
    m_difficulty_recalc_timer{m_clock->wall_us(), 7ull * 24 * 3600 * 1000000},
    m_startup_message_shown(false),
    m_target_blockchain_height(0),
    m_nettype(UNDEFINED),
    m_last_dns_checkpoints_update(0),
    m_last_json_checkpoints_update(0),
    m_disable_dns_checkpoints(false),
    m_block_sync_size(0),
    m_start_time(0),
    m_check_updates_level(0),
    m_last_update_length(0),
    m_offline(false),
    m_free_space_query(tools::available_space)
{
  set_zazorededa_protocol(pprotocol);
}

core::~core() = default;

void core::init_options(boost::program_options::options_description& desc)
{
  command_line::add_arg(desc, arg_data_dir);
  command_line::add_arg(desc, arg_test_drop_download);
  command_line::add_arg(desc, arg_test_drop_download_height);
  command_line::add_arg(desc, arg_testnet_on);
  command_line::add_arg(desc, arg_stagenet_on);
  command_line::add_arg(desc, arg_regtest_on);
  command_line::add_arg(desc, arg_keep_fakechain);
  command_line::add_arg(desc, arg_fixed_difficulty);
  command_line::add_arg(desc, arg_dns_checkpoints);
  command_line::add_arg(desc, arg_prep_blocks_threads);
  command_line::add_arg(desc, arg_fast_block_sync);
  command_line::add_arg(desc, arg_show_time_stats);
  command_line::add_arg(desc, arg_block_sync_size);
  command_line::add_arg(desc, arg_check_updates);
  command_line::add_arg(desc, arg_fluffy_blocks);
  command_line::add_arg(desc, arg_test_dbg_lock_sleep);
  command_line::add_arg(desc, arg_offline);
  command_line::add_arg(desc, arg_disable_dns_checkpoints);
  command_line::add_arg(desc, arg_block_download_max_size);
  command_line::add_arg(desc, arg_sync_pruned_blocks);
  command_line::add_arg(desc, arg_max_txpool_weight);
  command_line::add_arg(desc, arg_block_notify);
  command_line::add_arg(desc, arg_prune_blockchain);
  command_line::add_arg(desc, arg_reorg_notify);
  command_line::add_arg(desc, arg_block_rate_notify);
  command_line::add_arg(desc, arg_keep_alt_blocks);

  miner::init_options(desc);
  BlockchainDB::init_options(desc);
}

network_type core::get_network_type_from_args(const boost::program_options::variables_map& vm)
{
  const bool testnet = command_line::get_arg(vm, arg_testnet_on);
  const bool stagenet = command_line::get_arg(vm, arg_stagenet_on);
  const bool regtest = command_line::get_arg(vm, arg_regtest_on);
  if (int(testnet) + int(stagenet) + int(regtest) > 1)
    throw std::runtime_error("More than one network type argument was specified");
  if (testnet)
    return TESTNET;
  if (stagenet)
    return STAGENET;
  if (regtest)
    return FAKECHAIN;
  return MAINNET;
}

bool core::handle_command_line(const boost::program_options::variables_map& vm)
{
  if (m_nettype != FAKECHAIN)
    m_nettype = get_network_type_from_args(vm);

  m_data_dir = command_line::get_arg(vm, arg_data_dir);

  if (m_nettype == MAINNET)
  {
    checkpoints chkpts;
    if (!chkpts.init_default_checkpoints(m_nettype))
      throw std::runtime_error("Failed to initialize checkpoints");
    set_checkpoints(std::move(chkpts));
    set_checkpoints_file_path((boost::filesystem::path(m_data_dir) / "checkpoints.json").string());
  }

  set_enforce_dns_checkpoints(command_line::get_arg(vm, arg_dns_checkpoints));
  test_drop_download_height(command_line::get_arg(vm, arg_test_drop_download_height));
  m_offline = command_line::get_arg(vm, arg_offline);
  m_disable_dns_checkpoints = command_line::get_arg(vm, arg_disable_dns_checkpoints);

  if (!command_line::is_arg_defaulted(vm, arg_fluffy_blocks))
    LOG_WARNING_CAT(CORE_CAT, arg_fluffy_blocks.m_name << " is obsolete, it is now default");

  if (command_line::get_arg(vm, arg_test_drop_download))
    test_drop_download();

  // A negative value would wrap to a sleep of weeks.
  const int lock_sleep = command_line::get_arg(vm, arg_test_dbg_lock_sleep);
  orvik::debug::g_test_dbg_lock_sleep = lock_sleep > 0 ? std::uint32_t(lock_sleep) : 0;
  return true;
}

void core::stop()
{
  m_miner.stop();
  m_blockchain.cancel();

  tools::download_async_handle handle;
  {
    tools::checked_lock_guard<std::mutex> lock(m_update_mutex);
    handle = std::move(m_update_download);
    m_update_download.reset();
  }
  // Outside the lock: the download's result callback takes it.
  if (handle)
    tools::download_cancel(handle);
}

bool core::deinit()
{
  m_miner.stop();
  m_mempool.deinit();
  m_blockchain.deinit();
  return true;
}

void core::graceful_exit() { ::raise(SIGTERM); }

void core::set_zazorededa_protocol(i_zazorededa_protocol* pprotocol)
{
  m_protocol = pprotocol != nullptr ? pprotocol : &m_protocol_stub;
}

bool core::get_test_drop_download_height() const
{
  if (m_test_drop_download_height == 0)
    return true;
  return m_test_drop_download_height >= get_current_blockchain_height();
}

void core::set_target_blockchain_height(std::uint64_t target_blockchain_height)
{
  m_target_blockchain_height = target_blockchain_height;
}

std::uint64_t core::get_target_blockchain_height() const { return m_target_blockchain_height; }

const checkpoints& core::get_checkpoints() const { return m_blockchain.get_checkpoints(); }

void core::set_checkpoints(checkpoints&& chk_pts)
{
  // A copy of both tables; the given object stays as it was.
  checkpoints copy = chk_pts;
  m_blockchain.set_checkpoints(std::move(copy));
}

void core::set_checkpoints_file_path(const std::string& path) { m_checkpoints_path = path; }

void core::set_enforce_dns_checkpoints(bool enforce_dns) { m_blockchain.set_enforce_dns_checkpoints(enforce_dns); }

} // namespace zazorededa
