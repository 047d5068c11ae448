// Reaches the pool's private members for the tests; suites that include no pool fixture
// use it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <tuple>

#include "zazorededa_core/pool/tx_pool.h"

namespace zazorededa {

// Reaches the pool's private bookkeeping for the tests.
class tx_pool_test_access
{
public:
  static void track_removed(tx_memory_pool& p, const crypto::hash& id, bool is_private)
  {
    std::lock_guard<std::recursive_mutex> l(p.m_pool_lock.underlying());
    p.track_removed_tx(id, is_private);
  }
  static void reduce_weight(tx_memory_pool& p, std::size_t w)
  {
    std::lock_guard<std::recursive_mutex> l(p.m_pool_lock.underlying());
    p.reduce_txpool_weight(w);
  }
  static void set_weight(tx_memory_pool& p, std::size_t w) { p.m_pool_weight = w; }
  static std::size_t input_cache_size(const tx_memory_pool& p) { return p.m_input_check_cache.size(); }
  static std::size_t parsed_size(const tx_memory_pool& p) { return p.m_parsed_txs.size(); }
  // The pool's per-chain caches, which it empties when told the chain moved.
  static void fill_caches(tx_memory_pool& p, const crypto::hash& id)
  {
    std::lock_guard<std::recursive_mutex> l(p.m_pool_lock.underlying());
    p.m_input_check_cache[id] = std::make_tuple(true, tx_verification_context{}, std::uint64_t(1), crypto::hash{});
    p.m_parsed_txs[id] = transaction{};
  }
  static std::recursive_mutex& pool_mutex(tx_memory_pool& p) { return p.m_pool_lock.underlying(); }
  static void plant_inputs_ok(tx_memory_pool& p, const crypto::hash& id, std::uint64_t height, const crypto::hash& block)
  {
    std::lock_guard<std::recursive_mutex> l(p.m_pool_lock.underlying());
    p.m_input_check_cache[id] = std::make_tuple(true, tx_verification_context{}, height, block);
  }
  static void time_out(tx_memory_pool& p, const crypto::hash& id) { p.m_timed_out_txs.insert(id); }
  static bool parsed(const tx_memory_pool& p, const crypto::hash& id) { return p.m_parsed_txs.count(id) != 0; }
  static bool cached(const tx_memory_pool& p, const crypto::hash& id)
  {
    std::lock_guard<std::recursive_mutex> l(p.m_pool_lock.underlying());
    return p.m_input_check_cache.count(id) != 0 || p.m_parsed_txs.count(id) != 0;
  }
};

} // namespace zazorededa
