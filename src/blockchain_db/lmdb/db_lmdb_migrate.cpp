// In-place upgrades of stores written with an older table layout. Each step moves records
// into a table under a temporary name in batches, deleting each source record in the
// transaction that writes its replacement, so a killed run resumes from the store itself.
#include <algorithm>
#include <deque>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <vector>

#include "blockchain_db/lmdb/db_lmdb_records.h"
#include "serialization/binary_archive.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace zazorededa {

using namespace lmdb_records;

void (*DeradizeraRADI::s_migration_commit_hook)() = nullptr;

namespace {

constexpr unsigned DUP_TABLE_FLAGS = MDB_DUPSORT | MDB_INTEGERKEY | MDB_DUPFIXED;

void commit_done()
{
  if (DeradizeraRADI::s_migration_commit_hook)
    DeradizeraRADI::s_migration_commit_hook();
}

void announce(unsigned from, unsigned to)
{
  LOG_CAT_COLOR(orvik::log::level_info, "global", orvik::log::color_yellow,
                "Migrating blockchain from DB version " << from << " to " << to << " - this may take a while:");
}

void progress(std::uint64_t done, std::uint64_t total)
{
  if (orvik::log::allowed(orvik::log::level_info, "global"))
    std::cout << done << " / " << total << "  \r" << std::flush;
}

[[noreturn]] void fail(const std::string& prefix, int code) { throw0(DB_ERROR(with_lmdb(prefix, code).c_str())); }

} // namespace

// The migrations' one write transaction at a time. Uncounted, so it never waits on the
// resize gate; whatever is still open when a failure leaves a step is aborted here.
struct migration_txn
{
  explicit migration_txn(MDB_env* env) : m_env(env) {}
  ~migration_txn()
  {
    if (m_holder.m_txn)
      mdb_txn_abort(m_holder.m_txn);
    m_holder.m_txn = nullptr;
  }
  void begin()
  {
    if (int res = mdb_txn_begin(m_env, nullptr, 0, m_holder))
      fail("Failed to create a transaction for the db: ", res);
  }
  void commit()
  {
    m_holder.commit();
    commit_done();
  }
  void abort() { m_holder.abort(); }
  operator MDB_txn*() { return m_holder; }

  MDB_env* m_env;
  mdb_txn_safe m_holder{false};
};

namespace {

MDB_cursor* open_cursor(MDB_txn* txn, MDB_dbi dbi, const std::string& table)
{
  MDB_cursor* c = nullptr;
  if (int res = mdb_cursor_open(txn, dbi, &c))
    fail("Failed to open a cursor for " + table + ": ", res);
  return c;
}

std::uint64_t entries(MDB_txn* txn, MDB_dbi dbi, const std::string& message)
{
  MDB_stat st;
  if (int res = mdb_stat(txn, dbi, &st))
    fail(message, res);
  return st.ms_entries;
}

unsigned table_flags(MDB_txn* txn, MDB_dbi dbi, const std::string& message)
{
  unsigned flags = 0;
  if (int res = mdb_dbi_flags(txn, dbi, &flags))
    fail(message, res);
  return flags;
}

void put_version(MDB_txn* txn, MDB_dbi properties, std::uint32_t version)
{
  char key_text[] = "version";
  MDB_val k = {sizeof(key_text), key_text};
  MDB_val v = {sizeof(version), &version};
  if (int res = mdb_put(txn, properties, &k, &v, 0))
    fail("Failed to update version for the db: ", res);
}

void write_version(MDB_env* env, MDB_dbi properties, std::uint32_t version)
{
  migration_txn txn(env);
  txn.begin();
  put_version(txn, properties, version);
  txn.commit();
}

template <typename T> T leading(const MDB_val& v, std::size_t offset = 0) { return read_field<T>(v, offset); }

// Median of the last long-term weights, kept in two halves so each step costs a log.
class rolling_median
{
public:
  explicit rolling_median(std::size_t capacity) : m_capacity(capacity) {}
  void push(std::uint64_t x)
  {
    if (m_order.size() == m_capacity)
    {
      erase(m_order.front());
      m_order.pop_front();
    }
    m_order.push_back(x);
    if (m_low.empty() || x <= *m_low.rbegin())
      m_low.insert(x);
    else
      m_high.insert(x);
    balance();
  }
  // 0 when empty; an even count gives the mean of the middle two, rounded down.
  std::uint64_t median() const
  {
    if (m_order.empty())
      return 0;
    const std::uint64_t a = *m_low.rbegin();
    if (m_low.size() > m_high.size())
      return a;
    const std::uint64_t b = *m_high.begin();
    return a / 2 + b / 2 + ((a % 2) + (b % 2)) / 2;
  }

private:
  void erase(std::uint64_t x)
  {
    if (!m_low.empty() && x <= *m_low.rbegin())
      m_low.erase(m_low.find(x));
    else
      m_high.erase(m_high.find(x));
    balance();
  }
  void balance()
  {
    while (m_low.size() > m_high.size() + 1)
    {
      auto it = std::prev(m_low.end());
      m_high.insert(*it);
      m_low.erase(it);
    }
    while (m_high.size() > m_low.size())
    {
      m_low.insert(*m_high.begin());
      m_high.erase(m_high.begin());
    }
  }
  std::size_t m_capacity;
  std::deque<std::uint64_t> m_order;
  std::multiset<std::uint64_t> m_low, m_high;
};

} // namespace

// One widening of the block information records.
struct DeradizeraRADI::block_info_rebuild
{
  std::size_t old_size = 0;
  std::size_t new_size = 0;
  // Before the first transaction, with the chain height.
  std::function<void(std::uint64_t chain_height)> prepare;
  // At every batch start, in that batch's transaction.
  std::function<void(MDB_txn* txn)> on_batch;
  // Once, when records moved by an interrupted run are already in the new table.
  std::function<void(MDB_txn* txn, MDB_dbi new_table, std::uint64_t moved)> on_resume;
  // Old record (old_size bytes at least) to new record (new_size bytes).
  std::function<void(const MDB_val& old_record, unsigned char* out)> convert;
};

void DeradizeraRADI::migrate(unsigned int oldversion)
{
  // Each step writes its own target version, so a stopped run goes on from there next time.
  for (unsigned version = oldversion; version < chain_store_schema_version; ++version)
  {
    switch (version)
    {
    case 0: migrate_0_1(); break;
    case 1: migrate_1_2(); break;
    case 2: migrate_2_3(); break;
    case 3: migrate_3_4(); break;
    default: migrate_4_5(); break;
    }
    // Cached read cursors may name tables a step has just replaced.
    m_thread_reads.reset();
  }
}

void DeradizeraRADI::rename_named_table(MDB_txn* txn, MDB_dbi temp_handle, const char* temp_name,
                                        const char* final_name, unsigned int final_flags,
                                        const std::string& error_text, MDB_cmp_func* dup_compare, MDB_dbi& dbi)
{
  // Copies into a fresh table of the final name rather than editing LMDB's own name record:
  // the end state is the same, and every write goes through LMDB.
  MDB_dbi final_handle;
  lmdb_db_open(txn, final_name, int(final_flags | MDB_CREATE), final_handle, error_text);
  if (dup_compare)
    mdb_set_dupsort(txn, final_handle, dup_compare);
  MDB_cursor* from = open_cursor(txn, temp_handle, temp_name);
  MDB_cursor* to = open_cursor(txn, final_handle, final_name);
  const unsigned append = (final_flags & MDB_DUPSORT) ? MDB_APPENDDUP : MDB_APPEND;
  MDB_val k, v;
  int res;
  while ((res = mdb_cursor_get(from, &k, &v, MDB_NEXT)) == 0)
    if (int put = mdb_cursor_put(to, &k, &v, append))
      fail(std::string("Failed to put a record into ") + final_name + ": ", put);
  if (res != MDB_NOTFOUND)
    fail(std::string("Failed to get a record from ") + temp_name + ": ", res);
  mdb_cursor_close(from);
  mdb_cursor_close(to);
  if (int del = mdb_drop(txn, temp_handle, 1))
    fail(std::string("Failed to delete ") + temp_name + ": ", del);
  dbi = final_handle;
}

// Step 1: the hash-to-height index becomes 40-byte duplicates of the zero key.
void DeradizeraRADI::migrate_0_1_block_heights(migration_txn& txn, std::uint64_t total)
{
  LOG_INFO_CAT(RECORDS_CAT, "migrating block_heights:");
  if ((table_flags(txn, m_block_heights, "Failed to retrieve block_heights flags: ") & DUP_TABLE_FLAGS) == DUP_TABLE_FLAGS)
  {
    txn.abort();
    LOG_INFO_CAT(RECORDS_CAT, "  block_heights already migrated");
  }
  else
  {
    const MDB_dbi old_table = m_block_heights;
    lmdb_db_open(txn, "block_heightr", MDB_CREATE | DUP_TABLE_FLAGS, m_block_heights,
                 "Failed to open db handle for block_heightr");
    mdb_set_dupsort(txn, m_block_heights, compare_hash32);
    MDB_cursor* c_new = nullptr;
    MDB_cursor* c_old = nullptr;
    for (std::uint64_t i = 0;; ++i)
    {
      if (i % 2000 == 0)
      {
        if (i)
        {
          progress(i, total);
          txn.commit();
          txn.begin();
        }
        c_new = open_cursor(txn, m_block_heights, "block_heightr");
        c_old = open_cursor(txn, old_table, "block_heights");
        if (i == 0)
          i = entries(txn, m_block_heights, "Failed to query block_heights table: ");
      }
      MDB_val k, v;
      int res = mdb_cursor_get(c_old, &k, &v, MDB_NEXT);
      if (res == MDB_NOTFOUND)
        break;
      if (res)
        fail("Failed to get a record from block_heights: ", res);
      block_height_record rec;
      if (k.mv_size != sizeof(rec.block_hash))
        throw0(DB_ERROR("Stored record is shorter than its layout"));
      std::memcpy(&rec.block_hash, k.mv_data, sizeof(rec.block_hash));
      rec.height = leading<std::uint64_t>(v);
      MDB_val nv = {sizeof(rec), &rec};
      MDB_val zk = zerokval;
      if ((res = mdb_cursor_put(c_new, &zk, &nv, MDB_APPENDDUP)))
        fail("Failed to put a record into block_heightr: ", res);
      if ((res = mdb_cursor_del(c_old, 0)))
        fail("Failed to delete a record from block_heights: ", res);
    }
    txn.commit();
    txn.begin();
    if (int res = mdb_drop(txn, old_table, 1))
      fail("Failed to delete old block_heights table: ", res);
    rename_named_table(txn, m_block_heights, "block_heightr", "block_heights", DUP_TABLE_FLAGS,
                       "Failed to open db handle for block_heights", compare_hash32, m_block_heights);
    txn.commit();
  }
}

// Step 2: five per-field tables fold into one 72-byte record per block.
void DeradizeraRADI::migrate_0_1_block_info(migration_txn& txn, std::uint64_t total)
{
  LOG_INFO_CAT(RECORDS_CAT, "migrating block info:");
  txn.begin();
  MDB_dbi coins;
  int res = mdb_dbi_open(txn, "block_coins", 0, &coins);
  if (res == MDB_NOTFOUND)
  {
    txn.abort();
    LOG_INFO_CAT(RECORDS_CAT, "  block_info already migrated");
  }
  else
  {
    if (res)
      throw0(DB_OPEN_FAILURE(("Failed to open db handle for block_coins : " + std::string(mdb_strerror(res)) +
                              " - you may want to start with --db-salvage")
                                 .c_str()));
    static const char* const names[5] = {"block_coins", "block_diffs", "block_hashes", "block_sizes",
                                         "block_timestamps"};
    MDB_dbi tables[5];
    tables[0] = coins;
    for (int t = 1; t < 5; ++t)
      lmdb_db_open(txn, names[t], 0, tables[t], std::string("Failed to open db handle for ") + names[t]);
    MDB_cursor* c_info = nullptr;
    MDB_cursor* c[5] = {};
    for (std::uint64_t i = 0;; ++i)
    {
      if (i % 2000 == 0)
      {
        if (i)
        {
          progress(i, total);
          txn.commit();
          txn.begin();
        }
        c_info = open_cursor(txn, m_block_info, "block_info");
        for (int t = 0; t < 5; ++t)
          c[t] = open_cursor(txn, tables[t], names[t]);
        if (i == 0)
          i = entries(txn, m_block_info, "Failed to query block_info table: ");
      }
      MDB_val k[5], v[5];
      res = mdb_cursor_get(c[0], &k[0], &v[0], MDB_NEXT);
      if (res == MDB_NOTFOUND)
        break;
      if (res)
        fail("Failed to get a record from block_coins: ", res);
      for (int t = 1; t < 5; ++t)
        if ((res = mdb_cursor_get(c[t], &k[t], &v[t], MDB_NEXT)))
          fail(std::string("Failed to get a record from ") + names[t] + ": ", res);
      unsigned char rec[72];
      const std::uint64_t height = leading<std::uint64_t>(k[0]);
      const std::uint64_t generated = leading<std::uint64_t>(v[0]);
      const std::uint64_t difficulty = leading<std::uint64_t>(v[1]);
      if (v[2].mv_size < 32)
        throw0(DB_ERROR("Stored record is shorter than its layout"));
      const std::uint64_t weight = v[3].mv_size == 4 ? leading<std::uint32_t>(v[3]) : leading<std::uint64_t>(v[3]);
      const std::uint64_t timestamp = leading<std::uint64_t>(v[4]);
      std::memcpy(rec + 0, &height, 8);
      std::memcpy(rec + 8, &timestamp, 8);
      std::memcpy(rec + 16, &generated, 8);
      std::memcpy(rec + 24, &weight, 8);
      std::memcpy(rec + 32, &difficulty, 8);
      std::memcpy(rec + 40, v[2].mv_data, 32);
      MDB_val nv = {sizeof(rec), rec};
      MDB_val zk = zerokval;
      if ((res = mdb_cursor_put(c_info, &zk, &nv, MDB_APPENDDUP)))
        fail("Failed to put a record into block_info: ", res);
      for (int t = 0; t < 5; ++t)
        if ((res = mdb_cursor_del(c[t], 0)))
          fail(std::string("Failed to delete a record from ") + names[t] + ": ", res);
    }
    for (int t = 0; t < 5; ++t)
      mdb_cursor_close(c[t]);
    for (int t = 4; t >= 0; --t)
      if ((res = mdb_drop(txn, tables[t], 1)))
        fail(std::string("Failed to delete ") + names[t] + " from the db: ", res);
    txn.commit();
  }
}

// Step 3: the fork versions move into a table with integer keys.
void DeradizeraRADI::migrate_0_1_hf_versions(migration_txn& txn, std::uint64_t total)
{
  int res;
  LOG_INFO_CAT(RECORDS_CAT, "migrating hf_versions:");
  txn.begin();
  if (table_flags(txn, m_hf_versions, "Failed to retrieve hf_versions flags: ") & MDB_INTEGERKEY)
  {
    txn.abort();
    LOG_INFO_CAT(RECORDS_CAT, "  hf_versions already migrated");
  }
  else
  {
    const MDB_dbi old_table = m_hf_versions;
    lmdb_db_open(txn, "hf_versionr", MDB_CREATE | MDB_INTEGERKEY, m_hf_versions, "Failed to open db handle for hf_versionr");
    MDB_cursor* c_new = nullptr;
    MDB_cursor* c_old = nullptr;
    for (std::uint64_t i = 0;; ++i)
    {
      if (i % 2000 == 0)
      {
        if (i)
        {
          progress(i, total);
          txn.commit();
          txn.begin();
        }
        c_new = open_cursor(txn, m_hf_versions, "hf_versionr");
        c_old = open_cursor(txn, old_table, "hf_versions");
        if (i == 0)
          i = entries(txn, m_hf_versions, "Failed to query hf_versions table: ");
      }
      MDB_val k, v;
      res = mdb_cursor_get(c_old, &k, &v, MDB_NEXT);
      if (res == MDB_NOTFOUND)
        break;
      if (res)
        fail("Failed to get a record from hf_versions: ", res);
      if ((res = mdb_cursor_put(c_new, &k, &v, MDB_APPEND)))
        fail("Failed to put a record into hf_versionr: ", res);
      if ((res = mdb_cursor_del(c_old, 0)))
        fail("Failed to delete a record from hf_versions: ", res);
    }
    txn.commit();
    txn.begin();
    if ((res = mdb_drop(txn, old_table, 1)))
      fail("Failed to delete old hf_versions table: ", res);
    rename_named_table(txn, m_hf_versions, "hf_versionr", "hf_versions", MDB_INTEGERKEY,
                       "Failed to open db handle for hf_versions", nullptr, m_hf_versions);
    txn.commit();
  }
}

// Step 4: the old transaction and output indices go; tx_unlocks last marks the step done.
void DeradizeraRADI::migrate_0_1_old_indices(migration_txn& txn)
{
  int res;
  LOG_INFO_CAT(RECORDS_CAT, "deleting old indices:");
  txn.begin();
  {
    MDB_dbi probe;
    res = mdb_dbi_open(txn, "tx_unlocks", 0, &probe);
    txn.abort();
  }
  if (res == MDB_NOTFOUND)
    LOG_INFO_CAT(RECORDS_CAT, "  old indices already deleted");
  else
  {
    static const char* const old_indices[] = {"tx_heights", "output_txs", "output_indices", "output_keys",
                                              "spent_keys", "output_amounts", "tx_outputs", "tx_unlocks"};
    for (const char* name : old_indices)
    {
      LOG_INFO_CAT(RECORDS_CAT, "  " << name << ":");
      txn.begin();
      MDB_dbi dbi;
      res = mdb_dbi_open(txn, name, 0, &dbi);
      if (res == MDB_NOTFOUND)
      {
        txn.abort();
        continue;
      }
      if (res)
        fail(std::string("Failed to open ") + name + ": ", res);
      if ((res = mdb_drop(txn, dbi, 1)))
        fail(std::string("Failed to delete ") + name + ": ", res);
      txn.commit();
    }
    txn.begin();
    lmdb_db_open(txn, "output_txs", MDB_CREATE | DUP_TABLE_FLAGS, m_output_txs, "Failed to open db handle for m_output_txs");
    lmdb_db_open(txn, "tx_outputs", MDB_CREATE | MDB_INTEGERKEY, m_tx_outputs, "Failed to open db handle for m_tx_outputs");
    lmdb_db_open(txn, "spent_keys", MDB_CREATE | DUP_TABLE_FLAGS, m_spent_keys, "Failed to open db handle for m_spent_keys");
    lmdb_db_open(txn, "output_amounts", MDB_CREATE | DUP_TABLE_FLAGS, m_output_amounts,
                 "Failed to open db handle for m_output_amounts");
    mdb_set_dupsort(txn, m_output_txs, compare_uint64);
    mdb_set_dupsort(txn, m_spent_keys, compare_hash32);
    mdb_set_dupsort(txn, m_output_amounts, compare_uint64);
    txn.commit();
  }
}

// Step 5: every transaction is indexed again through the ordinary write path.
void DeradizeraRADI::migrate_0_1_txs(migration_txn& txn, std::uint64_t total)
{
  int res;
  LOG_INFO_CAT(RECORDS_CAT, "migrating txs and outputs:");
  txn.begin();
  if (table_flags(txn, m_txs, "Failed to retrieve txs flags: ") & MDB_INTEGERKEY)
  {
    txn.abort();
    LOG_INFO_CAT(RECORDS_CAT, "  txs already migrated");
  }
  else
  {
    const MDB_dbi old_table = m_txs;
    mdb_set_compare(txn, old_table, compare_hash32);
    lmdb_db_open(txn, "txr", MDB_CREATE | MDB_INTEGERKEY, m_txs, "Failed to open db handle for txr");
    txn.commit();

    set_batch_transactions(true);
    batch_start(1000, 0);
    struct reindex_off
    {
      bool& flag;
      ~reindex_off() { flag = false; }
    } reindex_guard{m_reindexing};

    char txblk_text[] = "txblk";
    MDB_val txblk_key = {sizeof(txblk_text), txblk_text};
    // A killed run left its committed block count in "txblk"; without it, indexed
    // transactions mean the last batch was committed and only the rename is left.
    std::uint64_t start = 0;
    bool all_indexed = false;
    {
      MDB_val v;
      res = mdb_get(*m_write_txn, m_properties, &txblk_key, &v);
      if (res == 0)
        start = leading<std::uint64_t>(v);
      else if (res != MDB_NOTFOUND)
        fail("Failed to get a record from props: ", res);
      else
        all_indexed = entries(*m_write_txn, m_tx_indices, "Failed to query m_tx_indices: ") > 0;
    }
    if (start)
      LOG_INFO_CAT(RECORDS_CAT, "  resuming at block " << start);

    MDB_cursor* c_blocks = nullptr;
    MDB_cursor* c_props = nullptr;
    MDB_cursor* c_txs = nullptr;
    bool first = true;
    for (std::uint64_t i = start; !all_indexed; ++i)
    {
      if (first || i % 1000 == 0)
      {
        if (!first)
        {
          progress(i, total);
          std::uint64_t done = i;
          MDB_val v = {sizeof(done), &done};
          if ((res = mdb_cursor_put(c_props, &txblk_key, &v, 0)))
            fail("Failed to update txblk property: ", res);
          m_write_txn->commit();
          commit_done();
          if ((res = mdb_txn_begin(m_environment, nullptr, 0, *m_batch_txn_holder)))
            fail("Failed to create a transaction for the db: ", res);
          m_write_txn = m_batch_txn_holder.get();
          forget_write_txn_state();
        }
        first = false;
        c_blocks = open_cursor(*m_write_txn, m_blocks, "blocks");
        c_props = open_cursor(*m_write_txn, m_properties, "properties");
        c_txs = open_cursor(*m_write_txn, old_table, "txs");
        if (i)
        {
          std::uint64_t last = i - 1;
          MDB_val k = {sizeof(last), &last};
          MDB_val v;
          if ((res = mdb_cursor_get(c_blocks, &k, &v, MDB_SET)))
            fail("Failed to get a record from blocks: ", res);
        }
      }
      MDB_val k, v;
      res = mdb_cursor_get(c_blocks, &k, &v, MDB_NEXT);
      if (res == MDB_NOTFOUND)
        break;
      if (res)
        fail("Failed to get a record from blocks: ", res);
      const std::uint64_t block_height = leading<std::uint64_t>(k);
      block b;
      {
        const blobdata blob(static_cast<const char*>(v.mv_data), v.mv_size);
        if (!parse_and_validate_block_from_blob(blob, b))
          throw0(DB_ERROR("Failed to parse block from blob retrieved from the db"));
      }
      m_reindex_height = block_height;
      m_reindexing = true;
      const blobdata miner_blob = tx_to_blob(b.miner_tx);
      add_transaction(crypto::null_hash, tx_with_blob_ref(b.miner_tx, blobdata_ref(miner_blob)));
      for (const crypto::hash& tx_hash : b.tx_hashes)
      {
        crypto::hash key_hash = tx_hash;
        MDB_val hk = {sizeof(key_hash), &key_hash};
        MDB_val hv;
        if ((res = mdb_cursor_get(c_txs, &hk, &hv, MDB_SET)))
          fail("Failed to get record from txs: ", res);
        const blobdata blob(static_cast<const char*>(hv.mv_data), hv.mv_size);
        transaction tx;
        if (!parse_tx_from_blob_for_storage(blob, tx))
          throw0(DB_ERROR("Failed to parse tx from blob retrieved from the db"));
        add_transaction(crypto::null_hash, tx_with_blob_ref(tx, blobdata_ref(blob)), &tx_hash);
        if ((res = mdb_cursor_del(c_txs, 0)))
          fail("Failed to delete a record from txs: ", res);
      }
      m_reindexing = false;
    }
    if (!all_indexed)
    {
      MDB_val v;
      res = mdb_cursor_get(c_props, &txblk_key, &v, MDB_SET);
      if (res == 0)
      {
        if ((res = mdb_cursor_del(c_props, 0)))
          fail("Failed to delete a record from props: ", res);
      }
      else if (res != MDB_NOTFOUND)
        fail("Failed to get a record from props: ", res);
      batch_stop();
      commit_done();
    }
    else
      batch_abort();

    txn.begin();
    if ((res = mdb_drop(txn, old_table, 1)))
      fail("Failed to delete txs from the db: ", res);
    rename_named_table(txn, m_txs, "txr", "txs", MDB_INTEGERKEY, "Failed to open db handle for txs", nullptr, m_txs);
    txn.commit();
  }
}

void DeradizeraRADI::migrate_0_1()
{
  RECORDS_TRACE("migrate_0_1");
  migration_txn txn(m_environment);
  announce(0, 1);
  LOG_INFO_CAT(RECORDS_CAT, "updating blocks, hf_versions, outputs, txs, and spent_keys tables...");

  txn.begin();
  const std::uint64_t total = entries(txn, m_blocks, "Failed to query m_blocks: ");
  LOG_INFO_CAT(RECORDS_CAT, "Total number of blocks: " << total);
  LOG_INFO_CAT(RECORDS_CAT, "block migration will update block_heights, block_info, and hf_versions...");

  migrate_0_1_block_heights(txn, total);
  migrate_0_1_block_info(txn, total);
  migrate_0_1_hf_versions(txn, total);
  migrate_0_1_old_indices(txn);
  migrate_0_1_txs(txn, total);

  write_version(m_environment, m_properties, 1);
}

void DeradizeraRADI::migrate_1_2()
{
  RECORDS_TRACE("migrate_1_2");
  migration_txn txn(m_environment);
  announce(1, 2);
  LOG_INFO_CAT(RECORDS_CAT, "updating txs_pruned and txs_prunable tables...");

  txn.begin();
  std::uint64_t left = entries(txn, m_txs, "Failed to query m_txs: ");
  const std::uint64_t pruned = entries(txn, m_txs_pruned, "Failed to query m_txs_pruned: ");
  const std::uint64_t prunable = entries(txn, m_txs_prunable, "Failed to query m_txs_prunable: ");
  if (pruned != prunable)
    throw0(DB_ERROR("Mismatched sizes for txs_pruned and txs_prunable"));
  if (left == 0 && pruned == 0)
  {
    txn.commit();
    LOG_INFO_CAT(RECORDS_CAT, "txs already migrated");
  }
  else
  {
    LOG_INFO_CAT(RECORDS_CAT, "updating txs tables:");
    MDB_cursor *c_pruned = nullptr, *c_prunable = nullptr, *c_hash = nullptr, *c_txs = nullptr;
    for (std::uint64_t i = 0;; ++i)
    {
      if (i % 1000 == 0)
      {
        if (i)
        {
          left = entries(txn, m_txs, "Failed to query m_txs: ");
          progress(i, i + left);
          txn.commit();
          txn.begin();
        }
        c_pruned = open_cursor(txn, m_txs_pruned, "txs_pruned");
        c_prunable = open_cursor(txn, m_txs_prunable, "txs_prunable");
        c_hash = open_cursor(txn, m_txs_prunable_hash, "txs_prunable_hash");
        c_txs = open_cursor(txn, m_txs, "txs");
        if (i == 0)
          i = pruned;
      }
      std::uint64_t id = i;
      MDB_val k = {sizeof(id), &id};
      MDB_val v;
      int res = mdb_cursor_get(c_txs, &k, &v, MDB_SET);
      if (res == MDB_NOTFOUND)
      {
        txn.commit();
        break;
      }
      if (res)
        fail("Failed to get a record from txs: ", res);
      const blobdata blob(static_cast<const char*>(v.mv_data), v.mv_size);
      transaction tx;
      if (!parse_tx_from_blob_for_storage(blob, tx))
        throw0(DB_ERROR("Failed to parse tx from blob retrieved from the db"));
      std::ostringstream ss;
      binary_archive<true> ar(ss);
      if (!tx.serialize_base(ar))
        throw0(DB_ERROR("Failed to serialize pruned tx"));
      const std::string pruned_blob = ss.str();
      if (pruned_blob.size() > blob.size())
        throw0(DB_ERROR("Pruned tx is larger than raw tx"));
      if (std::memcmp(pruned_blob.data(), blob.data(), pruned_blob.size()))
        throw0(DB_ERROR("Pruned tx is not a prefix of the raw tx"));

      MDB_val pv = {pruned_blob.size(), const_cast<char*>(pruned_blob.data())};
      if ((res = mdb_cursor_put(c_pruned, &k, &pv, 0)))
        fail("Failed to put a record into txs_pruned: ", res);
      MDB_val rv = {blob.size() - pruned_blob.size(), const_cast<char*>(blob.data()) + pruned_blob.size()};
      if ((res = mdb_cursor_put(c_prunable, &k, &rv, 0)))
        fail("Failed to put a record into txs_prunable: ", res);
      if (tx.version > 1)
      {
        crypto::hash ph = get_transaction_prunable_hash(tx);
        MDB_val hv = {sizeof(ph), &ph};
        if ((res = mdb_cursor_put(c_hash, &k, &hv, 0)))
          fail("Failed to put a record into txs_prunable_hash: ", res);
      }
      if ((res = mdb_cursor_del(c_txs, 0)))
        fail("Failed to delete a record from txs: ", res);
    }
  }
  write_version(m_environment, m_properties, 2);
}

void DeradizeraRADI::rebuild_block_info(unsigned old_version, block_info_rebuild& step)
{
  migration_txn txn(m_environment);
  announce(old_version, old_version + 1);
  LOG_INFO_CAT(RECORDS_CAT, "migrating block info:");

  // Output counts come through the read path, before the write transaction starts.
  if (step.prepare)
    step.prepare(height());
  m_thread_reads.reset();

  txn.begin();
  const std::uint64_t chain_height = entries(txn, m_blocks, "Failed to query m_blocks: ");
  const MDB_dbi old_table = m_block_info;
  lmdb_db_open(txn, "block_infn", MDB_CREATE | DUP_TABLE_FLAGS, m_block_info, "Failed to open db handle for block_infn");
  mdb_set_dupsort(txn, m_block_info, compare_uint64);

  std::vector<unsigned char> record(step.new_size);
  MDB_cursor* c_new = nullptr;
  MDB_cursor* c_old = nullptr;
  for (std::uint64_t i = 0;; ++i)
  {
    if (i % 1000 == 0)
    {
      if (i)
      {
        progress(i, chain_height);
        txn.commit();
        txn.begin();
      }
      c_new = open_cursor(txn, m_block_info, "block_infn");
      c_old = open_cursor(txn, old_table, "block_info");
      if (step.on_batch)
        step.on_batch(txn);
      if (i == 0)
      {
        i = entries(txn, m_block_info, "Failed to query m_block_info: ");
        if (i && step.on_resume)
          step.on_resume(txn, m_block_info, i);
      }
    }
    MDB_val k, v;
    int res = mdb_cursor_get(c_old, &k, &v, MDB_NEXT);
    if (res == MDB_NOTFOUND)
      break;
    if (res)
      fail("Failed to get a record from block_info: ", res);
    if (v.mv_size < step.old_size)
      throw0(DB_ERROR("Stored record is shorter than its layout"));
    step.convert(v, record.data());
    MDB_val nv = {record.size(), record.data()};
    MDB_val zk = zerokval;
    if ((res = mdb_cursor_put(c_new, &zk, &nv, MDB_APPENDDUP)))
      fail("Failed to put a record into block_infn: ", res);
    if ((res = mdb_cursor_del(c_old, 0)))
      fail("Failed to delete a record from block_info: ", res);
  }
  txn.commit();

  // The new name and the new version in one commit: a kill between the two would
  // have the next run widen records that are already wide.
  txn.begin();
  if (int res = mdb_drop(txn, old_table, 1))
    fail("Failed to delete old block_info table: ", res);
  rename_named_table(txn, m_block_info, "block_infn", "block_info", DUP_TABLE_FLAGS,
                     "Failed to open db handle for block_infn", compare_uint64, m_block_info);
  put_version(txn, m_properties, old_version + 1);
  txn.commit();
}

void DeradizeraRADI::migrate_2_3()
{
  RECORDS_TRACE("migrate_2_3");
  std::vector<std::uint64_t> counts;
  std::uint64_t limit = 0;
  block_info_rebuild step;
  step.old_size = 72;
  step.new_size = 80;
  step.prepare = [&](std::uint64_t chain_height) {
    LOG_DEBUG_CAT(RECORDS_CAT, "enumerating rct outputs...");
    limit = chain_height;
    counts.assign(chain_height, 0);
    const bool whole = for_all_outputs(0, [&](std::uint64_t height) {
      if (height >= chain_height)
      {
        LOG_ERROR_CAT(RECORDS_CAT, "Output found claiming height >= blockchain height");
        return false;
      }
      ++counts[height];
      return true;
    });
    if (!whole)
      throw0(DB_ERROR("Failed to build rct output distribution"));
    for (std::uint64_t h = 1; h < chain_height; ++h)
      counts[h] += counts[h - 1];
  };
  step.convert = [&](const MDB_val& old, unsigned char* out) {
    const std::uint64_t height = leading<std::uint64_t>(old);
    if (height >= limit)
      throw0(DB_ERROR("Bad height in block_info record"));
    std::memcpy(out, old.mv_data, 72);
    std::memcpy(out + 72, &counts[height], 8);
  };
  rebuild_block_info(2, step);
}

void DeradizeraRADI::migrate_3_4()
{
  RECORDS_TRACE("migrate_3_4");
  constexpr std::size_t window_size = 100000;
  constexpr std::uint64_t floor_median = 300000;
  rolling_median window(window_size);
  bool long_term_in_force = false;
  MDB_cursor* c_blocks = nullptr;

  // True when the block at this height has a major version above 9 (its blob's first byte).
  auto beyond_v9 = [&](std::uint64_t height) {
    MDB_val k = {sizeof(height), &height};
    MDB_val v;
    if (int res = mdb_cursor_get(c_blocks, &k, &v, MDB_SET))
      fail("Failed to query m_blocks: ", res);
    if (v.mv_size == 0)
      throw0(DB_ERROR("Invalid data from m_blocks"));
    return static_cast<const unsigned char*>(v.mv_data)[0] > 9;
  };

  block_info_rebuild step;
  step.old_size = 80;
  step.new_size = 88;
  step.on_batch = [&](MDB_txn* txn) { c_blocks = open_cursor(txn, m_blocks, "blocks"); };
  // A resumed run starts from the weights already converted, as an unbroken run would have.
  step.on_resume = [&](MDB_txn* txn, MDB_dbi new_table, std::uint64_t moved) {
    MDB_cursor* c = open_cursor(txn, new_table, "block_infn");
    MDB_val zk = zerokval;
    MDB_val v;
    std::vector<std::uint64_t> last;
    int res = mdb_cursor_get(c, &zk, &v, MDB_SET);
    if (res == 0)
      res = mdb_cursor_get(c, &zk, &v, MDB_LAST_DUP);
    if (res)
      fail("Failed to get a record from block_infn: ", res);
    const std::uint64_t last_height = leading<std::uint64_t>(v);
    while (res == 0 && last.size() < window_size)
    {
      last.push_back(leading<std::uint64_t>(v, 80));
      res = mdb_cursor_get(c, &zk, &v, MDB_PREV_DUP);
    }
    if (res && res != MDB_NOTFOUND)
      fail("Failed to get a record from block_infn: ", res);
    mdb_cursor_close(c);
    for (auto it = last.rbegin(); it != last.rend(); ++it)
      window.push(*it);
    // Versions never go down along the chain: the last converted block tells.
    long_term_in_force = beyond_v9(last_height);
    LOG_INFO_CAT(RECORDS_CAT, "  resuming after " << moved << " records");
  };
  step.convert = [&](const MDB_val& old, unsigned char* out) {
    const std::uint64_t height = leading<std::uint64_t>(old);
    const std::uint64_t weight = leading<std::uint64_t>(old, 24);
    std::uint64_t long_term = weight;
    if (!long_term_in_force && beyond_v9(height))
      long_term_in_force = true;
    if (long_term_in_force)
    {
      const std::uint64_t m = std::max(window.median(), floor_median);
      long_term = std::min(weight, m + 2 * m / 5);
    }
    window.push(long_term);
    std::memcpy(out, old.mv_data, 80);
    std::memcpy(out + 80, &long_term, 8);
  };
  rebuild_block_info(3, step);
}

void DeradizeraRADI::migrate_4_5()
{
  RECORDS_TRACE("migrate_4_5");
  block_info_rebuild step;
  step.old_size = 88;
  step.new_size = 96;
  step.convert = [](const MDB_val& old, unsigned char* out) {
    const unsigned char* in = static_cast<const unsigned char*>(old.mv_data);
    std::memcpy(out, in, 40);
    std::memset(out + 40, 0, 8);
    std::memcpy(out + 48, in + 40, 48);
  };
  rebuild_block_info(4, step);
}

} // namespace zazorededa
