// Scope guards over the chain store's transactions. A read guard keeps one snapshot
// for its scope; a write guard commits on a normal exit and aborts when its scope is
// left by an exception, so a failed write never commits half its records.
#pragma once

namespace zazorededa {

class BlockchainDB;

class db_txn_guard
{
public:
  db_txn_guard(BlockchainDB* store, bool read_only);
  virtual ~db_txn_guard();
  db_txn_guard(const db_txn_guard&) = delete;
  db_txn_guard& operator=(const db_txn_guard&) = delete;

  // Ends the transaction (commit for a write guard); raises what the store raises.
  void stop();

private:
  BlockchainDB* m_store;
  bool m_read_only;
  bool m_active = false;
  int m_exceptions_at_start;
};

class db_rtxn_guard : public db_txn_guard
{
public:
  explicit db_rtxn_guard(BlockchainDB* store) : db_txn_guard(store, true) {}
};

class db_wtxn_guard : public db_txn_guard
{
public:
  explicit db_wtxn_guard(BlockchainDB* store) : db_txn_guard(store, false) {}
};

// A pool update in a batch of its own, unless a batch already runs.
// commit() raises when the batch cannot be committed; an abort never raises.
class LockedTXN
{
public:
  explicit LockedTXN(BlockchainDB& store);
  ~LockedTXN();
  LockedTXN(const LockedTXN&) = delete;
  LockedTXN& operator=(const LockedTXN&) = delete;

  void commit();
  void abort();
  // False when a batch already ran: then commit and abort leave it alone, and what was
  // written stays in that batch.
  bool started_batch() const { return m_batch_started; }

private:
  BlockchainDB& m_store;
  bool m_batch_started = false;
  bool m_active = false;
};

} // namespace zazorededa
