// The entries of a section against std::map as the model: same order, same
// lookups, and entries that stay where they are while others come and go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "orvik/storages/portable_storage.h"

using namespace orvik::serialization;

namespace
{
  std::uint64_t number_of(const storage_entry& e)
  {
    return std::get<std::uint64_t>(e.base());
  }

  void expect_same(const std::map<std::string, std::uint64_t>& model, const section_entries& got)
  {
    ASSERT_EQ(model.size(), got.size());
    auto m = model.begin();
    for (const auto& [name, entry] : got)
    {
      ASSERT_NE(model.end(), m);
      EXPECT_EQ(m->first, name);
      EXPECT_EQ(m->second, number_of(entry));
      ++m;
    }
    // Backwards too, from the end.
    auto r = got.end();
    for (auto it = model.rbegin(); it != model.rend(); ++it)
      EXPECT_EQ(it->first, (--r)->first);
  }

  std::string name_for(std::uint64_t i)
  {
    // Shared prefixes and lengths on both sides of the short-string size.
    return std::string(i % 3 == 0 ? "long_common_prefix_" : "k") + std::to_string(i * 7919 % 100003);
  }
} // namespace

TEST(section_entries, random_inserts_and_erasures_follow_the_model)
{
  std::mt19937_64 rng(12345);
  std::map<std::string, std::uint64_t> model;
  section_entries got;
  for (int step = 0; step < 6000; ++step)
  {
    const std::string name = name_for(rng() % 2500);
    switch (rng() % 4)
    {
    case 0:
    case 1:
    {
      const std::uint64_t v = rng();
      const bool fresh = model.emplace(name, v).second;
      const auto placed = got.try_emplace(name, std::in_place_type<std::uint64_t>, v);
      ASSERT_EQ(fresh, placed.second);
      EXPECT_EQ(name, placed.first->first);
      break;
    }
    case 2:
      ASSERT_EQ(model.erase(name), got.erase(name));
      break;
    default:
      ASSERT_EQ(model.count(name), got.count(name));
      if (model.count(name))
      {
        EXPECT_EQ(model.at(name), number_of(got.at(name)));
      }
      break;
    }
  }
  expect_same(model, got);
  EXPECT_THROW(got.at("no such name"), std::out_of_range);
}

TEST(section_entries, entries_stay_put_while_the_section_grows)
{
  std::vector<std::uint64_t> order(3000);
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937_64(7));
  section_entries got;
  std::map<std::string, std::uint64_t> model;
  std::map<std::uint64_t, const storage_entry*> held;
  for (const std::uint64_t i : order)
  {
    storage_entry& e = got[name_for(i)];
    e = storage_entry(std::uint64_t(i));
    model[name_for(i)] = i;
    held[i] = &e;
    if (held.size() % 5 == 0)
    {
      // Now and then an older entry goes; its slot is taken again later.
      const std::uint64_t gone = held.begin()->first;
      ASSERT_EQ(1u, got.erase(name_for(gone)));
      model.erase(name_for(gone));
      held.erase(held.begin());
    }
  }
  for (const auto& [value, where] : held)
    EXPECT_EQ(value, number_of(*where));
  expect_same(model, got);

  // A section handle kept across later siblings still reaches its section.
  portable_storage ps;
  portable_storage::hsection first = ps.open_section("m", nullptr, true);
  for (int i = 0; i < 600; ++i)
    ps.open_section("a" + std::to_string(i), nullptr, true);
  ASSERT_TRUE(ps.set_value("inside", std::uint64_t(5), first));
  std::uint64_t back = 0;
  ASSERT_TRUE(ps.get_value("inside", back, ps.open_section("m", nullptr, false)));
  EXPECT_EQ(5u, back);
}

TEST(section_entries, emptied_and_refilled_copied_and_moved)
{
  section_entries s;
  for (int round = 0; round < 3; ++round)
  {
    for (int i = 0; i < 300; ++i)
      s.try_emplace("n" + std::to_string(i), std::in_place_type<std::uint64_t>, std::uint64_t(i));
    EXPECT_EQ(300u, s.size());
    for (int i = 0; i < 300; ++i)
      s.erase("n" + std::to_string(i));
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.begin(), s.end());
  }
  std::map<std::string, std::uint64_t> model;
  for (std::uint64_t i = 0; i < 700; ++i)
  {
    model[name_for(i)] = i;
    s[name_for(i)] = storage_entry(i);
  }
  section_entries copy(s);
  expect_same(model, copy);
  section_entries moved(std::move(copy));
  expect_same(model, moved);
  EXPECT_TRUE(copy.empty());
  copy = moved;
  expect_same(model, copy);
  s.clear();
  EXPECT_TRUE(s.empty());
  s = std::move(moved);
  expect_same(model, s);
  // Erasing through iterators walks the rest in order.
  auto it = s.begin();
  std::size_t left = s.size();
  while (it != s.end())
  {
    it = s.erase(it);
    --left;
    EXPECT_EQ(left, s.size());
  }
  EXPECT_TRUE(s.empty());
}

// The reader's way in: room reserved first, names mostly ascending, a taken
// name refused; emptied and filled again, and past the reserved room.
TEST(section_entries, reader_additions_follow_the_model)
{
  section_entries got;
  std::map<std::string, std::uint64_t> model;
  // Ascending with the number; the odd ones too long to sit inline.
  const auto entry_name = [](std::uint64_t i) {
    return std::to_string(100 + i) + (i % 2 ? " with a name past the inline size" : "");
  };
  const auto add = [&](const std::string& name, std::uint64_t v) {
    section_entries::value_type* const added = got.try_add(name);
    const bool fresh = model.emplace(name, v).second;
    ASSERT_EQ(fresh, added != nullptr) << name;
    if (added)
    {
      EXPECT_EQ(name, added->first);
      EXPECT_EQ(0u, number_of(added->second));
      added->second = storage_entry(v);
    }
  };
  for (int round = 0; round < 2; ++round)
  {
    got.reserve(8);
    for (std::uint64_t i = 0; i < 6; ++i)
      add(entry_name(10 + 2 * i), i);
    add(entry_name(11), 100);  // between two names
    add(entry_name(14), 101);  // taken
    add(entry_name(99), 102);
    add(entry_name(5), 103);   // first of all, and past the room reserved
    add(entry_name(98), 104);
    expect_same(model, got);
    for (auto it = model.begin(); it != model.end(); it = model.erase(it))
      ASSERT_EQ(1u, got.erase(it->first));
    EXPECT_TRUE(got.empty());
  }
  got.clear();
  got.reserve(3);
  add(entry_name(1), 1);
  add(entry_name(1), 2);
  add(entry_name(0), 3);
  expect_same(model, got);
}

// Names that differ at every position of the first words, in bytes on both
// sides of 0x80: the order is std::string's (bytes compared unsigned).
TEST(section_entries, names_differing_anywhere_keep_bytewise_order)
{
  std::vector<std::string> names;
  const std::string base = "abcdefghijklmnopqrstuvwx";
  for (std::size_t at = 0; at < base.size(); ++at)
    for (const char c : {'\x01', 'a', '\x7f', '\x80', '\xfe'})
    {
      std::string n = base;
      n[at] = c;
      names.push_back(n);
      names.push_back(n.substr(0, at + 1));
    }
  std::mt19937_64 rng(99);
  std::shuffle(names.begin(), names.end(), rng);
  std::map<std::string, std::uint64_t> model;
  section_entries got;
  for (std::size_t i = 0; i < names.size(); ++i)
  {
    const bool fresh = model.emplace(names[i], i).second;
    ASSERT_EQ(fresh, got.try_emplace(names[i], std::in_place_type<std::uint64_t>, std::uint64_t(i)).second);
  }
  expect_same(model, got);
  for (const auto& [name, value] : model)
  {
    ASSERT_NE(got.end(), got.find(name));
    EXPECT_EQ(value, number_of(got.at(name)));
  }
}

// A run of bools against std::vector<bool>: growing, shrinking, refilling,
// copying and comparing.
TEST(bool_sequence, follows_vector_of_bool)
{
  std::mt19937_64 rng(5);
  std::vector<bool> model;
  bool_sequence got;
  const auto same = [&] {
    ASSERT_EQ(model.size(), got.size());
    for (std::size_t i = 0; i < model.size(); ++i)
      ASSERT_EQ(bool(model[i]), got[i]) << i;
  };
  for (int step = 0; step < 400; ++step)
  {
    switch (rng() % 4)
    {
    case 0:
    {
      const bool v = rng() & 1;
      model.push_back(v);
      got.push_back(v);
      break;
    }
    case 1:
    {
      const std::size_t n = rng() % 70;
      const bool v = rng() & 1;
      model.resize(n, v);
      got.resize(n, v);
      break;
    }
    case 2:
    {
      const bool_sequence copy(got);
      EXPECT_TRUE(copy == got);
      EXPECT_FALSE(copy != got);
      bool_sequence assigned;
      assigned = copy;
      EXPECT_TRUE(assigned == got);
      if (!assigned.empty())
      {
        assigned.back() = !assigned.back();
        EXPECT_TRUE(assigned != got);
      }
      assigned.push_back(true);
      EXPECT_TRUE(assigned != got);
      break;
    }
    default:
      got.reserve(got.size() + rng() % 40);
      break;
    }
    same();
  }
  const bool_sequence listed{true, false, true};
  EXPECT_EQ(3u, listed.size());
  EXPECT_TRUE(listed[0] && !listed[1] && listed[2]);
  bool_sequence moved(std::move(got));
  EXPECT_TRUE(got.empty());
  got = std::move(moved);
  same();
  got.clear();
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(got == bool_sequence());
}
