#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <vector>

#include "crypto/cn_r_codegen.h"
#include "crypto/chacha.h"
#include "crypto/slow-hash.h"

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

} // namespace
