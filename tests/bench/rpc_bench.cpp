#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "orvik/byte_slice.h"
#include "orvik/storages/portable_storage.h"
#include "rpc/core_rpc_server_commands_defs.h"

namespace
{
using orvik::serialization::portable_storage;

// A refresh-sized reply: 1000 pruned blocks of ten transactions each, with
// their output indices, written straight into a tree.
std::string getblocks_body()
{
  portable_storage t;
  t.set_value("status", std::string("OK"), nullptr);
  t.set_value("credits", std::uint64_t(0), nullptr);
  portable_storage::hsection b = nullptr;
  portable_storage::harray blocks = nullptr;
  portable_storage::hsection oi = nullptr;
  portable_storage::harray indices = nullptr;
  for (int i = 0; i < 1000; ++i)
  {
    if (i == 0)
      blocks = t.insert_first_section("blocks", b, nullptr);
    else
      t.insert_next_section(blocks, b);
    t.set_value("pruned", true, b);
    t.set_value("block", std::string(600, char(i)), b);
    t.set_value("block_weight", std::uint64_t(30000 + i), b);
    portable_storage::hsection tx = nullptr;
    portable_storage::harray txs = t.insert_first_section("txs", tx, b);
    for (int j = 0; j < 10; ++j)
    {
      if (j)
        t.insert_next_section(txs, tx);
      t.set_value("blob", std::string(1500, char(j)), tx);
      t.set_value("prunable_hash", std::string(32, char(i + j)), tx);
    }
  }
  for (int i = 0; i < 1000; ++i)
  {
    if (i == 0)
      indices = t.insert_first_section("output_indices", oi, nullptr);
    else
      t.insert_next_section(indices, oi);
    portable_storage::hsection txi = nullptr;
    portable_storage::harray per_tx = t.insert_first_section("indices", txi, oi);
    for (int j = 0; j < 11; ++j)
    {
      if (j)
        t.insert_next_section(per_tx, txi);
      auto v = t.insert_first_value("indices", std::uint64_t(1000000 + i), txi);
      t.insert_next_value(v, std::uint64_t(1000001 + i));
    }
  }
  t.set_value("start_height", std::uint64_t(100000), nullptr);
  t.set_value("current_height", std::uint64_t(101000), nullptr);
  orvik::byte_slice out;
  t.store_to_binary(out);
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

const portable_storage::limits_t reply_limits{196608, 196608, 196608};

void bm_getblocks_bare_tree(benchmark::State& state)
{
  const std::string body = getblocks_body();
  for (auto _ : state)
  {
    portable_storage t;
    benchmark::DoNotOptimize(t.load_from_binary(body, &reply_limits));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(body.size()));
}
BENCHMARK(bm_getblocks_bare_tree)->Unit(benchmark::kMillisecond);

void bm_getblocks_into_record(benchmark::State& state)
{
  const std::string body = getblocks_body();
  for (auto _ : state)
  {
    portable_storage t;
    zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::response res;
    if (!t.load_from_binary(body, &reply_limits) || !res.load(t, nullptr) || res.blocks.size() != 1000)
      state.SkipWithError("reply did not read");
    benchmark::DoNotOptimize(res.blocks.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(body.size()));
}
BENCHMARK(bm_getblocks_into_record)->Unit(benchmark::kMillisecond);
} // namespace
