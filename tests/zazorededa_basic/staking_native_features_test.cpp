#include <gtest/gtest.h>

#include "zazorededa_basic/staking_native_features.h"

namespace {

using namespace zazorededa;

transaction_prefix legacy()
{
  transaction_prefix p;
  p.version = 2;
  p.vin.push_back(txin_to_key{0, {1, 2}, {}});
  p.vout.push_back(tx_out{0, txout_to_tagged_key{}});
  return p;
}

TEST(staking_native_features, each_feature_alone)
{
  EXPECT_FALSE(tvrl_staking::has_native_features(legacy()));
  EXPECT_FALSE(tvrl_staking::has_native_features(transaction_prefix{}));

  transaction_prefix v3 = legacy();
  v3.version = 3;
  transaction_prefix fee = legacy();
  fee.staking_fee = 1;
  transaction_prefix claim = legacy();
  claim.vin.push_back(txin_from_stake{});
  transaction_prefix deposit = legacy();
  deposit.vout.push_back(tx_out{0, txout_to_stake{}});
  for (const auto* p : {&v3, &fee, &claim, &deposit})
    EXPECT_TRUE(tvrl_staking::has_native_features(*p));

  // Other legacy kinds are not fork-native.
  transaction_prefix odd = legacy();
  odd.vin.push_back(txin_gen{1});
  odd.vout.push_back(tx_out{0, txout_to_scripthash{}});
  EXPECT_FALSE(tvrl_staking::has_native_features(odd));
}

} // namespace
