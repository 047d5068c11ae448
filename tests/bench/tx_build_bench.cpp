// Building a payment: the single-transaction builder on two owned coinbases (two inputs,
// the destination and the change, rings of 16 fetched once and then given) and the
// transfer planner for the same payment, which fetches its rings from the test node on
// loopback and prices the transaction with trial builds. The anchor, timed in the same
// run, is the signing work such a transaction cannot avoid: two CLSAG signatures at ring
// 16 and one Bulletproof+ over two amounts. Every transaction and proof built is checked
// to verify, outside the timed part; the ratios to the anchor close the run.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_payer.h"
#include "device/device.hpp"
#include "net/http.h"
#include "orvik/log.h"
#include "ringct/bulletproofs_plus.h"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "ring_signing_input.h"
#include "ratio_reporter_base.h"
#include "spend_chain_node.h"
#include "test_paths.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace
{
constexpr std::size_t fake_outputs = bench_rings::RING - 1;
constexpr std::uint64_t coinbases = 2;
// Coinbases unlock 60 blocks on.
constexpr std::uint64_t unlocking_blocks = 61;
constexpr std::uint64_t build_fee = 100000000;

struct payment_setting : bench_support::scratch_payer
{
  std::vector<std::uint64_t> inputs; // the two coinbases, by transfer index
  std::uint64_t amount = 0;
  std::vector<std::vector<tools::ring_member_entry>> rings;
  tools::vivero2::checked_key_set checked_keys;

  payment_setting() : scratch_payer("tavrel-tx-build-bench")
  {
    node->mine_blocks(coinbases, payer->get_account().get_public_address_str(zazorededa::MAINNET));
    node->mine_blocks(unlocking_blocks, spend_chain::address_of(spend_chain::miner()));
    payer->refresh(true);

    tools::owned_output_list owned;
    payer->get_transfers(owned);
    if (owned.size() != coinbases)
      throw std::runtime_error("the payer does not own its two coinbases");
    std::uint64_t smaller = ~std::uint64_t(0), larger = 0;
    for (std::size_t i = 0; i < owned.size(); ++i)
    {
      inputs.push_back(i);
      smaller = std::min(smaller, owned[i].amount());
      larger = std::max(larger, owned[i].amount());
    }
    // More than either coinbase: the planner too has to spend both.
    amount = larger + smaller / 2;
  }

  std::vector<zazorededa::tx_destination_entry> destinations() const
  {
    zazorededa::tx_destination_entry d;
    d.amount = amount;
    d.addr = payee;
    return {d};
  }
};

payment_setting& setting()
{
  static payment_setting s;
  return s;
}

rct::RCTConfig config_of_the_chain()
{
  rct::RCTConfig config;
  config.range_proof_kind = rct::range_proof_kinds::padded_bulletproof;
  config.bulletproof_version = 4;
  return config;
}

void bm_transfer_selected_rct(benchmark::State& state)
{
  payment_setting& s = setting();
  // The first build fetches the rings; the timed ones are given them.
  if (s.rings.empty())
  {
    zazorededa::transaction tx;
    tools::pending_tx ptx;
    s.payer->transfer_selected_rct(s.destinations(), s.inputs, fake_outputs, s.rings, s.checked_keys, build_fee, {},
                                   tx, ptx, config_of_the_chain(), true);
  }
  for (auto _ : state)
  {
    zazorededa::transaction tx;
    tools::pending_tx ptx;
    std::vector<std::vector<tools::ring_member_entry>> rings = s.rings;
    s.payer->transfer_selected_rct(s.destinations(), s.inputs, fake_outputs, rings, s.checked_keys, build_fee, {}, tx,
                                   ptx, config_of_the_chain(), true);
    state.PauseTiming();
    if (tx.vin.size() != 2 || tx.vout.size() != 2 || !bench_support::rct_transaction_verifies(tx))
      state.SkipWithError("the built transaction does not verify");
    state.ResumeTiming();
  }
}
BENCHMARK(bm_transfer_selected_rct)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void bm_create_transactions_2(benchmark::State& state)
{
  payment_setting& s = setting();
  for (auto _ : state)
  {
    const std::vector<tools::pending_tx> ptxs =
      s.payer->create_transactions_2(s.destinations(), fake_outputs, 1, {}, 0, {}, {});
    state.PauseTiming();
    if (ptxs.size() != 1 || ptxs[0].tx.vin.size() != 2 || !bench_support::rct_transaction_verifies(ptxs[0].tx))
      state.SkipWithError("the planned transaction does not verify");
    state.ResumeTiming();
  }
}
BENCHMARK(bm_create_transactions_2)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void bm_anchor_signing(benchmark::State& state)
{
  hw::device& dev = hw::get_device("default");
  const bench_rings::input first, second;
  const std::vector<std::uint64_t> amounts{1234, 5678};
  for (auto _ : state)
  {
    const rct::clsag a =
      rct::proveRctCLSAGSimple(first.message, first.ring, first.sk, first.a, first.Co, bench_rings::REAL, dev);
    const rct::clsag b =
      rct::proveRctCLSAGSimple(second.message, second.ring, second.sk, second.a, second.Co, bench_rings::REAL, dev);
    const rct::BulletproofPlus proof = rct::bulletproof_plus_PROVE(amounts, rct::keyV{rct::skGen(), rct::skGen()});
    state.PauseTiming();
    if (!rct::verRctCLSAGSimple(first.message, a, first.ring, first.Co) ||
        !rct::verRctCLSAGSimple(second.message, b, second.ring, second.Co) ||
        !rct::bulletproof_plus_VERIFY(proof))
      state.SkipWithError("an anchor signature or proof does not verify");
    state.ResumeTiming();
  }
}
BENCHMARK(bm_anchor_signing)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The closing lines: each builder over the anchor.
class anchor_ratios : public bench_support::two_clock_ratios
{
  std::string short_name(const std::string& run_name) const override
  {
    return run_name.substr(0, run_name.find('/'));
  }

  void print_kind(const times& t, const char* kind) const override
  {
    const auto anchor = t.find("bm_anchor_signing");
    if (anchor == t.end() || anchor->second <= 0)
      return;
    for (const char* name : {"bm_transfer_selected_rct", "bm_create_transactions_2"})
    {
      const auto it = t.find(name);
      if (it != t.end())
        std::printf("%s ratio %s / bm_anchor_signing: %.2f\n", kind, name, it->second / anchor->second);
    }
  }
};
} // namespace

int main(int argc, char** argv)
{
  if (sodium_init() < 0)
    return 1;
  mlog_set_log("*:WARNING");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  try
  {
    setting();
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "no payment to build: %s\n", e.what());
    return 1;
  }
  anchor_ratios reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_lines();
  benchmark::Shutdown();
  return 0;
}
