// Checked conversions from a stored kind into the type a reader asks for.
//
// Same type: copy. Integer to integer: copy after the range checks that can
// fail for the pair (widening pairs compile to a plain copy). String to uint64:
// decimal text or a UTC timestamp. Every other pair is refused. A refusal logs
// and throws std::runtime_error; the receiver is written only on success.
#pragma once

#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "orvik/log.h"

namespace orvik
{
namespace serialization
{
  // The log category of the record reading in progress on this thread. The
  // module that reads a record decides where its failures are logged, so a
  // converter's refusal and the reader's "Exception on unserializing: " line
  // always land in one category. "serialization" while no reading names one.
  const char* reading_log_category() noexcept;

  // Names the reading category for its lifetime; nested scopes restore the
  // outer one. A null category keeps the one already in force.
  class reading_category_scope
  {
  public:
    explicit reading_category_scope(const char* category) noexcept;
    ~reading_category_scope();
    reading_category_scope(const reading_category_scope&) = delete;
    reading_category_scope& operator=(const reading_category_scope&) = delete;

  private:
    const char* m_previous;
  };

  // The reader's category if one is in force, else the given default.
  const char* reading_log_category_or(const char* fallback) noexcept;

  namespace detail
  {
    template<typename T>
    constexpr bool is_plain_integer = std::is_integral<T>::value && !std::is_same<T, bool>::value;

    [[noreturn]] void conversion_failed(const std::string& message);

    // Prints 8-bit values as numbers, never as characters.
    template<typename T>
    auto printable(T v)
    {
      if constexpr (std::is_signed<T>::value)
        return static_cast<std::int64_t>(v);
      else
        return static_cast<std::uint64_t>(v);
    }

    template<typename F, typename T>
    [[noreturn]] void fail_max(const char* kind, F from)
    {
      std::ostringstream ss;
      ss << kind << " value overhead: try to set value " << printable(from) << " to type " << typeid(T).name()
         << " with max possible value = " << printable(std::numeric_limits<T>::max());
      conversion_failed(ss.str());
    }
  } // namespace detail

  template<typename from_type, typename to_type>
  void convert_int_to_uint(const from_type& from, to_type& to)
  {
    static_assert(std::is_signed<from_type>::value && std::is_unsigned<to_type>::value, "signed into unsigned");
    if (from < 0)
      detail::conversion_failed(
        "unexpected int value with signed storage value less than 0, and unsigned receiver value");
    if constexpr (static_cast<std::uint64_t>(std::numeric_limits<from_type>::max()) >
                  static_cast<std::uint64_t>(std::numeric_limits<to_type>::max()))
    {
      if (static_cast<std::uint64_t>(from) > static_cast<std::uint64_t>(std::numeric_limits<to_type>::max()))
        detail::fail_max<from_type, to_type>("int", from);
    }
    to = static_cast<to_type>(from);
  }

  template<typename from_type, typename to_type>
  void convert_uint_to_any_int(const from_type& from, to_type& to)
  {
    static_assert(std::is_unsigned<from_type>::value && detail::is_plain_integer<to_type>, "unsigned into integer");
    if constexpr (static_cast<std::uint64_t>(std::numeric_limits<from_type>::max()) >
                  static_cast<std::uint64_t>(std::numeric_limits<to_type>::max()))
    {
      if (static_cast<std::uint64_t>(from) > static_cast<std::uint64_t>(std::numeric_limits<to_type>::max()))
        detail::fail_max<from_type, to_type>("uint", from);
    }
    to = static_cast<to_type>(from);
  }

  template<typename from_type, typename to_type>
  void convert_int_to_int(const from_type& from, to_type& to)
  {
    static_assert(std::is_signed<from_type>::value && std::is_signed<to_type>::value, "signed into signed");
    if constexpr (static_cast<std::int64_t>(std::numeric_limits<from_type>::min()) <
                  static_cast<std::int64_t>(std::numeric_limits<to_type>::min()))
    {
      if (static_cast<std::int64_t>(from) < static_cast<std::int64_t>(std::numeric_limits<to_type>::min()))
      {
        std::ostringstream ss;
        ss << "int value overhead: try to set value " << detail::printable(from) << " to type "
           << typeid(to_type).name()
           << " with lowest possible value = " << detail::printable(std::numeric_limits<to_type>::min());
        detail::conversion_failed(ss.str());
      }
    }
    if constexpr (static_cast<std::int64_t>(std::numeric_limits<from_type>::max()) >
                  static_cast<std::int64_t>(std::numeric_limits<to_type>::max()))
    {
      if (static_cast<std::int64_t>(from) > static_cast<std::int64_t>(std::numeric_limits<to_type>::max()))
        detail::fail_max<from_type, to_type>("int", from);
    }
    to = static_cast<to_type>(from);
  }

  // integral = both sides are integers (bool excluded).
  template<typename from_type, typename to_type, bool integral>
  struct convert_to_integral;

  template<typename from_type, typename to_type>
  struct convert_to_integral<from_type, to_type, true>
  {
    static void convert(const from_type& from, to_type& to)
    {
      if constexpr (std::is_signed<from_type>::value && std::is_unsigned<to_type>::value)
        convert_int_to_uint(from, to);
      else if constexpr (std::is_unsigned<from_type>::value)
        convert_uint_to_any_int(from, to);
      else
        convert_int_to_int(from, to);
    }
  };

  // The refusal.
  template<typename from_type, typename to_type>
  struct convert_to_integral<from_type, to_type, false>
  {
    [[noreturn]] static void convert(const from_type&, to_type&)
    {
      detail::conversion_failed(std::string("WRONG DATA CONVERSION: from type=") + typeid(from_type).name() +
                                " to type " + typeid(to_type).name());
    }
  };

  // Decimal digits, or a timestamp "YYYY-MM-DDTHH:MM:SSZ" read as UTC.
  template<>
  struct convert_to_integral<std::string, std::uint64_t, false>
  {
    static void convert(const std::string& from, std::uint64_t& to);
    [[noreturn]] static void refuse()
    {
      detail::conversion_failed(std::string("WRONG DATA CONVERSION: from type=") + typeid(std::string).name() +
                                " to type " + typeid(std::uint64_t).name());
    }
  };

  template<typename from_type, typename to_type>
  void convert_stored_value(const from_type& from, to_type& to)
  {
    if constexpr (std::is_same<from_type, to_type>::value)
      to = from;
    else
      convert_to_integral<from_type, to_type,
                          detail::is_plain_integer<from_type> && detail::is_plain_integer<to_type>>::convert(from, to);
  }
} // namespace serialization
} // namespace orvik
