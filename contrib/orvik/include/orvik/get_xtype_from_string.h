// Unsigned decimal text to a number, for command arguments and record fields.
#pragma once

#include <limits>
#include <string>
#include <type_traits>

#include "orvik/char_tables.h"

namespace orvik
{
namespace string_tools
{
  // True, with out set, when text is one or more digits 0-9 (no sign, no
  // blank; leading zeros allowed) whose value fits T. Otherwise false and out
  // untouched. Never throws.
  template<typename T>
  bool get_xtype_from_string(T& out, const std::string& text)
  {
    static_assert(std::is_unsigned<T>::value && !std::is_same<T, bool>::value, "unsigned integers only");
    if (text.empty())
      return false;
    for (const char c : text)
      if (!misc_utils::parse::isdigit(c))
        return false;
    T value = 0;
    for (const char c : text)
    {
      const T digit = T(c - '0');
      if (value > (std::numeric_limits<T>::max() - digit) / 10)
        return false;
      value = T(value * 10 + digit);
    }
    out = value;
    return true;
  }
} // namespace string_tools
} // namespace orvik
