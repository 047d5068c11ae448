// check_hash beside check_hash_128 on the same hashes and difficulties: the
// 64-bit path should win by a wide margin below 2^64.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "zazorededa_basic/difficulty.h"

namespace {

using zazorededa::difficulty_type;

struct inputs
{
  std::vector<crypto::hash> hashes;
  std::vector<difficulty_type> difficulties;
};

// Random hashes against difficulties of the given width in bits.
const inputs& make_inputs(int bits)
{
  static std::vector<inputs> cache(129);
  inputs& in = cache[bits];
  if (!in.hashes.empty())
    return in;
  std::mt19937_64 rng(bits);
  for (int i = 0; i < 1024; ++i)
  {
    crypto::hash h;
    for (int w = 0; w < 4; ++w)
    {
      const std::uint64_t v = rng();
      for (int b = 0; b < 8; ++b)
        reinterpret_cast<unsigned char*>(h.data)[8 * w + b] = static_cast<unsigned char>(v >> (8 * b));
    }
    in.hashes.push_back(h);
    difficulty_type d = (difficulty_type(rng()) << 64) | rng();
    d = bits == 128 ? d : d & ((difficulty_type(1) << bits) - 1);
    d |= difficulty_type(1) << (bits - 1);
    in.difficulties.push_back(d);
  }
  return in;
}

template <bool (*test)(const crypto::hash&, const difficulty_type&)>
void run(benchmark::State& state)
{
  const inputs& in = make_inputs(static_cast<int>(state.range(0)));
  std::size_t i = 0, met = 0;
  for (auto _ : state)
  {
    met += test(in.hashes[i], in.difficulties[i]);
    i = (i + 1) & 1023;
  }
  benchmark::DoNotOptimize(met);
  state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK_TEMPLATE(run, zazorededa::check_hash)->Name("check_hash")->Arg(16)->Arg(40)->Arg(63)->Arg(64)->Arg(65)->Arg(128);
BENCHMARK_TEMPLATE(run, zazorededa::check_hash_128)->Name("check_hash_128")->Arg(16)->Arg(40)->Arg(63)->Arg(64)->Arg(65)->Arg(128);
