// The words typed at the console as setting values.
#include <gtest/gtest.h>

#include <string>

#include "zurezudozaza/words/setting_parsers.h"

namespace {

TEST(setting_parsers, booleans)
{
  struct row
  {
    const char* text;
    bool understood;
    bool value;
  };
  const row rows[] = {
    {"1", true, true},     {"YES", true, true},  {"Yes", true, true},   {"y", true, true},    {"Y", true, true},
    {"TRUE", true, true},  {"True", true, true}, {"true", true, true},  {"0", true, false},   {"No", true, false},
    {"n", true, false},    {"N", true, false},   {"FALSE", true, false}, {"false", true, false}, {"2", false, false},
    {"on", false, false},  {"off", false, false}, {"yess", false, false}, {"", false, false},   {" 1", false, false},
    {"01", false, false},  {"truee", false, false},
  };
  for (const row& r : rows)
  {
    // A refused text leaves the result alone, whatever it held.
    for (const bool start : {false, true})
    {
      bool result = start;
      EXPECT_EQ(r.understood, zazorededa::parse_bool(r.text, result)) << r.text;
      EXPECT_EQ(r.understood ? r.value : start, result) << r.text;
    }
  }
}

TEST(setting_parsers, priorities)
{
  const char* names[] = {"default", "unimportant", "normal", "elevated", "priority"};
  for (std::uint32_t n = 0; n < 5; ++n)
  {
    std::uint32_t p = 99;
    EXPECT_TRUE(zazorededa::parse_priority(names[n], p));
    EXPECT_EQ(n, p);
  }
  for (const char* bad : {"Normal", "2", "0", "", "normal ", "PRIORITY"})
  {
    std::uint32_t p = 77;
    EXPECT_FALSE(zazorededa::parse_priority(bad, p)) << bad;
    EXPECT_EQ(77u, p);
  }
  EXPECT_EQ("default/unimportant/normal/elevated/priority", zazorededa::join_priority_strings("/"));
  EXPECT_EQ("default, unimportant, normal, elevated, priority", zazorededa::join_priority_strings(", "));
}

TEST(setting_parsers, refresh_types)
{
  struct row
  {
    const char* text;
    int type;
  };
  const row good[] = {{"full", 0}, {"optimize-coinbase", 1}, {"optimized-coinbase", 1}, {"no-coinbase", 2}, {"default", 1}};
  for (const row& r : good)
  {
    tools::vivero2::RefreshType t = tools::vivero2::scan_without_coinbase;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(zazorededa::parse_refresh_type(r.text, t));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(r.type, int(t)) << r.text;
  }
  for (const char* bad : {"Full", "", "fast", "1"})
  {
    tools::vivero2::RefreshType t = tools::vivero2::scan_without_coinbase;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(zazorededa::parse_refresh_type(bad, t));
    EXPECT_EQ("Error: failed to parse refresh type\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(tools::vivero2::scan_without_coinbase, t);
  }
}

TEST(setting_parsers, subaddress_lookahead)
{
  testing::internal::CaptureStdout();
  auto r = zazorededa::parse_subaddress_lookahead("50:200");
  ASSERT_TRUE(r);
  EXPECT_EQ(50u, r->first);
  EXPECT_EQ(200u, r->second);
  r = zazorededa::parse_subaddress_lookahead("0:0");
  ASSERT_TRUE(r);
  EXPECT_EQ(0u, r->first);
  r = zazorededa::parse_subaddress_lookahead("4294967295:4294967295");
  ASSERT_TRUE(r);
  EXPECT_EQ(4294967295u, r->second);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());

  for (const char* bad : {"50", ":200", "50:", "50:200:1", "-1:5", "4294967296:1", "1:4294967296", "+1:2", " 1:2", "a:b", ""})
  {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(zazorededa::parse_subaddress_lookahead(bad)) << bad;
    EXPECT_EQ("Error: invalid format for subaddress lookahead; must be <major>:<minor>\n",
              testing::internal::GetCapturedStdout())
      << bad;
  }
}

TEST(setting_parsers, background_sync_types)
{
  tools::vivero2::BackgroundSyncType t = tools::vivero2::BackgroundSyncOff;
  EXPECT_TRUE(zazorededa::parse_background_sync_type("custom-background-password", t));
  EXPECT_EQ(tools::vivero2::BackgroundSyncCustomPassword, t);
  EXPECT_TRUE(zazorededa::parse_background_sync_type("reuse-wallet-password", t));
  EXPECT_EQ(tools::vivero2::BackgroundSyncReusePassword, t);
  EXPECT_TRUE(zazorededa::parse_background_sync_type("off", t));
  EXPECT_EQ(tools::vivero2::BackgroundSyncOff, t);
  for (const char* bad : {"Off", "on", "", "1"})
    EXPECT_FALSE(zazorededa::parse_background_sync_type(bad, t)) << bad;
  EXPECT_STREQ("off", zazorededa::background_sync_type_name_of(0));
  EXPECT_STREQ("custom-background-password", zazorededa::background_sync_type_name_of(2));
  EXPECT_STREQ("invalid", zazorededa::background_sync_type_name_of(3));
}

} // namespace
