// The LMDB chain store engine on real environments in temporary folders.
#include <gtest/gtest.h>

#include <lmdb.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>

#include "store_test_support.h"
#include "blockchain_db/blockchain_db.h"
#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "log_capture.h"
#include "test_paths.h"

using namespace zazorededa;

namespace {

using store_test::temp_dir;
using store_test::run;

std::uint64_t map_size(MDB_env* env)
{
  MDB_envinfo mei;
  mdb_env_info(env, &mei);
  return mei.me_mapsize;
}

// Writes a raw record into "blocks" in a transaction of its own (another writer).
void raw_put_block(MDB_env* env, std::uint64_t height)
{
  MDB_txn* txn;
  ASSERT_EQ(0, mdb_txn_begin(env, nullptr, 0, &txn));
  MDB_dbi dbi;
  ASSERT_EQ(0, mdb_dbi_open(txn, "blocks", MDB_INTEGERKEY, &dbi));
  MDB_val k = {sizeof(height), &height}, v = {3, (void*)"abc"};
  ASSERT_EQ(0, mdb_put(txn, dbi, &k, &v, 0));
  ASSERT_EQ(0, mdb_txn_commit(txn));
}

// Writes a "version" record of the given value into a store folder.
void write_version(const std::string& folder, std::uint32_t version, bool with_block)
{
  MDB_env* env;
  mdb_env_create(&env);
  mdb_env_set_maxdbs(env, 32);
  ASSERT_EQ(0, mdb_env_open(env, folder.c_str(), 0, 0644));
  MDB_txn* txn;
  mdb_txn_begin(env, nullptr, 0, &txn);
  MDB_dbi props;
  ASSERT_EQ(0, mdb_dbi_open(txn, "properties", MDB_CREATE, &props));
  char key[] = "version";
  MDB_val k = {sizeof(key), key}, v = {sizeof(version), &version};
  ASSERT_EQ(0, mdb_put(txn, props, &k, &v, 0));
  mdb_txn_commit(txn);
  mdb_env_close(env);
  if (with_block)
  {
    mdb_env_create(&env);
    mdb_env_set_maxdbs(env, 32);
    mdb_env_open(env, folder.c_str(), 0, 0644);
    MDB_txn* t2;
    mdb_txn_begin(env, nullptr, 0, &t2);
    MDB_dbi dbi;
    mdb_dbi_open(t2, "blocks", MDB_INTEGERKEY | MDB_CREATE, &dbi);
    std::uint64_t h = 0;
    MDB_val bk = {sizeof(h), &h}, bv = {1, (void*)"x"};
    mdb_put(t2, dbi, &bk, &bv, 0);
    mdb_txn_commit(t2);
    mdb_env_close(env);
  }
}

MDB_val val(const void* p, std::size_t n) { return MDB_val{n, const_cast<void*>(p)}; }

} // namespace

TEST(chain_store_exceptions, classes_and_texts)
{
  try { throw TX_DNE("missing"); }
  catch (const DB_EXCEPTION& e) { EXPECT_STREQ("missing", e.what()); }
  bool caught_as_error = false;
  try { throw DB_OPEN_FAILURE("x"); }
  catch (const DB_ERROR&) { caught_as_error = true; }
  catch (const DB_EXCEPTION&) {}
  EXPECT_FALSE(caught_as_error);
  DB_ERROR a("copy me");
  DB_ERROR b(a);
  EXPECT_STREQ("copy me", b.what());
}

TEST(chain_store_schema, comparators)
{
  unsigned char h1[32] = {}, h2[32] = {};
  h1[0] = 1;
  MDB_val a = val(h1, 32), b = val(h2, 32);
  EXPECT_EQ(1, DeradizeraRADI::compare_hash32(&a, &b));
  h2[31] = 1; // byte 31 decides over byte 0
  EXPECT_EQ(-1, DeradizeraRADI::compare_hash32(&a, &b));
  EXPECT_EQ(0, DeradizeraRADI::compare_hash32(&a, &a));

  std::uint64_t x[2] = {5, 99}, y[1] = {7};
  MDB_val ux = val(x, 16), uy = val(y, 8);
  EXPECT_EQ(-1, DeradizeraRADI::compare_uint64(&ux, &uy));
  EXPECT_EQ(1, DeradizeraRADI::compare_uint64(&uy, &ux));
  x[0] = 7;
  EXPECT_EQ(0, DeradizeraRADI::compare_uint64(&ux, &uy)); // trailing bytes are not read

  MDB_val v7 = val("version", 7), v8 = val("version", 8);
  EXPECT_EQ(-1, DeradizeraRADI::compare_string(&v7, &v8));
  EXPECT_EQ(1, DeradizeraRADI::compare_string(&v8, &v7));
  const char* keys[] = {"max_block_size", "pruning_seed", "txblk", "version"};
  for (int i = 0; i + 1 < 4; ++i)
  {
    MDB_val p = val(keys[i], strlen(keys[i]) + 1), q = val(keys[i + 1], strlen(keys[i + 1]) + 1);
    EXPECT_LT(DeradizeraRADI::compare_string(&p, &q), 0) << keys[i];
  }
}

TEST(chain_store_open, flags)
{
  EXPECT_EQ(0x810000u, DeradizeraRADI::open_env_flags(3));
  EXPECT_EQ(0x20000u, DeradizeraRADI::open_env_flags(12));
  EXPECT_EQ(0x2810000u, DeradizeraRADI::open_env_flags(18));
  EXPECT_EQ(0x990000u, DeradizeraRADI::open_env_flags(STORE_OPEN_FASTEST));
  EXPECT_EQ(0x800000u, DeradizeraRADI::open_env_flags(0));
}

TEST(chain_store_open, new_store_schema_and_map)
{
  temp_dir dir;
  const std::string folder = dir.path + "/sub/lmdb";
  std::unique_ptr<BlockchainDB> db(new_db());
  EXPECT_FALSE(db->is_open());
  EXPECT_EQ(0u, db->get_indexing_base());
  EXPECT_EQ("lmdb", db->get_db_name());
  db->open(folder, STORE_OPEN_FAST);
  ASSERT_TRUE(db->is_open());
  auto* lm = static_cast<DeradizeraRADI*>(db.get());
  EXPECT_EQ(1ULL << 30, map_size(lm->environment()));
  EXPECT_TRUE(lm->policy_tables_open());
  EXPECT_EQ(0u, db->height());
  EXPECT_FALSE(db->lock());
  EXPECT_FALSE(db->is_read_only());
  auto names = db->get_filenames();
  ASSERT_EQ(2u, names.size());
  EXPECT_EQ(folder + "/data.mdb", names[0]);
  db->close();
  EXPECT_FALSE(db->is_open());
  EXPECT_THROW(db->lock(), DB_ERROR);

  // Outside readers: table list and flags, and the version record.
  std::string stat = run("mdb_stat -a -e " + folder + " 2>&1");
  EXPECT_NE(std::string::npos, stat.find("Map size: 1073741824"));
  int tables = 0;
  for (std::size_t p = 0; (p = stat.find("Status of ", p)) != std::string::npos; ++p)
    ++tables;
  EXPECT_EQ(21 + 1, tables); // the named tables plus the main table
  EXPECT_EQ(std::string::npos, stat.find("hf_starting_heights"));
  std::string dump = run("mdb_dump -s properties " + folder + " 2>&1");
  EXPECT_NE(std::string::npos, dump.find(" 76657273696f6e00\n 05000000\n")) << dump;
  std::string info = run("mdb_dump -s block_info " + folder + " 2>&1");
  EXPECT_NE(std::string::npos, info.find("dupsort=1")) << info;
  EXPECT_NE(std::string::npos, info.find("integerkey=1"));
  EXPECT_NE(std::string::npos, info.find("dupfixed=1"));
  std::string checker = run(std::string(TAVREL_PYTHON) + " " + test_paths::source("/tests/blockchain_db/schema_check.py ") + folder + " 2>&1");
  EXPECT_NE(std::string::npos, checker.find("schema ok")) << checker;

  // Reopened read-only: opens, answers read-only, sync does nothing.
  db->open(folder, STORE_OPEN_READ_ONLY);
  ASSERT_TRUE(db->is_open());
  EXPECT_TRUE(db->is_read_only());
  db->sync();
  db->close();
  EXPECT_GT(db->get_database_size(), 0u);
}

TEST(chain_store_open, refusals)
{
  temp_dir dir;
  {
    // Stray LMDB files in the parent folder.
    std::ofstream(dir.path + "/lock.mdb") << "x";
    DeradizeraRADI db;
    EXPECT_THROW(db.open(dir.path + "/lmdb", 0), DB_ERROR);
    EXPECT_FALSE(db.is_open());
    ::unlink((dir.path + "/lock.mdb").c_str());
  }
  {
    const std::string f = dir.path + "/v6";
    boost::filesystem::create_directories(f);
    write_version(f, 6, false);
    log_capture cap("blockchain.db.lmdb:WARNING");
    DeradizeraRADI db;
    db.open(f, 0);
    EXPECT_FALSE(db.is_open());
    EXPECT_TRUE(cap.has("Existing lmdb database was made by a later version (6). We don't know how it will change yet."));
    EXPECT_TRUE(cap.has("Existing lmdb database is incompatible with this version."));
  }
  {
    const std::string f = dir.path + "/v3";
    boost::filesystem::create_directories(f);
    { DeradizeraRADI w; w.open(f, 0); } // a full store, then made older
    write_version(f, 3, false);
    log_capture cap("blockchain.db.lmdb:WARNING");
    DeradizeraRADI db;
    db.open(f, STORE_OPEN_READ_ONLY);
    EXPECT_FALSE(db.is_open());
    EXPECT_TRUE(cap.has("Existing lmdb database needs to be converted, which cannot be done on a read-only database."));
    EXPECT_TRUE(cap.has("Please run pellard once to convert the database."));
  }
  {
    const std::string f = dir.path + "/noversion";
    boost::filesystem::create_directories(f);
    write_version(f, 5, true);
    // Delete the version: blocks without a version are incompatible.
    MDB_env* env;
    mdb_env_create(&env);
    mdb_env_set_maxdbs(env, 32);
    mdb_env_open(env, f.c_str(), 0, 0644);
    MDB_txn* txn;
    mdb_txn_begin(env, nullptr, 0, &txn);
    MDB_dbi props;
    mdb_dbi_open(txn, "properties", 0, &props);
    char key[] = "version";
    MDB_val k = {sizeof(key), key};
    mdb_del(txn, props, &k, nullptr);
    mdb_txn_commit(txn);
    mdb_env_close(env);
    DeradizeraRADI db;
    db.open(f, 0);
    EXPECT_FALSE(db.is_open());
  }
  {
    DeradizeraRADI db;
    db.open(dir.path + "/twice", 0);
    EXPECT_THROW(db.open(dir.path + "/twice", 0), DB_OPEN_FAILURE);
  }
}

TEST(chain_store_transactions, read_snapshots_and_reader_slots)
{
  temp_dir dir;
  DeradizeraRADI db;
  db.open(dir.path, STORE_OPEN_FAST);
  const std::uint64_t base = mdb_txn_safe::num_active_txns;
  EXPECT_EQ(0u, db.height());
  EXPECT_EQ(base, mdb_txn_safe::num_active_txns.load());
  raw_put_block(db.environment(), 0);
  EXPECT_EQ(1u, db.height()); // renewed: sees the commit
  {
    db_rtxn_guard guard(&db);
    EXPECT_EQ(base + 1, mdb_txn_safe::num_active_txns.load());
    EXPECT_EQ(1u, db.height());
    std::thread([&] { raw_put_block(db.environment(), 1); }).join();
    EXPECT_EQ(1u, db.height()); // the guard keeps its snapshot
    {
      db_rtxn_guard inner(&db); // nested: does nothing
    }
    EXPECT_EQ(1u, db.height());
  }
  EXPECT_EQ(base, mdb_txn_safe::num_active_txns.load());
  EXPECT_EQ(2u, db.height());

  // One reader slot per live reading thread, none after they end.
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      db.height();
      db.height();
      ++ready;
      while (!go)
        std::this_thread::yield();
    });
  while (ready < 3)
    std::this_thread::yield();
  auto count_readers = [&] {
    std::string r = run("mdb_stat -r " + dir.path + " 2>&1");
    int n = 0;
    std::istringstream in(r);
    for (std::string line; std::getline(in, line);)
      if (line.find(" -") != std::string::npos && line.find("pid") == std::string::npos)
        ++n;
    return n;
  };
  const int with_threads = count_readers();
  go = true;
  for (auto& t : readers)
    t.join();
  const int after = count_readers();
  EXPECT_EQ(3, with_threads - after);
}

// A read guard made where the thread already reads or writes begins nothing; ending it
// early must neither uncount nor end the transaction the thread already has. Otherwise
// the active count drops below the truth, wraps, and the next map growth waits forever.
TEST(chain_store_transactions, an_early_stop_of_a_nested_read_guard_changes_nothing)
{
  temp_dir dir;
  DeradizeraRADI db;
  db.open(dir.path, STORE_OPEN_FAST);
  const std::uint64_t base = mdb_txn_safe::num_active_txns;
  raw_put_block(db.environment(), 0);
  {
    db_wtxn_guard write(&db);
    EXPECT_EQ(base + 1, mdb_txn_safe::num_active_txns.load());
    db_rtxn_guard read(&db);
    read.stop();
    EXPECT_EQ(base + 1, mdb_txn_safe::num_active_txns.load());
  }
  ASSERT_EQ(base, mdb_txn_safe::num_active_txns.load());
  {
    db_rtxn_guard outer(&db);
    EXPECT_EQ(1u, db.height());
    {
      db_rtxn_guard inner(&db);
      inner.stop();
    }
    EXPECT_EQ(base + 1, mdb_txn_safe::num_active_txns.load());
    std::thread([&] { raw_put_block(db.environment(), 1); }).join();
    EXPECT_EQ(1u, db.height()) << "the outer guard lost its snapshot";
  }
  ASSERT_EQ(base, mdb_txn_safe::num_active_txns.load());
  EXPECT_EQ(2u, db.height());
  // The store itself refuses an end without a begin, with or without a write running.
  {
    log_capture cap("blockchain.db.lmdb:WARNING");
    db.block_rtxn_stop();
    db.block_rtxn_abort();
    EXPECT_EQ(base, mdb_txn_safe::num_active_txns.load());
    EXPECT_TRUE(cap.has("block_rtxn_stop: no read transaction of this thread to end"));
    db_wtxn_guard write(&db);
    EXPECT_FALSE(db.block_rtxn_start());
    db.block_rtxn_stop();
    EXPECT_EQ(base + 1, mdb_txn_safe::num_active_txns.load());
  }
  ASSERT_EQ(base, mdb_txn_safe::num_active_txns.load());
  // With the count right, the map grows without waiting.
  // The disk's real free space must not decide it.
  DeradizeraRADI::s_free_space_query = [](const std::string&, std::uint64_t& available) {
    available = 100ULL << 30;
    return true;
  };
  const std::uint64_t before = map_size(db.environment());
  db.do_resize(0);
  DeradizeraRADI::s_free_space_query = nullptr;
  EXPECT_LT(before, map_size(db.environment()));
}

TEST(chain_store_transactions, write_transaction_edges)
{
  temp_dir dir;
  DeradizeraRADI db;
  db.open(dir.path, 0);
  db.block_wtxn_start();
  try { db.block_wtxn_start(); FAIL(); }
  catch (const DB_ERROR_TXN_START& e)
  {
    EXPECT_STREQ("Attempted to start new write txn when write txn already exists in block_wtxn_start", e.what());
  }
  std::thread([&] {
    try { db.block_wtxn_stop(); ADD_FAILURE(); }
    catch (const DB_ERROR_TXN_START& e)
    {
      EXPECT_STREQ("Attempted to stop write txn from the wrong thread in block_wtxn_stop", e.what());
    }
  }).join();
  db.block_wtxn_stop();
  try { db.block_wtxn_abort(); FAIL(); }
  catch (const DB_ERROR_TXN_START& e)
  {
    EXPECT_STREQ("Attempted to abort write txn when no such txn exists in block_wtxn_abort", e.what());
  }

  // Gate: a read on another thread waits while the gate is closed.
  std::atomic<bool> done{false};
  mdb_txn_safe::prevent_new_txns();
  std::thread reader([&] { db.height(); done = true; });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done.load());
  mdb_txn_safe::allow_new_txns();
  reader.join();
  EXPECT_TRUE(done.load());
}

namespace {
// Records how a guard ends its write transaction.
struct recording_store : DeradizeraRADI
{
  int stops = 0, aborts = 0;
  void block_wtxn_stop() override { ++stops; DeradizeraRADI::block_wtxn_stop(); }
  void block_wtxn_abort() override { ++aborts; DeradizeraRADI::block_wtxn_abort(); }
};
} // namespace

TEST(chain_store_transactions, write_guard_aborts_when_unwinding)
{
  temp_dir dir;
  recording_store db;
  db.open(dir.path, 0);
  { db_wtxn_guard g(&db); }
  EXPECT_EQ(1, db.stops);
  EXPECT_EQ(0, db.aborts);
  try
  {
    db_wtxn_guard g(&db);
    throw std::runtime_error("failed write");
  }
  catch (const std::runtime_error&) {}
  EXPECT_EQ(1, db.stops);
  EXPECT_EQ(1, db.aborts);
  db.block_wtxn_start(); // nothing left behind
  db.block_wtxn_abort();
}

TEST(chain_store_batches, edges)
{
  temp_dir dir;
  DeradizeraRADI db(false);
  db.open(dir.path, 0);
  EXPECT_THROW(db.batch_start(), DB_ERROR);
  {
    log_capture cap("blockchain.db.lmdb:INFO");
    db.set_batch_transactions(true);
    db.set_batch_transactions(true);
    EXPECT_EQ(1u, cap.count("batch transaction mode already enabled, but asked to enable batch mode"));
  }
  try { db.batch_abort(); FAIL(); }
  catch (const DB_ERROR& e) { EXPECT_STREQ("batch transaction not in progress", e.what()); }

  db.block_wtxn_start();
  try { db.batch_start(); FAIL(); }
  catch (const DB_ERROR& e) { EXPECT_STREQ("batch transaction attempted, but m_write_txn already in use", e.what()); }
  db.block_wtxn_abort();

  ASSERT_TRUE(db.batch_start(0, 0));
  EXPECT_FALSE(db.batch_start(0, 0));
  std::thread([&] {
    EXPECT_FALSE(db.batch_start());
    try { db.batch_stop(); ADD_FAILURE(); }
    catch (const DB_ERROR& e) { EXPECT_STREQ("batch transaction owned by other thread", e.what()); }
    try { db.block_wtxn_start(); ADD_FAILURE(); }
    catch (const DB_ERROR_TXN_START& e)
    {
      EXPECT_STREQ("Attempted to start new write txn when batch txn already exists in block_wtxn_start", e.what());
    }
  }).join();
  const std::uint64_t commits = db.time_commit1;
  db.block_wtxn_start(); // joins
  db.block_wtxn_stop();  // commits nothing
  EXPECT_EQ(commits, db.time_commit1);
  db.batch_stop();
  ASSERT_TRUE(db.batch_start());
  db.batch_commit();
  ASSERT_TRUE(db.batch_start());
  db.batch_abort();

  // LockedTXN inside a running batch leaves it alone.
  ASSERT_TRUE(db.batch_start());
  {
    LockedTXN t(db);
    t.commit();
  }
  db.batch_stop();
  // A LockedTXN of its own commits; a failed commit reaches the caller.
  {
    LockedTXN t(db);
    t.commit();
  }
  db.set_batch_transactions(false);
  EXPECT_THROW(db.batch_stop(), DB_ERROR);
  db.set_batch_transactions(true);
}

TEST(chain_store_batches, failed_write_invalidates_the_batch)
{
  temp_dir dir;
  DeradizeraRADI db;
  db.open(dir.path, 0);
  ASSERT_TRUE(db.batch_start());
  BlockchainDB::block_with_blob blk;
  EXPECT_THROW(db.add_block(blk, 0, 0, 0, 0, {}), DB_ERROR);
  try { db.block_wtxn_start(); FAIL(); }
  catch (const DB_ERROR_TXN_START& e) { EXPECT_STREQ("Attempted to write in an unavailable or invalidated LMDB batch", e.what()); }
  try { db.batch_commit(); FAIL(); }
  catch (const DB_ERROR& e) { EXPECT_STREQ("Cannot commit an invalidated LMDB write transaction", e.what()); }
  db.batch_abort();
  EXPECT_TRUE(db.batch_start());
  db.batch_stop();
}

TEST(chain_store_batches, locked_txn_commit_raises)
{
  temp_dir dir;
  DeradizeraRADI db;
  db.open(dir.path, 0);
  log_capture cap("serialization:WARNING");
  {
    LockedTXN t(db);
    db.set_batch_transactions(false);
    EXPECT_THROW(t.commit(), DB_ERROR);
    // The destructor's abort fails too, and says so.
  }
  EXPECT_TRUE(cap.has("LockedTXN::abort filtering exception: batch transactions not enabled"));
  db.set_batch_transactions(true);
  db.batch_abort();
}

namespace {
std::uint64_t fake_free = 0;
bool fake_space(const std::string&, std::uint64_t& available)
{
  available = fake_free;
  return true;
}
} // namespace

TEST(chain_store_growth, resize_and_estimates)
{
  temp_dir dir;
  DeradizeraRADI db;
  db.open(dir.path, STORE_OPEN_FAST);
  const std::uint64_t gib = 1ULL << 30;
  ASSERT_EQ(gib, map_size(db.environment()));
  // The disk's real free space must not decide these cases.
  DeradizeraRADI::s_free_space_query = fake_space;
  fake_free = 100 * gib;
  db.do_resize(0);
  EXPECT_EQ(2 * gib, map_size(db.environment()));
  db.do_resize(1000); // rounded up to a whole page
  EXPECT_EQ(2 * gib + 4096, map_size(db.environment()));
  EXPECT_FALSE(db.need_resize());
  EXPECT_TRUE(db.need_resize(3 * gib));

  EXPECT_EQ(92160000u, db.get_estimated_batch_size(100, 0));
  EXPECT_EQ(313344000u, db.get_estimated_batch_size(10000, 20000000));
  EXPECT_EQ(92160000u, db.get_estimated_batch_size(2941, 0));
  EXPECT_EQ(92185800u, db.get_estimated_batch_size(2942, 0));

  // Too little disk: nothing grows, and a batch that needs room is refused up front.
  fake_free = 1023ULL << 20;
  {
    log_capture cap("blockchain.db.lmdb:ERROR");
    const std::uint64_t before = map_size(db.environment());
    db.do_resize(0);
    EXPECT_EQ(before, map_size(db.environment()));
    EXPECT_TRUE(cap.has("!! WARNING: Insufficient free space to extend database !!: 1023 MB available, 1024 MB needed"));
  }
  EXPECT_THROW(db.batch_start(1, 3 * gib), DB_ERROR);
  EXPECT_TRUE(db.batch_start(0, 0)); // needs no room
  // A resize refused during a batch leaves the gate open.
  fake_free = 100 * gib;
  try { db.do_resize(0); FAIL(); }
  catch (const DB_ERROR& e) { EXPECT_STREQ("lmdb resizing not yet supported when batch transactions enabled!", e.what()); }
  db.batch_abort();
  DeradizeraRADI::s_free_space_query = nullptr;
  std::thread([&] { db.height(); }).join(); // would hang behind a closed gate
}
