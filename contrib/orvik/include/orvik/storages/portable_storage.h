// The self-describing key-value tree carried by RPC messages and records.
//
// Navigation, typed access and the encoders never throw to their callers: a
// caught exception is logged and the operation returns false or null. Typed
// reads are the exception: a refused conversion throws (see
// portable_storage_val_converters.h) and is caught by a record's load().
//
// Handles (hsection, harray) stay valid until their entry is replaced or
// destroyed; a section inside an array of sections is invalidated when that
// array grows. A null hsection means the root. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "orvik/byte_slice.h"
#include "orvik/byte_stream.h"
#include "orvik/log.h"
#include "orvik/span.h"
#include "orvik/storages/portable_storage_tree.h"
#include "orvik/storages/portable_storage_val_converters.h"

// Shared tail of the never-throw operations.
#define ORVIK_PS_CATCH(label, category, failure)                                                        \
  catch (const std::exception& orvik_ps_e_)                                                             \
  {                                                                                                     \
    LOG_ERROR_CAT(category, "Exception at [" << label << "], what=" << orvik_ps_e_.what());                   \
    return failure;                                                                                     \
  }                                                                                                     \
  catch (...)                                                                                           \
  {                                                                                                     \
    LOG_ERROR_CAT(category, "Exception at [" << label << "], generic exception \"...\"");                     \
    return failure;                                                                                     \
  }

namespace orvik
{
namespace serialization
{
  template<typename T>
  struct get_value_visitor
  {
    T& m_target;
    template<typename F>
    void operator()(const F& from) const
    {
      convert_stored_value(from, m_target);
    }
  };

  template<typename T>
  struct get_first_value_visitor
  {
    T& m_target;
    template<typename F>
    bool operator()(array_entry_t<F>& a) const
    {
      a.m_cursor = 0;
      if (a.m_values.empty())
        return false;
      // The cursor moves before the conversion, so a refused element is skipped.
      const F& element = a.m_values[a.m_cursor++];
      convert_stored_value(element, m_target);
      return true;
    }
  };

  template<typename T>
  struct get_next_value_visitor
  {
    T& m_target;
    template<typename F>
    bool operator()(array_entry_t<F>& a) const
    {
      if (a.m_cursor >= a.m_values.size())
        return false;
      const F& element = a.m_values[a.m_cursor++];
      convert_stored_value(element, m_target);
      return true;
    }
  };

  class portable_storage
  {
  public:
    using hsection = section*;
    using harray = array_entry*;

    // Reader limits: sections below the root, entries in all sections, and
    // string values plus string elements. Reaching a maximum is allowed.
    struct limits_t
    {
      std::size_t max_objects;
      std::size_t max_fields;
      std::size_t max_strings;
    };

    portable_storage() = default;
    virtual ~portable_storage() = default;

    // --- tree navigation ---
    storage_entry* find_storage_entry(const std::string& name, hsection parent);
    bool get_value(const std::string& name, storage_entry& out, hsection parent);
    hsection open_section(const std::string& name, hsection parent, bool create = false);
    hsection insert_new_section(const std::string& name, hsection parent);
    harray get_first_section(const std::string& name, hsection& out, hsection parent);
    bool get_next_section(harray array, hsection& out);
    harray insert_first_section(const std::string& name, hsection& out, hsection parent);
    bool insert_next_section(harray array, hsection& out);

    template<typename V>
    storage_entry* insert_new_entry_get_storage_entry(const std::string& name, hsection parent, V&& value);

    // --- typed access ---
    template<typename T>
    bool get_value(const std::string& name, T& value, hsection parent);
    template<typename T>
    bool set_value(const std::string& name, T&& value, hsection parent);
    template<typename T>
    harray insert_first_value(const std::string& name, T&& value, hsection parent);
    template<typename T>
    bool insert_next_value(harray array, T&& value);
    template<typename T>
    harray get_first_value(const std::string& name, T& value, hsection parent);
    template<typename T>
    bool get_next_value(harray array, T& value);

    // --- encodings ---
    bool store_to_binary(byte_stream& out);
    bool store_to_binary(byte_slice& target, std::size_t initial_size = 8192);
    bool load_from_binary(span<const std::uint8_t> source, const limits_t* limits = nullptr);
    bool load_from_binary(const std::string& source, const limits_t* limits = nullptr)
    {
      return load_from_binary(span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(source.data()), source.size()), limits);
    }
    bool dump_as_json(std::string& out, std::size_t indent = 0, bool insert_newlines = true);
    bool load_from_json(const std::string& source);

    section& root() noexcept { return m_root_section; }
    const section& root() const noexcept { return m_root_section; }

  private:
    section m_root_section;

    section* resolve(hsection parent) noexcept { return parent ? parent : &m_root_section; }
  };

  template<typename V>
  storage_entry* portable_storage::insert_new_entry_get_storage_entry(const std::string& name, hsection parent,
                                                                      V&& value)
  {
    try
    {
      if (!parent || name.empty())
        return nullptr;
      using D = std::decay_t<V>;
      if constexpr (std::is_same<D, storage_entry>::value)
        return &parent->m_entry_map.try_emplace(name, std::forward<V>(value)).first->second;
      else
        return &parent->m_entry_map.try_emplace(name, std::in_place_type<D>, std::forward<V>(value)).first->second;
    }
    ORVIK_PS_CATCH("portable_storage::insert_new_entry_get_storage_entry", "default", nullptr)
  }

  template<typename T>
  bool portable_storage::get_value(const std::string& name, T& value, hsection parent)
  {
    static_assert(!std::is_const<T>::value, "receiver must be writable");
    storage_entry* const entry = find_storage_entry(name, resolve(parent));
    if (!entry)
      return false;
    visit_entry(get_value_visitor<T>{value}, *entry);
    return true;
  }

  template<typename T>
  bool portable_storage::set_value(const std::string& name, T&& value, hsection parent)
  {
    using V = std::decay_t<T>;
    static_assert(is_storage_scalar<V> || std::is_same<V, storage_entry>::value || std::is_same<V, section>::value ||
                    std::is_same<V, array_entry>::value,
                  "not a kind the tree stores");
    try
    {
      section* const s = resolve(parent);
      storage_entry* entry = nullptr;
      if (name.empty())
      {
        entry = find_storage_entry(name, s);
        if (!entry)
          return false;
      }
      else
      {
        // One lookup: a new name takes the value at once, an old one has it assigned.
        std::pair<section_entries::iterator, bool> placed;
        if constexpr (std::is_same<V, storage_entry>::value)
          placed = s->m_entry_map.try_emplace(name, std::forward<T>(value));
        else
          placed = s->m_entry_map.try_emplace(name, std::in_place_type<V>, std::forward<T>(value));
        if (placed.second)
          return true;
        entry = &placed.first->second;
      }
      if constexpr (std::is_same<V, storage_entry>::value)
        *entry = std::forward<T>(value);
      else if (V* const same = std::get_if<V>(&entry->base()))
        *same = std::forward<T>(value);
      else
        entry->base().template emplace<V>(std::forward<T>(value));
      return true;
    }
    ORVIK_PS_CATCH("portable_storage::template<>set_value", "serialization", false)
  }

  template<typename T>
  portable_storage::harray portable_storage::insert_first_value(const std::string& name, T&& value, hsection parent)
  {
    using V = std::decay_t<T>;
    static_assert(is_storage_scalar<V>, "arrays of values hold scalars");
    try
    {
      section* const s = resolve(parent);
      storage_entry* entry = find_storage_entry(name, s);
      if (!entry)
      {
        entry = insert_new_entry_get_storage_entry(name, s, array_entry(std::in_place_type<array_entry_t<V>>));
        if (!entry)
          return nullptr;
      }
      array_entry* a = std::get_if<array_entry>(&entry->base());
      if (!a)
        a = &entry->base().template emplace<array_entry>(std::in_place_type<array_entry_t<V>>);
      array_entry_t<V>* typed = std::get_if<array_entry_t<V>>(&a->base());
      if (!typed)
        typed = &a->base().template emplace<array_entry_t<V>>();
      typed->m_values.clear();
      typed->m_cursor = 0;
      typed->m_values.push_back(std::forward<T>(value));
      return a;
    }
    ORVIK_PS_CATCH("portable_storage::insert_first_value", "serialization", nullptr)
  }

  template<typename T>
  bool portable_storage::insert_next_value(harray array, T&& value)
  {
    using V = std::decay_t<T>;
    static_assert(is_storage_scalar<V>, "arrays of values hold scalars");
    try
    {
      if (!array)
        return false;
      array_entry_t<V>* const typed = std::get_if<array_entry_t<V>>(&array->base());
      if (!typed)
      {
        LOG_ERROR_CAT("serialization", "unexpected type in insert_next_value: " << typeid(array_entry_t<V>).name());
        return false;
      }
      typed->m_values.push_back(std::forward<T>(value));
      return true;
    }
    ORVIK_PS_CATCH("portable_storage::insert_next_value", "serialization", false)
  }

  template<typename T>
  portable_storage::harray portable_storage::get_first_value(const std::string& name, T& value, hsection parent)
  {
    storage_entry* const entry = find_storage_entry(name, resolve(parent));
    if (!entry)
      return nullptr;
    array_entry* const a = std::get_if<array_entry>(&entry->base());
    if (!a)
      return nullptr;
    if (!visit_array(get_first_value_visitor<T>{value}, *a))
      return nullptr;
    return a;
  }

  template<typename T>
  bool portable_storage::get_next_value(harray array, T& value)
  {
    if (!array)
      return false;
    return visit_array(get_next_value_visitor<T>{value}, *array);
  }
} // namespace serialization
} // namespace orvik

// Compiled once in the library for the stored kinds.
#include "orvik/storages/portable_storage_instances.h"
