#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "orvik/get_xtype_from_string.h"

using orvik::string_tools::get_xtype_from_string;

TEST(get_xtype_from_string, uint16)
{
  const struct
  {
    const char* text;
    bool ok;
    std::uint16_t value;
  } rows[] = {
    {"65535", true, 65535}, {"0", true, 0},     {"007", true, 7},  {"000000000000000000001", true, 1},
    {"65536", false, 0},    {"+1", false, 0},   {"-0", false, 0},  {"0x10", false, 0},
    {" 1", false, 0},       {"1 ", false, 0},   {"", false, 0},    {"1,000", false, 0},
    {"\xb2", false, 0},     {"99999999999999999999999", false, 0},
  };
  for (const auto& r : rows)
  {
    std::uint16_t out = 4242;
    EXPECT_EQ(r.ok, get_xtype_from_string(out, r.text)) << r.text;
    EXPECT_EQ(r.ok ? r.value : 4242, out) << r.text;
  }
}

TEST(get_xtype_from_string, uint32_and_uint64)
{
  std::uint32_t u32 = 1;
  EXPECT_TRUE(get_xtype_from_string(u32, "4294967295"));
  EXPECT_EQ(4294967295u, u32);
  EXPECT_FALSE(get_xtype_from_string(u32, "4294967296"));
  EXPECT_EQ(4294967295u, u32);

  std::uint64_t u64 = 1;
  EXPECT_TRUE(get_xtype_from_string(u64, "18446744073709551615"));
  EXPECT_EQ(18446744073709551615ull, u64);
  EXPECT_FALSE(get_xtype_from_string(u64, "18446744073709551616"));
  EXPECT_FALSE(get_xtype_from_string(u64, "18446744073709551620"));
  EXPECT_EQ(18446744073709551615ull, u64);
}
