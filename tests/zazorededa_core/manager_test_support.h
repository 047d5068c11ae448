// What the blockchain manager suites share: a real LMDB store in a scratch folder behind
// a counting decorator, a test chain built on a manual clock, and the manager over them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blockchain_db/lmdb/db_lmdb.h"
#include "blockchain_db/locked_txn.h"
#include "chain_pool_pair.h"
#include "counting_store.h"
#include "log_capture.h"
#include "manual_chain_clock.h"
#include "test_chain_builder.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"

#include "../blockchain_db/store_test_support.h"

namespace manager_test {

constexpr std::uint64_t START_TIME = 1789516800;

// The pool is held by reference and never reached in these suites.
using chain_pool_test::unused_pool;

// A fork state for building a store before the manager attaches it: the store records
// each block's version through it.
inline std::unique_ptr<zazorededa::HardFork> building_schedule(
  zazorededa::BlockchainDB& db, const std::vector<std::pair<std::uint8_t, std::uint64_t>>& forks)
{
  auto hf = std::make_unique<zazorededa::HardFork>(db, 1, 0, 31557600, 15778800, 10080, 80);
  std::int64_t t = 0;
  for (const auto& f : forks)
    if (f.first != 0)
      hf->add_fork(f.first, f.second, 0, ++t);
  hf->init();
  db.set_hard_fork(hf.get());
  return hf;
}

struct chain_env
{
  // Declared in the order that lets the manager go first and the folder last.
  store_test::temp_dir dir;
  std::atomic<bool> store_destroyed{false};
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  test_chain::builder chain{clock};
  std::vector<std::pair<std::uint8_t, std::uint64_t>> forks;
  zazorededa::test_options options;
  std::unique_ptr<test_store::counting_store> unattached;
  std::unique_ptr<zazorededa::HardFork> build_forks;
  test_store::counting_store* db = nullptr; // owned by the manager once attached
  std::unique_ptr<zazorededa::Blockchain> bc;

  // forks: the schedule of the fake chain, also the versions the builder writes.
  explicit chain_env(std::vector<std::pair<std::uint8_t, std::uint64_t>> schedule = {{1, 0}, {2, 1}})
    : forks(std::move(schedule))
  {
    clock->set_wall_us(START_TIME * 1000000);
    auto inner = std::make_unique<zazorededa::DeradizeraRADI>(true);
    inner->open(dir.path, zazorededa::STORE_OPEN_FAST);
    unattached = std::make_unique<test_store::counting_store>(std::move(inner));
    unattached->destroyed = &store_destroyed;
    db = unattached.get();
    const auto sched = forks;
    chain.set_versions([sched](std::uint64_t height) -> std::pair<std::uint8_t, std::uint8_t> {
      std::uint8_t v = 1;
      for (const auto& f : sched)
        if (height >= f.second)
          v = f.first;
      return {v, v};
    });
    build_forks = building_schedule(*db, forks);
    forks.emplace_back(0, 0);
    options.hard_forks = forks.data();
    bc = std::make_unique<zazorededa::Blockchain>(unused_pool(), clock);
  }

  // Adds a block; the clock moves by step seconds first. Weights 0 keep the built ones.
  const test_chain::built_block& add(std::uint64_t step = 60, std::uint64_t weight = 0,
                                     std::uint64_t long_term_weight = 0)
  {
    clock->advance_us(step * 1000000);
    test_chain::built_block b = chain.next({});
    if (weight != 0)
      b.weight = weight;
    if (long_term_weight != 0)
      b.long_term_weight = long_term_weight;
    zazorededa::db_wtxn_guard guard(db);
    db->add_block(std::make_pair(b.blk, b.blob), b.weight, b.long_term_weight, b.cumulative_difficulty,
                  b.coins_generated, b.txs);
    return chain.chain().back();
  }
  void add_n(std::size_t n, std::uint64_t step = 60)
  {
    for (std::size_t i = 0; i < n; ++i)
      add(step);
  }

  // Attaches the store to the manager (which owns it from now on).
  bool init(const zazorededa::test_options* opts = nullptr, zazorededa::network_type net = zazorededa::FAKECHAIN,
            zazorededa::difficulty_type fixed = 0)
  {
    unattached.release();
    return bc->init(db, net, true, opts ? opts : &options, fixed);
  }
  // Attaches the store with the genesis write refused, so that it stays empty: the
  // queries' edges on a chain without blocks.
  bool init_without_genesis(const zazorededa::test_options* opts = nullptr,
                            zazorededa::network_type net = zazorededa::FAKECHAIN, zazorededa::difficulty_type fixed = 0)
  {
    db->before_call = [](const std::string& op) {
      if (op == "add_block")
        throw std::runtime_error("the genesis block is refused by the test");
    };
    const bool r = init(opts, net, fixed);
    db->before_call = nullptr;
    return r;
  }
};

} // namespace manager_test
