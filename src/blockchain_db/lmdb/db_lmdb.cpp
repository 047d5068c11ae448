#include "blockchain_db/lmdb/db_lmdb.h"
#include "blockchain_db/lmdb/db_lmdb_records.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <boost/filesystem.hpp>

#include "common/system.h"
#include "orvik/log.h"

// Open from the previous snapshot; older LMDB headers lack the name.
#ifndef MDB_PREVSNAPSHOT
#define MDB_PREVSNAPSHOT 0x2000000
#endif

namespace zazorededa {

using lmdb_records::steady_ms_now;
using lmdb_records::throw0;
using lmdb_records::throw1;
using lmdb_records::with_lmdb;

namespace {

constexpr std::uint64_t ONE_GIB = 1ULL << 30;
constexpr std::uint64_t HALF_GIB = 1ULL << 29;
constexpr float RESIZE_PERCENT = 0.9f;

bool default_free_space(const std::string& folder, std::uint64_t& available)
{
  boost::system::error_code ec;
  auto si = boost::filesystem::space(folder, ec);
  if (ec)
    return false;
  available = si.available;
  return true;
}

// Opens the gate again on every way out of a resize.
struct gate_reopener
{
  ~gate_reopener() { mdb_txn_safe::allow_new_txns(); }
};

} // namespace

void lmdb_db_open(MDB_txn* txn, const char* name, int flags, MDB_dbi& dbi, const std::string& error_string)
{
  if (int res = mdb_dbi_open(txn, name, flags, &dbi))
    throw0(DB_OPEN_FAILURE((error_string + " : " + mdb_strerror(res) + " - you may want to start with --db-salvage").c_str()));
}

DeradizeraRADI::free_space_query DeradizeraRADI::s_free_space_query = nullptr;

// ---- transaction holder and gate ----

std::atomic_flag mdb_txn_safe::creation_gate = ATOMIC_FLAG_INIT;
std::atomic<std::uint64_t> mdb_txn_safe::num_active_txns{0};

mdb_txn_safe::mdb_txn_safe(bool check) : m_counted(check)
{
  if (check)
  {
    while (creation_gate.test_and_set())
      std::this_thread::yield();
    num_active_txns++;
    creation_gate.clear();
  }
}

mdb_txn_safe::~mdb_txn_safe()
{
  if (!m_counted)
    return;
  LOG_TRACE_CAT(RECORDS_CAT, "mdb_txn_safe: destructor");
  if (m_thread_info)
  {
    mdb_txn_reset(m_thread_info->m_read_txn);
    m_thread_info->clear_flags();
  }
  else if (m_txn)
  {
    if (m_batch_marker)
      LOG_WARNING_CAT(RECORDS_CAT, "WARNING: mdb_txn_safe: m_txn is a batch txn and it's not NULL in destructor - calling mdb_txn_abort()");
    else
      LOG_TRACE_CAT(RECORDS_CAT, "mdb_txn_safe: m_txn not NULL in destructor - calling mdb_txn_abort()");
    mdb_txn_abort(m_txn);
  }
  num_active_txns--;
}

void mdb_txn_safe::uncheck()
{
  if (!m_counted)
    return;
  num_active_txns--;
  m_counted = false;
}

void mdb_txn_safe::commit(std::string message)
{
  if (m_invalidated)
    throw0(DB_ERROR("Cannot commit an invalidated LMDB write transaction"));
  if (message.empty())
    message = "Failed to commit a transaction to the db";
  int res = mdb_txn_commit(m_txn);
  m_txn = nullptr;
  if (res)
    throw0(DB_ERROR((message + ": " + mdb_strerror(res)).c_str()));
}

void mdb_txn_safe::abort()
{
  LOG_TRACE_CAT(RECORDS_CAT, "mdb_txn_safe: abort()");
  if (m_txn)
  {
    mdb_txn_abort(m_txn);
    m_txn = nullptr;
  }
  else
    LOG_WARNING_CAT(RECORDS_CAT, "WARNING: mdb_txn_safe: abort() called, but m_txn is NULL");
}

std::uint64_t mdb_txn_safe::num_active_tx() const { return num_active_txns; }

void mdb_txn_safe::prevent_new_txns()
{
  while (creation_gate.test_and_set())
    std::this_thread::yield();
}

void mdb_txn_safe::wait_no_active_txns()
{
  while (num_active_txns > 0)
    std::this_thread::yield();
}

void mdb_txn_safe::allow_new_txns() { creation_gate.clear(); }

void mdb_txn_safe::increment_txns(int amount) { num_active_txns += std::int64_t(amount); }

mdb_threadinfo::~mdb_threadinfo()
{
  // Guards still open here lose their transaction with this state.
  if (m_guard_reads)
    mdb_txn_safe::num_active_txns -= m_guard_reads;
  for (auto& c : m_read_cursors.m_cursors)
    if (c)
      mdb_cursor_close(c);
  if (m_read_txn)
    mdb_txn_abort(m_read_txn);
}

void lmdb_resized(MDB_env* env, int caller_counted)
{
  mdb_txn_safe::prevent_new_txns();
  gate_reopener reopen;
  LOG_INFO_CAT("global", "LMDB map resize detected.");
  MDB_envinfo mei;
  mdb_env_info(env, &mei);
  std::uint64_t old = mei.me_mapsize;
  if (caller_counted)
  {
    mdb_txn_safe::increment_txns(-1);
    mdb_txn_safe::wait_no_active_txns();
    mdb_txn_safe::increment_txns(1);
  }
  else
    mdb_txn_safe::wait_no_active_txns();
  if (int res = mdb_env_set_mapsize(env, 0))
    throw0(DB_ERROR(with_lmdb("Failed to set new mapsize: ", res).c_str()));
  mdb_env_info(env, &mei);
  LOG_INFO_CAT("global", "LMDB Mapsize increased." << "  Old: " << (old >> 20) << "MiB" << ", New: "
                                                   << (std::uint64_t(mei.me_mapsize) >> 20) << "MiB");
}

// ---- comparators ----

int DeradizeraRADI::compare_uint64(const MDB_val* a, const MDB_val* b)
{
  std::uint64_t va, vb;
  std::memcpy(&va, a->mv_data, sizeof(va));
  std::memcpy(&vb, b->mv_data, sizeof(vb));
  return va < vb ? -1 : va > vb;
}

int DeradizeraRADI::compare_hash32(const MDB_val* a, const MDB_val* b)
{
  std::uint32_t va[8], vb[8];
  std::memcpy(va, a->mv_data, sizeof(va));
  std::memcpy(vb, b->mv_data, sizeof(vb));
  for (int n = 7; n >= 0; n--)
  {
    if (va[n] == vb[n])
      continue;
    return va[n] < vb[n] ? -1 : 1;
  }
  return 0;
}

int DeradizeraRADI::compare_string(const MDB_val* a, const MDB_val* b)
{
  const char* va = static_cast<const char*>(a->mv_data);
  const char* vb = static_cast<const char*>(b->mv_data);
  int ret = std::strncmp(va, vb, std::min(a->mv_size, b->mv_size));
  if (ret)
    return ret;
  return a->mv_size < b->mv_size ? -1 : a->mv_size > b->mv_size;
}

// ---- construction, open, close, reset ----

unsigned DeradizeraRADI::open_env_flags(int db_flags)
{
  unsigned env_flags;
  if (db_flags & STORE_OPEN_READ_ONLY)
    env_flags = MDB_RDONLY;
  else if (db_flags & STORE_OPEN_FASTEST)
    env_flags = MDB_NORDAHEAD | MDB_MAPASYNC | MDB_WRITEMAP | MDB_NOSYNC;
  else if (db_flags & STORE_OPEN_FAST)
    env_flags = MDB_NORDAHEAD | MDB_NOSYNC;
  else
    env_flags = MDB_NORDAHEAD;
  if (db_flags & STORE_OPEN_SALVAGE)
    env_flags |= MDB_PREVSNAPSHOT;
  return env_flags;
}

DeradizeraRADI::DeradizeraRADI(bool batch_transactions)
{
  RECORDS_TRACE("DeradizeraRADI");
  m_store_folder = "thishsouldnotexistbecauseitisgibberish";
  m_batch_mode = batch_transactions;
}

DeradizeraRADI::~DeradizeraRADI()
{
  RECORDS_TRACE("~DeradizeraRADI");
  if (m_batch_running)
  {
    try { batch_abort(); }
    catch (...) {}
  }
  if (m_is_open)
  {
    try { close(); }
    catch (...) {}
  }
}

void DeradizeraRADI::check_open() const
{
  if (!m_is_open)
    throw0(DB_ERROR("DB operation attempted on a not-open DB instance"));
}

// Creates the store folder when it is missing; refuses a folder whose parent holds LMDB files.
void DeradizeraRADI::check_store_folder(const std::string& folder)
{
  namespace fs = boost::filesystem;
  fs::path direc(folder);
  boost::system::error_code ec;
  if (!fs::exists(direc, ec))
  {
    if (!fs::create_directories(direc, ec) && !fs::is_directory(direc))
      throw0(DB_OPEN_FAILURE((std::string("Failed to create directory ") + folder).c_str()));
  }
  fs::path parent = direc.parent_path();
  if (fs::exists(parent / "data.mdb", ec) || fs::exists(parent / "lock.mdb", ec))
  {
    LOG_WARNING_CAT(RECORDS_CAT, "Found existing LMDB files in " << parent.string());
    LOG_WARNING_CAT(RECORDS_CAT, "Move " << "data.mdb" << " and/or " << "lock.mdb" << " to " << folder
                                      << ", or delete them, and then restart");
    throw DB_ERROR("Database could not be opened");
  }
}

// Creates and opens m_environment in folder with its table, reader and map limits, resized
// when it is nearly full; the caller closes it again if a later step fails.
void DeradizeraRADI::create_environment(const std::string& folder, int db_flags)
{
  if (int res = mdb_env_create(&m_environment))
  {
    m_environment = nullptr;
    throw0(DB_ERROR(with_lmdb("Failed to create lmdb environment: ", res).c_str()));
  }
  if (int res = mdb_env_set_maxdbs(m_environment, 32))
    throw0(DB_ERROR(with_lmdb("Failed to set max number of dbs: ", res).c_str()));
  unsigned threads = tools::get_max_concurrency();
  if (threads > 110)
    if (int res = mdb_env_set_maxreaders(m_environment, threads + 16))
      throw0(DB_ERROR(with_lmdb("Failed to set max number of readers: ", res).c_str()));

  const unsigned env_flags = open_env_flags(db_flags);
  const bool read_only = db_flags & STORE_OPEN_READ_ONLY;

  if (int res = mdb_env_open(m_environment, folder.c_str(), env_flags, 0644))
    throw0(DB_ERROR(with_lmdb("Failed to open lmdb environment: ", res).c_str()));

  MDB_envinfo mei;
  mdb_env_info(m_environment, &mei);
  if (std::uint64_t(mei.me_mapsize) < ONE_GIB)
  {
    if (int res = mdb_env_set_mapsize(m_environment, ONE_GIB))
      throw0(DB_ERROR(with_lmdb("Failed to set max memory map size: ", res).c_str()));
    mdb_env_info(m_environment, &mei);
    LOG_INFO_CAT(RECORDS_CAT, "LMDB memory map size: " << mei.me_mapsize);
  }

  if (!read_only && need_resize())
  {
    LOG_WARNING_CAT(RECORDS_CAT, "LMDB memory map needs to be resized, doing that now.");
    do_resize();
  }
}

// Opens every table in txn with its key order, and drops the table of fork start heights.
void DeradizeraRADI::open_store_tables(MDB_txn* txn, bool read_only)
{
  const int plain = MDB_INTEGERKEY | MDB_CREATE;
  const int dupfixed = MDB_INTEGERKEY | MDB_CREATE | MDB_DUPSORT | MDB_DUPFIXED;
  lmdb_db_open(txn, "blocks", plain, m_blocks, "Failed to open db handle for m_blocks");
  lmdb_db_open(txn, "block_info", dupfixed, m_block_info, "Failed to open db handle for m_block_info");
  lmdb_db_open(txn, "block_heights", dupfixed, m_block_heights, "Failed to open db handle for m_block_heights");
  lmdb_db_open(txn, "txs", plain, m_txs, "Failed to open db handle for m_txs");
  lmdb_db_open(txn, "txs_pruned", plain, m_txs_pruned, "Failed to open db handle for m_txs_pruned");
  lmdb_db_open(txn, "txs_prunable", plain, m_txs_prunable, "Failed to open db handle for m_txs_prunable");
  lmdb_db_open(txn, "txs_prunable_hash", dupfixed, m_txs_prunable_hash, "Failed to open db handle for m_txs_prunable_hash");
  if (!read_only)
    lmdb_db_open(txn, "txs_prunable_tip", dupfixed, m_txs_prunable_tip, "Failed to open db handle for m_txs_prunable_tip");
  lmdb_db_open(txn, "tx_indices", dupfixed, m_tx_indices, "Failed to open db handle for m_tx_indices");
  lmdb_db_open(txn, "tx_outputs", plain, m_tx_outputs, "Failed to open db handle for m_tx_outputs");
  lmdb_db_open(txn, "output_txs", dupfixed, m_output_txs, "Failed to open db handle for m_output_txs");
  lmdb_db_open(txn, "output_amounts", dupfixed, m_output_amounts, "Failed to open db handle for m_output_amounts");
  lmdb_db_open(txn, "spent_keys", dupfixed, m_spent_keys, "Failed to open db handle for m_spent_keys");
  lmdb_db_open(txn, "txpool_meta", MDB_CREATE, m_txpool_meta, "Failed to open db handle for m_txpool_meta");
  lmdb_db_open(txn, "txpool_blob", MDB_CREATE, m_txpool_blob, "Failed to open db handle for m_txpool_blob");
  lmdb_db_open(txn, "alt_blocks", MDB_CREATE, m_alt_blocks, "Failed to open db handle for m_alt_blocks");
  if (!read_only)
    lmdb_db_open(txn, "hf_starting_heights", MDB_CREATE, m_hf_starting_heights, "Failed to open db handle for m_hf_starting_heights");
  lmdb_db_open(txn, "hf_versions", plain, m_hf_versions, "Failed to open db handle for m_hf_versions");
  lmdb_db_open(txn, "properties", MDB_CREATE, m_properties, "Failed to open db handle for m_properties");

  mdb_set_dupsort(txn, m_spent_keys, compare_hash32);
  mdb_set_dupsort(txn, m_block_heights, compare_hash32);
  mdb_set_dupsort(txn, m_tx_indices, compare_hash32);
  mdb_set_dupsort(txn, m_output_amounts, compare_uint64);
  mdb_set_dupsort(txn, m_output_txs, compare_uint64);
  mdb_set_dupsort(txn, m_block_info, compare_uint64);
  if (!read_only)
    mdb_set_dupsort(txn, m_txs_prunable_tip, compare_uint64);
  mdb_set_compare(txn, m_txs_prunable, compare_uint64);
  mdb_set_dupsort(txn, m_txs_prunable_hash, compare_uint64);
  mdb_set_compare(txn, m_txpool_meta, compare_hash32);
  mdb_set_compare(txn, m_txpool_blob, compare_hash32);
  mdb_set_compare(txn, m_alt_blocks, compare_hash32);
  mdb_set_compare(txn, m_properties, compare_string);

  if (!read_only)
  {
    int res = mdb_drop(txn, m_hf_starting_heights, 1);
    if (res && res != MDB_NOTFOUND)
      throw0(DB_ERROR(with_lmdb("Failed to drop m_hf_starting_heights: ", res).c_str()));
  }
}

void DeradizeraRADI::open(const std::string& folder, int db_flags)
{
  RECORDS_TRACE("open");
  if (m_is_open)
    throw0(DB_OPEN_FAILURE("Attempted to open db, but it's already open"));

  check_store_folder(folder);

  std::optional<bool> hdd = tools::is_hdd(folder.c_str());
  if (hdd && *hdd)
    LOG_CAT_RED(orvik::log::level_warning, "global",
                "The blockchain is on a rotating drive: this will be very slow, use an SSD if possible");

  m_store_folder = folder;

  // Whatever a later step raises, the environment made here is closed again.
  struct env_closer
  {
    MDB_env*& env;
    bool keep = false;
    ~env_closer()
    {
      if (!keep && env)
      {
        mdb_env_close(env);
        env = nullptr;
      }
    }
  } closer{m_environment};

  create_environment(folder, db_flags);
  const bool read_only = db_flags & STORE_OPEN_READ_ONLY;

  mdb_txn_safe txn;
  if (int res = mdb_txn_begin(m_environment, nullptr, read_only ? MDB_RDONLY : 0, txn))
    throw0(DB_ERROR(with_lmdb("Failed to create a transaction for the db: ", res).c_str()));

  m_tvrl_policy.open_tables(txn, read_only);

  open_store_tables(txn, read_only);

  MDB_stat db_stats;
  if (int res = mdb_stat(txn, m_blocks, &db_stats))
    throw0(DB_ERROR(with_lmdb("Failed to query m_blocks: ", res).c_str()));
  const std::uint64_t chain_height = db_stats.ms_entries;
  LOG_DEBUG_CAT(RECORDS_CAT, "Setting m_height to: " << chain_height);

  auto leave_closed = [&](bool incompatible) {
    txn.abort();
    mdb_env_close(m_environment);
    m_environment = nullptr;
    m_is_open = false;
    if (incompatible)
    {
      LOG_FATAL_CAT(RECORDS_CAT, "Existing lmdb database is incompatible with this version.");
      LOG_FATAL_CAT(RECORDS_CAT, "Please delete the existing database and resync.");
    }
  };

  char version_key_text[] = "version";
  MDB_val k = {sizeof(version_key_text), version_key_text};
  MDB_val v;
  int res = mdb_get(txn, m_properties, &k, &v);
  if (res == 0)
  {
    std::uint32_t db_version = 0;
    if (v.mv_size >= sizeof(db_version))
      std::memcpy(&db_version, v.mv_data, sizeof(db_version));
    if (db_version > chain_store_schema_version)
    {
      LOG_WARNING_CAT(RECORDS_CAT, "Existing lmdb database was made by a later version (" << db_version
                                    << "). We don't know how it will change yet.");
      leave_closed(true);
      return;
    }
    if (db_version < chain_store_schema_version)
    {
      if (read_only)
      {
        leave_closed(false);
        LOG_FATAL_CAT(RECORDS_CAT, "Existing lmdb database needs to be converted, which cannot be done on a read-only database.");
        LOG_FATAL_CAT(RECORDS_CAT, "Please run pellard once to convert the database.");
        return;
      }
      txn.commit();
      closer.keep = true;
      m_is_open = true;
      try
      {
        migrate(db_version);
      }
      catch (...)
      {
        // A store left half-migrated is not usable: close it; the next open resumes.
        if (m_batch_running)
        {
          try { batch_abort(); }
          catch (...) {}
        }
        m_thread_reads.reset();
        m_is_open = false;
        mdb_env_close(m_environment);
        m_environment = nullptr;
        throw;
      }
      return;
    }
  }
  else if (res == MDB_NOTFOUND)
  {
    if (chain_height > 0)
    {
      leave_closed(true);
      return;
    }
  }
  else
    throw0(DB_ERROR(with_lmdb("Failed to read the database version: ", res).c_str()));

  if (!read_only && chain_height == 0)
  {
    std::uint32_t version = chain_store_schema_version;
    MDB_val vv = {sizeof(version), &version};
    if (mdb_put(txn, m_properties, &k, &vv, 0))
    {
      leave_closed(false);
      LOG_ERROR_CAT(RECORDS_CAT, "Failed to write version to database.");
      return;
    }
  }

  txn.commit();
  closer.keep = true;
  m_is_open = true;
}

void DeradizeraRADI::close()
{
  RECORDS_TRACE("close");
  if (m_batch_running)
  {
    LOG_TRACE_CAT(RECORDS_CAT, "close() first calling batch_abort() due to active batch transaction");
    batch_abort();
  }
  sync();
  m_thread_reads.reset();
  mdb_env_close(m_environment);
  m_environment = nullptr;
  m_is_open = false;
}

void DeradizeraRADI::reset()
{
  RECORDS_TRACE("reset");
  check_open();
  mdb_txn_safe txn;
  int res = mdb_txn_begin(m_environment, nullptr, 0, txn);
  if (res == MDB_MAP_RESIZED)
  {
    lmdb_resized(m_environment, 1);
    res = mdb_txn_begin(m_environment, nullptr, 0, txn);
  }
  if (res)
    throw0(DB_ERROR(with_lmdb("Failed to create a transaction for the db: ", res).c_str()));
  const std::pair<MDB_dbi, const char*> tables[] = {
      {m_blocks, "m_blocks"}, {m_block_info, "m_block_info"}, {m_block_heights, "m_block_heights"},
      {m_txs_pruned, "m_txs_pruned"}, {m_txs_prunable, "m_txs_prunable"}, {m_txs_prunable_hash, "m_txs_prunable_hash"},
      {m_txs_prunable_tip, "m_txs_prunable_tip"}, {m_tx_indices, "m_tx_indices"}, {m_tx_outputs, "m_tx_outputs"},
      {m_output_txs, "m_output_txs"}, {m_output_amounts, "m_output_amounts"}, {m_spent_keys, "m_spent_keys"}};
  for (const auto& t : tables)
    if (int r = mdb_drop(txn, t.first, 0))
      throw0(DB_ERROR(with_lmdb(std::string("Failed to drop ") + t.second + ": ", r).c_str()));
  (void)mdb_drop(txn, m_hf_starting_heights, 0);
  if (int r = mdb_drop(txn, m_hf_versions, 0))
    throw0(DB_ERROR(with_lmdb("Failed to drop m_hf_versions: ", r).c_str()));
  if (int r = mdb_drop(txn, m_properties, 0))
    throw0(DB_ERROR(with_lmdb("Failed to drop m_properties: ", r).c_str()));
  m_tvrl_policy.empty_tables(txn);
  char key_text[] = "version";
  MDB_val k = {sizeof(key_text), key_text};
  std::uint32_t version = chain_store_schema_version;
  MDB_val v = {sizeof(version), &version};
  if (int r = mdb_put(txn, m_properties, &k, &v, 0))
    throw0(DB_ERROR(with_lmdb("Failed to write version to database: ", r).c_str()));
  txn.commit();
  m_recent_weight_sum = 0;
  m_recent_block_count = 0;
}

// ---- files and facts ----

void DeradizeraRADI::sync()
{
  RECORDS_TRACE("sync");
  check_open();
  if (is_read_only())
    return;
  if (int res = mdb_env_sync(m_environment, 1))
    throw0(DB_ERROR(with_lmdb("Failed to sync database: ", res).c_str()));
}

void DeradizeraRADI::safesyncmode(bool onoff)
{
  LOG_INFO_CAT(RECORDS_CAT, "switching safe mode " << (onoff ? "on" : "off"));
  mdb_env_set_flags(m_environment, MDB_NOSYNC | MDB_MAPASYNC, !onoff);
}

std::vector<std::string> DeradizeraRADI::get_filenames() const
{
  RECORDS_TRACE("get_filenames");
  boost::filesystem::path folder(m_store_folder);
  return {(folder / "data.mdb").string(), (folder / "lock.mdb").string()};
}

bool DeradizeraRADI::remove_data_file(const std::string& folder) const
{
  const std::string filename = folder + "/data.mdb";
  try
  {
    boost::filesystem::remove(filename);
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(RECORDS_CAT, "Failed to remove " << filename << ": " << e.what());
    return false;
  }
  return true;
}

std::string DeradizeraRADI::get_db_name() const
{
  RECORDS_TRACE("get_db_name");
  return "lmdb";
}

bool DeradizeraRADI::is_read_only() const
{
  unsigned int flags;
  if (int res = mdb_env_get_flags(m_environment, &flags))
    throw0(DB_ERROR(with_lmdb("Error getting database environment info: ", res).c_str()));
  return flags & MDB_RDONLY;
}

std::uint64_t DeradizeraRADI::get_database_size() const
{
  boost::system::error_code ec;
  auto size = boost::filesystem::file_size(boost::filesystem::path(m_store_folder) / "data.mdb", ec);
  return ec ? 0 : std::uint64_t(size);
}

// ---- transactions ----

bool DeradizeraRADI::block_rtxn_start(MDB_txn** mtxn, mdb_txn_cursors** mcur) const
{
  if (m_write_txn && m_write_owner == std::this_thread::get_id())
  {
    *mtxn = m_write_txn->m_txn;
    *mcur = const_cast<mdb_txn_cursors*>(&m_write_cursors);
    return false;
  }
  mdb_threadinfo* tinfo = m_thread_reads.get();
  if (tinfo && tinfo->m_read_txn && mdb_txn_env(tinfo->m_read_txn) == m_environment)
  {
    if (tinfo->m_read_flags[0])
    {
      *mtxn = tinfo->m_read_txn;
      *mcur = &tinfo->m_read_cursors;
      return false;
    }
    int res = mdb_txn_renew(tinfo->m_read_txn);
    if (res == MDB_MAP_RESIZED)
    {
      lmdb_resized(m_environment, 1);
      res = mdb_txn_renew(tinfo->m_read_txn);
    }
    if (res)
      throw0(DB_ERROR_TXN_START(with_lmdb("Failed to renew a read transaction for the db: ", res).c_str()));
  }
  else
  {
    m_thread_reads.reset(new mdb_threadinfo);
    tinfo = m_thread_reads.get();
    int res = mdb_txn_begin(m_environment, nullptr, MDB_RDONLY, &tinfo->m_read_txn);
    if (res == MDB_MAP_RESIZED)
    {
      lmdb_resized(m_environment, 1);
      res = mdb_txn_begin(m_environment, nullptr, MDB_RDONLY, &tinfo->m_read_txn);
    }
    if (res)
    {
      tinfo->m_read_txn = nullptr;
      throw0(DB_ERROR_TXN_START(with_lmdb("Failed to create a read transaction for the db: ", res).c_str()));
    }
  }
  tinfo->m_read_flags[0] = true;
  *mtxn = tinfo->m_read_txn;
  *mcur = &tinfo->m_read_cursors;
  RECORDS_TRACE("block_rtxn_start");
  return true;
}

bool DeradizeraRADI::block_rtxn_start() const
{
  MDB_txn* mtxn;
  mdb_txn_cursors* mcur;
  mdb_txn_safe holder;
  bool ret = block_rtxn_start(&mtxn, &mcur);
  if (ret)
  {
    mdb_txn_safe::increment_txns(1);
    ++m_thread_reads->m_guard_reads;
  }
  return ret;
}

void DeradizeraRADI::end_guard_read(const char* caller) const
{
  RECORDS_TRACE(caller);
  mdb_threadinfo* tinfo = m_thread_reads.get();
  // An end without a begin would reset a snapshot another scope still reads in, and
  // take the count below the truth: a map growth would then wait forever.
  if (!tinfo || tinfo->m_guard_reads == 0)
  {
    LOG_WARNING_CAT(RECORDS_CAT, caller << ": no read transaction of this thread to end");
    return;
  }
  mdb_txn_reset(tinfo->m_read_txn);
  tinfo->clear_flags();
  --tinfo->m_guard_reads;
  mdb_txn_safe::increment_txns(-1);
}

void DeradizeraRADI::block_rtxn_stop() const { end_guard_read("block_rtxn_stop"); }

void DeradizeraRADI::block_rtxn_abort() const { end_guard_read("block_rtxn_abort"); }

void DeradizeraRADI::block_wtxn_start()
{
  RECORDS_TRACE("block_wtxn_start");
  if (m_batch_running)
  {
    if (m_write_owner != std::this_thread::get_id())
      throw0(DB_ERROR_TXN_START((std::string("Attempted to start new write txn when batch txn already exists in ") + "block_wtxn_start").c_str()));
    if (!m_write_txn || m_write_txn->m_invalidated)
      throw0(DB_ERROR_TXN_START("Attempted to write in an unavailable or invalidated LMDB batch"));
    return;
  }
  if (m_write_txn)
    throw0(DB_ERROR_TXN_START((std::string("Attempted to start new write txn when write txn already exists in ") + "block_wtxn_start").c_str()));
  // The map can grow only while this process has no transaction open, so the block
  // writer's check at every 1024th height is made here, before the write transaction.
  if (height() % 1024 == 0 && need_resize())
  {
    LOG_WARNING_CAT(RECORDS_CAT, "LMDB memory map needs to be resized, doing that now.");
    do_resize();
  }
  m_write_owner = std::this_thread::get_id();
  m_write_txn = new mdb_txn_safe();
  int res = mdb_txn_begin(m_environment, nullptr, 0, *m_write_txn);
  if (res == MDB_MAP_RESIZED)
  {
    lmdb_resized(m_environment, 1);
    res = mdb_txn_begin(m_environment, nullptr, 0, *m_write_txn);
  }
  if (res)
  {
    delete m_write_txn;
    m_write_txn = nullptr;
    throw0(DB_ERROR_TXN_START(with_lmdb("Failed to create a transaction for the db: ", res).c_str()));
  }
  forget_write_txn_state();
  if (mdb_threadinfo* tinfo = m_thread_reads.get())
  {
    if (tinfo->m_read_flags[0])
      mdb_txn_reset(tinfo->m_read_txn);
    tinfo->clear_flags();
  }
}

void DeradizeraRADI::block_wtxn_stop()
{
  RECORDS_TRACE("block_wtxn_stop");
  if (!m_write_txn)
    throw0(DB_ERROR_TXN_START((std::string("Attempted to stop write txn when no such txn exists in ") + "block_wtxn_stop").c_str()));
  if (m_write_owner != std::this_thread::get_id())
    throw0(DB_ERROR_TXN_START((std::string("Attempted to stop write txn from the wrong thread in ") + "block_wtxn_stop").c_str()));
  if (m_batch_running)
    return;
  std::uint64_t t1 = steady_ms_now();
  m_write_txn->commit();
  time_commit1 += steady_ms_now() - t1;
  delete m_write_txn;
  m_write_txn = nullptr;
  forget_write_txn_state();
}

void DeradizeraRADI::block_wtxn_abort()
{
  RECORDS_TRACE("block_wtxn_abort");
  if (!m_write_txn)
    throw0(DB_ERROR_TXN_START((std::string("Attempted to abort write txn when no such txn exists in ") + "block_wtxn_abort").c_str()));
  if (m_write_owner != std::this_thread::get_id())
    throw0(DB_ERROR_TXN_START((std::string("Attempted to abort write txn from the wrong thread in ") + "block_wtxn_abort").c_str()));
  if (m_batch_running)
    return;
  delete m_write_txn;
  m_write_txn = nullptr;
  forget_write_txn_state();
}

void DeradizeraRADI::invalidate_batch()
{
  if (m_batch_running && m_write_txn && m_write_owner == std::this_thread::get_id())
    m_write_txn->m_invalidated = true;
}

bool DeradizeraRADI::lock()
{
  RECORDS_TRACE("lock");
  check_open();
  return false;
}

void DeradizeraRADI::unlock()
{
  RECORDS_TRACE("unlock");
  check_open();
}

// ---- batches ----

bool DeradizeraRADI::batch_start(std::uint64_t batch_num_blocks, std::uint64_t batch_bytes)
{
  RECORDS_TRACE("batch_start");
  if (!m_batch_mode)
    throw0(DB_ERROR("batch transactions not enabled"));
  if (m_batch_running)
    return false;
  if (m_batch_txn_holder)
    return false;
  if (m_write_txn)
    throw0(DB_ERROR("batch transaction attempted, but m_write_txn already in use"));
  check_open();
  m_write_owner = std::this_thread::get_id();
  check_and_resize_for_batch(batch_num_blocks, batch_bytes);

  m_batch_txn_holder.reset(new mdb_txn_safe());
  int res = mdb_txn_begin(m_environment, nullptr, 0, *m_batch_txn_holder);
  if (res == MDB_MAP_RESIZED)
  {
    lmdb_resized(m_environment, 1);
    res = mdb_txn_begin(m_environment, nullptr, 0, *m_batch_txn_holder);
  }
  if (res)
  {
    m_batch_txn_holder.reset();
    throw0(DB_ERROR(with_lmdb("Failed to create a transaction for the db: ", res).c_str()));
  }
  m_batch_txn_holder->m_batch_marker = true;
  m_batch_running = true;
  m_write_txn = m_batch_txn_holder.get();
  forget_write_txn_state();
  if (mdb_threadinfo* tinfo = m_thread_reads.get())
  {
    if (tinfo->m_read_flags[0])
      mdb_txn_reset(tinfo->m_read_txn);
    tinfo->clear_flags();
  }
  LOG_TRACE_CAT(RECORDS_CAT, "batch transaction: begin");
  return true;
}

// Ending a batch needs one running, owned by this thread, on an open store.
void DeradizeraRADI::check_batch_owned() const
{
  if (!m_batch_mode)
    throw0(DB_ERROR("batch transactions not enabled"));
  if (!m_batch_running || !m_batch_txn_holder)
    throw1(DB_ERROR("batch transaction not in progress"));
  if (m_write_owner != std::this_thread::get_id())
    throw1(DB_ERROR("batch transaction owned by other thread"));
  check_open();
}

void DeradizeraRADI::batch_commit()
{
  RECORDS_TRACE("batch_commit");
  check_batch_owned();
  LOG_TRACE_CAT(RECORDS_CAT, "batch transaction: committing...");
  std::uint64_t t1 = steady_ms_now();
  m_write_txn->commit();
  time_commit1 += steady_ms_now() - t1;
  LOG_TRACE_CAT(RECORDS_CAT, "batch transaction: committed");
  cleanup_batch();
}

void DeradizeraRADI::batch_stop()
{
  RECORDS_TRACE("batch_stop");
  check_batch_owned();
  LOG_TRACE_CAT(RECORDS_CAT, "batch transaction: committing...");
  std::uint64_t t1 = steady_ms_now();
  try
  {
    m_write_txn->commit();
    time_commit1 += steady_ms_now() - t1;
    cleanup_batch();
  }
  catch (...)
  {
    cleanup_batch();
    throw;
  }
  LOG_TRACE_CAT(RECORDS_CAT, "batch transaction: end");
}

void DeradizeraRADI::batch_abort()
{
  RECORDS_TRACE("batch_abort");
  check_batch_owned();
  m_write_txn = nullptr;
  m_batch_txn_holder->abort();
  m_batch_txn_holder.reset();
  m_batch_running = false;
  forget_write_txn_state();
  LOG_TRACE_CAT(RECORDS_CAT, "batch transaction: aborted");
}

void DeradizeraRADI::cleanup_batch()
{
  m_write_txn = nullptr;
  m_batch_txn_holder.reset();
  m_batch_running = false;
  forget_write_txn_state();
}

void DeradizeraRADI::set_batch_transactions(bool enabled)
{
  RECORDS_TRACE("set_batch_transactions");
  if (enabled && m_batch_mode)
    LOG_INFO_CAT(RECORDS_CAT, "batch transaction mode already enabled, but asked to enable batch mode");
  m_batch_mode = enabled;
  LOG_INFO_CAT(RECORDS_CAT, "batch transactions " << (enabled ? "enabled" : "disabled"));
}

// ---- map growth ----

bool DeradizeraRADI::need_resize(std::uint64_t threshold_size) const
{
  RECORDS_TRACE("need_resize");
  MDB_envinfo mei;
  mdb_env_info(m_environment, &mei);
  MDB_stat mst;
  mdb_env_stat(m_environment, &mst);
  const std::uint64_t size_used = std::uint64_t(mst.ms_psize) * mei.me_last_pgno;
  const std::uint64_t map_size = mei.me_mapsize;
  LOG_DEBUG_CAT(RECORDS_CAT, "DB map size:     " << map_size);
  LOG_DEBUG_CAT(RECORDS_CAT, "Space used:      " << size_used);
  LOG_DEBUG_CAT(RECORDS_CAT, "Space remaining: " << map_size - size_used);
  LOG_DEBUG_CAT(RECORDS_CAT, "Size threshold:  " << threshold_size);
  char line[96];
  std::snprintf(line, sizeof(line), "Percent used: %.04f  Percent threshold: %.04f",
                100.0 * double(size_used) / double(map_size), 100.0 * double(RESIZE_PERCENT));
  LOG_DEBUG_CAT(RECORDS_CAT, line);
  if (threshold_size > 0)
  {
    if (map_size - size_used < threshold_size)
    {
      LOG_INFO_CAT(RECORDS_CAT, "Threshold met (size-based)");
      return true;
    }
    return false;
  }
  if (double(size_used) / double(map_size) > double(RESIZE_PERCENT))
  {
    LOG_INFO_CAT(RECORDS_CAT, "Threshold met (percent-based)");
    return true;
  }
  return false;
}

void DeradizeraRADI::do_resize(std::uint64_t increase) { (void)grow_map(increase); }

bool DeradizeraRADI::grow_map(std::uint64_t increase)
{
  RECORDS_TRACE("do_resize");
  std::lock_guard<std::recursive_mutex> lock(m_store_lock);
  std::uint64_t available = 0;
  const bool known = s_free_space_query ? s_free_space_query(m_store_folder, available)
                                        : default_free_space(m_store_folder, available);
  if (known)
  {
    if (available < ONE_GIB)
    {
      LOG_ERROR_CAT(RECORDS_CAT, "!! WARNING: Insufficient free space to extend database !!: " << (available >> 20)
                                  << " MB available, " << 1024 << " MB needed");
      return false;
    }
  }
  else
    LOG_WARNING_CAT(RECORDS_CAT, "Unable to query free disk space.");

  MDB_envinfo mei;
  mdb_env_info(m_environment, &mei);
  MDB_stat mst;
  mdb_env_stat(m_environment, &mst);
  const std::uint64_t old_size = mei.me_mapsize;
  std::uint64_t new_size = old_size + (increase ? increase : ONE_GIB);

  // Refuse before closing the gate, so a refusal never leaves it closed.
  if (m_write_txn)
  {
    if (m_batch_running)
      throw0(DB_ERROR("lmdb resizing not yet supported when batch transactions enabled!"));
    throw0(DB_ERROR("attempting resize with write transaction in progress, this should not happen!"));
  }
  mdb_txn_safe::prevent_new_txns();
  gate_reopener reopen;
  mdb_txn_safe::wait_no_active_txns();

  // LMDB wants a whole number of pages.
  const std::uint64_t page = mst.ms_psize;
  new_size = (new_size + page - 1) / page * page;
  if (int res = mdb_env_set_mapsize(m_environment, new_size))
    throw0(DB_ERROR(with_lmdb("Failed to set new mapsize: ", res).c_str()));
  LOG_INFO_CAT("global", "LMDB Mapsize increased." << "  Old: " << (old_size >> 20) << "MiB" << ", New: "
                                                   << (new_size >> 20) << "MiB");
  return true;
}

std::uint64_t DeradizeraRADI::get_estimated_batch_size(std::uint64_t batch_num_blocks, std::uint64_t batch_bytes) const
{
  RECORDS_TRACE("get_estimated_batch_size");
  const float num_blocks = float(batch_num_blocks);
  std::uint64_t threshold_size = 0;
  const std::uint64_t min_block_size = 4 * 1024;
  std::uint64_t block_stop = 0;
  const std::uint64_t m_height = height();
  if (m_height > 1)
    block_stop = m_height - 1;
  std::uint64_t block_start = 0;
  const std::uint64_t num_prev_blocks = 500;
  if (block_stop >= num_prev_blocks)
    block_start = block_stop - num_prev_blocks + 1;
  LOG_DEBUG_CAT(RECORDS_CAT, "[" << __func__ << "] " << "m_height: " << m_height << "  block_start: " << block_start
                              << "  block_stop: " << block_stop);
  std::uint64_t avg_block_size = 0;
  if (batch_bytes)
    avg_block_size = std::max(batch_bytes / batch_num_blocks, min_block_size);
  else if (m_height == 0)
  {
    LOG_DEBUG_CAT(RECORDS_CAT, "No existing blocks to check for average block size");
    avg_block_size = min_block_size;
  }
  else if (m_recent_block_count < num_prev_blocks)
  {
    std::uint64_t total = 0;
    std::uint32_t count = 0;
    {
      // One snapshot for the whole sample.
      mdb_txn_safe holder(!reads_in_own_write_txn());
      MDB_txn* txn;
      mdb_txn_cursors* cursors;
      if (block_rtxn_start(&txn, &cursors))
        holder.m_thread_info = m_thread_reads.get();
      else
        holder.uncheck();
      for (std::uint64_t h = block_start; h <= block_stop; ++h)
      {
        total += get_block_weight(h);
        ++count;
      }
    }
    avg_block_size = total / (count ? count : 1);
    LOG_DEBUG_CAT(RECORDS_CAT, "average block size across recent " << count << " blocks: " << avg_block_size);
    avg_block_size = std::max(avg_block_size, min_block_size);
  }
  else
  {
    avg_block_size = m_recent_weight_sum / m_recent_block_count;
    LOG_DEBUG_CAT(RECORDS_CAT, "average block size across recent " << m_recent_block_count << " blocks: " << avg_block_size);
    m_recent_weight_sum = 0;
    m_recent_block_count = 0;
    avg_block_size = std::max(avg_block_size, min_block_size);
  }
  LOG_DEBUG_CAT(RECORDS_CAT, "estimated average block size for batch: " << avg_block_size);
  float factor;
  if (num_blocks < 5000.0f / 1.7f)
    factor = 5000.0f;
  else
    factor = 1.7f * num_blocks;
  float estimate = float(avg_block_size) * 4.5f;
  estimate = estimate * factor;
  threshold_size = std::uint64_t(estimate);
  return threshold_size;
}

void DeradizeraRADI::check_and_resize_for_batch(std::uint64_t batch_num_blocks, std::uint64_t batch_bytes)
{
  RECORDS_TRACE("check_and_resize_for_batch");
  LOG_TRACE_CAT(RECORDS_CAT, "[" << __func__ << "] " << "checking DB size");
  std::uint64_t threshold_size = 0;
  std::uint64_t increase_size = 0;
  if (batch_num_blocks > 0)
  {
    threshold_size = get_estimated_batch_size(batch_num_blocks, batch_bytes);
    LOG_DEBUG_CAT(RECORDS_CAT, "calculated batch size: " << threshold_size);
    increase_size = std::max(threshold_size, HALF_GIB);
    LOG_DEBUG_CAT(RECORDS_CAT, "increase size: " << increase_size);
  }
  if (need_resize(threshold_size))
  {
    LOG_INFO_CAT("global", "[batch] DB resize needed");
    // A batch that starts without the room it needs fails later on a full map, half written.
    if (!grow_map(increase_size))
      throw0(DB_ERROR("Insufficient free space to extend database for a batch"));
  }
}

// ---- whole blocks ----

std::uint64_t DeradizeraRADI::add_block(const block_with_blob& blk, std::size_t block_weight,
                                        std::uint64_t long_term_block_weight, const difficulty_type& cumulative_difficulty,
                                        std::uint64_t coins_generated, const std::vector<tx_with_blob>& txs)
{
  RECORDS_TRACE("add_block");
  check_open();
  const std::uint64_t m_height = height();
  // Under the write transaction a resize is refused; block_wtxn_start has grown the map.
  if (m_height % 1024 == 0 && !m_batch_running && !m_write_txn)
  {
    if (need_resize())
    {
      LOG_WARNING_CAT(RECORDS_CAT, "LMDB memory map needs to be resized, doing that now.");
      do_resize();
    }
  }
  try
  {
    BlockchainDB::add_block(blk, block_weight, long_term_block_weight, cumulative_difficulty, coins_generated, txs);
  }
  catch (const DB_ERROR_TXN_START&)
  {
    throw;
  }
  catch (...)
  {
    // Part of the block may be in the batch already: it must not be committed.
    invalidate_batch();
    throw;
  }
  return m_height + 1;
}

std::uint64_t DeradizeraRADI::height() const
{
  RECORDS_TRACE("height");
  check_open();
  if (m_reindexing)
    return m_reindex_height;
  write_txn_counts* counts = own_write_counts();
  if (counts && counts->height_known)
    return counts->height;
  mdb_txn_safe holder(!counts);
  MDB_txn* txn;
  mdb_txn_cursors* cursors;
  if (block_rtxn_start(&txn, &cursors))
    holder.m_thread_info = m_thread_reads.get();
  else
    holder.uncheck();
  MDB_stat db_stats;
  if (int res = mdb_stat(txn, m_blocks, &db_stats))
    throw0(DB_ERROR(with_lmdb("Failed to query m_blocks: ", res).c_str()));
  if (counts)
  {
    counts->height = db_stats.ms_entries;
    counts->height_known = true;
  }
  return db_stats.ms_entries;
}

MDB_cursor* DeradizeraRADI::read_cursor(mdb_txn_cursors* cursors, bool is_write_set, int slot, MDB_txn* txn) const
{
  static const MDB_dbi DeradizeraRADI::*const handles[cursor_count] = {
      &DeradizeraRADI::m_blocks, &DeradizeraRADI::m_block_heights, &DeradizeraRADI::m_block_info,
      &DeradizeraRADI::m_output_txs, &DeradizeraRADI::m_output_amounts, &DeradizeraRADI::m_txs,
      &DeradizeraRADI::m_txs_pruned, &DeradizeraRADI::m_txs_prunable, &DeradizeraRADI::m_txs_prunable_hash,
      &DeradizeraRADI::m_txs_prunable_tip, &DeradizeraRADI::m_tx_indices, &DeradizeraRADI::m_tx_outputs,
      &DeradizeraRADI::m_spent_keys, &DeradizeraRADI::m_txpool_meta, &DeradizeraRADI::m_txpool_blob,
      &DeradizeraRADI::m_alt_blocks, &DeradizeraRADI::m_hf_versions, &DeradizeraRADI::m_properties};
  MDB_cursor*& c = cursors->m_cursors[slot];
  mdb_threadinfo* tinfo = is_write_set ? nullptr : m_thread_reads.get();
  if (!c)
  {
    if (int res = mdb_cursor_open(txn, this->*handles[slot], &c))
    {
      c = nullptr;
      throw0(DB_ERROR(with_lmdb("Failed to open cursor: ", res).c_str()));
    }
    if (tinfo)
      tinfo->m_read_flags[slot + 1] = true;
  }
  else if (tinfo && !tinfo->m_read_flags[slot + 1])
  {
    if (int res = mdb_cursor_renew(txn, c))
      throw0(DB_ERROR(with_lmdb("Failed to renew cursor: ", res).c_str()));
    tinfo->m_read_flags[slot + 1] = true;
  }
  return c;
}

std::size_t DeradizeraRADI::get_block_weight(std::uint64_t height) const
{
  RECORDS_TRACE("get_block_weight");
  check_open();
  mdb_txn_safe holder(!reads_in_own_write_txn());
  MDB_txn* txn;
  mdb_txn_cursors* cursors;
  if (block_rtxn_start(&txn, &cursors))
    holder.m_thread_info = m_thread_reads.get();
  else
    holder.uncheck();
  MDB_cursor* cur = read_cursor(cursors, cursors == &m_write_cursors, cursor_block_info, txn);
  MDB_val v = {sizeof(height), &height};
  MDB_val zk = lmdb_records::zerokval;
  int res = mdb_cursor_get(cur, &zk, &v, MDB_GET_BOTH);
  if (res == MDB_NOTFOUND)
    throw0(BLOCK_DNE((std::string("Attempt to get block size from height ") + std::to_string(height) +
                      " failed -- block size not in db").c_str()));
  if (res)
    throw0(DB_ERROR("Error attempting to retrieve a block size from the db"));
  std::uint64_t weight;
  if (v.mv_size < 24 + sizeof(weight))
    throw0(DB_ERROR("Stored record is shorter than its layout"));
  std::memcpy(&weight, static_cast<const char*>(v.mv_data) + 24, sizeof(weight));
  return weight;
}

void DeradizeraRADI::check_hard_fork_info() {}

BlockchainDB* new_db() { return new DeradizeraRADI(true); }

} // namespace zazorededa
