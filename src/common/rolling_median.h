// The median of the last N values inserted, kept in O(log N) per insertion.
//
// Values live in a ring of N slots. Heap positions run from -(N/2) to (N-1)/2: position 0
// holds the median's slot, positions 1..min_count a min-heap of values at or above it and
// -1..-max_count a max-heap of values at or below it (children of i are 2i and 2i+1, of -i
// are -2i and -2i-1; the parent is i/2 truncated toward zero). The ring, the slot-to-
// position map and the heap share one allocation made at construction and never grown.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace orvik {
namespace misc_utils {

template <class T>
class rolling_median_t
{
  static_assert(std::is_trivially_copyable<T>::value, "values are copied as bytes");

public:
  explicit rolling_median_t(std::size_t capacity) : capacity(int(capacity))
  {
    if (capacity == 0)
      throw std::bad_alloc();
    allocate();
    clear();
  }

  rolling_median_t(const rolling_median_t& other)
    : capacity(other.capacity), next_slot(other.next_slot), min_count(other.min_count),
      max_count(other.max_count), count(other.count)
  {
    allocate();
    std::memcpy(values, other.values, bytes());
  }

  rolling_median_t(rolling_median_t&& other) noexcept { take(other); }

  rolling_median_t& operator=(const rolling_median_t& other)
  {
    if (this != &other)
    {
      rolling_median_t copy(other);
      *this = std::move(copy);
    }
    return *this;
  }

  rolling_median_t& operator=(rolling_median_t&& other) noexcept
  {
    if (this != &other)
    {
      std::free(values);
      take(other);
    }
    return *this;
  }

  ~rolling_median_t() { std::free(values); }

  void clear()
  {
    next_slot = min_count = max_count = count = 0;
    for (int k = capacity - 1; k >= 0; --k)
    {
      const int pos = (k % 2 == 1) ? -((k + 1) / 2) : (k + 1) / 2;
      heap_pos[k] = pos;
      heap[pos] = k;
    }
  }

  std::size_t size() const { return std::size_t(count); }
  std::size_t get_capacity() const { return std::size_t(capacity); }

  void insert(T v)
  {
    const int s = next_slot;
    const int p = heap_pos[s];
    const T old = values[s];
    values[s] = v;
    next_slot = (s + 1) % capacity;
    if (count < capacity)
      ++count;

    if (p > 0)
    {
      if (min_count < (capacity - 1) / 2)
        ++min_count;
      else if (old < v)
      {
        min_sort_down(p);
        return;
      }
      if (min_sort_up(p) && value(0) < value(-1))
      {
        swap(0, -1);
        maxSortDown(-1);
      }
    }
    else if (p < 0)
    {
      if (max_count < capacity / 2)
        ++max_count;
      else if (v < old)
      {
        maxSortDown(p);
        return;
      }
      if (max_sort_up(p) && min_count > 0 && value(1) < value(0))
      {
        swap(1, 0);
        min_sort_down(1);
      }
    }
    else
    {
      if (max_count > 0 && value(0) < value(-1))
      {
        swap(0, -1);
        maxSortDown(-1);
      }
      if (min_count > 0 && value(1) < value(0))
      {
        swap(1, 0);
        min_sort_down(1);
      }
    }
  }

  // Meaningless on an empty window.
  T median() const
  {
    const T a = value(0);
    if (min_count < max_count)
    {
      const T b = value(-1);
      return a / 2 + b / 2 + ((a % 2) + (b % 2)) / 2;
    }
    return a;
  }

  // Sift-down in the max-heap from a negative position.
  void maxSortDown(int i)
  {
    i *= 2;
    while (i >= -max_count)
    {
      if (i > -max_count && value(i) < value(i - 1))
        --i;
      if (value(i / 2) < value(i))
      {
        swap(i / 2, i);
        i *= 2;
      }
      else
        break;
    }
  }

private:
  std::size_t bytes() const { return std::size_t(capacity) * (sizeof(T) + 2 * sizeof(int)); }

  void allocate()
  {
    void* block = std::malloc(bytes());
    if (block == nullptr)
      throw std::bad_alloc();
    std::memset(block, 0, bytes());
    point_into(block);
  }

  void point_into(void* block)
  {
    values = static_cast<T*>(block);
    heap_pos = reinterpret_cast<int*>(values + capacity);
    heap = heap_pos + capacity + capacity / 2;
  }

  void take(rolling_median_t& other)
  {
    values = other.values;
    heap_pos = other.heap_pos;
    heap = other.heap;
    capacity = other.capacity;
    next_slot = other.next_slot;
    min_count = other.min_count;
    max_count = other.max_count;
    count = other.count;
    other.values = nullptr;
    other.heap_pos = nullptr;
    other.heap = nullptr;
    other.capacity = other.next_slot = other.min_count = other.max_count = other.count = 0;
  }

  const T& value(int pos) const { return values[heap[pos]]; }

  void swap(int i, int j)
  {
    const int t = heap[i];
    heap[i] = heap[j];
    heap[j] = t;
    heap_pos[heap[i]] = i;
    heap_pos[heap[j]] = j;
  }

  void min_sort_down(int i)
  {
    i *= 2;
    while (i <= min_count)
    {
      if (i < min_count && value(i + 1) < value(i))
        ++i;
      if (value(i) < value(i / 2))
      {
        swap(i, i / 2);
        i *= 2;
      }
      else
        break;
    }
  }

  bool min_sort_up(int p)
  {
    while (p > 0 && value(p) < value(p / 2))
    {
      swap(p, p / 2);
      p /= 2;
    }
    return p == 0;
  }

  bool max_sort_up(int p)
  {
    while (p < 0 && value(p / 2) < value(p))
    {
      swap(p / 2, p);
      p /= 2;
    }
    return p == 0;
  }

  T* values = nullptr;
  int* heap_pos = nullptr;
  int* heap = nullptr;
  int capacity = 0;
  int next_slot = 0;
  int min_count = 0;
  int max_count = 0;
  int count = 0;
};

} // namespace misc_utils
} // namespace orvik
