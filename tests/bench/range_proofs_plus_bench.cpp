// Speed of the Bulletproof+ proofs beside the classic ones (prove and verify for 1, 2 and
// 16 amounts), and Bulletproof+ batches against the same proofs one by one. Prints the
// times; fails when a batch is not valid or not cheaper than one by one.
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "ringct/bulletproofs.h"
#include "ringct/bulletproofs_plus.h"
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

volatile bool sink;

} // namespace

int main()
{
  if (sodium_init() < 0)
    return 1;
  bool ok = true;
  // Build both units' tables outside the timings.
  sink = rct::bulletproof_plus_VERIFY(rct::bulletproof_plus_PROVE(std::uint64_t(1), rct::skGen()));
  sink = rct::bulletproof_VERIFY(rct::bulletproof_PROVE(std::uint64_t(1), rct::skGen()));

  for (const std::size_t m : {std::size_t(1), std::size_t(2), std::size_t(16)})
  {
    std::vector<std::uint64_t> v(m, 123456789);
    rct::keyV g(m);
    for (auto& k : g)
      k = rct::skGen();
    rct::BulletproofPlus plus;
    rct::Bulletproof classic;
    const double prove_plus = best_us(5, [&] { plus = rct::bulletproof_plus_PROVE(v, g); });
    const double verify_plus = best_us(5, [&] { sink = rct::bulletproof_plus_VERIFY(plus); });
    const double prove_classic = best_us(5, [&] { classic = rct::bulletproof_PROVE(v, g); });
    const double verify_classic = best_us(5, [&] { sink = rct::bulletproof_VERIFY(classic); });
    std::printf("%2zu amounts: bulletproof+ prove %8.0f us, verify %8.0f us | classic prove %8.0f us, verify %8.0f us\n",
                m, prove_plus, verify_plus, prove_classic, verify_classic);
  }

  for (const std::size_t count : {std::size_t(10), std::size_t(100)})
  {
    std::vector<rct::BulletproofPlus> proofs;
    for (std::size_t i = 0; i < count; ++i)
      proofs.push_back(
        rct::bulletproof_plus_PROVE(std::vector<std::uint64_t>{1, 2}, rct::keyV{rct::skGen(), rct::skGen()}));
    bool all = true;
    const double batch = best_us(3, [&] { all = rct::bulletproof_plus_VERIFY(proofs) && all; });
    const double single = best_us(3, [&] {
      for (const auto& p : proofs)
        all = rct::bulletproof_plus_VERIFY(p) && all;
    });
    std::printf("bulletproof+ batch of %3zu two-amount proofs: %9.0f us (%.0f us each) | one by one %9.0f us (%.0f "
                "each) | %.2fx\n",
                count, batch, batch / count, single, single / count, single / batch);
    if (!all || batch >= single)
    {
      std::printf("  batch not cheaper or not valid\n");
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
