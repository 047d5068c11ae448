// The random delays of the relay path against the Poisson distributions they are drawn
// from: forwarding delays set by admission (mean 22 s) and embargo lengths set when a
// relay is recorded (mean 39 s), by a chi-square goodness-of-fit test at significance
// 0.001 on three independent samples, of which at most one may fail: a right sampler
// fails a run by chance about three times in a million, a wrong mean fails all three.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "tx_pool_fixture.h"
#include "zazorededa_basic/tx_checks.h"

using namespace zazorededa;
using namespace pool_test;

namespace {

// Upper 0.1% points of the chi-square distribution for 1 to 30 degrees of freedom, from
// the NIST/SEMATECH e-Handbook of Statistical Methods, section 1.3.6.7.4.
const double CHI_SQUARE_999[] = {10.828, 13.816, 16.266, 18.467, 20.515, 22.458, 24.322, 26.124, 27.877, 29.588,
                                 31.264, 32.909, 34.528, 36.123, 37.697, 39.252, 40.790, 42.312, 43.820, 45.315,
                                 46.797, 48.268, 49.728, 51.179, 52.620, 54.052, 55.476, 56.892, 58.301, 59.703};

double poisson_pmf(double mean, unsigned k)
{
  return std::exp(-mean + k * std::log(mean) - std::lgamma(k + 1.0));
}

struct fit
{
  double statistic = 0;
  unsigned degrees = 0;
};

// Bins of consecutive values, each expected at least 10 times; the last takes the tail.
fit chi_square(const std::map<std::uint64_t, std::size_t>& counts, std::size_t n, double mean)
{
  std::vector<std::pair<double, std::size_t>> bins;  // expected, observed
  double expected = 0, cumulative = 0;
  std::size_t observed = 0;
  for (unsigned k = 0; k < 400; ++k)
  {
    const double p = poisson_pmf(mean, k);
    expected += n * p;
    cumulative += p;
    const auto it = counts.find(k);
    observed += it == counts.end() ? 0 : it->second;
    if (expected >= 10 && n * (1 - cumulative) >= 10)
    {
      bins.emplace_back(expected, observed);
      expected = 0;
      observed = 0;
    }
  }
  // The tail: everything left.
  std::size_t seen = 0;
  for (const auto& b : bins)
    seen += b.second;
  double before = 0;
  for (const auto& b : bins)
    before += b.first;
  bins.emplace_back(n - before, n - seen);
  fit f;
  for (const auto& b : bins)
    f.statistic += (b.second - b.first) * (b.second - b.first) / b.first;
  f.degrees = unsigned(bins.size() - 1);
  return f;
}

constexpr std::size_t SAMPLES = 2000;
constexpr int ROUNDS = 3;

// Whether one sample's statistic passes, with the reason when it does not.
bool fits(const std::map<std::uint64_t, std::size_t>& counts, double mean, std::string& why)
{
  const fit f = chi_square(counts, SAMPLES, mean);
  if (f.degrees == 0 || f.degrees > 30)
  {
    why = "degrees out of the table: " + std::to_string(f.degrees);
    return false;
  }
  why = std::to_string(f.statistic) + " against " + std::to_string(CHI_SQUARE_999[f.degrees - 1]) + " at " +
        std::to_string(f.degrees) + " degrees";
  return f.statistic < CHI_SQUARE_999[f.degrees - 1];
}

} // namespace

TEST(pool_delay_stats, embargo_lengths_follow_a_poisson_distribution_of_mean_39)
{
  pool_env env;
  env.open();
  int failed = 0;
  std::string report;
  for (int round = 0; round < ROUNDS; ++round)
  {
    std::vector<crypto::hash> ids;
    {
      LockedTXN batch(*env.db);
      for (std::size_t i = 0; i < SAMPLES; ++i)
      {
        const std::size_t n = round * SAMPLES + i;
        const crypto::hash id = id_of(std::uint8_t(n), std::uint8_t(n >> 8));
        txpool_tx_meta_t meta = make_meta(1000, 1000, env.clock->wall_seconds(), relay_method::local);
        env.db->add_txpool_tx(id, "blob", meta);
        ids.push_back(id);
      }
      batch.commit();
    }
    std::vector<bool> flags;
    const std::uint64_t now = env.clock->wall_seconds();
    env.pool().set_relayed({ids.data(), ids.size()}, relay_method::embargoed, flags);
    std::map<std::uint64_t, std::size_t> counts;
    for (const auto& id : ids)
    {
      txpool_tx_meta_t m;
      ASSERT_TRUE(env.chain().get_txpool_tx_meta(id, m));
      ASSERT_GE(m.last_relayed_time, now);
      ++counts[m.last_relayed_time - now];
    }
    std::string why;
    if (!fits(counts, 39, why))
      ++failed;
    report += why + "; ";
  }
  EXPECT_LT(failed, 2) << report;
}

TEST(pool_delay_stats, forwarding_delays_follow_a_poisson_distribution_of_mean_22)
{
  pool_env env;
  env.open();
  test_chain::builder txs{env.clock, 71};
  const crypto::hash tip = env.db->top_block_hash();
  int failed = 0;
  std::string report;
  for (int round = 0; round < ROUNDS; ++round)
  {
    const std::uint64_t now = env.clock->wall_seconds();
    std::map<std::uint64_t, std::size_t> counts;
    for (std::size_t i = 0; i < SAMPLES; ++i)
    {
      const std::size_t n = round * SAMPLES + i;
      transaction tx = v2_spending(txs, {key_image_of(std::uint8_t(n), std::uint8_t(n >> 8))});
      tx.rct_signatures.txnFee = 10000000000ull;
      tx.forget_cached_hashes();
      const blobdata blob = tx_to_blob(tx);
      const crypto::hash id = get_transaction_hash(tx);
      tx_pool_test_access::plant_inputs_ok(env.pool(), id, 0, tip);
      tx_verification_context tvc{};
      ASSERT_TRUE(env.pool().add_tx(tx, id, blob, get_transaction_weight(tx, blob.size()), tvc,
                                    relay_method::forwarded, false, 16, 16));
      txpool_tx_meta_t m;
      ASSERT_TRUE(env.chain().get_txpool_tx_meta(id, m));
      ASSERT_GE(m.last_relayed_time, now);
      ++counts[m.last_relayed_time - now];
    }
    std::string why;
    if (!fits(counts, 22, why))
      ++failed;
    report += why + "; ";
  }
  EXPECT_LT(failed, 2) << report;
}
