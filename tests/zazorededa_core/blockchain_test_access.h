// Reaches the chain manager's private state for the suites. One definition for all of them,
// as the suites share one executable.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zazorededa_core/blockchain/blockchain.h"

namespace zazorededa {

class blockchain_test_access
{
public:
  static std::unordered_map<crypto::hash, crypto::hash>& pow_cache(Blockchain& c) { return c.m_blocks_longhash_table; }
  static std::vector<std::pair<crypto::hash, std::uint64_t>>& hash_check(Blockchain& c)
  {
    return c.m_blocks_hash_check;
  }
  static bool& batch_ok(Blockchain& c) { return c.m_batch_ok; }
  static bool& native_batch(Blockchain& c) { return c.m_tvrl_native_batch; }
  static bool& native_chain(Blockchain& c) { return c.m_tvrl_native_chain; }
  static bool& switching(Blockchain& c) { return c.m_tvrl_branch_switching; }
  static std::unordered_map<crypto::hash, Blockchain::block_extended_info>& invalid(Blockchain& c)
  {
    return c.m_invalid_blocks;
  }
  static const Blockchain::block_extended_info* invalid_entry(const Blockchain& c, const crypto::hash& id)
  {
    auto it = c.m_invalid_blocks.find(id);
    return it == c.m_invalid_blocks.end() ? nullptr : &it->second;
  }
  static std::vector<blobdata>& returned_tx_blobs(Blockchain& c) { return c.m_tvrl_returned_tx_blobs; }

  // A manager over a store before (or instead of) a full start.
  static void set_weights(Blockchain& c, std::uint64_t limit, std::uint64_t long_term_median)
  {
    c.m_block_weight_limit = limit;
    c.m_long_term_median_weight = long_term_median;
  }
  static void insert_long_term(Blockchain& c, std::uint64_t w) { c.m_long_term_weights.insert(w); }
  static void clear_long_term(Blockchain& c) { c.m_long_term_weights.clear(); }
  // A pre-scan entry, as a batch of incoming blocks leaves for one input of a transaction.
  static void plant_scan(Blockchain& c, const crypto::hash& prefix_hash, const crypto::key_image& ki,
                         std::vector<output_data_t> members)
  {
    c.m_scan_table[prefix_hash][ki] = std::move(members);
  }
};

} // namespace zazorededa
