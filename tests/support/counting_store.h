// A chain store that forwards every operation to a real store and counts the calls by
// operation name, so tests can say how many reads an answer cost. It can also refuse to
// close and report its own destruction.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "blockchain_db/blockchain_db.h"

namespace test_store {

namespace tvrl_policy = zazorededa::tvrl_policy;

class counting_store : public zazorededa::BlockchainDB
{
public:
  using block = zazorededa::block;
  using block_header = zazorededa::block_header;
  using transaction = zazorededa::transaction;
  using tx_out = zazorededa::tx_out;
  using blobdata = zazorededa::blobdata;
  using blobdata_ref = zazorededa::blobdata_ref;
  using difficulty_type = zazorededa::difficulty_type;
  using output_data_t = zazorededa::output_data_t;
  using tx_out_index = zazorededa::tx_out_index;
  using txpool_tx_meta_t = zazorededa::txpool_tx_meta_t;
  using relay_category = zazorededa::relay_category;
  using alt_block_data_t = zazorededa::alt_block_data_t;
  using HardFork = zazorededa::HardFork;

  explicit counting_store(std::unique_ptr<zazorededa::BlockchainDB> inner) : m_inner(std::move(inner))
  {
    m_is_open = m_inner->is_open();
  }
  ~counting_store() override
  {
    if (destroyed)
      destroyed->store(true);
  }

  std::size_t calls(const std::string& name) const
  {
    std::lock_guard<std::mutex> l(m_count_lock);
    auto it = m_counts.find(name);
    return it == m_counts.end() ? 0 : it->second;
  }
  std::size_t total_calls() const
  {
    std::lock_guard<std::mutex> l(m_count_lock);
    std::size_t n = 0;
    for (const auto& c : m_counts)
      n += c.second;
    return n;
  }
  void reset_counts()
  {
    std::lock_guard<std::mutex> l(m_count_lock);
    m_counts.clear();
  }
  zazorededa::BlockchainDB& inner() { return *m_inner; }

  bool throw_on_close = false;
  // Called with the operation's name before it is forwarded; may throw to fail it.
  std::function<void(const std::string&)> before_call;
  // Answers the emission counters in place of the store when set.
  std::function<zazorededa::tvrl_policy::counters(std::uint64_t)> counters_hook;
  std::atomic<bool>* destroyed = nullptr;

  void add_block(const block& blk, std::size_t block_weight, std::uint64_t long_term_block_weight, const difficulty_type& cumulative_difficulty, std::uint64_t coins_generated, std::uint64_t num_rct_outs, const crypto::hash& blk_hash) override
  {
    note_call("add_block");
    m_inner->add_block(blk, block_weight, long_term_block_weight, cumulative_difficulty, coins_generated, num_rct_outs, blk_hash);
  }
  void remove_block() override
  {
    note_call("remove_block");
    m_inner->remove_block();
  }
  std::uint64_t add_transaction_data(const crypto::hash& blk_hash, const tx_with_blob_ref& tx, const crypto::hash& tx_hash, const crypto::hash& tx_prunable_hash) override
  {
    note_call("add_transaction_data");
    return m_inner->add_transaction_data(blk_hash, tx, tx_hash, tx_prunable_hash);
  }
  void remove_transaction_data(const crypto::hash& tx_hash, const transaction& tx) override
  {
    note_call("remove_transaction_data");
    m_inner->remove_transaction_data(tx_hash, tx);
  }
  std::uint64_t add_output(const crypto::hash& tx_hash, const tx_out& output, std::uint64_t local_index, std::uint64_t unlock_time, const rct::key* commitment) override
  {
    note_call("add_output");
    return m_inner->add_output(tx_hash, output, local_index, unlock_time, commitment);
  }
  void add_tx_amount_output_indices(std::uint64_t tx_id, const std::vector<std::uint64_t>& amount_output_indices) override
  {
    note_call("add_tx_amount_output_indices");
    m_inner->add_tx_amount_output_indices(tx_id, amount_output_indices);
  }
  void add_spent_key(const crypto::key_image& k_image) override
  {
    note_call("add_spent_key");
    m_inner->add_spent_key(k_image);
  }
  void remove_spent_key(const crypto::key_image& k_image) override
  {
    note_call("remove_spent_key");
    m_inner->remove_spent_key(k_image);
  }
  void open(const std::string& folder, int db_flags) override
  {
    note_call("open");
    m_inner->open(folder, db_flags);
    m_is_open = m_inner->is_open();
  }
  void close() override
  {
    note_call("close");
    if (throw_on_close)
      throw std::runtime_error("close refused by the test");
    m_inner->close();
    m_is_open = m_inner->is_open();
  }
  void sync() override
  {
    note_call("sync");
    m_inner->sync();
  }
  void safesyncmode(bool onoff) override
  {
    note_call("safesyncmode");
    m_inner->safesyncmode(onoff);
  }
  void reset() override
  {
    note_call("reset");
    m_inner->reset();
  }
  std::vector<std::string> get_filenames() const override
  {
    note_call("get_filenames");
    return m_inner->get_filenames();
  }
  bool remove_data_file(const std::string& folder) const override
  {
    note_call("remove_data_file");
    return m_inner->remove_data_file(folder);
  }
  std::string get_db_name() const override
  {
    note_call("get_db_name");
    return m_inner->get_db_name();
  }
  bool lock() override
  {
    note_call("lock");
    return m_inner->lock();
  }
  void unlock() override
  {
    note_call("unlock");
    m_inner->unlock();
  }
  bool batch_start(std::uint64_t batch_num_blocks, std::uint64_t batch_bytes) override
  {
    note_call("batch_start");
    return m_inner->batch_start(batch_num_blocks, batch_bytes);
  }
  void batch_stop() override
  {
    note_call("batch_stop");
    m_inner->batch_stop();
  }
  void batch_abort() override
  {
    note_call("batch_abort");
    m_inner->batch_abort();
  }
  void set_batch_transactions(bool enabled) override
  {
    note_call("set_batch_transactions");
    m_inner->set_batch_transactions(enabled);
  }
  void block_wtxn_start() override
  {
    note_call("block_wtxn_start");
    m_inner->block_wtxn_start();
  }
  void block_wtxn_stop() override
  {
    note_call("block_wtxn_stop");
    m_inner->block_wtxn_stop();
  }
  void block_wtxn_abort() override
  {
    note_call("block_wtxn_abort");
    m_inner->block_wtxn_abort();
  }
  bool block_rtxn_start() const override
  {
    note_call("block_rtxn_start");
    return m_inner->block_rtxn_start();
  }
  void block_rtxn_stop() const override
  {
    note_call("block_rtxn_stop");
    m_inner->block_rtxn_stop();
  }
  void block_rtxn_abort() const override
  {
    note_call("block_rtxn_abort");
    m_inner->block_rtxn_abort();
  }
  void set_hard_fork(HardFork* hf) override
  {
    note_call("set_hard_fork");
    BlockchainDB::set_hard_fork(hf);
    m_inner->set_hard_fork(hf);
  }
  std::uint64_t add_block(const block_with_blob& blk, std::size_t block_weight, std::uint64_t long_term_block_weight, const difficulty_type& cumulative_difficulty, std::uint64_t coins_generated, const std::vector<tx_with_blob>& txs) override
  {
    note_call("add_block");
    return m_inner->add_block(blk, block_weight, long_term_block_weight, cumulative_difficulty, coins_generated, txs);
  }
  bool block_exists(const crypto::hash& h, std::uint64_t* height) const override
  {
    note_call("block_exists");
    return m_inner->block_exists(h, height);
  }
  blobdata get_block_blob(const crypto::hash& h) const override
  {
    note_call("get_block_blob");
    return m_inner->get_block_blob(h);
  }
  block get_block(const crypto::hash& h) const override
  {
    note_call("get_block");
    return m_inner->get_block(h);
  }
  std::uint64_t get_block_height(const crypto::hash& h) const override
  {
    note_call("get_block_height");
    return m_inner->get_block_height(h);
  }
  block_header get_block_header(const crypto::hash& h) const override
  {
    note_call("get_block_header");
    return m_inner->get_block_header(h);
  }
  blobdata get_block_blob_from_height(std::uint64_t height) const override
  {
    note_call("get_block_blob_from_height");
    return m_inner->get_block_blob_from_height(height);
  }
  block get_block_from_height(std::uint64_t height) const override
  {
    note_call("get_block_from_height");
    return m_inner->get_block_from_height(height);
  }
  std::uint64_t get_block_timestamp(std::uint64_t height) const override
  {
    note_call("get_block_timestamp");
    return m_inner->get_block_timestamp(height);
  }
  std::vector<std::uint64_t> get_block_cumulative_rct_outputs(const std::vector<std::uint64_t>& heights) const override
  {
    note_call("get_block_cumulative_rct_outputs");
    return m_inner->get_block_cumulative_rct_outputs(heights);
  }
  std::uint64_t get_top_block_timestamp() const override
  {
    note_call("get_top_block_timestamp");
    return m_inner->get_top_block_timestamp();
  }
  std::size_t get_block_weight(std::uint64_t height) const override
  {
    note_call("get_block_weight");
    return m_inner->get_block_weight(height);
  }
  std::vector<std::uint64_t> get_block_weights(std::uint64_t start_height, std::size_t count) const override
  {
    note_call("get_block_weights");
    return m_inner->get_block_weights(start_height, count);
  }
  difficulty_type get_block_cumulative_difficulty(std::uint64_t height) const override
  {
    note_call("get_block_cumulative_difficulty");
    return m_inner->get_block_cumulative_difficulty(height);
  }
  difficulty_type get_block_difficulty(std::uint64_t height) const override
  {
    note_call("get_block_difficulty");
    return m_inner->get_block_difficulty(height);
  }
  void correct_block_cumulative_difficulties(std::uint64_t start_height, const std::vector<difficulty_type>& new_cumulative_difficulties) override
  {
    note_call("correct_block_cumulative_difficulties");
    m_inner->correct_block_cumulative_difficulties(start_height, new_cumulative_difficulties);
  }
  std::uint64_t get_block_already_generated_coins(std::uint64_t height) const override
  {
    note_call("get_block_already_generated_coins");
    return m_inner->get_block_already_generated_coins(height);
  }
  tvrl_policy::counters get_block_tvrl_policy_counters(std::uint64_t height) const override
  {
    note_call("get_block_tvrl_policy_counters");
    if (counters_hook)
      return counters_hook(height);
    return m_inner->get_block_tvrl_policy_counters(height);
  }
  std::uint64_t get_block_long_term_weight(std::uint64_t height) const override
  {
    note_call("get_block_long_term_weight");
    return m_inner->get_block_long_term_weight(height);
  }
  std::vector<std::uint64_t> get_long_term_block_weights(std::uint64_t start_height, std::size_t count) const override
  {
    note_call("get_long_term_block_weights");
    return m_inner->get_long_term_block_weights(start_height, count);
  }
  crypto::hash get_block_hash_from_height(std::uint64_t height) const override
  {
    note_call("get_block_hash_from_height");
    return m_inner->get_block_hash_from_height(height);
  }
  std::vector<block> get_blocks_range(std::uint64_t h1, std::uint64_t h2) const override
  {
    note_call("get_blocks_range");
    return m_inner->get_blocks_range(h1, h2);
  }
  std::vector<crypto::hash> get_hashes_range(std::uint64_t h1, std::uint64_t h2) const override
  {
    note_call("get_hashes_range");
    return m_inner->get_hashes_range(h1, h2);
  }
  crypto::hash top_block_hash(std::uint64_t* block_height) const override
  {
    note_call("top_block_hash");
    return m_inner->top_block_hash(block_height);
  }
  block get_top_block() const override
  {
    note_call("get_top_block");
    return m_inner->get_top_block();
  }
  std::uint64_t height() const override
  {
    note_call("height");
    return m_inner->height();
  }
  void pop_block(block& blk, std::vector<transaction>& txs) override
  {
    note_call("pop_block");
    m_inner->pop_block(blk, txs);
  }
  bool tx_exists(const crypto::hash& h) const override
  {
    note_call("tx_exists");
    return m_inner->tx_exists(h);
  }
  bool tx_exists(const crypto::hash& h, std::uint64_t& tx_id) const override
  {
    note_call("tx_exists");
    return m_inner->tx_exists(h, tx_id);
  }
  std::uint64_t get_tx_unlock_time(const crypto::hash& h) const override
  {
    note_call("get_tx_unlock_time");
    return m_inner->get_tx_unlock_time(h);
  }
  transaction get_tx(const crypto::hash& h) const override
  {
    note_call("get_tx");
    return m_inner->get_tx(h);
  }
  transaction get_pruned_tx(const crypto::hash& h) const override
  {
    note_call("get_pruned_tx");
    return m_inner->get_pruned_tx(h);
  }
  bool get_tx(const crypto::hash& h, transaction& tx) const override
  {
    note_call("get_tx");
    return m_inner->get_tx(h, tx);
  }
  bool get_pruned_tx(const crypto::hash& h, transaction& tx) const override
  {
    note_call("get_pruned_tx");
    return m_inner->get_pruned_tx(h, tx);
  }
  bool get_tx_blob(const crypto::hash& h, blobdata& tx) const override
  {
    note_call("get_tx_blob");
    return m_inner->get_tx_blob(h, tx);
  }
  bool get_pruned_tx_blob(const crypto::hash& h, blobdata& tx) const override
  {
    note_call("get_pruned_tx_blob");
    return m_inner->get_pruned_tx_blob(h, tx);
  }
  bool get_pruned_tx_blobs_from(const crypto::hash& h, std::size_t count, std::vector<blobdata>& bd) const override
  {
    note_call("get_pruned_tx_blobs_from");
    return m_inner->get_pruned_tx_blobs_from(h, count, bd);
  }
  bool get_blocks_from(std::uint64_t start_height, std::size_t min_block_count, std::size_t max_block_count, std::size_t max_tx_count, std::size_t max_size, std::vector<block_entry>& blocks, bool pruned, bool skip_coinbase, bool get_miner_tx_hash) const override
  {
    note_call("get_blocks_from");
    return m_inner->get_blocks_from(start_height, min_block_count, max_block_count, max_tx_count, max_size, blocks, pruned, skip_coinbase, get_miner_tx_hash);
  }
  bool get_prunable_tx_blob(const crypto::hash& h, blobdata& tx) const override
  {
    note_call("get_prunable_tx_blob");
    return m_inner->get_prunable_tx_blob(h, tx);
  }
  bool get_prunable_tx_hash(const crypto::hash& tx_hash, crypto::hash& prunable_hash) const override
  {
    note_call("get_prunable_tx_hash");
    return m_inner->get_prunable_tx_hash(tx_hash, prunable_hash);
  }
  std::uint64_t get_tx_count() const override
  {
    note_call("get_tx_count");
    return m_inner->get_tx_count();
  }
  std::vector<transaction> get_tx_list(const std::vector<crypto::hash>& hlist) const override
  {
    note_call("get_tx_list");
    return m_inner->get_tx_list(hlist);
  }
  std::uint64_t get_tx_block_height(const crypto::hash& h) const override
  {
    note_call("get_tx_block_height");
    return m_inner->get_tx_block_height(h);
  }
  std::uint64_t get_num_outputs(const std::uint64_t& amount) const override
  {
    note_call("get_num_outputs");
    return m_inner->get_num_outputs(amount);
  }
  std::uint64_t get_indexing_base() const override
  {
    note_call("get_indexing_base");
    return m_inner->get_indexing_base();
  }
  output_data_t get_output_key(const std::uint64_t& amount, const std::uint64_t& index, bool include_commitment) const override
  {
    note_call("get_output_key");
    return m_inner->get_output_key(amount, index, include_commitment);
  }
  tx_out_index get_output_tx_and_index_from_global(const std::uint64_t& index) const override
  {
    note_call("get_output_tx_and_index_from_global");
    return m_inner->get_output_tx_and_index_from_global(index);
  }
  tx_out_index get_output_tx_and_index(const std::uint64_t& amount, const std::uint64_t& index) const override
  {
    note_call("get_output_tx_and_index");
    return m_inner->get_output_tx_and_index(amount, index);
  }
  void get_output_tx_and_index(const std::uint64_t& amount, const std::vector<std::uint64_t>& offsets, std::vector<tx_out_index>& indices) const override
  {
    note_call("get_output_tx_and_index");
    m_inner->get_output_tx_and_index(amount, offsets, indices);
  }
  void get_output_key(const orvik::span<const std::uint64_t>& amounts, const std::vector<std::uint64_t>& offsets, std::vector<output_data_t>& outputs, bool allow_partial) const override
  {
    note_call("get_output_key");
    m_inner->get_output_key(amounts, offsets, outputs, allow_partial);
  }
  bool can_thread_bulk_indices() const override
  {
    note_call("can_thread_bulk_indices");
    return m_inner->can_thread_bulk_indices();
  }
  std::vector<std::vector<std::uint64_t>> get_tx_amount_output_indices(std::uint64_t tx_id, std::size_t n_txes) const override
  {
    note_call("get_tx_amount_output_indices");
    return m_inner->get_tx_amount_output_indices(tx_id, n_txes);
  }
  bool has_key_image(const crypto::key_image& img) const override
  {
    note_call("has_key_image");
    return m_inner->has_key_image(img);
  }
  void add_txpool_tx(const crypto::hash& txid, const blobdata_ref& blob, const txpool_tx_meta_t& meta) override
  {
    note_call("add_txpool_tx");
    m_inner->add_txpool_tx(txid, blob, meta);
  }
  void update_txpool_tx(const crypto::hash& txid, const txpool_tx_meta_t& meta) override
  {
    note_call("update_txpool_tx");
    m_inner->update_txpool_tx(txid, meta);
  }
  std::uint64_t get_txpool_tx_count(relay_category tx_category) const override
  {
    note_call("get_txpool_tx_count");
    return m_inner->get_txpool_tx_count(tx_category);
  }
  bool txpool_has_tx(const crypto::hash& txid, relay_category tx_category) const override
  {
    note_call("txpool_has_tx");
    return m_inner->txpool_has_tx(txid, tx_category);
  }
  void remove_txpool_tx(const crypto::hash& txid) override
  {
    note_call("remove_txpool_tx");
    m_inner->remove_txpool_tx(txid);
  }
  bool get_txpool_tx_meta(const crypto::hash& txid, txpool_tx_meta_t& meta) const override
  {
    note_call("get_txpool_tx_meta");
    return m_inner->get_txpool_tx_meta(txid, meta);
  }
  bool get_txpool_tx_blob(const crypto::hash& txid, blobdata& bd, relay_category tx_category) const override
  {
    note_call("get_txpool_tx_blob");
    return m_inner->get_txpool_tx_blob(txid, bd, tx_category);
  }
  blobdata get_txpool_tx_blob(const crypto::hash& txid, relay_category tx_category) const override
  {
    note_call("get_txpool_tx_blob");
    return m_inner->get_txpool_tx_blob(txid, tx_category);
  }
  void prune_outputs(std::uint64_t amount) override
  {
    note_call("prune_outputs");
    m_inner->prune_outputs(amount);
  }
  std::uint32_t get_blockchain_pruning_seed() const override
  {
    note_call("get_blockchain_pruning_seed");
    return m_inner->get_blockchain_pruning_seed();
  }
  bool prune_blockchain(std::uint32_t pruning_seed) override
  {
    note_call("prune_blockchain");
    return m_inner->prune_blockchain(pruning_seed);
  }
  bool update_pruning() override
  {
    note_call("update_pruning");
    return m_inner->update_pruning();
  }
  bool check_pruning() override
  {
    note_call("check_pruning");
    return m_inner->check_pruning();
  }
  std::uint64_t get_max_block_size() override
  {
    note_call("get_max_block_size");
    return m_inner->get_max_block_size();
  }
  void add_max_block_size(std::uint64_t sz) override
  {
    note_call("add_max_block_size");
    m_inner->add_max_block_size(sz);
  }
  void add_alt_block(const crypto::hash& blkid, const alt_block_data_t& data, const blobdata_ref& blob) override
  {
    note_call("add_alt_block");
    m_inner->add_alt_block(blkid, data, blob);
  }
  bool get_alt_block(const crypto::hash& blkid, alt_block_data_t* data, blobdata* blob) override
  {
    note_call("get_alt_block");
    return m_inner->get_alt_block(blkid, data, blob);
  }
  void remove_alt_block(const crypto::hash& blkid) override
  {
    note_call("remove_alt_block");
    m_inner->remove_alt_block(blkid);
  }
  std::uint64_t get_alt_block_count() override
  {
    note_call("get_alt_block_count");
    return m_inner->get_alt_block_count();
  }
  void drop_alt_blocks() override
  {
    note_call("drop_alt_blocks");
    m_inner->drop_alt_blocks();
  }
  bool for_all_txpool_txes(std::function<bool(const crypto::hash&, const txpool_tx_meta_t&, const blobdata_ref*)> a0, bool include_blob, relay_category category) const override
  {
    note_call("for_all_txpool_txes");
    return m_inner->for_all_txpool_txes(std::move(a0), include_blob, category);
  }
  bool for_all_key_images(std::function<bool(const crypto::key_image&)> a0) const override
  {
    note_call("for_all_key_images");
    return m_inner->for_all_key_images(std::move(a0));
  }
  bool for_blocks_range(const std::uint64_t& h1, const std::uint64_t& h2, std::function<bool(std::uint64_t, const crypto::hash&, const block&)> a2) const override
  {
    note_call("for_blocks_range");
    return m_inner->for_blocks_range(h1, h2, std::move(a2));
  }
  bool for_all_transactions(std::function<bool(const crypto::hash&, const transaction&)> a0, bool pruned) const override
  {
    note_call("for_all_transactions");
    return m_inner->for_all_transactions(std::move(a0), pruned);
  }
  bool for_all_outputs(std::function<bool(std::uint64_t amount, const crypto::hash& tx_hash, std::uint64_t height, std::size_t tx_idx)> f) const override
  {
    note_call("for_all_outputs");
    return m_inner->for_all_outputs(std::move(f));
  }
  bool for_all_outputs(std::uint64_t amount, const std::function<bool(std::uint64_t height)>& f) const override
  {
    note_call("for_all_outputs");
    return m_inner->for_all_outputs(amount, f);
  }
  bool for_all_alt_blocks(std::function<bool(const crypto::hash&, const alt_block_data_t&, const blobdata_ref*)> f, bool include_blob) const override
  {
    note_call("for_all_alt_blocks");
    return m_inner->for_all_alt_blocks(std::move(f), include_blob);
  }
  void set_hard_fork_version(std::uint64_t height, std::uint8_t version) override
  {
    note_call("set_hard_fork_version");
    m_inner->set_hard_fork_version(height, version);
  }
  std::uint8_t get_hard_fork_version(std::uint64_t height) const override
  {
    note_call("get_hard_fork_version");
    return m_inner->get_hard_fork_version(height);
  }
  void check_hard_fork_info() override
  {
    note_call("check_hard_fork_info");
    m_inner->check_hard_fork_info();
  }
  void drop_hard_fork_info() override
  {
    note_call("drop_hard_fork_info");
    m_inner->drop_hard_fork_info();
  }
  std::map<std::uint64_t, std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> get_output_histogram(const std::vector<std::uint64_t>& amounts, bool unlocked, std::uint64_t recent_cutoff, std::uint64_t min_count) const override
  {
    note_call("get_output_histogram");
    return m_inner->get_output_histogram(amounts, unlocked, recent_cutoff, min_count);
  }
  bool get_output_distribution(std::uint64_t amount, std::uint64_t from_height, std::uint64_t to_height, std::vector<std::uint64_t>& distribution, std::uint64_t& base) const override
  {
    note_call("get_output_distribution");
    return m_inner->get_output_distribution(amount, from_height, to_height, distribution, base);
  }
  bool is_read_only() const override
  {
    note_call("is_read_only");
    return m_inner->is_read_only();
  }
  std::uint64_t get_database_size() const override
  {
    note_call("get_database_size");
    return m_inner->get_database_size();
  }
  void fixup() override
  {
    note_call("fixup");
    m_inner->fixup();
  }


private:
  void note_call(const char* name) const
  {
    {
      std::lock_guard<std::mutex> l(m_count_lock);
      ++m_counts[name];
    }
    if (before_call)
      before_call(name);
  }

  std::unique_ptr<zazorededa::BlockchainDB> m_inner;
  mutable std::mutex m_count_lock;
  mutable std::map<std::string, std::size_t> m_counts;
};

} // namespace test_store
