// A bounded set that forgets its oldest insertion: values live in a ring of Capacity
// slots in insertion order and in a hash set for lookups. Lookups and insertions each
// take the lock for their own duration only, so callers may verify between them.
//
// Invariant: every member occupies exactly one slot; a slot holds a non-member only
// while it still holds its initial (value-initialised) value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_set>

namespace tools {

template <typename T, std::size_t Capacity, typename Hasher = std::hash<T>>
class data_cache
{
  static_assert(Capacity > 0, "a cache holds at least one value");

public:
  data_cache() : m_slots{} {}
  data_cache(const data_cache&) = delete;
  data_cache& operator=(const data_cache&) = delete;

  bool contains(const T& value) const
  {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_members.count(value) != 0;
  }

  // A value already present keeps its slot: a repeat neither renews it nor evicts.
  void insert(const T& value)
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_members.insert(value).second)
      return;
    T& slot = m_slots[m_next_slot % Capacity];
    ++m_next_slot;
    // The slot's old value was inserted Capacity distinct insertions ago.
    m_members.erase(slot);
    slot = value;
  }

  std::size_t size() const
  {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_members.size();
  }

private:
  mutable std::mutex m_lock;
  std::unordered_set<T, Hasher> m_members;
  std::array<T, Capacity> m_slots;
  std::size_t m_next_slot = 0;
};

} // namespace tools
