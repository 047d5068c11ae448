// The whole conversion matrix, cell by cell, through get_value on a real tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>

#include "orvik/storages/portable_storage.h"

using orvik::serialization::array_entry;
using orvik::serialization::array_entry_t;
using orvik::serialization::portable_storage;
using orvik::serialization::section;
using orvik::serialization::storage_entry;

namespace
{
  using i128 = __int128;

  // Receivers and stored kinds in the column and row order of the matrix below.
  using receivers = std::tuple<std::uint8_t, std::uint16_t, std::uint32_t, std::uint64_t, std::int8_t, std::int16_t,
                               std::int32_t, std::int64_t, double, bool, std::string>;
  using stored = std::tuple<std::uint64_t, std::uint32_t, std::uint16_t, std::uint8_t, std::int64_t, std::int32_t,
                            std::int16_t, std::int8_t, double, bool, std::string, section, array_entry>;

  // copy, U (unsigned max check), S (sign check), S+ (sign then max), I (lowest
  // then max), T (text), X (refused).
  const char* const matrix[13][11] = {
    // uint8  uint16  uint32  uint64  int8  int16  int32   int64   double  bool  string
    {"U", "U", "U", "copy", "U", "U", "U", "U", "X", "X", "X"},                 // uint64
    {"U", "U", "copy", "copy", "U", "U", "U", "copy", "X", "X", "X"},           // uint32
    {"U", "copy", "copy", "copy", "U", "U", "copy", "copy", "X", "X", "X"},     // uint16
    {"copy", "copy", "copy", "copy", "U", "copy", "copy", "copy", "X", "X", "X"}, // uint8
    {"S+", "S+", "S+", "S", "I", "I", "I", "copy", "X", "X", "X"},              // int64
    {"S+", "S+", "S", "S", "I", "I", "copy", "copy", "X", "X", "X"},            // int32
    {"S+", "S", "S", "S", "I", "copy", "copy", "copy", "X", "X", "X"},          // int16
    {"S", "S", "S", "S", "copy", "copy", "copy", "copy", "X", "X", "X"},        // int8
    {"X", "X", "X", "X", "X", "X", "X", "X", "copy", "X", "X"},                 // double
    {"X", "X", "X", "X", "X", "X", "X", "X", "X", "copy", "X"},                 // bool
    {"X", "X", "X", "T", "X", "X", "X", "X", "X", "X", "copy"},                 // string
    {"X", "X", "X", "X", "X", "X", "X", "X", "X", "X", "X"},                    // section
    {"X", "X", "X", "X", "X", "X", "X", "X", "X", "X", "X"},                    // array
  };

  // Run-time type names of this platform (x86-64 Itanium ABI).
  template<typename T> const char* tname();
  template<> const char* tname<std::uint64_t>() { return "m"; }
  template<> const char* tname<std::uint32_t>() { return "j"; }
  template<> const char* tname<std::uint16_t>() { return "t"; }
  template<> const char* tname<std::uint8_t>() { return "h"; }
  template<> const char* tname<std::int64_t>() { return "l"; }
  template<> const char* tname<std::int32_t>() { return "i"; }
  template<> const char* tname<std::int16_t>() { return "s"; }
  template<> const char* tname<std::int8_t>() { return "a"; }
  template<> const char* tname<double>() { return "d"; }
  template<> const char* tname<bool>() { return "b"; }
  template<> const char* tname<std::string>() { return "NSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"; }
  template<> const char* tname<section>() { return "N5orvik13serialization7sectionE"; }
  template<> const char* tname<array_entry>() { return "N5orvik13serialization11array_entryE"; }

  std::string dec(i128 v)
  {
    if (v == 0)
      return "0";
    const bool neg = v < 0;
    std::string s;
    while (v != 0)
    {
      const int digit = int(v % 10);
      s.insert(s.begin(), char('0' + (neg ? -digit : digit)));
      v /= 10;
    }
    return neg ? "-" + s : s;
  }

  template<typename T>
  constexpr bool is_int = std::is_integral<T>::value && !std::is_same<T, bool>::value;

  template<typename T>
  T sentinel()
  {
    if constexpr (std::is_same<T, std::string>::value)
      return "unchanged";
    else if constexpr (std::is_same<T, bool>::value)
      return false;
    else
      return T(42);
  }

  // Stores `value` of kind F under "v", reads it into a T receiver. Returns
  // the exception text, or "" on success with `out` set.
  template<typename F, typename T>
  std::string read_as(F value, T& out)
  {
    portable_storage ps;
    EXPECT_TRUE(ps.set_value("v", std::move(value), nullptr));
    out = sentinel<T>();
    try
    {
      EXPECT_TRUE(ps.get_value("v", out, nullptr));
      return "";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ(sentinel<T>(), out) << "receiver written on refusal";
      return e.what();
    }
  }

  template<typename F>
  F sample()
  {
    if constexpr (std::is_same<F, std::string>::value)
      return "123";
    else if constexpr (std::is_same<F, section>::value)
    {
      section s;
      s.m_entry_map.emplace("x", storage_entry(std::uint64_t(1)));
      return s;
    }
    else if constexpr (std::is_same<F, array_entry>::value)
    {
      array_entry a(std::in_place_type<array_entry_t<std::uint64_t>>);
      std::get<array_entry_t<std::uint64_t>>(a.base()).m_values = {1};
      return a;
    }
    else
      return F(1);
  }

  template<typename F, typename T>
  void check_pass(i128 v)
  {
    T out{};
    EXPECT_EQ("", read_as(F(v), out)) << "value " << dec(v);
    EXPECT_EQ(v, i128(out)) << "value " << dec(v);
  }

  template<typename F, typename T>
  void check_fail(i128 v, const std::string& expected)
  {
    T out{};
    EXPECT_EQ(expected, read_as(F(v), out));
  }

  template<typename F, typename T>
  void check_cell(const std::string& cell)
  {
    SCOPED_TRACE(std::string("stored ") + tname<F>() + " -> " + tname<T>() + " [" + cell + "]");
    const std::string sign_msg =
      "unexpected int value with signed storage value less than 0, and unsigned receiver value";
    if constexpr (is_int<F> && is_int<T>)
    {
      constexpr i128 fmin = std::numeric_limits<F>::min(), fmax = std::numeric_limits<F>::max();
      constexpr i128 tmin = std::numeric_limits<T>::min(), tmax = std::numeric_limits<T>::max();
      const std::string to = std::string(" to type ") + tname<T>();
      if (cell == "copy")
      {
        ASSERT_TRUE(tmin <= fmin && fmax <= tmax) << "table says copy but the range does not fit";
        check_pass<F, T>(fmin);
        check_pass<F, T>(fmax);
      }
      else if (cell == "U")
      {
        check_pass<F, T>(tmax);
        check_fail<F, T>(tmax + 1, "uint value overhead: try to set value " + dec(tmax + 1) + to +
                                     " with max possible value = " + dec(tmax));
        check_pass<F, T>(0);
      }
      else if (cell == "S")
      {
        check_fail<F, T>(-1, sign_msg);
        check_fail<F, T>(fmin, sign_msg);
        check_pass<F, T>(fmax);
        check_pass<F, T>(0);
      }
      else if (cell == "S+")
      {
        check_fail<F, T>(-1, sign_msg);
        check_pass<F, T>(tmax);
        check_fail<F, T>(tmax + 1, "int value overhead: try to set value " + dec(tmax + 1) + to +
                                     " with max possible value = " + dec(tmax));
      }
      else if (cell == "I")
      {
        check_pass<F, T>(tmin);
        check_pass<F, T>(tmax);
        check_fail<F, T>(tmin - 1, "int value overhead: try to set value " + dec(tmin - 1) + to +
                                     " with lowest possible value = " + dec(tmin));
        check_fail<F, T>(tmax + 1, "int value overhead: try to set value " + dec(tmax + 1) + to +
                                     " with max possible value = " + dec(tmax));
      }
      else
        ADD_FAILURE() << "integer pair with cell " << cell;
    }
    else if (cell == "copy")
    {
      if constexpr (std::is_same<F, T>::value)
      {
        T out{};
        EXPECT_EQ("", read_as(sample<F>(), out));
        EXPECT_EQ(sample<F>(), out);
      }
      else
        ADD_FAILURE() << "copy between different types";
    }
    else if (cell == "X")
    {
      T out{};
      EXPECT_EQ(std::string("WRONG DATA CONVERSION: from type=") + tname<F>() + " to type " + tname<T>(),
                read_as(sample<F>(), out));
    }
    else if (cell == "T")
    {
      if constexpr (std::is_same<F, std::string>::value && std::is_same<T, std::uint64_t>::value)
      {
        T out{};
        EXPECT_EQ("", read_as(std::string("123"), out));
        EXPECT_EQ(123u, out);
      }
      else
        ADD_FAILURE() << "text cell outside string -> uint64";
    }
    else
      ADD_FAILURE() << "unknown cell " << cell;
  }

  template<std::size_t Row, std::size_t... Col>
  void check_row(std::index_sequence<Col...>)
  {
    using F = std::tuple_element_t<Row, stored>;
    (check_cell<F, std::tuple_element_t<Col, receivers>>(matrix[Row][Col]), ...);
  }

  template<std::size_t... Row>
  void check_all(std::index_sequence<Row...>)
  {
    (check_row<Row>(std::make_index_sequence<std::tuple_size<receivers>::value>{}), ...);
  }
} // namespace

TEST(storage_converters, whole_matrix)
{
  check_all(std::make_index_sequence<std::tuple_size<stored>::value>{});
}

TEST(storage_converters, text_to_uint64)
{
  struct row
  {
    const char* text;
    bool ok;
    std::uint64_t value;
  };
  const std::string refusal = "WRONG DATA CONVERSION: from type=NSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE to type m";
  // Timestamps: seconds since the epoch as `date -u -d ... +%s` gives them.
  const row rows[] = {
    {"0", true, 0},
    {"00042", true, 42},
    {"18446744073709551615", true, 18446744073709551615ull},
    {"1970-01-01T00:00:00Z", true, 0},
    {"1970-01-02T00:00:00Z", true, 86400},
    {"2017-03-03T00:00:00Z", true, 1488499200},
    {"2017-02-31T00:00:00Z", true, 1488499200}, // rolls over like the calendar arithmetic
    {"2023-11-14T22:13:20Z", true, 1700000000},
    {"1969-12-31T23:59:59Z", true, std::uint64_t(-1)},
    {"+42", false, 0},
    {" 42", false, 0},
    {"-1", false, 0},
    {"4.2", false, 0},
    {"1970-01-01T00:00:00", false, 0},
    {"1970-01-01 00:00:00Z", false, 0},
    // Shaped like a timestamp but not a date: refused, not silently kept.
    {"2017-13-01T00:00:00Z", false, 0},
    {"2017-00-01T00:00:00Z", false, 0},
    {"2017-01-00T00:00:00Z", false, 0},
    {"2017-01-32T00:00:00Z", false, 0},
    {"2017-01-01T24:00:00Z", false, 0},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.text);
    std::uint64_t out = 0;
    const std::string err = read_as(std::string(r.text), out);
    if (r.ok)
    {
      EXPECT_EQ("", err);
      EXPECT_EQ(r.value, out);
    }
    else
      EXPECT_EQ(refusal, err);
  }

  // The lexical cast refuses these itself.
  for (const char* text : {"", "18446744073709551616"})
  {
    portable_storage ps;
    ps.set_value("v", std::string(text), nullptr);
    std::uint64_t out = 7;
    EXPECT_THROW(ps.get_value("v", out, nullptr), std::bad_cast) << text;
    EXPECT_EQ(7u, out);
  }
}

TEST(storage_converters, part_examples)
{
  std::uint16_t u16 = 1;
  EXPECT_EQ("uint value overhead: try to set value 70000 to type t with max possible value = 65535",
            read_as(std::uint64_t(70000), u16));
  std::uint8_t u8 = 1;
  EXPECT_EQ("uint value overhead: try to set value 300 to type h with max possible value = 255",
            read_as(std::uint64_t(300), u8));
  EXPECT_EQ("int value overhead: try to set value 300 to type h with max possible value = 255",
            read_as(std::int16_t(300), u8));
  std::int32_t i32 = 0;
  EXPECT_EQ("", read_as(std::int64_t(-1), i32));
  EXPECT_EQ(-1, i32);
  EXPECT_EQ("int value overhead: try to set value -2147483649 to type i with lowest possible value = -2147483648",
            read_as(std::int64_t(-2147483649ll), i32));
  std::int64_t i64 = 0;
  EXPECT_EQ("uint value overhead: try to set value 9223372036854775808 to type l with max possible value = "
            "9223372036854775807",
            read_as(std::uint64_t(9223372036854775808ull), i64));
}
