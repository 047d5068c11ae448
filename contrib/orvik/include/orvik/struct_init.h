// Value-initialising wrapper for request and response records: every number
// starts at 0, every flag false, every string, container and key empty or
// zero, whatever constructor the record itself has.
#pragma once

#include <utility>

namespace orvik
{
namespace misc_utils
{
  template<typename T>
  struct struct_init : T
  {
    struct_init() : T() {}
    struct_init(const T& other) : T(other) {}
    struct_init(T&& other) : T(std::move(other)) {}
  };
} // namespace misc_utils
} // namespace orvik
