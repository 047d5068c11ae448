// Builds, once per build folder, a store of many blocks on the main network's schedule
// (version 1, then 16) for the manager suites that need a long chain. Spacing and block
// difficulties are drawn from a fixed seed, so every build makes the same chain. Block 0 is
// the main network's own genesis block, so that the staking code, which proves the store's
// network by its genesis, accepts the store. A marker file written last says the store is
// complete; a store without it (or with an older marker) is built again.
//
//   make_manager_fixture <folder> <blocks>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>

#include <boost/filesystem.hpp>

#include "blockchain_db/hardfork.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "blockchain_db/locked_txn.h"
#include "zazorededa_basic/genesis_block.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "hardforks/hardforks.h"
#include "manual_chain_clock.h"
#include "test_chain_builder.h"

namespace {
const std::string genesis_kind = "main-network-genesis";
}

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::cerr << "usage: make_manager_fixture <folder> <blocks>\n";
    return 2;
  }
  const std::string folder = argv[1];
  const std::uint64_t blocks = std::stoull(argv[2]);
  const std::string marker = folder + "/complete";
  {
    std::ifstream in(marker);
    std::uint64_t n = 0;
    std::string kind;
    if (in >> n >> kind && n == blocks && kind == genesis_kind)
      return 0;
  }
  boost::filesystem::remove_all(folder);
  boost::filesystem::create_directories(folder);

  auto clock = std::make_shared<manual_chain_clock>();
  clock->set_wall_us(1789516800ull * 1000000);
  test_chain::builder chain(clock);
  auto db = std::make_unique<zazorededa::DeradizeraRADI>(true);
  db->open(folder, zazorededa::STORE_OPEN_FAST);
  zazorededa::HardFork hf(*db, 1, 0, 31557600, 15778800, 10080, 80);
  for (const hardfork_t& f : mainnet_hard_forks)
    hf.add_fork(f.version, f.height, f.threshold, f.time);
  hf.init();
  db->set_hard_fork(&hf);

  std::mt19937_64 rng(100000);
  const auto step = [&](std::uint64_t) {
    clock->advance_us((1 + rng() % 150) * 1000000);
    chain.set_block_difficulty(1 + rng() % 1000000);
    return test_chain::block_contents{};
  };
  // The network's real genesis block, with the difficulty and coin count the builder gave
  // its own, keeps the timestamps and difficulties of the chain as they always were.
  step(0);
  chain.next({});
  zazorededa::block genesis;
  const zazorededa::config_t& cfg = zazorededa::get_config(zazorededa::MAINNET);
  if (!zazorededa::generate_genesis_block(genesis, cfg.GENESIS_TX, cfg.GENESIS_NONCE))
  {
    std::cerr << "make_manager_fixture: no genesis block\n";
    return 1;
  }
  chain.replace_genesis(genesis);
  {
    zazorededa::db_wtxn_guard write(db.get());
    test_chain::builder::add_to(*db, chain.top());
  }
  if (blocks > 1)
    test_chain::add_blocks(*db, chain, blocks - 1, 1000, step);
  db->set_hard_fork(nullptr);
  db->close();
  std::ofstream(marker) << blocks << " " << genesis_kind << "\n";
  return 0;
}
