// The manager's two caches at work. The next block's difficulty after one new block
// (the window grows by two reads) beside the same question while the window must be
// rebuilt (1470 reads); and the long-term weight median's incremental step on a full
// 100000-block window beside reloading all 100000 weights.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/rolling_median.h"
#include "manager_test_support.h"

namespace {

void next_difficulty_after_blocks(benchmark::State& state, bool rebuild)
{
  manager_test::chain_env env;
  env.add_n(800, 60);
  if (!env.init())
  {
    state.SkipWithError("the store did not attach");
    return;
  }
  // A tip rescan clears the flag init sets; without it every answer rebuilds.
  if (!rebuild)
    env.bc->rescan_tvrl_tip();
  env.bc->get_difficulty_for_next_block();
  for (auto _ : state)
  {
    state.PauseTiming();
    env.add(60);
    state.ResumeTiming();
    benchmark::DoNotOptimize(env.bc->get_difficulty_for_next_block());
  }
}

void next_difficulty_after_one_block(benchmark::State& state)
{
  next_difficulty_after_blocks(state, false);
}
void next_difficulty_after_a_reset(benchmark::State& state)
{
  next_difficulty_after_blocks(state, true);
}

constexpr std::size_t LONG_TERM_WINDOW = 100000;

std::vector<std::uint64_t> weights()
{
  std::mt19937_64 rng(5);
  std::vector<std::uint64_t> w(LONG_TERM_WINDOW * 2);
  for (auto& x : w)
    x = 100000 + rng() % 400000;
  return w;
}

void long_term_median_incremental(benchmark::State& state)
{
  const std::vector<std::uint64_t> w = weights();
  orvik::misc_utils::rolling_median_t<std::uint64_t> rm(LONG_TERM_WINDOW);
  for (std::size_t i = 0; i < LONG_TERM_WINDOW; ++i)
    rm.insert(w[i]);
  std::size_t next = LONG_TERM_WINDOW;
  for (auto _ : state)
  {
    rm.insert(w[next]);
    benchmark::DoNotOptimize(rm.median());
    if (++next == w.size())
      next = LONG_TERM_WINDOW;
  }
}

void long_term_median_reload(benchmark::State& state)
{
  const std::vector<std::uint64_t> w = weights();
  orvik::misc_utils::rolling_median_t<std::uint64_t> rm(LONG_TERM_WINDOW);
  std::size_t start = 0;
  for (auto _ : state)
  {
    rm.clear();
    for (std::size_t i = 0; i < LONG_TERM_WINDOW; ++i)
      rm.insert(w[start + i]);
    benchmark::DoNotOptimize(rm.median());
    start = (start + 1) % LONG_TERM_WINDOW;
  }
}

} // namespace

BENCHMARK(next_difficulty_after_one_block)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(next_difficulty_after_a_reset)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(long_term_median_incremental)->Unit(benchmark::kNanosecond);
BENCHMARK(long_term_median_reload)->Unit(benchmark::kMillisecond);
