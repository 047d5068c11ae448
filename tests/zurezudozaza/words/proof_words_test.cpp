// The words of the key and proof commands: ids, key texts and the options of "sign".
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zurezudozaza/words/proof_words.h"
#include "zurezudozaza/lines/transfer_history_lines.h"

namespace {
using zazorededa::read_reserve_request;
using zazorededa::read_sign_option;
using zazorededa::read_tx_key_text;
using zazorededa::read_txid_word;

std::string digits(char c, std::size_t n) { return std::string(n, c); }

TEST(proof_words, txid_is_exactly_64_hex_digits)
{
  struct row
  {
    std::string word;
    bool ok;
  };
  const std::vector<row> rows = {
    {digits('a', 64), true}, {digits('A', 64), true}, {digits('a', 63), false},
    {digits('a', 65), false}, {digits('a', 62) + "g0", false}, {"", false},
  };
  for (const row& r : rows)
  {
    crypto::hash txid{};
    EXPECT_EQ(read_txid_word(r.word, txid), r.ok) << r.word;
  }
  crypto::hash txid{};
  ASSERT_TRUE(read_txid_word("01" + digits('0', 60) + "fF", txid));
  const auto* bytes = reinterpret_cast<const unsigned char*>(&txid);
  EXPECT_EQ(bytes[0], 0x01);
  EXPECT_EQ(bytes[31], 0xff);
}

TEST(proof_words, reserve_request_is_all_or_an_amount_of_the_account)
{
  struct row
  {
    std::string word;
    bool ok;
    bool all;
    std::uint64_t amount;
  };
  const std::vector<row> rows = {
    {"all", true, true, 0},
    {"ALL", false, false, 0},
    {"All", false, false, 0},
    {"3", true, false, 300000000},
    {"0.00000001", true, false, 1},
    {"1.5", true, false, 150000000},
    {"0", true, false, 0},
    {"0.000000001", false, false, 0},
    {"-1", false, false, 0},
    {"1.5x", false, false, 0},
    {"", false, false, 0},
  };
  for (const row& r : rows)
  {
    boost::optional<std::pair<std::uint32_t, std::uint64_t>> request = std::make_pair(9u, std::uint64_t(9));
    ASSERT_EQ(r.ok, read_reserve_request(r.word, 4, request)) << r.word;
    if (!r.ok)
      continue;
    ASSERT_EQ(r.all, !request) << r.word;
    if (!r.all)
    {
      EXPECT_EQ(4u, request->first) << r.word;
      EXPECT_EQ(r.amount, request->second) << r.word;
    }
  }
}

TEST(proof_words, key_text_cut_in_64_digit_pieces)
{
  struct row
  {
    std::string text;
    bool ok;
    std::size_t additional;
  };
  const std::string a = "11" + digits('0', 62), b = "22" + digits('0', 62), c = "3C" + digits('0', 62);
  const std::vector<row> rows = {
    {a, true, 0},           {a + b + c, true, 2},   {a + b, true, 1},
    {digits('1', 100), false, 0}, {a + b.substr(0, 63), false, 0}, {a + "x" + b.substr(1), false, 0},
    {"", false, 0},         {a + " ", false, 0},
  };
  for (const row& r : rows)
  {
    crypto::secret_key key{};
    std::vector<crypto::secret_key> more(5);
    ASSERT_EQ(read_tx_key_text(r.text, key, more), r.ok) << r.text;
    if (r.ok)
    {
      EXPECT_EQ(more.size(), r.additional);
      // Written back as lower case, main key first.
      std::string lower = r.text;
      for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      const orvik::wipeable_string written = zazorededa::get_tx_key_stream(key, more);
      EXPECT_EQ(std::string(written.data(), written.size()), lower);
    }
    else
      EXPECT_EQ(more.size(), 5u) << "a refused text leaves the keys as they were";
  }
}

TEST(proof_words, sign_options)
{
  using type_t = tools::message_signature_type_t;
  struct row
  {
    std::string word;
    bool ok;
    std::uint32_t major, minor;
    type_t type;
  };
  const type_t spend = tools::sign_with_spend_key, view = tools::sign_with_view_key;
  const std::vector<row> rows = {
    {"1,2", true, 1, 2, spend},
    {" 3, 4", true, 3, 4, spend},
    {"5,6xyz", true, 5, 6, spend},
    {"4294967295,0", true, 4294967295u, 0, spend},
    {"--view", true, 0, 0, view},
    {"--spend", true, 0, 0, spend},
    {"4294967296,0", false, 0, 0, spend},
    {"-1,0", false, 0, 0, spend},
    {"1 ,2", false, 0, 0, spend},
    {"1,", false, 0, 0, spend},
    {",1", false, 0, 0, spend},
    {"7", false, 0, 0, spend},
    {"--View", false, 0, 0, spend},
    {"", false, 0, 0, spend},
  };
  for (const row& r : rows)
  {
    zazorededa::subaddress_index index{0, 0};
    type_t type = spend;
    EXPECT_EQ(read_sign_option(r.word, index, type), r.ok) << r.word;
    EXPECT_EQ(index.major, r.major) << r.word;
    EXPECT_EQ(index.minor, r.minor) << r.word;
    EXPECT_EQ(type, r.type) << r.word;
  }
}
} // namespace
