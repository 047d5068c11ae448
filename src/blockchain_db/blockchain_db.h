// The abstract chain store: everything the chain side keeps on disk goes through these
// virtual operations. The LMDB engine (lmdb/db_lmdb.h) is the only implementation.
// The declaration order of the virtual operations is fixed: it is the slot order.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "blockchain_db/db_exceptions.h"
#include "blockchain_db/txpool_record.h"
#include "common/arg_descriptor.h"
#include "crypto/crypto_types.h"
#include "orvik/span.h"
#include "ringct/rctTypes.h"
#include "zazorededa_basic/difficulty.h"
#include "zazorededa_basic/tvrl_policy_counters.h"
#include "zazorededa_basic/tx_block.h"

namespace zazorededa {

// The hard-fork state lives beside the store; the store only informs it of added blocks.
class HardFork;

using tx_out_index = std::pair<crypto::hash, std::uint64_t>;

#pragma pack(push, 1)
// One output as the amount table keeps it (after the amount index and global id).
struct output_data_t
{
  crypto::public_key pubkey;
  std::uint64_t unlock_time;
  std::uint64_t height;
  rct::key commitment;
};
static_assert(sizeof(output_data_t) == 80, "output_data_t layout");

// Leading record of every alternative block value.
struct alt_block_data_t
{
  std::uint64_t height;
  std::uint64_t cumulative_weight;
  std::uint64_t cumulative_difficulty_low;
  std::uint64_t cumulative_difficulty_high;
  std::uint64_t already_generated_coins;
};
static_assert(sizeof(alt_block_data_t) == 40, "alt_block_data_t layout");

// Per-transaction part of the transaction index record.
struct tx_data_t
{
  std::uint64_t tx_id;
  std::uint64_t unlock_time;
  std::uint64_t block_id;
};
static_assert(sizeof(tx_data_t) == 24, "tx_data_t layout");
#pragma pack(pop)

extern const command_line::arg_descriptor<std::string> arg_db_sync_mode;
extern const command_line::arg_descriptor<bool> arg_db_salvage;

class BlockchainDB
{
public:
  using block_with_blob = std::pair<block, blobdata>;
  using tx_with_blob = std::pair<transaction, blobdata>;
  // Borrows both the transaction and its blob: storing one never copies it. Made for
  // the length of one call only.
  using tx_with_blob_ref = std::pair<const transaction&, blobdata_ref>;
  using block_entry = std::pair<std::pair<blobdata, crypto::hash>, std::vector<std::pair<crypto::hash, blobdata>>>;

  BlockchainDB() = default;
  BlockchainDB(const BlockchainDB&) = delete;
  BlockchainDB& operator=(const BlockchainDB&) = delete;

  // 0-7: block, transaction, output and key-image records.
  virtual void add_block(const block& blk, std::size_t block_weight, std::uint64_t long_term_block_weight,
                         const difficulty_type& cumulative_difficulty, std::uint64_t coins_generated,
                         std::uint64_t num_rct_outs, const crypto::hash& blk_hash) = 0;
  virtual void remove_block() = 0;
  virtual std::uint64_t add_transaction_data(const crypto::hash& blk_hash, const tx_with_blob_ref& tx,
                                             const crypto::hash& tx_hash, const crypto::hash& tx_prunable_hash) = 0;
  virtual void remove_transaction_data(const crypto::hash& tx_hash, const transaction& tx) = 0;
  virtual std::uint64_t add_output(const crypto::hash& tx_hash, const tx_out& output, std::uint64_t local_index,
                                   std::uint64_t unlock_time, const rct::key* commitment) = 0;
  virtual void add_tx_amount_output_indices(std::uint64_t tx_id, const std::vector<std::uint64_t>& amount_output_indices) = 0;
  virtual void add_spent_key(const crypto::key_image& k_image) = 0;
  virtual void remove_spent_key(const crypto::key_image& k_image) = 0;

  // 8-9
  virtual ~BlockchainDB() = default;

  // 10-17: lifecycle.
  virtual void open(const std::string& folder, int db_flags = 0) = 0;
  virtual void close() = 0;
  virtual void sync() = 0;
  virtual void safesyncmode(bool onoff) = 0;
  virtual void reset() = 0;
  virtual std::vector<std::string> get_filenames() const = 0;
  virtual bool remove_data_file(const std::string& folder) const = 0;
  virtual std::string get_db_name() const = 0;

  // 18-29: transactions.
  virtual bool lock() = 0;
  virtual void unlock() = 0;
  virtual bool batch_start(std::uint64_t batch_num_blocks = 0, std::uint64_t batch_bytes = 0) = 0;
  virtual void batch_stop() = 0;
  virtual void batch_abort() = 0;
  virtual void set_batch_transactions(bool enabled) = 0;
  virtual void block_wtxn_start() = 0;
  virtual void block_wtxn_stop() = 0;
  virtual void block_wtxn_abort() = 0;
  virtual bool block_rtxn_start() const = 0;
  virtual void block_rtxn_stop() const = 0;
  virtual void block_rtxn_abort() const = 0;

  // 30
  virtual void set_hard_fork(HardFork* hf);

  // 31: a whole block with its transactions; answers the new block's height.
  virtual std::uint64_t add_block(const block_with_blob& blk, std::size_t block_weight,
                                  std::uint64_t long_term_block_weight, const difficulty_type& cumulative_difficulty,
                                  std::uint64_t coins_generated, const std::vector<tx_with_blob>& txs);

  // 32-57: block queries.
  virtual bool block_exists(const crypto::hash& h, std::uint64_t* height = nullptr) const = 0;
  virtual blobdata get_block_blob(const crypto::hash& h) const = 0;
  virtual block get_block(const crypto::hash& h) const;
  virtual std::uint64_t get_block_height(const crypto::hash& h) const = 0;
  virtual block_header get_block_header(const crypto::hash& h) const = 0;
  virtual blobdata get_block_blob_from_height(std::uint64_t height) const = 0;
  virtual block get_block_from_height(std::uint64_t height) const;
  virtual std::uint64_t get_block_timestamp(std::uint64_t height) const = 0;
  virtual std::vector<std::uint64_t> get_block_cumulative_rct_outputs(const std::vector<std::uint64_t>& heights) const = 0;
  virtual std::uint64_t get_top_block_timestamp() const = 0;
  virtual std::size_t get_block_weight(std::uint64_t height) const = 0;
  virtual std::vector<std::uint64_t> get_block_weights(std::uint64_t start_height, std::size_t count) const = 0;
  virtual difficulty_type get_block_cumulative_difficulty(std::uint64_t height) const = 0;
  virtual difficulty_type get_block_difficulty(std::uint64_t height) const = 0;
  virtual void correct_block_cumulative_difficulties(std::uint64_t start_height,
                                                     const std::vector<difficulty_type>& new_cumulative_difficulties) = 0;
  virtual std::uint64_t get_block_already_generated_coins(std::uint64_t height) const = 0;
  virtual tvrl_policy::counters get_block_tvrl_policy_counters(std::uint64_t height) const;
  virtual std::uint64_t get_block_long_term_weight(std::uint64_t height) const = 0;
  virtual std::vector<std::uint64_t> get_long_term_block_weights(std::uint64_t start_height, std::size_t count) const = 0;
  virtual crypto::hash get_block_hash_from_height(std::uint64_t height) const = 0;
  virtual std::vector<block> get_blocks_range(std::uint64_t h1, std::uint64_t h2) const = 0;
  virtual std::vector<crypto::hash> get_hashes_range(std::uint64_t h1, std::uint64_t h2) const = 0;
  virtual crypto::hash top_block_hash(std::uint64_t* block_height = nullptr) const = 0;
  virtual block get_top_block() const = 0;
  virtual std::uint64_t height() const = 0;
  virtual void pop_block(block& blk, std::vector<transaction>& txs);

  // 58-73: transaction queries.
  virtual bool tx_exists(const crypto::hash& h) const = 0;
  virtual bool tx_exists(const crypto::hash& h, std::uint64_t& tx_id) const = 0;
  virtual std::uint64_t get_tx_unlock_time(const crypto::hash& h) const = 0;
  virtual transaction get_tx(const crypto::hash& h) const;
  virtual transaction get_pruned_tx(const crypto::hash& h) const;
  virtual bool get_tx(const crypto::hash& h, transaction& tx) const;
  virtual bool get_pruned_tx(const crypto::hash& h, transaction& tx) const;
  virtual bool get_tx_blob(const crypto::hash& h, blobdata& tx) const = 0;
  virtual bool get_pruned_tx_blob(const crypto::hash& h, blobdata& tx) const = 0;
  virtual bool get_pruned_tx_blobs_from(const crypto::hash& h, std::size_t count, std::vector<blobdata>& bd) const = 0;
  virtual bool get_blocks_from(std::uint64_t start_height, std::size_t min_block_count, std::size_t max_block_count,
                               std::size_t max_tx_count, std::size_t max_size, std::vector<block_entry>& blocks,
                               bool pruned, bool skip_coinbase, bool get_miner_tx_hash) const = 0;
  virtual bool get_prunable_tx_blob(const crypto::hash& h, blobdata& tx) const = 0;
  virtual bool get_prunable_tx_hash(const crypto::hash& tx_hash, crypto::hash& prunable_hash) const = 0;
  virtual std::uint64_t get_tx_count() const = 0;
  virtual std::vector<transaction> get_tx_list(const std::vector<crypto::hash>& hlist) const = 0;
  virtual std::uint64_t get_tx_block_height(const crypto::hash& h) const = 0;

  // 74-83: outputs and key images.
  virtual std::uint64_t get_num_outputs(const std::uint64_t& amount) const = 0;
  virtual std::uint64_t get_indexing_base() const { return 0; }
  virtual output_data_t get_output_key(const std::uint64_t& amount, const std::uint64_t& index,
                                       bool include_commitment = true) const = 0;
  virtual tx_out_index get_output_tx_and_index_from_global(const std::uint64_t& index) const = 0;
  virtual tx_out_index get_output_tx_and_index(const std::uint64_t& amount, const std::uint64_t& index) const = 0;
  virtual void get_output_tx_and_index(const std::uint64_t& amount, const std::vector<std::uint64_t>& offsets,
                                       std::vector<tx_out_index>& indices) const = 0;
  virtual void get_output_key(const orvik::span<const std::uint64_t>& amounts, const std::vector<std::uint64_t>& offsets,
                              std::vector<output_data_t>& outputs, bool allow_partial = false) const = 0;
  virtual bool can_thread_bulk_indices() const = 0;
  virtual std::vector<std::vector<std::uint64_t>> get_tx_amount_output_indices(std::uint64_t tx_id, std::size_t n_txes = 1) const = 0;
  virtual bool has_key_image(const crypto::key_image& img) const = 0;

  // 84-91: pool.
  virtual void add_txpool_tx(const crypto::hash& txid, const blobdata_ref& blob, const txpool_tx_meta_t& meta) = 0;
  virtual void update_txpool_tx(const crypto::hash& txid, const txpool_tx_meta_t& meta) = 0;
  virtual std::uint64_t get_txpool_tx_count(relay_category tx_category) const = 0;
  virtual bool txpool_has_tx(const crypto::hash& txid, relay_category tx_category) const = 0;
  virtual void remove_txpool_tx(const crypto::hash& txid) = 0;
  virtual bool get_txpool_tx_meta(const crypto::hash& txid, txpool_tx_meta_t& meta) const = 0;
  virtual bool get_txpool_tx_blob(const crypto::hash& txid, blobdata& bd, relay_category tx_category) const = 0;
  virtual blobdata get_txpool_tx_blob(const crypto::hash& txid, relay_category tx_category) const = 0;

  // 92-98: pruning and limits.
  virtual void prune_outputs(std::uint64_t amount) = 0;
  virtual std::uint32_t get_blockchain_pruning_seed() const = 0;
  virtual bool prune_blockchain(std::uint32_t pruning_seed = 0) = 0;
  virtual bool update_pruning() = 0;
  virtual bool check_pruning() = 0;
  virtual std::uint64_t get_max_block_size() = 0;
  virtual void add_max_block_size(std::uint64_t sz) = 0;

  // 99-103: alternative blocks.
  virtual void add_alt_block(const crypto::hash& blkid, const alt_block_data_t& data, const blobdata_ref& blob) = 0;
  virtual bool get_alt_block(const crypto::hash& blkid, alt_block_data_t* data, blobdata* blob) = 0;
  virtual void remove_alt_block(const crypto::hash& blkid) = 0;
  virtual std::uint64_t get_alt_block_count() = 0;
  virtual void drop_alt_blocks() = 0;

  // 104-110: iteration.
  virtual bool for_all_txpool_txes(std::function<bool(const crypto::hash&, const txpool_tx_meta_t&, const blobdata_ref*)>,
                                   bool include_blob, relay_category category) const = 0;
  virtual bool for_all_key_images(std::function<bool(const crypto::key_image&)>) const = 0;
  virtual bool for_blocks_range(const std::uint64_t& h1, const std::uint64_t& h2,
                                std::function<bool(std::uint64_t, const crypto::hash&, const block&)>) const = 0;
  virtual bool for_all_transactions(std::function<bool(const crypto::hash&, const transaction&)>, bool pruned) const = 0;
  virtual bool for_all_outputs(std::function<bool(std::uint64_t amount, const crypto::hash& tx_hash, std::uint64_t height,
                                                  std::size_t tx_idx)> f) const = 0;
  virtual bool for_all_outputs(std::uint64_t amount, const std::function<bool(std::uint64_t height)>& f) const = 0;
  virtual bool for_all_alt_blocks(std::function<bool(const crypto::hash&, const alt_block_data_t&, const blobdata_ref*)> f,
                                  bool include_blob) const = 0;

  // 111-114: hard-fork records.
  virtual void set_hard_fork_version(std::uint64_t height, std::uint8_t version) = 0;
  virtual std::uint8_t get_hard_fork_version(std::uint64_t height) const = 0;
  virtual void check_hard_fork_info() = 0;
  virtual void drop_hard_fork_info() = 0;

  // 115-119
  virtual std::map<std::uint64_t, std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>
  get_output_histogram(const std::vector<std::uint64_t>& amounts, bool unlocked, std::uint64_t recent_cutoff,
                       std::uint64_t min_count) const = 0;
  virtual bool get_output_distribution(std::uint64_t amount, std::uint64_t from_height, std::uint64_t to_height,
                                       std::vector<std::uint64_t>& distribution, std::uint64_t& base) const = 0;
  virtual bool is_read_only() const = 0;
  virtual std::uint64_t get_database_size() const = 0;
  virtual void fixup();

  static void init_options(boost::program_options::options_description& desc);

  // One transaction of a block: the ordinary path refuses fork-native transactions.
  void add_transaction(const crypto::hash& blk_hash, const tx_with_blob_ref& tx, const crypto::hash* tx_hash_ptr = nullptr,
                       const crypto::hash* tx_prunable_hash_ptr = nullptr);
  // Key images, transaction data, outputs and amount indices of one transaction.
  void add_transaction_storage(const crypto::hash& blk_hash, const tx_with_blob_ref& tx, const crypto::hash* tx_hash_ptr,
                               const crypto::hash* tx_prunable_hash_ptr, bool allow_staking);
  void remove_transaction(const crypto::hash& tx_hash);
  // Pops the top block and discards what it held.
  void pop_block();
  // False, with an error line, when the pool holds no record of the transaction.
  bool txpool_tx_matches_category(const crypto::hash& tx_hash, relay_category category) const;

  bool is_open() const { return m_is_open; }
  void reset_stats();
  void show_stats();

  std::uint64_t num_calls = 0;
  std::uint64_t time_blk_hash = 0;
  std::uint64_t time_add_block1 = 0;
  std::uint64_t time_add_transaction = 0;
  std::uint64_t time_tx_exists = 0;
  std::uint64_t time_commit1 = 0;

protected:
  HardFork* m_hard_fork_state = nullptr;
  bool m_is_open = false;

public:
  mutable std::recursive_mutex m_store_lock;
};

// A new LMDB store with batch transactions enabled; the caller owns it.
BlockchainDB* new_db();

} // namespace zazorededa
