// Ring signatures at ring size 16: CLSAG signing and verification beside the simple MLSAG
// and the plain ring signature of the crypto layer, compared as ratios.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <vector>

#include "crypto/crypto.h"
#include "device/device.hpp"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "ring_signing_input.h"

namespace {

using bench_rings::input;
using bench_rings::REAL;
using bench_rings::RING;

void bm_clsag_sign_16(benchmark::State& state)
{
  input in;
  hw::device& dev = hw::get_device("default");
  for (auto _ : state)
    benchmark::DoNotOptimize(rct::proveRctCLSAGSimple(in.message, in.ring, in.sk, in.a, in.Co, REAL, dev));
}
BENCHMARK(bm_clsag_sign_16);

void bm_clsag_verify_16(benchmark::State& state)
{
  input in;
  hw::device& dev = hw::get_device("default");
  const rct::clsag sig = rct::proveRctCLSAGSimple(in.message, in.ring, in.sk, in.a, in.Co, REAL, dev);
  if (!rct::verRctCLSAGSimple(in.message, sig, in.ring, in.Co))
    state.SkipWithError("signature does not verify");
  for (auto _ : state)
    benchmark::DoNotOptimize(rct::verRctCLSAGSimple(in.message, sig, in.ring, in.Co));
}
BENCHMARK(bm_clsag_verify_16);

void bm_mlsag_simple_sign_16(benchmark::State& state)
{
  input in;
  hw::device& dev = hw::get_device("default");
  for (auto _ : state)
    benchmark::DoNotOptimize(rct::proveRctMGSimple(in.message, in.ring, in.sk, in.a, in.Co, REAL, dev));
}
BENCHMARK(bm_mlsag_simple_sign_16);

void bm_mlsag_simple_verify_16(benchmark::State& state)
{
  input in;
  hw::device& dev = hw::get_device("default");
  const rct::mgSig sig = rct::proveRctMGSimple(in.message, in.ring, in.sk, in.a, in.Co, REAL, dev);
  if (!rct::verRctMGSimple(in.message, sig, in.ring, in.Co))
    state.SkipWithError("signature does not verify");
  for (auto _ : state)
    benchmark::DoNotOptimize(rct::verRctMGSimple(in.message, sig, in.ring, in.Co));
}
BENCHMARK(bm_mlsag_simple_verify_16);

void bm_check_ring_signature_16(benchmark::State& state)
{
  std::vector<crypto::public_key> pubs(RING);
  std::vector<crypto::secret_key> secs(RING);
  std::vector<const crypto::public_key*> ring;
  for (std::size_t i = 0; i < RING; ++i)
  {
    crypto::generate_keys(pubs[i], secs[i]);
    ring.push_back(&pubs[i]);
  }
  crypto::key_image ki;
  crypto::generate_key_image(pubs[REAL], secs[REAL], ki);
  const crypto::hash h = crypto::cn_fast_hash("bench", 5);
  std::vector<crypto::signature> sig(RING);
  crypto::generate_ring_signature(h, ki, ring.data(), RING, secs[REAL], REAL, sig.data());
  for (auto _ : state)
    benchmark::DoNotOptimize(crypto::check_ring_signature(h, ki, ring.data(), RING, sig.data()));
}
BENCHMARK(bm_check_ring_signature_16);

} // namespace
