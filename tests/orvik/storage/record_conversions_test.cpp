// A record's fields read from every stored kind: the value it takes, or the
// exact text of the refusal, logged by the converter and by the record's load
// in the reading module's category.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "orvik/serialization/keyvalue_serialization.h"
#include "orvik/struct_init.h"

using namespace orvik::serialization;

namespace
{
  const std::string str_name = "NSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE";
  const std::string section_name = typeid(section).name();
  const std::string array_name = typeid(array_entry).name();

  // One field per receiver type the daemon records read, preset so that an
  // untouched field shows.
  struct fields
  {
    std::uint8_t u8 = 7;
    unsigned short u16 = 7;
    std::uint32_t u32 = 7;
    std::uint64_t u64 = 7;
    std::int32_t i32 = 7;
    std::int64_t i64 = 7;
    bool b = true;
    std::string s = "seven";
    std::vector<std::uint64_t> list;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      STORAGE_FIELD(u8)
      STORAGE_FIELD(u16)
      STORAGE_FIELD(u32)
      STORAGE_FIELD(u64)
      STORAGE_FIELD(i32)
      STORAGE_FIELD(i64)
      STORAGE_FIELD(b)
      STORAGE_FIELD(s)
      STORAGE_FIELD(list)
    STORAGE_MAP_END()

    std::string text(const std::string& key) const
    {
      if (key == "u8") return std::to_string(unsigned(u8));
      if (key == "u16") return std::to_string(u16);
      if (key == "u32") return std::to_string(u32);
      if (key == "u64") return std::to_string(u64);
      if (key == "i32") return std::to_string(i32);
      if (key == "i64") return std::to_string(i64);
      if (key == "b") return b ? "true" : "false";
      if (key == "s") return s;
      std::string out;
      for (auto v : list)
        out += std::to_string(v) + ",";
      return out;
    }
  };

  std::string sign_text() { return "unexpected int value with signed storage value less than 0, and unsigned receiver value"; }
  std::string umax(const std::string& v, const char* type, const std::string& max)
  {
    return "uint value overhead: try to set value " + v + " to type " + type + " with max possible value = " + max;
  }
  std::string imax(const std::string& v, const char* type, const std::string& max)
  {
    return "int value overhead: try to set value " + v + " to type " + type + " with max possible value = " + max;
  }
  std::string ilow(const std::string& v, const char* type, const std::string& low)
  {
    return "int value overhead: try to set value " + v + " to type " + type + " with lowest possible value = " + low;
  }
  std::string refused(const std::string& from, const std::string& to)
  {
    return "WRONG DATA CONVERSION: from type=" + from + " to type " + to;
  }

  storage_entry a_section()
  {
    section s;
    s.m_entry_map.emplace("x", storage_entry(std::uint64_t(1)));
    return storage_entry(std::move(s));
  }
  template<typename T>
  storage_entry an_array(std::vector<T> values)
  {
    array_entry a(std::in_place_type<array_entry_t<T>>);
    for (const T& v : values)
      std::get<array_entry_t<T>>(a.base()).m_values.push_back(v);
    return storage_entry(std::move(a));
  }

  struct row
  {
    const char* key;
    storage_entry stored;
    std::string value; // what the field holds after a successful read
    std::string error; // the refusal text; empty when the read succeeds
  };
} // namespace

TEST(record_conversions, table)
{
  using u64 = std::uint64_t;
  using i64 = std::int64_t;
  const row rows[] = {
    // unsigned 64-bit, as every JSON integer without a sign arrives
    {"u8", u64(255), "255", ""},
    {"u8", u64(256), "", umax("256", "h", "255")},
    {"u16", u64(65535), "65535", ""},
    {"u16", u64(70000), "", umax("70000", "t", "65535")},
    {"u32", u64(4294967295u), "4294967295", ""},
    {"u32", u64(4294967296u), "", umax("4294967296", "j", "4294967295")},
    {"u64", u64(18446744073709551615u), "18446744073709551615", ""},
    {"i32", u64(2147483647), "2147483647", ""},
    {"i32", u64(2147483648u), "", umax("2147483648", "i", "2147483647")},
    {"i64", u64(9223372036854775807u), "9223372036854775807", ""},
    {"i64", u64(9223372036854775808u), "", umax("9223372036854775808", "l", "9223372036854775807")},
    {"b", u64(1), "", refused("m", "b")},
    {"s", u64(5), "", refused("m", str_name)},
    // narrower unsigned kinds of the binary form
    {"u8", std::uint32_t(256), "", umax("256", "h", "255")},
    {"u16", std::uint32_t(65536), "", umax("65536", "t", "65535")},
    {"u64", std::uint32_t(4294967295u), "4294967295", ""},
    {"i32", std::uint32_t(2147483648u), "", umax("2147483648", "i", "2147483647")},
    {"i64", std::uint32_t(4294967295u), "4294967295", ""},
    {"u8", std::uint16_t(300), "", umax("300", "h", "255")},
    {"i32", std::uint16_t(65535), "65535", ""},
    {"u16", std::uint8_t(200), "200", ""},
    {"b", std::uint8_t(1), "", refused("h", "b")},
    // signed kinds: the sign first, then the range
    {"u8", i64(-1), "", sign_text()},
    {"u16", std::int32_t(-1), "", sign_text()},
    {"u32", std::int16_t(-1), "", sign_text()},
    {"u64", std::int8_t(-1), "", sign_text()},
    {"u64", i64(0), "0", ""},
    {"u32", i64(4294967295), "4294967295", ""},
    {"u32", i64(4294967296), "", imax("4294967296", "j", "4294967295")},
    {"u8", std::int16_t(300), "", imax("300", "h", "255")},
    {"u16", std::int32_t(65536), "", imax("65536", "t", "65535")},
    {"u64", std::int8_t(127), "127", ""},
    {"u32", std::int16_t(32767), "32767", ""},
    {"i32", i64(-2147483648), "-2147483648", ""},
    {"i32", i64(-2147483649), "", ilow("-2147483649", "i", "-2147483648")},
    {"i32", i64(2147483648), "", imax("2147483648", "i", "2147483647")},
    {"i64", std::int8_t(-128), "-128", ""},
    {"i64", i64(-9223372036854775807 - 1), "-9223372036854775808", ""},
    {"b", i64(1), "", refused("l", "b")},
    // double, bool, string, section, array
    {"u64", 1.0, "", refused("d", "m")},
    {"i64", -2.5, "", refused("d", "l")},
    {"b", 0.0, "", refused("d", "b")},
    {"u64", true, "", refused("b", "m")},
    {"u8", false, "", refused("b", "h")},
    {"b", false, "false", ""},
    {"s", true, "", refused("b", str_name)},
    {"s", std::string("a\0b", 3), std::string("a\0b", 3), ""},
    {"u64", std::string("12345"), "12345", ""},
    {"u64", std::string("2020-01-01T00:00:00Z"), "1577836800", ""},
    {"u64", std::string("12a"), "", refused(str_name, "m")},
    {"u64", std::string("2020-13-01T00:00:00Z"), "", refused(str_name, "m")},
    {"u32", std::string("12345"), "", refused(str_name, "j")},
    {"i64", std::string("1"), "", refused(str_name, "l")},
    {"b", std::string("true"), "", refused(str_name, "b")},
    {"u64", a_section(), "", refused(section_name, "m")},
    {"s", a_section(), "", refused(section_name, str_name)},
    {"u32", an_array<u64>({1}), "", refused(array_name, "j")},
    {"b", an_array<bool>({true}), "", refused(array_name, "b")},
    // array elements convert like single values of the array's kind
    {"list", an_array<std::uint32_t>({1, 4294967295u}), "1,4294967295,", ""},
    {"list", an_array<std::int8_t>({0, 127}), "0,127,", ""},
    {"list", an_array<double>({1.0, 2.0}), "", refused("d", "m")},
    {"list", an_array<i64>({1, -1}), "", sign_text()},
    {"list", an_array<std::string>({"7", "x"}), "", refused(str_name, "m")},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(std::string(r.key) + " " + (r.error.empty() ? r.value : r.error));
    portable_storage ps;
    ASSERT_TRUE(ps.set_value(r.key, storage_entry(r.stored), nullptr));
    log_capture logs("net.http:ERROR,serialization:ERROR");
    fields f;
    const fields before;
    const bool ok = f.load(ps, nullptr);
    EXPECT_EQ(r.error.empty(), ok);
    if (r.error.empty())
    {
      EXPECT_EQ(r.value, f.text(r.key));
      EXPECT_EQ(0u, logs.count("|ERROR|"));
    }
    else
    {
      // Scalars keep their old value; a list keeps the elements read before.
      if (std::string(r.key) != "list")
      {
        EXPECT_EQ(before.text(r.key), f.text(r.key));
      }
      EXPECT_EQ(1u, logs.count("net.http|ERROR|" + r.error)) << r.error;
      EXPECT_EQ(1u, logs.count("net.http|ERROR|Exception on unserializing: " + r.error));
      EXPECT_EQ(0u, logs.count("serialization|"));
    }
  }

  // Digits beyond the 64-bit range fail in the text conversion itself.
  portable_storage ps;
  ps.set_value("u64", std::string("18446744073709551616"), nullptr);
  fields f;
  log_capture logs("net.http:ERROR");
  EXPECT_FALSE(f.load(ps, nullptr));
  EXPECT_EQ(7u, f.u64);
  EXPECT_EQ(1u, logs.count("net.http|ERROR|Exception on unserializing: "));
}

TEST(record_conversions, category_follows_the_reader)
{
  portable_storage ps;
  ps.set_value("u32", std::uint64_t(4294967296u), nullptr);
  const std::string text = umax("4294967296", "j", "4294967295");
  {
    // A module that reads in its own category overrides the record's.
    log_capture logs("net.http:ERROR,serialization:ERROR");
    const reading_category_scope scope("serialization");
    fields f;
    EXPECT_FALSE(f.load(ps, nullptr));
    EXPECT_EQ(1u, logs.count("serialization|ERROR|" + text));
    EXPECT_EQ(1u, logs.count("serialization|ERROR|Exception on unserializing: " + text));
    EXPECT_EQ(0u, logs.count("net.http|"));
  }
  EXPECT_STREQ("serialization", reading_log_category());
  {
    // The text conversion's trace line follows the reading too.
    log_capture logs("net.http:TRACE,serialization:TRACE");
    portable_storage text;
    text.set_value("u64", std::string("12345"), nullptr);
    fields f;
    EXPECT_TRUE(f.load(text, nullptr));
    EXPECT_EQ(1u, logs.count("|Converting std::string to uint64_t. Source: 12345"));
    EXPECT_EQ(0u, logs.count("serialization|"));
  }
  {
    // Outside any reading the converters log under "serialization".
    log_capture logs("net.http:ERROR,serialization:ERROR");
    std::uint32_t v = 3;
    EXPECT_THROW(ps.get_value("u32", v, nullptr), std::runtime_error);
    EXPECT_EQ(3u, v);
    EXPECT_EQ(1u, logs.count("serialization|ERROR|" + text));
  }
  {
    // Filtered out: nothing is written, the same text is thrown.
    log_capture logs("net.http:FATAL,serialization:FATAL");
    std::uint32_t v = 3;
    try
    {
      ps.get_value("u32", v, nullptr);
      ADD_FAILURE() << "accepted";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ(text, e.what());
    }
    fields f;
    EXPECT_FALSE(f.load(ps, nullptr));
    EXPECT_TRUE(logs.lines().empty());
  }
}
