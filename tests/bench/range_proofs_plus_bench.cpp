// Speed of the Bulletproof+ proofs beside the classic ones (prove and verify for 1, 2 and
// 16 amounts), Bulletproof+ batches against the same proofs one by one, and the first-use
// setup of each proof's generator tables, derived against loaded. Every proof
// is checked to verify before any timing. Closes with the ratios of the run and the
// two-amount verify goal; fails when a batch is not cheaper than one by one.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ringct/bulletproofs.h"
#include "ringct/bulletproofs_internal.h"
#include "ringct/bulletproofs_plus.h"
#include "ringct/bulletproofs_plus_internal.h"
#include "ringct/rctOps.h"
#include "ratio_reporter_base.h"

namespace {

const std::size_t amount_counts[] = {1, 2, 16};
const std::size_t batch_sizes[] = {10, 100};

// Two-amount verify before the speed-up work, and the factor it is to gain.
constexpr double verify_2_before_ms = 6.18;
const char verify_2_before_commit[] = "ce9258e";
constexpr double verify_2_goal_factor = 1.8;

[[noreturn]] void fail(const std::string& what)
{
  std::fprintf(stderr, "range proofs plus bench: %s\n", what.c_str());
  std::exit(1);
}

// The values and masks of one proof of m amounts.
struct proof_inputs
{
  std::vector<std::uint64_t> values;
  rct::keyV masks;
  explicit proof_inputs(std::size_t m) : values(m, 123456789), masks(m)
  {
    for (auto& k : masks)
      k = rct::skGen();
  }
};

struct proofs_of
{
  proof_inputs inputs;
  rct::BulletproofPlus plus;
  rct::Bulletproof classic;
  explicit proofs_of(std::size_t m)
    : inputs(m), plus(rct::bulletproof_plus_PROVE(inputs.values, inputs.masks)),
      classic(rct::bulletproof_PROVE(inputs.values, inputs.masks))
  {
    if (!rct::bulletproof_plus_VERIFY(plus))
      fail("a bulletproof+ of " + std::to_string(m) + " amounts does not verify");
    if (!rct::bulletproof_VERIFY(classic))
      fail("a classic proof of " + std::to_string(m) + " amounts does not verify");
  }
};

const proofs_of& proofs_for(std::size_t m)
{
  static std::map<std::size_t, proofs_of> made;
  auto it = made.find(m);
  if (it == made.end())
    it = made.emplace(m, proofs_of(m)).first;
  return it->second;
}

// count two-amount proofs; checked to verify one by one and as a batch.
const std::vector<rct::BulletproofPlus>& batch_of(std::size_t count)
{
  static std::map<std::size_t, std::vector<rct::BulletproofPlus>> made;
  auto it = made.find(count);
  if (it != made.end())
    return it->second;
  std::vector<rct::BulletproofPlus> proofs;
  for (std::size_t i = 0; i < count; ++i)
  {
    const proof_inputs in(2);
    proofs.push_back(rct::bulletproof_plus_PROVE(in.values, in.masks));
    if (!rct::bulletproof_plus_VERIFY(proofs.back()))
      fail("a proof of the batch does not verify");
  }
  if (!rct::bulletproof_plus_VERIFY(proofs))
    fail("the batch of " + std::to_string(count) + " does not verify");
  return made.emplace(count, std::move(proofs)).first->second;
}

// Proofs and tables are made before the first timing.
void make_all()
{
  for (const std::size_t m : amount_counts)
    proofs_for(m);
  for (const std::size_t n : batch_sizes)
    batch_of(n);
}

void plus_prove(benchmark::State& state, std::size_t m)
{
  const proof_inputs& in = proofs_for(m).inputs;
  for (auto _ : state)
    benchmark::DoNotOptimize(rct::bulletproof_plus_PROVE(in.values, in.masks));
}

void plus_verify(benchmark::State& state, std::size_t m)
{
  const rct::BulletproofPlus& p = proofs_for(m).plus;
  for (auto _ : state)
    if (!rct::bulletproof_plus_VERIFY(p))
    {
      state.SkipWithError("proof refused");
      break;
    }
}

void classic_prove(benchmark::State& state, std::size_t m)
{
  const proof_inputs& in = proofs_for(m).inputs;
  for (auto _ : state)
    benchmark::DoNotOptimize(rct::bulletproof_PROVE(in.values, in.masks));
}

void classic_verify(benchmark::State& state, std::size_t m)
{
  const rct::Bulletproof& p = proofs_for(m).classic;
  for (auto _ : state)
    if (!rct::bulletproof_VERIFY(p))
    {
      state.SkipWithError("proof refused");
      break;
    }
}

void plus_batch_verify(benchmark::State& state, std::size_t count)
{
  const auto& proofs = batch_of(count);
  for (auto _ : state)
    if (!rct::bulletproof_plus_VERIFY(proofs))
    {
      state.SkipWithError("batch refused");
      break;
    }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(count));
}

void plus_one_by_one_verify(benchmark::State& state, std::size_t count)
{
  const auto& proofs = batch_of(count);
  bool all = true;
  for (auto _ : state)
  {
    for (const auto& p : proofs)
      all = rct::bulletproof_plus_VERIFY(p) && all;
    if (!all)
    {
      state.SkipWithError("proof refused");
      break;
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(count));
}

// A process's first proof sets up the generators and caches: derived point by point as
// before, or loaded from the committed table.
// The derived case also builds the Straus cache, which setup made before it waited for its
// first use (proofs of one amount).
void plus_tables(benchmark::State& state, bool derive)
{
  for (auto _ : state)
  {
    auto set = rct::bulletproof_plus_internals::make_generator_set(derive);
    if (derive)
    {
      std::vector<rct::MultiexpData> data;
      for (std::size_t i = 0; i < 116; ++i)
      {
        data.emplace_back(rct::Z, set.Gi[i]);
        data.emplace_back(rct::Z, set.Hi[i]);
      }
      benchmark::DoNotOptimize(rct::straus_init_cache(data));
    }
    benchmark::DoNotOptimize(set);
  }
}

void classic_tables(benchmark::State& state, bool derive)
{
  for (auto _ : state)
    benchmark::DoNotOptimize(rct::bulletproof_internals::make_generator_set(derive));
}

std::string case_name(const char* what, std::size_t n) { return std::string(what) + "/" + std::to_string(n); }

void register_all()
{
  benchmark::RegisterBenchmark("bulletproof_plus_tables_derived", plus_tables, true)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("bulletproof_plus_tables_loaded", plus_tables, false)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("classic_tables_derived", classic_tables, true)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("classic_tables_loaded", classic_tables, false)->Unit(benchmark::kMillisecond);
  // Each size's Bulletproof+ cases stand right before the classic ones they are read against.
  for (const std::size_t m : amount_counts)
  {
    benchmark::RegisterBenchmark(case_name("bulletproof_plus_prove", m).c_str(), plus_prove, m)
      ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(case_name("classic_prove", m).c_str(), classic_prove, m)
      ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(case_name("bulletproof_plus_verify", m).c_str(), plus_verify, m)
      ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(case_name("classic_verify", m).c_str(), classic_verify, m)
      ->Unit(benchmark::kMillisecond);
  }
  for (const std::size_t n : batch_sizes)
  {
    benchmark::RegisterBenchmark(case_name("bulletproof_plus_batch_verify", n).c_str(), plus_batch_verify, n)
      ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(case_name("bulletproof_plus_one_by_one_verify", n).c_str(), plus_one_by_one_verify, n)
      ->Unit(benchmark::kMillisecond);
  }
}

// Keeps each case's processor time per iteration, in milliseconds, for the closing lines.
class ratio_reporter : public bench_support::ratio_reporter_base
{
public:
  // False when a batch was measured and was not cheaper than its proofs one by one.
  bool print_summary() const
  {
    bool ok = true;
    ratio("bulletproof_plus_tables_derived", "bulletproof_plus_tables_loaded");
    ratio("classic_tables_derived", "classic_tables_loaded");
    for (const std::size_t m : amount_counts)
    {
      ratio(case_name("classic_prove", m), case_name("bulletproof_plus_prove", m));
      ratio(case_name("classic_verify", m), case_name("bulletproof_plus_verify", m));
    }
    for (const std::size_t n : batch_sizes)
    {
      const std::string batch = case_name("bulletproof_plus_batch_verify", n);
      const std::string single = case_name("bulletproof_plus_one_by_one_verify", n);
      const double r = ratio(single, batch);
      if (r > 0 && r <= 1)
      {
        std::printf("  the batch of %zu is not cheaper than one by one\n", n);
        ok = false;
      }
    }
    const double goal_ms = verify_2_before_ms / verify_2_goal_factor;
    const auto it = m_ms.find(case_name("bulletproof_plus_verify", 2));
    if (it == m_ms.end())
      std::printf("goal: bulletproof+ verify of a 2-output proof at least %.1fx faster than %.2f ms (%s), at most "
                  "%.2f ms: not measured in this run\n",
                  verify_2_goal_factor, verify_2_before_ms, verify_2_before_commit, goal_ms);
    else
      std::printf("goal: bulletproof+ verify of a 2-output proof at least %.1fx faster than %.2f ms (%s), at most "
                  "%.2f ms: measured %.2f ms processor time, %.2fx, %s\n",
                  verify_2_goal_factor, verify_2_before_ms, verify_2_before_commit, goal_ms, it->second,
                  verify_2_before_ms / it->second, it->second <= goal_ms ? "met" : "not met");
    return ok;
  }

private:
  // Prints a / b and returns it; 0 when either was not measured.
  double ratio(const std::string& a, const std::string& b) const
  {
    const auto ia = m_ms.find(a), ib = m_ms.find(b);
    if (ia == m_ms.end() || ib == m_ms.end() || ib->second <= 0)
      return 0;
    const double r = ia->second / ib->second;
    std::printf("ratio %s / %s: %.2f\n", a.c_str(), b.c_str(), r);
    return r;
  }

  void keep(const Run& r) override { m_ms[r.run_name.function_name] = r.GetAdjustedCPUTime(); }

  times m_ms;
};

} // namespace

int main(int argc, char** argv)
{
  if (sodium_init() < 0)
    return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  make_all();
  register_all();
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const bool ok = reporter.print_summary();
  benchmark::Shutdown();
  return ok ? 0 : 1;
}
