// The node core: one object owning the memory pool, the blockchain manager and the
// miner. It declares the node's options, opens the chain store, takes in transactions
// and blocks, tells pool listeners about relayed transactions and runs the node's
// timed work. The outer layers (RPC server, peer layer) talk to the chain side only
// through it.
//
// Lock order: m_incoming_tx_lock (recursive), then the pool's lock, then the chain
// lock. m_incoming_tx_lock is held for a whole block batch and for each incoming or
// relayed transaction.
//
// Bodies by concern: zazorededa_core.cpp (object, options, command line, stopping),
// zazorededa_core_interfaces.cpp, zazorededa_core_pool_events.cpp,
// zazorededa_core_tx_intake.cpp, zazorededa_core_block_queries.cpp,
// zazorededa_core_init.cpp, zazorededa_core_updates.cpp, zazorededa_core_idle.cpp,
// zazorededa_core_blocks.cpp;
// the semantic checks in tx_semantic_checks.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/chain_clock.h"
#include "common/arg_descriptor.h"
#include "common/download.h"
#include "zazorededa_basic/miner.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/verification_context.h"
#include "common/thread_annotations.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/node/core_interfaces.h"
#include "zazorededa_core/pool/tx_pool.h"

namespace tools {
class Notify;
}

namespace zazorededa {

extern const command_line::arg_descriptor<bool> arg_testnet_on;
extern const command_line::arg_descriptor<bool> arg_stagenet_on;
extern const command_line::arg_descriptor<bool> arg_regtest_on;
extern const command_line::arg_descriptor<difficulty_type> arg_fixed_difficulty;
extern const command_line::arg_descriptor<bool> arg_offline;
extern const command_line::arg_descriptor<bool> arg_sync_pruned_blocks;
extern const command_line::arg_descriptor<std::uint64_t> arg_block_download_max_size;

// The largest number of blocks one sync request may ask for (--block-sync-size).
inline constexpr std::uint64_t BLOCK_SYNC_SIZE_LIMIT = 2048;

// n! in double arithmetic; 1 below 2.
double factorial(unsigned int n);

// A block with its transactions' blobs from the pool, as a downloaded batch carries it.
// Throws std::runtime_error when the pool lacks one of them.
block_complete_entry get_block_complete_entry(block& b, tx_memory_pool& pool);

class core : public i_miner_handler, public i_core_events
{
public:
  // pprotocol may be null (the stub stands in). Every wall-clock read of the core,
  // the manager, the pool and the miner goes through clock.
  explicit core(i_zazorededa_protocol* pprotocol,
                std::shared_ptr<tools::chain_clock> clock = tools::get_system_chain_clock());
  core(const core&) = delete;
  core& operator=(const core&) = delete;

  // ---- i_miner_handler ----
  bool handle_block_found(block& b, block_verification_context& bvc) override;
  bool get_block_template(block& b, const account_public_address& adr, difficulty_type& diffic, std::uint64_t& height,
                          std::uint64_t& expected_reward, const blobdata& ex_nonce, std::uint64_t& seed_height,
                          crypto::hash& seed_hash) override;
  bool get_block_template(block& b, const crypto::hash* prev_block, const account_public_address& adr,
                          difficulty_type& diffic, std::uint64_t& height, std::uint64_t& expected_reward,
                          const blobdata& ex_nonce, std::uint64_t& seed_height, crypto::hash& seed_hash) override;

  // ---- i_core_events ----
  void on_transactions_relayed(orvik::span<const blobdata> tx_blobs, relay_method tx_relay) override;
  std::uint64_t get_current_blockchain_height() const override;
  bool is_synchronized() const override;

  ~core() override;

  // ---- chain-free semantic checks (tx_semantic_checks.cpp); static ----

  // Whether tx is well formed without looking at the chain. The first failing rule sets
  // m_verification_failed with one of m_invalid_input, m_invalid_output or m_overspend,
  // logs one line in "verify" (except for fork-native transactions) and returns false.
  // Throws std::runtime_error when a key image does not decode to a point; no flag is
  // set then and callers count that as a rejection.
  static bool check_tx_semantic(const transaction& tx, tx_verification_context& tvc, std::uint8_t hf_version);
  // No key image is used by two inputs.
  static bool check_tx_inputs_keyimages_diff(const transaction& tx);
  // From fork version 6, no ring names the same output twice (a relative offset of 0
  // after the first member).
  static bool check_tx_inputs_ring_members_diff(const transaction& tx, std::uint8_t hf_version);
  // Every key image lies in the prime-order subgroup and is not the identity.
  static bool check_tx_inputs_keyimages_domain(const transaction& tx);

  // ---- object, options and command line (zazorededa_core.cpp) ----

  static void init_options(boost::program_options::options_description& desc);
  // Throws std::runtime_error when more than one network flag is set.
  static network_type get_network_type_from_args(const boost::program_options::variables_map& vm);
  bool handle_command_line(const boost::program_options::variables_map& vm);
  bool load_state_data() { return true; }
  // May come from another thread: interrupts mining, long chain work and a download.
  void stop();
  bool deinit();
  // Raises SIGTERM in the own process.
  void graceful_exit();

  void set_zazorededa_protocol(i_zazorededa_protocol* pprotocol);
  std::time_t get_start_time() const { return m_start_time; }
  void test_drop_download() { m_test_drop_download = false; }
  bool get_test_drop_download() const { return m_test_drop_download; }
  void test_drop_download_height(std::uint64_t height) { m_test_drop_download_height = height; }
  bool get_test_drop_download_height() const;
  void set_target_blockchain_height(std::uint64_t target_blockchain_height);
  std::uint64_t get_target_blockchain_height() const;
  const checkpoints& get_checkpoints() const;
  void set_checkpoints(checkpoints&& chk_pts);
  void set_checkpoints_file_path(const std::string& path);
  void set_enforce_dns_checkpoints(bool enforce_dns);

  network_type get_nettype() const { return m_nettype; }
  bool offline() const { return m_offline; }
  const std::string& get_data_dir() const { return m_data_dir; }
  const std::string& get_checkpoints_file_path() const { return m_checkpoints_path; }
  int get_check_updates_level() const { return m_check_updates_level; }
  std::uint64_t get_configured_block_sync_size() const { return m_block_sync_size; }
  Blockchain& get_blockchain_manager() { return m_blockchain; }
  // The intake lock, for the lock annotations of other classes.
  tools::checked_mutex<std::recursive_mutex>& incoming_tx_lock_ref() RETURN_CAPABILITY(m_incoming_tx_lock)
  {
    return m_incoming_tx_lock;
  }
  const Blockchain& get_blockchain_manager() const { return m_blockchain; }
  tx_memory_pool& get_pool() { return m_mempool; }
  miner& get_miner() { return m_miner; }
  const miner& get_miner() const { return m_miner; }

  // ---- initialisation (zazorededa_core_init.cpp) ----

  // What the "db-sync-mode" text asks of the store and of the manager's syncing.
  struct db_sync_settings
  {
    int db_flags = 0;
    blockchain_db_sync_mode sync_mode = db_sync_mode_default;
    std::uint64_t sync_threshold = 1;
    bool sync_on_blocks = true;
  };
  // defaulted: the text is the option's default. False, with the error line, on a
  // threshold unit other than none, "blocks" or "bytes".
  static bool parse_db_sync_mode(const std::string& text, bool defaulted, db_sync_settings& out);
  // The store flags and sync settings the last init used.
  const db_sync_settings& get_db_sync_settings() const { return m_db_sync_settings; }

  // test_options non-null selects the fake chain; allow_dns false forbids DNS
  // checkpoints and the update check.
  bool init(const boost::program_options::variables_map& vm, const test_options* test_options = nullptr,
            const GetCheckpointsCallback& get_checkpoints = nullptr, bool allow_dns = true);

  // ---- interfaces and forwarding (zazorededa_core_interfaces.cpp) ----

  void get_blockchain_top(std::uint64_t& height, crypto::hash& top_id) const;
  bool recalculate_difficulties();
  bool update_miner_block_template();
  std::uint32_t get_blockchain_pruning_seed() const;
  std::uint64_t get_blockchain_total_transactions() const;
  bool get_miner_data(std::uint8_t& major_version, std::uint64_t& height, crypto::hash& prev_id,
                      crypto::hash& seed_hash, difficulty_type& difficulty, std::uint64_t& median_weight,
                      std::uint64_t& already_generated_coins, std::vector<tx_block_template_backlog_entry>& tx_backlog);
  void pause_mine();
  void resume_mine();
  void on_synchronized();
  void safesyncmode(bool onoff);
  std::uint8_t get_ideal_hard_fork_version() const;
  std::uint8_t get_ideal_hard_fork_version(std::uint64_t height) const;
  std::uint8_t get_hard_fork_version(std::uint64_t height) const;
  std::uint64_t get_earliest_ideal_height_for_version(std::uint8_t version) const;
  bool update_blockchain_pruning();
  bool check_blockchain_pruning();
  bool prune_blockchain(std::uint32_t pruning_seed = 0);
  void flush_invalid_blocks();

  // ---- pool events (zazorededa_core_pool_events.cpp) ----

  // Events for a batch; nothing unless the four lengths agree and one flag is set.
  void notify_txpool_event(orvik::span<const blobdata> tx_blobs, orvik::span<const crypto::hash> tx_hashes,
                           orvik::span<const transaction> txs, const std::vector<bool>& just_broadcasted) const;

  // ---- transaction intake and pool queries (zazorededa_core_tx_intake.cpp) ----

  bool handle_incoming_tx(const blobdata& tx_blob, tx_verification_context& tvc, relay_method tx_relay, bool relayed);
  bool add_new_tx(transaction& tx, const crypto::hash& tx_hash, const blobdata& blob, std::size_t tx_weight,
                  tx_verification_context& tvc, relay_method tx_relay, bool relayed);
  bool add_new_tx(transaction& tx, tx_verification_context& tvc, relay_method tx_relay, bool relayed);
  bool is_key_image_spent(const crypto::key_image& key_im) const;
  bool are_key_images_spent(const std::vector<crypto::key_image>& key_im, std::vector<bool>& spent) const;
  bool are_key_images_spent_in_pool(const std::vector<crypto::key_image>& key_im, std::vector<bool>& spent) const;
  bool get_txpool_complement(std::vector<crypto::hash> hashes, std::vector<blobdata>& txes);

  bool get_transactions(const std::vector<crypto::hash>& txs_ids, std::vector<blobdata>& txs,
                        std::vector<crypto::hash>& missed_txs, bool pruned = false) const;
  // Parsed; pruned reads only the part that stays after pruning.
  bool get_transactions(const std::vector<crypto::hash>& txs_ids, std::vector<transaction>& txs,
                        std::vector<crypto::hash>& missed_txs, bool pruned = false) const;
  // (id, pruned blob, prunable hash, prunable blob) per id found.
  bool get_split_transactions_blobs(const std::vector<crypto::hash>& txs_ids,
                                    std::vector<std::tuple<crypto::hash, blobdata, crypto::hash, blobdata>>& txs,
                                    std::vector<crypto::hash>& missed_txs) const;
  bool get_tx_outputs_gindexs(const crypto::hash& tx_id, std::vector<std::uint64_t>& indexs) const;
  bool get_tx_outputs_gindexs(const crypto::hash& tx_id, std::size_t n_txes,
                              std::vector<std::vector<std::uint64_t>>& indexs) const;
  bool get_outs(const COMMAND_RPC_GET_OUTPUTS_BIN::request& req, COMMAND_RPC_GET_OUTPUTS_BIN::response& res) const;
  bool get_output_distribution(std::uint64_t amount, std::uint64_t from_height, std::uint64_t to_height,
                               std::uint64_t& start_height, std::vector<std::uint64_t>& distribution,
                               std::uint64_t& base) const;
  bool get_txpool_backlog(std::vector<tx_backlog_entry>& backlog, bool include_sensitive_txes = false) const;
  std::size_t get_pool_transactions_count(bool include_sensitive_txes = false) const;
  bool get_pool_transactions(std::vector<transaction>& txs, bool include_sensitive_txes = false) const;
  bool get_pool_transaction_hashes(std::vector<crypto::hash>& txs, bool include_sensitive_txes = false) const;
  bool get_pool_transaction(const crypto::hash& id, blobdata& tx, relay_category tx_category) const;
  bool pool_has_tx(const crypto::hash& txid) const;
  std::string print_pool(bool short_format) const;
  bool get_pool_transactions_info(const std::vector<crypto::hash>& txids,
                                  std::vector<std::pair<crypto::hash, tx_memory_pool::tx_details>>& txs,
                                  bool include_sensitive_txes = false) const;
  bool get_pool_info(std::time_t start_time, bool include_sensitive_txes, std::size_t max_tx_count,
                     std::vector<std::pair<crypto::hash, tx_memory_pool::tx_details>>& added_txs,
                     std::vector<crypto::hash>& removed_txs, std::vector<crypto::hash>& remaining_added_txids,
                     bool& incremental) const;
  bool get_pool_transaction_stats(txpool_stats& stats, bool include_sensitive_txes = false) const;
  bool get_pool_transactions_and_spent_keys_info(std::vector<tx_info>& tx_infos,
                                                 std::vector<spent_key_image_info>& key_image_infos,
                                                 bool include_sensitive_txes = false) const;
  bool get_pool_for_rpc(std::vector<rpc::tx_in_pool>& tx_infos, rpc::key_images_with_tx_hashes& key_image_infos,
                        bool include_sensitive_txes = false) const;

  // ---- checkpoints, sync size and block queries (zazorededa_core_block_queries.cpp) ----

  // Reads the checkpoint file (at most every 10 minutes) and DNS (at most every hour,
  // unless skip_dns); conflicting checkpoints raise SIGTERM.
  bool update_checkpoints(bool skip_dns = true);
  std::size_t get_block_sync_size(std::uint64_t height) const;
  // (emission, fees) over count blocks from start_offset. Throws std::runtime_error
  // naming the height when a transaction of a visited block is not stored.
  std::pair<unsigned __int128, unsigned __int128> get_coinbase_tx_sum(std::uint64_t start_offset, std::size_t count);
  // Main-chain blocks of a range, appended to what the list holds; false, with the list
  // as it was, when the range starts past the top or a block cannot be read.
  bool get_blocks(std::uint64_t start_offset, std::size_t count, std::vector<block>& blocks) const;
  // The same as (stored blob, block) pairs; the second form also appends the blobs of the
  // blocks' transactions, in block order.
  bool get_blocks(std::uint64_t start_offset, std::size_t count, std::vector<std::pair<blobdata, block>>& blocks,
                  std::vector<blobdata>& txs) const;
  bool get_blocks(std::uint64_t start_offset, std::size_t count,
                  std::vector<std::pair<blobdata, block>>& blocks) const;
  // A peer's request for blocks by id; the peer's connection plays no part in the answer.
  bool handle_get_objects(NOTIFY_REQUEST_GET_OBJECTS::request& arg, NOTIFY_RESPONSE_GET_OBJECTS::request& rsp,
                          zazorededa_connection_context& context);
  std::uint64_t get_alternative_blocks_count() const;
  bool set_genesis_block(const block& b);
  std::uint64_t prevalidate_block_hashes(std::uint64_t height, const std::vector<crypto::hash>& hashes,
                                         const std::vector<std::uint64_t>& weights);
  bool get_alternative_blocks(std::vector<block>& blocks) const;
  bool find_blockchain_supplement(const std::list<crypto::hash>& qblock_ids, bool clip_pruned,
                                  NOTIFY_RESPONSE_CHAIN_ENTRY::request& resp) const;
  bool find_blockchain_supplement(std::uint64_t req_start_block, const std::list<crypto::hash>& qblock_ids,
                                  std::vector<BlockchainDB::block_entry>& blocks, std::uint64_t& total_height,
                                  std::uint64_t& start_height, bool pruned, bool get_miner_tx_hash,
                                  std::size_t max_block_count, std::size_t max_tx_count) const;
  crypto::hash get_tail_id() const;
  difficulty_type get_block_cumulative_difficulty(std::uint64_t height) const;
  bool have_block_unlocked(const crypto::hash& id, int* where = nullptr) const;
  bool have_block(const crypto::hash& id, int* where = nullptr) const;
  bool get_short_chain_history(std::list<crypto::hash>& ids, std::uint64_t& chain_height) const;
  crypto::hash get_block_id_by_height(std::uint64_t height) const;
  bool get_block_by_hash(const crypto::hash& h, block& blk, bool* orphan = nullptr) const;
  bool is_within_compiled_block_hash_area(std::uint64_t height) const;
  bool has_block_weights(std::uint64_t height, std::uint64_t nblocks) const;

  // ---- incoming and found blocks (zazorededa_core_blocks.cpp) ----

  // A batch: prepare, then handle_incoming_block for each block, then clean up, all on
  // one thread. A successful prepare holds m_incoming_tx_lock until the clean-up; a
  // failed one has cleaned up already.
  bool prepare_handle_incoming_blocks(const std::vector<block_complete_entry>& blocks_entry,
                                      std::vector<block>& blocks)
    TRY_ACQUIRE(true, m_incoming_tx_lock, m_blockchain.pool_lock_ref());
  bool cleanup_handle_incoming_blocks(bool force_sync = false)
    RELEASE(m_incoming_tx_lock, m_blockchain.pool_lock_ref());
  // At most the current weight limit plus 100 bytes.
  bool check_incoming_block_size(const blobdata& block_blob) const;
  // The outcome is in bvc; false only for a blob refused here or an exception.
  bool handle_incoming_block(const blobdata& block_blob, const block* b, block_verification_context& bvc,
                             pool_supplement& extra_block_txs, bool update_miner_blocktemplate = true);
  bool handle_incoming_block(const blobdata& block_blob, const block* b, block_verification_context& bvc,
                             bool update_miner_blocktemplate = true);
  // One block outside a batch, with a batch of its own.
  bool handle_single_incoming_block(const blobdata& block_blob, const block* b, block_verification_context& bvc,
                                    pool_supplement& extra_block_txs, bool update_miner_blocktemplate = true);
  bool add_new_block(const block& b, block_verification_context& bvc, pool_supplement& extra_block_txs);

  // ---- periodic work (zazorededa_core_idle.cpp) ----

  bool on_idle();
  bool check_block_rate();
  bool check_disk_space();
  // Bytes available to unprivileged processes where the data directory is; throws
  // when the file system cannot say.
  std::uint64_t get_free_space() const;
  bool relay_txpool_transactions();

  // ---- update check (zazorededa_core_updates.cpp) ----

  bool check_updates();

  // ---- test seams ----

  // Where the free-space query asks; the default is the file system.
  void set_free_space_query(tools::free_space_query query) { m_free_space_query = std::move(query); }
  // Where an update archive is saved; the default is the program's own folder.
  void set_update_folder(const std::string& folder) { m_update_folder = folder; }
  // Waits until a running update download has ended.
  void wait_update_download();

private:
  // One periodic task's timer, in wall-clock microseconds.
  struct interval_timer
  {
    std::uint64_t last_run_us;
    std::uint64_t interval_us;
  };
  // Runs task and restarts the timer when more than its interval has passed.
  template <typename F>
  void run_when_due(interval_timer& timer, F task);
  std::uint64_t wall_us() const { return m_clock->wall_us(); }
  std::time_t wall_seconds() const { return static_cast<std::time_t>(m_clock->wall_seconds()); }
  // Init's step that installs the notify commands of the options.
  void set_up_notifiers(const boost::program_options::variables_map& vm);
  bool handle_incoming_tx_locked(const blobdata& tx_blob, tx_verification_context& tvc, relay_method tx_relay,
                                 bool relayed) REQUIRES(m_incoming_tx_lock);
  void on_update_downloaded(const std::string& path, const std::string& uri, bool success,
                            const std::string& expected_hash, const std::string& final_path);
  bool on_update_progress(std::uint64_t length, std::int64_t content_length);

  // Shared with the manager, pool and miner; declared first so it is there for them.
  std::shared_ptr<tools::chain_clock> m_clock;

  bool m_test_drop_download;
  std::uint64_t m_test_drop_download_height;
  tx_memory_pool m_mempool;
  Blockchain m_blockchain;
  i_zazorededa_protocol* m_protocol;
  // First in the chain side's lock order; the manager declares the rest.
  tools::checked_mutex<std::recursive_mutex> m_incoming_tx_lock ACQUIRED_BEFORE(m_mempool.pool_lock());
  miner m_miner;
  std::string m_data_dir;
  zazorededa_protocol_stub m_protocol_stub;

  interval_timer m_update_check_timer;
  interval_timer m_disk_space_timer;
  interval_timer m_block_rate_timer;
  interval_timer m_pruning_timer;
  interval_timer m_difficulty_recalc_timer;

  std::atomic<bool> m_startup_message_shown;
  std::atomic<std::uint64_t> m_target_blockchain_height;
  network_type m_nettype;
  std::string m_checkpoints_path;
  std::time_t m_last_dns_checkpoints_update;
  std::time_t m_last_json_checkpoints_update;
  std::atomic_flag m_checkpoints_updating = ATOMIC_FLAG_INIT;
  bool m_disable_dns_checkpoints;
  std::uint64_t m_block_sync_size;
  std::time_t m_start_time;
  std::int32_t m_check_updates_level;
  tools::download_async_handle m_update_download GUARDED_BY(m_update_mutex);
  std::uint64_t m_last_update_length;
  tools::checked_mutex<std::mutex> m_update_mutex;
  bool m_offline;
  std::shared_ptr<tools::Notify> m_block_rate_notify;

  // Test seams (see above), and what init chose for the store.
  tools::free_space_query m_free_space_query;
  db_sync_settings m_db_sync_settings;
  std::string m_update_folder;
};

} // namespace zazorededa
