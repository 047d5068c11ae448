// A blockchain manager over a real LMDB store filled by the test-chain builder (real
// coinbases to a known account, signed RingCT spends, made-up transactions), for the
// suites of the manager's serving queries.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "blockchain_db/hardfork.h"
#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "chain_pool_pair.h"
#include "manual_chain_clock.h"
#include "store_test_support.h"
#include "hardforks/hardforks.h"
#include "test_chain_builder.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"

namespace serving_test {

// The queries here never reach the pool; the manager only holds a reference to it.
using chain_pool_test::unused_pool;

struct fixture
{
  store_test::temp_dir dir;
  zazorededa::DeradizeraRADI* db = nullptr; // owned by the manager once attached
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  test_chain::builder chain{clock};
  // The main network's schedule, through which the store records each block's version
  // while the chain is built (the builder writes 1 at the genesis, 16 after).
  std::unique_ptr<zazorededa::HardFork> building_forks;
  std::unique_ptr<zazorededa::Blockchain> manager;
  std::size_t miner = 0, other = 0;

  fixture()
  {
    clock->set_wall_us(1789516800ull * 1000000);
    db = new zazorededa::DeradizeraRADI(true);
    db->open(dir.path, zazorededa::STORE_OPEN_FAST);
    building_forks.reset(new zazorededa::HardFork(*db));
    for (const auto& fork : ::mainnet_hard_forks)
      building_forks->add_fork(fork.version, fork.height, fork.threshold, fork.time);
    building_forks->init();
    db->set_hard_fork(building_forks.get());
    miner = chain.txs().add_account(test_chain::test_account::from_seed(11));
    other = chain.txs().add_account(test_chain::test_account::from_seed(12));
  }
  ~fixture()
  {
    if (building_forks)
      db->set_hard_fork(nullptr);
    if (manager)
      manager->deinit();
    else
    {
      db->close();
      delete db;
    }
  }

  // Adds n blocks to the store, in batches of 100.
  void grow(std::size_t n, const std::function<test_chain::block_contents(std::uint64_t)>& contents =
                             [](std::uint64_t) { return test_chain::block_contents{}; })
  {
    test_chain::add_blocks(*db, chain, n, 100, contents);
  }
  void add(const test_chain::built_block& b)
  {
    zazorededa::db_wtxn_guard guard(db);
    test_chain::builder::add_to(*db, b);
  }

  // Attaches the store to a manager on the main network.
  void attach(zazorededa::network_type nettype = zazorededa::MAINNET,
              const zazorededa::test_options* options = nullptr)
  {
    db->set_hard_fork(nullptr);
    building_forks.reset();
    manager.reset(new zazorededa::Blockchain(unused_pool(), clock));
    if (!manager->init(db, nettype, true, options))
      throw std::runtime_error("the manager refused the store");
  }
};

} // namespace serving_test
