// The single-transfer display's payment-ID text and lock lines.
#include <cstring>

#include <gtest/gtest.h>

#include "zurezudozaza/lines/single_transfer_lines.h"

namespace {

crypto::hash id_from(const std::string& bytes)
{
  crypto::hash id{};
  std::memcpy(&id, bytes.data(), std::min(bytes.size(), sizeof(id)));
  return id;
}

TEST(single_transfer_lines, payment_id_text_shortens_only_zero_tails)
{
  EXPECT_EQ(zazorededa::payment_id_text(id_from("\x01\x23\x45\x67\x89\xab\xcd\xef")), "0123456789abcdef");
  EXPECT_EQ(zazorededa::payment_id_text(crypto::hash{}), "0000000000000000");
  const std::string last_byte_set = std::string(31, '\0') + "\x01";
  EXPECT_EQ(zazorededa::payment_id_text(id_from(last_byte_set)), std::string(62, '0') + "01");
}

TEST(single_transfer_lines, height_locks)
{
  struct
  {
    std::uint64_t unlock, height, amount, chain, reward;
    const char* text;
  } const rows[] = {
      {0, 100, 5, 110, 7, "Locked: 0 blocks to unlock"},  // unlocks exactly at the chain's height
      {0, 100, 5, 104, 7, "Locked: 6 blocks to unlock"},
      {200, 100, 5, 150, 7, "Locked: 50 blocks to unlock"},  // the unlock height beats ten blocks
      {0, 100, 250, 115, 0, "5 confirmations"},              // no reward known: no threshold
      {0, 100, 250, 115, 100, "5 confirmations (3 suggested threshold)"},
      {0, 100, 200, 115, 100, "5 confirmations (2 suggested threshold)"},
      {0, 100, 0, 115, 100, "5 confirmations"},  // a threshold of 0 is not suggested
      // A/R rounded up must not wrap to 0 for amounts near 2^64.
      {0, 100, 18446744073709551615u, 115, 2, "5 confirmations (9223372036854775808 suggested threshold)"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(zazorededa::height_lock_text(r.unlock, r.height, r.amount, r.chain, r.reward), r.text) << r.text;
}

TEST(single_transfer_lines, time_locks_count_from_a_minute_past_the_daemon_time)
{
  EXPECT_EQ(zazorededa::time_lock_text(1700000000 + 60 + 120, 1700000000), "locked for 2 minutes");
  EXPECT_EQ(zazorededa::time_lock_text(1700000000 + 60, 1700000000), "unlocked for 0 seconds");
  EXPECT_EQ(zazorededa::time_lock_text(1700000000 - 3 * 86400, 1700000000), "unlocked for 3 days");
}

} // namespace
