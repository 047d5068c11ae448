// The hash chain of scanned block ids: offsets, trimming, export and its binary form.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "serialization/serialization.h"
#include "wallet/files/hashchain.h"
#include "wallet_file_samples.h"

namespace
{
using wallet_file_samples::counting;

crypto::hash id(unsigned char n) { return counting<crypto::hash>(n); }

tools::hashchain chain_of(std::uint64_t offset, unsigned count)
{
  tools::hashchain c;
  std::vector<crypto::hash> ids;
  for (unsigned i = 0; i < count; ++i)
    ids.push_back(id(static_cast<unsigned char>(offset + i)));
  c.reset(offset, id(0xee), ids);
  return c;
}

TEST(hashchain, push_back_sets_genesis_only_on_an_empty_chain)
{
  tools::hashchain c;
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(c.genesis(), crypto::null_hash);
  c.push_back(id(1));
  c.push_back(id(2));
  EXPECT_EQ(c.genesis(), id(1));
  EXPECT_EQ(c.size(), 2u);
  EXPECT_EQ(c[1], id(2));

  tools::hashchain offset_only;
  offset_only.reset(10, id(9), {});
  EXPECT_FALSE(offset_only.empty());
  offset_only.push_back(id(3));
  EXPECT_EQ(offset_only.genesis(), id(9));
  EXPECT_EQ(offset_only.size(), 11u);
  EXPECT_TRUE(offset_only.is_in_bounds(10));
  EXPECT_FALSE(offset_only.is_in_bounds(9));
  EXPECT_FALSE(offset_only.is_in_bounds(11));
}

TEST(hashchain, trim_keeps_one_id)
{
  struct trim_case
  {
    std::uint64_t offset;
    unsigned held;
    std::uint64_t to;
    std::uint64_t offset_after;
    std::size_t held_after;
  };
  const trim_case cases[] = {
    {0, 3, 5, 2, 1},    // stops at the last id
    {3, 4, 2, 3, 4},    // below the offset: nothing
    {0, 10, 4, 4, 6},
    {0, 10, 0, 0, 10},
    {5, 1, 100, 5, 1},
    {0, 0, 5, 0, 0},
  };
  for (const trim_case& t : cases)
  {
    tools::hashchain c = chain_of(t.offset, t.held);
    const std::uint64_t size = c.size();
    c.trim(t.to);
    EXPECT_EQ(c.offset(), t.offset_after) << t.offset << "+" << t.held << " to " << t.to;
    EXPECT_EQ(c.held().size(), t.held_after);
    EXPECT_EQ(c.size(), size);
    if (t.held_after)
    {
      EXPECT_EQ(c[c.size() - 1], id(static_cast<unsigned char>(t.offset + t.held - 1)));
    }
  }
}

TEST(hashchain, clear_crop_refill)
{
  tools::hashchain c = chain_of(0, 5);
  c.crop(3);
  EXPECT_EQ(c.size(), 3u);
  c.crop(7);
  EXPECT_EQ(c.size(), 3u);
  c.clear();
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(c.genesis(), crypto::null_hash);
  EXPECT_EQ(c.stored_genesis(), id(0xee));

  tools::hashchain r;
  r.reset(10, id(0), {});
  r.refill(id(9));
  EXPECT_EQ(r.offset(), 9u);
  EXPECT_EQ(r.size(), 10u);
  EXPECT_EQ(r[9], id(9));
}

TEST(hashchain, export_import_round_trip)
{
  for (std::uint64_t offset : {0ull, 1000ull})
  {
    tools::hashchain c;
    if (offset == 0)
    {
      c.push_back(id(0x40));
      c.push_back(id(0x41));
    }
    else
      c = chain_of(offset, 3);
    const tools::exported_hashchain e = tools::export_hashchain(c);
    tools::hashchain d = chain_of(7, 9);
    tools::import_hashchain(d, e);
    EXPECT_EQ(d.offset(), c.offset());
    EXPECT_EQ(d.size(), c.size());
    EXPECT_EQ(d.genesis(), c.genesis());
    EXPECT_EQ(d.held(), c.held());
  }
}

TEST(hashchain, trim_height_from_checkpoints_and_outputs)
{
  struct height_case
  {
    std::uint64_t checkpoint;
    std::vector<std::uint64_t> outputs;
    std::uint64_t size;
    std::optional<std::uint64_t> to;
  };
  const height_case cases[] = {
    {0, {400}, 2000, std::nullopt},       // no checkpoint: nothing is dropped
    {1000, {400}, 2000, 399},
    {1000, {}, 2000, 999},
    {2000, {}, 2000, std::nullopt},       // checkpoint at or above the chain's size
    {5000, {}, 2000, std::nullopt},
    {1000, {1500, 0}, 2000, std::nullopt}, // an output at height 0 keeps everything
  };
  for (const height_case& h : cases)
    EXPECT_EQ(tools::hashchain_trim_height(h.checkpoint, h.outputs, h.size), h.to) << h.checkpoint;
}

TEST(hashchain, binary_form)
{
  tools::hashchain c = chain_of(300, 2);
  std::string bytes;
  ASSERT_TRUE(serialization::dump_binary(c, bytes));
  const std::string genesis(reinterpret_cast<const char*>(&c.stored_genesis()), 32);
  std::string want = std::string("\x00\xac\x02", 3) + genesis + "\x02";
  want += std::string(reinterpret_cast<const char*>(&c[300]), 32) + std::string(reinterpret_cast<const char*>(&c[301]), 32);
  EXPECT_EQ(bytes, want);

  // Any version is read.
  bytes[0] = 0x05;
  tools::hashchain back;
  ASSERT_TRUE(serialization::parse_binary(bytes, back));
  EXPECT_EQ(back.offset(), 300u);
  EXPECT_EQ(back.held(), c.held());
  for (std::size_t n = 0; n < bytes.size(); ++n)
  {
    tools::hashchain cut;
    EXPECT_FALSE(serialization::parse_binary(bytes.substr(0, n), cut)) << n;
  }
}
} // namespace
