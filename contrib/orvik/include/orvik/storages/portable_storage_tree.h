// Data model of the portable storage: a section maps names to typed entries;
// an entry is a scalar, a string, a child section or a typed array.
//
// Sections keep entries in ascending bytewise name order, so every encoding
// visits them in that order. Entries are values: copying one copies its whole
// subtree.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string_view>
#include <tuple>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace orvik
{
namespace serialization
{
  struct section;
  struct array_entry;
  struct storage_entry;

  // A growable run of bools, one byte each, so elements are addressable as
  // bool& like every other array's (the packed bit vector hands out proxies).
  // Three words, where a deque would make every entry of a tree twice as big.
  class bool_sequence
  {
  public:
    using value_type = bool;
    using size_type = std::size_t;
    using reference = bool&;
    using const_reference = const bool&;
    using iterator = bool*;
    using const_iterator = const bool*;

    bool_sequence() noexcept = default;
    bool_sequence(std::initializer_list<bool> values) { assign(values.begin(), values.size()); }
    bool_sequence(const bool_sequence& other) { assign(other.m_data, other.m_size); }
    bool_sequence(bool_sequence&& other) noexcept { swap(other); }
    bool_sequence& operator=(const bool_sequence& other)
    {
      if (this != &other)
      {
        bool_sequence copy(other);
        swap(copy);
      }
      return *this;
    }
    bool_sequence& operator=(bool_sequence&& other) noexcept
    {
      bool_sequence gone(std::move(other));
      swap(gone);
      return *this;
    }
    ~bool_sequence() { ::operator delete(static_cast<void*>(m_data)); }

    void swap(bool_sequence& other) noexcept
    {
      std::swap(m_data, other.m_data);
      std::swap(m_size, other.m_size);
      std::swap(m_capacity, other.m_capacity);
    }

    size_type size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    size_type capacity() const noexcept { return m_capacity; }
    bool* data() noexcept { return m_data; }
    const bool* data() const noexcept { return m_data; }
    bool& operator[](size_type i) noexcept { return m_data[i]; }
    const bool& operator[](size_type i) const noexcept { return m_data[i]; }
    bool& back() noexcept { return m_data[m_size - 1]; }
    const bool& back() const noexcept { return m_data[m_size - 1]; }
    iterator begin() noexcept { return m_data; }
    iterator end() noexcept { return m_data + m_size; }
    const_iterator begin() const noexcept { return m_data; }
    const_iterator end() const noexcept { return m_data + m_size; }

    void clear() noexcept { m_size = 0; }
    void reserve(size_type n)
    {
      if (n > m_capacity)
        regrow(n);
    }
    void push_back(bool v)
    {
      if (m_size == m_capacity)
        regrow(m_capacity < 8 ? 8 : 2 * m_capacity);
      m_data[m_size++] = v;
    }
    bool& emplace_back(bool v = false)
    {
      push_back(v);
      return back();
    }
    void resize(size_type n, bool v = false)
    {
      reserve(n);
      if (n > m_size)
        std::fill(m_data + m_size, m_data + n, v);
      m_size = n;
    }

    friend bool operator==(const bool_sequence& a, const bool_sequence& b) noexcept
    {
      return a.m_size == b.m_size && std::equal(a.m_data, a.m_data + a.m_size, b.m_data);
    }
    friend bool operator!=(const bool_sequence& a, const bool_sequence& b) noexcept { return !(a == b); }

  private:
    void assign(const bool* values, size_type n)
    {
      if (n == 0)
        return;
      regrow(n);
      std::copy_n(values, n, m_data);
      m_size = n;
    }
    void regrow(size_type n)
    {
      bool* const grown = static_cast<bool*>(::operator new(n));
      std::copy_n(m_data, m_size, grown);
      ::operator delete(static_cast<void*>(m_data));
      m_data = grown;
      m_capacity = n;
    }

    bool* m_data = nullptr;
    size_type m_size = 0;
    size_type m_capacity = 0;
  };

  template<typename T>
  struct array_entry_container
  {
    using type = std::vector<T>;
  };
  template<>
  struct array_entry_container<bool>
  {
    using type = bool_sequence;
  };

  // Elements of one kind plus the read position of the first/next walks.
  // The position is an index, so growing the array never leaves it dangling;
  // a walk still starts with a "first" call, which resets it.
  template<typename T>
  struct array_entry_t
  {
    array_entry_t() = default;

    typename array_entry_container<T>::type m_values;
    std::size_t m_cursor = 0;
  };

  // The entries of one section in ascending bytewise name order, with the
  // lookups and insertions of an ordered map. Every entry has a slot of its own
  // that never moves while the entry lives, so references and handles into a
  // section survive later insertions. Slots are carved from a few larger
  // blocks, and the first block also holds the order, so a section read in one
  // go costs one allocation however many entries it holds. The order is a list
  // of sorted runs of slot pointers, each at most run_limit long, so an
  // insertion anywhere moves a bounded number of them.
  // Any insertion or erasure invalidates iterators (not references).
  class section_entries
  {
  public:
    using key_type = std::string;
    using mapped_type = storage_entry;
    using value_type = std::pair<const std::string, storage_entry>;
    using size_type = std::size_t;

  private:
    struct run
    {
      value_type** items;
      std::uint32_t size;
      std::uint32_t capacity;
      bool borrowed;  // items lie in a slot block, not in an allocation of their own
    };

  public:
    template<bool Const>
    class basic_iterator
    {
    public:
      using iterator_category = std::bidirectional_iterator_tag;
      using value_type = section_entries::value_type;
      using difference_type = std::ptrdiff_t;
      using pointer = std::conditional_t<Const, const value_type*, value_type*>;
      using reference = std::conditional_t<Const, const value_type&, value_type&>;

      basic_iterator() noexcept = default;
      template<bool C = Const, typename = std::enable_if_t<C>>
      basic_iterator(const basic_iterator<false>& other) noexcept
        : m_runs(other.m_runs), m_run(other.m_run), m_index(other.m_index)
      {}

      reference operator*() const noexcept { return *m_runs[m_run].items[m_index]; }
      pointer operator->() const noexcept { return m_runs[m_run].items[m_index]; }
      basic_iterator& operator++() noexcept
      {
        if (++m_index == m_runs[m_run].size)
        {
          ++m_run;
          m_index = 0;
        }
        return *this;
      }
      basic_iterator operator++(int) noexcept
      {
        basic_iterator before = *this;
        ++*this;
        return before;
      }
      basic_iterator& operator--() noexcept
      {
        if (m_index == 0)
          m_index = m_runs[--m_run].size;
        --m_index;
        return *this;
      }
      basic_iterator operator--(int) noexcept
      {
        basic_iterator before = *this;
        --*this;
        return before;
      }
      template<bool C>
      bool operator==(const basic_iterator<C>& other) const noexcept
      {
        return m_run == other.m_run && m_index == other.m_index;
      }
      template<bool C>
      bool operator!=(const basic_iterator<C>& other) const noexcept
      {
        return !(*this == other);
      }

    private:
      friend class section_entries;
      friend class basic_iterator<!Const>;
      basic_iterator(const run* runs, std::size_t r, std::size_t i) noexcept : m_runs(runs), m_run(r), m_index(i) {}

      const run* m_runs = nullptr;
      std::size_t m_run = 0;
      std::size_t m_index = 0;
    };
    using iterator = basic_iterator<false>;
    using const_iterator = basic_iterator<true>;

    section_entries() noexcept = default;
    section_entries(const section_entries& other);
    section_entries(section_entries&& other) noexcept;
    section_entries& operator=(const section_entries& other);
    section_entries& operator=(section_entries&& other) noexcept;
    ~section_entries();

    size_type size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }

    iterator begin() noexcept { return iterator(m_runs, 0, 0); }
    iterator end() noexcept { return iterator(m_runs, m_run_count, 0); }
    const_iterator begin() const noexcept { return const_iterator(m_runs, 0, 0); }
    const_iterator end() const noexcept { return const_iterator(m_runs, m_run_count, 0); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    iterator find(std::string_view name) noexcept;
    const_iterator find(std::string_view name) const noexcept;
    size_type count(std::string_view name) const noexcept { return find(name) == end() ? 0 : 1; }
    // Throws std::out_of_range for a missing name.
    storage_entry& at(std::string_view name);
    const storage_entry& at(std::string_view name) const;
    storage_entry& operator[](const std::string& name);
    storage_entry& operator[](std::string&& name);

    // The value is built only when the name is new.
    template<typename K, typename... A>
    std::pair<iterator, bool> try_emplace(K&& name, A&&... args);
    template<typename K, typename... A>
    std::pair<iterator, bool> emplace(K&& name, A&&... args)
    {
      return try_emplace(std::forward<K>(name), std::forward<A>(args)...);
    }
    template<typename K, typename... A>
    iterator emplace_hint(const_iterator, K&& name, A&&... args)
    {
      return try_emplace(std::forward<K>(name), std::forward<A>(args)...).first;
    }

    // For readers that fill an entry in place: a new entry holding the integer
    // 0 under name, or null when the name is taken.
    value_type* try_add(std::string_view name);

    iterator erase(const_iterator at) noexcept;
    size_type erase(std::string_view name) noexcept;
    void clear() noexcept;
    void swap(section_entries& other) noexcept;

    // Room for n more entries, so that as many insertions in a row allocate
    // nothing of their own. The caller bounds n.
    void reserve(size_type n);

    // Memory shared by the sections of one read, so that a tree of many small
    // sections does not cost an allocation for each; it is freed with the last
    // section that holds a part of it.
    class block_pool;
    // As reserve(n), with the room taken from pool.
    void reserve(size_type n, block_pool& pool);

  private:
    struct position
    {
      std::size_t run;
      std::size_t index;
    };
    struct slot_block;
    static constexpr std::size_t run_limit = 256;

    position lower_bound(std::string_view name) const noexcept;
    bool holds(position p, std::string_view name) const noexcept;
    void* take_slot();
    void give_back_slot(void* slot) noexcept;
    // A new block of n slots; while the section has no order yet, the block
    // also carries room for its first run.
    void add_block(std::size_t n, block_pool* pool);
    // Puts v into the order at p; on a throw v is not placed.
    position place(position p, value_type* v);
    void insert_run(std::size_t at, std::size_t capacity);
    void grow_run(run& r);
    void erase_run(std::size_t at) noexcept;

    // The run list lies in the first slot block exactly while it has room for
    // one run: a list of its own always has room for more, so no flag is kept
    // (an entry stays at six words).
    bool runs_borrowed() const noexcept { return m_run_capacity == 1; }

    run* m_runs = nullptr;
    std::uint32_t m_run_count = 0;
    std::uint32_t m_run_capacity = 0;
    std::size_t m_size = 0;
    slot_block* m_blocks = nullptr;  // the newest first, where fresh slots come from
    void* m_spare_slots = nullptr;   // slots of erased entries, linked through their first word
  };

  struct section
  {
    section_entries m_entry_map;
  };

  using array_entry_variant = std::variant<
    array_entry_t<section>,
    array_entry_t<std::uint64_t>,
    array_entry_t<std::uint32_t>,
    array_entry_t<std::uint16_t>,
    array_entry_t<std::uint8_t>,
    array_entry_t<std::int64_t>,
    array_entry_t<std::int32_t>,
    array_entry_t<std::int16_t>,
    array_entry_t<std::int8_t>,
    array_entry_t<double>,
    array_entry_t<bool>,
    array_entry_t<std::string>,
    array_entry_t<array_entry>>;

  struct array_entry : array_entry_variant
  {
    using array_entry_variant::array_entry_variant;
    array_entry() = default;
    array_entry_variant& base() noexcept { return *this; }
    const array_entry_variant& base() const noexcept { return *this; }
  };

  using storage_entry_variant = std::variant<
    std::uint64_t,
    std::uint32_t,
    std::uint16_t,
    std::uint8_t,
    std::int64_t,
    std::int32_t,
    std::int16_t,
    std::int8_t,
    double,
    bool,
    std::string,
    section,
    array_entry>;

  struct storage_entry : storage_entry_variant
  {
    using storage_entry_variant::storage_entry_variant;
    storage_entry() = default;
    storage_entry_variant& base() noexcept { return *this; }
    const storage_entry_variant& base() const noexcept { return *this; }
  };

  template<typename K, typename... A>
  std::pair<section_entries::iterator, bool> section_entries::try_emplace(K&& name, A&&... args)
  {
    const std::string_view key(name);
    const position at = lower_bound(key);
    if (holds(at, key))
      return {iterator(m_runs, at.run, at.index), false};
    void* const slot = take_slot();
    value_type* v = nullptr;
    try
    {
      v = ::new (slot) value_type(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(name)),
                                  std::forward_as_tuple(std::forward<A>(args)...));
    }
    catch (...)
    {
      give_back_slot(slot);
      throw;
    }
    try
    {
      const position placed = place(at, v);
      return {iterator(m_runs, placed.run, placed.index), true};
    }
    catch (...)
    {
      v->~value_type();
      give_back_slot(slot);
      throw;
    }
  }

  template<typename T, typename V>
  struct is_alternative;
  template<typename T, typename... A>
  struct is_alternative<T, std::variant<A...>> : std::disjunction<std::is_same<T, A>...>
  {};

  // True for the scalar kinds a storage_entry can hold directly.
  template<typename T>
  constexpr bool is_storage_scalar =
    is_alternative<T, storage_entry_variant>::value && !std::is_same<T, section>::value &&
    !std::is_same<T, array_entry>::value;

  template<typename F>
  decltype(auto) visit_entry(F&& f, storage_entry& e)
  {
    return std::visit(std::forward<F>(f), e.base());
  }
  template<typename F>
  decltype(auto) visit_entry(F&& f, const storage_entry& e)
  {
    return std::visit(std::forward<F>(f), e.base());
  }
  template<typename F>
  decltype(auto) visit_array(F&& f, array_entry& a)
  {
    return std::visit(std::forward<F>(f), a.base());
  }
  template<typename F>
  decltype(auto) visit_array(F&& f, const array_entry& a)
  {
    return std::visit(std::forward<F>(f), a.base());
  }
} // namespace serialization
} // namespace orvik
