#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "log_capture.h"
#include "orvik/byte_slice.h"
#include "orvik/byte_stream.h"
#include "orvik/storages/portable_storage.h"
#include "orvik/storages/portable_storage_to_bin.h"

using namespace orvik::serialization;
using bytes = std::vector<std::uint8_t>;

namespace
{
  const bytes header = {0x01, 0x11, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01};
  const portable_storage::limits_t http_limits{196608, 196608, 196608};

  // A tiny independent writer for hand-made messages.
  struct msg
  {
    bytes b = header;
    msg& raw(std::initializer_list<std::uint8_t> x)
    {
      b.insert(b.end(), x);
      return *this;
    }
    msg& count(std::uint64_t n) // always the 4-byte form, to differ from the writer
    {
      const std::uint32_t v = std::uint32_t(n << 2 | 2);
      for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
      return *this;
    }
    msg& name(const std::string& n)
    {
      b.push_back(std::uint8_t(n.size()));
      b.insert(b.end(), n.begin(), n.end());
      return *this;
    }
    msg& str(const std::string& s)
    {
      count(s.size());
      b.insert(b.end(), s.begin(), s.end());
      return *this;
    }
  };

  bool load(portable_storage& ps, const bytes& b, const portable_storage::limits_t* limits = nullptr)
  {
    return ps.load_from_binary(orvik::span<const std::uint8_t>(b.data(), b.size()), limits);
  }

  bytes store(portable_storage& ps)
  {
    orvik::byte_stream out;
    EXPECT_TRUE(ps.store_to_binary(out));
    return bytes(out.data(), out.data() + out.size());
  }

  bytes varint(std::uint64_t v)
  {
    orvik::byte_stream out;
    pack_varint(out, v);
    return bytes(out.data(), out.data() + out.size());
  }

  // `levels` object values nested below the root; the innermost optionally
  // holds a string value.
  bytes nested_objects(unsigned levels, bool innermost_string)
  {
    msg m;
    for (unsigned i = 0; i < levels; ++i)
      m.raw({0x04}).name("o").raw({12});
    if (innermost_string)
      m.raw({0x04}).name("s").raw({10}).raw({0x04, 'x'});
    else
      m.raw({0x00});
    return m.b;
  }

  using depth_bytes = std::vector<std::uint8_t>;
  struct depth_leaf
  {
    const char* what;
    depth_bytes body;
    int deepest[3];  // through objects, arrays of sections, arrays in arrays
  };
  // A section below another as an object, in an array of sections, in an array
  // of sections given as an array entry.
  const depth_bytes depth_wrappers[] = {{12}, {0x8C, 0x04}, {13, 0x8C, 0x04}};
  const depth_leaf depth_leaves[] = {
    {"empty object", {12, 0x00}, {30, 18, 15}},
    {"int8", {4, 1}, {31, 18, 15}},
    {"uint64", {5, 1, 2, 3, 4, 5, 6, 7, 8}, {31, 18, 15}},
    {"bool", {11, 1}, {31, 18, 15}},
    {"string", {10, 0x04, 'x'}, {30, 18, 15}},
    {"uint64 array", {0x85, 0x04, 1, 2, 3, 4, 5, 6, 7, 8}, {30, 18, 15}},
    {"empty uint64 array", {0x85, 0x00}, {30, 18, 15}},
    {"bool array", {0x8B, 0x04, 1}, {30, 18, 15}},
    {"string array", {0x8A, 0x04, 0x04, 'x'}, {29, 17, 14}},
    {"section array", {0x8C, 0x04, 0x00}, {29, 17, 14}},
    {"empty array of arrays", {0x8D, 0x00}, {30, 18, 15}},
    {"nested uint64 array", {13, 0x85, 0x04, 1, 2, 3, 4, 5, 6, 7, 8}, {30, 18, 15}},
    {"nested string array", {13, 0x8A, 0x04, 0x04, 'x'}, {29, 17, 14}},
    {"nested section array", {13, 0x8C, 0x04, 0x00}, {29, 17, 14}},
  };
  // levels sections below the root, each reached through the wrapper; the
  // innermost holds the leaf.
  depth_bytes depth_message(unsigned levels, const depth_bytes& wrapper, const depth_bytes& leaf)
  {
    depth_bytes m = header;
    for (unsigned i = 0; i < levels; ++i)
    {
      m.insert(m.end(), {0x04, 1, 'o'});
      m.insert(m.end(), wrapper.begin(), wrapper.end());
    }
    m.insert(m.end(), {0x04, 1, 'x'});
    m.insert(m.end(), leaf.begin(), leaf.end());
    return m;
  }
} // namespace

TEST(storage_binary, empty_tree)
{
  portable_storage ps;
  const bytes expected = {0x01, 0x11, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x00};
  EXPECT_EQ(expected, store(ps));

  portable_storage back;
  back.set_value("stale", true, nullptr);
  EXPECT_TRUE(load(back, expected));
  EXPECT_TRUE(back.root().m_entry_map.empty());

  orvik::byte_slice slice;
  EXPECT_TRUE(ps.store_to_binary(slice, 16384));
  EXPECT_EQ(expected, bytes(slice.begin(), slice.end()));
}

TEST(storage_binary, header_checks)
{
  portable_storage ps;
  for (std::size_t n = 0; n <= 9; ++n)
    EXPECT_FALSE(load(ps, bytes(header.begin(), header.begin() + n))) << n;
  bytes v2 = header;
  v2[8] = 2;
  v2.push_back(0);
  EXPECT_FALSE(load(ps, v2));
  bytes sig = header;
  sig[1] = 0x12;
  sig.push_back(0);
  EXPECT_FALSE(load(ps, sig));
  bytes trailing = header;
  trailing.insert(trailing.end(), {0x00, 0xde, 0xad});
  EXPECT_TRUE(load(ps, trailing));
}

TEST(storage_binary, varint_boundaries)
{
  const struct
  {
    std::uint64_t v;
    bytes b;
  } rows[] = {
    {0, {0x00}},
    {63, {0xFC}},
    {64, {0x01, 0x01}},
    {16383, {0xFD, 0xFF}},
    {16384, {0x02, 0x00, 0x01, 0x00}},
    {1073741823, {0xFE, 0xFF, 0xFF, 0xFF}},
    {1073741824, {0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
    {4611686018427387903ull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(r.b, varint(r.v)) << r.v;
  orvik::byte_stream out;
  EXPECT_THROW(pack_varint(out, 4611686018427387904ull), std::runtime_error);

  // Lengths through the whole writer and reader: 63 and 64 byte strings.
  for (std::size_t len : {63u, 64u, 16383u, 16384u})
  {
    portable_storage ps;
    ps.set_value("s", std::string(len, 'q'), nullptr);
    const bytes b = store(ps);
    const bytes len_bytes = varint(len);
    ASSERT_TRUE(std::equal(len_bytes.begin(), len_bytes.end(), b.begin() + 9 + 1 + 2 + 1)) << len;
    portable_storage back;
    ASSERT_TRUE(load(back, b));
    std::string s;
    ASSERT_TRUE(back.get_value("s", s, nullptr));
    EXPECT_EQ(len, s.size());
  }

  // Non-minimal forms are read: 5 as an 8-byte varint.
  portable_storage ps;
  msg m;
  m.raw({0x04}).name("n").raw({10}).raw({0x17, 0, 0, 0, 0, 0, 0, 0}).raw({'a', 'b', 'c', 'd', 'e'});
  ASSERT_TRUE(load(ps, m.b));
  std::string s;
  ASSERT_TRUE(ps.get_value("n", s, nullptr));
  EXPECT_EQ("abcde", s);
}

TEST(storage_binary, exact_layout_and_order)
{
  portable_storage ps;
  ps.set_value("b", std::uint32_t(1), nullptr);
  ps.set_value("a", std::int8_t(-2), nullptr);
  ps.set_value("c", true, nullptr);
  auto arr = ps.insert_first_value("d", std::uint16_t(0x0102), nullptr);
  ps.insert_next_value(arr, std::uint16_t(0x0304));
  bytes expected = header;
  expected.insert(expected.end(), {0x10,                                     // 4 entries
                                   0x01, 'a', 0x04, 0xFE,                    // int8 -2
                                   0x01, 'b', 0x06, 0x01, 0x00, 0x00, 0x00,  // uint32 1
                                   0x01, 'c', 0x0B, 0x01,                    // bool
                                   0x01, 'd', 0x87, 0x08, 0x02, 0x01, 0x04, 0x03}); // uint16[2]
  EXPECT_EQ(expected, store(ps));
}

TEST(storage_binary, round_trip_every_kind)
{
  portable_storage ps;
  ps.set_value("u64", std::uint64_t(0x0102030405060708ull), nullptr);
  ps.set_value("u32", std::uint32_t(0xdeadbeef), nullptr);
  ps.set_value("u16", std::uint16_t(65535), nullptr);
  ps.set_value("u8", std::uint8_t(200), nullptr);
  ps.set_value("i64", std::int64_t(-9), nullptr);
  ps.set_value("i32", std::int32_t(-2147483647 - 1), nullptr);
  ps.set_value("i16", std::int16_t(-300), nullptr);
  ps.set_value("i8", std::int8_t(-128), nullptr);
  ps.set_value("d", 2.5, nullptr);
  ps.set_value("t", true, nullptr);
  ps.set_value("s", std::string("\0bin\xff", 5), nullptr);
  auto sec = ps.open_section("sec", nullptr, true);
  ps.set_value("inner", std::string("x"), sec);
  portable_storage::hsection e = nullptr;
  auto secs = ps.insert_first_section("secs", e, nullptr);
  ps.set_value("k", std::uint64_t(1), e);
  ps.insert_next_section(secs, e);
  auto bools = ps.insert_first_value("bools", true, nullptr);
  ps.insert_next_value(bools, false);
  auto dbl = ps.insert_first_value("dbl", 1.5, nullptr);
  ps.insert_next_value(dbl, -0.25);
  auto strs = ps.insert_first_value("strs", std::string(""), nullptr);
  ps.insert_next_value(strs, std::string("yz"));
  ps.set_value("empty_aoa", array_entry(std::in_place_type<array_entry_t<array_entry>>), nullptr);

  const bytes first = store(ps);
  portable_storage back;
  ASSERT_TRUE(load(back, first));
  EXPECT_EQ(first, store(back));
  double d = 0;
  ASSERT_TRUE(back.get_value("d", d, nullptr));
  EXPECT_EQ(2.5, d);
  std::int64_t i8 = 0;
  ASSERT_TRUE(back.get_value("i8", i8, nullptr));
  EXPECT_EQ(-128, i8);
}

TEST(storage_binary, names)
{
  const std::string long_name(255, 'n');
  msg m;
  m.raw({0x04}).name(long_name).raw({0x08, 0x07});
  portable_storage ps;
  ASSERT_TRUE(load(ps, m.b));
  orvik::byte_stream out;
  EXPECT_FALSE(ps.store_to_binary(out));

  portable_storage ok;
  ok.set_value(std::string(254, 'n'), true, nullptr);
  EXPECT_TRUE(ok.store_to_binary(out));

  msg dup;
  dup.raw({0x08}).name("a").raw({0x08, 1}).name("a").raw({0x08, 2});
  EXPECT_FALSE(load(ps, dup.b));
  msg noname;
  noname.raw({0x04, 0x00});
  EXPECT_FALSE(load(ps, noname.b));
}

// Names need not come in order: the tree still holds them sorted, a repeated name is
// refused wherever it comes, and a failed load keeps only the entries read whole.
TEST(storage_binary, names_out_of_order)
{
  msg unsorted;
  unsorted.raw({0x0c}).name("c").raw({0x08, 3}).name("a").raw({0x08, 1}).name("b").raw({0x08, 2});
  portable_storage ps;
  ASSERT_TRUE(load(ps, unsorted.b));
  std::string names;
  for (const auto& e : ps.root().m_entry_map)
    names += e.first;
  EXPECT_EQ("abc", names);
  msg sorted;
  sorted.raw({0x0c}).name("a").raw({0x08, 1}).name("b").raw({0x08, 2}).name("c").raw({0x08, 3});
  EXPECT_EQ(store(ps), [&] {
    portable_storage again;
    EXPECT_TRUE(load(again, sorted.b));
    return store(again);
  }());

  msg dup_late;
  dup_late.raw({0x0c}).name("b").raw({0x08, 1}).name("c").raw({0x08, 2}).name("b").raw({0x08, 3});
  EXPECT_FALSE(load(ps, dup_late.b));

  msg truncated;
  truncated.raw({0x08}).name("a").raw({0x08, 1}).name("b").raw({10}).count(5).raw({'x'});
  EXPECT_FALSE(load(ps, truncated.b));
  ASSERT_EQ(1u, ps.root().m_entry_map.size());
  EXPECT_EQ("a", ps.root().m_entry_map.begin()->first);
}

TEST(storage_binary, malformed_values)
{
  const struct
  {
    const char* what;
    bytes body;
    bool ok;
  } rows[] = {
    {"bool 1", {0x04, 1, 'b', 11, 1}, true},
    {"bool 2", {0x04, 1, 'b', 11, 2}, false},
    {"unknown type 0", {0x04, 1, 'x', 0}, false},
    {"unknown type 14", {0x04, 1, 'x', 14}, false},
    {"unknown array code", {0x04, 1, 'x', 0x80, 0x00}, false},
    {"short uint32", {0x04, 1, 'x', 6, 1, 2}, false},
    {"missing varint", {0x04, 1, 'x', 10}, false},
    {"string past end", {0x04, 1, 'x', 10, 0x0C, 'a'}, false},
    {"too big string length", {0x04, 1, 'x', 10, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20}, false},
    {"count past end", {0x08, 1, 'x', 8, 1}, false},
    {"13 then 0x85", {0x04, 1, 'x', 13, 0x85, 0x04, 1, 0, 0, 0, 0, 0, 0, 0}, true},
    {"13 then 0x05", {0x04, 1, 'x', 13, 0x05, 1, 0, 0, 0, 0, 0, 0, 0}, false},
    {"array of arrays, empty", {0x04, 1, 'x', 0x8D, 0x00}, true},
    {"array of arrays, one", {0x04, 1, 'x', 0x8D, 0x04, 0x80 | 8, 0x00}, false},
    {"u64 array count above bytes", {0x04, 1, 'x', 0x85, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}, false},
    // An empty string takes one byte, so ten of them fit in ten.
    {"10 empty strings, 10 left", {0x04, 1, 'x', 0x8A, 0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
    {"10 empty strings, 9 left", {0x04, 1, 'x', 0x8A, 0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
    {"short strings last", {0x04, 1, 'x', 0x8A, 0x08, 0x04, 'a', 0x00}, true},
  };
  for (const auto& r : rows)
  {
    bytes b = header;
    b.insert(b.end(), r.body.begin(), r.body.end());
    portable_storage ps;
    EXPECT_EQ(r.ok, load(ps, b)) << r.what;
  }

  // The 13-then-0x85 form is an ordinary array.
  bytes b = header;
  b.insert(b.end(), {0x04, 1, 'x', 13, 0x85, 0x04, 9, 0, 0, 0, 0, 0, 0, 0});
  portable_storage ps;
  ASSERT_TRUE(load(ps, b));
  std::uint64_t v = 0;
  ASSERT_NE(nullptr, ps.get_first_value("x", v, nullptr));
  EXPECT_EQ(9u, v);
}

TEST(storage_binary, array_of_arrays_is_written)
{
  portable_storage ps;
  array_entry outer(std::in_place_type<array_entry_t<array_entry>>);
  auto& lists = std::get<array_entry_t<array_entry>>(outer.base()).m_values;
  lists.emplace_back(std::in_place_type<array_entry_t<std::uint8_t>>);
  std::get<array_entry_t<std::uint8_t>>(lists.back().base()).m_values = {7};
  ps.set_value("x", std::move(outer), nullptr);
  bytes expected = header;
  expected.insert(expected.end(), {0x04, 1, 'x', 0x8D, 0x04, 0x88, 0x04, 7});
  EXPECT_EQ(expected, store(ps));
  portable_storage back;
  EXPECT_FALSE(load(back, expected));
}

TEST(storage_binary, depth_limit)
{
  portable_storage ps;
  EXPECT_TRUE(load(ps, nested_objects(31, false)));
  EXPECT_FALSE(load(ps, nested_objects(32, false)));
  EXPECT_TRUE(load(ps, nested_objects(30, true)));
  EXPECT_FALSE(load(ps, nested_objects(31, true)));

  // Through arrays of sections each level costs five.
  auto nested_arrays = [](unsigned levels) {
    msg m;
    for (unsigned i = 0; i < levels; ++i)
      m.raw({0x04}).name("a").raw({0x8C, 0x04});
    m.raw({0x00});
    return m.b;
  };
  // Root at 1, level k at 1 + 5k, its count read reaches 5k + 5 <= 99.
  EXPECT_TRUE(load(ps, nested_arrays(18)));
  EXPECT_FALSE(load(ps, nested_arrays(19)));
}

// Every kind of value has its own nesting cost; the deepest input that loads
// is the same for each kind as it has always been.
TEST(storage_binary, depth_limit_for_every_kind)
{
  for (const depth_leaf& leaf : depth_leaves)
    for (std::size_t w = 0; w < 3; ++w)
    {
      const unsigned deepest = unsigned(leaf.deepest[w]);
      portable_storage ps;
      EXPECT_TRUE(load(ps, depth_message(deepest, depth_wrappers[w], leaf.body))) << leaf.what << " " << w;
      log_capture logs;
      EXPECT_FALSE(load(ps, depth_message(deepest + 1, depth_wrappers[w], leaf.body))) << leaf.what << " " << w;
      EXPECT_TRUE(logs.has("recursion limitation (100) exceeded")) << leaf.what << " " << w;
    }
}

TEST(storage_binary, http_limits)
{
  const std::size_t limit = 196608;
  auto strings_fit = [&](std::size_t total) {
    msg m;
    m.count(2).name("arr").raw({0x8A}).count(total - 1);
    for (std::size_t i = 0; i + 1 < total; ++i)
      m.raw({0x04, 'x'});
    m.name("s").raw({10, 0x04, 'y'});
    return m.b;
  };
  portable_storage ps;
  EXPECT_TRUE(load(ps, strings_fit(limit), &http_limits));
  EXPECT_FALSE(load(ps, strings_fit(limit + 1), &http_limits));
  EXPECT_TRUE(load(ps, strings_fit(limit + 1), nullptr));

  auto objects = [](std::size_t in_array) {
    msg m;
    m.count(2).name("arr").raw({0x8C}).count(in_array - 1);
    for (std::size_t i = 0; i + 1 < in_array; ++i)
      m.raw({0x00});
    m.name("o").raw({12, 0x00});
    return m.b;
  };
  EXPECT_TRUE(load(ps, objects(limit), &http_limits));
  EXPECT_FALSE(load(ps, objects(limit + 1), &http_limits));

  auto fields = [](std::size_t total) {
    // One child with total - 1 entries: every section's entries count.
    msg m;
    m.count(1).name("o").raw({12}).count(total - 1);
    for (std::size_t i = 0; i + 1 < total; ++i)
    {
      const std::string n = std::to_string(i);
      m.name(n).raw({8, 0});
    }
    return m.b;
  };
  EXPECT_TRUE(load(ps, fields(limit), &http_limits));
  EXPECT_FALSE(load(ps, fields(limit + 1), &http_limits));
}

TEST(storage_binary, failure_messages)
{
  const std::size_t limit = 196608;
  auto many_strings = [](std::size_t n) {
    msg m;
    m.count(1).name("a").raw({0x8A}).count(n);
    for (std::size_t i = 0; i < n; ++i)
      m.raw({0x00});
    return m.b;
  };
  auto many_objects = [](std::size_t n) {
    msg m;
    m.count(1).name("a").raw({0x8C}).count(n);
    for (std::size_t i = 0; i < n; ++i)
      m.raw({0x00});
    return m.b;
  };
  auto many_fields = [](std::size_t n) {
    msg m;
    m.count(n);
    for (std::size_t i = 0; i < n; ++i)
      m.name(std::to_string(i)).raw({8, 0});
    return m.b;
  };
  bytes v2 = header;
  v2[8] = 2;
  v2.push_back(0);
  const struct
  {
    bytes in;
    const portable_storage::limits_t* limits;
    std::string log;
  } rows[] = {
    {bytes(header.begin(), header.begin() + 5), nullptr,
     "portable_storage: wrong binary format, packet size = 5 less than expected sizeof(storage_block_header)=9"},
    {header, nullptr, "Exception at [portable_storage::load_from_binary], what=throwable_buffer_reader: sz==0"},
    {v2, nullptr, "portable_storage: wrong binary format - unknown format ver = 2"},
    {msg().raw({0x08}).name("a").raw({8, 1}).name("a").raw({8, 2}).b, nullptr, "duplicate key: a"},
    {msg().raw({0x04}).name("b").raw({11, 2}).b, nullptr, "Invalid bool value 2"},
    {msg().raw({0x04}).name("x").raw({0x8D, 0x04, 0x88, 0x00}).b, nullptr, "Reading array entry is not supported"},
    {msg().raw({0x04}).name("x").raw({13, 0x05}).b, nullptr, "wrong type sequenses"},
    {msg().raw({0x04}).name("x").raw({14}).b, nullptr, "unknown entry_type code = 14"},
    {msg().raw({0x04}).name("x").raw({6, 1}).b, nullptr, " attempt to read 4 bytes from buffer with 1 bytes remained"},
    {msg().raw({0x04}).name("x").raw({0x85, 0x08, 1}).b, nullptr, "Size sanity check failed"},
    {msg().raw({0x04, 0x00}).b, nullptr, "Section name is missing"},
    {nested_objects(32, false), nullptr, "Wrong blob data in portable storage: recursion limitation (100) exceeded"},
    {many_strings(limit + 1), &http_limits, "Too many strings"},
    {many_objects(limit + 1), &http_limits, "Too many objects"},
    {many_fields(limit + 1), &http_limits, "Too many object fields"},
  };
  for (const auto& r : rows)
  {
    log_capture logs;
    portable_storage ps;
    EXPECT_FALSE(load(ps, r.in, r.limits)) << r.log;
    EXPECT_TRUE(logs.has(r.log)) << logs.text();
  }
  for (const auto& ok : {many_strings(limit), many_objects(limit), many_fields(limit)})
  {
    portable_storage ps;
    EXPECT_TRUE(load(ps, ok, &http_limits));
  }

  log_capture logs;
  portable_storage ps;
  const std::string long_name(255, 'n');
  ASSERT_TRUE(load(ps, msg().raw({0x04}).name(long_name).raw({8, 7}).b));
  orvik::byte_stream out;
  EXPECT_FALSE(ps.store_to_binary(out));
  EXPECT_TRUE(logs.has("Exception at [portable_storage::store_to_binary], what=storage_entry_name is too long: 255, val: " +
                       long_name));
}

// A long bool array reads, copies and writes back element for element; a copy
// grows on its own.
TEST(storage_binary, long_bool_array)
{
  msg m;
  m.raw({0x04}).name("flags").raw({0x8B}).count(300);
  for (int i = 0; i < 300; ++i)
    m.raw({std::uint8_t(i % 3 == 0)});
  portable_storage ps;
  ASSERT_TRUE(load(ps, m.b));
  portable_storage copy = ps;
  bool v = false;
  auto a = copy.get_first_value("flags", v, nullptr);
  ASSERT_NE(nullptr, a);
  int seen = 0;
  do
  {
    EXPECT_EQ(seen % 3 == 0, v) << seen;
    ++seen;
  } while (copy.get_next_value(a, v));
  EXPECT_EQ(300, seen);
  ASSERT_TRUE(copy.insert_next_value(a, true));

  bytes expected = header;
  // The writer takes the two-byte count form for 300.
  expected.insert(expected.end(), {0x04, 0x05, 'f', 'l', 'a', 'g', 's', 0x8B, 0xB1, 0x04});
  for (int i = 0; i < 300; ++i)
    expected.push_back(std::uint8_t(i % 3 == 0));
  EXPECT_EQ(expected, store(ps));
  expected[header.size() + 8] = 0xB5;  // 301 elements
  expected.push_back(1);
  EXPECT_EQ(expected, store(copy));
}

// Sections of one read share memory; each stays whole after the tree it came
// from is gone, whether moved out, copied or changed.
TEST(storage_binary, sections_outlive_their_tree)
{
  constexpr int sections = 3000;  // more than one shared chunk's worth
  msg m;
  m.raw({0x04}).name("list").raw({0x8C}).count(sections);
  for (int i = 0; i < sections; ++i)
  {
    m.raw({0x08}).name("id").raw({0x06});
    for (int k = 0; k < 4; ++k)
      m.raw({std::uint8_t(std::uint32_t(i) >> (8 * k))});
    m.name("text").raw({10}).str("entry " + std::to_string(i) + " with a text too long to sit inline");
  }
  std::vector<section> kept;
  {
    portable_storage ps;
    ASSERT_TRUE(load(ps, m.b));
    auto& list = std::get<array_entry_t<section>>(std::get<array_entry>(ps.root().m_entry_map.at("list").base()).base());
    ASSERT_EQ(std::size_t(sections), list.m_values.size());
    kept.push_back(std::move(list.m_values[0]));
    kept.push_back(list.m_values[sections / 2]);
    kept.push_back(std::move(list.m_values[sections - 1]));
    // Growth and erasure after the read take blocks of their own.
    for (int k = 0; k < 40; ++k)
      kept[2].m_entry_map["added" + std::to_string(k)] = storage_entry(std::uint64_t(k));
    kept[2].m_entry_map.erase("id");
    kept[2].m_entry_map["a"] = storage_entry(std::string("first name now"));
  }
  const int ids[] = {0, sections / 2, sections - 1};
  for (int j = 0; j < 3; ++j)
  {
    const auto& entries = kept[std::size_t(j)].m_entry_map;
    EXPECT_EQ("entry " + std::to_string(ids[j]) + " with a text too long to sit inline",
              std::get<std::string>(entries.at("text").base()));
    if (j < 2)
    {
      EXPECT_EQ(std::uint32_t(ids[j]), std::get<std::uint32_t>(entries.at("id").base()));
    }
  }
  const auto& changed = kept[2].m_entry_map;
  EXPECT_EQ(0u, changed.count("id"));
  ASSERT_EQ(42u, changed.size());
  EXPECT_EQ("a", changed.begin()->first);
  EXPECT_EQ(std::uint64_t(39), std::get<std::uint64_t>(changed.at("added39").base()));
}
