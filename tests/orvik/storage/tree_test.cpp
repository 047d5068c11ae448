#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "orvik/storages/portable_storage.h"

using namespace orvik::serialization;
using hsection = portable_storage::hsection;

namespace
{
  template<typename T>
  bool holds(portable_storage& ps, const std::string& name, hsection parent = nullptr)
  {
    storage_entry* e = ps.find_storage_entry(name, parent ? parent : &ps.root());
    return e && std::holds_alternative<T>(e->base());
  }

  template<typename T>
  bool holds_array_of(portable_storage& ps, const std::string& name)
  {
    storage_entry* e = ps.find_storage_entry(name, &ps.root());
    if (!e)
      return false;
    auto* a = std::get_if<array_entry>(&e->base());
    return a && std::holds_alternative<array_entry_t<T>>(a->base());
  }

  template<typename T>
  std::size_t array_size(portable_storage& ps, const std::string& name)
  {
    storage_entry* e = ps.find_storage_entry(name, &ps.root());
    return std::get<array_entry_t<T>>(std::get<array_entry>(e->base()).base()).m_values.size();
  }
} // namespace

TEST(storage_tree, open_section)
{
  portable_storage ps;
  hsection a = ps.open_section("a", nullptr, true);
  ASSERT_NE(nullptr, a);
  EXPECT_TRUE(ps.set_value("x", std::uint64_t(1), a));
  EXPECT_EQ(a, ps.open_section("a", nullptr, true));
  EXPECT_EQ(a, ps.open_section("a", nullptr, false));
  EXPECT_EQ(nullptr, ps.open_section("missing", nullptr, false));

  ps.set_value("n", std::uint64_t(5), nullptr);
  EXPECT_EQ(nullptr, ps.open_section("n", nullptr, false));
  EXPECT_TRUE(holds<std::uint64_t>(ps, "n"));
  hsection n = ps.open_section("n", nullptr, true);
  ASSERT_NE(nullptr, n);
  EXPECT_TRUE(n->m_entry_map.empty());
  EXPECT_TRUE(holds<section>(ps, "n"));
  EXPECT_EQ(nullptr, ps.open_section("", nullptr, true));
}

TEST(storage_tree, insert_new_section_and_entry)
{
  portable_storage ps;
  EXPECT_EQ(nullptr, ps.insert_new_section("a", nullptr));
  EXPECT_EQ(nullptr, ps.insert_new_section("", &ps.root()));
  hsection a = ps.insert_new_section("a", &ps.root());
  ASSERT_NE(nullptr, a);
  ps.set_value("k", true, a);
  EXPECT_EQ(a, ps.insert_new_section("a", &ps.root()));
  EXPECT_EQ(1u, a->m_entry_map.size());

  ps.set_value("s", std::string("x"), nullptr);
  EXPECT_EQ(nullptr, ps.insert_new_section("s", &ps.root()));
  EXPECT_TRUE(holds<std::string>(ps, "s"));

  storage_entry* e = ps.insert_new_entry_get_storage_entry("s", &ps.root(), std::uint64_t(7));
  ASSERT_NE(nullptr, e);
  EXPECT_EQ("x", std::get<std::string>(e->base()));
  EXPECT_EQ(nullptr, ps.insert_new_entry_get_storage_entry("", &ps.root(), std::uint64_t(7)));
  EXPECT_EQ(nullptr, ps.insert_new_entry_get_storage_entry("z", nullptr, std::uint64_t(7)));

  storage_entry copy;
  EXPECT_TRUE(ps.get_value("a", copy, nullptr));
  EXPECT_TRUE(std::holds_alternative<section>(copy.base()));
  EXPECT_FALSE(ps.get_value("nope", copy, nullptr));
}

TEST(storage_tree, section_arrays)
{
  portable_storage ps;
  hsection s = nullptr;
  portable_storage::harray arr = ps.insert_first_section("list", s, nullptr);
  ASSERT_NE(nullptr, arr);
  ps.set_value("i", std::uint64_t(0), s);
  for (std::uint64_t i = 1; i < 3; ++i)
  {
    ASSERT_TRUE(ps.insert_next_section(arr, s));
    ps.set_value("i", std::uint64_t(i), s);
  }

  hsection walk = nullptr;
  portable_storage::harray h = ps.get_first_section("list", walk, nullptr);
  ASSERT_EQ(arr, h);
  for (std::uint64_t i = 0; i < 3; ++i)
  {
    if (i)
    {
      ASSERT_TRUE(ps.get_next_section(h, walk));
    }
    std::uint64_t v = 99;
    ASSERT_TRUE(ps.get_value("i", v, walk));
    EXPECT_EQ(i, v);
  }
  EXPECT_FALSE(ps.get_next_section(h, walk));
  EXPECT_EQ(nullptr, walk);
  EXPECT_FALSE(ps.get_next_section(nullptr, walk));

  // Starting again empties the array and leaves one fresh section.
  ASSERT_EQ(arr, ps.insert_first_section("list", s, nullptr));
  EXPECT_TRUE(s->m_entry_map.empty());
  ASSERT_NE(nullptr, ps.get_first_section("list", walk, nullptr));
  EXPECT_FALSE(ps.get_next_section(h, walk));

  // A scalar or an array of another kind is replaced.
  ps.set_value("num", std::uint64_t(3), nullptr);
  ASSERT_NE(nullptr, ps.insert_first_section("num", s, nullptr));
  EXPECT_TRUE(holds_array_of<section>(ps, "num"));

  portable_storage::harray u = ps.insert_first_value("u64", std::uint64_t(1), nullptr);
  EXPECT_FALSE(ps.insert_next_section(u, s));
  EXPECT_EQ(nullptr, ps.get_first_section("u64", walk, nullptr));
  ps.insert_first_value("strs", std::string("a"), nullptr);
  EXPECT_EQ(nullptr, ps.get_first_section("strs", walk, nullptr));
  EXPECT_EQ(nullptr, ps.get_first_section("missing", walk, nullptr));
  EXPECT_EQ(nullptr, ps.insert_first_section("", s, nullptr));
}

TEST(storage_tree, empty_section_array_is_not_walked)
{
  portable_storage ps;
  ps.set_value("e", array_entry(std::in_place_type<array_entry_t<section>>), nullptr);
  hsection walk = nullptr;
  EXPECT_EQ(nullptr, ps.get_first_section("e", walk, nullptr));
}

TEST(storage_typed, set_value_replaces_and_moves)
{
  portable_storage ps;
  EXPECT_FALSE(ps.set_value("", std::uint64_t(1), nullptr));
  EXPECT_TRUE(ps.root().m_entry_map.empty());

  std::string text = "a fairly long string that lives on the heap";
  EXPECT_TRUE(ps.set_value("s", std::move(text), nullptr));
  EXPECT_TRUE(text.empty());

  EXPECT_TRUE(ps.set_value("s", std::uint16_t(9), nullptr));
  EXPECT_TRUE(holds<std::uint16_t>(ps, "s"));
  std::string out = "keep";
  EXPECT_THROW(ps.get_value("s", out, nullptr), std::runtime_error);
  EXPECT_EQ("keep", out);

  hsection sec = ps.open_section("sec", nullptr, true);
  ps.set_value("inner", std::uint64_t(1), sec);
  EXPECT_TRUE(ps.set_value("sec", true, nullptr));
  EXPECT_TRUE(holds<bool>(ps, "sec"));

  std::uint64_t absent = 5;
  EXPECT_FALSE(ps.get_value("missing", absent, nullptr));
  EXPECT_EQ(5u, absent);

  ps.set_value("big", std::uint64_t(70000), nullptr);
  std::uint16_t small = 3;
  EXPECT_THROW(ps.get_value("big", small, nullptr), std::runtime_error);
  EXPECT_EQ(3, small);
  hsection child = ps.open_section("child", nullptr, true);
  (void)child;
  EXPECT_THROW(ps.get_value("child", small, nullptr), std::runtime_error);
}

TEST(storage_typed, value_arrays)
{
  portable_storage ps;
  portable_storage::harray a = ps.insert_first_value("a", std::uint64_t(1), nullptr);
  ASSERT_NE(nullptr, a);
  EXPECT_TRUE(ps.insert_next_value(a, std::uint64_t(2)));
  EXPECT_TRUE(ps.insert_next_value(a, std::uint64_t(3)));
  EXPECT_EQ(3u, array_size<std::uint64_t>(ps, "a"));

  EXPECT_EQ(a, ps.insert_first_value("a", std::uint64_t(7), nullptr));
  EXPECT_EQ(1u, array_size<std::uint64_t>(ps, "a"));

  // No conversion on appending: only the exact element type.
  EXPECT_FALSE(ps.insert_next_value(a, std::string("x")));
  EXPECT_FALSE(ps.insert_next_value(a, std::int64_t(1)));
  EXPECT_FALSE(ps.insert_next_value(nullptr, std::uint64_t(1)));
  EXPECT_EQ(1u, array_size<std::uint64_t>(ps, "a"));

  ps.insert_first_value("s", std::string("x"), nullptr);
  ps.insert_first_value("s", std::uint64_t(7), nullptr);
  EXPECT_TRUE(holds_array_of<std::uint64_t>(ps, "s"));
  ps.set_value("scalar", true, nullptr);
  ps.insert_first_value("scalar", std::uint64_t(7), nullptr);
  EXPECT_TRUE(holds_array_of<std::uint64_t>(ps, "scalar"));
  EXPECT_EQ(nullptr, ps.insert_first_value("", std::uint64_t(7), nullptr));

  std::uint64_t v = 11;
  EXPECT_EQ(nullptr, ps.get_first_value("missing", v, nullptr));
  ps.set_value("n", std::uint64_t(1), nullptr);
  EXPECT_EQ(nullptr, ps.get_first_value("n", v, nullptr));
  ps.open_section("sec", nullptr, true);
  EXPECT_EQ(nullptr, ps.get_first_value("sec", v, nullptr));
  ps.set_value("empty", array_entry(std::in_place_type<array_entry_t<double>>), nullptr);
  EXPECT_EQ(nullptr, ps.get_first_value("empty", v, nullptr));
  EXPECT_EQ(11u, v);
}

TEST(storage_typed, walk_converts_each_element_after_moving_the_cursor)
{
  portable_storage ps;
  auto a = ps.insert_first_value("a", std::int64_t(5), nullptr);
  ps.insert_next_value(a, std::int64_t(-1));
  ps.insert_next_value(a, std::int64_t(7));

  for (int pass = 0; pass < 2; ++pass)
  {
    std::uint64_t v = 0;
    ASSERT_EQ(a, ps.get_first_value("a", v, nullptr));
    EXPECT_EQ(5u, v);
    EXPECT_THROW(ps.get_next_value(a, v), std::runtime_error);
    EXPECT_TRUE(ps.get_next_value(a, v));
    EXPECT_EQ(7u, v);
    EXPECT_FALSE(ps.get_next_value(a, v));
    EXPECT_FALSE(ps.get_next_value(a, v));
  }

  auto s = ps.insert_first_value("s", std::string("12"), nullptr);
  ps.insert_next_value(s, std::string("x"));
  std::uint64_t v = 0;
  ASSERT_NE(nullptr, ps.get_first_value("s", v, nullptr));
  EXPECT_EQ(12u, v);
  EXPECT_THROW(ps.get_next_value(s, v), std::runtime_error);

  auto u = ps.insert_first_value("u", std::uint32_t(2147483647), nullptr);
  ps.insert_next_value(u, std::uint32_t(2147483648u));
  std::int32_t i = 0;
  ASSERT_NE(nullptr, ps.get_first_value("u", i, nullptr));
  try
  {
    ps.get_next_value(u, i);
    ADD_FAILURE() << "no throw";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ("uint value overhead: try to set value 2147483648 to type i with max possible value = 2147483647",
                 e.what());
  }
}

TEST(storage_tree, failure_messages)
{
  log_capture logs;
  portable_storage ps;
  ps.set_value("s", std::string("x"), nullptr);
  EXPECT_EQ(nullptr, ps.insert_new_section("s", &ps.root()));
  EXPECT_TRUE(logs.has("Exception at [portable_storage::insert_new_section], what=")) << logs.text();

  portable_storage::hsection out = nullptr;
  auto u = ps.insert_first_value("u", std::uint64_t(1), nullptr);
  EXPECT_FALSE(ps.insert_next_section(u, out));
  EXPECT_TRUE(logs.has("unexpected type(not 'section') in insert_next_section, type: " +
                       std::string(typeid(array_entry_t<std::uint64_t>).name())));

  EXPECT_FALSE(ps.insert_next_value(u, std::string("x")));
  EXPECT_TRUE(logs.has("unexpected type in insert_next_value: " +
                       std::string(typeid(array_entry_t<std::string>).name())));

  logs.clear();
  EXPECT_FALSE(ps.set_value("", true, nullptr));
  EXPECT_FALSE(ps.insert_next_value(nullptr, true));
  EXPECT_EQ(nullptr, ps.insert_new_section("", &ps.root()));
  EXPECT_EQ("", logs.text());
}
