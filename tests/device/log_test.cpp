// Hex renderings of device traffic.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_capture.h"
#include "device/log.hpp"

namespace {

std::string render(std::size_t out_size, const std::vector<unsigned char>& in)
{
  std::vector<char> out(out_size + 1, 'Z');
  hw::buffer_to_str(out.data(), out_size, reinterpret_cast<const char*>(in.data()), in.size());
  EXPECT_EQ(out[2 * in.size()], '\0');
  return std::string(out.data());
}

TEST(device_log, buffer_to_str_lower_case_pairs_and_nul)
{
  EXPECT_EQ(render(7, {0x00, 0xab, 0x7f}), "00ab7f");
  EXPECT_EQ(render(1, {}), "");
  EXPECT_EQ(render(5, {0x0a, 0xff}), "0aff");
  std::vector<unsigned char> high;
  std::string expected;
  for (int b = 0x80; b <= 0xff; ++b) {
    high.push_back(static_cast<unsigned char>(b));
    char pair[3];
    std::snprintf(pair, sizeof(pair), "%02x", b);
    expected += pair;
  }
  EXPECT_EQ(render(2 * high.size() + 1, high), expected);
}

TEST(device_log, buffer_to_str_short_output_logs_throws_and_writes_nothing)
{
  struct row
  {
    std::size_t out_size;
    std::size_t in_count;
    const char* number;
  };
  const row rows[] = {{6, 3, "7"}, {0, 0, "1"}, {1, 1, "3"}, {2, 1, "3"}, {1024, 512, "1025"}};
  for (const auto& r : rows) {
    log_capture cap("device:ERROR");
    std::vector<char> in(r.in_count, 0x11);
    std::vector<char> out(r.out_size + 1, 'Z');
    const std::string text = std::string("destination buffer too short. At least") + r.number + " bytes required";
    try {
      hw::buffer_to_str(out.data(), r.out_size, in.data(), in.size());
      ADD_FAILURE() << r.out_size << " " << r.in_count;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(r.out_size + 1, 'Z'));
    const auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "device|ERROR|" + text);
  }
}

TEST(device_log, hexbuffer_and_message_lines)
{
  std::vector<char> bytes(512);
  std::string hex;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(i * 7);
    char pair[3];
    std::snprintf(pair, sizeof(pair), "%02x", static_cast<unsigned char>(bytes[i]));
    hex += pair;
  }
  {
    log_capture cap("device:DEBUG");
    hw::log_hexbuffer("wrapped", bytes.data(), bytes.size());
    hw::log_message("label", "some text");
    const auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "device|DEBUG|wrapped: " + hex);
    EXPECT_EQ(hex.size(), 1024u);
    EXPECT_EQ(lines[1], "device|DEBUG|label: some text");
  }
  {
    log_capture cap("device:INFO");
    hw::log_hexbuffer("wrapped", bytes.data(), bytes.size());
    hw::log_message("label", "some text");
    EXPECT_TRUE(cap.lines().empty());
    bytes.push_back(0);
    EXPECT_THROW(hw::log_hexbuffer("wrapped", bytes.data(), bytes.size()), std::runtime_error);
    // The failure is still logged at error level; no debug line.
    const auto lines = cap.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "device|ERROR|destination buffer too short. At least1027 bytes required");
  }
}

} // namespace
