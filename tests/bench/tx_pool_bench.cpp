// The pool at work over a real store. Admission of a signed transaction the pool has
// not seen (the chain's ring and signature checks run) beside a repeated offer that the
// pool's input-check cache answers; and filling a block template from 5,000 pool
// transactions beside only sorting their fee rates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "signed_pool_chain.h"
#include "test_tx_builder.h"
#include "tx_pool_fixture.h"
#include "zazorededa_basic/tx_checks.h"

namespace {

using namespace zazorededa;
using namespace pool_test;

struct signed_chain : bench_support::signed_pool_chain
{
  test_chain::signed_transaction build(std::uint64_t amount) { return signed_pool_chain::build(amount, 1); }
  bool admit(test_chain::signed_transaction& s)
  {
    tx_verification_context tvc{};
    transaction tx = s.tx;
    return env.pool().add_tx(tx, s.hash, s.blob, get_transaction_weight(tx, s.blob.size()), tvc,
                             relay_method::broadcast, false, 16, 0);
  }
  void take_out(const crypto::hash& id)
  {
    transaction tx;
    blobdata blob;
    std::size_t weight;
    std::uint64_t f;
    bool a, b, c, d;
    env.pool().take_tx(id, tx, blob, weight, f, a, b, c, d);
  }
};

void admission_first_offer(benchmark::State& state)
{
  signed_chain c;
  std::uint64_t amount = 1000000;
  for (auto _ : state)
  {
    state.PauseTiming();
    test_chain::signed_transaction s = c.build(++amount);  // a new id: nothing cached
    state.ResumeTiming();
    if (!c.admit(s))
      state.SkipWithError("refused");
    state.PauseTiming();
    c.take_out(s.hash);
    // The output goes back to the builder: only 22 are spendable, far fewer than the
    // iterations a run makes.
    c.env.builder.txs().release_reservations();
    state.ResumeTiming();
  }
}

void admission_from_the_input_check_cache(benchmark::State& state)
{
  signed_chain c;
  test_chain::signed_transaction s = c.build(1000000);
  if (!c.admit(s))
    state.SkipWithError("refused");
  c.take_out(s.hash);
  for (auto _ : state)
  {
    if (!c.admit(s))
      state.SkipWithError("refused");
    state.PauseTiming();
    c.take_out(s.hash);
    state.ResumeTiming();
  }
}

constexpr std::size_t TEMPLATE_TXS = 5000;

struct full_pool
{
  pool_env env;
  std::vector<double> fee_rates;
  std::uint64_t generated = 0;

  full_pool()
  {
    env.open();
    env.add_blocks(3);
    env.reopen();
    const crypto::hash tip = env.db->top_block_hash();
    generated = env.db->get_block_already_generated_coins(env.db->height() - 1);
    test_chain::builder txs{env.clock, 81};
    std::mt19937_64 rng(5);
    std::vector<std::tuple<crypto::hash, blobdata, txpool_tx_meta_t>> records;
    for (std::size_t i = 0; i < TEMPLATE_TXS; ++i)
    {
      const transaction tx = v2_spending(txs, {key_image_of(std::uint8_t(i), std::uint8_t(i >> 8))});
      const std::uint64_t weight = 1500 + rng() % 3000;
      const std::uint64_t fee = weight * (20 + rng() % 2000);
      records.emplace_back(get_transaction_hash(tx), tx_to_blob(tx),
                           make_meta(weight, fee, env.clock->wall_seconds(), relay_method::broadcast));
      fee_rates.push_back(double(fee) / double(weight));
    }
    {
      LockedTXN batch(*env.db);
      for (const auto& r : records)
        env.db->add_txpool_tx(std::get<0>(r), std::get<1>(r), std::get<2>(r));
      batch.commit();
    }
    env.reopen();
    for (const auto& r : records)
      tx_pool_test_access::plant_inputs_ok(env.pool(), std::get<0>(r), 1, tip);
  }
};

// The fee rates the sort beside the fill works on: the pool's own, drawn the same way.
std::vector<double> anchor_fee_rates()
{
  std::mt19937_64 rng(5);
  std::vector<double> rates;
  for (std::size_t i = 0; i < TEMPLATE_TXS; ++i)
  {
    const std::uint64_t weight = 1500 + rng() % 3000;
    rates.push_back(double(weight * (20 + rng() % 2000)) / double(weight));
  }
  return rates;
}

void fill_block_template_5000(benchmark::State& state)
{
  full_pool p;
  const std::vector<double> anchor = anchor_fee_rates();
  if (anchor.size() != p.fee_rates.size() ||
      std::memcmp(anchor.data(), p.fee_rates.data(), anchor.size() * sizeof(double)) != 0)
    state.SkipWithError("the sort beside the fill would work on other fee rates");
  for (auto _ : state)
  {
    block b;
    std::size_t weight = 0;
    std::uint64_t fee = 0, reward = 0;
    // A median that fits the whole pool.
    if (!p.env.pool().fill_block_template(b, 20000000, p.generated, weight, fee, reward, 16, nullptr))
      state.SkipWithError("no template");
    if (b.tx_hashes.size() != TEMPLATE_TXS)
      state.SkipWithError("not every transaction taken");
    benchmark::DoNotOptimize(b.tx_hashes.data());
  }
}

void sort_5000_fee_rates(benchmark::State& state)
{
  const std::vector<double> rates = anchor_fee_rates();
  for (auto _ : state)
  {
    std::vector<double> copy = rates;
    std::sort(copy.begin(), copy.end(), std::greater<double>());
    benchmark::DoNotOptimize(copy.data());
  }
}

} // namespace

BENCHMARK(admission_first_offer)->Unit(benchmark::kMillisecond);
BENCHMARK(admission_from_the_input_check_cache)->Unit(benchmark::kMillisecond);
BENCHMARK(fill_block_template_5000)->Unit(benchmark::kMillisecond);
BENCHMARK(sort_5000_fee_rates)->Unit(benchmark::kMicrosecond);
