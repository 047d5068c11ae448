// The hard-fork state over a real chain store: schedules, votes, pops, reorganisations.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>

#include <boost/filesystem.hpp>

#include "fixed_start_clock.h"
#include "store_test_support.h"
#include "blockchain_db/hardfork.h"
#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "hardforks/hardforks.h"
#include "manual_chain_clock.h"
#include "test_chain_builder.h"

using namespace zazorededa;

namespace {

using store_test::temp_dir;

using store_test::test_clock;

// Versions 1 at 0 and 2 from height 5 with 80 % of a 10-block window; 3 from 30 by height.
struct voting_chain
{
  temp_dir dir;
  DeradizeraRADI db{true};
  std::unique_ptr<HardFork> hf;
  test_chain::builder chain{test_clock()};
  std::uint8_t vote = 2;

  voting_chain()
  {
    db.open(dir.path, STORE_OPEN_FAST);
    hf = make_state();
    db.set_hard_fork(hf.get());
    chain.set_versions([this](std::uint64_t height) -> std::pair<std::uint8_t, std::uint8_t> {
      if (height == 0)
        return {1, 1};
      return {hf->get_current_version(), vote};
    });
  }
  ~voting_chain() { db.set_hard_fork(nullptr); }

  std::unique_ptr<HardFork> make_state()
  {
    auto h = std::make_unique<HardFork>(db, 1, 0, 31557600, 15778800, 10, 80);
    h->add_fork(1, 0, 0, 1000);
    h->add_fork(2, 5, 80, 2000);
    h->add_fork(3, 30, 0, 3000);
    h->init();
    return h;
  }
  void add(std::size_t n)
  {
    for (std::size_t i = 0; i < n; ++i)
    {
      db_wtxn_guard guard(&db);
      test_chain::builder::add_to(db, chain.next({}));
    }
  }
  void pop(std::size_t n)
  {
    for (std::size_t i = 0; i < n; ++i)
    {
      block blk;
      std::vector<transaction> txs;
      db.pop_block(blk, txs);
      hf->on_block_popped(1);
    }
    chain.branch_at(db.height() - 1);
  }
};

void expect_same_state(const HardFork& a, const HardFork& b, const BlockchainDB& db)
{
  EXPECT_EQ(a.get_current_version(), b.get_current_version());
  for (int v = 1; v <= 4; ++v)
  {
    std::uint32_t wa, va, ta, wb, vb, tb;
    std::uint64_t ea, eb;
    std::uint8_t xa, xb;
    EXPECT_EQ(a.get_voting_info(v, wa, va, ta, ea, xa), b.get_voting_info(v, wb, vb, tb, eb, xb));
    EXPECT_EQ(wa, wb) << v;
    EXPECT_EQ(va, vb) << v;
    EXPECT_EQ(ta, tb) << v;
    EXPECT_EQ(ea, eb) << v;
  }
  for (std::uint64_t h = 0; h <= db.height() + 1; ++h)
    EXPECT_EQ(a.get(h), b.get(h)) << h;
}

} // namespace

TEST(hardfork_state, the_main_schedule_moves_by_height)
{
  temp_dir dir;
  DeradizeraRADI db(true);
  db.open(dir.path, STORE_OPEN_FAST);
  HardFork hf(db);
  for (const auto& f : mainnet_hard_forks)
    ASSERT_TRUE(hf.add_fork(f.version, f.height, f.threshold, f.time));
  hf.init();
  EXPECT_EQ(1, hf.get_current_version());
  EXPECT_EQ(0u, hf.get_earliest_ideal_height_for_version(1));
  EXPECT_EQ(100000u, hf.get_earliest_ideal_height_for_version(17));
  EXPECT_EQ(~std::uint64_t(0), hf.get_earliest_ideal_height_for_version(18));
  EXPECT_EQ(17, hf.get_ideal_version());
  EXPECT_EQ(1, hf.get_ideal_version(0));
  EXPECT_EQ(16, hf.get_ideal_version(99999));
  EXPECT_EQ(17, hf.get_ideal_version(100000));

  ASSERT_TRUE(db.batch_start(0, 0));
  ASSERT_TRUE(hf.add(1, 1, 0));
  EXPECT_EQ(16, hf.get_current_version());
  block b;
  b.major_version = 16;
  b.minor_version = 0;
  EXPECT_FALSE(hf.check(b)) << "a vote of 0 counts as 1";
  b.minor_version = 16;
  EXPECT_TRUE(hf.check(b));
  b.minor_version = 200;
  EXPECT_TRUE(hf.check(b)) << "votes above the last fork count for it";
  for (std::uint64_t h = 1; h < 99999; ++h)
    ASSERT_TRUE(hf.add(16, 16, h));
  EXPECT_EQ(16, hf.get_current_version());
  ASSERT_TRUE(hf.add(16, 16, 99999));
  EXPECT_EQ(17, hf.get_current_version());
  EXPECT_FALSE(hf.add(16, 16, 100000));
  db.batch_stop();
  EXPECT_EQ(16, db.get_hard_fork_version(99999));
  EXPECT_EQ(1, db.get_hard_fork_version(0));

  std::uint32_t window, votes, threshold;
  std::uint64_t earliest;
  std::uint8_t voting;
  EXPECT_TRUE(hf.get_voting_info(16, window, votes, threshold, earliest, voting));
  EXPECT_EQ(10080u, window);
  EXPECT_EQ(10080u, votes);
  EXPECT_EQ(0u, threshold);
  EXPECT_EQ(1u, earliest);
  EXPECT_EQ(17, voting);
}

TEST(hardfork_state, eighty_percent_of_a_full_window)
{
  temp_dir dir;
  DeradizeraRADI db(true);
  db.open(dir.path, STORE_OPEN_FAST);
  HardFork hf(db);
  ASSERT_TRUE(hf.add_fork(1, 0, 0, 0));
  ASSERT_TRUE(hf.add_fork(2, 1, 80, 10));
  hf.init();
  ASSERT_TRUE(db.batch_start(0, 0));
  // 8,063 votes for version 2 in a full window of 10,080 are one short.
  for (std::uint64_t h = 0; h < 10080 - 8063; ++h)
    ASSERT_TRUE(hf.add(1, 1, h));
  for (std::uint64_t h = 10080 - 8063; h < 10079; ++h)
    ASSERT_TRUE(hf.add(1, 2, h));
  EXPECT_EQ(1, hf.get_current_version());
  EXPECT_EQ(0, hf.get_voted_fork_index(20000));
  ASSERT_TRUE(hf.add(1, 2, 10079));
  std::uint32_t window, votes, threshold;
  std::uint64_t earliest;
  std::uint8_t voting;
  hf.get_voting_info(2, window, votes, threshold, earliest, voting);
  EXPECT_EQ(10080u, window);
  EXPECT_EQ(8063u, votes);
  EXPECT_EQ(1, hf.get_current_version());
  ASSERT_TRUE(hf.add(1, 2, 10080));
  EXPECT_EQ(2, hf.get_current_version());
  hf.get_voting_info(2, window, votes, threshold, earliest, voting);
  EXPECT_EQ(8064u, votes);
  EXPECT_EQ(8064u, threshold);
  db.batch_stop();
}

TEST(hardfork_state, votes_move_a_fork_and_pops_and_reorganisations_match_a_fresh_state)
{
  voting_chain c;
  c.add(1);
  EXPECT_EQ(1, c.hf->get_current_version());
  // Votes 2 from block 1 on: 8 of 10 are needed.
  c.add(7);
  EXPECT_EQ(1, c.hf->get_current_version());
  c.add(1);
  EXPECT_EQ(2, c.hf->get_current_version());
  c.add(6);
  expect_same_state(*c.hf, *c.make_state(), c.db);

  c.pop(3);
  expect_same_state(*c.hf, *c.make_state(), c.db);
  c.pop(4);
  EXPECT_EQ(8u, c.db.height());
  expect_same_state(*c.hf, *c.make_state(), c.db);
  c.vote = 1;
  c.add(4);
  expect_same_state(*c.hf, *c.make_state(), c.db);
  c.vote = 3;
  c.add(25);
  EXPECT_EQ(3, c.hf->get_current_version());
  expect_same_state(*c.hf, *c.make_state(), c.db);

  EXPECT_TRUE(c.hf->reorganize_from_chain_height(20));
  expect_same_state(*c.hf, *c.make_state(), c.db);
  c.pop(12);
  expect_same_state(*c.hf, *c.make_state(), c.db);
  EXPECT_TRUE(c.hf->reorganize_from_chain_height(3));
  expect_same_state(*c.hf, *c.make_state(), c.db);
  EXPECT_TRUE(c.hf->rescan_from_chain_height(5));
  EXPECT_FALSE(c.hf->reorganize_from_chain_height(0));
  EXPECT_FALSE(c.hf->rescan_from_chain_height(0));
  EXPECT_FALSE(c.hf->reorganize_from_block_height(c.db.height()));
}

TEST(hardfork_state, getters_and_refusals)
{
  temp_dir dir;
  DeradizeraRADI db(true);
  db.open(dir.path, STORE_OPEN_FAST);
  EXPECT_THROW(HardFork(db, 1, 0, 10, 5, 0, 80), std::runtime_error);
  EXPECT_THROW(HardFork(db, 1, 0, 10, 5, 10, 101), std::runtime_error);

  HardFork hf(db, 1, 0, 1000, 500, 10, 80);
  EXPECT_FALSE(hf.add_fork(0, 0, 0, 0));
  EXPECT_TRUE(hf.add_fork(1, 0, 0, 100));
  EXPECT_FALSE(hf.add_fork(2, 5, 101, 200));
  EXPECT_FALSE(hf.add_fork(2, 0, 0, 200));
  EXPECT_FALSE(hf.add_fork(2, 5, 0, 100));
  EXPECT_FALSE(hf.add_fork(1, 5, 0, 200));
  hf.init();
  // One row: always ready, and the ideal version is the base version.
  EXPECT_EQ(ready, hf.get_state(0));
  EXPECT_EQ(ready, hf.get_state(1000000));
  EXPECT_EQ(1, hf.get_ideal_version(1000));
  EXPECT_TRUE(hf.add_fork(2, 5, 0, 200));

  auto clock = test_clock();
  hf.set_clock(clock);
  clock->set_wall_us(699ull * 1000000);
  EXPECT_EQ(ready, hf.get_state());
  clock->set_wall_us(700ull * 1000000);
  EXPECT_EQ(update_due, hf.get_state());
  clock->set_wall_us(1200ull * 1000000);
  EXPECT_EQ(fork_overdue, hf.get_state());

  // An empty chain: the window stays empty, the first row is active.
  std::uint32_t window, votes, threshold;
  std::uint64_t earliest;
  std::uint8_t voting;
  EXPECT_TRUE(hf.get_voting_info(1, window, votes, threshold, earliest, voting));
  EXPECT_EQ(0u, window);
  EXPECT_EQ(1, hf.get(0));
  EXPECT_EQ(255, hf.get(1));
  EXPECT_EQ(2, hf.get_next_version()) << "the row after the one in force at the chain height";
  EXPECT_EQ(1, hf.get_block_version(0));
  EXPECT_THROW(hf.on_block_popped(0), std::runtime_error);
}

TEST(hardfork_state, version_records_and_the_block_size_property)
{
  temp_dir dir;
  DeradizeraRADI db(true);
  db.open(dir.path, STORE_OPEN_FAST);
  db.set_hard_fork_version(0, 1);
  db.set_hard_fork_version(1, 16);
  db.set_hard_fork_version(2, 16);
  db.set_hard_fork_version(1, 7);
  EXPECT_EQ(7, db.get_hard_fork_version(1));
  EXPECT_EQ(16, db.get_hard_fork_version(2));
  try
  {
    db.get_hard_fork_version(5);
    ADD_FAILURE();
  }
  catch (const DB_ERROR& e)
  {
    EXPECT_EQ(std::string("Error attempting to retrieve a hard fork version at height 5 from the db: ") +
                  mdb_strerror(MDB_NOTFOUND),
              e.what());
  }
  EXPECT_EQ(~std::uint64_t(0), db.get_max_block_size());
  {
    db_wtxn_guard guard(&db);
    db.add_max_block_size(100);
    db.add_max_block_size(50);
  }
  EXPECT_EQ(100u, db.get_max_block_size());
  db.drop_hard_fork_info();
  db.close();
  db.open(dir.path, STORE_OPEN_FAST);
  EXPECT_THROW(db.get_hard_fork_version(0), DB_ERROR);
  // No chain of this system has the reference genesis: the repair adds nothing.
  test_chain::builder chain(test_clock());
  {
    db_wtxn_guard guard(&db);
    test_chain::builder::add_to(db, chain.genesis());
  }
  db.fixup();
  std::size_t images = 0;
  db.for_all_key_images([&](const crypto::key_image&) { ++images; return true; });
  EXPECT_EQ(0u, images);
}
