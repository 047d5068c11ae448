// Stores of every older layout, made by an outside Python writer from a store of a test
// chain, are upgraded by one open and must then equal that store record for record
// (mdb_dump), also when the upgrading process is killed after any of its commits. The
// stores are made once per build folder by a ctest fixture step (make_old_layout_stores)
// and every case, and every kill round, upgrades a fresh copy.
// Recomputed fields could differ from a store written by the current code: the RingCT
// output count of a block of version 3 or below after the first, a long-term weight the
// writer chose otherwise, and the high half of a cumulative difficulty (always 0); the
// test chain has none of these, so nothing may differ here.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>

#include "blockchain_db/lmdb/db_lmdb.h"
#include "log_capture.h"
#include "store_test_support.h"
#include "store_upgrade_run.h"
#include "test_paths.h"

// Resolved before any fork: the random-kill child only execs.
static const std::string migrate_driver_path = test_paths::binary(STORE_MIGRATE_DRIVER);

using namespace zazorededa;

namespace {

// Every upgrade commits dozens of times: its scratch stores live in memory.
struct scratch_dir : store_test::temp_dir
{
  scratch_dir() : store_test::temp_dir(true) {}
};

const std::string k_python = TAVREL_PYTHON;
const std::string k_tests = test_paths::source_dir() + "/tests/blockchain_db/";
constexpr std::uint64_t k_blocks = 2600;

// Table name to its mdb_dump text, without the map-size lines (a store may have grown).
// Only header lines are looked at one by one: the records go over whole, as the suite
// reads this many dumps.
std::map<std::string, std::string> dump_tables(const std::string& folder)
{
  std::map<std::string, std::string> out;
  const std::string all = store_test::run("mdb_dump -a " + folder);
  const std::string data_end = "DATA=END\n";
  const std::string header_end = "HEADER=END\n";
  std::string name, text;
  std::size_t pos = 0;
  while (pos < all.size())
  {
    // The next line that is the end of a table's records.
    std::size_t end = all.find(data_end, pos);
    while (end != std::string::npos && end > 0 && all[end - 1] != '\n')
      end = all.find(data_end, end + 1);
    if (end == std::string::npos)
      break; // no table ends: nothing more is kept
    end += data_end.size();
    std::size_t header = all.find(header_end, pos);
    while (header != std::string::npos && header > 0 && all[header - 1] != '\n')
      header = all.find(header_end, header + 1);
    const std::size_t lines_end = header != std::string::npos && header < end ? header + header_end.size() : end;
    for (std::size_t at = pos; at < lines_end;)
    {
      const std::size_t nl = all.find('\n', at);
      const std::string line = all.substr(at, nl - at);
      at = nl + 1;
      if (line.rfind("database=", 0) == 0)
        name = line.substr(9);
      else if (line.rfind("mapsize=", 0) == 0 || line.rfind("maxreaders=", 0) == 0)
        continue;
      text += line + "\n";
    }
    text.append(all, lines_end, end - lines_end);
    out[name] = text;
    text.clear();
    pos = end;
  }
  return out;
}

void expect_same_tables(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& got)
{
  std::string want_names, got_names;
  for (const auto& t : want)
    want_names += t.first + " ";
  for (const auto& t : got)
    got_names += t.first + " ";
  EXPECT_EQ(want_names, got_names);
  for (const auto& t : want)
  {
    auto it = got.find(t.first);
    if (it != got.end())
    {
      EXPECT_TRUE(it->second == t.second) << "table " << t.first << " differs";
    }
  }
}

// A copy, in the new folder `to`, of the fixture store `name` ("current", "empty", "v0" to
// "v4", "empty_v0" to "empty_v4", "v3_heavy").
void copy_layout_store(const std::string& name, const std::string& to)
{
  store_test::copy_closed_store(store_test::fixture_folder("TAVREL_OLD_LAYOUT_STORES") + "/" + name, to);
}

std::string old_name(int version)
{
  return "v" + std::to_string(version);
}

std::string long_term_check(const std::string& folder)
{
  return store_test::run(k_python + " " + k_tests + "long_term_check.py " + folder + " 2>&1");
}

std::string schema_check(const std::string& folder)
{
  return store_test::run(k_python + " " + k_tests + "schema_check.py " + folder + " 2>&1");
}

std::uint32_t stored_version(const std::string& folder)
{
  const std::string out = store_test::run(k_python + " -c \"import lmdb,struct; e=lmdb.open('" + folder +
                                          "',readonly=True,lock=False,max_dbs=64); p=e.open_db(b'properties',create=False);"
                                          " t=e.begin(); print(struct.unpack('<I', t.get(b'version\\0', db=p))[0])\"");
  return std::uint32_t(std::stoul(out));
}

// Runs one upgrading open in a forked child of this process, whose libraries are loaded
// already (a program start costs more than a short upgrade); its status as waitpid gives it.
// With a snapshot folder, the store of every kill point is copied there (store_upgrade_run.h).
int run_driver(const std::string& folder, unsigned kill_after, const std::string& out_file,
               const std::string& snapshot_folder = "")
{
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0)
  {
    if (!std::freopen(out_file.c_str(), "w", stdout))
      ::_exit(127);
    const int code = store_upgrade_run::open_and_report(folder.c_str(), kill_after,
                                                        snapshot_folder.empty() ? nullptr : snapshot_folder.c_str());
    std::fflush(stdout);
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

std::string read_file(const std::string& path)
{
  std::ifstream in(path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Shared by the suite: the store of a test chain that the engine itself wrote (the fixture
// step's "current") and an empty one, copied once per process, with their dumps.
struct original_store
{
  scratch_dir dir;
  std::string folder = dir.path + "/current";
  std::string empty_folder = dir.path + "/empty";
  std::map<std::string, std::string> tables;
  std::map<std::string, std::string> empty_tables;
};
std::unique_ptr<original_store> g_original;

void copy_original()
{
  g_original.reset(new original_store);
  copy_layout_store("current", g_original->folder);
  copy_layout_store("empty", g_original->empty_folder);
  g_original->tables = dump_tables(g_original->folder);
  g_original->empty_tables = dump_tables(g_original->empty_folder);
}

class chain_store_migrate : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    if (!g_original)
      copy_original();
  }
  const original_store& orig() const { return *g_original; }
};

std::string step_line(unsigned from)
{
  return "global|INFO|Migrating blockchain from DB version " + std::to_string(from) + " to " +
         std::to_string(from + 1) + " - this may take a while:";
}

} // namespace

TEST_F(chain_store_migrate, every_old_version_reaches_the_current_store_in_one_open)
{
  ASSERT_EQ(1u, orig().tables.count("blocks"));
  for (int version = 0; version <= 4; ++version)
  {
    SCOPED_TRACE(version);
    scratch_dir dir;
    const std::string old = dir.path + "/old";
    copy_layout_store(old_name(version), old);
    ASSERT_EQ(std::uint32_t(version), stored_version(old));
    const auto before = dump_tables(old);
    EXPECT_EQ(version < 2 ? 0u : 1u, before.count("txs_pruned"));
    EXPECT_EQ(version == 0 ? 0u : 1u, before.count("block_info"));
    if (version > 0)
    {
      EXPECT_NE(orig().tables.at("block_info"), before.at("block_info"));
    }

    log_capture cap("global:INFO,blockchain.db.lmdb:INFO");
    {
      DeradizeraRADI db(true);
      db.open(old, 0);
      ASSERT_TRUE(db.is_open());
      EXPECT_EQ(k_blocks, db.height());
      db.close();
    }
    for (unsigned from = 0; from < 5; ++from)
      EXPECT_EQ(from >= unsigned(version), cap.has(step_line(from))) << from;
    EXPECT_TRUE(cap.has("blockchain.db.lmdb|INFO|migrating block info:"));
    expect_same_tables(orig().tables, dump_tables(old));
    const std::string check = schema_check(old);
    EXPECT_NE(std::string::npos, check.find("schema ok")) << check;
    EXPECT_NE(std::string::npos, check.find("records ok")) << check;
    if (version == 0)
    {
      for (const char* line :
           {"updating blocks, hf_versions, outputs, txs, and spent_keys tables...", "Total number of blocks: 2600",
            "block migration will update block_heights, block_info, and hf_versions...", "migrating block_heights:",
            "migrating hf_versions:", "deleting old indices:", "  tx_heights:", "  output_indices:", "  tx_unlocks:",
            "migrating txs and outputs:", "updating txs_pruned and txs_prunable tables...", "updating txs tables:"})
        EXPECT_TRUE(cap.has(std::string("blockchain.db.lmdb|INFO|") + line)) << line;
      EXPECT_FALSE(cap.has("already migrated"));
    }
    if (version == 1)
    {
      EXPECT_TRUE(cap.has("blockchain.db.lmdb|INFO|updating txs tables:"));
    }
  }
}

TEST_F(chain_store_migrate, empty_old_stores_migrate_too)
{
  for (int version = 0; version <= 4; ++version)
  {
    SCOPED_TRACE(version);
    scratch_dir dir;
    const std::string old = dir.path + "/old";
    copy_layout_store("empty_" + old_name(version), old);
    log_capture cap("global:INFO,blockchain.db.lmdb:INFO");
    {
      DeradizeraRADI db(true);
      db.open(old, 0);
      ASSERT_TRUE(db.is_open());
      EXPECT_EQ(0u, db.height());
    }
    EXPECT_TRUE(cap.has(step_line(4)));
    if (version <= 1)
    {
      EXPECT_TRUE(cap.has("blockchain.db.lmdb|INFO|txs already migrated"));
    }
    expect_same_tables(orig().empty_tables, dump_tables(old));
  }
}

TEST_F(chain_store_migrate, progress_goes_to_standard_output_only_with_global_info)
{
  for (bool info : {true, false})
  {
    SCOPED_TRACE(info);
    scratch_dir dir;
    const std::string old = dir.path + "/old";
    copy_layout_store("v2", old);
    log_capture cap(info ? "global:INFO" : "global:WARNING");
    std::ostringstream captured;
    std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
    {
      DeradizeraRADI db(true);
      db.open(old, 0);
      EXPECT_TRUE(db.is_open());
    }
    std::cout.rdbuf(saved);
    const std::string text = captured.str();
    // Three rebuilds, each reporting at 1000 and 2000, never at 0.
    const std::string want = info ? "1000 / 2600  \r2000 / 2600  \r1000 / 2600  \r2000 / 2600  \r1000 / 2600  \r2000 / 2600  \r" : "";
    EXPECT_EQ(want, text);
    EXPECT_EQ(5u, stored_version(old));
  }
}

TEST_F(chain_store_migrate, read_only_and_newer_stores_stay_untouched)
{
  scratch_dir dir;
  const std::string old = dir.path + "/old";
  copy_layout_store("v3", old);
  const auto before = dump_tables(old);
  {
    log_capture cap("blockchain.db.lmdb:FATAL");
    DeradizeraRADI db(true);
    db.open(old, STORE_OPEN_READ_ONLY);
    EXPECT_FALSE(db.is_open());
    EXPECT_TRUE(cap.has("Existing lmdb database needs to be converted, which cannot be done on a read-only database."));
  }
  expect_same_tables(before, dump_tables(old));
  EXPECT_EQ(3u, stored_version(old));
}

// An output of amount 0 that claims a height at or above the chain's stops 2 to 3, which
// leaves the store at version 2 and closed.
TEST_F(chain_store_migrate, output_above_the_chain_stops_the_rct_count)
{
  scratch_dir dir;
  const std::string old = dir.path + "/old";
  copy_layout_store("v2", old);
  {
    MDB_env* env = nullptr;
    ASSERT_EQ(0, mdb_env_create(&env));
    mdb_env_set_maxdbs(env, 64);
    ASSERT_EQ(0, mdb_env_open(env, old.c_str(), 0, 0644));
    MDB_txn* txn = nullptr;
    ASSERT_EQ(0, mdb_txn_begin(env, nullptr, 0, &txn));
    MDB_dbi dbi;
    ASSERT_EQ(0, mdb_dbi_open(txn, "output_amounts", 0, &dbi));
    mdb_set_dupsort(txn, dbi, DeradizeraRADI::compare_uint64);
    MDB_cursor* c = nullptr;
    ASSERT_EQ(0, mdb_cursor_open(txn, dbi, &c));
    std::uint64_t amount = 0, index = 5;
    MDB_val k = {8, &amount}, v = {8, &index};
    ASSERT_EQ(0, mdb_cursor_get(c, &k, &v, MDB_GET_BOTH));
    ASSERT_EQ(96u, v.mv_size);
    unsigned char rec[96];
    std::memcpy(rec, v.mv_data, 96);
    const std::uint64_t height = k_blocks;
    std::memcpy(rec + 56, &height, 8);
    MDB_val nv = {96, rec};
    ASSERT_EQ(0, mdb_cursor_put(c, &k, &nv, MDB_CURRENT));
    ASSERT_EQ(0, mdb_txn_commit(txn));
    mdb_env_close(env);
  }
  log_capture cap("blockchain.db.lmdb:DEBUG");
  DeradizeraRADI db(true);
  try
  {
    db.open(old, 0);
    FAIL() << "opened";
  }
  catch (const DB_ERROR& e)
  {
    EXPECT_STREQ("Failed to build rct output distribution", e.what());
  }
  EXPECT_FALSE(db.is_open());
  EXPECT_TRUE(cap.has("blockchain.db.lmdb|ERROR|Output found claiming height >= blockchain height"));
  EXPECT_TRUE(cap.has("blockchain.db.lmdb|DEBUG|enumerating rct outputs..."));
  EXPECT_EQ(2u, stored_version(old));
}

// The number of kill points an undisturbed upgrade of `folder` has copied to `snapshots`
// (1 to n, none missing).
unsigned count_snapshots(const std::string& snapshots)
{
  unsigned n = 0;
  while (boost::filesystem::exists(snapshots + "/" + std::to_string(n + 1) + "/data.mdb"))
    ++n;
  return n;
}

// Killed right after its n-th commit, for every n, the upgrade ends at the next open as
// an undisturbed one does. One undisturbed run leaves the store of every kill point; a
// real kill at the first and a middle point must leave the same records as that copy.
TEST_F(chain_store_migrate, killed_after_any_commit_the_next_open_ends_the_same)
{
  for (int version : {0, 1})
  {
    SCOPED_TRACE(version);
    scratch_dir dir;
    const std::string old = dir.path + "/old";
    const std::string snapshots = dir.path + "/at_commit";
    const std::string out = dir.path + "/driver.out";
    copy_layout_store(old_name(version), old);
    const int whole = run_driver(old, 0, out, snapshots);
    ASSERT_TRUE(WIFEXITED(whole) && WEXITSTATUS(whole) == 0) << read_file(out);
    expect_same_tables(orig().tables, dump_tables(old));
    const unsigned commits = count_snapshots(snapshots);
    for (unsigned n : {1u, (commits + 1) / 2})
    {
      SCOPED_TRACE(n);
      const std::string killed = dir.path + "/killed";
      boost::filesystem::remove_all(killed);
      copy_layout_store(old_name(version), killed);
      const int status = run_driver(killed, n, out);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      expect_same_tables(dump_tables(killed), dump_tables(snapshots + "/" + std::to_string(n)));
    }
    unsigned kills = 0;
    for (unsigned n = 1; n <= commits; ++n)
    {
      SCOPED_TRACE(n);
      const std::string at = snapshots + "/" + std::to_string(n);
      ++kills;
      const int again = run_driver(at, 0, out);
      ASSERT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 0) << read_file(out);
      expect_same_tables(orig().tables, dump_tables(at));
      if (HasFailure())
        return;
      boost::filesystem::remove_all(at);
    }
    EXPECT_GT(kills, 5u);
  }
}

// Heavy blocks: the long-term weights are capped by the median of the ones before, which
// an outside recomputation checks, also when the run was killed after any of its commits
// and resumed (the resumed run must start from the weights already converted).
TEST_F(chain_store_migrate, long_term_weights_follow_their_median_across_kills)
{
  scratch_dir dir;
  const std::string old = dir.path + "/old";
  const std::string snapshots = dir.path + "/at_commit";
  const std::string out = dir.path + "/driver.out";
  copy_layout_store("v3_heavy", old);
  {
    // This undisturbed upgrade also leaves the store of every kill point.
    store_upgrade_run::snapshots() = {old, snapshots, 0};
    DeradizeraRADI::s_migration_commit_hook = store_upgrade_run::snapshot_commit;
    DeradizeraRADI db(true);
    db.open(old, 0);
    DeradizeraRADI::s_migration_commit_hook = nullptr;
    ASSERT_TRUE(db.is_open());
    EXPECT_EQ(200000u, db.get_block_weight(0));
    EXPECT_EQ(200000u, db.get_block_long_term_weight(0));
  }
  std::string check = long_term_check(old);
  ASSERT_NE(std::string::npos, check.find("long-term ok: 2600 records")) << check;
  ASSERT_EQ(std::string::npos, check.find(" 0 capped")) << check;

  const unsigned commits = count_snapshots(snapshots);
  {
    const unsigned n = (commits + 1) / 2;
    SCOPED_TRACE(n);
    const std::string killed = dir.path + "/killed";
    copy_layout_store("v3_heavy", killed);
    const int status = run_driver(killed, n, out);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    expect_same_tables(dump_tables(killed), dump_tables(snapshots + "/" + std::to_string(n)));
  }
  unsigned kills = 0;
  for (unsigned n = 1; n <= commits; ++n)
  {
    SCOPED_TRACE(n);
    const std::string at = snapshots + "/" + std::to_string(n);
    ++kills;
    const int again = run_driver(at, 0, out);
    ASSERT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 0) << read_file(out);
    check = long_term_check(at);
    ASSERT_NE(std::string::npos, check.find("long-term ok: 2600 records")) << check;
    boost::filesystem::remove_all(at);
  }
  EXPECT_GE(kills, 3u);
}

namespace {
// Whether the child `pid` ends within `ms` milliseconds; it is not reaped.
bool ended_within(pid_t pid, int ms)
{
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
  }
  pollfd p = {fd, POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int ready = 0;
  for (;;)
  {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    ready = ::poll(&p, 1, left.count() > 0 ? int(left.count()) : 0);
    if (ready >= 0 || errno != EINTR)
      break;
  }
  ::close(fd);
  return ready > 0;
}
} // namespace

// Killed at random moments, again and again on the same store, the upgrade still ends
// with the store it was made from.
TEST_F(chain_store_migrate, killed_at_random_moments_it_still_ends_the_same)
{
  const char* rounds_text = std::getenv("TAVREL_CRASH_ROUNDS");
  const int rounds = rounds_text ? std::atoi(rounds_text) : 6;
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<int> delay_ms(0, 1500);
  for (int round = 0; round < rounds; ++round)
  {
    SCOPED_TRACE(round);
    scratch_dir dir;
    const std::string old = dir.path + "/old";
    const std::string out = dir.path + "/driver.out";
    copy_layout_store("v0", old);
    // Several kills in a row on the same store before it may finish.
    for (int kill = 0; kill < 3; ++kill)
    {
      std::fflush(nullptr);
      const pid_t pid = ::fork();
      if (pid == 0)
      {
        if (!std::freopen(out.c_str(), "w", stdout))
          ::_exit(127);
        ::execl(migrate_driver_path.c_str(), migrate_driver_path.c_str(), old.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      // The kill comes after the drawn delay, or not at all when the upgrade has ended
      // by then: no use waiting out the rest of the delay.
      const int delay = delay_ms(rng);
      if (!ended_within(pid, delay))
        ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      if (WIFEXITED(status))
      {
        ASSERT_EQ(0, WEXITSTATUS(status)) << read_file(out);
      }
    }
    const int again = run_driver(old, 0, out);
    ASSERT_TRUE(WIFEXITED(again) && WEXITSTATUS(again) == 0) << read_file(out);
    expect_same_tables(orig().tables, dump_tables(old));
  }
}

namespace {
// Runs f on a raw LMDB write transaction of the store folder.
template <typename F> void edit_store(const std::string& folder, F f)
{
  MDB_env* env = nullptr;
  ASSERT_EQ(0, mdb_env_create(&env));
  mdb_env_set_maxdbs(env, 64);
  ASSERT_EQ(0, mdb_env_open(env, folder.c_str(), 0, 0644));
  MDB_txn* txn = nullptr;
  ASSERT_EQ(0, mdb_txn_begin(env, nullptr, 0, &txn));
  f(txn);
  ASSERT_EQ(0, mdb_txn_commit(txn));
  mdb_env_close(env);
}

std::string open_error(const std::string& folder)
{
  DeradizeraRADI db(true);
  try
  {
    db.open(folder, 0);
  }
  catch (const DB_EXCEPTION& e)
  {
    EXPECT_FALSE(db.is_open());
    return e.what();
  }
  return "opened";
}
} // namespace

// Split tables of unequal length stop 1 to 2 before it changes anything.
TEST_F(chain_store_migrate, unequal_split_tables_stop_the_split)
{
  scratch_dir dir;
  const std::string old = dir.path + "/old";
  copy_layout_store("v1", old);
  edit_store(old, [](MDB_txn* txn) {
    MDB_dbi dbi;
    ASSERT_EQ(0, mdb_dbi_open(txn, "txs_prunable", MDB_CREATE | MDB_INTEGERKEY, &dbi));
    std::uint64_t id = 0;
    char byte = 7;
    MDB_val k = {8, &id}, v = {1, &byte};
    ASSERT_EQ(0, mdb_put(txn, dbi, &k, &v, 0));
  });
  const auto before = dump_tables(old);
  EXPECT_EQ("Mismatched sizes for txs_pruned and txs_prunable", open_error(old));
  EXPECT_EQ(1u, stored_version(old));
  EXPECT_EQ(before.at("txs"), dump_tables(old).at("txs"));
}

// A block naming a transaction that the old table lacks stops 0 to 1 at that block; the
// batches before it stay, and the version stays 0.
TEST_F(chain_store_migrate, missing_old_transaction_stops_the_reindex)
{
  scratch_dir dir;
  const std::string old = dir.path + "/old";
  copy_layout_store("v0", old);
  edit_store(old, [](MDB_txn* txn) {
    MDB_dbi dbi;
    ASSERT_EQ(0, mdb_dbi_open(txn, "txs", 0, &dbi));
    MDB_cursor* c = nullptr;
    ASSERT_EQ(0, mdb_cursor_open(txn, dbi, &c));
    MDB_val k, v;
    ASSERT_EQ(0, mdb_cursor_get(c, &k, &v, MDB_LAST));
    ASSERT_EQ(0, mdb_cursor_del(c, 0));
  });
  log_capture cap("blockchain.db.lmdb:WARNING");
  EXPECT_EQ(std::string("Failed to get record from txs: ") + mdb_strerror(MDB_NOTFOUND), open_error(old));
  EXPECT_TRUE(cap.has(std::string("Failed to get record from txs: ") + mdb_strerror(MDB_NOTFOUND)));
  EXPECT_EQ(0u, stored_version(old));
}

// A version above the current one is not migrated: the store stays closed and untouched.
TEST_F(chain_store_migrate, a_later_version_is_left_alone)
{
  scratch_dir dir;
  const std::string old = dir.path + "/old";
  copy_layout_store("v4", old);
  edit_store(old, [](MDB_txn* txn) {
    MDB_dbi dbi;
    ASSERT_EQ(0, mdb_dbi_open(txn, "properties", 0, &dbi));
    char key[] = "version";
    std::uint32_t six = 6;
    MDB_val k = {sizeof(key), key}, v = {4, &six};
    ASSERT_EQ(0, mdb_put(txn, dbi, &k, &v, 0));
  });
  const auto before = dump_tables(old);
  {
    DeradizeraRADI db(true);
    db.open(old, 0);
    EXPECT_FALSE(db.is_open());
  }
  expect_same_tables(before, dump_tables(old));
}

namespace {
class chain_store_migrate_soak : public chain_store_migrate
{
};
} // namespace

// A chain longer than the long-term window: the window fills and drops its oldest
// weights, in one run and in a run killed after 110 commits and resumed.
TEST_F(chain_store_migrate_soak, long_term_window_slides_past_its_capacity)
{
  store_test::temp_dir dir; // the long store is large: on disk
  const std::string fresh = dir.path + "/fresh";
  const std::string out = dir.path + "/driver.out";
  const std::string made = store_test::run(k_python + " " + k_tests + "make_long_v3_store.py " + orig().empty_folder +
                                           " " + fresh + " 120000 2>&1; echo rc=$?");
  ASSERT_NE(std::string::npos, made.find("rc=0")) << made;
  for (unsigned kill_after : {0u, 110u})
  {
    SCOPED_TRACE(kill_after);
    const std::string old = dir.path + "/old" + std::to_string(kill_after);
    boost::filesystem::create_directories(old);
    boost::filesystem::copy_file(fresh + "/data.mdb", old + "/data.mdb");
    if (kill_after)
    {
      const int status = run_driver(old, kill_after, out);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      ASSERT_EQ(3u, stored_version(old));
    }
    const int status = run_driver(old, 0, out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(out);
    const std::string check = long_term_check(old);
    EXPECT_NE(std::string::npos, check.find("long-term ok: 120000 records")) << check;
    EXPECT_EQ(std::string::npos, check.find(" 0 capped")) << check;
  }
}
