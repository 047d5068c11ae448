// Access to the engine's pool view, unconfirmed and confirmed transfers, payments and
// owned outputs for the pool suites.
#pragma once

#include "wallet/engine/vivero2.h"

namespace tools
{
struct pool_test_access
{
  static auto& transfers(vivero2& w) { return w.m_transfers; }
  static auto& key_images(vivero2& w) { return w.m_key_images; }
  static auto& payments(vivero2& w) { return w.m_payments; }
  static auto& pool_payments(vivero2& w) { return w.m_pool_payments; }
  static auto& confirmed(vivero2& w) { return w.m_confirmed_txs; }
  static auto& unconfirmed(vivero2& w) { return w.m_unconfirmed_txs; }
  static auto& seen_pool_txids(vivero2& w) { return w.m_seen_pool_txids; }
  static auto& pending_pool_txs(vivero2& w) { return w.m_pending_pool_txs; }
  static auto& pool_info_time(vivero2& w) { return w.m_pool_snapshot_time; }
  static auto& subaddresses(vivero2& w) { return w.m_subaddresses; }
  static bool& background_syncing(vivero2& w) { return w.m_background_syncing; }
  static auto& scan_unlock_scope(vivero2& w) { return w.m_scan_unlock_scope; }
  static void remark_inputs(vivero2& w, const unconfirmed_transfer_details& r, bool spent)
  {
    w.reset_unconfirmed_inputs(r, spent);
  }
};
} // namespace tools
