// Staking validation costs: the funded deposit check of a 2-input, 2-output deposit beside
// the RingCT verification of the same transaction alone, and the staking context (which
// regenerates the genesis block) beside generating the genesis block alone.
#include <benchmark/benchmark.h>

#include "deposit_builder.h"
#include "staking/tvrl_staking.h"
#include "staking/tvrl_staking_funding.h"
#include "staking_chain.h"

namespace {

using namespace zazorededa;
using namespace zazorededa::tvrl_staking;

struct deposit_case
{
  deposit_test::member_book book;
  transaction tx;
  transaction verified_copy; // ring, key images and message filled in as the check does
  deposit_case()
  {
    deposit_test::deposit_plan plan;
    plan.inputs = 2;
    tx = deposit_test::build_deposit(book, plan, 5);
    verified_copy = tx;
    auto& rv = verified_copy.rct_signatures;
    rv.mixRing.clear();
    for (std::size_t i = 0; i < tx.vin.size(); ++i)
    {
      const auto& in = std::get<txin_to_key>(tx.vin[i]);
      rct::ctkeyV ring;
      for (std::uint64_t gi : relative_output_offsets_to_absolute(in.key_offsets))
        ring.push_back(rct::ctkey{rct::pk2rct(book.outputs[gi].key), book.outputs[gi].commitment});
      rv.mixRing.push_back(ring);
      std::memcpy(rv.p.CLSAGs[i].I.bytes, &in.k_image, 32);
    }
    expand_transaction_1(verified_copy, false);
    const crypto::hash h = get_transaction_prefix_hash(verified_copy);
    std::memcpy(rv.message.bytes, h.data, 32);
  }
};

deposit_case& sample()
{
  static deposit_case c;
  return c;
}

context ctx17()
{
  crypto::hash g;
  std::memset(g.data, 0x5a, 32);
  return make_context(MAINNET, g, 17, 1000000);
}

void bm_validate_funded_deposit(benchmark::State& state)
{
  deposit_case& c = sample();
  const funding_ledger ledger = c.book.ledger();
  const context ctx = ctx17();
  for (auto _ : state)
  {
    std::vector<lock_candidate> out;
    if (validate_funded_deposit(c.tx, ctx, STAKING_BUDGET, ledger, out) != 0)
      state.SkipWithError("deposit refused");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(bm_validate_funded_deposit)->Unit(benchmark::kMillisecond);

void bm_ringct_verification_alone(benchmark::State& state)
{
  const rct::rctSig& rv = sample().verified_copy.rct_signatures;
  for (auto _ : state)
    if (!rct::verRctSemanticsSimple(rv) || !rct::verRctNonSemanticsSimple(rv))
      state.SkipWithError("verification failed");
}
BENCHMARK(bm_ringct_verification_alone)->Unit(benchmark::kMillisecond);

void bm_candidate_context(benchmark::State& state)
{
  staking_test::chain c;
  for (std::uint64_t h = 1; h < 60; ++h)
    c.add_legacy(1700000000 + h * 120);
  chain_funding_view view(*c.db);
  for (auto _ : state)
    benchmark::DoNotOptimize(view.candidate_context(MAINNET, 17));
  view.close();
}
BENCHMARK(bm_candidate_context)->Unit(benchmark::kMillisecond);

void bm_generate_genesis_block(benchmark::State& state)
{
  const config_t& cfg = get_config(MAINNET);
  for (auto _ : state)
  {
    block b;
    benchmark::DoNotOptimize(generate_genesis_block(b, cfg.GENESIS_TX, cfg.GENESIS_NONCE));
  }
}
BENCHMARK(bm_generate_genesis_block)->Unit(benchmark::kMillisecond);

} // namespace
