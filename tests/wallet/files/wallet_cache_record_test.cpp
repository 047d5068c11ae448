// The wallet cache record: its bytes for an empty wallet, older versions, refusals, and
// truncation at every offset.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "serialization/serialization.h"
#include "wallet/files/wallet_cache_record.h"
#include "wallet_file_samples.h"

namespace
{
using namespace wallet_file_samples;

std::string zeros(std::size_t n) { return std::string(n, '\0'); }
std::string b(std::initializer_list<int> bytes)
{
  std::string s;
  for (int x : bytes)
    s.push_back(static_cast<char>(x));
  return s;
}

std::string dump(const tools::wallet_cache_record& r)
{
  std::string out;
  EXPECT_TRUE(tools::dump_wallet_cache(r, out));
  return out;
}

// The table of fields for a wallet with nothing in it, assembled by hand.
std::string empty_record_bytes(bool with_refresh_flag, bool with_sync_state, int version)
{
  std::string s = "pellar wallet cache";
  s += b({version});
  s += b({0x00, 0x00}) + zeros(32) + b({0x00}); // hash chain: version, offset, genesis, no ids
  s += b({0x00});                               // transfers
  s += zeros(64);                               // account address
  s += zeros(8);                                // eight maps
  s += b({0x00});                               // address book
  s += b({0x00, 0x00});                         // scanned pool sets
  s += b({0x00, 0x00, 0x00, 0x00});             // subaddresses, labels, additional keys, attributes
  s += b({0x02, 0x00, 0x00});                   // account tags
  s += b({0x00}) + zeros(8);                    // ring history flag, last block reward
  s += b({0x00}) + zeros(8);                    // device aux, last key image sync
  s += b({0x00}) + zeros(32);                   // cold key images, rpc client key
  if (with_refresh_flag)
    s += b({0x00});
  if (with_sync_state)
    s += b({0x00, 0x00}) + zeros(8) + b({0x00}) + zeros(8) + b({0x00, 0x00, 0x00});
  return s;
}

TEST(wallet_cache_record, empty_wallet_writes_every_field)
{
  const tools::wallet_cache_record empty;
  EXPECT_EQ(dump(empty), empty_record_bytes(true, true, 2));
  EXPECT_EQ(dump(empty).size(), 19u + 1 + 35 + 1 + 64 + 8 + 1 + 2 + 4 + 3 + 9 + 9 + 33 + 1 + 22);
}

TEST(wallet_cache_record, sample_round_trips_byte_for_byte)
{
  const std::string bytes = dump(sample_cache());
  tools::wallet_cache_record back;
  ASSERT_TRUE(tools::parse_wallet_cache(bytes, back));
  EXPECT_EQ(dump(back), bytes);
  EXPECT_EQ(back.m_blockchain.size(), 2u);
  EXPECT_EQ(back.m_transfers.at(0).m_subaddr_index.minor, 7u);
  EXPECT_EQ(back.m_transfers.at(0).m_multisig_info.at(0).m_LR.size(), 1u);
  EXPECT_EQ(back.m_account_tags.second.at(0), "work");
  EXPECT_EQ(back.m_background_sync_data.subaddress_lookahead_minor, 200u);
  EXPECT_TRUE(back.m_background_sync_data.txs.begin()->second.tx.pruned);
  const tools::wallet_cache_record original = sample_cache();
  EXPECT_EQ(std::memcmp(&back.m_rpc_client_secret_key, &original.m_rpc_client_secret_key, 32), 0);
}

TEST(wallet_cache_record, older_versions_read_with_defaults)
{
  struct version_case
  {
    int version;
    bool refresh_flag;
    bool sync_state;
  };
  for (const version_case& c : {version_case{0, false, false}, version_case{1, true, false},
                                version_case{3, true, true}, version_case{200, true, true}})
  {
    SCOPED_TRACE(c.version);
    std::string bytes = empty_record_bytes(c.refresh_flag, c.sync_state, 0);
    // Version as a varint: 200 takes two bytes.
    const std::string v = c.version < 128 ? b({c.version}) : b({(c.version & 0x7f) | 0x80, c.version >> 7});
    bytes.replace(19, 1, v);
    if (c.refresh_flag)
      bytes[bytes.size() - (c.sync_state ? 23 : 1)] = 1;  // has refreshed from a node

    tools::wallet_cache_record r;
    r.m_has_ever_refreshed_from_node = true;
    r.m_background_sync_data.first_refresh_done = true;
    r.m_background_sync_data.start_height = 77;
    ASSERT_TRUE(tools::parse_wallet_cache(bytes, r));
    EXPECT_EQ(r.m_has_ever_refreshed_from_node, c.refresh_flag);
    if (c.version == 0)
    {
      // Left as it was.
      EXPECT_TRUE(r.m_background_sync_data.first_refresh_done);
      EXPECT_EQ(r.m_background_sync_data.start_height, 77u);
    }
    else
    {
      EXPECT_FALSE(r.m_background_sync_data.first_refresh_done);
      EXPECT_EQ(r.m_background_sync_data.start_height, 0u);
    }
    // Read back as the current version.
    const std::string again = dump(r);
    EXPECT_EQ(again.substr(0, 20), "pellar wallet cache" + b({2}));
  }
}

TEST(wallet_cache_record, refusals)
{
  const std::string good = dump(sample_cache());
  tools::wallet_cache_record r;
  ASSERT_TRUE(tools::parse_wallet_cache(good, r));

  std::string upper = good;
  upper[0] = 'P';
  EXPECT_FALSE(tools::parse_wallet_cache(upper, r));
  EXPECT_FALSE(tools::parse_wallet_cache(good + b({0x00}), r));
  EXPECT_FALSE(tools::parse_wallet_cache(std::string("pellar wallet cach"), r));

  // A map entry that is not a pair: the first transfer's key image entry begins with 02.
  std::string not_pair = empty_record_bytes(true, true, 2);
  const std::size_t key_images_at = 19 + 1 + 35 + 1 + 64;
  not_pair.replace(key_images_at, 1, b({0x01, 0x03}) + zeros(32) + b({0x00}));
  EXPECT_FALSE(tools::parse_wallet_cache(not_pair, r));
  // A count larger than the bytes left.
  std::string big_count = empty_record_bytes(true, true, 2);
  big_count.replace(key_images_at, 1, b({0xff, 0x7f}));
  EXPECT_FALSE(tools::parse_wallet_cache(big_count, r));
}

TEST(wallet_cache_record, every_truncation_fails)
{
  for (std::uint32_t version : {0u, 1u, 2u})
  {
    SCOPED_TRACE(version);
    std::string bytes = dump(sample_cache());
    tools::wallet_cache_record full;
    ASSERT_TRUE(tools::parse_wallet_cache(bytes, full));
    if (version < 2)
    {
      // Same record written as the older version: drop the fields it lacks.
      bytes[19] = static_cast<char>(version);
      std::string sync;
      ASSERT_TRUE(serialization::dump_binary(full.m_background_sync_data, sync));
      bytes.resize(bytes.size() - sync.size() - (version == 0 ? 1 : 0));
      ASSERT_TRUE(tools::parse_wallet_cache(bytes, full));
    }
    for (std::size_t n = 0; n < bytes.size(); ++n)
    {
      tools::wallet_cache_record r;
      EXPECT_FALSE(tools::parse_wallet_cache(bytes.data(), n, r)) << "cut at " << n << " of " << bytes.size();
    }
  }
}

TEST(wallet_cache_record, last_varint_cut_short_is_refused)
{
  // A refresh type of 200 takes two varint bytes; without its last byte the record would
  // otherwise read as type 72.
  std::string bytes = dump(sample_cache(200));
  ASSERT_EQ(static_cast<unsigned char>(bytes[bytes.size() - 2]), 0xc8);
  tools::wallet_cache_record r;
  ASSERT_TRUE(tools::parse_wallet_cache(bytes, r));
  EXPECT_EQ(r.m_background_sync_data.refresh_type, 200u);
  EXPECT_FALSE(tools::parse_wallet_cache(bytes.data(), bytes.size() - 1, r));
}

TEST(wallet_cache_record, index_encodings)
{
  tools::wallet_cache_record r;
  r.m_subaddresses.emplace(counting<crypto::public_key>(1), zazorededa::subaddress_index{0x01020304, 5});
  r.m_pub_keys.emplace(counting<crypto::public_key>(2), 300);
  const std::string bytes = dump(r);
  // The subaddress index as two fixed 4-byte values.
  const std::string sub = b({0x01, 0x02}) + std::string(reinterpret_cast<const char*>(&r.m_subaddresses.begin()->first), 32) +
                          b({0x04, 0x03, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00});
  EXPECT_NE(bytes.find(sub), std::string::npos);
  // The transfer index as a varint.
  const std::string pk = b({0x01, 0x02}) + std::string(reinterpret_cast<const char*>(&r.m_pub_keys.begin()->first), 32) +
                         b({0xac, 0x02});
  EXPECT_NE(bytes.find(pk), std::string::npos);
}

TEST(wallet_cache_record, repeated_keys)
{
  // Two entries with one key: a map keeps the first, a multimap both.
  std::string bytes = empty_record_bytes(true, true, 2);
  const std::size_t key_images_at = 19 + 1 + 35 + 1 + 64;
  const std::string ki(32, '\x07');
  bytes.replace(key_images_at, 1, b({0x02, 0x02}) + ki + b({0x05, 0x02}) + ki + b({0x06}));
  tools::wallet_cache_record r;
  ASSERT_TRUE(tools::parse_wallet_cache(bytes, r));
  ASSERT_EQ(r.m_key_images.size(), 1u);
  EXPECT_EQ(r.m_key_images.begin()->second, 5u);

  tools::wallet_cache_record two;
  two.m_payments.emplace(counting<crypto::hash>(1), sample_payment(1));
  two.m_payments.emplace(counting<crypto::hash>(1), sample_payment(2));
  tools::wallet_cache_record back;
  ASSERT_TRUE(tools::parse_wallet_cache(dump(two), back));
  EXPECT_EQ(back.m_payments.count(counting<crypto::hash>(1)), 2u);
}

TEST(wallet_cache_record, cache_file_envelope)
{
  tools::cache_file_data e;
  for (int i = 0; i < 8; ++i)
    e.iv.data[i] = static_cast<std::uint8_t>(0xa0 + i);
  e.cache_data = std::string(200, 'x');
  std::string bytes;
  ASSERT_TRUE(tools::dump_cache_file_data(e, bytes));
  EXPECT_EQ(bytes, b({0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xc8, 0x01}) + std::string(200, 'x'));
  tools::cache_file_data back;
  EXPECT_TRUE(tools::parse_cache_file_data(bytes, back));
  EXPECT_EQ(back.cache_data, e.cache_data);
  EXPECT_FALSE(tools::parse_cache_file_data(bytes.substr(0, bytes.size() - 1), back));
  EXPECT_FALSE(tools::parse_cache_file_data(bytes + "y", back));
}
} // namespace

// Writes the fuzz seeds. From the build folder, on one line:
//   TAVREL_SEED_DIR=../tests/fuzz/wallet_cache_record_corpus tests/wallet/test_wallet_file_records
//   --gtest_also_run_disabled_tests --gtest_filter=wallet_cache_record.DISABLED_write_fuzz_seeds
TEST(wallet_cache_record, DISABLED_write_fuzz_seeds)
{
  const char* dir = std::getenv("TAVREL_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  const std::string sample = dump(sample_cache());
  std::string sync;
  ASSERT_TRUE(serialization::dump_binary(sample_cache().m_background_sync_data, sync));
  std::string v1 = sample.substr(0, sample.size() - sync.size());
  v1[19] = 1;
  std::string v0 = v1.substr(0, v1.size() - 1);
  v0[19] = 0;
  const std::pair<const char*, std::string> seeds[] = {
    {"empty_v2", empty_record_bytes(true, true, 2)}, {"sample_v2", sample}, {"sample_v1", v1}, {"sample_v0", v0}};
  for (const auto& s : seeds)
    std::ofstream(std::string(dir) + "/" + s.first, std::ios::binary) << s.second;
}
