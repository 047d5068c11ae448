// The slow hash per variant and AES path, key derivation and the CryptonightR code. The
// anchor is the floor the main loop stands on: as many dependent reads and writes at
// scattered places of a 2 MiB buffer, without the AES rounds and products; the closing
// line gives the key-derivation hash over it.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/cn_r_codegen.h"
#include "crypto/chacha.h"
#include "crypto/slow-hash.h"
#include "ratio_reporter_base.h"

namespace {

const char INPUT[76] = "benchmark input of a typical block hashing blob length, padded to 76 bytes";

// args: variant, hardware AES, generated code
void bm_cn_slow_hash(benchmark::State &st)
{
  const int variant = int(st.range(0));
  const bool hw = st.range(1) != 0, jit = st.range(2) != 0;
  if (hw && !crypto::detail::cn_hardware_aes_available()) {
    st.SkipWithError("no AES instructions");
    return;
  }
  char out[32];
  for (auto _ : st) {
    crypto::detail::cn_slow_hash_with(INPUT, sizeof INPUT, out, variant, 0, 1806260, hw, jit);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(bm_cn_slow_hash)
  ->ArgNames({"variant", "hw_aes", "jit"})
  ->Args({0, 1, 1})->Args({1, 1, 1})->Args({2, 1, 1})->Args({4, 1, 1})->Args({4, 1, 0})
  ->Args({0, 0, 1})->Args({2, 0, 1})->Args({4, 0, 0})
  ->Unit(benchmark::kMillisecond);

void bm_generate_chacha_key_1_round(benchmark::State &st)
{
  const char pw[] = "password";
  crypto::chacha_key key;
  for (auto _ : st) crypto::generate_chacha_key(pw, sizeof pw - 1, key, 1);
}
BENCHMARK(bm_generate_chacha_key_1_round)->Unit(benchmark::kMillisecond);

void bm_cnr_program_and_code(benchmark::State &st)
{
  void *page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  random_math_instruction code[NUM_INSTRUCTIONS_MAX + 1];
  std::uint64_t h = 0;
  for (auto _ : st) {
    v4_build_program(code, h++);
    v4_generate_JIT_code(code, reinterpret_cast<v4_random_math_JIT_func>(page), 4096);
  }
  munmap(page, 4096);
}
BENCHMARK(bm_cnr_program_and_code)->Unit(benchmark::kMicrosecond);

// Per step of the main loop: a read and a write where the last value points, then a read and
// a write where that read points; 524288 steps.
void bm_anchor_dependent_walk(benchmark::State &st)
{
  constexpr std::size_t words = CN_SCRATCHPAD_BYTES / 8;
  std::vector<std::uint64_t> pad(words);
  std::uint64_t x = 0x9e3779b97f4a7c15ull;
  for (std::uint64_t &w : pad) w = (x = x * 6364136223846793005ull + 1442695040888963407ull);
  for (auto _ : st) {
    std::uint64_t a = pad[0];
    for (std::size_t i = 0; i < 0x80000; ++i) {
      std::uint64_t &first = pad[(a >> 4) & (words - 2)];
      const std::uint64_t c = first ^ a;
      first = c;
      std::uint64_t &second = pad[(c >> 4) & (words - 2)];
      a += second;
      second = a;
    }
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(bm_anchor_dependent_walk)->Unit(benchmark::kMillisecond);

class anchor_ratio : public bench_support::ratio_reporter_base
{
public:
  void print_line() const
  {
    const auto hash = m_times.find("bm_cn_slow_hash/variant:0/hw_aes:1/jit:1");
    const auto anchor = m_times.find("bm_anchor_dependent_walk");
    if (hash != m_times.end() && anchor != m_times.end() && anchor->second > 0)
      std::printf("ratio bm_cn_slow_hash/variant:0/hw_aes:1 / bm_anchor_dependent_walk: %.2f\n",
                  hash->second / anchor->second);
  }

private:
  void keep(const Run &r) override { keep_least(m_times, r.benchmark_name(), r.GetAdjustedRealTime()); }
  times m_times;
};

} // namespace

int main(int argc, char **argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  anchor_ratio reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_line();
  benchmark::Shutdown();
  return 0;
}
