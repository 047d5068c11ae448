// Counts the slow hashes a piece of code makes, through the test build's slow-hash probe:
// each one is a tenth of a second or more, so an added one must be a choice, not an accident.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "crypto/slow-hash.h"

namespace slow_hash_count {

inline std::atomic<int> counted{0};

inline void count_one(const void*, std::size_t) { counted.fetch_add(1, std::memory_order_relaxed); }

// The slow hashes fn makes, on any thread.
inline int slow_hashes_of(const std::function<void()>& fn)
{
  struct probe_scope
  {
    probe_scope() { crypto::detail::set_slow_hash_state_probe(count_one); }
    ~probe_scope() { crypto::detail::set_slow_hash_state_probe(nullptr); }
  } scope;
  counted.store(0);
  fn();
  return counted.load();
}

} // namespace slow_hash_count
