// A writer of fork-native blocks is killed with SIGKILL at random moments: the store then
// holds each native block whole or not at all -- block, transactions, locks, journal and
// snapshot together -- as an outside reader (python3-lmdb) sees it, and popping every
// native block afterwards brings the policy tables back to their legacy state.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "store_dump.h"
#include "test_paths.h"

// Resolved before any fork: the child only execs.
static const std::string native_crash_driver_path = test_paths::binary(NATIVE_CRASH_DRIVER);

using namespace zazorededa;

namespace {

using staking_test::run;

std::uint64_t last_height(const std::string& file)
{
  std::ifstream in(file);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty() && line.rfind("legacy", 0) != 0)
      last = line;
  return last.empty() ? 81 : std::stoull(last);
}

bool started(const std::string& file)
{
  std::ifstream in(file);
  std::string line;
  return static_cast<bool>(std::getline(in, line));
}

// Rows of the policy tables against the block records, read from the documented layouts.
std::string outside_check(const std::string& folder)
{
  const std::string script = folder + ".check.py";
  std::ofstream(script) << R"(
import sys, lmdb, struct
env = lmdb.open(sys.argv[1], max_dbs=64, readonly=True, lock=False)
info = env.open_db(b'block_info', dupsort=True)
states = env.open_db(b'tvrl_policy_states_v1')
locks = env.open_db(b'tvrl_policy_locks_v1')
undo = env.open_db(b'tvrl_policy_undo_v1')
with env.begin() as t:
    hashes = {}
    for k, v in t.cursor(db=info):
        hashes[struct.unpack('<Q', v[:8])[0]] = v[48:80]
    height = len(hashes)
    rows = [(struct.unpack('>Q', k)[0], v) for k, v in t.cursor(db=states)]
    ok = [h for h, _ in rows] == list(range(height)) and all(v[1:33] == hashes[h] for h, v in rows)
    lock_heights = [struct.unpack('>Q', v[17:25])[0] for _, v in t.cursor(db=locks)]
    undo_heights = [struct.unpack('>Q', k[:8])[0] for k, _ in t.cursor(db=undo)]
    ok = ok and all(h < height for h in lock_heights + undo_heights)
    print(height, 'consistent' if ok else 'broken', len(lock_heights), len(undo_heights))
)";
  const std::string out = run(std::string(TAVREL_PYTHON) + " " + script + " " + folder + " 2>&1");
  std::remove(script.c_str());
  return out;
}

std::uint64_t deposits_below(std::uint64_t height)
{
  std::uint64_t n = 0;
  for (std::uint64_t h = 81; h < height; ++h)
    n += ((h - 81) % 2 == 0 && (h - 81) / 2 < 16) ? 1 : 0;
  return n;
}

TEST(native_crash, killed_native_writer_leaves_whole_blocks)
{
  std::mt19937 rng(1215);
  std::uniform_int_distribution<int> delay_ms(100, 1500);
  const int rounds = std::getenv("TAVREL_CRASH_ROUNDS") ? std::atoi(std::getenv("TAVREL_CRASH_ROUNDS")) : 4;
  for (int round = 0; round < rounds; ++round)
  {
    SCOPED_TRACE(round);
    char tmpl[] = "/tmp/tavrel-native-crash-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string folder = dir + "/lmdb", out = dir + "/driver.out";
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
      if (!std::freopen(out.c_str(), "w", stdout))
        ::_exit(127);
      ::mkdir(folder.c_str(), 0700);
      ::execl(native_crash_driver_path.c_str(), native_crash_driver_path.c_str(), folder.c_str(), "100000", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 6000 && !started(out); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(started(out));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::uint64_t printed = last_height(out);
    std::istringstream check(outside_check(folder));
    std::uint64_t height = 0, lock_count = 0, undo_count = 0;
    std::string verdict;
    check >> height >> verdict >> lock_count >> undo_count;
    EXPECT_EQ(verdict, "consistent");
    EXPECT_TRUE(height == printed || height == printed + 1) << height << " after " << printed;
    EXPECT_EQ(lock_count, deposits_below(height));
    EXPECT_EQ(undo_count, deposits_below(height));

    // The reopened store pops every native block back to the legacy chain.
    {
      DeradizeraRADI db(true);
      db.open(folder, 0);
      ASSERT_EQ(db.height(), height);
      while (db.height() > 81)
      {
        block b;
        std::vector<transaction> txs;
        db.pop_block(b, txs);
      }
      db.close();
    }
    std::istringstream after(outside_check(folder));
    after >> height >> verdict >> lock_count >> undo_count;
    EXPECT_EQ(height, 81u);
    EXPECT_EQ(verdict, "consistent");
    EXPECT_EQ(lock_count + undo_count, 0u);
    std::system(("rm -rf " + dir).c_str());
  }
}

} // namespace
