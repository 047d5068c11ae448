// Ring signatures at ring size 16: CLSAG signing and verification beside the simple MLSAG
// and the plain ring signature of the crypto layer, compared as ratios; CLSAG verification
// also beside the same chain of multiplications made from libsodium calls (which check
// every point for the prime-order subgroup), checked first to reach the same challenge.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <chrono>
#include <cstring>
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

// CLSAG verification with every point operation a libsodium call: the aggregation and round
// hashes and the hash-to-point map are the project's (libsodium has neither), the rest
// multiplies and adds through crypto_scalarmult_ed25519_noclamp and crypto_core_ed25519_*.
// True when the chain closes on c1.
bool sodium_clsag_verify(const rct::key& message, const rct::clsag& sig, const rct::ctkeyV& ring,
                         const rct::key& Co)
{
  const std::size_t n = ring.size();
  auto tag = [](const char* t) {
    rct::key k{};
    std::memcpy(k.bytes, t, std::strlen(t));
    return k;
  };
  rct::key D8 = sig.D;
  for (int i = 0; i < 3; ++i)
    if (crypto_core_ed25519_add(D8.bytes, D8.bytes, D8.bytes) != 0)
      return false;
  rct::keyV agg_P(2 * n + 4), agg_C(2 * n + 4), round(2 * n + 5);
  agg_P[0] = tag("CLSAG_agg_0");
  agg_C[0] = tag("CLSAG_agg_1");
  round[0] = tag("CLSAG_round");
  for (std::size_t i = 0; i < n; ++i)
  {
    agg_P[i + 1] = agg_C[i + 1] = round[i + 1] = ring[i].dest;
    agg_P[n + i + 1] = agg_C[n + i + 1] = round[n + i + 1] = ring[i].mask;
  }
  agg_P[2 * n + 1] = agg_C[2 * n + 1] = sig.I;
  agg_P[2 * n + 2] = agg_C[2 * n + 2] = sig.D;
  agg_P[2 * n + 3] = agg_C[2 * n + 3] = Co;
  round[2 * n + 1] = Co;
  round[2 * n + 2] = message;
  const rct::key mu_P = rct::hash_to_scalar(agg_P), mu_C = rct::hash_to_scalar(agg_C);
  rct::key c = sig.c1;
  for (std::size_t i = 0; i < n; ++i)
  {
    rct::key u, v, a, b, d, L, R, Cd, Hb;
    crypto_core_ed25519_scalar_mul(u.bytes, mu_P.bytes, c.bytes);
    crypto_core_ed25519_scalar_mul(v.bytes, mu_C.bytes, c.bytes);
    // L = s G + u P + v (C - Co)
    if (crypto_scalarmult_ed25519_base_noclamp(a.bytes, sig.s[i].bytes) != 0 ||
        crypto_scalarmult_ed25519_noclamp(b.bytes, u.bytes, ring[i].dest.bytes) != 0 ||
        crypto_core_ed25519_sub(Cd.bytes, ring[i].mask.bytes, Co.bytes) != 0 ||
        crypto_scalarmult_ed25519_noclamp(d.bytes, v.bytes, Cd.bytes) != 0 ||
        crypto_core_ed25519_add(L.bytes, a.bytes, b.bytes) != 0 || crypto_core_ed25519_add(L.bytes, L.bytes, d.bytes) != 0)
      return false;
    // R = s Hp(P) + u I + v D
    ge_p3 H;
    rct::hash_to_p3(H, ring[i].dest);
    ge_p3_tobytes(Hb.bytes, &H);
    if (crypto_scalarmult_ed25519_noclamp(a.bytes, sig.s[i].bytes, Hb.bytes) != 0 ||
        crypto_scalarmult_ed25519_noclamp(b.bytes, u.bytes, sig.I.bytes) != 0 ||
        crypto_scalarmult_ed25519_noclamp(d.bytes, v.bytes, D8.bytes) != 0 ||
        crypto_core_ed25519_add(R.bytes, a.bytes, b.bytes) != 0 || crypto_core_ed25519_add(R.bytes, R.bytes, d.bytes) != 0)
      return false;
    round[2 * n + 3] = L;
    round[2 * n + 4] = R;
    c = rct::hash_to_scalar(round);
  }
  return std::memcmp(c.bytes, sig.c1.bytes, 32) == 0;
}

void bm_clsag_verify_16_sodium(benchmark::State& state)
{
  input in;
  hw::device& dev = hw::get_device("default");
  const rct::clsag sig = rct::proveRctCLSAGSimple(in.message, in.ring, in.sk, in.a, in.Co, REAL, dev);
  if (!sodium_clsag_verify(in.message, sig, in.ring, in.Co))
    state.SkipWithError("the libsodium composition does not close the chain");
  for (auto _ : state)
    benchmark::DoNotOptimize(sodium_clsag_verify(in.message, sig, in.ring, in.Co));
}
BENCHMARK(bm_clsag_verify_16_sodium);

// Both verifications alternately, so that other load on the machine falls on both alike.
void bm_clsag_verify_16_vs_sodium_interleaved(benchmark::State& state)
{
  using clock = std::chrono::steady_clock;
  input in;
  hw::device& dev = hw::get_device("default");
  const rct::clsag sig = rct::proveRctCLSAGSimple(in.message, in.ring, in.sk, in.a, in.Co, REAL, dev);
  if (!sodium_clsag_verify(in.message, sig, in.ring, in.Co) || !rct::verRctCLSAGSimple(in.message, sig, in.ring, in.Co))
    state.SkipWithError("the two verifications disagree");
  clock::duration ours{}, sodium{};
  for (auto _ : state)
  {
    const auto t0 = clock::now();
    benchmark::DoNotOptimize(rct::verRctCLSAGSimple(in.message, sig, in.ring, in.Co));
    const auto t1 = clock::now();
    benchmark::DoNotOptimize(sodium_clsag_verify(in.message, sig, in.ring, in.Co));
    const auto t2 = clock::now();
    ours += t1 - t0;
    sodium += t2 - t1;
  }
  const double iters = static_cast<double>(state.iterations());
  const double ours_ns = std::chrono::duration<double, std::nano>(ours).count() / iters;
  const double sodium_ns = std::chrono::duration<double, std::nano>(sodium).count() / iters;
  state.counters["ours_ns"] = ours_ns;
  state.counters["sodium_ns"] = sodium_ns;
  state.counters["ratio"] = ours_ns / sodium_ns;
}
BENCHMARK(bm_clsag_verify_16_vs_sodium_interleaved);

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
