// Scanning operations on the x86-64 fast path, on the portable path, and libsodium's
// variable-base multiplications (Ed25519 and ristretto255: decode, multiply, encode, the
// same work as a derivation), in one run; prints the time ratios. The portable path runs
// on the process's field backend: TAVREL_PORTABLE_FIELD=1 puts it on the 51-bit limbs.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <time.h>

#include "crypto/batch_scan.h"
#include "crypto/crypto.h"
#include "crypto/fast_scan.h"
#include "ratio_reporter_base.h"

namespace {

struct inputs
{
  crypto::public_key tx_pub;
  crypto::secret_key view_sec;
  crypto::public_key out_key;
  crypto::key_derivation derivation;
  inputs()
  {
    crypto::secret_key r, b;
    crypto::generate_keys(tx_pub, r);
    crypto::generate_keys(out_key, b);
    crypto::public_key view_pub;
    crypto::generate_keys(view_pub, view_sec);
    crypto::crypto_ops::generate_key_derivation(tx_pub, view_sec, derivation);
  }
};

const inputs& data()
{
  static const inputs in;
  return in;
}

// A ristretto255 point and libsodium's multiplication of it by the view scalar: decode,
// variable-base multiplication and encode, the same work as a derivation (whose cofactor
// doublings ristretto's encoding makes unnecessary).
struct ristretto_input
{
  unsigned char point[crypto_core_ristretto255_BYTES];
  ristretto_input()
  {
    unsigned char wide[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(wide, reinterpret_cast<const unsigned char*>(&data().tx_pub), 32);
    crypto_core_ristretto255_from_hash(point, wide);
  }
};

const ristretto_input& ristretto()
{
  static const ristretto_input in;
  return in;
}

void derivation_fast(benchmark::State& state)
{
  if (!crypto::fast_path_supported())
  {
    state.SkipWithError("processor lacks BMI2 or ADX");
    return;
  }
  crypto::set_fast_path_enabled(true);
  crypto::key_derivation d;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(crypto::scan_generate_key_derivation(data().tx_pub, data().view_sec, d));
    benchmark::ClobberMemory();
  }
}

void derivation_portable(benchmark::State& state)
{
  crypto::key_derivation d;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(crypto::crypto_ops::generate_key_derivation(data().tx_pub, data().view_sec, d));
    benchmark::ClobberMemory();
  }
}

// What the scanner gets with the switch off: the portable path behind the dispatch.
void derivation_switched_off(benchmark::State& state)
{
  crypto::set_fast_path_enabled(false);
  crypto::key_derivation d;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(crypto::scan_generate_key_derivation(data().tx_pub, data().view_sec, d));
    benchmark::ClobberMemory();
  }
  crypto::set_fast_path_enabled(true);
}

void sodium_scalarmult_noclamp(benchmark::State& state)
{
  unsigned char out[32];
  const unsigned char* n = reinterpret_cast<const unsigned char*>(&data().view_sec);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&data().tx_pub);
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(crypto_scalarmult_ed25519_noclamp(out, n, p));
    benchmark::ClobberMemory();
  }
}

void sodium_ristretto255_scalarmult(benchmark::State& state)
{
  unsigned char out[32];
  const unsigned char* point = ristretto().point;
  const unsigned char* n = reinterpret_cast<const unsigned char*>(&data().view_sec);
  if (crypto_scalarmult_ristretto255(out, n, point) != 0)
    state.SkipWithError("ristretto255 multiplication refused its input");
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(crypto_scalarmult_ristretto255(out, n, point));
    benchmark::ClobberMemory();
  }
}

// Processor time of the calling thread as a std::chrono clock.
struct thread_clock
{
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<thread_clock>;
  static constexpr bool is_steady = true;
  static time_point now()
  {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
  }
};

// The derivation and the ristretto255 multiplication alternately, so that load from
// elsewhere on the machine falls on both alike; the counters hold the time of each and
// their ratio. The Ed25519 multiplication runs in the same loop for a second ratio: it
// also checks the point's subgroup, which is more work than a derivation does.
void derivation_fast_vs_sodium_interleaved(benchmark::State& state)
{
  if (!crypto::fast_path_supported())
  {
    state.SkipWithError("processor lacks BMI2 or ADX");
    return;
  }
  crypto::set_fast_path_enabled(true);
  // The thread's processor time: a slice lost to another process counts for neither.
  using clock = thread_clock;
  unsigned char out[32];
  const unsigned char* n = reinterpret_cast<const unsigned char*>(&data().view_sec);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&data().tx_pub);
  const unsigned char* rp = ristretto().point;
  if (crypto_scalarmult_ristretto255(out, n, rp) != 0)
  {
    state.SkipWithError("ristretto255 multiplication refused its input");
    return;
  }
  crypto::key_derivation d;
  clock::duration fast{}, sodium{}, noclamp{};
  for (auto _ : state)
  {
    const auto t0 = clock::now();
    benchmark::DoNotOptimize(crypto::scan_generate_key_derivation(data().tx_pub, data().view_sec, d));
    benchmark::ClobberMemory();
    const auto t1 = clock::now();
    benchmark::DoNotOptimize(crypto_scalarmult_ristretto255(out, n, rp));
    benchmark::ClobberMemory();
    const auto t2 = clock::now();
    benchmark::DoNotOptimize(crypto_scalarmult_ed25519_noclamp(out, n, p));
    benchmark::ClobberMemory();
    const auto t3 = clock::now();
    fast += t1 - t0;
    sodium += t2 - t1;
    noclamp += t3 - t2;
  }
  const double iters = static_cast<double>(state.iterations());
  const double fast_ns = std::chrono::duration<double, std::nano>(fast).count() / iters;
  const double sodium_ns = std::chrono::duration<double, std::nano>(sodium).count() / iters;
  const double noclamp_ns = std::chrono::duration<double, std::nano>(noclamp).count() / iters;
  state.counters["fast_ns"] = fast_ns;
  state.counters["sodium_ns"] = sodium_ns;
  state.counters["ratio"] = fast_ns / sodium_ns;
  state.counters["ratio_noclamp"] = fast_ns / noclamp_ns;
}

// Eight transaction keys per iteration through the batch entry (with the kernel the
// dispatch picks, or the one named by the registered derivation_batch_<kernel> cases),
// checked first against the portable derivation of each key; the ratio lines divide by
// the eight.
constexpr std::size_t BATCH_BENCH_KEYS = 8;

// Why the dispatch takes no kernel here: one may run and still lose to the one-at-a-time path.
std::string no_batch_kernel_reason()
{
  std::size_t n = 0;
  const crypto::batch_scan_kernel* table = crypto::batch_scan_kernels(&n);
  std::string here;
  for (std::size_t i = 0; i < n; ++i)
    if (table[i].supported())
      here += std::string(here.empty() ? "" : ", ") + table[i].name;
  if (here.empty())
    return "no batch kernel runs here (each needs AVX2 at least)";
  return "no batch kernel beats the one-at-a-time path here (derivation_batch_<kernel> measures " + here +
         ")";
}

void derivation_batch(benchmark::State& state)
{
  // Width 1: neither the dispatch nor the case's own choice put a kernel in use.
  if (crypto::scan_batch_width() == 1)
  {
    state.SkipWithError(no_batch_kernel_reason().c_str());
    return;
  }
  crypto::public_key keys[BATCH_BENCH_KEYS];
  for (crypto::public_key& k : keys)
  {
    crypto::secret_key r;
    crypto::generate_keys(k, r);
  }
  crypto::key_derivation d[BATCH_BENCH_KEYS];
  bool ok[BATCH_BENCH_KEYS];
  crypto::scan_generate_key_derivations(keys, BATCH_BENCH_KEYS, data().view_sec, d, ok);
  for (std::size_t i = 0; i < BATCH_BENCH_KEYS; ++i)
  {
    crypto::key_derivation want;
    if (!ok[i] || !crypto::crypto_ops::generate_key_derivation(keys[i], data().view_sec, want) ||
        std::memcmp(&want, &d[i], sizeof(want)) != 0)
    {
      state.SkipWithError("the batch gives other bytes than the portable derivation");
      return;
    }
  }
  for (auto _ : state)
  {
    crypto::scan_generate_key_derivations(keys, BATCH_BENCH_KEYS, data().view_sec, d, ok);
    benchmark::ClobberMemory();
  }
}

void subaddress_fast(benchmark::State& state)
{
  if (!crypto::fast_path_supported())
  {
    state.SkipWithError("processor lacks BMI2 or ADX");
    return;
  }
  crypto::set_fast_path_enabled(true);
  crypto::public_key k;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(crypto::scan_derive_subaddress_public_key(data().out_key, data().derivation, 3, k));
    benchmark::ClobberMemory();
  }
}

void subaddress_portable(benchmark::State& state)
{
  crypto::public_key k;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(
        crypto::crypto_ops::derive_subaddress_public_key(data().out_key, data().derivation, 3, k));
    benchmark::ClobberMemory();
  }
}

// What an owned output adds: its key image and the public key of its one-time secret,
// with the fast path on (arg 1) and off (arg 0).
template <typename Operation>
void owned_output_operation(benchmark::State& state, Operation op)
{
  const bool fast = state.range(0) != 0;
  if (fast && !crypto::fast_path_supported())
  {
    state.SkipWithError("processor lacks BMI2 or ADX");
    return;
  }
  crypto::set_fast_path_enabled(fast);
  for (auto _ : state)
  {
    op();
    benchmark::ClobberMemory();
  }
  crypto::set_fast_path_enabled(true);
}

void key_image(benchmark::State& state)
{
  crypto::key_image ki;
  owned_output_operation(state, [&] {
    crypto::crypto_ops::generate_key_image(data().out_key, data().view_sec, ki);
    benchmark::DoNotOptimize(ki);
  });
}

void public_key_of_secret(benchmark::State& state)
{
  crypto::public_key pub;
  owned_output_operation(state, [&] {
    benchmark::DoNotOptimize(crypto::crypto_ops::secret_key_to_public_key(data().view_sec, pub));
  });
}

// Both of an owned output's keys in one call, their encodings sharing an inversion on the
// fast path: against key_image plus public_key_of_secret.
void public_key_and_key_image(benchmark::State& state)
{
  crypto::public_key pub;
  crypto::key_image ki;
  bool ok = false;
  owned_output_operation(state, [&] {
    crypto::public_keys_and_key_images(&data().view_sec, &data().out_key, 1, &pub, &ki, &ok);
    benchmark::DoNotOptimize(ki);
    benchmark::DoNotOptimize(pub);
  });
}

BENCHMARK(key_image)->ArgName("fast")->Arg(1)->Arg(0)->Repetitions(5);
BENCHMARK(public_key_and_key_image)->ArgName("fast")->Arg(1)->Arg(0)->Repetitions(5);
BENCHMARK(public_key_of_secret)->ArgName("fast")->Arg(1)->Arg(0)->Repetitions(5);
BENCHMARK(derivation_fast)->Repetitions(5);
BENCHMARK(derivation_batch)->Repetitions(5);
BENCHMARK(derivation_portable)->Repetitions(5);
BENCHMARK(derivation_switched_off)->Repetitions(5);
BENCHMARK(sodium_scalarmult_noclamp)->Repetitions(5);
BENCHMARK(sodium_ristretto255_scalarmult)->Repetitions(5);
BENCHMARK(derivation_fast_vs_sodium_interleaved)->Repetitions(5);
BENCHMARK(subaddress_fast)->Repetitions(5);
BENCHMARK(subaddress_portable)->Repetitions(5);

// Keeps the time per operation of every benchmark for the closing ratio lines.
class ratio_reporter : public bench_support::ratio_reporter_base
{
public:
  void print_ratios() const
  {
    ratio("derivation_fast", "sodium_scalarmult_noclamp");
    ratio("derivation_batch", "sodium_scalarmult_noclamp", BATCH_BENCH_KEYS);
    ratio("derivation_batch", "derivation_fast", BATCH_BENCH_KEYS);
    ratio("derivation_portable", "sodium_scalarmult_noclamp");
    ratio("derivation_fast", "sodium_ristretto255_scalarmult");
    ratio("derivation_portable", "sodium_ristretto255_scalarmult");
    ratio("derivation_fast", "derivation_portable");
    ratio("subaddress_fast", "subaddress_portable");
    if (!m_interleaved.empty())
    {
      std::vector<double> v = m_interleaved;
      std::sort(v.begin(), v.end());
      std::printf("ratio derivation_fast / sodium_ristretto255_scalarmult, interleaved, median: %.3f\n",
                  v[v.size() / 2]);
    }
  }

  void print_kernel_ratio(const std::string& name) const { ratio(name, "derivation_fast", BATCH_BENCH_KEYS); }

private:
  // The fastest repetition in processor time.
  void keep(const Run& r) override
  {
    keep_least(m_ns, r.run_name.function_name, r.GetAdjustedCPUTime());
    const auto ratio = r.counters.find("ratio");
    if (ratio != r.counters.end())
      m_interleaved.push_back(ratio->second.value);
  }

  // a's time divided by the keys one of its iterations derives, against b's.
  void ratio(const std::string& a, const std::string& b, std::size_t a_keys = 1) const
  {
    const auto ia = m_ns.find(a), ib = m_ns.find(b);
    if (ia != m_ns.end() && ib != m_ns.end() && ib->second > 0)
      std::printf("ratio %s%s / %s: %.3f\n", a.c_str(), a_keys > 1 ? " per key" : "", b.c_str(),
                  ia->second / double(a_keys) / ib->second);
  }

  times m_ns;
  std::vector<double> m_interleaved;
};

} // namespace

int main(int argc, char** argv)
{
  if (sodium_init() < 0)
    return 1;
  // The fast path is timed only when it gives the portable path's bytes.
  if (crypto::fast_path_supported())
  {
    crypto::set_fast_path_enabled(true);
    crypto::key_derivation fast, plain;
    if (!crypto::scan_generate_key_derivation(data().tx_pub, data().view_sec, fast) ||
        !crypto::crypto_ops::generate_key_derivation(data().tx_pub, data().view_sec, plain) ||
        std::memcmp(&fast, &plain, sizeof(fast)) != 0)
    {
      std::fprintf(stderr, "fast derivation differs from the portable one\n");
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  std::size_t kernels = 0;
  const crypto::batch_scan_kernel* table = crypto::batch_scan_kernels(&kernels);
  std::vector<std::string> kernel_cases;
  for (std::size_t i = 0; i < kernels; ++i)
    if (table[i].supported())
    {
      const crypto::batch_scan_kernel* k = &table[i];
      kernel_cases.push_back(std::string("derivation_batch_") + k->name);
      benchmark::RegisterBenchmark(kernel_cases.back().c_str(), [k](benchmark::State& state) {
        crypto::use_batch_scan_kernel(k);
        derivation_batch(state);
        crypto::use_batch_scan_kernel(nullptr);
      })->Repetitions(5);
    }
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  for (const std::string& name : kernel_cases)
    reporter.print_kernel_ratio(name);
  benchmark::Shutdown();
  return 0;
}
