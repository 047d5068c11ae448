// The non-input consensus checks of ten two-input, two-output type-6 transactions supplied
// with a block: the supplement check (range proofs of all ten in one batch) against the
// single-transaction check run ten times.
#include <benchmark/benchmark.h>

#include <vector>

#include "rct_tx_fixture.h"
#include "zazorededa_core/tx_verification_utils.h"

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

void bm_supplement_batch(benchmark::State& state)
{
  zazorededa::pool_supplement ps;
  for (const auto& tx : transactions())
    ps.txs_by_id.emplace(zazorededa::get_transaction_hash(tx), std::make_pair(tx, zazorededa::blobdata()));
  for (auto _ : state)
  {
    ps.verified_hf_version = 0; // check again every round
    zazorededa::tx_verification_context tvc{};
    if (!zazorededa::ver_non_input_consensus(ps, tvc, 16))
      state.SkipWithError("verification failed");
  }
}
BENCHMARK(bm_supplement_batch)->Unit(benchmark::kMillisecond);

void bm_supplement_one_by_one(benchmark::State& state)
{
  for (auto _ : state)
    for (const auto& tx : transactions())
    {
      zazorededa::tx_verification_context tvc{};
      if (!zazorededa::ver_non_input_consensus(tx, tvc, 16))
        state.SkipWithError("verification failed");
    }
}
BENCHMARK(bm_supplement_one_by_one)->Unit(benchmark::kMillisecond);

} // namespace
