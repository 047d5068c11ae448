// Sweeping owned coinbases: the sweep planner on 1, 16 and 64 inputs, against the test node
// on loopback (rings fetched, the transaction priced with trial builds, then signed). The
// anchor, timed in the same run, is the signing one more input cannot avoid: one CLSAG
// signature at ring 16. The closing lines give the sweep's cost per extra input (64 inputs
// against 1) over the anchor. Every transaction and signature is checked to verify outside
// the timed part.
//
// With TAVREL_SWEEP_BENCH_INPUTS=N the payer gets N coinbases more and bm_sweep_big sweeps
// them all, under a lowered weight limit (transactions of some 55 inputs: the
// rings of more inputs would not be distinct enough among the test chain's outputs).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_payer.h"
#include "common/system.h"
#include "device/device.hpp"
#include "net/http.h"
#include "orvik/log.h"
#include "ringct/rctSigs.h"
#include "ring_signing_input.h"
#include "ratio_reporter_base.h"
#include "spend_chain_node.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace
{
constexpr std::size_t fake_outputs = bench_rings::RING - 1;
constexpr std::size_t most_inputs = 64;
// Coinbases unlock 60 blocks on.
constexpr std::uint64_t unlocking_blocks = 61;
// The big sweep's weight limit: some 55 inputs a transaction, fewer than the 64 that bm_sweep
// shows to find rings distinct enough.
constexpr std::uint64_t big_sweep_weight_limit = 60000;

std::size_t big_sweep_inputs()
{
  const char* text = std::getenv("TAVREL_SWEEP_BENCH_INPUTS");
  return text ? std::strtoull(text, nullptr, 10) : 0;
}

struct sweep_setting : bench_support::scratch_payer
{
  std::vector<std::size_t> coinbases; // by transfer index, in chain order

  sweep_setting() : scratch_payer("tavrel-sweep-bench")
  {
    const std::size_t wanted = most_inputs + big_sweep_inputs();
    const std::string to_payer = payer->get_account().get_public_address_str(zazorededa::MAINNET);
    for (std::size_t mined = 0; mined < wanted; mined += 100)
      node->mine_blocks(std::min<std::size_t>(100, wanted - mined), to_payer);
    node->mine_blocks(unlocking_blocks, spend_chain::address_of(spend_chain::miner()));
    payer->refresh(true);
    tools::owned_output_list owned;
    payer->get_transfers(owned);
    if (owned.size() != wanted)
      throw std::runtime_error("the payer does not own its coinbases");
    for (std::size_t i = 0; i < owned.size(); ++i)
      coinbases.push_back(i);
  }

  std::vector<tools::pending_tx> sweep(std::size_t first, std::size_t count)
  {
    const std::vector<std::size_t> chosen(coinbases.begin() + first, coinbases.begin() + first + count);
    return payer->create_transactions_from(payee, false, 1, chosen, {}, fake_outputs, 1, {}, false);
  }
};

sweep_setting& setting()
{
  static sweep_setting s;
  return s;
}

void bm_sweep(benchmark::State& state)
{
  sweep_setting& s = setting();
  const std::size_t inputs = static_cast<std::size_t>(state.range(0));
  for (auto _ : state)
  {
    const std::vector<tools::pending_tx> ptxs = s.sweep(0, inputs);
    state.PauseTiming();
    if (ptxs.size() != 1 || ptxs[0].tx.vin.size() != inputs || !bench_support::rct_transaction_verifies(ptxs[0].tx))
      state.SkipWithError("the sweep is not one transaction that verifies");
    state.ResumeTiming();
  }
}
BENCHMARK(bm_sweep)->Arg(1)->Arg(16)->Arg(most_inputs)->Unit(benchmark::kMillisecond)->UseRealTime()
  ->MeasureProcessCPUTime();

// Registered only when TAVREL_SWEEP_BENCH_INPUTS asks for it.
void bm_sweep_big(benchmark::State& state)
{
  sweep_setting& s = setting();
  const std::size_t inputs = big_sweep_inputs();
  s.payer->init(s.node->address(), boost::none, "", big_sweep_weight_limit, true,
                orvik::net_utils::ssl_support_t::disabled);
  std::size_t transactions = 0;
  for (auto _ : state)
  {
    const std::vector<tools::pending_tx> ptxs = s.sweep(most_inputs, inputs);
    state.PauseTiming();
    transactions = ptxs.size();
    std::size_t spent = 0;
    bool verified = true;
    for (const tools::pending_tx& p : ptxs)
    {
      spent += p.tx.vin.size();
      verified = verified && bench_support::rct_transaction_verifies(p.tx);
    }
    if (spent != inputs || !verified)
      state.SkipWithError("the big sweep does not spend every input in transactions that verify");
    state.ResumeTiming();
  }
  state.counters["inputs"] = static_cast<double>(inputs);
  state.counters["transactions"] = static_cast<double>(transactions);
  s.payer->init(s.node->address(), boost::none, "", 0, true, orvik::net_utils::ssl_support_t::disabled);
}

void bm_anchor_signing(benchmark::State& state)
{
  hw::device& dev = hw::get_device("default");
  const bench_rings::input in;
  for (auto _ : state)
  {
    const rct::clsag sig = rct::proveRctCLSAGSimple(in.message, in.ring, in.sk, in.a, in.Co, bench_rings::REAL, dev);
    state.PauseTiming();
    if (!rct::verRctCLSAGSimple(in.message, sig, in.ring, in.Co))
      state.SkipWithError("the anchor signature does not verify");
    state.ResumeTiming();
  }
}
BENCHMARK(bm_anchor_signing)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The closing lines: the sweep's cost per extra input (64 inputs against 1) and per input of
// the big sweep, each over one CLSAG-16 signature.
class anchor_ratios : public bench_support::two_clock_ratios
{
  // Without the timing suffixes: "bm_sweep/64/process_time/real_time" is "bm_sweep/64".
  std::string short_name(const std::string& run_name) const override
  {
    return run_name.substr(0, run_name.find("/process_time"));
  }

  void print_kind(const times& t, const char* kind) const override
  {
    const auto anchor = t.find("bm_anchor_signing");
    const auto one = t.find("bm_sweep/1");
    const auto most = t.find("bm_sweep/" + std::to_string(most_inputs));
    if (anchor == t.end() || anchor->second <= 0)
      return;
    if (one != t.end() && most != t.end())
    {
      const double per_input = (most->second - one->second) / double(most_inputs - 1);
      std::printf("%s per extra input of bm_sweep (1 to %zu inputs): %.3f ms, bm_anchor_signing: %.3f ms\n", kind,
                  most_inputs, per_input, anchor->second);
      std::printf("%s ratio bm_sweep per extra input / bm_anchor_signing: %.2f\n", kind, per_input / anchor->second);
    }
    const auto big = t.find("bm_sweep_big/iterations:1");
    if (big != t.end() && big_sweep_inputs() > 0)
    {
      const double per_input = big->second / double(big_sweep_inputs());
      std::printf("%s bm_sweep_big: %zu inputs in %.0f ms, %.3f ms per input\n", kind, big_sweep_inputs(), big->second,
                  per_input);
      std::printf("%s ratio bm_sweep_big per input / bm_anchor_signing: %.2f\n", kind, per_input / anchor->second);
    }
  }
};

// The compute pool as wide as the cores this process may run on (taskset narrows it).
void size_compute_pool_to_affinity()
{
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0)
    tools::set_max_concurrency(static_cast<unsigned>(CPU_COUNT(&set)));
}
} // namespace

int main(int argc, char** argv)
{
  if (sodium_init() < 0)
    return 1;
  size_compute_pool_to_affinity();
  mlog_set_log("*:WARNING");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  if (big_sweep_inputs() > 0)
    benchmark::RegisterBenchmark("bm_sweep_big", bm_sweep_big)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MeasureProcessCPUTime()
      ->Iterations(1);
  try
  {
    setting();
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "nothing to sweep: %s\n", e.what());
    return 1;
  }
  anchor_ratios reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_lines();
  benchmark::Shutdown();
  return 0;
}
