// The staking policy's three tables inside the chain store's LMDB environment: one
// emission snapshot per block, one row per stake lock, and an undo journal of the lock
// changes of every block still on the chain. Integers in keys and values are unsigned
// 64-bit big-endian, so that LMDB's bytewise key order is numeric order. The store has no
// thread or lock of its own: it works in the transactions it is handed.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <lmdb.h>

#include "zazorededa_basic/staking_rules.h"
#include "zazorededa_basic/tvrl_policy_counters.h"
#include "zazorededa_basic/emission_amounts.h"

namespace zazorededa::tvrl_policy {

// Failure of the policy store's tables.
struct storage_error : std::runtime_error
{
  using std::runtime_error::runtime_error;
};
// Raises storage_error "<text>: <LMDB text>" for any result but 0.
void db_check(int result, const char* text);

constexpr std::size_t SNAPSHOT_VALUE_SIZE = 97;
constexpr std::size_t LOCK_VALUE_SIZE = 82;
constexpr std::size_t UNDO_KEY_SIZE = 48;

struct snapshot
{
  std::array<std::uint8_t, 32> block_id{};
  std::array<std::uint8_t, 32> prev_id{};
  tvrl_policy::counters counters;
};

struct stored_lock
{
  std::uint64_t principal = 0;
  std::uint64_t reward = 0;
  std::uint64_t height = 0;
  std::uint64_t start_time = 0;
  std::uint64_t unlock_time = 0;
  std::uint32_t term_days = 0;
  crypto::public_key owner{};
  bool settled = false;
};

// The 82-byte lock value; refuses a lock whose term, reward or unlock time break the
// stake rules ("Invalid stored staking lock"). Height and settlement are not judged.
std::vector<std::uint8_t> encode(const stored_lock& lock);
stored_lock decode_lock(const MDB_val& value);
snapshot decode_snapshot(const MDB_val& value);
std::vector<std::uint8_t> encode_snapshot(const snapshot& s);

class policy_store
{
public:
  // Opens (or, writable, creates) the tables in the chain store's open transaction. A
  // read-only environment without them leaves the store closed.
  void open_tables(MDB_txn* txn, bool read_only);
  void empty_tables(MDB_txn* txn) const;
  bool is_open() const { return m_open; }
  void close() { m_open = false; }

  // Writes (or replaces) the states row of a height.
  void put(MDB_txn* txn, std::uint64_t height, const snapshot& s) const;
  // Undoes the policy state of the top block, which must be the last states row.
  void rollback_in_transaction(MDB_txn* txn, std::uint64_t height, const std::array<std::uint8_t, 32>& block_id) const;

  // False when there is no row; a row that does not decode throws.
  bool read_snapshot(MDB_txn* txn, std::uint64_t height, snapshot& out) const;
  // False when the store is closed or there is no row; a row that does not decode throws.
  bool read_lock(MDB_txn* txn, const tvrl_staking::stake_outpoint& key, stored_lock& out) const;

  // One block's pending policy change.
  class update
  {
  public:
    enum transaction_mode
    {
      child_transaction = 0,
      caller_transaction = 1
    };

    update(const policy_store& store, MDB_txn* outer, std::uint64_t height, std::array<std::uint8_t, 32> block_id,
           std::array<std::uint8_t, 32> prev_id, counters parent_counters, transaction_mode mode);
    ~update();
    update(const update&) = delete;
    update& operator=(const update&) = delete;

    // Throws "Cannot use completed or rejected TVRL policy block" once completed or rejected.
    void require_live() const;
    void put_lock(const tvrl_staking::stake_outpoint& key, const stored_lock& lock);
    // Journals the lock's state before this block; the first entry of a block wins.
    void remember(const tvrl_staking::stake_outpoint& key);
    // Writes the snapshot at the block's height and, for an owned child, merges it.
    void complete();
    void reject() { m_closed = true; }

    bool read_lock(const tvrl_staking::stake_outpoint& key, stored_lock& out) const;
    counters& current() { return m_snapshot.counters; }
    const counters& current() const { return m_snapshot.counters; }
    const snapshot& pending() const { return m_snapshot; }
    std::uint64_t height() const { return m_height; }
    const policy_store& store() const { return m_store; }
    MDB_txn* txn() const { return m_txn; }
    bool closed() const { return m_closed; }

  private:
    void abort_owned();

    const policy_store& m_store;
    MDB_txn* m_txn = nullptr;
    std::uint64_t m_height = 0;
    snapshot m_snapshot;
    bool m_closed = false;
    bool m_owns_txn = false;
  };

  MDB_dbi m_states = 0;
  MDB_dbi m_locks = 0;
  MDB_dbi m_undo = 0;
  bool m_open = false;
};

} // namespace zazorededa::tvrl_policy
