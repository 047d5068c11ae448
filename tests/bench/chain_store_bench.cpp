// add_block of the same 300 blocks: all in one batch, and in a write transaction each.
// The batch should win clearly: one commit instead of one per block.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <boost/filesystem.hpp>

#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "chain_store_bench_chain.h"

namespace {

using chain_store_bench::three_hundred_blocks;

struct fresh_store
{
  std::string path;
  std::unique_ptr<zazorededa::DeradizeraRADI> db;
  fresh_store()
  {
    path = chain_store_bench::fresh_folder("tavrel-bench-store");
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
  const auto& chain = three_hundred_blocks();
  for (auto _ : state)
  {
    state.PauseTiming();
    auto store = std::make_unique<fresh_store>();
    state.ResumeTiming();
    chain_store_bench::add_in_one_batch(*store->db);
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * chain.size());
}

void add_one_transaction_each(benchmark::State& state)
{
  const auto& chain = three_hundred_blocks();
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
