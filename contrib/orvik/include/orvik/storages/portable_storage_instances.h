// The typed accessors of portable_storage for every kind the tree stores are
// compiled once, in the orvik library, instead of in every file that reads or
// writes a record: they are the bulk of such a file's code. Other types still
// instantiate where they are used.
#pragma once

#include <cstdint>
#include <string>

#include "orvik/storages/portable_storage.h"

// ORVIK_PS_FOR_EACH_SCALAR(X) calls X(T) for each scalar kind of the tree.
#define ORVIK_PS_FOR_EACH_SCALAR(X) \
  X(std::uint64_t)                  \
  X(std::uint32_t)                  \
  X(std::uint16_t)                  \
  X(std::uint8_t)                   \
  X(std::int64_t)                   \
  X(std::int32_t)                   \
  X(std::int16_t)                   \
  X(std::int8_t)                    \
  X(double)                         \
  X(bool)                           \
  X(std::string)

// The accessors of one scalar kind; the receivers are plain values and the
// stored values rvalues, the forms the record bindings use.
#define ORVIK_PS_SCALAR_ACCESSORS(prefix, T)                                                            \
  prefix bool portable_storage::get_value<T>(const std::string&, T&, hsection);                         \
  prefix bool portable_storage::set_value<T>(const std::string&, T&&, hsection);                        \
  prefix portable_storage::harray portable_storage::insert_first_value<T>(const std::string&, T&&, hsection); \
  prefix bool portable_storage::insert_next_value<T>(harray, T&&);                                      \
  prefix portable_storage::harray portable_storage::get_first_value<T>(const std::string&, T&, hsection); \
  prefix bool portable_storage::get_next_value<T>(harray, T&);

#define ORVIK_PS_TREE_ACCESSORS(prefix)                                                          \
  prefix bool portable_storage::set_value<storage_entry>(const std::string&, storage_entry&&, hsection); \
  prefix bool portable_storage::set_value<section>(const std::string&, section&&, hsection);     \
  prefix bool portable_storage::set_value<array_entry>(const std::string&, array_entry&&, hsection);

#define ORVIK_PS_DECLARE_SCALAR(T) ORVIK_PS_SCALAR_ACCESSORS(extern template, T)

namespace orvik
{
namespace serialization
{
  ORVIK_PS_FOR_EACH_SCALAR(ORVIK_PS_DECLARE_SCALAR)
  ORVIK_PS_TREE_ACCESSORS(extern template)
} // namespace serialization
} // namespace orvik
