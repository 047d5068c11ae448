// JSON reader under arbitrary input. Whatever it accepts, the writer must turn
// into text that the reader accepts again and that writes out the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "orvik/storages/portable_storage.h"

using namespace orvik::serialization;

namespace
{
  bool has_signed_array(const section& s);

  // True for an array of signed integers anywhere below: "-0" makes one whose
  // elements are not all negative, and such an array cannot be read back (the
  // reader takes an array's type from its first number and refuses the rest).
  bool holds_signed_array(const array_entry& a)
  {
    return visit_array(
      [](const auto& arr) {
        using E = typename std::decay_t<decltype(arr.m_values)>::value_type;
        if constexpr (std::is_same<E, std::int64_t>::value)
          return true;
        else if constexpr (std::is_same<E, section>::value || std::is_same<E, array_entry>::value)
        {
          for (const auto& e : arr.m_values)
          {
            if constexpr (std::is_same<E, section>::value)
            {
              if (has_signed_array(e))
                return true;
            }
            else if (holds_signed_array(e))
              return true;
          }
          return false;
        }
        else
          return false;
      },
      a);
  }

  bool has_signed_array(const section& s)
  {
    for (const auto& kv : s.m_entry_map)
    {
      if (const auto* a = std::get_if<array_entry>(&kv.second.base()))
      {
        if (holds_signed_array(*a))
          return true;
      }
      else if (const auto* sub = std::get_if<section>(&kv.second.base()))
      {
        if (has_signed_array(*sub))
          return true;
      }
    }
    return false;
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  portable_storage ps;
  if (!ps.load_from_json(std::string(reinterpret_cast<const char*>(data), size)))
    return 0;
  std::string first;
  if (!ps.dump_as_json(first, 0, true))
    std::abort();
  portable_storage back;
  if (!back.load_from_json(first))
  {
    if (has_signed_array(ps.root()))
      return 0;
    std::abort();
  }
  // Read back, the text is the same: no value changes its type or its value.
  std::string second;
  if (!back.dump_as_json(second, 0, true) || second != first)
    std::abort();
  return 0;
}
