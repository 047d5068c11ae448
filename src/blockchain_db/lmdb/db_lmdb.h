// The LMDB chain store. One environment per store folder; each thread reads in its own
// read transaction (begun once, then reset and renewed); one write transaction per store
// at a time, owned by the thread that began it; a process-wide gate lets a map resize
// wait until no counted transaction is active.
#pragma once

#include <atomic>
#include <memory>
#include <stdexcept>
#include <cstdint>
#include <string>
#include <thread>

#include <lmdb.h>

#include <boost/thread/tss.hpp>

#include "blockchain_db/blockchain_db.h"
#include "blockchain_db/lmdb/db_lmdb_policy.h"

namespace zazorededa {

// Open flags of the store.
constexpr int STORE_OPEN_SAFE = 1;
constexpr int STORE_OPEN_FAST = 2;
constexpr int STORE_OPEN_FASTEST = 4;
constexpr int STORE_OPEN_READ_ONLY = 8;
constexpr int STORE_OPEN_SALVAGE = 16;

constexpr std::uint32_t chain_store_schema_version = 5;

// One cursor per chain table, in this order.
enum cursor_slot : int
{
  cursor_blocks,
  cursor_block_heights,
  cursor_block_info,
  cursor_output_txs,
  cursor_output_amounts,
  cursor_txs,
  cursor_txs_pruned,
  cursor_txs_prunable,
  cursor_txs_prunable_hash,
  cursor_txs_prunable_tip,
  cursor_tx_indices,
  cursor_tx_outputs,
  cursor_spent_keys,
  cursor_txpool_meta,
  cursor_txpool_blob,
  cursor_alt_blocks,
  cursor_hf_versions,
  cursor_properties,
  cursor_count
};

struct mdb_txn_cursors
{
  MDB_cursor* m_cursors[cursor_count] = {};
  void clear()
  {
    for (auto& c : m_cursors)
      c = nullptr;
  }
};

// Counts the write path reads for every block, transaction and output, read once per
// write transaction and then kept by the writers that change them.
struct write_txn_counts
{
  bool height_known = false, tx_count_known = false, output_count_known = false, pruning_seed_known = false;
  std::uint64_t height = 0;        // entries of blocks
  std::uint64_t tx_count = 0;      // entries of txs_pruned
  std::uint64_t output_count = 0;  // last global output index + 1
  std::uint32_t pruning_seed = 0;
};

// A thread's read state for one store.
struct mdb_threadinfo
{
  MDB_txn* m_read_txn = nullptr;
  mdb_txn_cursors m_read_cursors;
  // 0: the read transaction is in use; 1 + slot: that cursor is bound for this use.
  bool m_read_flags[cursor_count + 1] = {};
  // Reads begun for callers' guards (block_rtxn_start) and still counted; only these
  // are ended and uncounted by block_rtxn_stop, and the rest is uncounted at destruction.
  std::uint64_t m_guard_reads = 0;

  mdb_threadinfo() = default;
  mdb_threadinfo(const mdb_threadinfo&) = delete;
  mdb_threadinfo& operator=(const mdb_threadinfo&) = delete;
  ~mdb_threadinfo();
  void clear_flags()
  {
    for (auto& f : m_read_flags)
      f = false;
  }
};

// Holder of one LMDB transaction, optionally counted by the process-wide gate.
struct mdb_txn_safe
{
  explicit mdb_txn_safe(bool check = true);
  ~mdb_txn_safe();
  mdb_txn_safe(const mdb_txn_safe&) = delete;
  mdb_txn_safe& operator=(const mdb_txn_safe&) = delete;

  // Raises DB_ERROR; the transaction is gone afterwards whatever the outcome,
  // except when the holder was invalidated (then nothing happens).
  void commit(std::string message = "");
  void abort();
  void uncheck();

  operator MDB_txn*() { return m_txn; }
  operator MDB_txn**() { return &m_txn; }

  std::uint64_t num_active_tx() const;

  static void prevent_new_txns();
  static void wait_no_active_txns();
  static void allow_new_txns();
  static void increment_txns(int amount);

  mdb_threadinfo* m_thread_info = nullptr;
  MDB_txn* m_txn = nullptr;
  bool m_batch_marker = false;
  bool m_counted = false;
  bool m_invalidated = false;

  static std::atomic_flag creation_gate;
  static std::atomic<std::uint64_t> num_active_txns;
};

// True when the pruned blob stored under the cursor's key is a version-1 transaction.
bool is_v1_tx(MDB_cursor* txs_pruned_cursor, MDB_val* tx_id);

// Reads one length-framed field of an offline alternative-block payload and moves past it.
blobdata_ref read_tvrl_test_alt_field(blobdata_ref& rest);

// Adopts a map size grown by another process. caller_counted: the caller holds a
// counted transaction itself and must not wait for it.
void lmdb_resized(MDB_env* env, int caller_counted = 0);

// Opens one named table in txn; raises DB_OPEN_FAILURE with error_string and the salvage hint.
void lmdb_db_open(MDB_txn* txn, const char* name, int flags, MDB_dbi& dbi, const std::string& error_string);

// Each override keeps the contract written in blockchain_db.h; the lines here say only
// what this engine adds to it.
// The schema migrations' write transaction (db_lmdb_migrate.cpp).
struct migration_txn;

class DeradizeraRADI : public BlockchainDB
{
public:
  explicit DeradizeraRADI(bool batch_transactions = true);
  ~DeradizeraRADI() override;

  void add_block(const block& blk, std::size_t block_weight, std::uint64_t long_term_block_weight,
                 const difficulty_type& cumulative_difficulty, std::uint64_t coins_generated,
                 std::uint64_t num_rct_outs, const crypto::hash& blk_hash) override;
  void remove_block() override;
  std::uint64_t add_transaction_data(const crypto::hash& blk_hash, const tx_with_blob_ref& tx,
                                     const crypto::hash& tx_hash, const crypto::hash& tx_prunable_hash) override;
  void remove_transaction_data(const crypto::hash& tx_hash, const transaction& tx) override;
  std::uint64_t add_output(const crypto::hash& tx_hash, const tx_out& output, std::uint64_t local_index,
                           std::uint64_t unlock_time, const rct::key* commitment) override;
  void add_tx_amount_output_indices(std::uint64_t tx_id, const std::vector<std::uint64_t>& amount_output_indices) override;
  void add_spent_key(const crypto::key_image& k_image) override;
  void remove_spent_key(const crypto::key_image& k_image) override;

  void open(const std::string& folder, int db_flags = 0) override;
  void close() override;
  void sync() override;
  void safesyncmode(bool onoff) override;
  void reset() override;
  std::vector<std::string> get_filenames() const override;
  bool remove_data_file(const std::string& folder) const override;
  std::string get_db_name() const override;

  bool lock() override;
  void unlock() override;
  bool batch_start(std::uint64_t batch_num_blocks = 0, std::uint64_t batch_bytes = 0) override;
  void batch_stop() override;
  void batch_abort() override;
  void set_batch_transactions(bool enabled) override;
  // At every 1024th height it first grows the map when it runs short.
  void block_wtxn_start() override;
  void block_wtxn_stop() override;
  void block_wtxn_abort() override;
  bool block_rtxn_start() const override;
  void block_rtxn_stop() const override;
  void block_rtxn_abort() const override;

  // Answers the chain height after the block (one more than the base answers). At every
  // 1024th height outside a transaction it first grows the map; a failure inside a batch
  // leaves the batch fit only for batch_abort.
  std::uint64_t add_block(const block_with_blob& blk, std::size_t block_weight, std::uint64_t long_term_block_weight,
                          const difficulty_type& cumulative_difficulty, std::uint64_t coins_generated,
                          const std::vector<tx_with_blob>& txs) override;

  bool block_exists(const crypto::hash& h, std::uint64_t* height = nullptr) const override;
  blobdata get_block_blob(const crypto::hash& h) const override;
  std::uint64_t get_block_height(const crypto::hash& h) const override;
  block_header get_block_header(const crypto::hash& h) const override;
  blobdata get_block_blob_from_height(std::uint64_t height) const override;
  std::uint64_t get_block_timestamp(std::uint64_t height) const override;
  std::vector<std::uint64_t> get_block_cumulative_rct_outputs(const std::vector<std::uint64_t>& heights) const override;
  std::uint64_t get_top_block_timestamp() const override;
  std::size_t get_block_weight(std::uint64_t height) const override;
  std::vector<std::uint64_t> get_block_weights(std::uint64_t start_height, std::size_t count) const override;
  difficulty_type get_block_cumulative_difficulty(std::uint64_t height) const override;
  difficulty_type get_block_difficulty(std::uint64_t height) const override;
  // A failure while rewriting, inside a batch, leaves the batch fit only for batch_abort.
  void correct_block_cumulative_difficulties(std::uint64_t start_height,
                                             const std::vector<difficulty_type>& new_cumulative_difficulties) override;
  std::uint64_t get_block_already_generated_coins(std::uint64_t height) const override;
  tvrl_policy::counters get_block_tvrl_policy_counters(std::uint64_t height) const override;
  std::uint64_t get_block_long_term_weight(std::uint64_t height) const override;
  std::vector<std::uint64_t> get_long_term_block_weights(std::uint64_t start_height, std::size_t count) const override;
  crypto::hash get_block_hash_from_height(std::uint64_t height) const override;
  std::vector<block> get_blocks_range(std::uint64_t h1, std::uint64_t h2) const override;
  std::vector<crypto::hash> get_hashes_range(std::uint64_t h1, std::uint64_t h2) const override;
  crypto::hash top_block_hash(std::uint64_t* block_height = nullptr) const override;
  block get_top_block() const override;
  std::uint64_t height() const override;
  // Runs in a write transaction of its own (or this thread's batch), aborted on failure;
  // a failure inside a batch leaves the batch fit only for batch_abort.
  void pop_block(block& blk, std::vector<transaction>& txs) override;
  using BlockchainDB::pop_block;

  bool tx_exists(const crypto::hash& h) const override;
  bool tx_exists(const crypto::hash& h, std::uint64_t& tx_id) const override;
  std::uint64_t get_tx_unlock_time(const crypto::hash& h) const override;
  bool get_tx_blob(const crypto::hash& h, blobdata& tx) const override;
  bool get_pruned_tx_blob(const crypto::hash& h, blobdata& tx) const override;
  bool get_pruned_tx_blobs_from(const crypto::hash& h, std::size_t count, std::vector<blobdata>& bd) const override;
  bool get_blocks_from(std::uint64_t start_height, std::size_t min_block_count, std::size_t max_block_count,
                       std::size_t max_tx_count, std::size_t max_size, std::vector<block_entry>& blocks, bool pruned,
                       bool skip_coinbase, bool get_miner_tx_hash) const override;
  bool get_prunable_tx_blob(const crypto::hash& h, blobdata& tx) const override;
  bool get_prunable_tx_hash(const crypto::hash& tx_hash, crypto::hash& prunable_hash) const override;
  std::uint64_t get_tx_count() const override;
  std::vector<transaction> get_tx_list(const std::vector<crypto::hash>& hlist) const override;
  std::uint64_t get_tx_block_height(const crypto::hash& h) const override;

  std::uint64_t get_num_outputs(const std::uint64_t& amount) const override;
  output_data_t get_output_key(const std::uint64_t& amount, const std::uint64_t& index,
                               bool include_commitment = true) const override;
  tx_out_index get_output_tx_and_index_from_global(const std::uint64_t& index) const override;
  tx_out_index get_output_tx_and_index(const std::uint64_t& amount, const std::uint64_t& index) const override;
  void get_output_tx_and_index(const std::uint64_t& amount, const std::vector<std::uint64_t>& offsets,
                               std::vector<tx_out_index>& indices) const override;
  void get_output_key(const orvik::span<const std::uint64_t>& amounts, const std::vector<std::uint64_t>& offsets,
                      std::vector<output_data_t>& outputs, bool allow_partial = false) const override;
  bool can_thread_bulk_indices() const override { return true; }
  std::vector<std::vector<std::uint64_t>> get_tx_amount_output_indices(std::uint64_t tx_id, std::size_t n_txes = 1) const override;
  bool has_key_image(const crypto::key_image& img) const override;

  void add_txpool_tx(const crypto::hash& txid, const blobdata_ref& blob, const txpool_tx_meta_t& meta) override;
  void update_txpool_tx(const crypto::hash& txid, const txpool_tx_meta_t& meta) override;
  std::uint64_t get_txpool_tx_count(relay_category tx_category) const override;
  bool txpool_has_tx(const crypto::hash& txid, relay_category tx_category) const override;
  void remove_txpool_tx(const crypto::hash& txid) override;
  bool get_txpool_tx_meta(const crypto::hash& txid, txpool_tx_meta_t& meta) const override;
  bool get_txpool_tx_blob(const crypto::hash& txid, blobdata& bd, relay_category tx_category) const override;
  blobdata get_txpool_tx_blob(const crypto::hash& txid, relay_category tx_category) const override;

  void prune_outputs(std::uint64_t amount) override;
  std::uint32_t get_blockchain_pruning_seed() const override;
  bool prune_blockchain(std::uint32_t pruning_seed = 0) override;
  bool update_pruning() override;
  bool check_pruning() override;
  std::uint64_t get_max_block_size() override;
  void add_max_block_size(std::uint64_t sz) override;

  void add_alt_block(const crypto::hash& blkid, const alt_block_data_t& data, const blobdata_ref& blob) override;
  bool get_alt_block(const crypto::hash& blkid, alt_block_data_t* data, blobdata* blob) override;
  void remove_alt_block(const crypto::hash& blkid) override;
  std::uint64_t get_alt_block_count() override;
  void drop_alt_blocks() override;

  bool for_all_txpool_txes(std::function<bool(const crypto::hash&, const txpool_tx_meta_t&, const blobdata_ref*)>,
                           bool include_blob, relay_category category) const override;
  bool for_all_key_images(std::function<bool(const crypto::key_image&)>) const override;
  bool for_blocks_range(const std::uint64_t& h1, const std::uint64_t& h2,
                        std::function<bool(std::uint64_t, const crypto::hash&, const block&)>) const override;
  bool for_all_transactions(std::function<bool(const crypto::hash&, const transaction&)>, bool pruned) const override;
  bool for_all_outputs(std::function<bool(std::uint64_t amount, const crypto::hash& tx_hash, std::uint64_t height,
                                          std::size_t tx_idx)> f) const override;
  bool for_all_outputs(std::uint64_t amount, const std::function<bool(std::uint64_t height)>& f) const override;
  bool for_all_alt_blocks(std::function<bool(const crypto::hash&, const alt_block_data_t&, const blobdata_ref*)> f,
                          bool include_blob) const override;

  void set_hard_fork_version(std::uint64_t height, std::uint8_t version) override;
  std::uint8_t get_hard_fork_version(std::uint64_t height) const override;
  void check_hard_fork_info() override;
  void drop_hard_fork_info() override;

  std::map<std::uint64_t, std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>
  get_output_histogram(const std::vector<std::uint64_t>& amounts, bool unlocked, std::uint64_t recent_cutoff,
                       std::uint64_t min_count) const override;
  bool get_output_distribution(std::uint64_t amount, std::uint64_t from_height, std::uint64_t to_height,
                               std::vector<std::uint64_t>& distribution, std::uint64_t& base) const override;
  bool is_read_only() const override;
  std::uint64_t get_database_size() const override;
  void fixup() override;

  // Reads: replaces tx_out_indices with the transaction and local index of each global
  // index, in the order asked; any absent one: OUTPUT_DNE.
  virtual void get_output_tx_and_index_from_global(const std::vector<std::uint64_t>& global_indices,
                                                   std::vector<tx_out_index>& tx_out_indices) const;
  // Commits and ends this thread's batch as batch_stop does, but a failed commit leaves
  // the batch running, to be ended by batch_abort.
  virtual void batch_commit();

  // Map growth.
  bool need_resize(std::uint64_t threshold_size = 0) const;
  void do_resize(std::uint64_t size_increase = 0);
  std::uint64_t get_estimated_batch_size(std::uint64_t batch_num_blocks, std::uint64_t batch_bytes) const;
  void check_and_resize_for_batch(std::uint64_t batch_num_blocks, std::uint64_t batch_bytes);

  // LMDB environment flags for the store's open flags.
  static unsigned open_env_flags(int db_flags);

  // Comparators of the tables.
  static int compare_uint64(const MDB_val* a, const MDB_val* b);
  static int compare_hash32(const MDB_val* a, const MDB_val* b);
  static int compare_string(const MDB_val* a, const MDB_val* b);

  // Read-transaction set-up; true when this call began or renewed the thread's transaction.
  bool block_rtxn_start(MDB_txn** mtxn, mdb_txn_cursors** mcur) const;

  // Tests replace the disk-space query: answers false when the space is unknown.
  using free_space_query = bool (*)(const std::string& folder, std::uint64_t& available);
  static free_space_query s_free_space_query;

  bool policy_tables_open() const { return m_tvrl_policy.is_open(); }
  // The staking policy tables; writers use them in the write transaction of this thread.
  const tvrl_policy::policy_store& tvrl_policy_store() const { return m_tvrl_policy; }
  // The write transaction this thread owns; raises without one.
  MDB_txn* policy_write_txn() const { return owned_write_txn(); }
  // Batch state, for writers that must run inside (or outside) the caller's batch.
  bool batch_running() const { return m_batch_running; }
  bool has_write_txn() const { return m_write_txn != nullptr; }
  bool write_txn_is_batch() const
  {
    return m_batch_running && m_write_txn && m_write_txn == m_batch_txn_holder.get() &&
           m_write_owner == std::this_thread::get_id();
  }
  // After a failed write inside the batch: the batch can then only be aborted.
  void invalidate_running_batch() { invalidate_batch(); }
  // One stake lock; false when the tables are closed or the lock does not exist.
  bool get_tvrl_stake_lock(const std::array<std::uint8_t, 40>& key, tvrl_policy::stored_lock& out) const;

  // Offline alternative block: the record carries the block and its transaction blobs.
  void add_tvrl_test_alt_block(const crypto::hash& id, const alt_block_data_t& header, const blobdata_ref& block_blob,
                               const std::vector<blobdata>& tx_blobs);
  // False when there is no record or the record carries no transaction list.
  bool get_tvrl_test_alt_transactions(const crypto::hash& id, std::vector<blobdata>& tx_blobs);

  // Block, output and key-image records.
  void add_block_metadata(const block& blk, std::size_t block_weight, std::uint64_t long_term_block_weight,
                          const difficulty_type& cumulative_difficulty, std::uint64_t coins_generated,
                          std::uint64_t num_rct_outs, const crypto::hash& blk_hash, bool native);
  std::uint64_t num_outputs() const;
  void remove_output(std::uint64_t amount, const std::uint64_t& out_index);
  void remove_tx_outputs(std::uint64_t tx_id, const transaction& tx);
  MDB_env* environment() const { return m_environment; }

  // Alternative block record; txs given: false for a record without transaction blobs.
  bool get_alt_block_record(const crypto::hash& blkid, alt_block_data_t* data, blobdata* blob,
                            std::vector<blobdata>* txs) const;
  // One 64-bit field (at a byte offset) of the block information of consecutive heights.
  std::vector<std::uint64_t> get_block_info_64bit_fields(std::uint64_t start_height, std::size_t count,
                                                         std::ptrdiff_t offset) const;
  static constexpr int prune_mode_prune = 0;
  static constexpr int prune_mode_update = 1;
  static constexpr int prune_mode_check = 2;
  bool prune_worker(int mode, std::uint32_t pruning_seed);
  // The steps of prune_worker.
  struct prune_walk;
  bool prune_settle_seed(mdb_txn_safe& txn, int mode, std::uint32_t& pruning_seed, std::uint32_t& seed,
                         bool& full_walk);
  void prune_open_cursors(prune_walk& w);
  void prune_checkpoint(prune_walk& w);
  void prune_delete_record(prune_walk& w, std::uint64_t h, const MDB_val& k, const MDB_val& v);
  void prune_tip_records(prune_walk& w);
  void prune_all_records(prune_walk& w);

  // Schema migrations from a stored version below the current one, run by open.
  void migrate(unsigned int oldversion);
  // Tests only: called after every commit a migration makes (a crash test kills there).
  static void (*s_migration_commit_hook)();

private:
  // The steps of open.
  void check_store_folder(const std::string& folder);
  void create_environment(const std::string& folder, int db_flags);
  void open_store_tables(MDB_txn* txn, bool read_only);
  void migrate_0_1();
  // The steps of migrate_0_1, in order; each skips itself when a killed run already did it.
  void migrate_0_1_block_heights(migration_txn& txn, std::uint64_t total);
  void migrate_0_1_block_info(migration_txn& txn, std::uint64_t total);
  void migrate_0_1_hf_versions(migration_txn& txn, std::uint64_t total);
  void migrate_0_1_old_indices(migration_txn& txn);
  void migrate_0_1_txs(migration_txn& txn, std::uint64_t total);
  void migrate_1_2();
  void migrate_2_3();
  void migrate_3_4();
  void migrate_4_5();
  // Ends and uncounts one read a guard of this thread began; an unmatched end is refused.
  void end_guard_read(const char* caller) const;
  // Moves every block_info record through convert into a wider table that then takes
  // the name block_info, and writes new_version in that same final transaction.
  struct block_info_rebuild;
  void rebuild_block_info(unsigned old_version, block_info_rebuild& step);
  // In the caller's transaction, after the old table of final_name is gone: gives the
  // rebuilt table of temp_handle the final name and flags and stores the handle in dbi.
  void rename_named_table(MDB_txn* txn, MDB_dbi temp_handle, const char* temp_name, const char* final_name,
                          unsigned int final_flags, const std::string& error_text, MDB_cmp_func* dup_compare,
                          MDB_dbi& dbi);
  friend struct read_prologue;
  void cleanup_batch();
  // Grows the map; false when it could not for lack of disk space.
  bool grow_map(std::uint64_t size_increase);
  void check_open() const;
  void check_batch_owned() const;
  // Marks the batch so that it can only be aborted (a write that joined it failed).
  void invalidate_batch();
  MDB_cursor* read_cursor(mdb_txn_cursors* cursors, bool is_write_set, int slot, MDB_txn* txn) const;
  // A read inside this thread's own write transaction begins nothing, so the map-resize
  // gate need not count it (nor make it wait: the write transaction already holds the gate off).
  bool reads_in_own_write_txn() const { return m_write_txn && m_write_owner == std::this_thread::get_id(); }
  // A cursor of the write transaction this thread owns; raises without one.
  MDB_cursor* write_cursor(int slot);
  // At each start and end of a write transaction: its cursors and counts go with it.
  void forget_write_txn_state()
  {
    m_write_cursors.clear();
    m_write_counts = write_txn_counts{};
  }
  // The counts of the write transaction this thread owns, or null outside one.
  write_txn_counts* own_write_counts() const
  {
    return reads_in_own_write_txn() ? &m_write_counts : nullptr;
  }
  MDB_txn* owned_write_txn() const;
  // The id-keyed part(s) of a stored transaction; false when any is missing.
  bool read_tx_parts(const crypto::hash& h, int first_slot, int second_slot, const char* message, blobdata& out) const;
  void put_emission_snapshot(std::uint64_t height, const crypto::hash& blk_hash, const crypto::hash& prev_id,
                             std::uint64_t coins_generated);

  MDB_env* m_environment = nullptr;
  tvrl_policy::policy_store m_tvrl_policy;

  MDB_dbi m_blocks = 0;
  MDB_dbi m_block_heights = 0;
  MDB_dbi m_block_info = 0;
  MDB_dbi m_txs = 0;
  MDB_dbi m_txs_pruned = 0;
  MDB_dbi m_txs_prunable = 0;
  MDB_dbi m_txs_prunable_hash = 0;
  MDB_dbi m_txs_prunable_tip = 0;
  MDB_dbi m_tx_indices = 0;
  MDB_dbi m_tx_outputs = 0;
  MDB_dbi m_output_txs = 0;
  MDB_dbi m_output_amounts = 0;
  MDB_dbi m_spent_keys = 0;
  MDB_dbi m_txpool_meta = 0;
  MDB_dbi m_txpool_blob = 0;
  MDB_dbi m_alt_blocks = 0;
  MDB_dbi m_hf_starting_heights = 0;
  MDB_dbi m_hf_versions = 0;
  MDB_dbi m_properties = 0;

  // While a migration re-indexes a block's transactions, the write path sees the chain
  // as ending just below that block.
  bool m_reindexing = false;
  std::uint64_t m_reindex_height = 0;

  mutable std::uint64_t m_recent_weight_sum = 0;
  mutable std::uint32_t m_recent_block_count = 0;
  std::string m_store_folder;
  mdb_txn_safe* m_write_txn = nullptr;
  std::unique_ptr<mdb_txn_safe> m_batch_txn_holder;
  std::thread::id m_write_owner;
  bool m_batch_mode = false;
  bool m_batch_running = false;
  mdb_txn_cursors m_write_cursors;
  mutable write_txn_counts m_write_counts;
  mutable boost::thread_specific_ptr<mdb_threadinfo> m_thread_reads;
};

} // namespace zazorededa
