#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <locale>
#include <string>

#include "orvik/sleep.h"
#include "orvik/string_tools.h"

namespace st = orvik::string_tools;

TEST(string_tools, ipv4_text)
{
  std::uint32_t ip = 0;
  EXPECT_TRUE(st::get_ip_int32_from_string(ip, "192.168.1.20"));
  EXPECT_EQ(ip, inet_addr("192.168.1.20"));
  EXPECT_EQ(st::get_ip_string_from_int32(ip), "192.168.1.20");
  // inet_addr's other forms are accepted.
  EXPECT_TRUE(st::get_ip_int32_from_string(ip, "127.1"));
  EXPECT_EQ(st::get_ip_string_from_int32(ip), "127.0.0.1");
  EXPECT_TRUE(st::get_ip_int32_from_string(ip, "0x7f.0.0.010"));
  EXPECT_EQ(st::get_ip_string_from_int32(ip), "127.0.0.8");
  for (const char* bad : {"255.255.255.255", "localhost", "1.2.3.4.5", "", "256.1.1.1"})
    EXPECT_FALSE(st::get_ip_int32_from_string(ip, bad)) << bad;
}

TEST(string_tools, parse_peer)
{
  std::uint32_t ip = 0;
  std::uint16_t port = 99;
  EXPECT_TRUE(st::parse_peer_from_string(ip, port, "10.0.0.1"));
  EXPECT_EQ(port, 0);
  EXPECT_EQ(ip, inet_addr("10.0.0.1"));
  EXPECT_TRUE(st::parse_peer_from_string(ip, port, "10.0.0.1:80"));
  EXPECT_EQ(port, 80);
  EXPECT_TRUE(st::parse_peer_from_string(ip, port, "10.0.0.1:65535"));
  EXPECT_EQ(port, 65535);
  for (const char* bad : {"10.0.0.1:", "10.0.0.1:65536", "10.0.0.1:+1", "10.0.0.1: 1", "host:80",
                          "10.0.0.1:99999999999999999999", "10.0.0.1:1:2"})
  {
    port = 7;
    EXPECT_FALSE(st::parse_peer_from_string(ip, port, bad)) << bad;
    EXPECT_EQ(port, 7) << bad;
  }
}

TEST(string_tools, validate_hex_and_compare_no_case)
{
  EXPECT_TRUE(st::validate_hex(4, "aF09"));
  EXPECT_FALSE(st::validate_hex(4, "aF0"));
  EXPECT_FALSE(st::validate_hex(4, "aF0g"));
  EXPECT_TRUE(st::validate_hex(0, ""));
  EXPECT_FALSE(st::compare_no_case("Chunked", "chunked"));
  EXPECT_FALSE(st::compare_no_case("", ""));
  EXPECT_TRUE(st::compare_no_case("chunk", "chunked"));
  EXPECT_TRUE(st::compare_no_case("chunkee", "chunked"));
}

TEST(string_tools, module_name_and_folder)
{
  struct { const char* path; const char* name; const char* folder; } cases[] = {
    {"/opt/bin/tool", "tool", "/opt/bin"}, {"tool", "tool", ""}, {"./tool", "tool", "."},
    {"/tool", "tool", "/"},
  };
  for (const auto& c : cases)
  {
    st::set_module_name_and_folder(c.path);
    EXPECT_EQ(st::get_current_module_name(), c.name) << c.path;
    EXPECT_EQ(st::get_current_module_folder(), c.folder) << c.path;
  }
}

TEST(string_tools, extensions)
{
  struct { const char* path; const char* ext; const char* cut; } cases[] = {
    {"wallet.keys", "keys", "wallet"}, {"a.tar.gz", "gz", "a.tar"}, {"wallet", "", "wallet"},
    {".keys", "keys", ""}, {"a.b/c", "", "a.b/c"}, {"dir/w.keys", "keys", "dir/w"}, {"..", "", ".."},
    {"x.", "", "x"},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(st::get_extension(c.path), c.ext) << c.path;
    EXPECT_EQ(st::cut_off_extension(c.path), c.cut) << c.path;
  }
}

TEST(string_tools, pad_and_numbers)
{
  EXPECT_EQ(st::pad_string("ab", 5, '.', true), "...ab");
  EXPECT_EQ(st::pad_string("ab", 5, '.', false), "ab...");
  EXPECT_EQ(st::pad_string("abcdef", 3), "abcdef");
  EXPECT_EQ(st::num_to_string_fast(0), "0");
  EXPECT_EQ(st::num_to_string_fast(-42), "-42");
  EXPECT_EQ(st::num_to_string_fast(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(st::to_string_hex(0), "0");
  EXPECT_EQ(st::to_string_hex(0xab), "ab");
  EXPECT_EQ(st::to_string_hex(0x1000), "1000");
  EXPECT_EQ(st::to_string_hex(0xdeadbeefu), "deadbeef");
}

TEST(sleep_no_w, waits_and_ignores_negative)
{
  using clock = std::chrono::steady_clock;
  auto t0 = clock::now();
  EXPECT_TRUE(orvik::misc_utils::sleep_no_w(-5));
  // A negative wait taken as unsigned would last for weeks; generous for a loaded machine.
  EXPECT_LT(clock::now() - t0, std::chrono::milliseconds(500));
  t0 = clock::now();
  EXPECT_TRUE(orvik::misc_utils::sleep_no_w(30));
  EXPECT_GE(clock::now() - t0, std::chrono::milliseconds(29));
}
