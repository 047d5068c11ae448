// Replies are typed trees written here with the tree API from the keys, types
// and values a daemon sends, then read through the record under test, so a
// wrong key, width or binding kind in the record shows up as a wrong value.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "log_capture.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "rpc_test_util.h"

using namespace zazorededa;
using orvik::serialization::portable_storage;
using rpc_test::bytes_of_hex;
using rpc_test::le64;
using rpc_test::read_binary;
using rpc_test::read_json;
using hsection = portable_storage::hsection;

namespace
{
template<typename T>
void put(portable_storage& t, const char* key, T value, hsection s = nullptr)
{
  ASSERT_TRUE(t.set_value(key, std::move(value), s)) << key;
}

void put_str(portable_storage& t, const char* key, const std::string& value, hsection s = nullptr)
{
  put(t, key, std::string(value), s);
}

template<typename T>
void put_array(portable_storage& t, const char* key, const std::vector<T>& values, hsection s = nullptr)
{
  ASSERT_FALSE(values.empty());
  auto a = t.insert_first_value(key, T(values[0]), s);
  ASSERT_NE(a, nullptr);
  for (std::size_t i = 1; i < values.size(); ++i)
    ASSERT_TRUE(t.insert_next_value(a, T(values[i])));
}

void put_access_base(portable_storage& t)
{
  put_str(t, "status", "OK");
  put(t, "untrusted", false);
  put(t, "credits", std::uint64_t(1000));
  put_str(t, "top_hash", "");
}

std::string hash_bytes(unsigned char seed)
{
  std::string out(32, '\0');
  for (int i = 0; i < 32; ++i)
    out[i] = char(seed + i);
  return out;
}

std::string bytes_of(const crypto::hash& h) { return std::string(h.data, 32); }
} // namespace

TEST(rpc_replies, access_base_fields_and_widening)
{
  portable_storage t;
  put_str(t, "status", "OK");
  put(t, "untrusted", true);
  put(t, "credits", std::uint32_t(77));
  put_str(t, "top_hash", "abc");
  COMMAND_RPC_ACCESS_SUBMIT_NONCE::response_t res;
  ASSERT_TRUE(read_binary(t, res));
  EXPECT_EQ(res.status, CORE_RPC_STATUS_OK);
  EXPECT_TRUE(res.untrusted);
  EXPECT_EQ(res.credits, 77u);
  EXPECT_EQ(res.top_hash, "abc");

  // No "credits": a balance of 0.
  portable_storage none;
  put_str(none, "status", "OK");
  COMMAND_RPC_ACCESS_INFO::response_t info;
  info.credits = 5;
  ASSERT_TRUE(read_binary(none, info));
  EXPECT_EQ(info.credits, 5u) << "an absent key leaves the field as it was";
  COMMAND_RPC_ACCESS_INFO::response_t fresh;
  ASSERT_TRUE(read_binary(none, fresh));
  EXPECT_EQ(fresh.credits, 0u);

  // A negative balance fails the whole read.
  portable_storage negative;
  put_str(negative, "status", "OK");
  put(negative, "credits", std::int64_t(-1));
  log_capture logs("serialization:ERROR,net.http:ERROR");
  COMMAND_RPC_ACCESS_INFO::response_t refused;
  EXPECT_FALSE(read_binary(negative, refused));
  EXPECT_EQ(logs.count("serialization|ERROR|Exception on unserializing: "), 1u);
}

TEST(rpc_replies, status_is_compared_exactly)
{
  EXPECT_STREQ(CORE_RPC_STATUS_OK, "OK");
  EXPECT_STREQ(CORE_RPC_STATUS_BUSY, "BUSY");
  EXPECT_STREQ(CORE_RPC_STATUS_PAYMENT_REQUIRED, "PAYMENT REQUIRED");
  COMMAND_RPC_GET_VERSION::response_t res;
  ASSERT_TRUE(read_json(R"({"status": "ok", "credits": 9, "top_hash": "x", "version": 3})", res));
  EXPECT_NE(res.status, CORE_RPC_STATUS_OK);
  EXPECT_EQ(res.version, 3u);
}

TEST(rpc_replies, get_info_policy_fields_optional_and_bounded)
{
  portable_storage t;
  put_access_base(t);
  put(t, "height", std::uint64_t(1234));
  put(t, "block_size_limit", std::uint64_t(600000));
  put(t, "was_bootstrap_ever_used", true);
  put_str(t, "bootstrap_daemon_address", "127.0.0.1:1");
  put_str(t, "version", "0.1");
  COMMAND_RPC_GET_INFO::response_t plain;
  ASSERT_TRUE(read_binary(t, plain));
  EXPECT_EQ(plain.height, 1234u);
  EXPECT_EQ(plain.block_weight_limit, 0u);
  EXPECT_EQ(plain.block_size_limit, 600000u);
  EXPECT_TRUE(plain.was_bootstrap_ever_used);
  EXPECT_EQ(plain.bootstrap_daemon_address, "127.0.0.1:1");
  EXPECT_EQ(plain.tvrl_policy_accounting_version, 0u);
  EXPECT_FALSE(plain.tvrl_staking_active);

  put(t, "tvrl_policy_accounting_version", std::uint64_t(4294967295u));
  put(t, "tvrl_original_mined_atomic", std::uint64_t(11));
  put(t, "tvrl_staking_issued_atomic", std::uint64_t(12));
  put(t, "tvrl_staking_reserved_atomic", std::uint64_t(13));
  put(t, "tvrl_safety_issued_atomic", std::uint64_t(14));
  put(t, "tvrl_staking_active", true);
  put(t, "block_weight_limit", std::uint64_t(700000));
  COMMAND_RPC_GET_INFO::response_t full;
  ASSERT_TRUE(read_binary(t, full));
  EXPECT_EQ(full.tvrl_policy_accounting_version, 4294967295u);
  EXPECT_EQ(full.tvrl_original_mined_atomic, 11u);
  EXPECT_EQ(full.tvrl_staking_issued_atomic, 12u);
  EXPECT_EQ(full.tvrl_staking_reserved_atomic, 13u);
  EXPECT_EQ(full.tvrl_safety_issued_atomic, 14u);
  EXPECT_TRUE(full.tvrl_staking_active);
  EXPECT_EQ(full.block_weight_limit, 700000u);

  log_capture logs("net.http:ERROR");
  put(t, "tvrl_policy_accounting_version", std::uint64_t(4294967296ull));
  COMMAND_RPC_GET_INFO::response_t wide;
  EXPECT_FALSE(read_binary(t, wide));
  put(t, "tvrl_policy_accounting_version", std::int64_t(-1));
  EXPECT_FALSE(read_binary(t, wide));
  EXPECT_EQ(logs.count("net.http|ERROR|Exception on unserializing: "), 2u);
}

TEST(rpc_replies, get_version_hard_forks)
{
  COMMAND_RPC_GET_VERSION::response_t res;
  ASSERT_TRUE(read_json(R"({"status": "OK", "version": 196613, "release": true,
    "hard_forks": [{"hf_version": 1, "height": 0}, {"hf_version": 12}]})", res));
  EXPECT_EQ(res.version, 196613u);
  EXPECT_TRUE(res.release);
  EXPECT_EQ(res.current_height, 0u);
  EXPECT_EQ(res.target_height, 0u);
  ASSERT_EQ(res.hard_forks.size(), 2u);
  EXPECT_EQ(res.hard_forks[1].hf_version, 12);
  EXPECT_EQ(res.hard_forks[1].height, 0u);

  COMMAND_RPC_GET_VERSION::response_t empty;
  ASSERT_TRUE(read_json(R"({"status": "OK", "hard_forks": [], "current_height": 5, "target_height": 6})", empty));
  EXPECT_TRUE(empty.hard_forks.empty());
  EXPECT_EQ(empty.current_height, 5u);
  EXPECT_EQ(empty.target_height, 6u);
}

namespace
{
// One pruned block with one transaction object, one full block with two blobs.
void put_two_blocks(portable_storage& t)
{
  hsection b = nullptr;
  auto blocks = t.insert_first_section("blocks", b, nullptr);
  ASSERT_NE(blocks, nullptr);
  t.set_value("pruned", true, b);
  t.set_value("block", std::string("B1"), b);
  t.set_value("block_weight", std::uint64_t(321), b);
  hsection tx = nullptr;
  t.insert_first_section("txs", tx, b);
  t.set_value("blob", std::string("T1"), tx);
  t.set_value("prunable_hash", hash_bytes(9), tx);
  ASSERT_TRUE(t.insert_next_section(blocks, b));
  t.set_value("block", std::string("B2"), b);
  auto txs = t.insert_first_value("txs", std::string("T2"), b);
  t.insert_next_value(txs, std::string("T3"));

  hsection oi = nullptr;
  auto indices = t.insert_first_section("output_indices", oi, nullptr);
  for (int blk = 0; blk < 2; ++blk)
  {
    if (blk)
    {
      ASSERT_TRUE(t.insert_next_section(indices, oi));
    }
    hsection txi = nullptr;
    t.insert_first_section("indices", txi, oi);
    auto v = t.insert_first_value("indices", std::uint64_t(10 * blk + 1), txi);
    t.insert_next_value(v, std::uint64_t(10 * blk + 2));
  }
}

void put_pool_lists(portable_storage& t)
{
  hsection p = nullptr;
  t.insert_first_section("added_pool_txs", p, nullptr);
  t.set_value("tx_hash", hash_bytes(50), p);
  t.set_value("tx_blob", std::string("P1"), p);
  t.set_value("double_spend_seen", true, p);
  t.set_value("remaining_added_pool_txids", hash_bytes(60) + hash_bytes(70), nullptr);
  t.set_value("removed_pool_txids", hash_bytes(80), nullptr);
}
} // namespace

TEST(rpc_replies, getblocks_blocks_and_output_indices)
{
  portable_storage t;
  put_access_base(t);
  put_two_blocks(t);
  put(t, "start_height", std::uint64_t(100));
  put(t, "current_height", std::uint64_t(102));
  COMMAND_RPC_GET_BLOCKS_FAST::response_t res;
  ASSERT_TRUE(read_binary(t, res));
  ASSERT_EQ(res.blocks.size(), 2u);
  EXPECT_TRUE(res.blocks[0].pruned);
  EXPECT_EQ(res.blocks[0].block, "B1");
  EXPECT_EQ(res.blocks[0].block_weight, 321u);
  ASSERT_EQ(res.blocks[0].txs.size(), 1u);
  EXPECT_EQ(res.blocks[0].txs[0].blob, "T1");
  EXPECT_EQ(bytes_of(res.blocks[0].txs[0].prunable_hash), hash_bytes(9));
  EXPECT_FALSE(res.blocks[1].pruned);
  EXPECT_EQ(res.blocks[1].block_weight, 0u);
  ASSERT_EQ(res.blocks[1].txs.size(), 2u);
  EXPECT_EQ(res.blocks[1].txs[1].blob, "T3");
  EXPECT_EQ(res.blocks[1].txs[1].prunable_hash, crypto::null_hash);
  EXPECT_EQ(res.start_height, 100u);
  EXPECT_EQ(res.current_height, 102u);
  ASSERT_EQ(res.output_indices.size(), 2u);
  ASSERT_EQ(res.output_indices[1].indices.size(), 1u);
  EXPECT_EQ(res.output_indices[1].indices[0].indices, (std::vector<std::uint64_t>{11, 12}));
  EXPECT_EQ(res.credits, 1000u);
}

TEST(rpc_replies, getblocks_pool_info_extent_decides_which_lists_are_read)
{
  struct
  {
    bool send_extent;
    std::uint8_t extent;
    std::size_t added, remaining, removed;
  } cases[] = {
    {false, 0, 0, 0, 0},
    {true, 0, 0, 0, 0},
    {true, 1, 1, 2, 1},
    {true, 2, 1, 2, 0},
    {true, 200, 1, 2, 0},
  };
  for (const auto& c : cases)
  {
    portable_storage t;
    put_access_base(t);
    put(t, "daemon_time", std::uint64_t(555));
    if (c.send_extent)
      put(t, "pool_info_extent", c.extent);
    put_pool_lists(t);
    COMMAND_RPC_GET_BLOCKS_FAST::response_t res;
    ASSERT_TRUE(read_binary(t, res)) << int(c.extent);
    EXPECT_EQ(res.pool_info_extent, c.extent);
    EXPECT_EQ(res.daemon_time, 555u);
    EXPECT_EQ(res.added_pool_txs.size(), c.added) << int(c.extent);
    EXPECT_EQ(res.remaining_added_pool_txids.size(), c.remaining) << int(c.extent);
    EXPECT_EQ(res.removed_pool_txids.size(), c.removed) << int(c.extent);
    if (c.added)
    {
      EXPECT_EQ(bytes_of(res.added_pool_txs[0].tx_hash), hash_bytes(50));
      EXPECT_EQ(res.added_pool_txs[0].tx_blob, "P1");
      EXPECT_TRUE(res.added_pool_txs[0].double_spend_seen);
      EXPECT_EQ(bytes_of(res.remaining_added_pool_txids[1]), hash_bytes(70));
    }
  }

  // Extent 1 without a removed list reads an empty one.
  portable_storage t;
  put_access_base(t);
  put(t, "pool_info_extent", std::uint8_t(1));
  COMMAND_RPC_GET_BLOCKS_FAST::response_t res;
  ASSERT_TRUE(read_binary(t, res));
  EXPECT_TRUE(res.removed_pool_txids.empty());

  // The extent is an unsigned 8-bit value.
  portable_storage wide;
  put(wide, "pool_info_extent", std::uint64_t(256));
  log_capture logs("net.http:ERROR");
  EXPECT_FALSE(read_binary(wide, res));
  EXPECT_EQ(logs.count("Exception on unserializing: "), 1u);
}

TEST(rpc_replies, gethashes_and_blocks_by_height)
{
  portable_storage t;
  put_access_base(t);
  put_str(t, "m_block_ids", hash_bytes(1) + hash_bytes(2) + hash_bytes(3));
  put(t, "start_height", std::uint64_t(4));
  put(t, "current_height", std::uint64_t(9));
  COMMAND_RPC_GET_HASHES_FAST::response_t hashes;
  ASSERT_TRUE(read_binary(t, hashes));
  ASSERT_EQ(hashes.m_block_ids.size(), 3u);
  EXPECT_EQ(bytes_of(hashes.m_block_ids[2]), hash_bytes(3));
  EXPECT_EQ(hashes.start_height, 4u);
  EXPECT_EQ(hashes.current_height, 9u);

  portable_storage b;
  put_access_base(b);
  put_two_blocks(b);
  COMMAND_RPC_GET_BLOCKS_BY_HEIGHT::response_t by_height;
  ASSERT_TRUE(read_binary(b, by_height));
  ASSERT_EQ(by_height.blocks.size(), 2u);
  EXPECT_EQ(by_height.blocks[1].block, "B2");
}

TEST(rpc_replies, gettransactions_entry_branches_on_in_pool)
{
  COMMAND_RPC_GET_TRANSACTIONS::response_t res;
  ASSERT_TRUE(read_json(R"({"status": "OK", "credits": 3, "missed_tx": ["ee"],
    "txs": [
      {"tx_hash": "aa", "pruned_as_hex": "01", "prunable_hash": "02", "in_pool": true,
       "block_height": 77, "output_indices": [1], "relayed": true, "received_timestamp": 1600000000},
      {"tx_hash": "bb", "as_hex": "0102", "in_pool": false, "block_height": 78, "confirmations": 2,
       "block_timestamp": 1700000000, "output_indices": [4, 5], "relayed": true, "received_timestamp": 9,
       "double_spend_seen": true}]})",
                        res));
  ASSERT_EQ(res.txs.size(), 2u);
  const auto& pool = res.txs[0];
  EXPECT_TRUE(pool.in_pool);
  EXPECT_EQ(pool.block_height, 0u);
  EXPECT_TRUE(pool.output_indices.empty());
  EXPECT_TRUE(pool.relayed);
  EXPECT_EQ(pool.received_timestamp, 1600000000u);
  EXPECT_EQ(pool.pruned_as_hex, "01");
  EXPECT_EQ(pool.prunable_hash, "02");
  const auto& mined = res.txs[1];
  EXPECT_EQ(mined.block_height, 78u);
  EXPECT_EQ(mined.confirmations, 2u);
  EXPECT_EQ(mined.block_timestamp, 1700000000u);
  EXPECT_EQ(mined.output_indices, (std::vector<std::uint64_t>{4, 5}));
  EXPECT_FALSE(mined.relayed);
  EXPECT_EQ(mined.received_timestamp, 0u);
  EXPECT_TRUE(mined.double_spend_seen);
  EXPECT_EQ(res.missed_tx, std::vector<std::string>{"ee"});

  log_capture logs("net.http:ERROR");
  COMMAND_RPC_GET_TRANSACTIONS::response_t bad;
  EXPECT_FALSE(read_json(R"({"status": "OK", "txs": [{"in_pool": false, "block_height": -1}]})", bad));
  EXPECT_EQ(logs.count("net.http|ERROR|Exception on unserializing: "), 1u);
}

TEST(rpc_replies, spent_status_and_pool_hashes)
{
  COMMAND_RPC_IS_KEY_IMAGE_SPENT::response_t spent;
  ASSERT_TRUE(read_json(R"({"status": "OK", "spent_status": [0, 2, 1]})", spent));
  EXPECT_EQ(spent.spent_status, (std::vector<std::int32_t>{0, 2, 1}));
  COMMAND_RPC_IS_KEY_IMAGE_SPENT::response_t none;
  ASSERT_TRUE(read_json(R"({"status": "OK"})", none));
  EXPECT_TRUE(none.spent_status.empty());
  COMMAND_RPC_IS_KEY_IMAGE_SPENT::response_t text;
  EXPECT_FALSE(read_json(R"({"status": "OK", "spent_status": ["x"]})", text));

  // The raw ids ride in a JSON string; the JSON reader undoes its escapes.
  portable_storage t;
  put_access_base(t);
  put_str(t, "tx_hashes", hash_bytes(0) + hash_bytes(200));
  std::string text_body;
  ASSERT_TRUE(t.dump_as_json(text_body));
  COMMAND_RPC_GET_TRANSACTION_POOL_HASHES_BIN::response_t pool;
  ASSERT_TRUE(read_json(text_body, pool));
  ASSERT_EQ(pool.tx_hashes.size(), 2u);
  EXPECT_EQ(bytes_of(pool.tx_hashes[0]), hash_bytes(0));
  EXPECT_EQ(bytes_of(pool.tx_hashes[1]), hash_bytes(200));
}

TEST(rpc_replies, sendrawtransaction_flags)
{
  COMMAND_RPC_SEND_RAW_TX::response_t res;
  ASSERT_TRUE(read_json(R"({"status": "Failed", "reason": "r", "not_relayed": true, "low_mixin": true,
    "double_spend": true, "invalid_input": true, "invalid_output": true, "too_big": true, "overspend": true,
    "fee_too_low": true, "too_few_outputs": true, "sanity_check_failed": true, "tx_extra_too_big": true,
    "nonzero_unlock_time": true})",
                        res));
  EXPECT_EQ(res.reason, "r");
  for (bool flag : {res.not_relayed, res.low_mixin, res.double_spend, res.invalid_input, res.invalid_output,
                    res.too_big, res.overspend, res.fee_too_low, res.too_few_outputs, res.sanity_check_failed,
                    res.tx_extra_too_big, res.nonzero_unlock_time})
    EXPECT_TRUE(flag);
}

TEST(rpc_replies, get_outs_blobs)
{
  portable_storage t;
  put_access_base(t);
  hsection o = nullptr;
  auto outs = t.insert_first_section("outs", o, nullptr);
  t.set_value("key", hash_bytes(1), o);
  t.set_value("mask", hash_bytes(2), o);
  t.set_value("unlocked", true, o);
  t.set_value("height", std::uint64_t(42), o);
  t.set_value("txid", hash_bytes(3), o);
  ASSERT_TRUE(t.insert_next_section(outs, o));
  t.set_value("key", hash_bytes(4), o);
  COMMAND_RPC_GET_OUTPUTS_BIN::response_t res;
  ASSERT_TRUE(read_binary(t, res));
  ASSERT_EQ(res.outs.size(), 2u);
  EXPECT_EQ(std::string(res.outs[0].key.data, 32), hash_bytes(1));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(res.outs[0].mask.bytes), 32), hash_bytes(2));
  EXPECT_TRUE(res.outs[0].unlocked);
  EXPECT_EQ(res.outs[0].height, 42u);
  EXPECT_EQ(bytes_of(res.outs[0].txid), hash_bytes(3));
  EXPECT_EQ(res.outs[1].txid, crypto::null_hash);
  EXPECT_FALSE(res.outs[1].unlocked);
}

TEST(rpc_replies, distribution_encodings)
{
  struct
  {
    const char* name;
    std::string compressed;
    bool ok;
    std::vector<std::uint64_t> counts;
  } cases[] = {
    {"three values", bytes_of_hex("030002"), true, {3, 0, 2}},
    {"two-byte value", bytes_of_hex("ac02"), true, {300}},
    {"128", bytes_of_hex("8001"), true, {128}},
    {"zero continuation", bytes_of_hex("8000"), false, {}},
    {"empty", "", true, {}},
    {"beyond 64 bits", bytes_of_hex("ffffffffffffffffff02"), false, {}},
    {"largest", bytes_of_hex("ffffffffffffffffff01"), true, {~std::uint64_t(0)}},
  };
  for (const auto& c : cases)
  {
    portable_storage t;
    put_access_base(t);
    hsection d = nullptr;
    t.insert_first_section("distributions", d, nullptr);
    t.set_value("amount", std::uint64_t(0), d);
    t.set_value("start_height", std::uint64_t(10), d);
    t.set_value("binary", true, d);
    t.set_value("compress", true, d);
    t.set_value("compressed_data", std::string(c.compressed), d);
    t.set_value("base", std::uint64_t(6), d);
    log_capture logs("net.http:ERROR");
    COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::response_t res;
    ASSERT_EQ(read_binary(t, res), c.ok) << c.name;
    if (!c.ok)
    {
      EXPECT_EQ(logs.count("net.http|ERROR|Error decompressing data"), 1u) << c.name;
      EXPECT_EQ(logs.count("net.http|ERROR|Exception on unserializing: Error decompressing data"), 1u) << c.name;
      continue;
    }
    ASSERT_EQ(res.distributions.size(), 1u);
    const auto& e = res.distributions[0];
    EXPECT_EQ(e.data.distribution, c.counts) << c.name;
    EXPECT_EQ(e.compressed_data, c.compressed);
    EXPECT_EQ(e.data.start_height, 10u);
    EXPECT_EQ(e.data.base, 6u);
  }

  // Plain array when "binary" is absent; packed words when binary without compress.
  portable_storage t;
  put_access_base(t);
  hsection d = nullptr;
  auto arr = t.insert_first_section("distributions", d, nullptr);
  t.set_value("amount", std::uint64_t(5), d);
  auto counts = t.insert_first_value("distribution", std::uint64_t(1), d);
  t.insert_next_value(counts, std::uint64_t(2));
  t.insert_next_value(counts, std::uint64_t(3));
  ASSERT_TRUE(t.insert_next_section(arr, d));
  t.set_value("binary", true, d);
  t.set_value("distribution", le64(7) + le64(1ull << 40) + le64(~0ull), d);
  COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::response_t res;
  ASSERT_TRUE(read_binary(t, res));
  ASSERT_EQ(res.distributions.size(), 2u);
  EXPECT_EQ(res.distributions[0].amount, 5u);
  EXPECT_EQ(res.distributions[0].data.distribution, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(res.distributions[1].data.distribution, (std::vector<std::uint64_t>{7, 1ull << 40, ~0ull}));
}

TEST(rpc_replies, histogram_entries_start_fresh)
{
  COMMAND_RPC_GET_OUTPUT_HISTOGRAM::response_t res;
  ASSERT_TRUE(read_json(R"({"status": "OK", "histogram": [
    {"amount": 5, "total_instances": 9, "unlocked_instances": 8, "recent_instances": 7},
    {"amount": 6, "total_instances": 3}]})",
                        res));
  ASSERT_EQ(res.histogram.size(), 2u);
  EXPECT_EQ(res.histogram[0].recent_instances, 7u);
  EXPECT_EQ(res.histogram[1].amount, 6u);
  EXPECT_EQ(res.histogram[1].recent_instances, 0u);
  EXPECT_EQ(res.histogram[1].unlocked_instances, 0u);
}

TEST(rpc_replies, block_headers)
{
  COMMAND_RPC_GET_BLOCK_HEADER_BY_HEIGHT::response_t one;
  ASSERT_TRUE(read_json(R"({"status": "OK", "block_header": {"major_version": 16, "minor_version": 12,
    "timestamp": 1700000000, "prev_hash": "pp", "nonce": 4294967295, "orphan_status": true, "height": 10,
    "depth": 3, "hash": "hh", "difficulty": 100, "wide_difficulty": "0x64", "difficulty_top64": 1,
    "cumulative_difficulty": 1000, "wide_cumulative_difficulty": "0x3e8", "cumulative_difficulty_top64": 2,
    "reward": 600000, "block_size": 300, "num_txes": 4, "pow_hash": "ph", "miner_tx_hash": "mm"}})",
                        one));
  const auto& h = one.block_header;
  EXPECT_EQ(h.major_version, 16);
  EXPECT_EQ(h.minor_version, 12);
  EXPECT_EQ(h.nonce, 4294967295u);
  EXPECT_TRUE(h.orphan_status);
  EXPECT_EQ(h.hash, "hh");
  EXPECT_EQ(h.reward, 600000u);
  EXPECT_EQ(h.block_weight, 0u);
  EXPECT_EQ(h.long_term_weight, 0u);
  EXPECT_EQ(h.wide_cumulative_difficulty, "0x3e8");
  EXPECT_EQ(h.cumulative_difficulty_top64, 2u);
  EXPECT_EQ(h.miner_tx_hash, "mm");

  log_capture logs("serialization:ERROR,net.http:ERROR");
  for (const char* bad : {R"({"block_header": {"minor_version": -1}})", R"({"block_header": {"minor_version": 256}})",
                          R"({"block_header": {"major_version": 300}})", R"({"block_header": {"nonce": "x"}})"})
  {
    COMMAND_RPC_GET_BLOCK_HEADER_BY_HEIGHT::response_t r;
    EXPECT_FALSE(read_json(bad, r)) << bad;
  }
  EXPECT_EQ(logs.count("serialization|ERROR|Exception on unserializing: "), 4u);

  COMMAND_RPC_GET_BLOCK_HEADERS_RANGE::response_t range;
  ASSERT_TRUE(read_json(R"({"status": "OK", "headers": [{"block_weight": 5}, {"block_weight": 6, "height": 2}]})",
                        range));
  ASSERT_EQ(range.headers.size(), 2u);
  EXPECT_EQ(range.headers[1].block_weight, 6u);
  EXPECT_EQ(range.headers[0].height, 0u);
  COMMAND_RPC_GET_BLOCK_HEADERS_RANGE::response_t bad_range;
  EXPECT_FALSE(read_json(R"({"headers": [{"minor_version": -1}]})", bad_range));
  EXPECT_EQ(logs.count("net.http|ERROR|Exception on unserializing: "), 1u);
}

TEST(rpc_replies, hard_fork_info_widths)
{
  portable_storage t;
  put_access_base(t);
  put(t, "version", std::uint8_t(16));
  put(t, "enabled", true);
  put(t, "window", std::uint32_t(10080));
  put(t, "votes", std::uint32_t(5));
  put(t, "threshold", std::uint32_t(0));
  put(t, "voting", std::uint8_t(16));
  put(t, "state", std::uint32_t(2));
  put(t, "earliest_height", ~std::uint64_t(0));
  COMMAND_RPC_HARD_FORK_INFO::response_t res;
  ASSERT_TRUE(read_binary(t, res));
  EXPECT_EQ(res.version, 16);
  EXPECT_TRUE(res.enabled);
  EXPECT_EQ(res.window, 10080u);
  EXPECT_EQ(res.votes, 5u);
  EXPECT_EQ(res.voting, 16);
  EXPECT_EQ(res.state, 2u);
  EXPECT_EQ(res.earliest_height, ~std::uint64_t(0));

  put(t, "version", std::uint64_t(300));
  log_capture logs("net.http:ERROR");
  COMMAND_RPC_HARD_FORK_INFO::response_t wide;
  EXPECT_FALSE(read_binary(t, wide));
  EXPECT_EQ(logs.count("net.http|ERROR|Exception on unserializing: "), 1u);
}

TEST(rpc_replies, backlog_entries_from_a_json_string)
{
  portable_storage t;
  put_access_base(t);
  put_str(t, "backlog", le64(1000) + le64(20) + le64(3) + le64(0) + le64(9) + le64(8));
  std::string body;
  ASSERT_TRUE(t.dump_as_json(body));
  COMMAND_RPC_GET_TRANSACTION_POOL_BACKLOG::response_t res;
  ASSERT_TRUE(read_json(body, res));
  ASSERT_EQ(res.backlog.size(), 2u);
  EXPECT_EQ(res.backlog[0].weight, 1000u);
  EXPECT_EQ(res.backlog[0].fee, 20u);
  EXPECT_EQ(res.backlog[0].time_in_pool, 3u);
  EXPECT_EQ(res.backlog[1].weight, 0u);
  EXPECT_EQ(res.backlog[1].fee, 9u);

  portable_storage empty;
  put_access_base(empty);
  put_str(empty, "backlog", "");
  COMMAND_RPC_GET_TRANSACTION_POOL_BACKLOG::response_t none;
  ASSERT_TRUE(read_binary(empty, none));
  EXPECT_TRUE(none.backlog.empty());
}

TEST(rpc_replies, fee_estimate_mask_defaults_to_one)
{
  // As a JSON-RPC "result" travels: the typed tree rendered as JSON text.
  auto read_result = [](portable_storage& t, COMMAND_RPC_GET_BASE_FEE_ESTIMATE::response_t& res) {
    std::string body;
    return t.dump_as_json(body) && read_json(body, res);
  };
  portable_storage absent_tree;
  put_access_base(absent_tree);
  put(absent_tree, "fee", std::uint64_t(20000));
  put_array<std::uint64_t>(absent_tree, "fees", {1, 2, 3, 4});
  COMMAND_RPC_GET_BASE_FEE_ESTIMATE::response absent;
  ASSERT_TRUE(read_result(absent_tree, absent));
  EXPECT_EQ(absent.quantization_mask, 1u);
  EXPECT_EQ(absent.fee, 20000u);
  EXPECT_EQ(absent.fees, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  COMMAND_RPC_GET_BASE_FEE_ESTIMATE::response binary_absent;
  ASSERT_TRUE(read_binary(absent_tree, binary_absent));
  EXPECT_EQ(binary_absent.quantization_mask, 1u);

  // An absent mask overrides what the record held before.
  COMMAND_RPC_GET_BASE_FEE_ESTIMATE::response_t reused;
  reused.quantization_mask = 10000;
  ASSERT_TRUE(read_result(absent_tree, reused));
  EXPECT_EQ(reused.quantization_mask, 1u);

  portable_storage zero_tree;
  put_access_base(zero_tree);
  put(zero_tree, "quantization_mask", std::uint64_t(0));
  COMMAND_RPC_GET_BASE_FEE_ESTIMATE::response_t zero;
  zero.quantization_mask = 77;
  zero.fees = {9};
  ASSERT_TRUE(read_result(zero_tree, zero));
  EXPECT_EQ(zero.quantization_mask, 0u);
  EXPECT_TRUE(zero.fees.empty());
}

TEST(rpc_replies, access_info_fields)
{
  portable_storage t;
  put_access_base(t);
  put_str(t, "hashing_blob", "0c0c");
  put(t, "seed_height", std::uint64_t(2048));
  put_str(t, "seed_hash", std::string(64, 'a'));
  put_str(t, "next_seed_hash", "");
  put(t, "cookie", std::uint32_t(4294967295u));
  put(t, "diff", std::uint64_t(1000));
  put(t, "credits_per_hash_found", std::uint64_t(10));
  put(t, "height", std::uint64_t(3000));
  COMMAND_RPC_ACCESS_INFO::response_t res;
  ASSERT_TRUE(read_binary(t, res));
  EXPECT_EQ(res.hashing_blob, "0c0c");
  EXPECT_EQ(res.seed_height, 2048u);
  EXPECT_EQ(res.seed_hash, std::string(64, 'a'));
  EXPECT_EQ(res.cookie, 4294967295u);
  EXPECT_EQ(res.diff, 1000u);
  EXPECT_EQ(res.credits_per_hash_found, 10u);
  EXPECT_EQ(res.height, 3000u);
  put(t, "cookie", std::uint64_t(4294967296ull));
  COMMAND_RPC_ACCESS_INFO::response_t wide;
  EXPECT_FALSE(read_binary(t, wide));
}

TEST(rpc_replies, mining_status_and_public_nodes)
{
  COMMAND_RPC_MINING_STATUS::response_t status;
  ASSERT_TRUE(read_json(R"({"status": "OK", "active": true, "speed": 100, "threads_count": 2, "address": "a",
    "pow_algorithm": "RandomX", "is_background_mining_enabled": true, "bg_idle_threshold": 90,
    "bg_min_idle_seconds": 10, "bg_ignore_battery": true, "block_target": 120, "block_reward": 5,
    "difficulty": 6, "wide_difficulty": "0x6", "difficulty_top64": 0, "credits": 5})",
                        status));
  EXPECT_TRUE(status.active);
  EXPECT_EQ(status.threads_count, 2u);
  EXPECT_EQ(status.bg_idle_threshold, 90);
  EXPECT_EQ(status.bg_min_idle_seconds, 10);
  EXPECT_EQ(status.bg_target, 0);
  EXPECT_EQ(status.block_target, 120u);
  EXPECT_EQ(status.pow_algorithm, "RandomX");
  log_capture logs("net.http:ERROR");
  for (const char* bad : {R"({"bg_target": 300})", R"({"speed": -1})", R"({"bg_idle_threshold": -1})"})
  {
    COMMAND_RPC_MINING_STATUS::response_t r;
    EXPECT_FALSE(read_json(bad, r)) << bad;
  }
  EXPECT_EQ(logs.count("net.http|ERROR|Exception on unserializing: "), 3u);

  COMMAND_RPC_GET_PUBLIC_NODES::response_t nodes;
  ASSERT_TRUE(read_json(R"({"status": "OK",
    "white": [{"host": "127.0.0.1", "last_seen": 0, "rpc_port": 65535, "rpc_credits_per_hash": 16777216}],
    "gray": [{"host": "127.0.0.2"}, {"host": "127.0.0.3", "rpc_port": 1}]})",
                        nodes));
  ASSERT_EQ(nodes.white.size(), 1u);
  EXPECT_EQ(nodes.white[0].rpc_port, 65535);
  EXPECT_EQ(nodes.white[0].rpc_credits_per_hash, 16777216u);
  ASSERT_EQ(nodes.gray.size(), 2u);
  EXPECT_EQ(nodes.gray[0].rpc_port, 0);
  EXPECT_EQ(nodes.gray[1].host, "127.0.0.3");
  COMMAND_RPC_GET_PUBLIC_NODES::response_t port;
  EXPECT_FALSE(read_json(R"({"white": [{"rpc_port": 65536}]})", port));
}

TEST(rpc_replies, records_write_what_they_read)
{
  // The stand-in daemon writes replies through the same records; one round trip
  // per binding kind keeps the writing direction honest.
  COMMAND_RPC_GET_BLOCKS_FAST::response_t res;
  res.status = "OK";
  res.blocks.resize(1);
  res.blocks[0].block = "B";
  res.blocks[0].txs.emplace_back("T", crypto::null_hash);
  res.output_indices.resize(1);
  res.pool_info_extent = 1;
  res.added_pool_txs.resize(1);
  res.removed_pool_txids.resize(2);
  COMMAND_RPC_GET_BLOCKS_FAST::response_t back;
  portable_storage t;
  ASSERT_TRUE(res.store(t));
  ASSERT_TRUE(read_binary(t, back));
  EXPECT_EQ(back.blocks.size(), 1u);
  EXPECT_EQ(back.blocks[0].txs.size(), 1u);
  EXPECT_EQ(back.removed_pool_txids.size(), 2u);
  EXPECT_EQ(back.added_pool_txs.size(), 1u);

  COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::response_t dist;
  dist.distributions.resize(3);
  dist.distributions[0].data.distribution = {1, 2};
  dist.distributions[1].binary = true;
  dist.distributions[1].data.distribution = {3, 4};
  dist.distributions[2].binary = true;
  dist.distributions[2].compress = true;
  dist.distributions[2].data.distribution = {5, 300};
  portable_storage d;
  ASSERT_TRUE(dist.store(d));
  COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::response_t dist_back;
  ASSERT_TRUE(read_binary(d, dist_back));
  ASSERT_EQ(dist_back.distributions.size(), 3u);
  EXPECT_EQ(dist_back.distributions[0].data.distribution, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(dist_back.distributions[1].data.distribution, (std::vector<std::uint64_t>{3, 4}));
  EXPECT_EQ(dist_back.distributions[2].data.distribution, (std::vector<std::uint64_t>{5, 300}));
  EXPECT_EQ(dist_back.distributions[2].compressed_data, bytes_of_hex("05ac02"));
}

TEST(rpc_replies, packed_lists_of_the_wrong_length_fail_the_reply)
{
  const std::string hash_type = "N6crypto4hashE";
  struct
  {
    const char* name;
    void (*fill)(portable_storage&);
    bool (*read)(portable_storage&);
    std::string line;
  } cases[] = {
    {"pool hashes of 65 bytes",
     [](portable_storage& t) { t.set_value("tx_hashes", hash_bytes(1) + hash_bytes(2) + "x", nullptr); },
     [](portable_storage& t) {
       COMMAND_RPC_GET_TRANSACTION_POOL_HASHES_BIN::response r;
       return read_binary(t, r);
     },
     "size in blob 65 not have not zero modulo for sizeof(value_type) = 32, type " + hash_type},
    {"backlog of 23 bytes",
     [](portable_storage& t) { t.set_value("backlog", std::string(23, '\1'), nullptr); },
     [](portable_storage& t) {
       COMMAND_RPC_GET_TRANSACTION_POOL_BACKLOG::response r;
       return read_binary(t, r);
     },
     "size in blob 23 not have not zero modulo for sizeof(value_type) = 24, type N10zazorededa16tx_backlog_entryE"},
    {"remaining pool ids of 33 bytes",
     [](portable_storage& t) {
       t.set_value("pool_info_extent", std::uint8_t(2), nullptr);
       t.set_value("remaining_added_pool_txids", hash_bytes(1) + "y", nullptr);
     },
     [](portable_storage& t) {
       COMMAND_RPC_GET_BLOCKS_FAST::response r;
       return read_binary(t, r);
     },
     "size in blob 33 not have not zero modulo for sizeof(value_type) = 32, type " + hash_type},
    {"block ids of 31 bytes",
     [](portable_storage& t) { t.set_value("m_block_ids", hash_bytes(1).substr(1), nullptr); },
     [](portable_storage& t) {
       COMMAND_RPC_GET_HASHES_FAST::response r;
       return read_binary(t, r);
     },
     "size in blob 31 not have not zero modulo for sizeof(value_type) = 32, type " + hash_type},
    {"packed counts of 12 bytes",
     [](portable_storage& t) {
       hsection d = nullptr;
       t.insert_first_section("distributions", d, nullptr);
       t.set_value("binary", true, d);
       t.set_value("distribution", std::string(12, '\0'), d);
     },
     [](portable_storage& t) {
       COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::response r;
       return read_binary(t, r);
     },
     "size in blob 12 not have not zero modulo for sizeof(value_type) = 8, type m"},
  };
  for (const auto& c : cases)
  {
    portable_storage t;
    put_access_base(t);
    c.fill(t);
    log_capture logs("serialization:ERROR,net.http:ERROR");
    EXPECT_FALSE(c.read(t)) << c.name;
    EXPECT_EQ(logs.count("serialization|ERROR|" + c.line), 1u) << c.name;
    EXPECT_EQ(logs.count("net.http|ERROR|Exception on unserializing: " + c.line), 1u) << c.name;
  }
}
