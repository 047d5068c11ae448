// add_block of the same 300 blocks: all in one batch, and in a write transaction each.
// The batch should win clearly: one commit instead of one per block.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <memory>
#include <string>

#include <boost/filesystem.hpp>

#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "common/chain_clock.h"
#include "test_chain_builder.h"

namespace {

const std::vector<test_chain::built_block>& blocks()
{
  static std::vector<test_chain::built_block> chain = [] {
    test_chain::builder b(tools::get_system_chain_clock());
    b.genesis();
    for (int i = 0; i < 299; ++i)
      b.next({2, 1, 1, 2, 11});
    return b.chain();
  }();
  return chain;
}

struct fresh_store
{
  std::string path;
  std::unique_ptr<zazorededa::DeradizeraRADI> db;
  fresh_store()
  {
    char tmpl[] = "/tmp/tavrel-bench-store-XXXXXX";
    path = ::mkdtemp(tmpl);
    db.reset(new zazorededa::DeradizeraRADI(true));
    db->open(path, zazorededa::STORE_OPEN_SAFE);
  }
  ~fresh_store()
  {
    db->close();
    boost::filesystem::remove_all(path);
  }
};

void add_in_one_batch(benchmark::State& state)
{
  const auto& chain = blocks();
  for (auto _ : state)
  {
    state.PauseTiming();
    auto store = std::make_unique<fresh_store>();
    fresh_store& s = *store;
    state.ResumeTiming();
    s.db->batch_start(chain.size(), 0);
    for (const auto& b : chain)
      test_chain::builder::add_to(*s.db, b);
    s.db->batch_stop();
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * chain.size());
}

void add_one_transaction_each(benchmark::State& state)
{
  const auto& chain = blocks();
  for (auto _ : state)
  {
    state.PauseTiming();
    auto store = std::make_unique<fresh_store>();
    fresh_store& s = *store;
    state.ResumeTiming();
    for (const auto& b : chain)
    {
      zazorededa::db_wtxn_guard guard(s.db.get());
      test_chain::builder::add_to(*s.db, b);
    }
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * chain.size());
}

} // namespace

BENCHMARK(add_in_one_batch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(add_one_transaction_each)->Unit(benchmark::kMillisecond)->Iterations(3);
