// A value or the std::error_code that explains why there is none.
#pragma once

#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace net {

template <typename T>
class expect
{
public:
  expect(T value) : m_store(std::in_place_index<0>, std::move(value)) {}
  expect(std::error_code code) : m_store(std::in_place_index<1>, code) {}
  template <typename E, typename = std::enable_if_t<std::is_error_code_enum<E>::value>>
  expect(E code) : m_store(std::in_place_index<1>, std::error_code(code))
  {}

  bool has_value() const noexcept { return m_store.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  // REQUIRES: has_value().
  T& value() & { return std::get<0>(m_store); }
  const T& value() const& { return std::get<0>(m_store); }
  T&& value() && { return std::get<0>(std::move(m_store)); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The failure; a default (success) code when a value is held.
  std::error_code error() const noexcept { return m_store.index() == 1 ? std::get<1>(m_store) : std::error_code{}; }

  bool matches(std::error_code code) const noexcept { return !has_value() && error() == code; }

private:
  std::variant<T, std::error_code> m_store;
};

} // namespace net
