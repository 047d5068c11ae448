#include <gtest/gtest.h>

#include <string>

#include "common/value_format.h"
#include "log_capture.h"
#include "zazorededa_basic/zazorededa_config.h"

TEST(value_format, timestamps)
{
  EXPECT_EQ(tools::get_human_readable_timestamp(0), "<unknown>");
  EXPECT_EQ(tools::get_human_readable_timestamp(1234567889), "<unknown>");
  EXPECT_EQ(tools::get_human_readable_timestamp(1234567890), "2009-02-13 23:31:30");
  EXPECT_EQ(tools::get_human_readable_timestamp(1767225599), "2025-12-31 23:59:59");
  EXPECT_EQ(tools::get_human_readable_timestamp(UINT64_MAX), "<unknown>");
}

TEST(value_format, timespans)
{
  const std::pair<std::uint64_t, const char*> table[] = {
    {0, "0 seconds"}, {1, "1 seconds"}, {59, "59 seconds"}, {60, "1.0 minutes"}, {90, "1.5 minutes"},
    {3599, "60.0 minutes"}, {3600, "1.0 hours"}, {86399, "24.0 hours"}, {86400, "1.0 days"},
    {2635199, "30.5 days"}, {2635200, "1.0 months"}, {31557600, "1.0 years"},
    {3155759999ull, "100.0 years"}, {3155760000ull, "a long time"}, {UINT64_MAX, "a long time"},
  };
  for (const auto& row : table)
    EXPECT_EQ(tools::get_human_readable_timespan(row.first), row.second) << row.first;
}

TEST(value_format, byte_counts)
{
  const std::pair<std::uint64_t, const char*> table[] = {
    {0, "0 B"}, {1023, "1023 B"}, {1024, "1.00 kB"}, {1536, "1.50 kB"}, {1048575, "1024.00 kB"},
    {1048576, "1.00 MB"}, {1073741824, "1.00 GB"}, {1099511627776ull, "1.00 TB"},
    {1125899906842624ull, "1024.00 TB"}, {2251799813685248ull, "2048.00 TB"},
  };
  for (const auto& row : table)
    EXPECT_EQ(tools::get_human_readable_bytes(row.first), row.second) << row.first;
}

TEST(value_format, version_comparison)
{
  struct { const char* a; const char* b; int expected; } table[] = {
    {"1.2", "1.10", -8}, {"0.18.1.0", "0.18.1", 1}, {"1.2", "1.2.0", -1}, {"1.2-rc", "1.2-0", 0},
    {"1.2.3", "1.2.3", 0}, {"2", "1.9.9", 1}, {"", "", 0}, {"1..2", "1.0.2", 0}, {" 3", "+3", 0},
  };
  for (const auto& row : table)
    EXPECT_EQ(tools::vercmp(row.a, row.b), row.expected) << row.a << " vs " << row.b;
}

TEST(value_format, globs)
{
  const std::pair<const char*, const char*> table[] = {
    {"*.keys", ".*.keys"}, {"a?c", "a.c"}, {"\\*", "\\*"}, {"\\\\*", "\\\\.*"}, {"\\a*", "\\a.*"},
    {"\\?x?", "\\?x."}, {"", ""},
  };
  for (const auto& row : table)
    EXPECT_EQ(tools::glob_to_regex(row.first), row.second) << row.first;
}

TEST(value_format, subaddress_lookahead)
{
  const auto ok = tools::parse_subaddress_lookahead("50:200");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->first, 50u);
  EXPECT_EQ(ok->second, 200u);
  const auto max = tools::parse_subaddress_lookahead("4294967295:0000000000000000000001");
  ASSERT_TRUE(max);
  EXPECT_EQ(max->first, 4294967295u);
  EXPECT_EQ(max->second, 1u);
  for (const char* bad : {"50", ":5", "5:", "-1:5", "4294967296:1", "1:2:3", "+1:2", " 1:2", ""})
    EXPECT_FALSE(tools::parse_subaddress_lookahead(bad)) << bad;
}

TEST(value_format, local_addresses)
{
  for (const char* local : {"localhost", "localhost:18081", "http://localhost:18081", "node.localhost:1",
                            "127.0.0.2:18081", "http://127.0.0.1", "[::1]:18081", "http://[::1]:18081"})
    EXPECT_TRUE(tools::is_local_address(local)) << local;
  for (const char* remote : {"192.168.1.10:18081", "node.example.com:18081", "localhost.example.com",
                             "LOCALHOST", "[::2]:1", "128.0.0.1", "http://:80", ""})
    EXPECT_FALSE(tools::is_local_address(remote)) << remote;
}

TEST(value_format, privacy_networks)
{
  for (const char* yes : {"abc.onion", ".i2p", "x.y.i2p", ".onion"})
    EXPECT_TRUE(tools::is_privacy_preserving_network(yes)) << yes;
  for (const char* no : {"abc.ONION", "abc.onion:18081", "onion", "abc.i2p.", ""})
    EXPECT_FALSE(tools::is_privacy_preserving_network(no)) << no;
}

namespace {
enum class test_net : unsigned char { mainnet = 0, testnet = 1, stagenet = 2 };
}

// Expected sums from the table as written in the code, computed independently:
//   t = head + [4362 + (77136 - 4362) * (i - 11) // 220 for i in 12..230] + tail
TEST(value_format, block_sync_weight)
{
  EXPECT_EQ(tools::cumulative_block_sync_weight(test_net::testnet, 0, 12345), 12345u);
  // The chain's own network type.
  EXPECT_EQ(tools::cumulative_block_sync_weight(zazorededa::MAINNET, 9999, 2), 442u + 1211u);
  EXPECT_EQ(tools::cumulative_block_sync_weight(zazorededa::STAGENET, 9999, 2), 2u);
  EXPECT_EQ(tools::cumulative_block_sync_weight(zazorededa::FAKECHAIN, 9999, 2), 2u);
  EXPECT_EQ(tools::cumulative_block_sync_weight(test_net::stagenet, 500, 7), 7u);
  EXPECT_EQ(tools::cumulative_block_sync_weight(test_net::mainnet, 100, 0), 0u);
  EXPECT_EQ(tools::cumulative_block_sync_weight(test_net::mainnet, 9999, 2), 442u + 1211u);
  EXPECT_EQ(tools::cumulative_block_sync_weight(test_net::mainnet, 0, 1), 442u);
  EXPECT_EQ(tools::cumulative_block_sync_weight(test_net::mainnet, 115000, 20000), 93845000u);
  EXPECT_EQ(tools::cumulative_block_sync_weight(test_net::mainnet, 120000, 1), 4692u);
  EXPECT_EQ(tools::cumulative_block_sync_weight(test_net::mainnet, 1200000, 1), 40418u);
  EXPECT_EQ(tools::cumulative_block_sync_weight(test_net::mainnet, 2300000, 1), 76805u);
  EXPECT_EQ(tools::cumulative_block_sync_weight(test_net::mainnet, 2310000, 1), 77136u);
  EXPECT_EQ(tools::cumulative_block_sync_weight(test_net::mainnet, 0, 2410000), 96587620000ull);
  EXPECT_EQ(tools::cumulative_block_sync_weight(test_net::mainnet, 2409999, 3), 3u * 50616u);
  EXPECT_EQ(tools::cumulative_block_sync_weight(test_net::mainnet, 3000000, 5), 5u * 50616u);
  EXPECT_EQ(tools::cumulative_block_sync_weight(test_net::mainnet, 0, 2410000 + 10), 96587620000ull + 10u * 50616u);
}

TEST(value_format, local_address_log_records)
{
  log_capture cap("util:DEBUG");
  EXPECT_TRUE(tools::is_local_address("http://127.0.0.1:1"));
  EXPECT_FALSE(tools::is_local_address("10.1.1.1:2"));
  EXPECT_FALSE(tools::is_local_address("node.example:3"));
  EXPECT_FALSE(tools::is_local_address(""));
  const auto l = cap.lines();
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], "util|DEBUG|Address 'http://127.0.0.1:1' is local");
  EXPECT_EQ(l[1], "util|DEBUG|Address '10.1.1.1:2' is not local");
  EXPECT_EQ(l[2].rfind("util|DEBUG|Failed to parse 'node.example:3' as IP address: ", 0), 0u) << l[2];
  EXPECT_NE(l[2].find(". Considering it not local"), std::string::npos) << l[2];
  EXPECT_EQ(l[3], "util|WARNING|Failed to determine whether address '' is local, assuming not");
}
