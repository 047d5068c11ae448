// Read and write access to the engine's chain view for the hash-chain, reorganisation and
// download suites, and records built the way the scanner leaves them.
#pragma once

#include <cstdint>
#include <string>

#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
struct chainview_test_access
{
  static hashchain& chain(vivero2& w) { return w.m_blockchain; }
  static auto& transfers(vivero2& w) { return w.m_transfers; }
  static auto& key_images(vivero2& w) { return w.m_key_images; }
  static auto& pub_keys(vivero2& w) { return w.m_pub_keys; }
  static auto& payments(vivero2& w) { return w.m_payments; }
  static auto& confirmed(vivero2& w) { return w.m_confirmed_txs; }
  static auto& unconfirmed(vivero2& w) { return w.m_unconfirmed_txs; }
  static auto& pool_payments(vivero2& w) { return w.m_pool_payments; }
  static auto& checkpoints(vivero2& w) { return w.m_chain_checkpoints; }
  static auto& background_state(vivero2& w) { return w.m_background_sync_state; }
  static bool& background_syncing(vivero2& w) { return w.m_background_syncing; }
  static bool& tolerate_mismatch(vivero2& w) { return w.m_tolerate_version_mismatch; }
  static auto& refresh_type(vivero2& w) { return w.m_refresh_type; }
  static auto& pool_time(vivero2& w) { return w.m_pool_snapshot_time; }
  static auto& keep_running(vivero2& w) { return w.m_keep_running; }
  static auto& subaddresses(vivero2& w) { return w.m_subaddresses; }

  // An owned output as the scanner records it: its key in the transaction's output, its
  // key image and key in the two lookup maps.
  static std::size_t add_output(vivero2& w, std::uint64_t height, const crypto::hash& txid, unsigned char key_byte,
                                bool key_image_known = true, bool partial = false)
  {
    transfer_details td;
    td.m_block_height = height;
    td.m_txid = txid;
    zazorededa::txout_to_tagged_key out;
    out.key.data[0] = static_cast<char>(key_byte);
    out.key.data[1] = 1;
    td.m_tx.vout.push_back(zazorededa::tx_out{0, out});
    td.m_internal_output_index = 0;
    td.m_key_image.data[0] = static_cast<char>(key_byte);
    td.m_key_image.data[1] = 2;
    td.m_key_image_known = key_image_known;
    td.m_key_image_partial = partial;
    td.m_amount = 1000 + key_byte;
    const std::size_t idx = w.m_transfers.size();
    w.m_transfers.push_back(td);
    if (key_image_known && !partial)
      w.m_key_images[td.m_key_image] = idx;
    w.m_pub_keys[out.key] = idx;
    return idx;
  }
};
} // namespace tools
