// A second process admits transactions in a loop and is killed with SIGKILL at random
// moments; every restart must find whole records only: each record with its blob, each
// blob parsing to the transaction its record describes, the indexes rebuilt to match,
// and the tables as python3-lmdb reads them without orphans.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "tx_pool_fixture.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_checks.h"
#include "test_paths.h"

// Resolved before any fork: the child only execs.
static const std::string admission_child_path = test_paths::binary(TX_POOL_ADMISSION_CHILD);

using namespace zazorededa;
using namespace pool_test;

namespace {

// Starts the writer on the folder; returns its pid and the read end of its output.
pid_t start_writer(const std::string& dir, unsigned first, int& out)
{
  int fds[2];
  if (::pipe(fds) != 0)
    return -1;
  const pid_t pid = ::fork();
  if (pid == 0)
  {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::execl(admission_child_path.c_str(), admission_child_path.c_str(), dir.c_str(), std::to_string(first).c_str(),
            static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(fds[1]);
  out = fds[0];
  return pid;
}

bool wait_ready(int fd)
{
  std::string got;
  char c;
  while (got.find("ready\n") == std::string::npos && ::read(fd, &c, 1) == 1)
    got.push_back(c);
  return got.find("ready\n") != std::string::npos;
}

} // namespace

TEST(pool_kill, sigkill_during_admission_leaves_whole_records)
{
  pool_env env;
  env.open();
  env.close();
  std::mt19937 rng(std::random_device{}());
  std::size_t last_count = 0;
  for (unsigned round = 0; round < 8; ++round)
  {
    int out = -1;
    const pid_t pid = start_writer(env.dir.path, 1 + round * 4000, out);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_ready(out)) << "round " << round;
    ::usleep(std::uniform_int_distribution<unsigned>(1000, 150000)(rng));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

    env.open();
    std::size_t count = 0, weight = 0;
    env.chain().for_all_txpool_txes([&](const crypto::hash& id, const txpool_tx_meta_t& meta,
                                        const blobdata_ref* blob) {
      ++count;
      weight += meta.weight;
      transaction tx;
      EXPECT_TRUE(blob && parse_and_validate_tx_from_blob(*blob, tx));
      EXPECT_EQ(id, get_transaction_hash(tx));
      EXPECT_EQ(get_transaction_weight(tx, blob->size()), meta.weight);
      EXPECT_EQ(get_tx_fee(tx), meta.fee);
      return true;
    }, true, relay_category::all);
    EXPECT_LE(last_count + 1, count) << "round " << round;  // at least the first admission
    last_count = count;
    RecordProperty("records_after_round_" + std::to_string(round), int(count));
    EXPECT_EQ(count, env.pool().fee_ordered_snapshot().size());
    EXPECT_EQ(count, env.pool().key_image_snapshot().size());
    EXPECT_EQ(weight, env.pool().get_txpool_weight());
    env.close();
    const std::string tables = store_test::run("/usr/bin/python3 " + test_paths::source("/tests/zazorededa_core/pool_tables_check.py ") + env.dir.path + " 2>&1");
    EXPECT_EQ("meta " + std::to_string(count) + " blobs " + std::to_string(count) + " orphans 0 bad 0\n", tables);
  }
}
