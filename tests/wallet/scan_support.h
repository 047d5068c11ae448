// Shared pieces of the scanning suites: access to the engine's scan state, a wallet on
// known keys, and the Python model.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine_support.h"
#include "files_support.h"
#include "orvik/hex.h"
#include "wallet/engine/vivero2.h"
#include "wallet/files/wallet_cache_record.h"

namespace tools
{
struct scan_test_access
{
  static owned_output_list& transfers(vivero2& w) { return w.m_transfers; }
  static auto& key_images(vivero2& w) { return w.m_key_images; }
  static auto& pub_keys(vivero2& w) { return w.m_pub_keys; }
  static auto& payments(vivero2& w) { return w.m_payments; }
  static auto& pool_payments(vivero2& w) { return w.m_pool_payments; }
  static auto& confirmed(vivero2& w) { return w.m_confirmed_txs; }
  static auto& unconfirmed(vivero2& w) { return w.m_unconfirmed_txs; }
  static auto& nettype(vivero2& w) { return w.m_nettype; }
  static zazorededa::account_base& account(vivero2& w) { return w.m_account; }
  static bool& watch_only(vivero2& w) { return w.m_watch_only; }
  static bool& background_syncing(vivero2& w) { return w.m_background_syncing; }
  static auto& background_state(vivero2& w) { return w.m_background_sync_state; }
  static auto& unlock_scope(vivero2& w) { return w.m_scan_unlock_scope; }
  static auto& cold_key_images(vivero2& w) { return w.m_device_key_images; }
  static bool& track_uses(vivero2& w) { return w.m_track_uses; }
  static bool undo_log_open(const vivero2& w) { return w.m_block_undo != nullptr; }

  // One block through the pipeline's per-block step, its transactions' prepared data given.
  static void process_block(vivero2& w, const vivero2::parsed_block& parsed, const zazorededa::block_complete_entry& entry,
                            std::uint64_t height, const std::vector<vivero2::tx_cache_data>& prepared,
                            vivero2::output_tracker_map* tracker)
  {
    w.process_new_blockchain_entry(parsed.block, entry, parsed, parsed.hash, height, prepared, 0, tracker);
  }
  static std::shared_ptr<vivero2::output_tracker_map> output_tracker(const vivero2& w)
  {
    return w.create_output_tracker_cache();
  }
  // The cache file's plain body, as a store would write it now.
  static std::string cache_body(const vivero2& w)
  {
    std::string out;
    if (!dump_wallet_cache(w.make_cache_record(), out))
      throw std::runtime_error("the cache record does not serialize");
    return out;
  }
};
} // namespace tools

namespace scan_test
{
template <typename T>
std::string hex(const T& v)
{
  return orvik::to_hex::string(orvik::as_byte_span(v));
}

inline std::string run(const std::string& cmd) { return files_test::run(cmd); }
} // namespace scan_test
