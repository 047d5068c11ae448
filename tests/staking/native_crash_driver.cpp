// Writes fork-native blocks (a deposit in every other one) after 80 legacy blocks, into a
// fresh store folder, printing "<height>" after each committed native block, until killed.
#include <cstdio>
#include <iostream>

#include "deposit_builder.h"
#include "staking/tvrl_native_chain_writer.h"
#include "staking_chain.h"
#include "zazorededa_basic/emission_schedule.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_checks.h"

using namespace zazorededa;
using namespace zazorededa::tvrl_staking;

int main(int argc, char** argv)
{
  if (argc != 3)
    return 2;
  staking_test::chain c(argv[1]);
  const std::uint64_t limit = std::stoull(argv[2]);
  for (std::uint64_t h = 1; h <= 80; ++h)
    c.add_legacy(1700000000 + h * 120);
  std::cout << "legacy " << c.db->height() << std::endl;
  while (c.db->height() < limit)
  {
    const std::uint64_t h = c.db->height();
    std::vector<transaction> txs;
    const std::uint64_t n = h - 81;
    if (n % 2 == 0 && n / 2 < 16)
    {
      const unsigned real = static_cast<unsigned>(n / 2 + 1);
      deposit_test::ring_input in;
      for (unsigned k = 1; k <= 16; ++k)
      {
        in.ring.push_back(k - 1);
        crypto::public_key key;
        get_output_public_key(c.blocks[k].miner_tx.vout[0], key);
        in.members.push_back(rct::ctkey{rct::pk2rct(key), rct::zeroCommit(c.blocks[k].miner_tx.vout[0].amount)});
      }
      in.real = real - 1;
      in.x = c.coinbase_secrets[real];
      in.mask = rct::identity();
      in.amount = c.blocks[real].miner_tx.vout[0].amount;
      deposit_test::deposit_plan plan;
      plan.stakes = {{10000 + n, 90}};
      txs.push_back(deposit_test::build_deposit_from({in}, plan));
    }
    const tvrl_policy::counters parent = c.db->get_block_tvrl_policy_counters(h - 1);
    std::uint64_t fees = 0;
    for (const auto& tx : txs)
      fees += get_tx_fee(tx);
    block b;
    b.major_version = 17;
    b.minor_version = 17;
    b.timestamp = 1800000000 + h;
    b.prev_id = c.db->top_block_hash();
    b.miner_tx = staking_test::miner_tx_for(h, mined_block_reward(parent.original_mined) + fees);
    std::uint64_t weight = get_transaction_weight(b.miner_tx);
    for (const auto& tx : txs)
    {
      b.tx_hashes.push_back(get_transaction_hash(tx));
      weight += get_transaction_weight(tx);
    }
    c.cumulative += 1;
    native_chain_writer::store(*c.db, FAKECHAIN, b, txs, weight, 300000, weight, c.cumulative);
    std::cout << c.db->height() << std::endl;
  }
  c.db->close();
  return 0;
}
