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

  // Each operation below has one contract line. Common to all of them:
  // - a store that is not open raises DB_ERROR (the lifecycle and facts operations say
  //   where they differ);
  // - "Writes": needs the write transaction of the calling thread (block_wtxn_start, or a
  //   batch it owns); without one it raises DB_ERROR;
  // - "Reads": any thread may call it at any time; it sees the last commit, or its own
  //   uncommitted writes in the thread that holds the write transaction, and one snapshot
  //   for as long as the caller holds block_rtxn_start;
  // - "absent": the outcome for a hash, height, id or index the store does not hold.
  //   "False" there means false with every out-parameter left as the caller set it.

  // 0-7: block, transaction, output and key-image records.
  // Writes a block's own records on top; BLOCK_EXISTS when stored, BLOCK_PARENT_DNE when it
  // does not extend the top. Its transactions are stored apart (slot 31 does both).
  virtual void add_block(const block& blk, std::size_t block_weight, std::uint64_t long_term_block_weight,
                         const difficulty_type& cumulative_difficulty, std::uint64_t coins_generated,
                         std::uint64_t num_rct_outs, const crypto::hash& blk_hash) = 0;
  // Writes: removes the top block's own records; BLOCK_DNE on an empty chain.
  virtual void remove_block() = 0;
  // Writes a transaction's index and blobs; answers its new id; TX_EXISTS when stored.
  virtual std::uint64_t add_transaction_data(const crypto::hash& blk_hash, const tx_with_blob_ref& tx,
                                             const crypto::hash& tx_hash, const crypto::hash& tx_prunable_hash) = 0;
  // Writes: removes a transaction's records and its outputs; absent: TX_DNE.
  virtual void remove_transaction_data(const crypto::hash& tx_hash, const transaction& tx) = 0;
  // Writes one output under the next global index; answers its index within its amount.
  virtual std::uint64_t add_output(const crypto::hash& tx_hash, const tx_out& output, std::uint64_t local_index,
                                   std::uint64_t unlock_time, const rct::key* commitment) = 0;
  // Writes the amount indices of a transaction's outputs under its id.
  virtual void add_tx_amount_output_indices(std::uint64_t tx_id, const std::vector<std::uint64_t>& amount_output_indices) = 0;
  // Writes a key image as spent; KEY_IMAGE_EXISTS when already recorded.
  virtual void add_spent_key(const crypto::key_image& k_image) = 0;
  // Writes: forgets a spent key image; absent: nothing happens.
  virtual void remove_spent_key(const crypto::key_image& k_image) = 0;

  // 8-9: closes the store if open.
  virtual ~BlockchainDB() = default;

  // 10-17: lifecycle. None needs a transaction of the caller.
  // Opens or creates the store in the folder; DB_OPEN_FAILURE when already open; some
  // refusals return with the store closed, so callers test is_open afterwards.
  virtual void open(const std::string& folder, int db_flags = 0) = 0;
  // Discards a running batch, syncs and closes; on a closed store DB_ERROR.
  virtual void close() = 0;
  // Flushes to disk; callers keep resizes out by holding m_store_lock.
  virtual void sync() = 0;
  // Switches between flushing on each commit (true) and leaving it to the system; no open check.
  virtual void safesyncmode(bool onoff) = 0;
  // Empties every chain table in one transaction of its own.
  virtual void reset() = 0;
  // The store's file names; no open check.
  virtual std::vector<std::string> get_filenames() const = 0;
  // Deletes the folder's data file; true also when there was none, false when it cannot.
  // No open check.
  virtual bool remove_data_file(const std::string& folder) const = 0;
  // The engine's name, also the store's folder name; no open check.
  virtual std::string get_db_name() const = 0;

  // 18-29: transactions. Each is made by and for the calling thread.
  // Open check only; answers false.
  virtual bool lock() = 0;
  // Open check only.
  virtual void unlock() = 0;
  // Begins a batch owned by this thread; false when a batch already runs; DB_ERROR when
  // batch mode is off or a write transaction is open.
  virtual bool batch_start(std::uint64_t batch_num_blocks = 0, std::uint64_t batch_bytes = 0) = 0;
  // Commits and ends the batch (also when the commit fails); DB_ERROR without one or from
  // another thread, and the batch then goes on.
  virtual void batch_stop() = 0;
  // Discards the batch and ends it; DB_ERROR without one or from another thread.
  virtual void batch_abort() = 0;
  // Switches batch mode.
  virtual void set_batch_transactions(bool enabled) = 0;
  // Begins this thread's write transaction, or joins its batch; DB_ERROR_TXN_START when
  // one is open already or the batch is unusable.
  virtual void block_wtxn_start() = 0;
  // Commits the write transaction (inside a batch: nothing); DB_ERROR_TXN_START without
  // one or from another thread.
  virtual void block_wtxn_stop() = 0;
  // Discards the write transaction (inside a batch: nothing); as block_wtxn_stop otherwise.
  virtual void block_wtxn_abort() = 0;
  // Holds this thread's read snapshot until stopped; true when this call began it (false
  // when the thread already reads in one, or reads in its own write transaction).
  virtual bool block_rtxn_start() const = 0;
  // Ends the snapshot a block_rtxn_start of this thread began by answering true; with
  // none begun, only a warning.
  virtual void block_rtxn_stop() const = 0;
  // The same as block_rtxn_stop.
  virtual void block_rtxn_abort() const = 0;

  // 30: the hard-fork state that slot 31 informs of each block; null for none. No open check.
  virtual void set_hard_fork(HardFork* hf);

  // 31: writes a whole block with its transactions and outputs and informs the hard-fork
  // state; answers the height the block got. Refusals as slots 0, 2 and 6.
  virtual std::uint64_t add_block(const block_with_blob& blk, std::size_t block_weight,
                                  std::uint64_t long_term_block_weight, const difficulty_type& cumulative_difficulty,
                                  std::uint64_t coins_generated, const std::vector<tx_with_blob>& txs);

  // One block for add_blocks, borrowed for the length of the call.
  struct block_to_add
  {
    const block_with_blob* blk = nullptr;
    std::size_t block_weight = 0;
    std::uint64_t long_term_block_weight = 0;
    difficulty_type cumulative_difficulty = 0;
    std::uint64_t coins_generated = 0;
    const std::vector<tx_with_blob>* txs = nullptr;
  };
  // Writes the blocks in order, each through slot 31 as a call per block would, with the
  // ids of all their transactions and the commitments of the miner outputs worked out for
  // the whole list first. A block refused raises what its own call would: those before it
  // stay written, none after it is touched. Answers slot 31's answer for the last block
  // (the height before the list when it is empty).
  std::uint64_t add_blocks(const std::vector<block_to_add>& blocks);

  // 32-57: block queries. All read, except slot 46 and slot 57.
  // Whether a main-chain block has the hash; fills *height only when it has.
  virtual bool block_exists(const crypto::hash& h, std::uint64_t* height = nullptr) const = 0;
  // The block's blob; absent: BLOCK_DNE.
  virtual blobdata get_block_blob(const crypto::hash& h) const = 0;
  // The block parsed; absent: BLOCK_DNE; a blob that does not parse: DB_ERROR.
  virtual block get_block(const crypto::hash& h) const;
  // The block's height; absent: BLOCK_DNE.
  virtual std::uint64_t get_block_height(const crypto::hash& h) const = 0;
  // The block's header; absent: BLOCK_DNE.
  virtual block_header get_block_header(const crypto::hash& h) const = 0;
  // The blob at a height; absent (height >= height()): BLOCK_DNE.
  virtual blobdata get_block_blob_from_height(std::uint64_t height) const = 0;
  // The block at a height, parsed; absent: BLOCK_DNE; a bad blob: DB_ERROR.
  virtual block get_block_from_height(std::uint64_t height) const;
  // The block's timestamp; absent: BLOCK_DNE.
  virtual std::uint64_t get_block_timestamp(std::uint64_t height) const = 0;
  // The RingCT output count up to and including each block, in the order asked; any
  // absent height: BLOCK_DNE before anything is read.
  virtual std::vector<std::uint64_t> get_block_cumulative_rct_outputs(const std::vector<std::uint64_t>& heights) const = 0;
  // The top block's timestamp; 0 on an empty chain.
  virtual std::uint64_t get_top_block_timestamp() const = 0;
  // The block's weight; absent: BLOCK_DNE.
  virtual std::size_t get_block_weight(std::uint64_t height) const = 0;
  // Weights of up to count blocks from start_height, stopping at the top; an absent
  // start_height: DB_ERROR (not BLOCK_DNE).
  virtual std::vector<std::uint64_t> get_block_weights(std::uint64_t start_height, std::size_t count) const = 0;
  // Cumulative difficulty up to the block; absent: BLOCK_DNE.
  virtual difficulty_type get_block_cumulative_difficulty(std::uint64_t height) const = 0;
  // The block's own difficulty (difference of two cumulative ones); absent: BLOCK_DNE.
  virtual difficulty_type get_block_difficulty(std::uint64_t height) const = 0;
  // Replaces the cumulative difficulties from start_height to the top, one per height, in
  // a write transaction of its own or this thread's batch; a list that does not end at the
  // top: DB_ERROR.
  virtual void correct_block_cumulative_difficulties(std::uint64_t start_height,
                                                     const std::vector<difficulty_type>& new_cumulative_difficulties) = 0;
  // Coins generated up to and including the block; absent: BLOCK_DNE.
  virtual std::uint64_t get_block_already_generated_coins(std::uint64_t height) const = 0;
  // The emission counters after the block; absent: BLOCK_DNE; a post-fork block whose
  // counters the store cannot give: DB_ERROR.
  virtual tvrl_policy::counters get_block_tvrl_policy_counters(std::uint64_t height) const;
  // The block's long-term weight; absent: BLOCK_DNE.
  virtual std::uint64_t get_block_long_term_weight(std::uint64_t height) const = 0;
  // As get_block_weights, for long-term weights.
  virtual std::vector<std::uint64_t> get_long_term_block_weights(std::uint64_t start_height, std::size_t count) const = 0;
  // The hash at a height; absent: BLOCK_DNE.
  virtual crypto::hash get_block_hash_from_height(std::uint64_t height) const = 0;
  // Blocks h1..h2 inclusive (empty when h2 < h1); any absent height: BLOCK_DNE. Without a
  // caller's block_rtxn_start the heights are not read from one snapshot.
  virtual std::vector<block> get_blocks_range(std::uint64_t h1, std::uint64_t h2) const = 0;
  // As get_blocks_range, for hashes.
  virtual std::vector<crypto::hash> get_hashes_range(std::uint64_t h1, std::uint64_t h2) const = 0;
  // The top block's hash and height; on an empty chain the null hash and 2^64 - 1.
  virtual crypto::hash top_block_hash(std::uint64_t* block_height = nullptr) const = 0;
  // The top block; on an empty chain a default block (callers check height() first).
  virtual block get_top_block() const = 0;
  // The number of main-chain blocks.
  virtual std::uint64_t height() const = 0;
  // Writes: removes the top block and its transactions, handing back the block and its
  // transactions (last first, without the miner's); empty chain: BLOCK_DNE, blk then
  // holds a default block.
  virtual void pop_block(block& blk, std::vector<transaction>& txs);

  // 58-73: transaction queries. All read.
  // Whether a transaction is stored.
  virtual bool tx_exists(const crypto::hash& h) const = 0;
  // The same, filling its id only when it is stored.
  virtual bool tx_exists(const crypto::hash& h, std::uint64_t& tx_id) const = 0;
  // The transaction's unlock time; absent: TX_DNE.
  virtual std::uint64_t get_tx_unlock_time(const crypto::hash& h) const = 0;
  // The whole transaction; absent: TX_DNE; a blob that does not parse: DB_ERROR.
  virtual transaction get_tx(const crypto::hash& h) const;
  // The transaction without its prunable part; absent: TX_DNE.
  virtual transaction get_pruned_tx(const crypto::hash& h) const;
  // The whole transaction into tx; absent: false. A bad blob: DB_ERROR, tx then unspecified.
  virtual bool get_tx(const crypto::hash& h, transaction& tx) const;
  // The pruned transaction into tx; absent: false.
  virtual bool get_pruned_tx(const crypto::hash& h, transaction& tx) const;
  // The whole blob (pruned part, then prunable part); absent or pruned away: false.
  virtual bool get_tx_blob(const crypto::hash& h, blobdata& tx) const = 0;
  // The pruned part of the blob; absent: false.
  virtual bool get_pruned_tx_blob(const crypto::hash& h, blobdata& tx) const = 0;
  // Appends the pruned blobs of count transactions in id order from h on; true at once for
  // count 0; absent h: false; fewer left than count: false after appending those there are.
  virtual bool get_pruned_tx_blobs_from(const crypto::hash& h, std::size_t count, std::vector<blobdata>& bd) const = 0;
  // Appends blocks from start_height on with their transactions' blobs, within the limits
  // (at least min_block_count where there are so many); always true. From height() on
  // nothing is appended; a block missing below it: BLOCK_DNE.
  virtual bool get_blocks_from(std::uint64_t start_height, std::size_t min_block_count, std::size_t max_block_count,
                               std::size_t max_tx_count, std::size_t max_size, std::vector<block_entry>& blocks,
                               bool pruned, bool skip_coinbase, bool get_miner_tx_hash) const = 0;
  // The prunable part of the blob (empty for a miner transaction); absent or pruned away: false.
  virtual bool get_prunable_tx_blob(const crypto::hash& h, blobdata& tx) const = 0;
  // The hash of the prunable part; absent, or a version-1 transaction: false.
  virtual bool get_prunable_tx_hash(const crypto::hash& tx_hash, crypto::hash& prunable_hash) const = 0;
  // The number of stored transactions, miner transactions included.
  virtual std::uint64_t get_tx_count() const = 0;
  // The whole transactions, in the order asked; any absent one: TX_DNE.
  virtual std::vector<transaction> get_tx_list(const std::vector<crypto::hash>& hlist) const = 0;
  // The height of the block holding the transaction; absent: TX_DNE.
  virtual std::uint64_t get_tx_block_height(const crypto::hash& h) const = 0;

  // 74-83: outputs and key images. All read.
  // The number of outputs stored under an amount (0 for none).
  virtual std::uint64_t get_num_outputs(const std::uint64_t& amount) const = 0;
  // The first global output index: 0. No open check.
  virtual std::uint64_t get_indexing_base() const { return 0; }
  // Key, unlock time, height and (when asked) commitment of one output; absent: OUTPUT_DNE.
  virtual output_data_t get_output_key(const std::uint64_t& amount, const std::uint64_t& index,
                                       bool include_commitment = true) const = 0;
  // The transaction and local index of a global output index; absent: OUTPUT_DNE.
  virtual tx_out_index get_output_tx_and_index_from_global(const std::uint64_t& index) const = 0;
  // The same by amount and index within it; absent: OUTPUT_DNE.
  virtual tx_out_index get_output_tx_and_index(const std::uint64_t& amount, const std::uint64_t& index) const = 0;
  // Replaces indices with the same for each offset of one amount; any absent one: OUTPUT_DNE.
  virtual void get_output_tx_and_index(const std::uint64_t& amount, const std::vector<std::uint64_t>& offsets,
                                       std::vector<tx_out_index>& indices) const = 0;
  // Replaces outputs with the output of each (amount, offset) pair, one amount for all or one
  // per offset (else DB_ERROR); an absent one: OUTPUT_DNE, or with allow_partial the list
  // ends before it.
  virtual void get_output_key(const orvik::span<const std::uint64_t>& amounts, const std::vector<std::uint64_t>& offsets,
                              std::vector<output_data_t>& outputs, bool allow_partial = false) const = 0;
  // Whether bulk output lookups may run on several threads at once. No open check.
  virtual bool can_thread_bulk_indices() const = 0;
  // The amount indices of n_txes transactions from tx_id on, one list per id asked for;
  // an absent id gets an empty list (and a warning), so callers compare lengths.
  virtual std::vector<std::vector<std::uint64_t>> get_tx_amount_output_indices(std::uint64_t tx_id, std::size_t n_txes = 1) const = 0;
  // Whether a key image is recorded as spent.
  virtual bool has_key_image(const crypto::key_image& img) const = 0;

  // 84-91: pool. Queries read; the three changes write.
  // Writes a pool transaction's record and blob; DB_ERROR when the hash is there already.
  virtual void add_txpool_tx(const crypto::hash& txid, const blobdata_ref& blob, const txpool_tx_meta_t& meta) = 0;
  // Writes: replaces a pool transaction's record; absent: DB_ERROR.
  virtual void update_txpool_tx(const crypto::hash& txid, const txpool_tx_meta_t& meta) = 0;
  // The number of pool transactions in the category.
  virtual std::uint64_t get_txpool_tx_count(relay_category tx_category) const = 0;
  // Whether the pool holds the transaction in the category.
  virtual bool txpool_has_tx(const crypto::hash& txid, relay_category tx_category) const = 0;
  // Writes: removes a pool transaction's record and blob; absent: nothing happens.
  virtual void remove_txpool_tx(const crypto::hash& txid) = 0;
  // A pool transaction's record; absent: false.
  virtual bool get_txpool_tx_meta(const crypto::hash& txid, txpool_tx_meta_t& meta) const = 0;
  // A pool transaction's blob; absent or outside the category: false.
  virtual bool get_txpool_tx_blob(const crypto::hash& txid, blobdata& bd, relay_category tx_category) const = 0;
  // The same by value; absent or outside the category: DB_ERROR.
  virtual blobdata get_txpool_tx_blob(const crypto::hash& txid, relay_category tx_category) const = 0;

  // 92-98: pruning and limits.
  // Writes: deletes every output of one amount; none there: nothing happens.
  virtual void prune_outputs(std::uint64_t amount) = 0;
  // Reads the store's pruning seed; 0 when not pruned.
  virtual std::uint32_t get_blockchain_pruning_seed() const = 0;
  // Prunes the chain with a seed (0: one is chosen), in write transactions of its own;
  // DB_ERROR for a seed out of range or unlike the recorded one.
  virtual bool prune_blockchain(std::uint32_t pruning_seed = 0) = 0;
  // Prunes what was added since, for the recorded seed; transactions of its own.
  virtual bool update_pruning() = 0;
  // Checks the pruned state against the recorded seed; transactions of its own.
  virtual bool check_pruning() = 0;
  // Reads the recorded largest block size; all ones when none is recorded.
  virtual std::uint64_t get_max_block_size() = 0;
  // Writes: raises the recorded largest block size to sz (never lowers it).
  virtual void add_max_block_size(std::uint64_t sz) = 0;

  // 99-103: alternative blocks.
  // Writes an alternative block; DB_ERROR when the hash is there already.
  virtual void add_alt_block(const crypto::hash& blkid, const alt_block_data_t& data, const blobdata_ref& blob) = 0;
  // Reads an alternative block into the non-null outs; absent: false.
  virtual bool get_alt_block(const crypto::hash& blkid, alt_block_data_t* data, blobdata* blob) = 0;
  // Writes: removes an alternative block; absent: DB_ERROR.
  virtual void remove_alt_block(const crypto::hash& blkid) = 0;
  // Reads the number of alternative blocks.
  virtual std::uint64_t get_alt_block_count() = 0;
  // Removes every alternative block, in the running batch or a transaction of its own.
  virtual void drop_alt_blocks() = 0;

  // 104-110: iteration. All read, in one snapshot; each calls the function in key order and
  // answers false as soon as the function does, else true (also when nothing is visited).
  // Pool transactions of the category; with include_blob a record without its blob: DB_ERROR.
  virtual bool for_all_txpool_txes(std::function<bool(const crypto::hash&, const txpool_tx_meta_t&, const blobdata_ref*)>,
                                   bool include_blob, relay_category category) const = 0;
  // Spent key images.
  virtual bool for_all_key_images(std::function<bool(const crypto::key_image&)>) const = 0;
  // Blocks h1..h2 inclusive that exist; the block at h1 is visited even when h2 < h1.
  virtual bool for_blocks_range(const std::uint64_t& h1, const std::uint64_t& h2,
                                std::function<bool(std::uint64_t, const crypto::hash&, const block&)>) const = 0;
  // Stored transactions, whole or pruned.
  virtual bool for_all_transactions(std::function<bool(const crypto::hash&, const transaction&)>, bool pruned) const = 0;
  // Every stored output.
  virtual bool for_all_outputs(std::function<bool(std::uint64_t amount, const crypto::hash& tx_hash, std::uint64_t height,
                                                  std::size_t tx_idx)> f) const = 0;
  // The heights of the outputs of one amount.
  virtual bool for_all_outputs(std::uint64_t amount, const std::function<bool(std::uint64_t height)>& f) const = 0;
  // Alternative blocks, with their blob when asked.
  virtual bool for_all_alt_blocks(std::function<bool(const crypto::hash&, const alt_block_data_t&, const blobdata_ref*)> f,
                                  bool include_blob) const = 0;

  // 111-114: hard-fork records.
  // Records the fork version of a height, in this thread's write transaction or one of its
  // own; DB_ERROR while another thread writes.
  virtual void set_hard_fork_version(std::uint64_t height, std::uint8_t version) = 0;
  // Reads the fork version recorded for a height; absent: DB_ERROR (not BLOCK_DNE).
  virtual std::uint8_t get_hard_fork_version(std::uint64_t height) const = 0;
  // Nothing to check in this engine.
  virtual void check_hard_fork_info() = 0;
  // Deletes the fork-version records in a transaction of its own; DB_ERROR while a write
  // transaction is open.
  virtual void drop_hard_fork_info() = 0;

  // 115-119
  // Reads, per amount asked (all stored amounts when none), the total, unlocked and recent
  // output counts; amounts with fewer than min_count outputs are left out, so an amount
  // asked for that has none is listed with zeros only when min_count is 0.
  virtual std::map<std::uint64_t, std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>
  get_output_histogram(const std::vector<std::uint64_t>& amounts, bool unlocked, std::uint64_t recent_cutoff,
                       std::uint64_t min_count) const = 0;
  // Reads the per-block output counts of an amount from from_height on into distribution
  // (replaced); from_height >= height(): false with an empty list and base as it was.
  virtual bool get_output_distribution(std::uint64_t amount, std::uint64_t from_height, std::uint64_t to_height,
                                       std::vector<std::uint64_t>& distribution, std::uint64_t& base) const = 0;
  // Whether the store was opened read-only; any thread.
  virtual bool is_read_only() const = 0;
  // The data file's size in bytes; 0 when it cannot be read. Any thread, no open check.
  virtual std::uint64_t get_database_size() const = 0;
  // Repairs known defects of stored data, in a batch (its own unless one runs); nothing
  // when read-only.
  virtual void fixup();

  // Registers the store's two options; one already there is not added again.
  static void init_options(boost::program_options::options_description& desc);

  // Writes one transaction of a block: the ordinary path refuses fork-native transactions
  // with DB_ERROR.
  void add_transaction(const crypto::hash& blk_hash, const tx_with_blob_ref& tx, const crypto::hash* tx_hash_ptr = nullptr,
                       const crypto::hash* tx_prunable_hash_ptr = nullptr);
  // Writes the key images, transaction data, outputs and amount indices of one transaction;
  // refusals as slots 2 and 6.
  void add_transaction_storage(const crypto::hash& blk_hash, const tx_with_blob_ref& tx, const crypto::hash* tx_hash_ptr,
                               const crypto::hash* tx_prunable_hash_ptr, bool allow_staking);
  // Writes: removes a transaction, its outputs and its spent key images; absent: TX_DNE.
  void remove_transaction(const crypto::hash& tx_hash);
  // Pops the top block and discards what it held; as slot 57.
  void pop_block();
  // Reads whether the pool's record is in the category; absent: false, with an error line.
  bool txpool_tx_matches_category(const crypto::hash& tx_hash, relay_category category) const;

  // Whether open succeeded and close has not run since.
  bool is_open() const { return m_is_open; }
  // The counters below, cleared or logged; no lock, no open check.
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

  // The blob slot 31 built for the block it is writing now (slot 0 for that block may
  // store it instead of serialising the block again); null for any other block.
  const blobdata* built_block_blob(const block& blk) const { return m_built_blob_block == &blk ? m_built_blob : nullptr; }

private:
  // What add_blocks worked out for the block that slot 31 is writing now; null outside it.
  struct prepared_block;
  const prepared_block* m_prepared = nullptr;
  const block* m_built_blob_block = nullptr;
  const blobdata* m_built_blob = nullptr;

  // add_blocks for blocks[start, end), worked out together.
  std::uint64_t add_run(const std::vector<block_to_add>& blocks, std::size_t start, std::size_t end);

  void add_transaction(const crypto::hash& blk_hash, const tx_with_blob_ref& tx, const rct::key* public_commitments);
  void store_transaction(const crypto::hash& blk_hash, const tx_with_blob_ref& tx, const crypto::hash* tx_hash_ptr,
                         const crypto::hash* tx_prunable_hash_ptr, bool allow_staking,
                         const rct::key* public_commitments);

public:
  // Held by map growth for a whole resize and by callers around sync, so the two never
  // overlap; no other operation takes it.
  mutable std::recursive_mutex m_store_lock;
};

// A new LMDB store with batch transactions enabled; the caller owns it.
BlockchainDB* new_db();

} // namespace zazorededa
