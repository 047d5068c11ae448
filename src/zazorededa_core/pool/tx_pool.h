// The memory pool: transactions accepted but not yet in a main-chain block.
//
// The transactions and their 192-byte records live in the chain store's pool tables and
// are reached through the manager's pass-throughs; this object keeps only indexes over
// them (key images, stake claims, the fee order, addition and removal times) and two
// caches. init rebuilds the indexes from the store, so nothing here is the only copy.
//
// Invariants kept by every operation that returns normally: each stored transaction has
// one fee-ordered element and one m_added_txs entry; m_pool_weight is the sum of the
// stored weights; every key image of a stored key-input transaction maps to its id and
// no empty set is kept; every claimed stake outpoint maps to its claim. When a store
// batch fails, the in-memory side is put back to what the store still holds.
//
// Locking: m_pool_lock (recursive) first, then the manager's chain lock, then the
// store's transaction. Members documented as "caller holds the pool lock" expect it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "blockchain_db/txpool_record.h"
#include "common/thread_annotations.h"
#include "crypto/crypto_types.h"
#include "orvik/span.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/verification_context.h"
#include "zazorededa_core/pool/tx_pool_view_types.h"

namespace zazorededa {

class Blockchain;
struct tx_backlog_entry;
namespace tvrl_policy { struct counters; }

// One transaction a block template could take now.
struct tx_block_template_backlog_entry
{
  crypto::hash id;
  std::uint64_t weight;
  std::uint64_t fee;
};

// Highest fee per byte first; then the earlier receive time; then the smaller id
// (bytewise, unsigned).
class txCompare
{
public:
  bool operator()(const std::pair<std::pair<double, std::time_t>, crypto::hash>& a,
                  const std::pair<std::pair<double, std::time_t>, crypto::hash>& b) const;
};

class tx_memory_pool
{
public:
  using sorted_tx_container = std::set<std::pair<std::pair<double, std::time_t>, crypto::hash>, txCompare>;
  using stake_outpoint = std::array<std::uint8_t, 40>;

  struct removed_tx_info
  {
    crypto::hash txid{};
    bool is_private = false;
  };

  // One pool transaction as the detail views give it. Without include_sensitive the
  // receive and relay times read 0; the relay time reads 0 during an embargo anyway.
  struct tx_details
  {
    transaction tx;
    blobdata tx_blob;
    std::size_t blob_size = 0;
    std::size_t weight = 0;
    std::uint64_t fee = 0;
    crypto::hash max_used_block_id{};
    std::uint64_t max_used_block_height = 0;
    bool kept_by_block = false;
    std::uint64_t last_failed_height = 0;
    crypto::hash last_failed_id{};
    std::time_t receive_time = 0;
    std::time_t last_relayed_time = 0;
    bool relayed = false;
    bool do_not_relay = false;
    bool double_spend_seen = false;
  };

  // Throws std::runtime_error when the system clock reads before the epoch.
  explicit tx_memory_pool(Blockchain& chain);
  tx_memory_pool(const tx_memory_pool&) = delete;
  tx_memory_pool& operator=(const tx_memory_pool&) = delete;

  // Rebuilds every index from the stored pool: records not kept by a block first, then
  // the kept ones. Stored transactions that no longer parse, are in the chain already or
  // carry fork-native features the current fork refuses are removed from the store.
  // max_txpool_weight 0 means the default limit.
  bool init(std::size_t max_txpool_weight = 0, bool mine_embargoed = false) EXCLUDES(m_pool_lock);
  bool deinit();
  // After a store batch was aborted (or a batch this pool joined could not be undone):
  // rebuilds the indexes from what the store holds now, as init does, keeping the limit,
  // the removed list and the addition times of transactions still stored.
  bool resync_with_store() EXCLUDES(m_pool_lock);

  void lock() const ACQUIRE(m_pool_lock); // taken before the chain's (Blockchain::lock()) by whoever needs both
  void unlock() const RELEASE(m_pool_lock);
  // The pool's lock, for the lock annotations of other classes.
  tools::checked_mutex<std::recursive_mutex>& pool_lock() const RETURN_CAPABILITY(m_pool_lock) { return m_pool_lock; }

  // The chain grew or shrank: cached input checks and parsed copies are stale.
  bool on_blockchain_inc(std::uint64_t new_height, const crypto::hash& top_id) EXCLUDES(m_pool_lock);
  bool on_blockchain_dec(std::uint64_t new_height, const crypto::hash& top_id) EXCLUDES(m_pool_lock);

  std::size_t get_txpool_weight() const EXCLUDES(m_pool_lock);
  void set_txpool_max_weight(std::size_t bytes) EXCLUDES(m_pool_lock);

  // --- bodies for the chain, which holds the pool lock through a block batch or a
  // template (each is the public call of the same name, minus taking the pool lock) ---

  bool fill_block_template_locked(block& b, std::size_t median_weight, std::uint64_t already_generated_coins,
                                  std::size_t& total_weight, std::uint64_t& fee, std::uint64_t& expected_reward,
                                  std::uint8_t version, const tvrl_policy::counters* counters = nullptr)
    REQUIRES(m_pool_lock);
  bool on_blockchain_dec_locked(std::uint64_t new_height, const crypto::hash& top_id) REQUIRES(m_pool_lock);
  bool on_blockchain_inc_locked(std::uint64_t new_height, const crypto::hash& top_id) REQUIRES(m_pool_lock);
  bool resync_with_store_locked() REQUIRES(m_pool_lock);
  bool have_tx_locked(const crypto::hash& id, relay_category tx_category) const REQUIRES(m_pool_lock);
  bool take_tx_locked(const crypto::hash& id, transaction& tx, blobdata& blob, std::size_t& tx_weight,
                      std::uint64_t& fee, bool& relayed, bool& do_not_relay, bool& double_spend_seen, bool& pruned,
                      bool quiet_if_missing = false) REQUIRES(m_pool_lock);
  void remove_invalid_staking_claims_locked() REQUIRES(m_pool_lock);
  bool add_tx_locked(transaction& tx, const crypto::hash& id, const blobdata& blob, std::size_t tx_weight,
                     tx_verification_context& tvc, relay_method tx_relay, bool relayed, std::uint8_t version,
                     std::uint8_t checked_hf_version = 0) REQUIRES(m_pool_lock);
  bool add_tx_locked(transaction& tx, tx_verification_context& tvc, relay_method tx_relay, bool relayed,
                     std::uint8_t version, std::uint8_t checked_hf_version = 0) REQUIRES(m_pool_lock);
  bool get_transaction_locked(const crypto::hash& id, blobdata& txblob, relay_category tx_category) const
    REQUIRES(m_pool_lock);
  bool get_transaction_info_locked(const crypto::hash& txid, tx_details& td, bool include_sensitive,
                                   bool include_blob) const REQUIRES(m_pool_lock);

  // --- admission ---

  // Admits a transaction judged under fork version `version`; checked_hf_version names
  // a version whose non-input checks the caller already ran. True when the transaction
  // is in the pool afterwards; the reasons of a refusal are in tvc.
  bool add_tx(transaction& tx, const crypto::hash& id, const blobdata& blob, std::size_t tx_weight,
              tx_verification_context& tvc, relay_method tx_relay, bool relayed, std::uint8_t version,
              std::uint8_t checked_hf_version = 0) EXCLUDES(m_pool_lock);
  // The same, with the blob, id and weight computed from tx.
  bool add_tx(transaction& tx, tx_verification_context& tvc, relay_method tx_relay, bool relayed,
              std::uint8_t version, std::uint8_t checked_hf_version = 0) EXCLUDES(m_pool_lock);
  // The chain's input check behind a cache of results for transactions not from a
  // block; get_tx is called only when the chain's check runs.
  bool check_tx_inputs(const std::function<transaction&()>& get_tx, const crypto::hash& txid,
                       std::uint64_t& max_used_block_height, crypto::hash& max_used_block_id,
                       tx_verification_context& tvc, bool kept_by_block = false) const REQUIRES(m_pool_lock);
  // Flags the pool transactions that spend a key image of tx as seen double spent.
  void mark_double_spend(const transaction& tx) EXCLUDES(m_pool_lock);
  // Evicts the cheapest transactions per byte until the pool weighs at most `bytes`
  // (0: the pool's limit); never the best-paying one, never one from a block.
  void prune(std::size_t bytes = 0) EXCLUDES(m_pool_lock);

  // --- taking transactions for blocks ---

  // Removes a transaction and hands it over, parsed, with its record's facts.
  bool take_tx(const crypto::hash& id, transaction& tx, blobdata& blob, std::size_t& tx_weight, std::uint64_t& fee,
               bool& relayed, bool& do_not_relay, bool& double_spend_seen, bool& pruned,
               bool quiet_if_missing = false) EXCLUDES(m_pool_lock);
  // Whether a pool transaction can go into a block on the current tip; updates the
  // caller's copy of its record. REQUIRES: the pool lock and the chain lock held.
  bool is_transaction_ready_to_go(txpool_tx_meta_t& meta, const crypto::hash& txid, const blobdata_ref& blob,
                                  transaction& tx) const REQUIRES(m_pool_lock);
  bool is_transaction_ready_to_go(txpool_tx_meta_t& meta, const crypto::hash& txid, const blobdata& blob,
                                  transaction& tx) const REQUIRES(m_pool_lock);

  // --- block templates ---

  // Appends to b the ids of the transactions a new block should carry, in fee order
  // within the weight limits, and reports their weight, fees and the coinbase. False
  // only when the reward of an empty block cannot be computed.
  bool fill_block_template(block& b, std::size_t median_weight, std::uint64_t already_generated_coins,
                           std::size_t& total_weight, std::uint64_t& fee, std::uint64_t& expected_reward,
                           std::uint8_t version, const tvrl_policy::counters* counters = nullptr) EXCLUDES(m_pool_lock);
  void get_block_template_backlog(std::vector<tx_block_template_backlog_entry>& backlog,
                                  bool include_private = false) const EXCLUDES(m_pool_lock);

  // --- queries (include_private false: broadcast and in-block transactions only) ---

  std::uint64_t get_transactions_count(bool include_private = false) const EXCLUDES(m_pool_lock);
  void get_transaction_hashes(std::vector<crypto::hash>& txs, bool include_private = false) const EXCLUDES(m_pool_lock);
  void get_transaction_backlog(std::vector<tx_backlog_entry>& backlog, bool include_private = false) const
    EXCLUDES(m_pool_lock);
  bool get_transaction(const crypto::hash& id, blobdata& txblob, relay_category tx_category) const
    EXCLUDES(m_pool_lock);
  bool have_tx(const crypto::hash& id, relay_category tx_category) const EXCLUDES(m_pool_lock);
  void get_transactions(std::vector<transaction>& txs, bool include_private = false) const EXCLUDES(m_pool_lock);
  // One flag per key image: spent by a public pool transaction.
  bool check_for_key_images(const std::vector<crypto::key_image>& key_images, std::vector<bool>& spent) const
    EXCLUDES(m_pool_lock);
  // Blobs of the public pool transactions whose ids are not among hashes.
  bool get_complement(std::vector<crypto::hash> hashes, std::vector<blobdata>& txes) const EXCLUDES(m_pool_lock);
  std::string print_pool(bool short_format) const EXCLUDES(m_pool_lock);

  // --- maintenance (tx_pool_maintenance.cpp) ---

  // Runs the stuck sweep when more than its interval has passed since the last run.
  void on_idle();
  // Removes transactions older than 3 days (7 when they came in a block); they are not
  // admitted again unless a block brings them. Always true.
  bool remove_stuck_transactions() EXCLUDES(m_pool_lock);
  // Takes every unpruned transaction out and admits it again under `version`; the
  // number that did not come back.
  std::size_t validate(std::uint8_t version) EXCLUDES(m_pool_lock);
  // Flushes the claim transactions whose inputs no longer pass.
  void remove_invalid_staking_claims() EXCLUDES(m_pool_lock);

  // --- relay state (tx_pool_relay.cpp) ---

  // Records relays of the given ids by `tx_relay`; just_broadcasted gets one flag per id,
  // true when this call made that transaction public.
  void set_relayed(orvik::span<const crypto::hash> hashes, relay_method tx_relay, std::vector<bool>& just_broadcasted)
    EXCLUDES(m_pool_lock);
  // Appends the transactions due to be relayed (again). False when no scan was due.
  bool get_relayable_transactions(std::vector<std::tuple<crypto::hash, blobdata, relay_method>>& txs)
    EXCLUDES(m_pool_lock);

  // --- listings and RPC views (tx_pool_views.cpp); nothing is written ---

  // Appends to both lists; include_private false leaves out what is not public and
  // reports receive and relay times as 0.
  bool get_transactions_and_spent_keys_info(std::vector<tx_info>& tx_infos,
                                            std::vector<spent_key_image_info>& key_image_infos,
                                            bool include_private) const EXCLUDES(m_pool_lock);
  // Adds to the totals of a zeroed record.
  void get_transaction_stats(txpool_stats& stats, bool include_sensitive) const EXCLUDES(m_pool_lock);
  bool get_pool_for_rpc(std::vector<rpc::tx_in_pool>& tx_infos, rpc::key_images_with_tx_hashes& key_image_infos,
                        bool include_sensitive) const EXCLUDES(m_pool_lock);
  bool get_transaction_info(const crypto::hash& txid, tx_details& td, bool include_sensitive,
                            bool include_blob) const EXCLUDES(m_pool_lock);
  // Replaces txs with the details of the ids found, in the order asked.
  bool get_transactions_info(const std::vector<crypto::hash>& txids,
                             std::vector<std::pair<crypto::hash, tx_details>>& txs, bool include_sensitive) const
    EXCLUDES(m_pool_lock);
  // What was added and removed since start_time, or (incremental false) the whole pool.
  bool get_pool_info(std::time_t start_time, bool include_sensitive, std::size_t max_tx_count,
                     std::vector<std::pair<crypto::hash, tx_details>>& added_txs,
                     std::vector<crypto::hash>& remaining_added_txids, std::vector<crypto::hash>& removed_txs,
                     bool& incremental) const EXCLUDES(m_pool_lock);

  // --- key images, stake claims and the fee-ordered lists ---

  // Indexes the inputs of a transaction being stored. Caller holds the pool lock.
  // On failure nothing of this call stays in the index.
  bool insert_key_images(const transaction_prefix& tx, const crypto::hash& id, relay_method tx_relay)
    REQUIRES(m_pool_lock);
  // Undoes insert_key_images for a transaction leaving the pool. Takes both locks.
  bool remove_transaction_keyimages(const transaction_prefix& tx, const crypto::hash& id) EXCLUDES(m_pool_lock);
  // Whether an input of tx is already used in the pool by another transaction (or by tx
  // itself when it is stored visibly). Takes both locks.
  bool have_tx_keyimges_as_spent(const transaction& tx, const crypto::hash& id) const EXCLUDES(m_pool_lock);
  // The same for one key image. Takes the pool lock only.
  bool have_tx_keyimg_as_spent(const crypto::key_image& key_im, const crypto::hash& id) const EXCLUDES(m_pool_lock);

  // Caller holds the pool lock.
  void add_tx_to_transient_lists(const crypto::hash& id, double fee_per_byte, std::time_t receive_time)
    REQUIRES(m_pool_lock);
  void remove_tx_from_transient_lists(sorted_tx_container::iterator entry, const crypto::hash& id, bool is_private)
    REQUIRES(m_pool_lock);
  sorted_tx_container::iterator find_tx_in_sorted_container(const crypto::hash& id) const REQUIRES(m_pool_lock);

  static bool have_key_images(const std::unordered_set<crypto::key_image>& key_images, const transaction_prefix& tx);
  static bool append_key_images(std::unordered_set<crypto::key_image>& key_images, const transaction_prefix& tx);

  // The stake key of a claim input: deposit transaction id, then the output index as a
  // big-endian 64-bit integer.
  static stake_outpoint claim_outpoint(const txin_from_stake& in);

  // --- read-only views used by tests and the pool's own views ---
  std::uint64_t cookie() const { return m_cookie.load(); }
  std::size_t max_weight() const EXCLUDES(m_pool_lock);
  bool mine_embargoed() const EXCLUDES(m_pool_lock);
  // Copies, taken under the pool lock.
  sorted_tx_container fee_ordered_snapshot() const EXCLUDES(m_pool_lock);
  std::unordered_map<crypto::key_image, std::unordered_set<crypto::hash>> key_image_snapshot() const
    EXCLUDES(m_pool_lock);
  std::map<stake_outpoint, crypto::hash> stake_claim_snapshot() const EXCLUDES(m_pool_lock);
  std::unordered_map<crypto::hash, std::time_t> added_snapshot() const EXCLUDES(m_pool_lock);
  std::multimap<std::time_t, removed_tx_info> removed_snapshot() const EXCLUDES(m_pool_lock);
  std::time_t added_start_time() const EXCLUDES(m_pool_lock);
  std::time_t removed_start_time() const EXCLUDES(m_pool_lock);
  std::time_t next_relay_check() const { return m_next_relay_check.load(); }
  bool is_timed_out(const crypto::hash& id) const EXCLUDES(m_pool_lock);

private:
  friend class tx_pool_test_access;

  std::time_t now_seconds() const;
  // Steps of add_tx, under the pool lock.
  bool passes_admission_rules(const transaction& tx, const crypto::hash& id, const blobdata& blob,
                              std::size_t tx_weight, tx_verification_context& tvc, bool kept, bool native,
                              std::uint8_t version, std::uint8_t checked_hf_version, std::uint64_t& fee)
    REQUIRES(m_pool_lock);
  bool keep_unverified_block_tx(const transaction& tx, const crypto::hash& id, const blobdata& blob,
                                std::size_t tx_weight, std::uint64_t fee, double fee_per_byte, std::time_t receive_time,
                                bool relayed, txpool_tx_meta_t& meta, tx_verification_context& tvc)
    REQUIRES(m_pool_lock);
  // The bodies of the public calls of the same name, for callers that hold the pool lock
  // already; each takes the chain lock where its public call did.
  bool have_tx_keyimges_as_spent_locked(const transaction& tx, const crypto::hash& id) const
    REQUIRES(m_pool_lock);
  bool remove_transaction_keyimages_locked(const transaction_prefix& tx, const crypto::hash& id)
    REQUIRES(m_pool_lock);
  bool have_tx_keyimg_as_spent_locked(const crypto::key_image& key_im, const crypto::hash& id) const
    REQUIRES(m_pool_lock);
  void mark_double_spend_locked(const transaction& tx) REQUIRES(m_pool_lock);
  void prune_locked(std::size_t bytes = 0) REQUIRES(m_pool_lock);
  void get_transaction_hashes_locked(std::vector<crypto::hash>& txs, bool include_private = false) const
    REQUIRES(m_pool_lock);
  bool get_transactions_info_locked(const std::vector<crypto::hash>& txids,
                                    std::vector<std::pair<crypto::hash, tx_details>>& txs, bool include_sensitive) const
    REQUIRES(m_pool_lock);
  // Rebuilds the fee order, addition times, key-image and claim indexes and the weight
  // from the stored records, removing from the store those init would drop. Caller
  // holds both locks.
  bool index_stored_records() REQUIRES(m_pool_lock);
  // Drops id's fee-ordered entry if it has one.
  void drop_fee_ordered_entry(const crypto::hash& id) REQUIRES(m_pool_lock);
  // Caller holds the pool lock.
  void reduce_txpool_weight(std::size_t weight) REQUIRES(m_pool_lock);
  void track_removed_tx(const crypto::hash& txid, bool is_private) REQUIRES(m_pool_lock);
  // Erases one id from one key image's set, dropping the set when it empties.
  void drop_key_image_entry(const crypto::key_image& ki, const crypto::hash& id) REQUIRES(m_pool_lock);

  // After the core's m_incoming_tx_lock, before m_blockchain_lock (declared by those two).
  mutable tools::checked_mutex<std::recursive_mutex> m_pool_lock;
  std::unordered_map<crypto::key_image, std::unordered_set<crypto::hash>> m_key_image_index GUARDED_BY(m_pool_lock);
  std::map<stake_outpoint, crypto::hash> m_stake_claim_index GUARDED_BY(m_pool_lock);
  struct periodic_timer
  {
    std::uint64_t last_run_us = 0;
    std::uint64_t interval_us = 30000000;
  } m_stuck_check_timer; // the idle thread's alone
  sorted_tx_container m_fee_ordered_txs GUARDED_BY(m_pool_lock);
  std::atomic<std::uint64_t> m_cookie{0};
  std::unordered_map<crypto::hash, std::time_t> m_added_txs GUARDED_BY(m_pool_lock);
  std::time_t m_added_start_time GUARDED_BY(m_pool_lock) = 0;
  std::multimap<std::time_t, removed_tx_info> m_removed_txs GUARDED_BY(m_pool_lock);
  std::time_t m_removed_start_time GUARDED_BY(m_pool_lock) = 0;
  std::unordered_set<crypto::hash> m_timed_out_txs GUARDED_BY(m_pool_lock);
  Blockchain& m_chain;
  std::size_t m_pool_max_weight GUARDED_BY(m_pool_lock);
  std::size_t m_pool_weight GUARDED_BY(m_pool_lock) = 0;
  bool m_mine_embargoed_txs GUARDED_BY(m_pool_lock) = false;
  mutable std::unordered_map<crypto::hash, std::tuple<bool, tx_verification_context, std::uint64_t, crypto::hash>>
    m_input_check_cache GUARDED_BY(m_pool_lock);
  std::unordered_map<crypto::hash, transaction> m_parsed_txs GUARDED_BY(m_pool_lock);
  std::atomic<std::time_t> m_next_relay_check;
};

} // namespace zazorededa
