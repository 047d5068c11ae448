// Field bindings between a record and one section of a portable_storage.
//
// Each binding comes in a writing and a reading form. Writing failures are
// logged and the record goes on; reading converts through the value
// converters, and a refusal throws up to the record's guarded load().
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "orvik/memwipe.h"
#include "orvik/log.h"
#include "orvik/storages/portable_storage.h"

namespace orvik
{
namespace serialization
{
  using hsection = portable_storage::hsection;

  // The stored kind of a field type: itself for the tree's scalars, the
  // alternative of the same width and signedness for other integer spellings
  // (unsigned long long, char, ...).
  template<typename T, typename = void>
  struct stored_kind
  {
    using type = T;
  };
  template<typename T>
  struct stored_kind<T, std::enable_if_t<std::is_integral<T>::value && !std::is_same<T, bool>::value>>
  {
    using type = std::conditional_t<
      std::is_signed<T>::value,
      std::conditional_t<sizeof(T) == 1, std::int8_t,
                         std::conditional_t<sizeof(T) == 2, std::int16_t,
                                            std::conditional_t<sizeof(T) == 4, std::int32_t, std::int64_t>>>,
      std::conditional_t<sizeof(T) == 1, std::uint8_t,
                         std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                            std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>>;
  };
  template<typename T>
  using stored_kind_t = typename stored_kind<T>::type;

  template<typename T>
  constexpr bool is_base_serializable =
    is_storage_scalar<stored_kind_t<T>> || std::is_same<T, storage_entry>::value;

  template<typename T>
  struct is_stl_container : std::false_type
  {};
  template<typename T, typename A>
  struct is_stl_container<std::vector<T, A>> : std::true_type
  {};
  template<typename T, typename A>
  struct is_stl_container<std::list<T, A>> : std::true_type
  {};
  template<typename T, typename A>
  struct is_stl_container<std::deque<T, A>> : std::true_type
  {};

  template<bool is_base>
  struct kv_serialization_overloads_impl_is_base_serializable_types;

  template<>
  struct kv_serialization_overloads_impl_is_base_serializable_types<true>
  {
    template<typename T>
    static bool kv_serialize(const T& d, portable_storage& stg, hsection parent, const char* name)
    {
      if constexpr (std::is_same<T, storage_entry>::value)
        return stg.set_value(name, storage_entry(d), parent);
      else
        return stg.set_value(name, stored_kind_t<T>(d), parent);
    }

    // False when the key is absent; a refused conversion throws.
    template<typename T>
    static bool kv_unserialize(T& d, portable_storage& stg, hsection parent, const char* name)
    {
      return stg.get_value(name, d, parent);
    }
  };

  // ---------------------------------------------------------------- blobs
  template<typename T>
  bool serialize_t_val_as_blob(const T& d, portable_storage& stg, hsection parent, const char* name)
  {
    static_assert(std::is_trivially_copyable<T>::value, "blobs are plain bytes");
    std::string blob(reinterpret_cast<const char*>(&d), sizeof(T));
    return stg.set_value(name, std::move(blob), parent);
  }

  // A stored string of any other size fails the record: a key left all zero
  // would be read as if it had been sent.
  template<typename T>
  bool unserialize_t_val_as_blob(T& d, portable_storage& stg, hsection parent, const char* name)
  {
    static_assert(std::is_trivially_copyable<T>::value, "blobs are plain bytes");
    std::string blob;
    if (!stg.get_value(name, blob, parent))
      return false;
    if (blob.size() != sizeof(T))
    {
      std::ostringstream ss;
      ss << "unserialize_t_val_as_blob: size of " << typeid(T).name() << " = " << sizeof(T)
         << ", but stored blod size = " << blob.size() << ", value name = " << name;
      memwipe(&blob[0], blob.size());
      LOG_ERROR_CAT("serialization", ss.str());
      throw std::runtime_error(ss.str());
    }
    std::memcpy(&d, blob.data(), sizeof(T));
    memwipe(&blob[0], blob.size());
    return true;
  }

  template<typename C>
  bool serialize_stl_container_pod_val_as_blob(const C& container, portable_storage& stg, hsection parent,
                                               const char* name)
  {
    using V = typename C::value_type;
    static_assert(std::is_trivially_copyable<V>::value, "blobs are plain bytes");
    if (container.empty())
      return true;
    std::string blob(container.size() * sizeof(V), '\0');
    char* out = &blob[0];
    for (const V& v : container)
    {
      std::memcpy(out, &v, sizeof(V));
      out += sizeof(V);
    }
    return stg.set_value(name, std::move(blob), parent);
  }

  template<typename C>
  bool unserialize_stl_container_pod_val_as_blob(C& container, portable_storage& stg, hsection parent,
                                                 const char* name)
  {
    using V = typename C::value_type;
    static_assert(std::is_trivially_copyable<V>::value, "blobs are plain bytes");
    container.clear();
    std::string blob;
    if (!stg.get_value(name, blob, parent))
      return false;
    // A length that is no whole number of elements fails the record, as a
    // wrong-size blob does: an empty list would read as a real answer.
    if (blob.size() % sizeof(V) != 0)
    {
      std::ostringstream ss;
      ss << "size in blob " << blob.size() << " not have not zero modulo for sizeof(value_type) = " << sizeof(V)
         << ", type " << typeid(V).name();
      LOG_ERROR_CAT("serialization", ss.str());
      throw std::runtime_error(ss.str());
    }
    if constexpr (std::is_same<C, std::vector<V, typename C::allocator_type>>::value)
      container.reserve(blob.size() / sizeof(V));
    for (std::size_t off = 0; off < blob.size(); off += sizeof(V))
    {
      V v;
      std::memcpy(&v, blob.data() + off, sizeof(V));
      container.push_back(v);
    }
    return true;
  }

  // ---------------------------------------------------------------- containers of values
  template<typename C>
  bool serialize_stl_container_t_val(const C& container, portable_storage& stg, hsection parent, const char* name)
  {
    using V = stored_kind_t<typename C::value_type>;
    if (container.empty())
      return true;
    auto it = container.begin();
    portable_storage::harray array = stg.insert_first_value(name, V(*it), parent);
    if (!array)
    {
      LOG_ERROR_CAT("serialization", "failed to insert first value to storage");
      return false;
    }
    for (++it; it != container.end(); ++it)
      stg.insert_next_value(array, V(*it));
    return true;
  }

  template<typename C>
  bool unserialize_stl_container_t_val(C& container, portable_storage& stg, hsection parent, const char* name)
  {
    using V = typename C::value_type;
    container.clear();
    V value{};
    portable_storage::harray array = stg.get_first_value(name, value, parent);
    if (!array)
      return false;
    container.push_back(std::move(value));
    while (true)
    {
      V next{};
      if (!stg.get_next_value(array, next))
        break;
      container.push_back(std::move(next));
    }
    return true;
  }

  // ---------------------------------------------------------------- records
  // How a nested record moves in and out of its section: through its own
  // store() and _load() (the unguarded reader, so a failure ends the outer
  // load). Types that cannot carry a field map, such as records of a lower
  // layer, specialise it.
  template<typename T, typename = void>
  struct record_binding
  {
    static bool store(const T& record, portable_storage& stg, hsection section)
    {
      return record.store(stg, section);
    }
    static bool load(T& record, portable_storage& stg, hsection section) { return record._load(stg, section); }
  };

  template<typename T>
  bool serialize_t_obj(const T& record, portable_storage& stg, hsection parent, const char* name)
  {
    hsection child = stg.open_section(name, parent, true);
    if (!child)
    {
      LOG_ERROR_CAT("serialization", "serialize_t_obj: failed to open/create section " << name);
      return false;
    }
    return record_binding<T>::store(record, stg, child);
  }

  template<typename T>
  bool unserialize_t_obj(T& record, portable_storage& stg, hsection parent, const char* name)
  {
    hsection child = stg.open_section(name, parent, false);
    if (!child)
      return false;
    return record_binding<T>::load(record, stg, child);
  }

  template<typename C>
  bool serialize_stl_container_t_obj(const C& container, portable_storage& stg, hsection parent, const char* name)
  {
    if (container.empty())
      return true;
    auto it = container.begin();
    hsection child = nullptr;
    portable_storage::harray array = stg.insert_first_section(name, child, parent);
    if (!array || !child)
    {
      LOG_ERROR_CAT("serialization", "failed to insert first section with section name " << name);
      return false;
    }
    using V = typename C::value_type;
    bool result = record_binding<V>::store(*it, stg, child);
    for (++it; it != container.end(); ++it)
    {
      if (!stg.insert_next_section(array, child) || !child)
        break;
      result |= record_binding<V>::store(*it, stg, child);
    }
    return result;
  }

  template<typename C>
  bool unserialize_stl_container_t_obj(C& container, portable_storage& stg, hsection parent, const char* name)
  {
    using V = typename C::value_type;
    container.clear();
    hsection child = nullptr;
    portable_storage::harray array = stg.get_first_section(name, child, parent);
    if (!array || !child)
      return false;
    bool result = false;
    do
    {
      V element{};
      result |= record_binding<V>::load(element, stg, child);
      container.push_back(std::move(element));
    } while (stg.get_next_section(array, child));
    return result;
  }

  // ---------------------------------------------------------------- dispatch
  // The binding kind a plain STORAGE_FIELD picks from the field's type.
  template<typename T>
  bool kv_serialize(const T& d, portable_storage& stg, hsection parent, const char* name)
  {
    if constexpr (is_base_serializable<T>)
      return kv_serialization_overloads_impl_is_base_serializable_types<true>::kv_serialize(d, stg, parent, name);
    else if constexpr (is_stl_container<T>::value)
    {
      if constexpr (is_base_serializable<typename T::value_type>)
        return serialize_stl_container_t_val(d, stg, parent, name);
      else
        return serialize_stl_container_t_obj(d, stg, parent, name);
    }
    else
      return serialize_t_obj(d, stg, parent, name);
  }

  template<typename T>
  bool kv_unserialize(T& d, portable_storage& stg, hsection parent, const char* name)
  {
    if constexpr (is_base_serializable<T>)
      return kv_serialization_overloads_impl_is_base_serializable_types<true>::kv_unserialize(d, stg, parent, name);
    else if constexpr (is_stl_container<T>::value)
    {
      if constexpr (is_base_serializable<typename T::value_type>)
        return unserialize_stl_container_t_val(d, stg, parent, name);
      else
        return unserialize_stl_container_t_obj(d, stg, parent, name);
    }
    else
      return unserialize_t_obj(d, stg, parent, name);
  }

  // Unsigned LEB128 values back to back (the daemon's "compressed_data").
  std::vector<std::uint64_t> decompress_integer_array(const std::string& text);
  // The inverse: minimal LEB128 of each value, in order.
  std::string compress_integer_array(const std::vector<std::uint64_t>& values);
} // namespace serialization
} // namespace orvik
