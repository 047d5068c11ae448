// A process growing a chain store in batches is killed with SIGKILL at random moments; the
// store must then hold exactly the batches committed before the kill (never part of one),
// reopen, and grow on. The outside checker reads the final store.
#include <algorithm>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>

#include "blockchain_db/lmdb/db_lmdb.h"
#include "store_test_support.h"
#include "test_paths.h"

// Resolved before any fork: the child only execs.
static const std::string crash_driver_path = test_paths::binary(STORE_CRASH_DRIVER);

using namespace zazorededa;

namespace
{
// Batches of ten the chain file holds per kill round.
constexpr std::uint64_t k_batches_per_round = 6;

int env_rounds(int fallback)
{
  const char* v = std::getenv("TAVREL_CRASH_ROUNDS");
  return v ? std::atoi(v) : fallback;
}

pid_t start_driver(const std::string& folder, const std::string& chain_file, std::uint64_t limit,
                   const std::string& out_file)
{
  // Emptied here, not only in the child: the last round's lines must not pass for this one's
  // before the child gets to truncate the file.
  std::ofstream(out_file, std::ios::trunc).close();
  std::fflush(nullptr); // the child must not write our buffered output again
  const pid_t pid = ::fork();
  if (pid == 0)
  {
    if (!std::freopen(out_file.c_str(), "w", stdout))
      ::_exit(127);
    const std::string lim = std::to_string(limit);
    ::execl(crash_driver_path.c_str(), crash_driver_path.c_str(), folder.c_str(), chain_file.c_str(), lim.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Has the driver write the chain file once, before any kill.
pid_t start_prepare(const std::string& chain_file, std::uint64_t blocks, const std::string& out_file)
{
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0)
  {
    if (!std::freopen(out_file.c_str(), "w", stdout))
      ::_exit(127);
    const std::string n = std::to_string(blocks);
    ::execl(crash_driver_path.c_str(), crash_driver_path.c_str(), "--prepare", chain_file.c_str(), n.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// The block count in the header of a chain file (after its 8-byte magic, little-endian),
// or 0 when there is no such file.
std::uint64_t chain_file_blocks(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  unsigned char head[16];
  if (!in.read(reinterpret_cast<char*>(head), sizeof(head)))
    return 0;
  std::uint64_t n = 0;
  for (int i = 0; i < 8; ++i)
    n |= std::uint64_t(head[8 + i]) << (8 * i);
  return n;
}

// The last height the driver printed (it prints after each commit), or 0.
std::uint64_t last_printed(const std::string& out_file)
{
  std::ifstream in(out_file);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty())
      last = line;
  return last.empty() ? 0 : std::stoull(last);
}

// The first height the driver printed (once it had checked the store), or 0.
std::uint64_t first_printed(const std::string& out_file)
{
  std::ifstream in(out_file);
  std::string line;
  return std::getline(in, line) && !line.empty() ? std::stoull(line) : 0;
}

bool has_line(const std::string& out_file)
{
  std::ifstream in(out_file);
  std::string line;
  return static_cast<bool>(std::getline(in, line)) && !in.eof();
}

std::uint64_t stored_height(const std::string& folder)
{
  DeradizeraRADI db(true);
  db.open(folder, 0);
  const std::uint64_t h = db.height();
  db.close();
  return h;
}
} // namespace

TEST(chain_store_crash, killed_batch_writer_leaves_whole_batches)
{
  store_test::temp_dir dir;
  const std::string store = dir.path + "/lmdb";
  const std::string out = dir.path + "/driver.out";
  const std::string chain = dir.path + "/chain";
  const std::uint64_t limit = 100000; // the kills come first; the driver exits 4 at the file's end
  std::mt19937 rng(20261215);
  // A loaded machine writes slower: a round that saw no new batch doubles the longest delay,
  // one that saw more than three halves it (never below 5 ms).
  int max_delay_ms = 150;
  const int rounds = env_rounds(40);

  // The chain is built once; every driver start reads it instead of building it again.
  // The adaptive delay keeps a round at a few batches whatever the load, so this many
  // blocks per round leave a wide margin; the end of the chain file fails the test plainly.
  // The fixture step's file (made for the default rounds) is copied when it is long enough.
  const std::uint64_t needed = 1 + 10 * (std::uint64_t(rounds) * k_batches_per_round + 2);
  std::uint64_t prepared = needed;
  const char* fixture = std::getenv("TAVREL_CRASH_CHAIN");
  if (fixture && chain_file_blocks(fixture) >= needed)
  {
    boost::filesystem::copy_file(fixture, chain);
    prepared = chain_file_blocks(chain);
  }
  else
  {
    const pid_t pid = start_prepare(chain, prepared, out);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "preparing the chain file: " << status;
    ASSERT_EQ(prepared, last_printed(out));
  }
  std::uint64_t before = 0;
  int killed_mid_run = 0;
  for (int round = 0; round < rounds; ++round)
  {
    SCOPED_TRACE(round);
    const pid_t pid = start_driver(store, chain, limit, out);
    ASSERT_GT(pid, 0);
    // The first line comes once the driver has checked the store; kill it while it writes.
    for (int i = 0; i < 3000 && !has_line(out); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, max_delay_ms)(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      ++killed_mid_run;
    else
      ASSERT_TRUE(WIFEXITED(status)) << status;
    // Exit 3 would be a top block the chain never wrote; no driver ends by itself here.
    if (WIFEXITED(status))
    {
      ASSERT_NE(3, WEXITSTATUS(status));
      ASSERT_NE(4, WEXITSTATUS(status)) << "the driver used up the " << prepared << " prepared blocks";
      ASSERT_EQ(0, WEXITSTATUS(status)) << "the driver stopped with exit " << WEXITSTATUS(status);
    }

    // Killed while it wrote, not while it started: it had checked the store and said so.
    EXPECT_EQ(std::max<std::uint64_t>(before, 1), first_printed(out)) << "killed before its first line";
    const std::uint64_t printed = last_printed(out);
    const std::uint64_t height = stored_height(store);
    EXPECT_GE(height, printed);
    EXPECT_GE(height, before);
    if (height > 0)
    {
      EXPECT_EQ(1u, height % 10) << "a batch of ten left part-way: height " << height;
    }
    // Aim at a few batches a round: a fast store would use up the chain file at a fixed delay.
    if (height == before)
      max_delay_ms = std::min(2 * max_delay_ms, 5000);
    else if (height - before > 30)
      max_delay_ms = std::max(max_delay_ms / 2, 5);
    before = height;
  }
  std::printf("killed %d of %d rounds, height %llu of %llu prepared\n", killed_mid_run, rounds,
              static_cast<unsigned long long>(before), static_cast<unsigned long long>(prepared));
  EXPECT_GT(killed_mid_run, rounds / 2);
  EXPECT_GT(before, 1u);

  // Undisturbed, the store grows on from where the kills left it, and reads clean outside.
  ASSERT_LE(before + 20, prepared) << "no prepared blocks left for the last run";
  const pid_t pid = start_driver(store, chain, before + 20, out);
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(before + 20, stored_height(store));
  const std::string checker = store_test::run(std::string(TAVREL_PYTHON) + " " + test_paths::source_dir() +
                                              "/tests/blockchain_db/schema_check.py " + store + " 2>&1");
  EXPECT_NE(std::string::npos, checker.find("schema ok")) << checker;
  EXPECT_NE(std::string::npos, checker.find("records ok")) << checker;
}
