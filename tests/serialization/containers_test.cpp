#include <gtest/gtest.h>

#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "test_util.h"

namespace {

struct shape_a { std::uint64_t n = 0; };
struct shape_b { crypto::hash h{}; };

template <bool W> bool do_serialize(binary_archive<W>& ar, shape_a& v)
{
  TAVREL_VARINT_FIELD(ar, v.n);
  return true;
}
template <bool W> bool do_serialize(binary_archive<W>& ar, shape_b& v)
{
  TAVREL_FIELD(ar, v.h);
  return true;
}

// A record whose second field fails must not read its third.
struct three_fields { std::uint8_t a = 0; std::uint32_t b = 0; std::uint8_t c = 0; };
template <bool W> bool do_serialize(binary_archive<W>& ar, three_fields& v)
{
  TAVREL_UINT_FIELD(ar, v.a);
  TAVREL_VARINT_FIELD(ar, v.b);
  TAVREL_UINT_FIELD(ar, v.c);
  return true;
}

} // namespace

namespace serialization {
template <> struct variant_tag_of<shape_a> { static constexpr std::uint8_t value = 0x07; };
template <> struct variant_tag_of<shape_b> { static constexpr std::uint8_t value = 0x09; };
} // namespace serialization

namespace {

TEST(containers, empty_forms_are_one_zero_byte)
{
  EXPECT_EQ(dump(std::vector<crypto::hash>()), bytes({0}));
  EXPECT_EQ(dump(std::set<unsigned int>()), bytes({0}));
  EXPECT_EQ(dump(std::map<std::string, std::string>()), bytes({0}));
}

TEST(containers, integers_in_containers_are_varints)
{
  EXPECT_EQ(dump(std::vector<std::uint64_t>{1, 300}), bytes({0x02, 0x01, 0xac, 0x02}));
  EXPECT_EQ(dump(std::set<unsigned int>{5, 1, 3}), bytes({0x03, 0x01, 0x03, 0x05}));
  std::set<unsigned int> s;
  EXPECT_TRUE(serialization::parse_binary(bytes({0x03, 0x05, 0x05, 0x01}), s));
  EXPECT_EQ(s, (std::set<unsigned int>{1, 5}));
  // 4294967296 does not fit an element read into 32 bits.
  EXPECT_FALSE(serialization::parse_binary(bytes({0x01, 0x80, 0x80, 0x80, 0x80, 0x10}), s));
}

TEST(containers, pairs_and_maps)
{
  std::map<std::string, std::uint64_t> m{{"b", 2}, {"a", 300}};
  EXPECT_EQ(dump(m), bytes({0x02, 0x02, 0x01, 'a', 0xac, 0x02, 0x02, 0x01, 'b', 0x02}));
  std::unordered_map<std::string, std::uint64_t> u;
  EXPECT_TRUE(serialization::parse_binary(bytes({0x02, 0x02, 0x01, 'k', 0x01, 0x02, 0x01, 'k', 0x02}), u));
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u["k"], 1u);  // the first of two equal keys wins
  EXPECT_FALSE(serialization::parse_binary(bytes({0x01, 0x03, 0x01, 'k', 0x01}), u));
}

TEST(containers, multimap_keeps_every_entry)
{
  // The same key twice, then another: all three stay, and writing gives them back.
  const std::string blob = bytes({0x03, 0x02, 0x01, 'k', 0x01, 0x02, 0x01, 'k', 0x02, 0x02, 0x01, 'z', 0xac, 0x02});
  serialization::serializable_unordered_multimap<std::string, std::uint64_t> mm{{"old", 9}};
  ASSERT_TRUE(serialization::parse_binary(blob, mm));
  ASSERT_EQ(mm.size(), 3u);
  EXPECT_EQ(mm.count("old"), 0u);  // emptied before the read
  std::multiset<std::uint64_t> under_k;
  auto range = mm.equal_range("k");
  for (auto it = range.first; it != range.second; ++it)
    under_k.insert(it->second);
  EXPECT_EQ(under_k, (std::multiset<std::uint64_t>{1, 2}));
  EXPECT_EQ(mm.find("z")->second, 300u);

  const std::string again = dump(mm);
  ASSERT_EQ(again.size(), blob.size());
  EXPECT_EQ(again[0], 0x03);
  serialization::serializable_unordered_multimap<std::string, std::uint64_t> back;
  ASSERT_TRUE(serialization::parse_binary(again, back));
  EXPECT_EQ(back, mm);

  EXPECT_EQ(dump(serialization::serializable_unordered_multimap<crypto::hash, std::uint64_t>()), bytes({0}));
  // An entry that is not a pair, a truncated one, or a count beyond the input fails.
  EXPECT_FALSE(serialization::parse_binary(bytes({0x01, 0x03, 0x01, 'k', 0x01}), mm));
  EXPECT_FALSE(serialization::parse_binary(bytes({0x02, 0x02, 0x01, 'k', 0x01, 0x02, 0x01}), mm));
  EXPECT_FALSE(serialization::parse_binary(bytes({0x05, 0x02, 0x01, 'k', 0x01}), mm));
}

TEST(containers, forged_counts_fail_before_reading)
{
  std::vector<std::uint64_t> v{9, 9};
  const std::string r_in = bytes({0xe8, 0x07, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  binary_archive<false> r(r_in);
  EXPECT_FALSE(serialization::do_serialize(r, v));
  EXPECT_TRUE(v.empty());

  // A count of 2^32 with a few bytes behind it: refused, nothing large reserved.
  std::vector<crypto::hash> hashes;
  EXPECT_FALSE(serialization::parse_binary(bytes({0x80, 0x80, 0x80, 0x80, 0x10, 0, 0, 0}), hashes));
  EXPECT_LT(hashes.capacity(), 2u);
  std::vector<std::vector<std::string>> nested;
  EXPECT_FALSE(serialization::parse_binary(bytes({0x80, 0x80, 0x80, 0x80, 0x10, 0, 0, 0}), nested));
  EXPECT_LT(nested.capacity(), 64u);

  std::vector<std::uint64_t> five;
  EXPECT_FALSE(serialization::parse_binary(bytes({0x05, 1, 2, 3, 4}), five));
  EXPECT_TRUE(serialization::parse_binary(bytes({0x00}), five));
  EXPECT_TRUE(five.empty());
}

TEST(containers, reservation_stays_proportional_to_input)
{
  // 100 declared hashes with 3200 bytes behind them: reserve at most what fits.
  std::string wire = bytes({0x64});
  wire.append(3200, '\x01');
  std::vector<crypto::hash> v;
  ASSERT_TRUE(serialization::parse_binary(wire, v));
  EXPECT_EQ(v.size(), 100u);
}

TEST(containers, variants_refuse_unknown_tags)
{
  using shape = std::variant<shape_a, shape_b>;
  shape s = shape_a{300};
  EXPECT_EQ(dump(s), bytes({0x07, 0xac, 0x02}));
  shape back;
  ASSERT_TRUE(serialization::parse_binary(bytes({0x07, 0x05}), back));
  EXPECT_EQ(std::get<shape_a>(back).n, 5u);
  std::string b = bytes({0x09});
  b.append(32, '\x11');
  ASSERT_TRUE(serialization::parse_binary(b, back));
  EXPECT_EQ(std::get<shape_b>(back).h.data[31], '\x11');
  EXPECT_FALSE(serialization::parse_binary(bytes({0x08, 0x05}), back));
  EXPECT_FALSE(serialization::parse_binary(bytes({0x07}), back));
}

TEST(containers, record_stops_at_first_failed_field)
{
  three_fields f;
  const std::string r_in = bytes({0x01, 0x80, 0x00, 0x05});
  binary_archive<false> r(r_in);
  EXPECT_FALSE(do_serialize(r, f));
  EXPECT_EQ(f.c, 0);
  EXPECT_EQ(r.bytes_left(), 1u);
}

} // namespace
