// Map growth with a second process on the same environment: a Python reader keeps its
// snapshot across our resize and adopts the new size afterwards; a Python writer grows
// the map under our open store, and our next read notices and sees its records. The soak
// case fills a store past 90 % and watches add_block grow it at the next multiple of 1024.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "blockchain_db/lmdb/db_lmdb.h"
#include "blockchain_db/locked_txn.h"
#include "log_capture.h"
#include "manual_chain_clock.h"
#include "store_test_support.h"
#include "test_chain_builder.h"
#include "test_paths.h"

using namespace zazorededa;

namespace {

constexpr std::uint64_t k_gib = 1ULL << 30;

std::uint64_t env_map_size(MDB_env* env)
{
  MDB_envinfo info;
  mdb_env_info(env, &info);
  return info.me_mapsize;
}

double used_share(MDB_env* env)
{
  MDB_envinfo info;
  mdb_env_info(env, &info);
  MDB_stat st;
  mdb_env_stat(env, &st);
  return double(std::uint64_t(st.ms_psize) * info.me_last_pgno) / double(info.me_mapsize);
}

// The Python process, spoken to one line at a time.
class peer
{
public:
  explicit peer(const std::string& folder)
  {
    int to_child[2], from_child[2];
    if (::pipe(to_child) || ::pipe(from_child))
      throw std::runtime_error("pipe");
    std::fflush(nullptr);
    m_pid = ::fork();
    if (m_pid == 0)
    {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      const std::string script = test_paths::source_dir() + "/tests/blockchain_db/store_peer.py";
      ::execl(TAVREL_PYTHON, TAVREL_PYTHON, script.c_str(), folder.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    m_in = ::fdopen(to_child[1], "w");
    m_out = ::fdopen(from_child[0], "r");
  }
  ~peer()
  {
    std::fputs("quit\n", m_in);
    std::fclose(m_in);
    std::fclose(m_out);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
  }
  std::string ask(const std::string& command)
  {
    std::fputs((command + "\n").c_str(), m_in);
    std::fflush(m_in);
    char line[512];
    if (!std::fgets(line, sizeof(line), m_out))
      return "<no answer>";
    std::string s(line);
    if (!s.empty() && s.back() == '\n')
      s.pop_back();
    return s;
  }

private:
  pid_t m_pid = -1;
  FILE* m_in = nullptr;
  FILE* m_out = nullptr;
};

struct chain_fixture
{
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  test_chain::builder chain{(clock->set_wall_us(1789516800ull * 1000000), clock)};
};

void add_one(DeradizeraRADI& db, test_chain::builder& chain, const test_chain::block_contents& c = {})
{
  const test_chain::built_block& b = db.height() == 0 ? chain.genesis() : chain.next(c);
  db_wtxn_guard guard(&db);
  test_chain::builder::add_to(db, b);
}

} // namespace

TEST(chain_store_growth, a_reader_in_another_process_keeps_its_snapshot_across_our_resize)
{
  store_test::temp_dir dir;
  chain_fixture f;
  DeradizeraRADI db(true);
  db.open(dir.path, 0);
  for (int i = 0; i < 11; ++i)
    add_one(db, f.chain);
  peer python(dir.path);
  EXPECT_EQ("blocks 11 mapsize " + std::to_string(k_gib), python.ask("begin"));

  db.do_resize(0); // python's open read transaction must not hold this up
  EXPECT_EQ(2 * k_gib, env_map_size(db.environment()));
  for (int i = 0; i < 5; ++i)
    add_one(db, f.chain);

  EXPECT_EQ("blocks 11", python.ask("again"));
  EXPECT_EQ("ok", python.ask("end"));
  EXPECT_EQ("blocks 16 mapsize " + std::to_string(2 * k_gib), python.ask("fresh"));
}

TEST(chain_store_growth, growth_by_another_process_is_adopted_by_our_next_read)
{
  store_test::temp_dir dir;
  chain_fixture f;
  DeradizeraRADI db(true);
  db.open(dir.path, 0);
  for (int i = 0; i < 4; ++i)
    add_one(db, f.chain);
  EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), db.get_max_block_size()); // thread's read txn exists
  {
    peer python(dir.path);
    // Data past our 1 GiB map is what makes LMDB tell us.
    const std::string grown = python.ask("grow " + std::to_string(k_gib + (64 << 20)) + " " + std::to_string(3 * k_gib));
    EXPECT_EQ(0u, grown.rfind("grown mapsize " + std::to_string(3 * k_gib) + " used ", 0)) << grown;
  }
  log_capture cap("global:INFO");
  EXPECT_EQ(123456789u, db.get_max_block_size());
  EXPECT_TRUE(cap.has("global|INFO|LMDB map resize detected."));
  EXPECT_TRUE(cap.has("global|INFO|LMDB Mapsize increased.  Old: 1024MiB, New: 3072MiB"));
  EXPECT_EQ(3 * k_gib, env_map_size(db.environment()));
  // Writing goes on in the grown map.
  add_one(db, f.chain);
  EXPECT_EQ(5u, db.height());
}

// A block written in its own write transaction at a 1024th height of a map past 90 % grows
// the map first instead of failing on a resize under an open transaction.
TEST(chain_store_growth, a_full_map_grows_before_the_write_transaction_of_a_1024th_block)
{
  store_test::temp_dir dir;
  chain_fixture f;
  DeradizeraRADI db(true);
  db.open(dir.path, 0);
  add_one(db, f.chain);
  test_chain::add_blocks(db, f.chain, 1023, 1023, [](std::uint64_t) { return test_chain::block_contents{}; });
  ASSERT_EQ(1024u, db.height());
  {
    peer python(dir.path);
    ASSERT_EQ("filled", python.ask("fill 0.905").substr(0, 6));
  }
  ASSERT_TRUE(db.need_resize());
  log_capture cap("blockchain.db.lmdb:WARNING");
  add_one(db, f.chain);
  EXPECT_EQ(1025u, db.height());
  EXPECT_EQ(2 * k_gib, env_map_size(db.environment()));
  EXPECT_TRUE(cap.has("blockchain.db.lmdb|WARNING|LMDB memory map needs to be resized, doing that now."));
  EXPECT_FALSE(cap.has("attempting resize with write transaction in progress"));
}

// Slow: outside the default labels.
TEST(chain_store_growth_soak, add_block_grows_a_nearly_full_map_at_the_next_multiple_of_1024)
{
  store_test::temp_dir dir;
  chain_fixture f;
  DeradizeraRADI db(true);
  db.open(dir.path, 0);
  add_one(db, f.chain);
  {
    peer python(dir.path);
    ASSERT_EQ("filled", python.ask("fill 0.897").substr(0, 6));
  }
  test_chain::block_contents heavy;
  heavy.v2_txs = 6;
  heavy.v1_txs = 4;
  heavy.outputs = 8;
  std::uint64_t crossed = 0;
  while (db.height() < 20000)
  {
    const std::uint64_t h = db.height();
    const std::uint64_t before = env_map_size(db.environment());
    const bool full = used_share(db.environment()) > 0.8999999761581421;
    if (full && !crossed)
      crossed = h;
    add_one(db, f.chain, heavy);
    const std::uint64_t after = env_map_size(db.environment());
    if (after != before)
    {
      ASSERT_NE(0u, crossed) << "grew before the map was 90 % full";
      EXPECT_EQ(0u, h % 1024) << h;
      EXPECT_EQ(before + k_gib, after);
      EXPECT_GT(h, crossed - 1);
      EXPECT_LT(h - crossed, 1024u);
      break;
    }
    ASSERT_FALSE(full && h % 1024 == 0) << "a full map at " << h << " did not grow";
  }
  EXPECT_NE(0u, crossed);
  EXPECT_EQ(2 * k_gib, env_map_size(db.environment()));
  db.close();
  {
    peer python(dir.path);
    EXPECT_EQ("ok", python.ask("drop"));
  }
  const std::string checker = store_test::run(std::string(TAVREL_PYTHON) + " " + test_paths::source_dir() +
                                              "/tests/blockchain_db/schema_check.py " + dir.path + " 2>&1");
  EXPECT_NE(std::string::npos, checker.find("records ok")) << checker;
}
