#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "section_block_pool.h"

namespace orvik
{
namespace serialization
{
  // A block: this header, then (in a section's first block) one run and its
  // item pointers, then capacity slots of which the first used were handed out.
  struct section_entries::slot_block
  {
    slot_block* next;
    std::size_t capacity;
    std::size_t used;
    std::size_t slots_at;  // byte offset of the first slot
    block_pool::chunk* shared;  // the pool chunk the block lies in, or null for a block of its own
  };

  namespace
  {
    template<typename T>
    constexpr std::size_t round_up(std::size_t n)
    {
      return (n + alignof(T) - 1) / alignof(T) * alignof(T);
    }

    constexpr std::size_t slot_size = round_up<section_entries::value_type>(sizeof(section_entries::value_type));

    // A section grown one insertion at a time gets blocks of about its own size.
    constexpr std::size_t smallest_block = 4;
    constexpr std::size_t largest_grown_block = 1024;

    constexpr std::size_t pool_chunk_size = 64 * 1024;
    // Larger pieces are allocated alone, so a chunk is never mostly one section.
    constexpr std::size_t largest_pooled_piece = pool_chunk_size / 4;
    constexpr std::size_t piece_alignment = alignof(std::max_align_t);

    // Bytewise, as std::string orders; names are short, so the common case
    // stays out of a library call.
    [[gnu::always_inline]] inline int compare_names(const std::string& a, std::string_view b) noexcept
    {
      const std::size_t n = std::min(a.size(), b.size());
      const unsigned char* const x = reinterpret_cast<const unsigned char*>(a.data());
      const unsigned char* const y = reinterpret_cast<const unsigned char*>(b.data());
      std::size_t i = 0;
      for (; i + 8 <= n; i += 8)
      {
        std::uint64_t p, q;
        std::memcpy(&p, x + i, 8);
        std::memcpy(&q, y + i, 8);
        if (p != q)
        {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
          // The lowest differing bit lies in the first differing byte.
          const std::size_t k = i + std::size_t(__builtin_ctzll(p ^ q)) / 8;
          return x[k] < y[k] ? -1 : 1;
#else
          break;
#endif
        }
      }
      for (; i < n; ++i)
        if (x[i] != y[i])
          return x[i] < y[i] ? -1 : 1;
      return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    }
  } // namespace

  section_entries::section_entries(const section_entries& other)
  {
    try
    {
      reserve(other.m_size);
      for (const value_type& v : other)
        try_emplace(v.first, v.second);
    }
    catch (...)
    {
      clear();
      throw;
    }
  }

  section_entries::section_entries(section_entries&& other) noexcept
  {
    swap(other);
  }

  section_entries& section_entries::operator=(const section_entries& other)
  {
    if (this != &other)
    {
      section_entries copy(other);
      swap(copy);
    }
    return *this;
  }

  section_entries& section_entries::operator=(section_entries&& other) noexcept
  {
    if (this != &other)
    {
      clear();
      swap(other);
    }
    return *this;
  }

  section_entries::~section_entries()
  {
    clear();
  }

  void section_entries::swap(section_entries& other) noexcept
  {
    std::swap(m_runs, other.m_runs);
    std::swap(m_run_count, other.m_run_count);
    std::swap(m_run_capacity, other.m_run_capacity);
    std::swap(m_size, other.m_size);
    std::swap(m_blocks, other.m_blocks);
    std::swap(m_spare_slots, other.m_spare_slots);
  }

  void section_entries::clear() noexcept
  {
    // With no run in use, the first descriptor still holds an empty run kept for reuse.
    const std::uint32_t described = m_runs ? std::max<std::uint32_t>(m_run_count, 1) : 0;
    for (std::uint32_t r = 0; r < described; ++r)
    {
      run& x = m_runs[r];
      for (std::uint32_t i = 0; i < x.size; ++i)
        x.items[i]->~value_type();
      if (!x.borrowed)
        ::operator delete(static_cast<void*>(x.items));
    }
    if (m_runs && !runs_borrowed())
      ::operator delete(static_cast<void*>(m_runs));
    m_runs = nullptr;
    m_run_count = 0;
    m_run_capacity = 0;
    m_size = 0;
    m_spare_slots = nullptr;
    while (m_blocks)
    {
      slot_block* const next = m_blocks->next;
      if (m_blocks->shared)
        block_pool::release(m_blocks->shared);
      else
        ::operator delete(static_cast<void*>(m_blocks));
      m_blocks = next;
    }
  }

  void* section_entries::block_pool::carve(std::size_t size, chunk*& owner)
  {
    size = (size + piece_alignment - 1) / piece_alignment * piece_alignment;
    if (size > largest_pooled_piece)
      return nullptr;
    if (size > m_left)
    {
      void* const raw = ::operator new(pool_chunk_size);
      if (m_chunk)
        release(m_chunk);
      // The pool itself is the first holder.
      m_chunk = ::new (raw) chunk{{1}};
      const std::size_t head = (sizeof(chunk) + piece_alignment - 1) / piece_alignment * piece_alignment;
      m_next = static_cast<unsigned char*>(raw) + head;
      m_left = pool_chunk_size - head;
    }
    void* const piece = m_next;
    m_next += size;
    m_left -= size;
    m_chunk->holders.fetch_add(1, std::memory_order_relaxed);
    owner = m_chunk;
    return piece;
  }

  void section_entries::block_pool::release(chunk* c) noexcept
  {
    if (c->holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
      c->~chunk();
      ::operator delete(static_cast<void*>(c));
    }
  }

  void section_entries::add_block(std::size_t n, block_pool* pool)
  {
    // The first run can hold as many pointers as the block has slots, at most run_limit.
    const bool with_order = m_runs == nullptr;
    const std::size_t items = with_order ? std::min(n, run_limit) : 0;
    const std::size_t runs_at = round_up<run>(sizeof(slot_block));
    const std::size_t items_at = round_up<value_type*>(runs_at + (with_order ? sizeof(run) : 0));
    const std::size_t slots_at = round_up<value_type>(items_at + items * sizeof(value_type*));
    const std::size_t bytes = slots_at + n * slot_size;
    block_pool::chunk* shared = nullptr;
    void* raw = pool ? pool->carve(bytes, shared) : nullptr;
    if (!raw)
      raw = ::operator new(bytes);
    unsigned char* const base = static_cast<unsigned char*>(raw);
    m_blocks = ::new (raw) slot_block{m_blocks, n, 0, slots_at, shared};
    if (with_order)
    {
      m_runs = ::new (base + runs_at) run{reinterpret_cast<value_type**>(base + items_at), 0, std::uint32_t(items), true};
      m_run_capacity = 1;
    }
  }

  void section_entries::reserve(size_type n)
  {
    if (n == 0)
      return;
    if (!m_blocks || m_blocks->capacity - m_blocks->used < n)
      add_block(n, nullptr);
  }

  void section_entries::reserve(size_type n, block_pool& pool)
  {
    if (n == 0)
      return;
    if (!m_blocks || m_blocks->capacity - m_blocks->used < n)
      add_block(n, &pool);
  }

  void* section_entries::take_slot()
  {
    if (m_spare_slots)
    {
      void* const slot = m_spare_slots;
      m_spare_slots = *static_cast<void**>(slot);
      return slot;
    }
    if (!m_blocks || m_blocks->used == m_blocks->capacity)
      add_block(std::min(std::max(m_size, smallest_block), largest_grown_block), nullptr);
    unsigned char* const base = reinterpret_cast<unsigned char*>(m_blocks) + m_blocks->slots_at;
    return base + slot_size * m_blocks->used++;
  }

  void section_entries::give_back_slot(void* slot) noexcept
  {
    *static_cast<void**>(slot) = m_spare_slots;
    m_spare_slots = slot;
  }

  section_entries::position section_entries::lower_bound(std::string_view name) const noexcept
  {
    if (m_run_count == 0)
      return {0, 0};
    // Names mostly arrive in ascending order: past the last one, no search.
    const run& last = m_runs[m_run_count - 1];
    if (compare_names(last.items[last.size - 1]->first, name) < 0)
      return {m_run_count - 1u, last.size};
    const run* const r = std::partition_point(m_runs, m_runs + m_run_count, [&](const run& x) {
      return compare_names(x.items[x.size - 1]->first, name) < 0;
    });
    value_type** const i = std::partition_point(r->items, r->items + r->size, [&](const value_type* v) {
      return compare_names(v->first, name) < 0;
    });
    return {std::size_t(r - m_runs), std::size_t(i - r->items)};
  }

  bool section_entries::holds(position p, std::string_view name) const noexcept
  {
    return p.run < m_run_count && p.index < m_runs[p.run].size &&
           compare_names(m_runs[p.run].items[p.index]->first, name) == 0;
  }

  void section_entries::insert_run(std::size_t at, std::size_t capacity)
  {
    if (m_run_count == m_run_capacity)
    {
      const std::uint32_t grown = std::max<std::uint32_t>(4, m_run_capacity * 2);
      run* const runs = static_cast<run*>(::operator new(grown * sizeof(run)));
      if (m_run_count)
        std::memcpy(static_cast<void*>(runs), m_runs, m_run_count * sizeof(run));
      if (m_runs && !runs_borrowed())
        ::operator delete(static_cast<void*>(m_runs));
      m_runs = runs;
      m_run_capacity = grown;
    }
    value_type** const items = static_cast<value_type**>(::operator new(capacity * sizeof(value_type*)));
    std::memmove(static_cast<void*>(m_runs + at + 1), m_runs + at, (m_run_count - at) * sizeof(run));
    m_runs[at] = run{items, 0, std::uint32_t(capacity), false};
    ++m_run_count;
  }

  void section_entries::erase_run(std::size_t at) noexcept
  {
    if (!m_runs[at].borrowed)
      ::operator delete(static_cast<void*>(m_runs[at].items));
    std::memmove(static_cast<void*>(m_runs + at), m_runs + at + 1, (m_run_count - at - 1) * sizeof(run));
    --m_run_count;
  }

  void section_entries::grow_run(run& r)
  {
    const std::size_t grown = std::min<std::size_t>(run_limit, std::max<std::size_t>(4, std::size_t(r.capacity) * 2));
    value_type** const items = static_cast<value_type**>(::operator new(grown * sizeof(value_type*)));
    if (r.size)
      std::memcpy(static_cast<void*>(items), r.items, r.size * sizeof(value_type*));
    if (!r.borrowed)
      ::operator delete(static_cast<void*>(r.items));
    r.items = items;
    r.capacity = std::uint32_t(grown);
    r.borrowed = false;
  }

  section_entries::position section_entries::place(position p, value_type* v)
  {
    if (m_run_count == 0)
    {
      // The first block brought an empty first run, or the last erasure kept one.
      if (m_runs == nullptr)
        insert_run(0, smallest_block);
      else
        ++m_run_count;
      p = {0, 0};
    }
    else if (m_runs[p.run].size >= run_limit)
    {
      if (p.run + 1 == m_run_count && p.index == m_runs[p.run].size)
      {
        // Appending: a fresh run keeps the full ones full.
        insert_run(m_run_count, std::min(run_limit, std::max(smallest_block, m_blocks->capacity - m_blocks->used + 1)));
        p = {p.run + 1, 0};
      }
      else
      {
        const std::size_t half = m_runs[p.run].size / 2;
        insert_run(p.run + 1, run_limit);
        run& full = m_runs[p.run];
        run& upper = m_runs[p.run + 1];
        upper.size = std::uint32_t(full.size - half);
        std::memcpy(static_cast<void*>(upper.items), full.items + half, upper.size * sizeof(value_type*));
        full.size = std::uint32_t(half);
        if (p.index > half)
          p = {p.run + 1, p.index - half};
      }
    }
    run& r = m_runs[p.run];
    // A run that needs to grow holds entries already, so a failure here leaves no empty run.
    if (r.size == r.capacity)
      grow_run(r);
    std::memmove(static_cast<void*>(r.items + p.index + 1), r.items + p.index, (r.size - p.index) * sizeof(value_type*));
    r.items[p.index] = v;
    ++r.size;
    ++m_size;
    return p;
  }

  section_entries::value_type* section_entries::try_add(std::string_view name)
  {
    // Readers see names in ascending order and reserve first: such a name goes
    // at the end of the last run, into the next fresh slot.
    // The first name of an empty section goes into the run its first block brought.
    if (m_runs && !m_spare_slots && m_blocks && m_blocks->used < m_blocks->capacity)
    {
      run& last = m_runs[m_run_count ? m_run_count - 1 : 0];
      if (last.size < last.capacity && (last.size == 0 || compare_names(last.items[last.size - 1]->first, name) < 0))
      {
        void* const slot = reinterpret_cast<unsigned char*>(m_blocks) + m_blocks->slots_at + slot_size * m_blocks->used;
        value_type* const v = ::new (slot) value_type(std::piecewise_construct, std::forward_as_tuple(name),
                                                      std::forward_as_tuple(std::in_place_index<0>, std::uint64_t(0)));
        ++m_blocks->used;
        if (m_run_count == 0)
          m_run_count = 1;
        last.items[last.size++] = v;
        ++m_size;
        return v;
      }
    }
    const position at = lower_bound(name);
    if (holds(at, name))
      return nullptr;
    void* const slot = take_slot();
    value_type* v = nullptr;
    try
    {
      v = ::new (slot) value_type(std::piecewise_construct, std::forward_as_tuple(name),
                                  std::forward_as_tuple(std::in_place_index<0>, std::uint64_t(0)));
    }
    catch (...)
    {
      give_back_slot(slot);
      throw;
    }
    try
    {
      place(at, v);
      return v;
    }
    catch (...)
    {
      v->~value_type();
      give_back_slot(slot);
      throw;
    }
  }

  section_entries::iterator section_entries::find(std::string_view name) noexcept
  {
    const position p = lower_bound(name);
    return holds(p, name) ? iterator(m_runs, p.run, p.index) : end();
  }

  section_entries::const_iterator section_entries::find(std::string_view name) const noexcept
  {
    const position p = lower_bound(name);
    return holds(p, name) ? const_iterator(m_runs, p.run, p.index) : end();
  }

  storage_entry& section_entries::at(std::string_view name)
  {
    const iterator it = find(name);
    if (it == end())
      throw std::out_of_range("section_entries::at: no such name");
    return it->second;
  }

  const storage_entry& section_entries::at(std::string_view name) const
  {
    const const_iterator it = find(name);
    if (it == end())
      throw std::out_of_range("section_entries::at: no such name");
    return it->second;
  }

  storage_entry& section_entries::operator[](const std::string& name)
  {
    return try_emplace(name).first->second;
  }

  storage_entry& section_entries::operator[](std::string&& name)
  {
    return try_emplace(std::move(name)).first->second;
  }

  section_entries::iterator section_entries::erase(const_iterator at) noexcept
  {
    run& r = m_runs[at.m_run];
    value_type* const v = r.items[at.m_index];
    std::memmove(static_cast<void*>(r.items + at.m_index), r.items + at.m_index + 1,
                 (r.size - at.m_index - 1) * sizeof(value_type*));
    --r.size;
    std::size_t next_run = at.m_run;
    std::size_t next_index = at.m_index;
    if (r.size == 0)
    {
      // The last run is kept, empty, for the next insertion.
      if (m_run_count == 1)
        --m_run_count;
      else
        erase_run(at.m_run);
    }
    else if (next_index == r.size)
    {
      ++next_run;
      next_index = 0;
    }
    --m_size;
    v->~value_type();
    give_back_slot(v);
    return iterator(m_runs, next_run, next_index);
  }

  section_entries::size_type section_entries::erase(std::string_view name) noexcept
  {
    const iterator it = find(name);
    if (it == end())
      return 0;
    erase(it);
    return 1;
  }
} // namespace serialization
} // namespace orvik
