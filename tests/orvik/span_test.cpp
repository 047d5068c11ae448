#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvik/span.h"

TEST(span, views_and_conversions)
{
  std::uint8_t raw[4] = {1, 2, 3, 4};
  orvik::span<std::uint8_t> mut(raw);
  EXPECT_EQ(mut.size(), 4u);
  orvik::span<const std::uint8_t> view = mut;
  EXPECT_EQ(view.data(), raw);
  EXPECT_EQ(view.remove_prefix(3), 3u);
  EXPECT_EQ(view[0], 4);
  EXPECT_EQ(view.remove_prefix(5), 1u);
  EXPECT_TRUE(view.empty());
  EXPECT_THROW(view.at(0), std::out_of_range);
  static_assert(!std::is_constructible<orvik::span<std::uint8_t>, orvik::span<const std::uint8_t>>::value,
                "const must not be cast away");

  const std::vector<int> v{1, 2, 3};
  const auto vs = orvik::to_span(v);
  EXPECT_EQ(vs.size(), 3u);
  EXPECT_EQ(vs.size_bytes(), 3 * sizeof(int));

  struct pod { char data[5]; } p{{'a', 'b', 'c', 'd', 'e'}};
  const auto bytes = orvik::as_byte_span(p);
  EXPECT_EQ(bytes.size(), 5u);
  EXPECT_EQ(bytes[4], 'e');
  orvik::as_mut_byte_span(p)[0] = 'z';
  EXPECT_EQ(p.data[0], 'z');

  const std::string s = "xyz";
  const auto ss = orvik::strspan<std::uint8_t>(s);
  EXPECT_EQ(ss.size(), 3u);
  EXPECT_EQ(ss[2], 'z');
}
