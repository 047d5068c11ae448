// Data model of the portable storage: a section maps names to typed entries;
// an entry is a scalar, a string, a child section or a typed array.
//
// Sections keep entries in ascending bytewise name order, so every encoding
// visits them in that order. Entries are values: copying one copies its whole
// subtree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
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

  template<typename T>
  struct array_entry_container
  {
    using type = std::vector<T>;
  };
  // Never the packed bit vector.
  template<>
  struct array_entry_container<bool>
  {
    using type = std::deque<bool>;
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

  struct section
  {
    std::map<std::string, storage_entry> m_entry_map;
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
