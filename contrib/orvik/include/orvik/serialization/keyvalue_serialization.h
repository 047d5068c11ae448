// One field map per record, run in both directions:
//
//   struct point {
//     std::uint64_t x; crypto::hash id;
//     STORAGE_MAP_BEGIN()
//       STORAGE_FIELD(x)
//       STORAGE_FIELD_BLOB(id)
//     STORAGE_MAP_END()
//   };
//
// store() writes the record into a section; _load() reads it and lets a
// refused conversion escape; load() is the guarded reader that logs
// "Exception on unserializing: " and returns false instead.
#pragma once

#include <exception>
#include <string>

#include "orvik/byte_slice.h"
#include "orvik/log.h"
#include "orvik/serialization/keyvalue_serialization_overloads.h"
#include "orvik/span.h"
#include "orvik/storages/portable_storage.h"

namespace orvik
{
namespace serialization
{
  template<bool is_store>
  struct selector;

  template<>
  struct selector<true>
  {
    template<typename T>
    static bool serialize(const T& d, portable_storage& stg, hsection parent, const char* name)
    {
      return kv_serialize(d, stg, parent, name);
    }
    template<typename T>
    static bool serialize_t_val_as_blob(const T& d, portable_storage& stg, hsection parent, const char* name)
    {
      return ::orvik::serialization::serialize_t_val_as_blob(d, stg, parent, name);
    }
    template<typename T>
    static bool serialize_stl_container_pod_val_as_blob(const T& d, portable_storage& stg, hsection parent,
                                                        const char* name)
    {
      return ::orvik::serialization::serialize_stl_container_pod_val_as_blob(d, stg, parent, name);
    }
  };

  template<>
  struct selector<false>
  {
    template<typename T>
    static bool serialize(T& d, portable_storage& stg, hsection parent, const char* name)
    {
      return kv_unserialize(d, stg, parent, name);
    }
    template<typename T>
    static bool serialize_t_val_as_blob(T& d, portable_storage& stg, hsection parent, const char* name)
    {
      return ::orvik::serialization::unserialize_t_val_as_blob(d, stg, parent, name);
    }
    template<typename T>
    static bool serialize_stl_container_pod_val_as_blob(T& d, portable_storage& stg, hsection parent,
                                                        const char* name)
    {
      return ::orvik::serialization::unserialize_stl_container_pod_val_as_blob(d, stg, parent, name);
    }
  };

  template<typename T>
  bool store_t_to_json(const T& record, std::string& out, std::size_t indent = 0, bool insert_newlines = true)
  {
    portable_storage stg;
    record.store(stg, nullptr);
    return stg.dump_as_json(out, indent, insert_newlines);
  }

  template<typename T>
  std::string store_t_to_json(const T& record, std::size_t indent = 0, bool insert_newlines = true)
  {
    std::string out;
    store_t_to_json(record, out, indent, insert_newlines);
    return out;
  }

  template<typename T>
  bool load_t_from_json(T& record, const std::string& text)
  {
    portable_storage stg;
    if (!stg.load_from_json(text))
      return false;
    return record.load(stg, nullptr);
  }

  template<typename T>
  bool store_t_to_binary(const T& record, byte_slice& out, std::size_t initial_buffer_size = 8192)
  {
    portable_storage stg;
    record.store(stg, nullptr);
    return stg.store_to_binary(out, initial_buffer_size);
  }

  template<typename T>
  bool load_t_from_binary(T& record, span<const std::uint8_t> bytes,
                          const portable_storage::limits_t* limits = nullptr)
  {
    portable_storage stg;
    if (!stg.load_from_binary(bytes, limits))
      return false;
    return record.load(stg, nullptr);
  }
} // namespace serialization
} // namespace orvik

// `category` is the log category of the guarded load's failure line and of
// the conversions it makes, unless the code that reads the record has named
// its own with a reading_category_scope; storage_reading_category() tells it
// to readers that hold the record inside their own (the JSON-RPC envelope). Inside the map, this_ref (the
// record), stg, hparent and is_store are in scope for hand-written steps.
#define STORAGE_MAP_BEGIN_CATEGORY(category)                                                        \
public:                                                                                                  \
  static const char* storage_reading_category() noexcept { return category; }                           \
  bool store(::orvik::serialization::portable_storage& st,                                              \
             ::orvik::serialization::portable_storage::hsection hparent = nullptr) const                 \
  {                                                                                                      \
    return serialize_map<true>(*this, st, hparent);                                                      \
  }                                                                                                      \
  bool _load(::orvik::serialization::portable_storage& st,                                              \
             ::orvik::serialization::portable_storage::hsection hparent = nullptr)                       \
  {                                                                                                      \
    return serialize_map<false>(*this, st, hparent);                                                     \
  }                                                                                                      \
  bool load(::orvik::serialization::portable_storage& st,                                               \
            ::orvik::serialization::portable_storage::hsection hparent = nullptr)                        \
  {                                                                                                      \
    const char* const kv_category_ = ::orvik::serialization::reading_log_category_or(category);         \
    const ::orvik::serialization::reading_category_scope kv_scope_(kv_category_);                        \
    try                                                                                                  \
    {                                                                                                    \
      return _load(st, hparent);                                                                         \
    }                                                                                                    \
    catch (const std::exception& kv_e_)                                                                  \
    {                                                                                                    \
      LOG_ERROR_CAT(kv_category_, "Exception on unserializing: " << kv_e_.what());                       \
      return false;                                                                                      \
    }                                                                                                    \
  }                                                                                                      \
  template<bool is_store, typename this_type>                                                            \
  static bool serialize_map(this_type& this_ref, ::orvik::serialization::portable_storage& stg,         \
                            ::orvik::serialization::portable_storage::hsection hparent)                  \
  {

#define STORAGE_MAP_BEGIN() STORAGE_MAP_BEGIN_CATEGORY("serialization")

#define STORAGE_FIELD_N(variable, val_name)                                                               \
  ::orvik::serialization::selector<is_store>::serialize(this_ref.variable, stg, hparent, val_name);

#define STORAGE_FIELD_BLOB_N(variable, val_name)                                               \
  ::orvik::serialization::selector<is_store>::serialize_t_val_as_blob(this_ref.variable, stg, hparent, val_name);

#define STORAGE_FIELD_PACKED_N(variable, val_name)                                         \
  ::orvik::serialization::selector<is_store>::serialize_stl_container_pod_val_as_blob(this_ref.variable, stg,   \
                                                                                      hparent, val_name);

// Skipped on writing while equal to the default; the default when absent.
#define STORAGE_FIELD_OPT_N(variable, val_name, default_value)                                            \
  do                                                                                                     \
  {                                                                                                      \
    if constexpr (is_store)                                                                              \
    {                                                                                                    \
      if (!(this_ref.variable == decltype(this_ref.variable)(default_value)))                            \
        ::orvik::serialization::selector<is_store>::serialize(this_ref.variable, stg, hparent, val_name); \
    }                                                                                                    \
    else if (!::orvik::serialization::selector<is_store>::serialize(this_ref.variable, stg, hparent,     \
                                                                    val_name))                           \
      this_ref.variable = default_value;                                                                 \
  } while (0);

#define STORAGE_FIELD(variable) STORAGE_FIELD_N(variable, #variable)
#define STORAGE_FIELD_BLOB(variable) STORAGE_FIELD_BLOB_N(variable, #variable)
#define STORAGE_FIELD_PACKED(variable) STORAGE_FIELD_PACKED_N(variable, #variable)
#define STORAGE_FIELD_OPT(variable, default_value) STORAGE_FIELD_OPT_N(variable, #variable, default_value)

#define STORAGE_MAP_END()                                                                           \
  return true;                                                                                           \
  }
