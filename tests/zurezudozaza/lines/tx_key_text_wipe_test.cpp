// The text of a transaction's secret keys, as the console shows it, is never left in a
// freed heap block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "freed_memory_check.h"
#include "zurezudozaza/lines/transfer_history_lines.h"

namespace {

std::string hex_of(const crypto::secret_key& key)
{
  std::string text;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&key);
  for (std::size_t i = 0; i < sizeof(key); ++i)
  {
    char two[3];
    std::snprintf(two, sizeof(two), "%02x", bytes[i]);
    text += two;
  }
  return text;
}

} // namespace

TEST(tx_key_text_wipe, made_and_dropped_the_text_leaves_no_digits_behind)
{
  crypto::public_key unused;
  crypto::secret_key main_key;
  crypto::generate_keys(unused, main_key);
  std::vector<crypto::secret_key> more(3);
  for (crypto::secret_key& k : more)
    crypto::generate_keys(unused, k);
  std::vector<std::string> needles{hex_of(main_key)};
  for (const crypto::secret_key& k : more)
    needles.push_back(hex_of(k));
  // The digits themselves are checked in the history rows' suite.
  std::size_t length = 0;
  const auto r = freed_memory_check::during(needles, [&] {
    const auto text = zazorededa::get_tx_key_stream(main_key, more);
    length = text.size();
  });
  EXPECT_EQ(length, 4u * 64);
  EXPECT_GT(r.freed, 0);
  EXPECT_EQ(r.holding, 0);
}
