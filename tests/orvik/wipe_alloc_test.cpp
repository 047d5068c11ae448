// Reads every heap block as it is freed: a secret must never be found in one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "freed_memory_check.h"
#include "orvik/hex.h"
#include "orvik/storages/http_abstract_invoke.h"
#include "orvik/storages/portable_storage.h"
#include "orvik/wipeable_string.h"

namespace {

// The secret marker; only the needles, which outlive every inspection, hold it in a
// std::string.
constexpr char marker[] = "S3CR3T";
constexpr std::size_t marker_len = sizeof(marker) - 1;

// The hex text of the marker, looked for as well while hex is produced.
char hex_marker[2 * marker_len + 1];

// Counts freed blocks that still held the secret while fn ran.
template <typename F>
long leaks_during(F fn, long* blocks = nullptr)
{
  // Built before inspecting starts, so their own blocks are not inspected.
  const std::vector<std::string> needles = {std::string(marker, marker_len), std::string(hex_marker, 2 * marker_len)};
  const auto r = freed_memory_check::during(needles, fn);
  if (blocks)
    *blocks = r.freed;
  return r.holding;
}

orvik::wipeable_string secret_text()
{
  orvik::wipeable_string w("pw-");
  w += marker;
  w += "-tail";
  return w;
}

} // namespace

class wipe_alloc : public ::testing::Test
{
protected:
  void SetUp() override
  {
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < marker_len; ++i)
    {
      hex_marker[2 * i] = digits[static_cast<unsigned char>(marker[i]) >> 4];
      hex_marker[2 * i + 1] = digits[static_cast<unsigned char>(marker[i]) & 0xf];
    }
  }
};

// The inspection itself works: a plain std::string leaves the secret behind.
TEST_F(wipe_alloc, plain_string_leaks)
{
  EXPECT_GT(leaks_during([] { std::string s = std::string("pw-long-enough-to-be-on-heap-") + marker; }), 0);
}

TEST_F(wipe_alloc, growth_shrink_clear_destruction)
{
  long blocks = 0;
  EXPECT_EQ(leaks_during([] {
              orvik::wipeable_string w = secret_text();
              for (int i = 0; i < 40; ++i)
                w.push_back('x'); // one exact reallocation per character
              w.resize(5);
              w += marker;
              w.clear();
              w += marker;
              w.pop_back();
              w.trim();
            }, &blocks), 0);
  EXPECT_GT(blocks, 40);
}

TEST_F(wipe_alloc, assignment_and_moves)
{
  EXPECT_EQ(leaks_during([] {
              orvik::wipeable_string small("x");
              orvik::wipeable_string big = secret_text();
              big += big;
              small = big;             // reallocates small
              big = orvik::wipeable_string("y"); // frees the secret storage of big
              orvik::wipeable_string moved(std::move(small));
              moved = secret_text();   // frees moved's own storage
            }), 0);
}

TEST_F(wipe_alloc, split_and_parse_hexstr)
{
  EXPECT_EQ(leaks_during([] {
              orvik::wipeable_string w = secret_text();
              w += " ";
              w += marker;
              std::vector<orvik::wipeable_string> words;
              w.split(words);
              w.split(words);
              // hex of the marker followed by a bad pair: the partial result is wiped
              orvik::wipeable_string hex(hex_marker, 2 * marker_len);
              hex += "zz";
              EXPECT_FALSE(hex.parse_hexstr());
              hex.resize(2 * marker_len);
              auto ok = hex.parse_hexstr();
              EXPECT_TRUE(ok);
            }), 0);
}

TEST_F(wipe_alloc, hex_of_secret_stays_in_wiped_memory)
{
  EXPECT_EQ(leaks_during([] {
              auto digits = orvik::to_hex::wipeable_string(
                {reinterpret_cast<const std::uint8_t*>(marker), marker_len});
              EXPECT_EQ(digits.size(), 2 * marker_len);
            }), 0);
}

TEST_F(wipe_alloc, rvalue_std_string_source_is_wiped)
{
  EXPECT_EQ(leaks_during([] {
              std::string src = std::string("pw-long-enough-to-be-on-heap-") + marker;
              orvik::wipeable_string w(std::move(src));
            }), 0);
}

namespace {

// Secrets in short texts (kept inside the section's own blocks), long texts and
// text arrays, in a section large enough to need several blocks and runs.
void fill_tree_with_secrets(orvik::serialization::portable_storage& ps)
{
  using orvik::serialization::portable_storage;
  portable_storage::hsection child = ps.open_section("child", nullptr, true);
  for (int i = 0; i < 600; ++i)
  {
    // Names in no order, so runs are split and grown.
    const std::string name = "k" + std::to_string((i * 7919) % 600);
    ps.set_value(name, std::string(marker), child);
  }
  ps.set_value("long", std::string("long enough to be on the heap ") + marker, nullptr);
  // Array elements long enough for the heap: a short one would be copied when the array grows.
  portable_storage::harray texts =
    ps.insert_first_value("texts", std::string("first element, on the heap too ") + marker, nullptr);
  for (int i = 0; i < 20; ++i)
    ps.insert_next_value(texts, std::string("element on the heap as well ") + marker);
  portable_storage::hsection row = nullptr;
  portable_storage::harray rows = ps.insert_first_section("rows", row, nullptr);
  for (int i = 0; i < 50; ++i)
  {
    ps.set_value("secret", std::string(marker), row);
    ps.insert_next_section(rows, row);
  }
}

} // namespace

// The inspection sees a tree's own blocks: unwiped, they keep the secret.
TEST_F(wipe_alloc, unwiped_tree_leaks)
{
  EXPECT_GT(leaks_during([] {
              orvik::serialization::portable_storage ps;
              fill_tree_with_secrets(ps);
            }), 0);
}

TEST_F(wipe_alloc, wiped_tree_frees_no_secret)
{
  long blocks = 0;
  EXPECT_EQ(leaks_during([] {
              orvik::serialization::portable_storage ps;
              fill_tree_with_secrets(ps);
              orvik::net_utils::invoke_detail::wipe_texts(ps.root());
            }, &blocks), 0);
  EXPECT_GT(blocks, 10);
}
