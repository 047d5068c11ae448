// The regression-test staking store: the 100000-block store of the long-chain fixture
// with its last blocks written again so that their coinbases pay keys of test accounts.
// Both the tool that builds it and the suites that spend those coinbases take the keys
// from here.
#pragma once

#include <cstdint>
#include <cstring>

#include "ringct/rctOps.h"
#include "test_tx_builder.h"
#include "zazorededa_basic/tx_block.h"

namespace stake_regtest {

constexpr std::uint64_t chain_height = 100000;   // blocks in the store; the fork opens at the next
constexpr std::uint64_t rewritten = 100;         // blocks written again at the top
constexpr std::uint64_t first_known = chain_height - rewritten;
constexpr std::uint64_t coinbase_amount = 1000000000000ull;
constexpr std::uint64_t owner_seed = 0x7265677465737400ull;
constexpr const char* marker_kind = "regtest-known-coinbases";

// The account the coinbase of a rewritten block pays.
inline test_chain::test_account coinbase_owner(std::uint64_t height)
{
  return test_chain::test_account::from_seed(owner_seed + height);
}

// The secret of that coinbase's single output, in the form the deposit builder takes.
inline rct::key coinbase_secret(std::uint64_t height)
{
  const test_chain::test_account owner = coinbase_owner(height);
  rct::key k;
  std::memcpy(k.bytes, &owner.keys.m_spend_secret_key, 32);
  return k;
}

// The coinbase of a rewritten block: one output to the owner's spend key, locked for 60
// blocks, the owner's view key as the transaction key.
inline zazorededa::transaction coinbase_for(std::uint64_t height)
{
  using namespace zazorededa;
  const test_chain::test_account owner = coinbase_owner(height);
  transaction tx;
  tx.version = 2;
  tx.unlock_time = height + 60;
  tx.vin.push_back(txin_gen{height});
  txout_to_tagged_key out;
  out.key = owner.address().m_spend_public_key;
  out.view_tag.data = 0x33;
  tx.vout.push_back(tx_out{coinbase_amount, out});
  tx.extra = {0x01};
  const auto* r = reinterpret_cast<const std::uint8_t*>(&owner.address().m_view_public_key);
  tx.extra.insert(tx.extra.end(), r, r + 32);
  return tx;
}

} // namespace stake_regtest
