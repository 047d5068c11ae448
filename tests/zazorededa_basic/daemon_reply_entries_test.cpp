// Block, transaction and distribution entries read from trees built key by
// key with the tree API, and written back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "orvik/net/jsonrpc_structs.h"
#include "orvik/struct_init.h"
#include "zazorededa_basic/daemon_reply_entries.h"

using namespace orvik::serialization;
using orvik::misc_utils::struct_init;
using zazorededa::block_complete_entry;
using zazorededa::output_distribution_entry;
using zazorededa::tx_blob_entry;

namespace {

crypto::hash hash_of(char seed)
{
  crypto::hash h;
  for (int i = 0; i < 32; ++i)
    h.data[i] = char(seed + i);
  return h;
}

bool same(const crypto::hash& a, const crypto::hash& b) { return std::memcmp(&a, &b, 32) == 0; }

struct blocks_reply
{
  std::vector<block_complete_entry> blocks;
  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(blocks)
  STORAGE_MAP_END()
};

struct distributions_reply
{
  std::vector<output_distribution_entry> distributions;
  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(distributions)
  STORAGE_MAP_END()
};

struct rpc_reply
{
  orvik::json_rpc::error error;
  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(error)
  STORAGE_MAP_END()
};

} // namespace

TEST(daemon_reply_entries, block_entry_without_pruned_reads_bare_blobs)
{
  portable_storage ps;
  portable_storage::hsection s = nullptr;
  ASSERT_NE(nullptr, ps.insert_first_section("blocks", s, nullptr));
  ps.set_value("block", std::string("B\0b", 3), s);
  auto a = ps.insert_first_value("txs", std::string("tx1"), s);
  ps.insert_next_value(a, std::string("tx2"));
  ps.insert_next_value(a, std::string(""));

  struct_init<blocks_reply> r;
  ASSERT_TRUE(r.load(ps, nullptr));
  ASSERT_EQ(1u, r.blocks.size());
  const block_complete_entry& b = r.blocks[0];
  EXPECT_FALSE(b.pruned);
  EXPECT_EQ(std::string("B\0b", 3), b.block);
  EXPECT_EQ(0u, b.block_weight);
  ASSERT_EQ(3u, b.txs.size());
  const char* blobs[] = {"tx1", "tx2", ""};
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(blobs[i], b.txs[i].blob);
    EXPECT_TRUE(same(crypto::hash{}, b.txs[i].prunable_hash));
  }
}

TEST(daemon_reply_entries, pruned_block_entry_reads_objects)
{
  portable_storage ps;
  portable_storage::hsection s = nullptr;
  ps.insert_first_section("blocks", s, nullptr);
  ps.set_value("pruned", true, s);
  ps.set_value("block", std::string("blk"), s);
  ps.set_value("block_weight", std::uint64_t(300000), s);
  portable_storage::hsection t = nullptr;
  ASSERT_NE(nullptr, ps.insert_first_section("txs", t, s));
  ps.set_value("blob", std::string("p1"), t);
  ps.set_value("prunable_hash", std::string(hash_of(1).data, 32), t);

  struct_init<blocks_reply> r;
  ASSERT_TRUE(r.load(ps, nullptr));
  ASSERT_EQ(1u, r.blocks.size());
  EXPECT_TRUE(r.blocks[0].pruned);
  EXPECT_EQ(300000u, r.blocks[0].block_weight);
  ASSERT_EQ(1u, r.blocks[0].txs.size());
  EXPECT_EQ("p1", r.blocks[0].txs[0].blob);
  EXPECT_TRUE(same(hash_of(1), r.blocks[0].txs[0].prunable_hash));

  // Objects where bare blobs belong, and a short prunable hash, fail the reply.
  ps.set_value("pruned", false, s);
  EXPECT_FALSE(r.load(ps, nullptr));
  ps.set_value("pruned", true, s);
  ps.set_value("prunable_hash", std::string(hash_of(1).data, 31), t);
  log_capture logs("serialization:ERROR");
  EXPECT_FALSE(r.load(ps, nullptr));
  EXPECT_EQ(1u, logs.count("serialization|ERROR|unserialize_t_val_as_blob: size of N6crypto4hashE = 32, but stored blod size = 31, "
                           "value name = prunable_hash"));
}

TEST(daemon_reply_entries, block_entries_round_trip)
{
  struct_init<blocks_reply> in;
  in.blocks.resize(2);
  in.blocks[0].block = "full";
  in.blocks[0].txs = {tx_blob_entry("a", crypto::hash{}), tx_blob_entry("b", crypto::hash{})};
  in.blocks[1].pruned = true;
  in.blocks[1].block = "pruned";
  in.blocks[1].block_weight = 7;
  in.blocks[1].txs = {tx_blob_entry("c", hash_of(9))};
  for (bool binary : {true, false})
  {
    struct_init<blocks_reply> out;
    if (binary)
    {
      orvik::byte_slice bin;
      ASSERT_TRUE(store_t_to_binary(in, bin));
      ASSERT_TRUE(load_t_from_binary(out, bin.portion()));
    }
    else
      ASSERT_TRUE(load_t_from_json(out, store_t_to_json(in)));
    ASSERT_EQ(2u, out.blocks.size());
    for (std::size_t i = 0; i < 2; ++i)
    {
      EXPECT_EQ(in.blocks[i].pruned, out.blocks[i].pruned);
      EXPECT_EQ(in.blocks[i].block, out.blocks[i].block);
      EXPECT_EQ(in.blocks[i].block_weight, out.blocks[i].block_weight);
      ASSERT_EQ(in.blocks[i].txs.size(), out.blocks[i].txs.size());
      for (std::size_t j = 0; j < in.blocks[i].txs.size(); ++j)
      {
        EXPECT_EQ(in.blocks[i].txs[j].blob, out.blocks[i].txs[j].blob);
        EXPECT_TRUE(same(in.blocks[i].txs[j].prunable_hash, out.blocks[i].txs[j].prunable_hash));
      }
    }
  }
  // Defaults are not written: a full entry holds only "block" and "txs".
  portable_storage ps;
  in.store(ps, nullptr);
  portable_storage::hsection s = nullptr;
  ps.get_first_section("blocks", s, nullptr);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(2u, s->m_entry_map.size());
  EXPECT_NE(nullptr, ps.find_storage_entry("txs", s));
  EXPECT_EQ(nullptr, ps.find_storage_entry("pruned", s));
  EXPECT_EQ(nullptr, ps.find_storage_entry("block_weight", s));
}

namespace {

portable_storage::hsection distribution_section(portable_storage& ps, bool binary, bool compress)
{
  portable_storage::hsection s = nullptr;
  ps.insert_first_section("distributions", s, nullptr);
  ps.set_value("amount", std::uint64_t(0), s);
  ps.set_value("start_height", std::uint64_t(1000), s);
  ps.set_value("binary", binary, s);
  ps.set_value("compress", compress, s);
  ps.set_value("base", std::uint64_t(11), s);
  return s;
}

} // namespace

TEST(daemon_reply_entries, distribution_encodings)
{
  using v = std::vector<std::uint64_t>;
  {
    portable_storage ps;
    auto s = distribution_section(ps, false, false);
    auto a = ps.insert_first_value("distribution", std::uint64_t(1), s);
    ps.insert_next_value(a, std::uint64_t(2));
    ps.insert_next_value(a, std::uint64_t(3));
    struct_init<distributions_reply> r;
    ASSERT_TRUE(r.load(ps, nullptr));
    ASSERT_EQ(1u, r.distributions.size());
    EXPECT_EQ((v{1, 2, 3}), r.distributions[0].data.distribution);
    EXPECT_EQ(1000u, r.distributions[0].data.start_height);
    EXPECT_EQ(11u, r.distributions[0].data.base);
  }
  {
    portable_storage ps;
    auto s = distribution_section(ps, true, false);
    ps.set_value("distribution", std::string("\x01\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\0\xff\xff\xff\xff\xff\xff\xff\xff", 24), s);
    struct_init<distributions_reply> r;
    ASSERT_TRUE(r.load(ps, nullptr));
    EXPECT_EQ((v{1, 2, 18446744073709551615ull}), r.distributions[0].data.distribution);
    // A length that is no multiple of 8 fails the reply.
    for (std::size_t size : {20u, 12u})
    {
      log_capture logs("serialization:ERROR");
      ps.set_value("distribution", std::string(size, '\x01'), s);
      EXPECT_FALSE(r.load(ps, nullptr));
      EXPECT_TRUE(r.distributions.empty() || r.distributions[0].data.distribution.empty());
      EXPECT_EQ(1u, logs.count("serialization|ERROR|size in blob " + std::to_string(size) +
                               " not have not zero modulo for sizeof(value_type) = 8, type m"));
    }
  }
  const struct
  {
    std::string compressed;
    v counts;
    bool ok;
  } packed[] = {
    {"\x01\xac\x02", {1, 300}, true},
    {std::string("\x03\x00\x02", 3), {3, 0, 2}, true},
    {"\x80\x01", {128}, true},
    {"", {}, true},
    {std::string("\x80\x00", 2), {}, false},
  };
  for (const auto& p : packed)
  {
    portable_storage ps;
    auto s = distribution_section(ps, true, true);
    ps.set_value("compressed_data", p.compressed, s);
    struct_init<distributions_reply> r;
    log_capture logs("net.http:ERROR");
    EXPECT_EQ(p.ok, r.load(ps, nullptr));
    if (p.ok)
    {
      EXPECT_EQ(p.counts, r.distributions[0].data.distribution);
      EXPECT_EQ(p.compressed, r.distributions[0].compressed_data);
    }
    else
      EXPECT_EQ(1u, logs.count("|Error decompressing data"));
  }
}

TEST(daemon_reply_entries, distribution_round_trip)
{
  struct_init<distributions_reply> in;
  in.distributions.resize(3);
  const std::vector<std::uint64_t> counts{0, 1, 127, 128, 300, 18446744073709551615ull};
  for (int i = 0; i < 3; ++i)
  {
    in.distributions[i].amount = std::uint64_t(i) * 1000;
    in.distributions[i].data.distribution = counts;
    in.distributions[i].data.start_height = 5 + i;
    in.distributions[i].data.base = 9;
    in.distributions[i].binary = i > 0;
    in.distributions[i].compress = i > 1;
  }
  orvik::byte_slice bin;
  ASSERT_TRUE(store_t_to_binary(in, bin));
  struct_init<distributions_reply> out;
  ASSERT_TRUE(load_t_from_binary(out, bin.portion()));
  ASSERT_EQ(3u, out.distributions.size());
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(counts, out.distributions[i].data.distribution) << i;
    EXPECT_EQ(std::uint64_t(i) * 1000, out.distributions[i].amount);
    EXPECT_EQ(5u + i, out.distributions[i].data.start_height);
    EXPECT_EQ(9u, out.distributions[i].data.base);
  }
  EXPECT_EQ(compress_integer_array(counts), out.distributions[2].compressed_data);
}

TEST(daemon_reply_entries, json_rpc_error_member)
{
  {
    portable_storage ps;
    auto e = ps.open_section("error", nullptr, true);
    ps.set_value("code", std::int64_t(-32601), e);
    ps.set_value("message", std::string("Method not found"), e);
    struct_init<rpc_reply> r;
    ASSERT_TRUE(r.load(ps, nullptr));
    EXPECT_EQ(-32601, r.error.code);
    EXPECT_EQ("Method not found", r.error.message);
    EXPECT_TRUE(r.error.is_error());
  }
  {
    // Absent: the member stays as it was.
    portable_storage ps;
    struct_init<rpc_reply> r;
    r.error.code = 5;
    ASSERT_TRUE(r.load(ps, nullptr));
    EXPECT_EQ(5, r.error.code);
  }
  {
    portable_storage ps;
    auto e = ps.open_section("error", nullptr, true);
    ps.set_value("code", std::uint64_t(9223372036854775808ull), e);
    log_capture logs("serialization:ERROR");
    struct_init<rpc_reply> r;
    EXPECT_FALSE(r.load(ps, nullptr));
    EXPECT_EQ(1u, logs.count("|Exception on unserializing: uint value overhead: try to set value "
                             "9223372036854775808 to type l with max possible value = 9223372036854775807"));
  }
}
