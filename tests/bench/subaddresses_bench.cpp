// Expanding a new wallet's 10000 subaddresses (50 accounts by 200) beside 10000 fixed-base
// scalar multiplications of libsodium, the bulk of what each subaddress costs.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <memory>

#include "crypto/crypto.h"
#include "net/http.h"
#include "wallet/engine/vivero2.h"

namespace
{
constexpr int subaddress_count = 50 * 200;

void bm_expand_10000_subaddresses(benchmark::State& state)
{
  for (auto _ : state)
  {
    state.PauseTiming();
    auto w = std::make_unique<tools::vivero2>(zazorededa::MAINNET, 1, true,
                                              std::make_unique<net::http::client_factory>());
    w->get_account().generate();
    state.ResumeTiming();
    w->add_subaddress_account("Primary account");
    benchmark::DoNotOptimize(w->subaddress_table().size());
    state.PauseTiming();
    if (w->subaddress_table().size() != static_cast<std::size_t>(subaddress_count))
      state.SkipWithError("unexpected number of subaddresses");
    w.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(bm_expand_10000_subaddresses)->Unit(benchmark::kMillisecond);

void bm_sodium_10000_scalarmult_base_noclamp(benchmark::State& state)
{
  if (sodium_init() < 0)
    state.SkipWithError("sodium_init");
  crypto::public_key pub;
  crypto::secret_key sec;
  crypto::generate_keys(pub, sec);
  unsigned char out[32];
  for (auto _ : state)
  {
    for (int i = 0; i < subaddress_count; ++i)
    {
      sec.data[0] = static_cast<char>(i);
      benchmark::DoNotOptimize(
        crypto_scalarmult_ed25519_base_noclamp(out, reinterpret_cast<const unsigned char*>(sec.data)));
    }
  }
}
BENCHMARK(bm_sodium_10000_scalarmult_base_noclamp)->Unit(benchmark::kMillisecond);
} // namespace
