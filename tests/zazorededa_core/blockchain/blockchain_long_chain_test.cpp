// The manager on a copy of the 100000-block main-network store the fixture step builds:
// the next block's difficulty across the height where the fork's fast formula starts, and
// the fork-native road by stored chain height.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "manager_test_support.h"
#include "test_paths.h"

using namespace zazorededa;

namespace {

std::string decimal(difficulty_type v)
{
  std::string s;
  do
  {
    s.insert(s.begin(), char('0' + int(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

struct long_chain
{
  store_test::temp_dir dir;
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  DeradizeraRADI* db = nullptr;
  std::unique_ptr<Blockchain> bc;

  long_chain()
  {
    store_test::copy_fixture_store("TAVREL_MANAGER_FIXTURE", dir.path);
    db = new DeradizeraRADI(true);
    db->open(dir.path, STORE_OPEN_FAST);
    clock->set_wall_us((db->get_top_block_timestamp() + 30) * 1000000);
    bc = std::make_unique<Blockchain>(manager_test::unused_pool(), clock);
    HardFork* hf = nullptr;
    if (!bc->init(db, hf, MAINNET, true))
      throw std::runtime_error("the fixture store did not attach");
  }

  // The oracle's answer for the next block, from the stored window.
  difficulty_type expected_next()
  {
    const std::uint64_t h = db->height();
    std::ostringstream script;
    script << "fast_from 100000\nchain " << h << "\n";
    for (std::uint64_t k = 0; k < h; ++k)
    {
      // Only the window is read; the rest are placeholders.
      if (k + 800 < h)
        script << "0 0\n";
      else
        script << db->get_block_timestamp(k) << " " << decimal(db->get_block_cumulative_difficulty(k)) << "\n";
    }
    script << "next " << h << "\n";
    char tmpl[] = "/tmp/tavrel-manager-oracle-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    ::close(fd);
    std::ofstream(tmpl) << script.str();
    const std::string out = store_test::run(std::string(TAVREL_PYTHON) + " " + test_paths::source_dir() +
                                            "/tests/zazorededa_core/manager_oracle.py < " + tmpl);
    std::remove(tmpl);
    difficulty_type v = 0;
    for (char c : out)
      if (c >= '0' && c <= '9')
        v = v * 10 + difficulty_type(c - '0');
    return v;
  }
};

} // namespace

TEST(blockchain_long_chain, the_fast_formula_prices_the_block_at_the_fork_height)
{
  long_chain lc;
  ASSERT_EQ(lc.db->height(), 100000u);
  EXPECT_TRUE(lc.bc->tvrl_fast_difficulty_active(100000));
  const difficulty_type at_fork = lc.bc->get_difficulty_for_next_block();
  EXPECT_EQ(decimal(at_fork), decimal(lc.expected_next()));

  // One block down the standard formula prices the next block.
  static_cast<BlockchainDB*>(lc.db)->pop_block();
  lc.bc->get_hard_fork()->reorganize_from_chain_height(lc.db->height());
  EXPECT_FALSE(lc.bc->tvrl_fast_difficulty_active(99999));
  const difficulty_type before = lc.bc->get_difficulty_for_next_block();
  EXPECT_EQ(decimal(before), decimal(lc.expected_next()));
  EXPECT_NE(decimal(before), decimal(at_fork));
}

TEST(blockchain_long_chain, the_native_road_by_stored_height)
{
  long_chain lc;
  // 100000 stored blocks: a branch below the fork height stays on the plain road.
  EXPECT_FALSE(lc.bc->use_tvrl_branch(5));
  EXPECT_FALSE(lc.bc->use_tvrl_branch(99999));
  EXPECT_TRUE(lc.bc->use_tvrl_branch(100000));
  // The weight limit's long-term window is full: the next update is one incremental step.
  // Its callers hold a write transaction for the recorded limit.
  log_capture logs("blockchain:TRACE");
  {
    db_wtxn_guard write(lc.db);
    EXPECT_TRUE(lc.bc->update_next_cumulative_weight_limit());
  }
  EXPECT_TRUE(logs.has("requesting 100000 from 0, uncached"));
  logs.clear();
  {
    db_wtxn_guard write(lc.db);
    EXPECT_TRUE(lc.bc->update_next_cumulative_weight_limit());
  }
  EXPECT_TRUE(logs.has("requesting 100000 from 0, cached"));
}
