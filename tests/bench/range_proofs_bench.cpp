// Speed of the multi-exponentiation beside the naive libsodium sum (one multiplication
// per term, then additions), and of the classic range proofs: proving, verifying, and
// batches against the same proofs one by one. Prints ratios; fails when the
// multi-exponentiation misses its floors or a batch is not cheaper than one by one.
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "ringct/bulletproofs.h"
#include "ringct/bulletproofs_internal.h"
#include "ringct/multiexp.h"
#include "ringct/rctOps.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Best of reps runs, in microseconds.
double best_us(int reps, const std::function<void()>& f)
{
  double best = 1e300;
  for (int r = 0; r < reps; ++r)
  {
    const auto t0 = clock_type::now();
    f();
    const double us = std::chrono::duration<double, std::micro>(clock_type::now() - t0).count();
    best = std::min(best, us);
  }
  return best;
}

rct::key naive_sum(const std::vector<rct::key>& s, const std::vector<rct::key>& p)
{
  rct::key acc, term;
  bool have = false;
  for (std::size_t i = 0; i < s.size(); ++i)
  {
    if (crypto_scalarmult_ed25519_noclamp(term.bytes, s[i].bytes, p[i].bytes) != 0)
      continue;
    if (!have)
    {
      acc = term;
      have = true;
    }
    else
      crypto_core_ed25519_add(acc.bytes, acc.bytes, term.bytes);
  }
  return acc;
}

volatile unsigned char sink;

} // namespace

int main()
{
  if (sodium_init() < 0)
    return 1;
  namespace bpi = rct::bulletproof_internals;
  bpi::init_exponents();
  bool ok = true;

  const std::pair<std::size_t, double> floors[] = {{64, 2.5}, {256, 4.0}, {2048, 5.0}};
  for (const auto& nf : floors)
  {
    const std::size_t n = nf.first;
    std::vector<rct::key> s(n), p(n);
    std::vector<rct::MultiexpData> terms, gen_terms;
    for (std::size_t i = 0; i < n; ++i)
    {
      crypto_core_ed25519_scalar_random(s[i].bytes);
      crypto_core_ed25519_random(p[i].bytes);
      terms.emplace_back(s[i], p[i]);
      gen_terms.emplace_back(s[i], i % 2 ? bpi::Hi(i / 2) : bpi::Gi(i / 2));
    }
    const int reps = n >= 2048 ? 5 : 15;
    const double naive = best_us(reps, [&] { sink = naive_sum(s, p).bytes[0]; });
    const double st = best_us(reps, [&] { sink = rct::straus(terms).bytes[0]; });
    const double pi = best_us(reps, [&] { sink = rct::pippenger(terms).bytes[0]; });
    const double disp = best_us(reps, [&] { sink = bpi::multiexp(terms, 0).bytes[0]; });
    const double disp_gen = best_us(reps, [&] { sink = bpi::multiexp(gen_terms, n).bytes[0]; });
    const double best_free = std::min(st, pi);
    std::printf("multiexp %4zu: naive %9.0f us | straus %8.0f (%.2fx) | pippenger %8.0f (%.2fx) | "
                "dispatcher %8.0f (%.2fx) | with generator table %8.0f (%.2fx) | floor %.1fx\n",
                n, naive, st, naive / st, pi, naive / pi, disp, naive / disp, disp_gen, naive / disp_gen, nf.second);
    if (naive / best_free < nf.second || naive / disp < nf.second)
    {
      std::printf("  below the floor\n");
      ok = false;
    }
  }

  for (const std::size_t m : {std::size_t(1), std::size_t(2), std::size_t(16)})
  {
    std::vector<std::uint64_t> v(m, 123456789);
    rct::keyV g(m);
    for (auto& k : g)
      k = rct::skGen();
    rct::Bulletproof proof;
    const double prove = best_us(5, [&] { proof = rct::bulletproof_PROVE(v, g); });
    const double verify = best_us(5, [&] { sink = rct::bulletproof_VERIFY(proof); });
    std::printf("bulletproof %2zu amounts: prove %8.0f us, verify %8.0f us\n", m, prove, verify);
  }

  for (const std::size_t count : {std::size_t(10), std::size_t(100)})
  {
    std::vector<rct::Bulletproof> proofs;
    for (std::size_t i = 0; i < count; ++i)
      proofs.push_back(rct::bulletproof_PROVE(std::vector<std::uint64_t>{1, 2}, rct::keyV{rct::skGen(), rct::skGen()}));
    bool all = true;
    const double batch = best_us(3, [&] { all = rct::bulletproof_VERIFY(proofs) && all; });
    const double single = best_us(3, [&] {
      for (const auto& p : proofs)
        all = rct::bulletproof_VERIFY(p) && all;
    });
    std::printf("batch of %3zu two-amount proofs: %9.0f us (%.0f us each) | one by one %9.0f us (%.0f each) | %.2fx\n",
                count, batch, batch / count, single, single / count, single / batch);
    if (!all || batch >= single)
    {
      std::printf("  batch not cheaper or not valid\n");
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
