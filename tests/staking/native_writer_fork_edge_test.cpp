// The batch writer's main-network gate on a copy of the 100000-block main-network store
// the fixture step builds: one block short of the fork height it refuses and leaves every
// table as it was; at the fork height the gate lets the block through to the writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "blockchain_db/hardfork.h"
#include "hardforks/hardforks.h"
#include "staking/tvrl_native_chain_writer.h"
#include "staking_chain.h"
#include "store_dump.h"
#include "zazorededa_basic/tx_checks.h"

namespace {

using namespace zazorededa;
using namespace zazorededa::tvrl_staking;

const char* const gate_text = "Native storage outside its scheduled network fork";

using staking_test::every_table;
using staking_test::run;
using staking_test::dump;

// A private copy of the fixture store, opened on the main network's fork schedule.
struct mainnet_copy
{
  staking_test::scratch_dir dir;
  std::unique_ptr<DeradizeraRADI> db;
  std::unique_ptr<HardFork> hf;

  // `native_from` moves the tracker's version-17 row, to single out the store-height rule.
  explicit mainnet_copy(std::uint64_t pop, std::uint64_t native_from = 0)
  {
    const char* fixture = std::getenv("TAVREL_MANAGER_FIXTURE");
    if (!fixture)
      throw std::runtime_error("TAVREL_MANAGER_FIXTURE is not set");
    const std::string copied = run(std::string("mdb_copy ") + fixture + " " + dir.path + " 2>&1");
    if (!copied.empty())
      throw std::runtime_error("mdb_copy: " + copied);
    db = std::make_unique<DeradizeraRADI>(true);
    db->open(dir.path, STORE_OPEN_FAST);
    for (std::uint64_t i = 0; i < pop; ++i)
      static_cast<BlockchainDB*>(db.get())->pop_block();
    hf = std::make_unique<HardFork>(*db);
    for (const hardfork_t& f : mainnet_hard_forks)
      hf->add_fork(f.version, f.version == 17 && native_from ? native_from : f.height, f.threshold, f.time);
    hf->init();
    db->set_hard_fork(hf.get());
  }
  ~mainnet_copy()
  {
    db->set_hard_fork(nullptr);
    db->close();
  }

  // One batch attempt of a plain version-17 block on top; the batch is always dropped.
  std::string attempt()
  {
    const std::uint64_t h = db->height();
    block blk;
    blk.major_version = 17;
    blk.minor_version = 17;
    blk.timestamp = db->get_top_block_timestamp() + 120;
    blk.prev_id = db->top_block_hash();
    blk.miner_tx = staking_test::miner_tx_for(h, 2000000000);
    const std::uint64_t weight = get_transaction_weight(blk.miner_tx);
    const difficulty_type cumulative = db->get_block_cumulative_difficulty(h - 1) + 1;
    db->batch_start();
    std::string error = "(no error)";
    try
    {
      native_chain_writer::store_validated_in_batch(*db, MAINNET, blk, {}, weight, 300000, weight, cumulative,
                                                     hf.get());
    }
    catch (const std::exception& e)
    {
      error = e.what();
    }
    db->batch_abort();
    return error;
  }
};

TEST(native_writer_fork_edge, refused_one_block_short_of_the_fork)
{
  mainnet_copy c(1);
  ASSERT_EQ(c.db->height(), 99999u);
  EXPECT_EQ(c.hf->get_ideal_version(99999), 16);
  EXPECT_EQ(c.hf->get_current_version(), 16);
  const auto before = dump(c.dir.path);
  ASSERT_NE(before.at("blocks").find("DATA=END"), std::string::npos) << before.at("blocks").substr(0, 200);
  EXPECT_EQ(c.attempt(), gate_text);
  EXPECT_EQ(c.db->height(), 99999u);
  const auto after = dump(c.dir.path);
  for (const char* t : every_table)
    EXPECT_EQ(before.at(t), after.at(t)) << t;
}

TEST(native_writer_fork_edge, the_store_height_rule_holds_on_its_own)
{
  // A tracker that already runs version 17 one block early does not open the gate.
  mainnet_copy c(1, 99999);
  ASSERT_EQ(c.db->height(), 99999u);
  EXPECT_EQ(c.hf->get_ideal_version(99999), 17);
  EXPECT_EQ(c.hf->get_current_version(), 17);
  EXPECT_EQ(c.attempt(), gate_text);
  EXPECT_EQ(c.db->height(), 99999u);
}

TEST(native_writer_fork_edge, the_gate_opens_at_the_fork_height)
{
  mainnet_copy c(0);
  ASSERT_EQ(c.db->height(), 100000u);
  EXPECT_EQ(c.hf->get_ideal_version(100000), 17);
  EXPECT_EQ(c.hf->get_current_version(), 17);
  const std::string said = c.attempt();
  EXPECT_NE(said, gate_text);
  // Past the gate the next check is the caller batch, which is running here.
  EXPECT_NE(said, "Native batch storage requires an active caller batch");
  std::cout << "writer at the fork height: " << said << "\n";
}

} // namespace
