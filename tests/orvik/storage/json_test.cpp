#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "orvik/serialization/keyvalue_serialization.h"
#include "orvik/storages/portable_storage.h"

using namespace orvik::serialization;

namespace
{
  // A typed, compact picture of a tree that does not go through the writer:
  // {name:kind=value,...}; kinds u64 i64 u32 dbl bool str obj and [kind:...].
  std::string describe(const section& s);

  struct describe_value
  {
    std::ostringstream& out;
    void operator()(std::uint64_t v) const { out << "u64=" << v; }
    void operator()(std::uint32_t v) const { out << "u32=" << v; }
    void operator()(std::uint16_t v) const { out << "u16=" << v; }
    void operator()(std::uint8_t v) const { out << "u8=" << unsigned(v); }
    void operator()(std::int64_t v) const { out << "i64=" << v; }
    void operator()(std::int32_t v) const { out << "i32=" << v; }
    void operator()(std::int16_t v) const { out << "i16=" << v; }
    void operator()(std::int8_t v) const { out << "i8=" << int(v); }
    void operator()(double v) const
    {
      char buf[64];
      std::snprintf(buf, sizeof(buf), "%.17g", v);
      out << "dbl=" << buf;
    }
    void operator()(bool v) const { out << "bool=" << (v ? "true" : "false"); }
    void operator()(const std::string& v) const
    {
      out << "str=\"";
      for (unsigned char c : v)
      {
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
        {
          char buf[8];
          std::snprintf(buf, sizeof(buf), "\\x%02x", c);
          out << buf;
        }
        else
          out << char(c);
      }
      out << '"';
    }
    void operator()(const section& v) const { out << "obj=" << describe(v); }
    void operator()(const array_entry& a) const
    {
      visit_array(
        [this](const auto& arr) {
          out << '[';
          bool first = true;
          for (const auto& e : arr.m_values)
          {
            if (!first)
              out << ',';
            first = false;
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same<E, array_entry>::value)
              (*this)(e);
            else
              (*this)(E(e));
          }
          out << ']';
        },
        a);
    }
  };

  std::string describe(const section& s)
  {
    std::ostringstream out;
    out << '{';
    bool first = true;
    for (const auto& [name, entry] : s.m_entry_map)
    {
      if (!first)
        out << ',';
      first = false;
      out << name << ':';
      visit_entry(describe_value{out}, entry);
    }
    out << '}';
    return out.str();
  }

  std::string dump(portable_storage& ps, std::size_t indent = 0, bool newlines = true)
  {
    std::string out;
    EXPECT_TRUE(ps.dump_as_json(out, indent, newlines));
    return out;
  }

  std::string run(const std::string& command)
  {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
      return "popen failed";
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
      out.append(buf, n);
    const int rc = ::pclose(p);
    if (rc != 0)
      out += "\nexit " + std::to_string(rc);
    return out;
  }

  std::string temp_file(const std::string& content)
  {
    char tmpl[] = "/tmp/storage-json-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    ::close(fd);
    std::ofstream(tmpl, std::ios::binary) << content;
    return tmpl;
  }
} // namespace

// ------------------------------------------------------------------ writer

TEST(storage_json_writer, layouts)
{
  {
    portable_storage ps;
    EXPECT_EQ("{\r\n}", dump(ps));
    EXPECT_EQ("{}", dump(ps, 0, false));
  }
  {
    portable_storage ps;
    ps.open_section("a", nullptr, true);
    EXPECT_EQ("{\r\n  \"a\": {\r\n  }\r\n}", dump(ps));
    EXPECT_EQ("{  \"a\": {  }}", dump(ps, 0, false));
  }
  {
    portable_storage ps;
    ps.set_value("a", std::uint64_t(1), nullptr);
    EXPECT_EQ("{  \"a\": 1}", dump(ps, 0, false));
    EXPECT_EQ("{\r\n      \"a\": 1\r\n    }", dump(ps, 2, true));
  }
  {
    // The six-line example: a = 1, b = {c = "x"}.
    portable_storage ps;
    ps.set_value("a", std::uint64_t(1), nullptr);
    ps.set_value("c", std::string("x"), ps.open_section("b", nullptr, true));
    EXPECT_EQ("{\r\n  \"a\": 1,\r\n  \"b\": {\r\n    \"c\": \"x\"\r\n  }\r\n}", dump(ps));
    EXPECT_EQ("{  \"a\": 1,  \"b\": {    \"c\": \"x\"  }}", dump(ps, 0, false));
  }
  {
    portable_storage ps;
    ps.set_value("ab", true, nullptr);
    ps.set_value("a", false, nullptr);
    ps.set_value("B", std::uint8_t(200), nullptr);
    ps.set_value("C", std::int8_t(-5), nullptr);
    EXPECT_EQ("{  \"B\": 200,  \"C\": -5,  \"a\": false,  \"ab\": true}", dump(ps, 0, false));
  }
  {
    portable_storage ps;
    portable_storage::hsection s = nullptr;
    auto arr = ps.insert_first_section("l", s, nullptr);
    ps.set_value("x", std::uint64_t(1), s);
    ps.insert_next_section(arr, s);
    ps.set_value("y", std::uint64_t(2), s);
    EXPECT_EQ("{\r\n  \"l\": [{\r\n    \"x\": 1\r\n  },{\r\n    \"y\": 2\r\n  }]\r\n}", dump(ps));
  }
}

TEST(storage_json_writer, arrays)
{
  portable_storage ps;
  auto u = ps.insert_first_value("u", std::uint64_t(1), nullptr);
  ps.insert_next_value(u, std::uint64_t(2));
  ps.insert_next_value(u, std::uint64_t(3));
  auto b = ps.insert_first_value("b", true, nullptr);
  ps.insert_next_value(b, false);
  auto s = ps.insert_first_value("s", std::string("p"), nullptr);
  ps.insert_next_value(s, std::string("q/r"));
  ps.set_value("e", array_entry(std::in_place_type<array_entry_t<std::uint8_t>>), nullptr);

  array_entry two_empty(std::in_place_type<array_entry_t<array_entry>>);
  auto& te = std::get<array_entry_t<array_entry>>(two_empty.base()).m_values;
  te.emplace_back(std::in_place_type<array_entry_t<std::uint64_t>>);
  te.emplace_back(std::in_place_type<array_entry_t<std::uint64_t>>);
  ps.set_value("ee", std::move(two_empty), nullptr);

  array_entry nested(std::in_place_type<array_entry_t<array_entry>>);
  auto& nv = std::get<array_entry_t<array_entry>>(nested.base()).m_values;
  nv.emplace_back(std::in_place_type<array_entry_t<std::int8_t>>);
  std::get<array_entry_t<std::int8_t>>(nv.back().base()).m_values = {1, 2};
  nv.emplace_back(std::in_place_type<array_entry_t<std::int8_t>>);
  std::get<array_entry_t<std::int8_t>>(nv.back().base()).m_values = {-3};
  ps.set_value("n", std::move(nested), nullptr);

  EXPECT_EQ("{  \"b\": [true,false],  \"e\": [],  \"ee\": [[],[]],  \"n\": [[1,2],[-3]],  \"s\": [\"p\",\"q\\/r\"],"
            "  \"u\": [1,2,3]}",
            dump(ps, 0, false));
}

TEST(storage_json_writer, doubles_read_back_exactly)
{
  const struct
  {
    double v;
    const char* text;
  } rows[] = {
    {100.0, "100.0"},        {3.0, "3.0"},
    {0.0, "0.0"},            {-5.0, "-5.0"},
    {0.1, "0.1"},            {2.5, "2.5"},
    {0.123456789, "0.123456789"}, {1234567.0, "1234567.0"},
    {0.000012345, "1.2345e-05"},  {1e21, "1e+21"},
    {-0.0, "-0.0"},          {1.0 / 3.0, "0.3333333333333333"},
    {1111111111111111111111.5, "1111111111111111081984.0"},
    {18446744073709551616.0, "18446744073709551616.0"},
    // Subnormals: the reader's strtod flags them as out of range.
    {4.9406564584124654e-324, "5e-324"}, {-1.390670083991013e-309, "-1.390670083991013e-309"},
  };
  portable_storage all;
  portable_storage::harray all_arr = nullptr;
  for (const auto& r : rows)
  {
    portable_storage ps;
    ps.set_value("d", double(r.v), nullptr);
    const std::string text = dump(ps, 0, false);
    EXPECT_EQ(std::string("{  \"d\": ") + r.text + "}", text);
    // The text reads back as a double entry with the same bits (the sign of zero too).
    portable_storage back;
    ASSERT_TRUE(back.load_from_json(text)) << text;
    EXPECT_EQ(describe(ps.root()), describe(back.root())) << text;
    const double* d = std::get_if<double>(&back.root().m_entry_map.at("d").base());
    ASSERT_NE(d, nullptr) << text;
    EXPECT_EQ(0, std::memcmp(d, &r.v, sizeof(double))) << text;
    all_arr = all_arr ? (all.insert_next_value(all_arr, double(r.v)), all_arr)
                      : all.insert_first_value("v", double(r.v), nullptr);
  }
  // Python's json module takes every one of them as a float, and jq as valid JSON.
  {
    const std::string file = temp_file(dump(all, 0, true));
    const std::string out = run(std::string(TAVREL_PYTHON) +
                                " -c 'import json,sys\nprint(\" \".join(type(v).__name__ for v in "
                                "json.load(open(sys.argv[1]))[\"v\"]))' " + file);
    const std::string jq = run("jq -c .v " + file + " >/dev/null && echo valid");
    std::remove(file.c_str());
    std::string want;
    for (std::size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
      want += i ? " float" : "float";
    EXPECT_EQ(want + "\n", out);
    EXPECT_EQ("valid\n", jq);
  }

  // Python's float() is the oracle: every written double parses to the same bits.
  std::mt19937_64 rng(12345);
  std::string json = "{\"v\": [";
  std::string hexes;
  portable_storage ps;
  portable_storage::harray arr = nullptr;
  for (int i = 0; i < 300; ++i)
  {
    double v;
    std::uint64_t bits = rng();
    std::memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v))
      continue;
    if (i % 3 == 0)
      v = double(rng() % 100000) / 1000.0;
    arr = arr ? (ps.insert_next_value(arr, double(v)), arr) : ps.insert_first_value("v", double(v), nullptr);
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%a\n", v);
    hexes += buf;
  }
  const std::string text = dump(ps, 0, false);
  const std::string file = temp_file(text);
  const std::string out = run(std::string(TAVREL_PYTHON) +
                              " -c 'import json,sys\nfor v in json.load(open(sys.argv[1]))[\"v\"]: print(float(v).hex())' " +
                              file);
  std::remove(file.c_str());
  // C's %a and Python's float.hex() agree on finite values except for zero
  // and the form of the leading digit; compare values, not text.
  std::istringstream want(hexes), got(out);
  std::string w, g;
  int n = 0;
  while (std::getline(want, w))
  {
    ASSERT_TRUE(bool(std::getline(got, g))) << out;
    EXPECT_EQ(std::strtod(w.c_str(), nullptr), std::strtod(g.c_str(), nullptr)) << w << " vs " << g;
    ++n;
  }
  EXPECT_GT(n, 100);
}

TEST(storage_json_writer, escapes)
{
  const struct
  {
    std::string in;
    std::string out;
  } rows[] = {
    {"a/b", "a\\/b"},
    {"q\"b\\s", "q\\\"b\\\\s"},
    {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
    {"\x0b", "\\u000b"},
    {std::string("\0", 1), "\\u0000"},
    {"\x01\x1f", "\\u0001\\u001f"},
    {"\x7f", "\x7f"},
    {"\xc3\xa9", "\xc3\xa9"},
    {"plain", "plain"},
  };
  for (const auto& r : rows)
  {
    portable_storage ps;
    ps.set_value(r.in, std::string(r.in), nullptr);
    EXPECT_EQ("{  \"" + r.out + "\": \"" + r.out + "\"}", dump(ps, 0, false));
  }
}

// Each byte that needs an escape is found wherever it lies in a long string,
// whatever its place within a word, and the text reads back to the same bytes.
TEST(storage_json_writer, escapes_anywhere_in_long_strings)
{
  const auto escaped = [](unsigned char c) -> std::string {
    switch (c)
    {
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    case '"': return "\\\"";
    case '/': return "\\/";
    case '\\': return "\\\\";
    }
    if (c < 0x20)
    {
      char u[7];
      std::snprintf(u, sizeof(u), "\\u%04x", unsigned(c));
      return u;
    }
    return std::string(1, char(c));
  };
  const unsigned char probes[] = {0x00, 0x01, 0x0b, 0x1f, 0x20, '"', '/', '\\', 0x2e, 0x30, 0x5b, 0x7f, 0x80, 0xa2, 0xdc, 0xff};
  for (std::size_t len = 1; len <= 40; ++len)
    for (std::size_t at = 0; at < len; ++at)
      for (const unsigned char c : probes)
      {
        std::string in(len, 'x');
        in[at] = char(c);
        std::string expect = "{  \"s\": \"";
        for (const char b : in)
          expect += escaped(static_cast<unsigned char>(b));
        expect += "\"}";
        portable_storage ps;
        ps.set_value("s", std::string(in), nullptr);
        const std::string text = dump(ps, 0, false);
        ASSERT_EQ(expect, text) << "length " << len << ", byte " << unsigned(c) << " at " << at;
        portable_storage back;
        ASSERT_TRUE(back.load_from_json(text));
        std::string read;
        ASSERT_TRUE(back.get_value("s", read, nullptr));
        ASSERT_EQ(in, read) << "length " << len << ", byte " << unsigned(c) << " at " << at;
      }
}

TEST(storage_json_writer, python_parses_ascii_output)
{
  portable_storage ps;
  std::string all_ascii;
  for (int c = 0; c < 128; ++c)
    all_ascii += char(c);
  ps.set_value("ascii", std::string(all_ascii), nullptr);
  ps.set_value("neg", std::int64_t(-9223372036854775807ll - 1), nullptr);
  ps.set_value("max", std::uint64_t(18446744073709551615ull), nullptr);
  ps.set_value("d", 0.1, nullptr);
  auto sec = ps.open_section("sec", nullptr, true);
  ps.set_value("t", true, sec);
  portable_storage::hsection e = nullptr;
  auto l = ps.insert_first_section("list", e, sec);
  ps.set_value("x", std::string("/"), e);
  ps.insert_next_section(l, e);
  for (bool newlines : {true, false})
  {
    const std::string file = temp_file(dump(ps, 0, newlines));
    EXPECT_EQ("", run(std::string(TAVREL_PYTHON) + " -m json.tool " + file + " > /dev/null"));
    const std::string check =
      "import json,sys\n"
      "d=json.load(open(sys.argv[1]))\n"
      "assert d['ascii']==''.join(map(chr,range(128))), repr(d['ascii'])\n"
      "assert d['neg']==-2**63 and d['max']==2**64-1 and d['d']==0.1\n"
      "assert d['sec']['t'] is True and d['sec']['list']==[{'x':'/'},{}]\n"
      "print('ok')\n";
    EXPECT_EQ("ok\n", run(std::string(TAVREL_PYTHON) + " -c \"" + check + "\" " + file));
    std::remove(file.c_str());
  }
}

// ------------------------------------------------------------------ reader

namespace
{
  struct read_case
  {
    std::string input;
    bool ok;
    std::string expect; // describe() of the root on success, else a piece of the error log
  };

  void check_reads(const std::vector<read_case>& cases)
  {
    for (const auto& c : cases)
    {
      SCOPED_TRACE(c.input);
      log_capture logs;
      portable_storage ps;
      const bool ok = ps.load_from_json(c.input);
      EXPECT_EQ(c.ok, ok);
      if (c.ok)
        EXPECT_EQ(c.expect, describe(ps.root()));
      else
        EXPECT_TRUE(logs.has("Failed to parse json, what: " + c.expect)) << logs.text();
    }
  }
} // namespace

TEST(storage_json_reader, values)
{
  check_reads({
    {"{}", true, "{}"},
    {" \t\r\n{ \"a\" : 1 } trailing garbage", true, "{a:u64=1}"},
    {"{\"a\":18446744073709551615}", true, "{a:u64=18446744073709551615}"},
    {"{\"a\":18446744073709551616}", false, "Invalid number: 18446744073709551616"},
    {"{\"a\":-9223372036854775808}", true, "{a:i64=-9223372036854775808}"},
    {"{\"a\":-9223372036854775809}", false, "Invalid number: -9223372036854775809"},
    {"{\"a\":-0}", true, "{a:i64=0}"},
    {"{\"a\":1e400}", false, "Invalid number: 1e400"},
    {"{\"a\":-1e-400}", false, "Invalid number: -1e-400"},
    {"{\"a\":[1.5,5e-324]}", true, "{a:[dbl=1.5,dbl=4.9406564584124654e-324]}"},
    {"{\"a\":2.0,\"b\":1e3,\"c\":-1.5E-2}", true, "{a:dbl=2,b:dbl=1000,c:dbl=-0.014999999999999999}"},
    {"{\"a\":007}", true, "{a:u64=7}"},
    {"{\"a\":999999999999999999,\"b\":-999999999999999999}", true,
     "{a:u64=999999999999999999,b:i64=-999999999999999999}"},
    {"{\"a\":1000000000000000000,\"b\":-1000000000000000000}", true,
     "{a:u64=1000000000000000000,b:i64=-1000000000000000000}"},
    {"{\"a\":--5}", true, "{a:i64=0}"},
    {"{\"a\":12+3}", true, "{a:u64=12}"},
    {"{\"a\":1.2.3}", true, "{a:dbl=1.2}"},
    {"{\"a\":1-2}", true, "{a:u64=1}"},
    {"{\"a\":-,}", false, "wrong number in json entry: -,}"},
    {"{\"a\":+1}", false, "Wrong JSON character at: +1}"},
    {"{\"a\":.5}", false, "Wrong JSON character at: .5}"},
    {"{\"a\":TRUE,\"b\":False,\"c\":Null}", true, "{a:bool=true,b:bool=false}"},
    {"{\"a\":nul}", false, "Unknown value keyword nul"},
    {"{\"a\":nan}", false, "Unknown value keyword nan"},
    {"{\"a\":-inf}", false, "wrong number in json entry: -inf}"},
    {"{\"a\":1,\"a\":null}", true, "{a:u64=1}"},
    {"{\"a\":1,}", true, "{a:u64=1}"},
    {"{\"a\":{\"x\":1},\"a\":{\"y\":2}}", true, "{a:obj={x:u64=1,y:u64=2}}"},
    {"{\"a\":{\"x\":1},\"a\":\"s\"}", true, "{a:str=\"s\"}"},
    {"{\"a\":5,\"a\":[1,2]}", true, "{a:[u64=1,u64=2]}"},
    {"{\"a\":5,\"a\":[]}", true, "{a:u64=5}"},
    {"{\"a\":{}}", true, "{a:obj={}}"},
    {"{\"\":1,\"b\":2}", true, "{b:u64=2}"},
    {"{\"\":{}}", false, "Failed to insert new section in json: {}}"},
    {"{\"\":[1]}", false, " failed to insert values section entry"},
    {"{\"\":[\"x\"]}", false, " failed to insert values entry"},
    {"{\"\":[{}]}", false, "failed to create new section"},
    {"{\"a\\u0062\":1,\"ab\":2,\"x\\/y\":{\"z\":1},\"c\\\"\":[1]}", true,
     "{ab:u64=2,c\":[u64=1],x/y:obj={z:u64=1}}"},
    {"{\"b\":1,\"a\":2,\"b\":\"s\"}", true, "{a:u64=2,b:str=\"s\"}"},
  });
}

TEST(storage_json_reader, arrays)
{
  check_reads({
    {"{\"a\":[1,2]}", true, "{a:[u64=1,u64=2]}"},
    {"{\"a\":[-1,-2]}", true, "{a:[i64=-1,i64=-2]}"},
    {"{\"a\":[1.5,2.5]}", true, "{a:[dbl=1.5,dbl=2.5]}"},
    {"{\"a\":[true,false,TRUE]}", true, "{a:[bool=true,bool=false,bool=true]}"},
    {"{\"a\":[\"x\",\"\"]}", true, "{a:[str=\"x\",str=\"\"]}"},
    {"{\"a\":[{\"x\":1},{}]}", true, "{a:[obj={x:u64=1},obj={}]}"},
    {"{\"a\":[1,-1]}", false, "Failed to insert next value"},
    {"{\"a\":[1,1.5]}", false, "Failed to insert next value"},
    {"{\"a\":[1.5,2]}", false, "Failed to insert next value"},
    {"{\"a\":[1,\"x\"]}", false, "Wrong JSON character at: \"x\"]}"},
    {"{\"a\":[true,1]}", false, "Wrong JSON character at: 1]}"},
    {"{\"a\":[{},1]}", false, "Wrong JSON character at: 1]}"},
    {"{\"a\":[1,]}", false, "Wrong JSON character at: ]}"},
    {"{\"a\":[[1]]}", false, "array of array not suppoerted yet :( sorry"},
    {"{\"a\":[null]}", false, "Unknown value keyword null"},
    {"{\"a\":[true,nope]}", false, "Unknown value keyword nope"},
  });
}

namespace
{
  // What the C library's conversions make of a number token the reader takes
  // whole: the stored kind and value, or the error text.
  std::string c_library_reading(const std::string& token)
  {
    const bool is_float = token.find_first_of(".eE") != std::string::npos;
    errno = 0;
    std::ostringstream out;
    if (is_float)
    {
      const double d = std::strtod(token.c_str(), nullptr);
      if (errno == ERANGE && !(std::isfinite(d) && d != 0))
        return "Invalid number: " + token;
      char buf[64];
      std::snprintf(buf, sizeof(buf), "%.17g", d);
      out << "{a:dbl=" << buf << "}";
    }
    else if (token[0] == '-')
    {
      const long long v = std::strtoll(token.c_str(), nullptr, 10);
      if (errno)
        return "Invalid number: " + token;
      out << "{a:i64=" << v << "}";
    }
    else
    {
      const unsigned long long v = std::strtoull(token.c_str(), nullptr, 10);
      if (errno)
        return "Invalid number: " + token;
      out << "{a:u64=" << v << "}";
    }
    return out.str();
  }
} // namespace

// Every number reads as the C library converts it, through whichever path the
// reader takes: limits of each width, zeros, subnormals, range errors and
// tokens the conversion reads only a prefix of.
TEST(storage_json_reader, numbers_read_as_the_c_library_converts_them)
{
  std::vector<std::string> tokens = {
    "0", "-0", "9999999999999999999", "-9999999999999999999", "9223372036854775808",
    "-9223372036854775808", "-9223372036854775809", "1000000000000000000", "-1000000000000000000",
    "18446744073709551615", "18446744073709551616", "00000000000000000000001", "-00000000000000000000001",
    "0.0", "-0.0", "0e5", "0.000e-999", "1.", "-.5", "-.", "1e", "1e+", "1E-", "2.5e+3e4",
    "2.2250738585072011e-308", "2.2250738585072014e-308", "4.9e-324", "2.4703282292062327e-324",
    "2.4703282292062328e-324", "1.7976931348623157e308", "1.7976931348623159e308", "1e-400", "-1e400",
    "9007199254740993", "9007199254740993.0", "123456789012345678901234567890e-10", "0.1", "0.30000000000000004",
    "3.141592653589793238462643383279", "1.00000000000000011102230246251565404236316680908203125",
  };
  std::mt19937_64 rng(20261219);
  const auto digits = [&](std::size_t n) {
    std::string d;
    for (std::size_t i = 0; i < n; ++i)
      d += char('0' + rng() % 10);
    return d;
  };
  for (int i = 0; i < 2500; ++i)
  {
    std::string t = rng() % 3 == 0 ? "-" : "";
    t += digits(1 + rng() % 21);
    if (rng() % 2)
      t += "." + digits(rng() % 20);
    if (rng() % 3 == 0)
      t += std::string(rng() % 2 ? "e" : "E") + (rng() % 2 ? "-" : "+") + std::to_string(rng() % 330);
    tokens.push_back(t);
  }
  // One capture for all tokens, emptied before each: setting one up reconfigures every
  // logger, which cost more than the readings themselves.
  log_capture logs;
  for (const std::string& token : tokens)
  {
    SCOPED_TRACE(token);
    const std::string expect = c_library_reading(token);
    logs.clear();
    portable_storage ps;
    const bool ok = ps.load_from_json("{\"a\":" + token + "}");
    if (expect.rfind("Invalid number: ", 0) == 0)
    {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(logs.has("Failed to parse json, what: " + expect)) << logs.text();
    }
    else
    {
      EXPECT_TRUE(ok);
      EXPECT_EQ(expect, describe(ps.root()));
    }
  }
}

TEST(storage_json_reader, strings)
{
  check_reads({
    {"{\"a\":\"\\u00e9\"}", true, "{a:str=\"\\xc3\\xa9\"}"},
    {"{\"a\":\"\\u20ac\"}", true, "{a:str=\"\\xe2\\x82\\xac\"}"},
    {"{\"a\":\"\\ud83d\\ude00\"}", true, "{a:str=\"\\xed\\xa0\\xbd\\xed\\xb8\\x80\"}"},
    {"{\"a\":\"\\u0041\\u0000\"}", true, "{a:str=\"A\\x00\"}"},
    {"{\"a\":\"\\'\\v\\/\\\\\\\"\\b\\f\\n\\r\\t\"}", true, "{a:str=\"'\\x0b/\\x5c\\x22\\x08\\x0c\\x0a\\x0d\\x09\"}"},
    {"{\"a\":\"\\q\"}", true, "{a:str=\"q\"}"},
    // Quotes and backslashes on each side of an eight-byte step.
    {"{\"a\":\"0123456\\n\"}", true, "{a:str=\"0123456\\x0a\"}"},
    {"{\"a\":\"01234567\\\"89abcdef\\\\\"}", true, "{a:str=\"01234567\\x2289abcdef\\x5c\"}"},
    {"{\"a\":\"0123456789abcdef\\t0123456789abcdefgh\",\"b\":\"012345678\"}", true,
     "{a:str=\"0123456789abcdef\\x090123456789abcdefgh\",b:str=\"012345678\"}"},
    {"{\"a\":\"0123456789abcdefghij", false, "Failed to match string in json entry: \"0123456789abcdefghij"},
    {"{\"a\":\"\\u12", false, "Invalid Unicode escape sequence"},
    {"{\"a\":\"\\u12G4\"}", false, "Bad Unicode encoding"},
    {"{\"a\":\"abc", false, "Failed to match string in json entry: \"abc"},
    {std::string("{\"a\":\"\x01\x00\xff\"}", 11), true, "{a:str=\"\\x01\\x00\\xff\"}"},
  });
  log_capture logs;
  portable_storage ps;
  ps.load_from_json("{\"a\":\"\\q\"}");
  EXPECT_TRUE(logs.has("|Unknown escape sequence :\"\\q\"")) << logs.text();
}

TEST(storage_json_reader, incomplete_and_stray_input_is_refused)
{
  const std::string eoi = "Wrong JSON data: unexpected end of input";
  check_reads({
    {"", false, eoi},
    {"   \r\n", false, eoi},
    {"{", false, eoi},
    {"{\"a\":\"x\"", false, eoi},
    {"{\"a\"", false, eoi},
    {"{\"a\":", false, eoi},
    {"{\"a\":{\"b\":\"x\"", false, eoi},
    {"{\"a\":{   ", false, eoi},
    {"{\"a\":[1,2", false, "wrong number in json entry: 2"},
    {"{\"a\":1", false, "wrong number in json entry: 1"},
    {"{\"a\":true", false, "failed to match word number in json entry: true"},
    {"x{}", false, "Wrong JSON character at: x{}"},
    {"[1]", false, "Wrong JSON character at: [1]"},
    {"\xef\xbb\xbf{}", false, "Wrong JSON character at: \xef\xbb\xbf{}"},
    {"{\"a\" 1}", false, "Wrong JSON character at: 1}"},
    {"{\"a\":1 \"b\":2}", false, "Wrong JSON character at: \"b\":2}"},
    {"{a:1}", false, "Wrong JSON character at: a:1}"},
  });
}

TEST(storage_json_reader, nesting_limit)
{
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i)
      s += i + 1 < depth ? "{\"a\":" : "{";
    for (int i = 0; i < depth; ++i)
      s += "}";
    return s;
  };
  portable_storage ok;
  EXPECT_TRUE(ok.load_from_json(nested(100)));
  log_capture logs;
  portable_storage deep;
  EXPECT_FALSE(deep.load_from_json(nested(101)));
  EXPECT_TRUE(logs.has("Wrong JSON data: recursion limitation (100) exceeded"));

  // Through arrays of objects the same count applies.
  std::string arr = "{";
  for (int i = 1; i < 100; ++i)
    arr += "\"a\":[{";
  for (int i = 1; i < 100; ++i)
    arr += "}]";
  arr += "}";
  portable_storage a;
  EXPECT_TRUE(a.load_from_json(arr));
}

TEST(storage_json, writer_to_reader_round_trip)
{
  portable_storage ps;
  std::string bytes;
  for (int c = 0; c < 256; ++c)
    bytes += char(c);
  ps.set_value("bytes", std::string(bytes), nullptr);
  ps.set_value("key/with\"quote", std::string("v"), nullptr);
  ps.set_value("i", std::int64_t(-5), nullptr);
  ps.set_value("pos", std::int64_t(5), nullptr);
  ps.set_value("u8", std::uint8_t(7), nullptr);
  ps.set_value("d", 0.1, nullptr);
  ps.set_value("whole", 100.0, nullptr);
  ps.set_value("empty", array_entry(std::in_place_type<array_entry_t<std::uint64_t>>), nullptr);
  auto strs = ps.insert_first_value("strs", std::string("\x0b"), nullptr);
  ps.insert_next_value(strs, std::string("\\/"));
  auto sec = ps.open_section("sec", nullptr, true);
  ps.set_value("b", true, sec);

  std::string text;
  ASSERT_TRUE(ps.dump_as_json(text, 0, true));
  portable_storage back;
  ASSERT_TRUE(back.load_from_json(text));
  std::string out;
  ASSERT_TRUE(back.get_value("bytes", out, nullptr));
  EXPECT_EQ(bytes, out);
  // Integers come back as 64-bit entries, a whole double as a double, an
  // empty array as nothing.
  const std::string tail = describe(back.root()).substr(describe(back.root()).find(",d:"));
  EXPECT_EQ(",d:dbl=0.10000000000000001,i:i64=-5,key/with\"quote:str=\"v\",pos:u64=5,sec:obj={b:bool=true},"
            "strs:[str=\"\\x0b\",str=\"\\x5c/\"],u8:u64=7,whole:dbl=100}",
            tail);
}

namespace
{
  struct measures
  {
    double rate = 0;
    double offset = 0;
    double zero = 1;
    std::vector<double> samples;
    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(rate)
      STORAGE_FIELD(offset)
      STORAGE_FIELD(zero)
      STORAGE_FIELD(samples)
    STORAGE_MAP_END()
  };
} // namespace

// A record whose double fields hold whole numbers loads back from its own text:
// the entries stay doubles, so the converters never see an integer for them.
TEST(storage_json, record_with_whole_doubles_round_trip)
{
  const struct
  {
    double rate, offset, zero;
    std::vector<double> samples;
  } rows[] = {
    {100.0, -5.0, 0.0, {100.0, 1.5, -5.0}},
    {1e21, -0.0, 0.0, {0.0}},
    {1111111111111111111111.5, -18446744073709551616.0, 0.0, {2.0, 3.0}},
  };
  for (const auto& r : rows)
  {
    measures in;
    in.rate = r.rate;
    in.offset = r.offset;
    in.zero = r.zero;
    in.samples = r.samples;
    const std::string text = orvik::serialization::store_t_to_json(in);
    measures out;
    out.zero = 7;
    ASSERT_TRUE(orvik::serialization::load_t_from_json(out, text)) << text;
    EXPECT_EQ(0, std::memcmp(&in.rate, &out.rate, sizeof(double))) << text;
    EXPECT_EQ(0, std::memcmp(&in.offset, &out.offset, sizeof(double))) << text;
    EXPECT_EQ(0, std::memcmp(&in.zero, &out.zero, sizeof(double))) << text;
    EXPECT_EQ(in.samples, out.samples) << text;

    portable_storage tree;
    ASSERT_TRUE(tree.load_from_json(text));
    EXPECT_EQ(describe(tree.root()).find("u64"), std::string::npos) << describe(tree.root());
    EXPECT_EQ(describe(tree.root()).find("i64"), std::string::npos) << describe(tree.root());
  }
}
