// Whole-signature verification of two-input, two-output type-6 transactions at ring size
// 16: the semantic half of batches of 1 and 10 (one aggregate check per batch) and the
// non-semantic half, whose CLSAGs run on the compute pool.
#include <benchmark/benchmark.h>

#include <vector>

#include "rct_tx_fixture.h"

namespace {

const std::vector<zazorededa::transaction>& transactions()
{
  static const std::vector<zazorededa::transaction> txs = [] {
    std::vector<zazorededa::transaction> v;
    hw::device& dev = hw::get_device("default");
    for (int i = 0; i < 10; ++i)
    {
      const rct_tx::inputs_case in = rct_tx::make_inputs({7000, 3000}, 16);
      v.push_back(rct_tx::chain_copy(rct_tx::make_tx(rct::rct_type::bulletproof_plus, in, {6000, 3900}, 100, dev)));
    }
    return v;
  }();
  return txs;
}

void bm_semantics_batch(benchmark::State& state)
{
  std::vector<const rct::rctSig*> batch;
  for (int i = 0; i < state.range(0); ++i)
    batch.push_back(&transactions()[i].rct_signatures);
  for (auto _ : state)
    if (!rct::verRctSemanticsSimple(batch))
      state.SkipWithError("verification failed");
  state.counters["per_tx"] =
    benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}
BENCHMARK(bm_semantics_batch)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void bm_semantics_one_by_one(benchmark::State& state)
{
  for (auto _ : state)
    for (const auto& tx : transactions())
      if (!rct::verRctSemanticsSimple(tx.rct_signatures))
        state.SkipWithError("verification failed");
}
BENCHMARK(bm_semantics_one_by_one)->Unit(benchmark::kMillisecond);

void bm_non_semantics(benchmark::State& state)
{
  for (auto _ : state)
    if (!rct::verRctNonSemanticsSimple(transactions()[0].rct_signatures))
      state.SkipWithError("verification failed");
}
BENCHMARK(bm_non_semantics)->Unit(benchmark::kMillisecond);

} // namespace
