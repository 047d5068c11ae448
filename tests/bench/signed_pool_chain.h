// The chain the pool benchmarks spend from: 81 blocks whose coinbases pay the builder's
// first account, at the fee the pool takes, with RingCT spends to a second account.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "test_tx_builder.h"
#include "tx_pool_fixture.h"

namespace bench_support {

struct signed_pool_chain
{
  pool_test::pool_env env;
  std::pair<std::uint8_t, std::uint64_t> schedule[3] = {{1, 0}, {16, 1}, {0, 0}};
  std::size_t miner = 0, other = 0;
  std::uint64_t fee = 0;

  signed_pool_chain()
  {
    env.forks = schedule;
    miner = env.builder.txs().add_account(test_chain::test_account::from_seed(1));
    other = env.builder.txs().add_account(test_chain::test_account::from_seed(2));
    env.builder.set_miner(miner);
    env.open();
    env.add_blocks(81);
    env.reopen();
    fee = 4000 * env.chain().get_dynamic_base_fee_estimate(0);
  }
  // Spends `inputs` of the miner's outputs to the other account, the rest back as change.
  test_chain::signed_transaction build(std::uint64_t amount, std::size_t inputs)
  {
    auto& txs = env.builder.txs();
    auto spent = txs.spendable(miner, env.builder.chain().size(), test_chain::tx_builder::kind::ringct);
    spent.resize(std::min<std::size_t>(spent.size(), inputs)); // too few left: build_rct refuses
    return txs.build_rct(spent, {{txs.account(other).address(), amount}}, fee);
  }
};

} // namespace bench_support
