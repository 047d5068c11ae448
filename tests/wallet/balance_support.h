// Write access to what the balances read, for the balance and balance-printer suites.
#pragma once

#include <cstdint>

#include "wallet/engine/vivero2.h"

namespace tools
{
struct balance_test_access
{
  static owned_output_list& transfers(vivero2& w) { return w.m_transfers; }
  static auto& unconfirmed(vivero2& w) { return w.m_unconfirmed_txs; }
  static auto& pool_payments(vivero2& w) { return w.m_pool_payments; }
  static auto& labels(vivero2& w) { return w.m_subaddress_labels; }
  static void set_chain_height(vivero2& w, std::uint64_t height) { w.m_blockchain.reset(height, crypto::null_hash, {}); }
  static void set_multisig(vivero2& w, bool multisig) { w.m_multisig = multisig; }
  // The server's figures, as the light-wallet history leaves them.
  static void light_wallet(vivero2& w, std::uint64_t balance, std::uint64_t unlocked)
  {
    w.m_light_wallet_balance_total = balance;
    w.m_light_wallet_balance_unlocked = unlocked;
  }
};
} // namespace tools
