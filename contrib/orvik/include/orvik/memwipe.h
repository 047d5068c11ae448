// Zeroing of secret bytes that the optimiser may not remove, and a value wrapper
// that zeroes its bytes when it dies.
#pragma once

#include <cstddef>
#include <type_traits>

// Zeroes n bytes at ptr (nothing when n is 0) and returns ptr. The store cannot be
// elided, even when the memory is freed right after.
void* memwipe(const void* ptr, std::size_t n);

namespace tools {

// T with the same size and byte layout, wiped on destruction. T must be plain
// bytes (trivially copyable), since its storage is overwritten in place.
template <typename T>
struct scrubbed : public T
{
  static_assert(std::is_trivially_copyable<T>::value, "scrubbed needs a trivially copyable type");
  using type = T;

  ~scrubbed() { scrub(); }

  void scrub() { memwipe(static_cast<T*>(this), sizeof(T)); }
};

} // namespace tools
