// Edges of the record bindings: initial state, replacing entries, kinds that
// do not match, key order of both renderings, and repeated reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "log_capture.h"
#include "orvik/serialization/keyvalue_serialization.h"
#include "orvik/struct_init.h"

using namespace orvik::serialization;
using orvik::misc_utils::struct_init;

namespace
{
  struct child
  {
    std::uint32_t n;
    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(n)
    STORAGE_MAP_END()
  };

  // No member initialisers: only struct_init makes it start at zero.
  struct plain
  {
    std::uint64_t height;
    std::uint32_t count;
    bool flag;
    bool on;
    std::string text;
    std::vector<std::uint64_t> numbers;
    child sub;
    storage_entry any;
    unsigned char key[32];

    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(height)
      STORAGE_FIELD(count)
      STORAGE_FIELD(flag)
      STORAGE_FIELD_OPT(on, true)
      STORAGE_FIELD(text)
      STORAGE_FIELD(numbers)
      STORAGE_FIELD(sub)
      STORAGE_FIELD(any)
    STORAGE_MAP_END()
  };

  struct b_then_a
  {
    std::uint64_t b = 2;
    std::uint64_t a = 1;
    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(b)
      STORAGE_FIELD(a)
    STORAGE_MAP_END()
  };

  struct nothing
  {
    STORAGE_MAP_BEGIN()
    STORAGE_MAP_END()
  };
} // namespace

TEST(binding_edges, struct_init_value_initialises)
{
  alignas(struct_init<plain>) unsigned char raw[sizeof(struct_init<plain>)];
  std::memset(raw, 0xAA, sizeof(raw));
  auto* r = new (raw) struct_init<plain>();
  EXPECT_EQ(0u, r->height);
  EXPECT_EQ(0u, r->count);
  EXPECT_FALSE(r->flag);
  EXPECT_FALSE(r->on);
  EXPECT_EQ(0u, r->sub.n);
  for (unsigned char c : r->key)
    EXPECT_EQ(0, c);
  EXPECT_TRUE(r->text.empty());

  // Read from an empty object: plain fields keep that, the optional one takes
  // its default.
  portable_storage ps;
  EXPECT_TRUE(r->load(ps, nullptr));
  EXPECT_EQ(0u, r->height);
  EXPECT_TRUE(r->on);
  r->~struct_init<plain>();
}

TEST(binding_edges, set_value_replaces_whole_entries)
{
  portable_storage ps;
  auto s = ps.open_section("k", nullptr, true);
  ps.set_value("inner", std::uint64_t(1), s);
  EXPECT_TRUE(ps.set_value("k", std::uint32_t(5), nullptr));
  auto* e = ps.find_storage_entry("k", &ps.root());
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(5u, std::get<std::uint32_t>(e->base()));
  EXPECT_EQ(nullptr, ps.open_section("k", nullptr, false));

  EXPECT_FALSE(ps.set_value("", std::uint64_t(1), nullptr));
  EXPECT_EQ(1u, ps.root().m_entry_map.size());
}

TEST(binding_edges, kinds_that_do_not_match_leave_fields_alone)
{
  portable_storage ps;
  ps.set_value("numbers", std::uint64_t(5), nullptr);
  ps.set_value("sub", std::string("x"), nullptr);
  struct_init<plain> r;
  r.numbers = {9};
  r.sub.n = 4;
  log_capture logs("serialization:TRACE,default:TRACE");
  EXPECT_TRUE(r.load(ps, nullptr));
  EXPECT_TRUE(r.numbers.empty());
  EXPECT_EQ(4u, r.sub.n);
  EXPECT_EQ(0u, logs.count("|ERROR|"));
}

TEST(binding_edges, entry_fields_copy_any_kind_whole)
{
  portable_storage ps;
  auto s = ps.open_section("any", nullptr, true);
  ps.set_value("deep", std::string("v"), s);
  struct_init<plain> r;
  ASSERT_TRUE(r.load(ps, nullptr));
  const section* got = std::get_if<section>(&r.any.base());
  ASSERT_NE(nullptr, got);
  EXPECT_EQ("v", std::get<std::string>(got->m_entry_map.at("deep").base()));

  // And back out as the same kind.
  portable_storage out;
  r.store(out, nullptr);
  EXPECT_NE(nullptr, out.open_section("any", nullptr, false));
}

TEST(binding_edges, reading_an_array_twice_gives_it_twice)
{
  portable_storage ps;
  auto a = ps.insert_first_value("numbers", std::uint64_t(1), nullptr);
  ps.insert_next_value(a, std::uint64_t(2));
  struct_init<plain> r;
  ASSERT_TRUE(r.load(ps, nullptr));
  ASSERT_TRUE(r.load(ps, nullptr));
  EXPECT_EQ((std::vector<std::uint64_t>{1, 2}), r.numbers);
}

TEST(binding_edges, renderings_sort_keys)
{
  const b_then_a r;
  EXPECT_EQ("{\r\n  \"a\": 1,\r\n  \"b\": 2\r\n}", store_t_to_json(r));
  const std::string flat = store_t_to_json(r, 0, false);
  EXPECT_LT(flat.find("\"a\""), flat.find("\"b\""));
  EXPECT_EQ(std::string::npos, flat.find('\n'));
  orvik::byte_slice bin;
  ASSERT_TRUE(store_t_to_binary(r, bin));
  const std::string bytes(reinterpret_cast<const char*>(bin.data()), bin.size());
  const std::size_t pa = bytes.find("\x01" "a");
  const std::size_t pb = bytes.find("\x01" "b");
  ASSERT_NE(std::string::npos, pa);
  ASSERT_NE(std::string::npos, pb);
  EXPECT_LT(pa, pb);

  EXPECT_EQ("{\r\n}", store_t_to_json(nothing{}));
  EXPECT_EQ("{}", store_t_to_json(nothing{}, 0, false));
}

TEST(binding_edges, optional_flag_with_default_true)
{
  struct_init<plain> r;
  r.on = true;
  portable_storage a;
  r.store(a, nullptr);
  EXPECT_EQ(nullptr, a.find_storage_entry("on", &a.root()));
  r.on = false;
  portable_storage b;
  r.store(b, nullptr);
  ASSERT_NE(nullptr, b.find_storage_entry("on", &b.root()));
  EXPECT_FALSE(std::get<bool>(b.find_storage_entry("on", &b.root())->base()));
}
