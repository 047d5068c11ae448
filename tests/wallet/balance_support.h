// Write access to what the balances read, for the balance and balance-printer suites.
#pragma once

#include <cstdint>

#include "wallet/vivero2.h"

namespace tools
{
struct balance_test_access
{
  static transfer_container& transfers(vivero2& w) { return w.m_transfers; }
  static auto& unconfirmed(vivero2& w) { return w.m_unconfirmed_txs; }
  static auto& pool_payments(vivero2& w) { return w.m_pool_payments; }
  static auto& labels(vivero2& w) { return w.m_subaddress_labels; }
  static void set_chain_height(vivero2& w, std::uint64_t height) { w.m_blockchain.reset(height, crypto::null_hash, {}); }
  static void set_multisig(vivero2& w, bool multisig) { w.m_multisig = multisig; }
  static void light_wallet(vivero2& w, std::uint64_t balance, std::uint64_t unlocked)
  {
    w.m_lw_enabled = true;
    w.m_lw_balance = balance;
    w.m_lw_unlocked_balance = unlocked;
  }
};
} // namespace tools
