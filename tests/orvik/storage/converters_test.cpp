// The whole conversion matrix, cell by cell, through get_value on a real tree.
#include <gtest/gtest.h>

#include <array>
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

  // Reads "v" into a T receiver preset to the sentinel. Returns the exception
  // text, or "" on success with `out` set.
  template<typename T>
  std::string read_into(portable_storage& ps, T& out)
  {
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

  // Stores `value` of kind F under "v", reads it into a T receiver.
  template<typename F, typename T>
  std::string read_as(F value, T& out)
  {
    portable_storage ps;
    EXPECT_TRUE(ps.set_value("v", std::move(value), nullptr));
    return read_into(ps, out);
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

  // The matrix walks every pair at run time through one row of function
  // pointers per stored kind and per receiver, so each kind's store and read
  // code is compiled once instead of once per pair.
  struct stored_kind
  {
    const char* name;
    bool is_int;
    i128 min, max;
    void (*store_int)(portable_storage&, i128);
    void (*store_sample)(portable_storage&);
  };

  struct receiver_kind
  {
    const char* name;
    bool is_int;
    i128 min, max;
    // Integers only: the value read, widened.
    std::string (*read_int)(portable_storage&, i128& out);
    std::string (*read)(portable_storage&);
    // Reads a stored sample<T>() back and checks it is unchanged.
    void (*read_same_sample)(portable_storage&);
  };

  template<typename F>
  void store_int(portable_storage& ps, i128 v)
  {
    if constexpr (is_int<F>)
      EXPECT_TRUE(ps.set_value("v", F(v), nullptr));
    else
      ADD_FAILURE() << "integer stored as " << tname<F>();
  }

  template<typename F>
  void store_sample(portable_storage& ps)
  {
    EXPECT_TRUE(ps.set_value("v", sample<F>(), nullptr));
  }

  template<typename T>
  std::string read_int(portable_storage& ps, i128& out)
  {
    if constexpr (is_int<T>)
    {
      T value{};
      const std::string err = read_into(ps, value);
      out = i128(value);
      return err;
    }
    else
    {
      ADD_FAILURE() << "integer read as " << tname<T>();
      return "";
    }
  }

  template<typename T>
  std::string read(portable_storage& ps)
  {
    T out{};
    return read_into(ps, out);
  }

  template<typename T>
  void read_same_sample(portable_storage& ps)
  {
    T out{};
    EXPECT_EQ("", read_into(ps, out));
    EXPECT_EQ(sample<T>(), out);
  }

  template<typename T>
  constexpr i128 kind_min()
  {
    if constexpr (is_int<T>)
      return std::numeric_limits<T>::min();
    else
      return 0;
  }

  template<typename T>
  constexpr i128 kind_max()
  {
    if constexpr (is_int<T>)
      return std::numeric_limits<T>::max();
    else
      return 0;
  }

  template<std::size_t... I>
  std::array<stored_kind, sizeof...(I)> make_stored(std::index_sequence<I...>)
  {
    return {{{tname<std::tuple_element_t<I, stored>>(), is_int<std::tuple_element_t<I, stored>>,
              kind_min<std::tuple_element_t<I, stored>>(), kind_max<std::tuple_element_t<I, stored>>(),
              &store_int<std::tuple_element_t<I, stored>>, &store_sample<std::tuple_element_t<I, stored>>}...}};
  }

  template<std::size_t... I>
  std::array<receiver_kind, sizeof...(I)> make_receivers(std::index_sequence<I...>)
  {
    return {{{tname<std::tuple_element_t<I, receivers>>(), is_int<std::tuple_element_t<I, receivers>>,
              kind_min<std::tuple_element_t<I, receivers>>(), kind_max<std::tuple_element_t<I, receivers>>(),
              &read_int<std::tuple_element_t<I, receivers>>, &read<std::tuple_element_t<I, receivers>>,
              &read_same_sample<std::tuple_element_t<I, receivers>>}...}};
  }

  void check_pass(const stored_kind& f, const receiver_kind& t, i128 v)
  {
    portable_storage ps;
    f.store_int(ps, v);
    i128 out = 0;
    EXPECT_EQ("", t.read_int(ps, out)) << "value " << dec(v);
    EXPECT_EQ(v, out) << "value " << dec(v);
  }

  void check_fail(const stored_kind& f, const receiver_kind& t, i128 v, const std::string& expected)
  {
    portable_storage ps;
    f.store_int(ps, v);
    i128 out = 0;
    EXPECT_EQ(expected, t.read_int(ps, out));
  }

  void check_cell(const stored_kind& f, const receiver_kind& t, const std::string& cell)
  {
    SCOPED_TRACE(std::string("stored ") + f.name + " -> " + t.name + " [" + cell + "]");
    const std::string sign_msg =
      "unexpected int value with signed storage value less than 0, and unsigned receiver value";
    const bool same = std::string(f.name) == t.name;
    if (f.is_int && t.is_int)
    {
      const i128 fmin = f.min, fmax = f.max;
      const i128 tmin = t.min, tmax = t.max;
      const std::string to = std::string(" to type ") + t.name;
      if (cell == "copy")
      {
        ASSERT_TRUE(tmin <= fmin && fmax <= tmax) << "table says copy but the range does not fit";
        check_pass(f, t, fmin);
        check_pass(f, t, fmax);
      }
      else if (cell == "U")
      {
        check_pass(f, t, tmax);
        check_fail(f, t, tmax + 1, "uint value overhead: try to set value " + dec(tmax + 1) + to +
                                     " with max possible value = " + dec(tmax));
        check_pass(f, t, 0);
      }
      else if (cell == "S")
      {
        check_fail(f, t, -1, sign_msg);
        check_fail(f, t, fmin, sign_msg);
        check_pass(f, t, fmax);
        check_pass(f, t, 0);
      }
      else if (cell == "S+")
      {
        check_fail(f, t, -1, sign_msg);
        check_pass(f, t, tmax);
        check_fail(f, t, tmax + 1, "int value overhead: try to set value " + dec(tmax + 1) + to +
                                     " with max possible value = " + dec(tmax));
      }
      else if (cell == "I")
      {
        check_pass(f, t, tmin);
        check_pass(f, t, tmax);
        check_fail(f, t, tmin - 1, "int value overhead: try to set value " + dec(tmin - 1) + to +
                                     " with lowest possible value = " + dec(tmin));
        check_fail(f, t, tmax + 1, "int value overhead: try to set value " + dec(tmax + 1) + to +
                                     " with max possible value = " + dec(tmax));
      }
      else
        ADD_FAILURE() << "integer pair with cell " << cell;
    }
    else if (cell == "copy")
    {
      if (same)
      {
        portable_storage ps;
        f.store_sample(ps);
        t.read_same_sample(ps);
      }
      else
        ADD_FAILURE() << "copy between different types";
    }
    else if (cell == "X")
    {
      portable_storage ps;
      f.store_sample(ps);
      EXPECT_EQ(std::string("WRONG DATA CONVERSION: from type=") + f.name + " to type " + t.name, t.read(ps));
    }
    else if (cell == "T")
    {
      if (std::string(f.name) == tname<std::string>() && std::string(t.name) == tname<std::uint64_t>())
      {
        std::uint64_t out{};
        EXPECT_EQ("", read_as(std::string("123"), out));
        EXPECT_EQ(123u, out);
      }
      else
        ADD_FAILURE() << "text cell outside string -> uint64";
    }
    else
      ADD_FAILURE() << "unknown cell " << cell;
  }
} // namespace

TEST(storage_converters, whole_matrix)
{
  const auto rows = make_stored(std::make_index_sequence<std::tuple_size<stored>::value>{});
  const auto cols = make_receivers(std::make_index_sequence<std::tuple_size<receivers>::value>{});
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < cols.size(); ++c)
      check_cell(rows[r], cols[c], matrix[r][c]);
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

TEST(storage_converters, worked_examples)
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
