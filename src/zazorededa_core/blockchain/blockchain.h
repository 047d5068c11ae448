// The blockchain manager: the node's view of the main chain kept in the chain store,
// with what does not live in the store: locks, the difficulty and weight caches, the
// cached block template, the store's sync settings, notification hooks and a thread of
// its own that runs deferred stores.
//
// One lock order on the chain side, for every caller too: the core's m_incoming_tx_lock, the pool's
// lock, m_blockchain_lock, m_next_difficulty_lock. The mutexes declare it (ACQUIRED_BEFORE/AFTER),
// so clang's analysis refuses an acquisition against it. The static members need nothing read from the chain.
//
// Bodies live in units by concern: blockchain_state.cpp (object, settings, queries,
// attaching a store), blockchain_difficulty.cpp, blockchain_timestamps.cpp,
// blockchain_weights.cpp, blockchain_policy.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include "blockchain_db/blockchain_db.h"
#include "blockchain_db/hardfork.h"
#include "blockchain_db/txpool_record.h"
#include "checkpoints/checkpoints.h"
#include "common/thread_annotations.h"
#include "common/chain_clock.h"
#include "common/rolling_median.h"
#include "crypto/crypto_types.h"
#include "orvik/span.h"
#include "ringct/rctTypes.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "zazorededa_basic/difficulty.h"
#include "zazorededa_basic/tvrl_policy_counters.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/verification_context.h"
#include "zazorededa_basic/zazorededa_basic.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "zazorededa_basic/daemon_reply_entries.h"
#include "zazorededa_core/blockchain/serial_work_queue.h"
#include "zazorededa_core/blockchain/chain_entry_record.h"
#include "zazorededa_core/data_cache.h"
#include "zazorededa_core/pool/tx_pool.h"
#include "zazorededa_core/blockchain/object_request_records.h"
#include "zazorededa_core/tx_verification_utils.h"
#include "zazorededa_core/blockchain/txpool_event.h"

namespace tools {
class Notify;
}

namespace zazorededa {

class tx_memory_pool;

// The chain lock held through a lock object that a wait can give back and take again.
using chain_relockable_lock = tools::checked_relockable_lock<std::recursive_mutex>;
struct tx_block_template_backlog_entry;

// How the manager stores the chain store after incoming batches. 0 only as a setting:
// "leave it to the manager", which then stores deferred and may switch to safe syncing.
enum blockchain_db_sync_mode : std::uint32_t
{
  db_sync_mode_default = 0,
  db_sync_mode_immediate = 1,
  db_sync_mode_deferred = 2,
  db_sync_mode_none = 3,
};

// Given by tests and by the regression-test mode; absent in normal operation.
struct test_options
{
  // The fork schedule, ended by the first pair whose version is 0; may be null.
  const std::pair<std::uint8_t, std::uint64_t>* hard_forks = nullptr;
  // Replaces the long-term block weight window when non-zero.
  std::uint64_t long_term_block_weight_window = 0;
  // 0 plain test chain, 1 custom staking fixtures (offline, LMDB), 2 the regression-test
  // network's fixed fork schedule (LMDB, no hard_forks list).
  std::uint32_t tvrl_test_mode = 0;
};

using GetCheckpointsCallback = std::function<orvik::span<const std::uint8_t>(network_type)>;

class Blockchain
{
public:
  // One entry of an alternative chain, and what is kept of an invalid block.
  struct block_extended_info
  {
    block blk;
    std::uint64_t height = 0;
    std::uint64_t block_cumulative_weight = 0;
    difficulty_type cumulative_difficulty = 0;
    std::uint64_t already_generated_coins = 0;
  };

  using block_notify_t = std::function<void(std::uint64_t, orvik::span<const block>)>;
  using miner_notify_t =
    std::function<void(std::uint8_t, std::uint64_t, const crypto::hash&, const crypto::hash&, difficulty_type,
                       std::uint64_t, std::uint64_t, const std::vector<tx_block_template_backlog_entry>&)>;
  using txpool_notify_t = std::function<void(std::vector<txpool_event>)>;

  // The chain-side clock may be replaced for tests; every wall-clock read goes through it.
  explicit Blockchain(tx_memory_pool& tx_pool,
                      std::shared_ptr<tools::chain_clock> clock = tools::get_system_chain_clock());
  ~Blockchain();
  Blockchain(const Blockchain&) = delete;
  Blockchain& operator=(const Blockchain&) = delete;

  // ---- lifecycle, storage and settings ----

  // Attaches an opened store and sets up the fork state and caches. The manager owns
  // the store from this call on, also when it fails.
  bool init(BlockchainDB* db, network_type nettype = MAINNET, bool offline = true,
            const test_options* test_options = nullptr, difficulty_type fixed_difficulty = 0,
            const GetCheckpointsCallback& get_checkpoints = nullptr) EXCLUDES(m_blockchain_lock);
  bool init(BlockchainDB* db, HardFork*& hf, network_type nettype = MAINNET, bool offline = false)
    EXCLUDES(m_blockchain_lock);

  bool deinit();
  bool store_blockchain();
  void set_user_options(std::uint64_t maxthreads, bool sync_on_blocks, std::uint64_t sync_threshold,
                        blockchain_db_sync_mode sync_mode, bool fast_sync);
  void safesyncmode(bool onoff);
  void cancel();
  void lock() ACQUIRE(m_blockchain_lock);
  void unlock() RELEASE(m_blockchain_lock);
  // The chain lock, for the lock annotations of other classes.
  tools::checked_mutex<std::recursive_mutex>& chain_lock_ref() const RETURN_CAPABILITY(m_blockchain_lock)
  {
    return m_blockchain_lock;
  }
  // The pool's lock as the batch calls below name it (they leave it held between them).
  tools::checked_mutex<std::recursive_mutex>& pool_lock_ref() const RETURN_CAPABILITY(m_tx_pool.pool_lock())
  {
    return m_tx_pool.pool_lock();
  }

  void set_enforce_dns_checkpoints(bool enforce);
  hard_fork_state get_hard_fork_state() const;
  bool get_hard_fork_voting_info(std::uint8_t version, std::uint32_t& window, std::uint32_t& votes,
                                 std::uint32_t& threshold, std::uint64_t& earliest_height,
                                 std::uint8_t& voting) const;
  std::uint64_t get_difficulty_target() const;

  // ---- notifications ----

  void set_txpool_notify(txpool_notify_t notify);
  void notify_txpool_event(std::vector<txpool_event>&& event) const;
  void add_block_notify(block_notify_t notify) EXCLUDES(m_blockchain_lock);
  void add_miner_notify(miner_notify_t notify) EXCLUDES(m_blockchain_lock);

  // ---- pool pass-throughs to the store ----

  void add_txpool_tx(const crypto::hash& txid, const blobdata& blob, const txpool_tx_meta_t& meta);
  void update_txpool_tx(const crypto::hash& txid, const txpool_tx_meta_t& meta);
  void remove_txpool_tx(const crypto::hash& txid);
  std::uint64_t get_txpool_tx_count(bool include_sensitive = false) const;
  bool get_txpool_tx_meta(const crypto::hash& txid, txpool_tx_meta_t& meta) const;
  bool get_txpool_tx_blob(const crypto::hash& txid, blobdata& bd, relay_category tx_category) const;
  blobdata get_txpool_tx_blob(const crypto::hash& txid, relay_category tx_category) const;
  bool for_all_txpool_txes(std::function<bool(const crypto::hash&, const txpool_tx_meta_t&, const blobdata_ref*)> f,
                           bool include_blob = false, relay_category tx_category = relay_category::public_txs) const;
  bool txpool_tx_matches_category(const crypto::hash& tx_hash, relay_category category);

  // ---- accessors of the node core and the pool ----

  BlockchainDB& get_db() { return *m_db; }
  const BlockchainDB& get_db() const { return *m_db; }
  HardFork* get_hard_fork() const { return m_hardfork; }
  const checkpoints& get_checkpoints() const { return m_checkpoints; }
  void set_checkpoints(checkpoints&& points) { m_checkpoints = std::move(points); }
  void set_show_time_stats(bool stats) { m_show_time_stats = stats; }
  void set_reorg_notify(const std::shared_ptr<tools::Notify>& notify) { m_reorg_notifier = notify; }
  network_type get_nettype() const { return m_network; }
  tools::chain_clock& get_clock() const { return *m_clock; }

  // ---- block template cache ----

  void invalidate_block_template_cache();
  void cache_block_template(const block& b, const account_public_address& address, const blobdata& nonce,
                            const difficulty_type& diff, std::uint64_t height, std::uint64_t expected_reward,
                            std::uint64_t seed_height, const crypto::hash& seed_hash, std::uint64_t pool_cookie);

  // ---- chain state queries ----

  std::uint64_t get_total_transactions() const;
  std::uint64_t get_current_blockchain_height() const;
  bool have_tx(const crypto::hash& id) const;
  bool have_tx_keyimg_as_spent(const crypto::key_image& key_im) const;
  crypto::hash get_tail_id() const;
  crypto::hash get_tail_id(std::uint64_t& height) const EXCLUDES(m_blockchain_lock);
  std::uint64_t get_alternative_blocks_count() const EXCLUDES(m_blockchain_lock);
  crypto::hash get_block_id_by_height(std::uint64_t height) const;
  crypto::hash get_pending_block_id_by_height(std::uint64_t height) const;
  std::vector<std::uint64_t> get_last_block_timestamps(unsigned int blocks) const EXCLUDES(m_blockchain_lock);
  bool is_within_compiled_block_hash_area(std::uint64_t height) const;
  bool for_all_key_images(std::function<bool(const crypto::key_image&)>) const;
  bool for_blocks_range(const std::uint64_t& h1, const std::uint64_t& h2,
                        std::function<bool(std::uint64_t, const crypto::hash&, const block&)>) const;
  bool for_all_transactions(std::function<bool(const crypto::hash&, const transaction&)>, bool pruned) const;
  bool for_all_outputs(std::function<bool(std::uint64_t amount, const crypto::hash& tx_hash, std::uint64_t height,
                                          std::size_t tx_idx)>) const;
  bool for_all_outputs(std::uint64_t amount, const std::function<bool(std::uint64_t height)>& f) const;

  // ---- difficulty ----

  difficulty_type get_difficulty_for_next_block() EXCLUDES(m_blockchain_lock);
  difficulty_type get_next_difficulty_for_alternative_chain(const std::list<block_extended_info>& alt_chain,
                                                            block_extended_info& bei) const EXCLUDES(m_blockchain_lock);
  difficulty_type block_difficulty(std::uint64_t i) const;
  std::pair<bool, std::uint64_t> check_difficulty_checkpoints() const;
  std::size_t recalculate_difficulties(boost::optional<std::uint64_t> start_height = boost::none)
    EXCLUDES(m_blockchain_lock);

  // ---- block timestamps ----

  bool check_block_timestamp(const block& b, std::uint64_t& median_ts) const;
  bool check_block_timestamp(std::vector<std::uint64_t>& timestamps, const block& b, std::uint64_t& median_ts) const;
  bool complete_timestamps_vector(std::uint64_t start_height, std::vector<std::uint64_t>& timestamps) const
    EXCLUDES(m_blockchain_lock);
  std::uint64_t get_adjusted_time(std::uint64_t height) const;

  // ---- block weights ----

  std::uint64_t get_current_cumulative_block_weight_limit() const;
  std::uint64_t get_current_cumulative_block_weight_median() const;
  void get_last_n_blocks_weights(std::vector<std::uint64_t>& weights, std::size_t count) const
    EXCLUDES(m_blockchain_lock);
  bool has_block_weights(std::uint64_t height, std::uint64_t nblocks) const;
  std::uint64_t get_long_term_block_weight_median(std::uint64_t start_height, std::size_t count) const
    EXCLUDES(m_blockchain_lock);
  std::uint64_t get_next_long_term_block_weight(std::uint64_t block_weight) const;
  bool update_next_cumulative_weight_limit(std::uint64_t* long_term_effective_median_block_weight = nullptr);

  // ---- chain policy hooks ----

  bool tvrl_fast_difficulty_active(std::uint64_t height) const;
  bool use_tvrl_branch(std::uint64_t height) const;
  boost::optional<tvrl_policy::counters> tvrl_reward_counters(std::uint64_t height, std::uint8_t version) const;
  bool get_tip_base_reward(std::uint64_t median_weight, std::uint8_t version, std::uint64_t& reward) const;
  bool allows_tvrl_staking_pool(std::uint8_t version) const;
  std::uint64_t tvrl_staking_reserve() const EXCLUDES(m_blockchain_lock);
  void rescan_tvrl_tip();

  // ---- serving chain data: lookups, transactions, peer sync, outputs, miner data ----
  // (blockchain_lookups.cpp, blockchain_tx_queries.cpp, blockchain_sync_queries.cpp,
  // blockchain_outputs.cpp, blockchain_miner_data.cpp)

  // Where have_block found an id.
  enum block_location : int
  {
    BLOCK_LOCATION_MAIN_CHAIN = 0,
    BLOCK_LOCATION_ALT_BLOCKS = 1,
    BLOCK_LOCATION_INVALID = 2,
  };
  // Main chain first, then the stored alternative blocks, then the invalid ones; where
  // is written only on true. The unlocked form takes no lock.
  bool have_block_unlocked(const crypto::hash& id, int* where = nullptr) const;
  bool have_block(const crypto::hash& id, int* where = nullptr) const EXCLUDES(m_blockchain_lock);
  // From the main chain, else from the alternative blocks (orphan true); blk and orphan
  // are left alone on false. Throws std::runtime_error for an unparsable stored block.
  bool get_block_by_hash(const crypto::hash& h, block& blk, bool* orphan = nullptr) const EXCLUDES(m_blockchain_lock);
  // Appends every stored alternative block that parses.
  bool get_alternative_blocks(std::vector<block>& blocks) const EXCLUDES(m_blockchain_lock);

  // Whole or pruned blobs in request order; ids not stored go to missed_txs. False only
  // when a read threw.
  bool get_transactions_blobs(const std::vector<crypto::hash>& txs_ids, std::vector<blobdata>& txs,
                              std::vector<crypto::hash>& missed_txs, bool pruned = false) const
    EXCLUDES(m_blockchain_lock);
  bool get_transactions_blobs(const std::vector<crypto::hash>& txs_ids, std::vector<tx_blob_entry>& txs,
                              std::vector<crypto::hash>& missed_txs, bool pruned = false) const
    EXCLUDES(m_blockchain_lock);
  // Amount output indices of one transaction, or of n_txes consecutive ones.
  bool get_tx_outputs_gindexs(const crypto::hash& tx_id, std::vector<std::uint64_t>& indexs) const
    EXCLUDES(m_blockchain_lock);
  bool get_tx_outputs_gindexs(const crypto::hash& tx_id, std::size_t n_txes,
                              std::vector<std::vector<std::uint64_t>>& indexs) const EXCLUDES(m_blockchain_lock);

  // The sparse list of the own main chain, newest first, genesis last.
  bool get_short_chain_history(std::list<crypto::hash>& ids, std::uint64_t& chain_height) const
    EXCLUDES(m_blockchain_lock);
  // The split point of a peer's sparse list.
  bool find_blockchain_supplement(const std::list<crypto::hash>& qblock_ids, std::uint64_t& split_height) const
    EXCLUDES(m_blockchain_lock);
  // Ids (and weights) of the own main chain from the split point, at most 10000.
  bool find_blockchain_supplement(const std::list<crypto::hash>& qblock_ids, std::vector<crypto::hash>& hashes,
                                  std::vector<std::uint64_t>* weights, std::uint64_t& start_height,
                                  std::uint64_t& current_height, bool clip_pruned) const EXCLUDES(m_blockchain_lock);
  bool find_blockchain_supplement(const std::list<crypto::hash>& qblock_ids, bool clip_pruned,
                                  NOTIFY_RESPONSE_CHAIN_ENTRY::request_t& resp) const EXCLUDES(m_blockchain_lock);
  // Blocks with their transactions from req_start_block, or from the split point when 0.
  bool find_blockchain_supplement(std::uint64_t req_start_block, const std::list<crypto::hash>& qblock_ids,
                                  std::vector<BlockchainDB::block_entry>& blocks, std::uint64_t& total_height,
                                  std::uint64_t& start_height, bool pruned, bool get_miner_tx_hash,
                                  std::size_t max_block_count, std::size_t max_tx_count) const
    EXCLUDES(m_blockchain_lock);

  // Keys, commitments, unlock state and heights of the requested outputs.
  bool get_outs(const COMMAND_RPC_GET_OUTPUTS_BIN::request& req, COMMAND_RPC_GET_OUTPUTS_BIN::response& res) const
    EXCLUDES(m_blockchain_lock);
  // Cumulative output counts per height; RingCT outputs under amount 0.
  bool get_output_distribution(std::uint64_t amount, std::uint64_t from_height, std::uint64_t to_height,
                               std::uint64_t& start_height, std::vector<std::uint64_t>& distribution,
                               std::uint64_t& base) const;
  std::map<std::uint64_t, std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>
  get_output_histogram(const std::vector<std::uint64_t>& amounts, bool unlocked, std::uint64_t recent_cutoff,
                       std::uint64_t min_count = 0) const;
  crypto::public_key get_output_key(std::uint64_t amount, std::uint64_t global_index) const;
  // Outputs of the amount in blocks at least 10 below the chain height.
  std::uint64_t get_num_mature_outputs(std::uint64_t amount) const;

  // What an outside miner needs for the next block; pushed to the miner notifiers after
  // the top changed (the caller holds the chain lock).
  void send_miner_notifications(std::uint64_t height, const crypto::hash& seed_hash, const crypto::hash& prev_id,
                                std::uint64_t already_generated_coins) REQUIRES(m_blockchain_lock);
  bool get_miner_data(std::uint8_t& major_version, std::uint64_t& height, crypto::hash& prev_id,
                      crypto::hash& seed_hash, difficulty_type& difficulty, std::uint64_t& median_weight,
                      std::uint64_t& already_generated_coins,
                      std::vector<tx_block_template_backlog_entry>& tx_backlog);

  // ---- chain-free checks ----

  // The fork-dependent rules on outputs and range proofs. Every refusal sets
  // m_invalid_output and nothing else.
  static bool check_tx_outputs(const transaction& tx, tx_verification_context& tvc, std::uint8_t hf);

  // Fills what a RingCT signature does not transmit: the message (the prefix hash), the
  // mix ring from the resolved rings and, unless the transaction is pruned, the key
  // images of its MLSAGs or CLSAGs. Output commitments are left alone. Logs and returns
  // false on a version other than 2, an unknown type or inconsistent sizes; throws
  // std::bad_variant_access when an input is no key input.
  static bool expand_transaction_2(transaction& tx, const crypto::hash& tx_prefix_hash,
                                   const rct::ctkeyM& pubkeys);

  // ---- transaction input checks (blockchain_input_checks.cpp) ----

  using key_images_container = std::unordered_set<crypto::key_image>;

  // Whether an output with this unlock time (a height below 500,000,000, else a time)
  // may be spent now.
  bool is_tx_spendtime_unlocked(std::uint64_t unlock_time, std::uint8_t hf_version) const;
  // Adds the transaction's key images to keys; false when one was there or is spent.
  bool check_for_double_spend(const transaction& tx, key_images_container& keys) const EXCLUDES(m_blockchain_lock);
  // True when a key image of tx is spent in the chain (or an input is no key input).
  bool have_tx_keyimges_as_spent(const transaction& tx) const;
  void get_output_key_mask_unlocked(const std::uint64_t& amount, const std::uint64_t& index,
                                    crypto::public_key& key, rct::key& mask, bool& unlocked) const;
  // Resolves the ring of one key input into (key, commitment) pairs and raises the
  // maximum related block height to that of its newest member.
  bool check_tx_input(std::size_t tx_version, const txin_to_key& txin, const crypto::hash& tx_prefix_hash,
                      const std::vector<crypto::signature>& sig, const rct::rctSig& rct_signatures,
                      std::vector<rct::ctkey>& output_keys, std::uint64_t* pmax_related_block_height,
                      std::uint8_t hf_version) const;
  bool scan_outputkeys_for_indexes(std::size_t tx_version, const txin_to_key& tx_in_to_key,
                                   const std::function<bool(std::uint64_t, const crypto::public_key&,
                                                            const rct::key&)>& handle_output,
                                   const crypto::hash& tx_prefix_hash,
                                   std::uint64_t* pmax_related_block_height) const;
  void check_ring_signature(const crypto::hash& tx_prefix_hash, const crypto::key_image& key_image,
                            const std::vector<rct::ctkey>& pubkeys, const std::vector<crypto::signature>& sig,
                            std::uint64_t& result) const;
  // The ring rules step of the plain check; the caller holds the chain lock.
  bool check_ring_rules(const transaction& tx, std::uint8_t hf, tx_verification_context& tvc) const
    REQUIRES(m_blockchain_lock);
  // The full-RingCT step of the plain check.
  bool check_full_rct(transaction& tx, const crypto::hash& tx_prefix_hash,
                      const std::vector<std::vector<rct::ctkey>>& pubkeys) const REQUIRES(m_blockchain_lock);
  // The plain check of an ordinary transaction; the caller holds the chain lock.
  bool check_tx_inputs(transaction& tx, tx_verification_context& tvc,
                       std::uint64_t* pmax_used_block_height = nullptr) const REQUIRES(m_blockchain_lock);
  // The pool's check: takes the chain lock, and names the newest block the inputs use.
  bool check_tx_inputs(transaction& tx, std::uint64_t& max_used_block_height, crypto::hash& max_used_block_id,
                       tx_verification_context& tvc, bool kept_by_block = false) const EXCLUDES(m_blockchain_lock);

  // Takes the listed transactions out of the pool, whatever their relay state; false
  // when one of them could not be removed (blockchain_input_checks.cpp).
  bool flush_txes_from_pool(const std::vector<crypto::hash>& txids) EXCLUDES(m_tx_pool.pool_lock());
  bool flush_txes_from_pool_locked(const std::vector<crypto::hash>& txids) REQUIRES(m_tx_pool.pool_lock());

  // ---- fees (blockchain_fees.cpp) ----

  // Base fee per kB (versions below 8) or per byte of weight (from 8) for a reward and
  // median block weight.
  static std::uint64_t get_dynamic_base_fee(std::uint64_t block_reward, std::size_t median_block_weight,
                                            std::uint8_t version);
  // Whether fee is enough for a transaction of that weight at the current tip; a fee
  // down to 2% below the minimum passes.
  bool check_fee(std::size_t tx_weight, std::uint64_t fee) const EXCLUDES(m_blockchain_lock);
  std::uint64_t get_dynamic_base_fee_estimate(std::uint64_t grace_blocks) const EXCLUDES(m_blockchain_lock);
  // Four per-byte levels for wallets; throws std::runtime_error past 100 grace blocks.
  void get_dynamic_base_fee_estimate_2021_scaling(std::uint64_t grace_blocks, std::vector<std::uint64_t>& fees) const
    EXCLUDES(m_blockchain_lock);
  void get_dynamic_base_fee_estimate_2021_scaling(std::uint64_t grace_blocks, std::uint64_t base_reward,
                                                  std::uint64_t Mnw, std::uint64_t Mlw,
                                                  std::vector<std::uint64_t>& fees) const;

  // ---- initialisation of a new chain, main-chain acceptance, a block's transactions,
  // reward and storing, checkpoint enforcement (blockchain_genesis.cpp,
  // blockchain_main_chain.cpp, blockchain_block_txs.cpp, blockchain_checkpoints.cpp) ----

  // Every new block enters here: known blocks are refused, a block on another parent
  // than the tip goes to the alternative blocks, one on the tip to the main chain.
  // Transactions the block uses are taken from the pool or the supplement.
  bool add_new_block(const block& bl, block_verification_context& bvc, pool_supplement& extra_block_txs)
    EXCLUDES(m_blockchain_lock);
  bool add_new_block(const block& bl, block_verification_context& bvc) EXCLUDES(m_blockchain_lock);
  // Checks a block on the tip and stores it; the caller holds the pool lock.
  bool handle_block_to_main_chain(const block& bl, const crypto::hash& id, block_verification_context& bvc,
                                  pool_supplement& extra_block_txs) EXCLUDES(m_blockchain_lock);
  bool handle_block_to_main_chain(const block& bl, block_verification_context& bvc) EXCLUDES(m_blockchain_lock);
  // Empties the store and starts the chain again from this genesis block.
  bool reset_and_set_genesis_block(const block& b) EXCLUDES(m_blockchain_lock);

  // Reloads the checkpoint file (and DNS checkpoints when asked) and checks the stored
  // chain against them; false when the file or enforced DNS checkpoints fail to load.
  bool update_checkpoints(const std::string& file_path, bool check_dns);
  // Compares the stored chain with a checkpoint table; a mismatch rolls the chain back
  // below it when enforcing, and is only logged otherwise.
  void check_against_checkpoints(const checkpoints& points, bool enforce) EXCLUDES(m_blockchain_lock);

  // ---- miner transaction checks, block templates, retrieval, serving chain objects
  // (blockchain_miner_tx.cpp, blockchain_templates.cpp, blockchain_retrieval.cpp,
  // blockchain_serving.cpp) ----

  // The shape of a block's miner transaction: one generating input at the block's
  // height, the version and RingCT rules of the fork, the unlock window, output sums and
  // kinds. Logs and returns false on the first rule broken.
  bool prevalidate_miner_transaction(const block& b, std::uint64_t height, std::uint8_t hf_version);
  // What the miner transaction pays against the base reward for the block's weight plus
  // the fees. base_reward receives the reward the block created; partial_block_reward is
  // set when the miner claimed less than allowed (fork versions 2 to 12 only).
  bool validate_miner_transaction(const block& b, std::size_t cumulative_block_weight, std::uint64_t fee,
                                  std::uint64_t& base_reward, std::uint64_t already_generated_coins,
                                  bool& partial_block_reward, std::uint8_t version);

  // What main-chain acceptance knows of a transaction it gathered for a block, entry i
  // describing entry i of its transaction list.
  struct taken_tx_meta
  {
    bool taken_from_pool = false;
    std::size_t weight = 0;
    crypto::hash id{};
  };
  // Puts the entries that were taken out of the pool back in, as in-block transactions
  // judged under hf_version; a transaction the pool refuses is logged and dropped. The
  // closure of main-chain acceptance's failure paths calls this.
  void return_taken_txs_to_pool(std::vector<std::pair<transaction, blobdata>>& txs,
                                const std::vector<taken_tx_meta>& txs_meta, std::uint8_t hf_version);

  // A block for miners: header, miner transaction paying miner_address and pool
  // transactions, on the current top (from_block null) or on a named parent of the main
  // chain or a stored branch. Templates on the top are cached and handed out again while
  // the address, nonce, pool and top are unchanged.
  bool create_block_template(block& b, const crypto::hash* from_block, const account_public_address& miner_address,
                             difficulty_type& difficulty, std::uint64_t& height, std::uint64_t& expected_reward,
                             const blobdata& extra_nonce, std::uint64_t& seed_height, crypto::hash& seed_hash)
    EXCLUDES(m_blockchain_lock);
  bool create_block_template(block& b, const account_public_address& miner_address, difficulty_type& difficulty,
                             std::uint64_t& height, std::uint64_t& expected_reward, const blobdata& extra_nonce,
                             std::uint64_t& seed_height, crypto::hash& seed_hash) EXCLUDES(m_blockchain_lock);

  // Main-chain blocks as (stored blob, parsed block); ids and transactions not found go
  // to the missed lists, which are only appended to.
  bool get_blocks(std::uint64_t start_offset, std::size_t count,
                  std::vector<std::pair<blobdata, block>>& blocks) const EXCLUDES(m_blockchain_lock);
  bool get_blocks(std::uint64_t start_offset, std::size_t count, std::vector<std::pair<blobdata, block>>& blocks,
                  std::vector<blobdata>& txs) const EXCLUDES(m_blockchain_lock);
  bool get_blocks(const std::vector<crypto::hash>& block_ids, std::vector<std::pair<blobdata, block>>& blocks,
                  std::vector<crypto::hash>& missed_bs) const EXCLUDES(m_blockchain_lock);
  // (id, pruned blob, prunable hash, prunable blob); the hash is zero for version 1 and
  // the prunable blob empty where it was pruned away.
  bool get_split_transactions_blobs(
    const std::vector<crypto::hash>& txs_ids,
    std::vector<std::tuple<crypto::hash, blobdata, crypto::hash, blobdata>>& txs,
    std::vector<crypto::hash>& missed_txs) const EXCLUDES(m_blockchain_lock);
  bool get_transactions(const std::vector<crypto::hash>& txs_ids, std::vector<transaction>& txs,
                        std::vector<crypto::hash>& missed_txs, bool pruned = false) const EXCLUDES(m_blockchain_lock);

  // A peer's request for blocks by id: the blocks with their transactions, the ids not
  // found, the own height. False when a served block's transactions were not all found.
  bool handle_get_objects(NOTIFY_REQUEST_GET_OBJECTS::request& arg, NOTIFY_RESPONSE_GET_OBJECTS::request& rsp)
    EXCLUDES(m_blockchain_lock);

  // ---- popping blocks, alternative blocks, reorganisation, invalid blocks and listings
  // (blockchain_pop.cpp, blockchain_alt_blocks.cpp, blockchain_reorg.cpp) ----

  // Takes the top block off the main chain and gives its transactions back to the pool
  // (not while a fork-native branch switch runs). Throws on the genesis block and on
  // store failures.
  block pop_block_from_blockchain() EXCLUDES(m_blockchain_lock);
  // Pops up to nblocks (never the genesis block) in one batch. A failed pop undoes the
  // batch this call began and is only logged; a failed weight-limit update afterwards
  // undoes it too and throws.
  void pop_blocks(std::uint64_t nblocks) EXCLUDES(m_blockchain_lock);
  void flush_invalid_blocks() EXCLUDES(m_blockchain_lock);
  // The stored alternative blocks from prev_id back to the main chain, oldest first, put
  // in front of alt_chain, and the timestamps the next block's checks need, newest
  // first. The caller holds the chain lock.
  bool build_alt_chain(const crypto::hash& prev_id, std::list<block_extended_info>& alt_chain,
                       std::vector<std::uint64_t>& timestamps, block_verification_context& bvc) const
    REQUIRES(m_blockchain_lock);

  // A block whose parent is not the tip: checked against its own branch, stored as an
  // alternative block, and the branch switched to when it became heavier or carries a
  // checkpoint. True also for an orphan (m_orphaned set, nothing stored).
  // The caller holds the pool lock.
  bool handle_alternative_block(const block& b, const crypto::hash& id, block_verification_context& bvc,
                                pool_supplement& supplement) REQUIRES(m_tx_pool.pool_lock())
    EXCLUDES(m_blockchain_lock);
  // Pops the main chain down to the branch point and applies the branch; a refused
  // branch block rolls the old chain back. discard drops the popped blocks instead of
  // keeping them as alternative blocks. Throws std::runtime_error when the weight limit
  // cannot be recomputed (after keeping every popped block as an alternative block).
  // The caller holds the pool lock.
  bool switch_to_alternative_blockchain(std::list<block_extended_info>& alt_chain, bool discard)
    REQUIRES(m_tx_pool.pool_lock()) EXCLUDES(m_blockchain_lock);
  // Pops down to rollback_height blocks and re-adds old_chain in order.
  bool rollback_blockchain_switching(std::list<block>& old_chain, std::uint64_t rollback_height)
    EXCLUDES(m_blockchain_lock);
  // The switch of a fork-native chain, inside an incoming batch only: the removed blocks
  // are kept with their transaction blobs (unless discard), nothing is rolled back or
  // announced, and a false result leaves the batch to be aborted.
  bool switch_tvrl_branch(const std::list<block_extended_info>& alt_chain, bool discard) EXCLUDES(m_blockchain_lock);

  // False when the id was already marked invalid.
  bool add_block_as_invalid(const block_extended_info& bei, const crypto::hash& id) EXCLUDES(m_blockchain_lock);
  bool add_block_as_invalid(const block& b, const crypto::hash& id) EXCLUDES(m_blockchain_lock);
  // Every alternative chain by its tip, with its ids from the tip down to the block
  // whose parent is on the main chain.
  std::vector<std::pair<block_extended_info, std::vector<crypto::hash>>> get_alternative_chains() const;

  // ---- incoming block batches, batch clean-up, pruning control (blockchain_batches.cpp,
  // blockchain_pruning.cpp) ----

  // Opens one store batch for the incoming blocks, parses them into blocks and works
  // out their proof-of-work hashes and the outputs their inputs use ahead of time. Leaves
  // the pool locked for cleanup_handle_incoming_blocks; false: do not use the batch.
  bool prepare_handle_incoming_blocks(const std::vector<block_complete_entry>& entries, std::vector<block>& blocks)
    ACQUIRE(m_tx_pool.pool_lock());
  // The same for one block outside a batch: only the store batch is opened.
  void prepare_handle_incoming_block_no_preprocess(std::uint64_t bytes) ACQUIRE(m_tx_pool.pool_lock())
    EXCLUDES(m_blockchain_lock);
  // How many of the ids, from the first, may be taken without further checks.
  std::uint64_t prevalidate_block_hashes(std::uint64_t height, const std::vector<crypto::hash>& hashes,
                                         const std::vector<std::uint64_t>& weights) EXCLUDES(m_blockchain_lock);
  // Commits or aborts the batch, stores when due and releases the pool; exactly once
  // after each preparation, on its thread.
  bool cleanup_handle_incoming_blocks(bool force_sync = false) RELEASE(m_tx_pool.pool_lock());
  // Proof-of-work hashes of consecutive blocks from height into map (a job of the
  // compute pool).
  void block_longhash_worker(std::uint64_t height, const orvik::span<const block>& blocks,
                             std::unordered_map<crypto::hash, crypto::hash>& map) const;
  // The outputs of one amount at sorted indices, as far as they are stored (a job of the
  // compute pool).
  void output_scan_worker(std::uint64_t amount, const std::vector<std::uint64_t>& offsets,
                          std::vector<output_data_t>& outputs) const;

  // The store's pruning, run under the pool's lock and the chain lock.
  bool prune_blockchain(std::uint32_t pruning_seed = 0) EXCLUDES(m_blockchain_lock);
  bool update_blockchain_pruning() EXCLUDES(m_blockchain_lock);
  bool check_blockchain_pruning() EXCLUDES(m_blockchain_lock);

  // ---- bodies for callers that hold the chain lock already: each is the call of the
  // same name minus taking the chain lock (a call that takes the pool lock too still
  // needs it held, taken before the chain lock) ----

  crypto::hash get_tail_id_locked(std::uint64_t& height) const REQUIRES(m_blockchain_lock);
  bool have_block_locked(const crypto::hash& id, int* where = nullptr) const REQUIRES(m_blockchain_lock);
  bool get_block_by_hash_locked(const crypto::hash& h, block& blk, bool* orphan = nullptr) const
    REQUIRES(m_blockchain_lock);
  bool get_blocks_locked(std::uint64_t start_offset, std::size_t count,
                         std::vector<std::pair<blobdata, block>>& blocks) const REQUIRES(m_blockchain_lock);
  bool get_blocks_locked(const std::vector<crypto::hash>& block_ids, std::vector<std::pair<blobdata, block>>& blocks,
                         std::vector<crypto::hash>& missed_bs) const REQUIRES(m_blockchain_lock);
  bool get_transactions_blobs_locked(const std::vector<crypto::hash>& txs_ids, std::vector<blobdata>& txs,
                                     std::vector<crypto::hash>& missed_txs, bool pruned = false) const
    REQUIRES(m_blockchain_lock);
  bool get_transactions_blobs_locked(const std::vector<crypto::hash>& txs_ids, std::vector<tx_blob_entry>& txs,
                                     std::vector<crypto::hash>& missed_txs, bool pruned = false) const
    REQUIRES(m_blockchain_lock);
  bool find_blockchain_supplement_locked(const std::list<crypto::hash>& qblock_ids, std::uint64_t& split_height) const
    REQUIRES(m_blockchain_lock);
  bool find_blockchain_supplement_locked(const std::list<crypto::hash>& qblock_ids, std::vector<crypto::hash>& hashes,
                                         std::vector<std::uint64_t>* weights, std::uint64_t& start_height,
                                         std::uint64_t& current_height, bool clip_pruned) const
    REQUIRES(m_blockchain_lock);
  difficulty_type get_difficulty_for_next_block_locked() REQUIRES(m_blockchain_lock);
  difficulty_type get_next_difficulty_for_alternative_chain_locked(const std::list<block_extended_info>& alt_chain,
                                                                   block_extended_info& bei) const
    REQUIRES(m_blockchain_lock);
  std::size_t recalculate_difficulties_locked(boost::optional<std::uint64_t> start_height = boost::none)
    REQUIRES(m_blockchain_lock);
  void get_last_n_blocks_weights_locked(std::vector<std::uint64_t>& weights, std::size_t count) const
    REQUIRES(m_blockchain_lock);
  void get_dynamic_base_fee_estimate_2021_scaling_locked(std::uint64_t grace_blocks,
                                                         std::vector<std::uint64_t>& fees) const
    REQUIRES(m_blockchain_lock);
  std::uint64_t tvrl_staking_reserve_locked() const REQUIRES(m_blockchain_lock);
  bool complete_timestamps_vector_locked(std::uint64_t start_height, std::vector<std::uint64_t>& timestamps) const
    REQUIRES(m_blockchain_lock);
  bool check_tx_inputs_locked(transaction& tx, std::uint64_t& max_used_block_height, crypto::hash& max_used_block_id,
                              tx_verification_context& tvc, bool kept_by_block = false) const
    REQUIRES(m_blockchain_lock);
  bool add_new_block_locked(const block& bl, block_verification_context& bvc, pool_supplement& extra_block_txs)
    REQUIRES(m_tx_pool.pool_lock(), m_blockchain_lock);
  bool add_new_block_locked(const block& bl, block_verification_context& bvc)
    REQUIRES(m_tx_pool.pool_lock(), m_blockchain_lock);
  bool handle_block_to_main_chain_locked(const block& bl, const crypto::hash& id, block_verification_context& bvc,
                                         pool_supplement& extra_block_txs) REQUIRES(m_blockchain_lock);
  bool handle_block_to_main_chain_locked(const block& bl, block_verification_context& bvc)
    REQUIRES(m_blockchain_lock);
  block pop_block_from_blockchain_locked() REQUIRES(m_blockchain_lock);
  bool add_block_as_invalid_locked(const block_extended_info& bei, const crypto::hash& id)
    REQUIRES(m_blockchain_lock);
  bool add_block_as_invalid_locked(const block& b, const crypto::hash& id) REQUIRES(m_blockchain_lock);
  bool handle_alternative_block_locked(const block& b, const crypto::hash& id, block_verification_context& bvc,
                                       pool_supplement& supplement) REQUIRES(m_tx_pool.pool_lock(), m_blockchain_lock);
  bool switch_to_alternative_blockchain_locked(std::list<block_extended_info>& alt_chain, bool discard)
    REQUIRES(m_tx_pool.pool_lock(), m_blockchain_lock);
  bool switch_tvrl_branch_locked(const std::list<block_extended_info>& alt_chain, bool discard)
    REQUIRES(m_blockchain_lock);

  // ---- node-core and pool support added later (each beside its unit) ----

private:
  friend class blockchain_test_access;
  // Successful RingCT verifications, keyed by transaction and ring members.
  mutable rct_ver_cache_t m_ringct_verified_cache;

public:

private:
  using scan_table_t =
    std::unordered_map<crypto::hash, std::unordered_map<crypto::key_image, std::vector<output_data_t>>>;

  // Sets up the fork state of an attached store (the schedule, its init, the store's link).
  void set_up_hard_fork(const test_options* test_options);
  // The next-block difficulty's window, extended by one block or rebuilt; under the chain lock.
  void fill_difficulty_window(std::uint64_t chain_height, std::vector<std::uint64_t>& timestamps,
                              std::vector<difficulty_type>& difficulties);
  // The two halves of get_difficulty_for_next_block: the answer known without the chain
  // lock (fixed, or kept for the current top), and the window computation under it.
  bool known_next_difficulty(difficulty_type& diff) const;
  difficulty_type compute_next_difficulty() REQUIRES(m_blockchain_lock);
  difficulty_type difficulty_from_window(std::uint64_t height, std::vector<std::uint64_t> timestamps,
                                         std::vector<difficulty_type> difficulties) const;
  std::uint64_t wall_seconds() const { return m_clock->wall_seconds(); }

  // Private helpers of the chain-changing units, one block per unit group as above.
  // (main chain)
  // What the transactions of one block on its way to the main chain add up to.
  struct block_txs_totals
  {
    std::vector<std::pair<transaction, blobdata>> txs;
    std::vector<taken_tx_meta> txs_meta;
    std::vector<txpool_event> events;
    std::uint64_t fee_summary = 0;
    std::uint64_t cumulative_block_weight = 0;
    std::uint64_t pruned = 0;
    std::uint64_t exists_ms = 0, find_ms = 0, inputs_ms = 0, double_spend_ms = 0;
  };
  // Millisecond timers of one main-chain block, for the statistics line.
  struct block_timers
  {
    std::uint64_t start = 0, difficulty = 0, pow = 0, t1 = 0, t2 = 0, t3 = 0, miner_tx = 0, store = 0;
    bool pow_precomputed = false;
  };
  // A new store's first block, built from the network's configuration.
  bool add_genesis_block();
  // handle_block_to_main_chain from the time it was called, under the chain lock.
  bool add_block_to_main_chain(const block& bl, const crypto::hash& id, block_verification_context& bvc,
                               pool_supplement& extra_block_txs, std::uint64_t start_ms) REQUIRES(m_blockchain_lock);
  // Finds, checks and totals the block's transactions; on failure what was taken from
  // the pool is back in it.
  bool gather_block_txs(const block& bl, const crypto::hash& id, std::uint64_t height, std::uint8_t hf_version,
                        bool native_path, pool_supplement& extra_block_txs, block_verification_context& bvc,
                        block_txs_totals& totals) REQUIRES(m_blockchain_lock);
  // The reward check, storing and the notifications after a block's checks passed.
  bool store_main_chain_block(const block& bl, const crypto::hash& id, std::uint64_t height,
                              std::uint8_t hf_version, const crypto::hash& proof_of_work,
                              const difficulty_type& current_diffic, std::uint64_t coinbase_weight,
                              block_txs_totals& totals, block_timers& timers, block_verification_context& bvc,
                              const std::function<void()>& end_snapshot) REQUIRES(m_blockchain_lock);

  // (templates, retrieval, serving)
  // Steps of create_block_template, under the pool lock and the chain lock.
  bool reuse_cached_template(block& b, const account_public_address& miner_address, const blobdata& extra_nonce,
                             difficulty_type& difficulty, std::uint64_t& height, std::uint64_t& expected_reward,
                             std::uint64_t& seed_height, crypto::hash& seed_hash)
    REQUIRES(m_tx_pool.pool_lock(), m_blockchain_lock);
  bool start_template_on_parent(block& b, const crypto::hash& from_block, std::uint64_t& height,
                                std::uint64_t& median_weight, std::uint64_t& already_generated_coins,
                                boost::optional<tvrl_policy::counters>& counters,
                                std::list<block_extended_info>& alt_chain, bool& parent_on_alt_chain,
                                difficulty_type& difficulty)
    REQUIRES(m_tx_pool.pool_lock(), m_blockchain_lock);

  // (pop, alternative blocks, reorganisation)
  // The transaction step of handle_alternative_block, under the pool lock and the chain lock.
  bool total_alt_block_txs(const block& b, const crypto::hash& id, std::uint8_t hf_version, bool native_road,
                           pool_supplement& supplement, block_extended_info& bei,
                           std::vector<blobdata>& native_tx_blobs, block_verification_context& bvc)
    REQUIRES(m_tx_pool.pool_lock(), m_blockchain_lock);
  // Stores popped main-chain blocks, with the records they had on the main chain, as
  // alternative blocks when a switch fails half-way, so no block is lost. Blocks back on
  // the main chain or already stored are left alone; returns how many were stored.
  std::size_t keep_blocks_as_alternatives(const std::list<block>& blocks,
                                          const std::vector<alt_block_data_t>& records, std::size_t first);
  // The rollback, with the main-chain records of old_chain when the caller has them.
  bool rollback_switch(std::list<block>& old_chain, std::uint64_t rollback_height,
                       const std::vector<alt_block_data_t>* records) REQUIRES(m_blockchain_lock);
  // Set while a switch applies its branch or puts the old chain back: the main-chain
  // handler then leaves the miner and block notifications to the switch, which sends one
  // per block of the new chain (and none when it fails).
  bool m_switch_in_progress = false;

  // (batches, pruning)
  friend class batch_test_access;
  // Blocks per preparation thread: consecutive shares, the first ones one larger when
  // the entries do not divide evenly; threads with no block are left out.
  static std::vector<std::size_t> batch_shares(std::size_t entries, std::size_t threads);
  // The ring-member step of prepare_handle_incoming_blocks, under both locks.
  bool scan_batch_ring_members(const std::vector<block_complete_entry>& entries, std::size_t total_txs)
    REQUIRES(m_tx_pool.pool_lock(), m_blockchain_lock);
  // Threads a preparation uses: the compute pool's, at most the setting, at least one.
  std::size_t preparation_threads() const;
  // Opens the store's batch for an incoming batch, waiting a second at a time with the
  // pool lock and the chain lock (held through chain_lock) free while another batch is
  // open, so that its owner can finish. Marks the batch good.
  void start_incoming_store_batch(chain_relockable_lock& chain_lock, std::uint64_t blocks, std::uint64_t bytes)
    REQUIRES(m_tx_pool.pool_lock(), m_blockchain_lock);

  // Members in declaration order; the names are fixed by what other units rely on.
  BlockchainDB* m_db;
  tx_memory_pool& m_tx_pool;
  mutable tools::checked_mutex<std::recursive_mutex> m_blockchain_lock ACQUIRED_AFTER(m_tx_pool.pool_lock());

  std::uint64_t m_block_weight_limit;
  std::uint64_t m_block_weight_median;

  scan_table_t m_scan_table;
  std::unordered_map<crypto::hash, crypto::hash> m_blocks_longhash_table;

  std::vector<std::pair<crypto::hash, crypto::hash>> m_fast_sync_hashes;
  std::vector<std::pair<crypto::hash, std::uint64_t>> m_blocks_hash_check;

  blockchain_db_sync_mode m_sync_mode;
  bool m_show_time_stats;
  bool m_sync_mode_defaulted;
  bool m_sync_counts_blocks;
  std::uint64_t m_sync_threshold;
  std::uint64_t m_prepare_threads;
  std::uint64_t m_batch_pow_ms;
  std::uint64_t m_batch_scan_ms;
  std::uint64_t m_blocks_since_store;
  std::uint64_t m_bytes_since_store;

  std::vector<std::uint64_t> m_difficulty_window_timestamps;
  std::vector<difficulty_type> m_difficulty_window_cumulative_difficulties;
  std::uint64_t m_difficulty_window_height;
  bool m_difficulty_window_reset;

  std::uint64_t m_long_term_window;
  std::uint64_t m_long_term_median_weight;
  mutable crypto::hash m_long_term_cache_tip;
  mutable orvik::misc_utils::rolling_median_t<std::uint64_t> m_long_term_weights;

  mutable tools::checked_mutex<std::recursive_mutex> m_next_difficulty_lock ACQUIRED_AFTER(m_blockchain_lock);
  crypto::hash m_next_difficulty_top_hash;
  difficulty_type m_next_difficulty;

  serial_work_queue m_store_io;
  std::vector<std::thread> m_store_threads;
  std::unique_ptr<serial_work_queue::work_guard> m_store_work;

  std::unordered_map<crypto::hash, block_extended_info> m_invalid_blocks;

  checkpoints m_checkpoints;
  bool m_enforce_dns_checkpoints;

  HardFork* m_hardfork;

  network_type m_network;
  bool m_offline;
  difficulty_type m_fixed_difficulty;

  std::atomic<bool> m_cancel;

  block m_template;
  account_public_address m_template_address;
  blobdata m_template_nonce;
  difficulty_type m_template_difficulty;
  std::uint64_t m_template_height;
  std::uint64_t m_template_pool_cookie;
  std::uint64_t m_template_expected_reward;
  crypto::hash m_template_seed_hash;
  std::uint64_t m_template_seed_height;
  bool m_template_valid;

  bool m_batch_ok;

  bool m_tvrl_native_chain;
  bool m_tvrl_staking;
  bool m_tvrl_pool_resync;
  std::vector<crypto::hash> m_tvrl_batch_pool_txids;
  std::vector<blobdata> m_tvrl_returned_tx_blobs;
  bool m_tvrl_native_batch;
  bool m_tvrl_branch_switching;

  txpool_notify_t m_pool_event_notifier GUARDED_BY(m_pool_event_notifier_lock);
  mutable tools::checked_mutex<std::mutex> m_pool_event_notifier_lock;
  std::vector<block_notify_t> m_block_notifiers;
  std::vector<miner_notify_t> m_miner_notifiers;
  std::shared_ptr<tools::Notify> m_reorg_notifier;

  // Non-zero while a batch's proof-of-work jobs run; read from other threads.
  std::atomic<std::uint64_t> m_pending_height;
  std::uint64_t m_pending_count;
  const std::vector<block>* m_pending_blocks;

  tools::data_cache<crypto::hash, 8192> m_rct_verified;

  // Not in the store's view of the chain: the clock every wall-clock read goes through,
  // and the checkpoints source init was given.
  std::shared_ptr<tools::chain_clock> m_clock;
  GetCheckpointsCallback m_get_checkpoints;
};

// The version varint at the start of a transaction blob. Throws std::runtime_error for an
// empty blob, a zero byte after the first or a value past 64 bits; a blob that ends
// inside the varint gives what was read. (blockchain_tx_queries.cpp)
std::uint64_t get_transaction_version(const blobdata& blob);

} // namespace zazorededa
