// What each request puts on the wire, read back by outside readers: jq for the
// JSON bodies, the Python reader of the binary form (keys, type codes, bytes).
#include <gtest/gtest.h>

#include <cstring>

#include "rpc/core_rpc_server_commands_defs.h"
#include "rpc_test_util.h"

using namespace zazorededa;
using rpc_test::binary_jq;
using rpc_test::binary_of;
using rpc_test::jq;
using rpc_test::json_of;

namespace
{
crypto::hash hash_of(unsigned char seed)
{
  crypto::hash h;
  for (int i = 0; i < 32; ++i)
    h.data[i] = char(seed + i);
  return h;
}

std::string hex_of(const crypto::hash& h)
{
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (char c : h.data)
  {
    out.push_back(digits[(unsigned char)c >> 4]);
    out.push_back(digits[(unsigned char)c & 15]);
  }
  return out;
}

// Root keys of a binary body with their type codes, e.g. ["client",10].
const char* keys_and_codes = "to_entries | map([.key, .value[0]])";
} // namespace

TEST(rpc_requests, getblocks_defaults_carry_four_keys_with_their_types)
{
  COMMAND_RPC_GET_BLOCKS_FAST::request_t req;
  req.block_ids = {hash_of(1), hash_of(100)};
  req.start_height = 300;
  req.prune = true;
  const std::string body = binary_of(req);
  EXPECT_EQ(binary_jq(body, keys_and_codes),
            R"([["block_ids",10],["client",10],["prune",11],["start_height",5]])");
  EXPECT_EQ(binary_jq(body, ".block_ids[1]"), "\"" + hex_of(hash_of(1)) + hex_of(hash_of(100)) + "\"");
  EXPECT_EQ(binary_jq(body, ".client[1], .start_height[1], .prune[1]"), "\"\"\n300\ntrue");

  COMMAND_RPC_GET_BLOCKS_FAST::request_t empty;
  EXPECT_EQ(binary_jq(binary_of(empty), "keys"), R"(["client","prune","start_height"])");
}

TEST(rpc_requests, getblocks_optional_fields_travel_only_when_set)
{
  COMMAND_RPC_GET_BLOCKS_FAST::request_t req;
  req.client = "sig";
  req.requested_info = COMMAND_RPC_GET_BLOCKS_FAST::pool_only;
  req.no_miner_tx = true;
  req.pool_info_since = 77;
  req.max_block_count = 5;
  EXPECT_EQ(binary_jq(binary_of(req), keys_and_codes),
            R"([["client",10],["max_block_count",5],["no_miner_tx",11],["pool_info_since",5],)"
            R"(["prune",11],["requested_info",8],["start_height",5]])");
  EXPECT_EQ(binary_jq(binary_of(req), ".requested_info[1], .pool_info_since[1]"), "2\n77");
}

TEST(rpc_requests, hashes_and_heights)
{
  COMMAND_RPC_GET_HASHES_FAST::request_t hashes;
  hashes.block_ids = {hash_of(7)};
  EXPECT_EQ(binary_jq(binary_of(hashes), keys_and_codes),
            R"([["block_ids",10],["client",10],["start_height",5]])");

  COMMAND_RPC_GET_BLOCKS_BY_HEIGHT::request_t heights;
  EXPECT_EQ(binary_jq(binary_of(heights), "keys"), R"(["client"])");
  heights.heights = {1, 5, 9};
  EXPECT_EQ(binary_jq(binary_of(heights), ".heights"), "[133,[1,5,9]]");
}

TEST(rpc_requests, get_outs_and_distribution)
{
  COMMAND_RPC_GET_OUTPUTS_BIN::request_t outs;
  EXPECT_EQ(binary_jq(binary_of(outs), "keys"), R"(["client"])");
  outs.get_txid = false;
  EXPECT_EQ(binary_jq(binary_of(outs), keys_and_codes), R"([["client",10],["get_txid",11]])");
  EXPECT_EQ(binary_jq(binary_of(outs), ".get_txid[1]"), "false");
  outs.outputs = {{0, 12}, {5, 7}};
  EXPECT_EQ(binary_jq(binary_of(outs), ".outputs"),
            R"([140,[{"amount":[5,0],"index":[5,12]},{"amount":[5,5],"index":[5,7]}]])");

  // The RingCT fetch: amounts [0] and compress, nothing else but the client.
  COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::request_t rct;
  rct.amounts = {0};
  rct.compress = true;
  EXPECT_EQ(binary_jq(binary_of(rct), "."), R"({"amounts":[133,[0]],"client":[10,""],"compress":[11,true]})");
  COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::request_t all;
  all.from_height = 1;
  all.to_height = 2;
  all.cumulative = true;
  all.binary = false;
  EXPECT_EQ(binary_jq(binary_of(all), "keys"), R"(["binary","client","cumulative","from_height","to_height"])");
  EXPECT_EQ(jq(json_of(all), ".binary, .cumulative"), "false\ntrue");
}

TEST(rpc_requests, gettransactions_keys_in_byte_order)
{
  COMMAND_RPC_GET_TRANSACTIONS::request_t req;
  req.txs_hashes = {hex_of(hash_of(1)), hex_of(hash_of(2))};
  req.decode_as_json = false;
  req.prune = true;
  const std::string text = json_of(req);
  EXPECT_EQ(jq(text, "keys_unsorted"), R"(["client","decode_as_json","prune","txs_hashes"])");
  EXPECT_EQ(jq(text, ".txs_hashes[1]"), "\"" + hex_of(hash_of(2)) + "\"");
  EXPECT_EQ(jq(text, "map_values(type)"),
            R"({"client":"string","decode_as_json":"boolean","prune":"boolean","txs_hashes":"array"})");

  COMMAND_RPC_GET_TRANSACTIONS::request_t plain;
  EXPECT_EQ(jq(json_of(plain), "keys_unsorted"), R"(["client","decode_as_json"])");
  plain.split = true;
  EXPECT_EQ(jq(json_of(plain), "keys_unsorted"), R"(["client","decode_as_json","split"])");
}

TEST(rpc_requests, key_images_and_sendrawtransaction)
{
  COMMAND_RPC_IS_KEY_IMAGE_SPENT::request_t ki;
  EXPECT_EQ(jq(json_of(ki), "."), R"({"client":""})");
  ki.key_images = {"aa", "bb"};
  EXPECT_EQ(jq(json_of(ki), "."), R"({"client":"","key_images":["aa","bb"]})");

  COMMAND_RPC_SEND_RAW_TX::request_t tx;
  tx.client = "c";
  tx.tx_as_hex = "0102";
  EXPECT_EQ(jq(json_of(tx), "."), R"({"client":"c","tx_as_hex":"0102"})");
  tx.do_not_relay = true;
  tx.do_sanity_checks = false;
  EXPECT_EQ(jq(json_of(tx), "keys_unsorted"), R"(["client","do_not_relay","do_sanity_checks","tx_as_hex"])");
  EXPECT_EQ(jq(json_of(tx), ".do_not_relay, .do_sanity_checks"), "true\nfalse");

  COMMAND_RPC_GET_TRANSACTION_POOL_HASHES_BIN::request_t pool;
  EXPECT_EQ(jq(json_of(pool), "."), R"({"client":""})");
}

TEST(rpc_requests, public_nodes_and_mining)
{
  COMMAND_RPC_GET_PUBLIC_NODES::request_t defaults;
  EXPECT_EQ(jq(json_of(defaults), "."), "{}");
  // get_public_nodes(false): white stays at its default, so only "gray" goes out.
  COMMAND_RPC_GET_PUBLIC_NODES::request_t both;
  both.gray = true;
  both.white = true;
  both.include_blocked = false;
  EXPECT_EQ(jq(json_of(both), "."), R"({"gray":true})");
  COMMAND_RPC_GET_PUBLIC_NODES::request_t odd;
  odd.white = false;
  odd.include_blocked = true;
  EXPECT_EQ(jq(json_of(odd), "."), R"({"include_blocked":true,"white":false})");

  COMMAND_RPC_START_MINING::request_t start;
  start.miner_address = "addr";
  start.threads_count = 1;
  EXPECT_EQ(jq(json_of(start), "keys_unsorted"),
            R"(["do_background_mining","ignore_battery","miner_address","threads_count"])");
  EXPECT_EQ(jq(json_of(start), "map_values(type)"),
            R"({"do_background_mining":"boolean","ignore_battery":"boolean",)"
            R"("miner_address":"string","threads_count":"number"})");
  EXPECT_EQ(jq(json_of(COMMAND_RPC_STOP_MINING::request_t{}), "."), "{}");
  EXPECT_EQ(jq(json_of(COMMAND_RPC_MINING_STATUS::request_t{}), "."), "{}");
}

TEST(rpc_requests, json_rpc_params)
{
  EXPECT_EQ(jq(json_of(COMMAND_RPC_GET_VERSION::request_t{}), "."), "{}");
  EXPECT_EQ(jq(json_of(COMMAND_RPC_GET_INFO::request_t{}), "."), R"({"client":""})");
  EXPECT_EQ(jq(json_of(COMMAND_RPC_ACCESS_INFO::request_t{}), "."), R"({"client":""})");
  EXPECT_EQ(jq(json_of(COMMAND_RPC_GET_TRANSACTION_POOL_BACKLOG::request_t{}), "."), R"({"client":""})");

  COMMAND_RPC_GET_OUTPUT_HISTOGRAM::request_t hist;
  EXPECT_EQ(jq(json_of(hist), "."),
            R"({"client":"","max_count":0,"min_count":0,"recent_cutoff":0,"unlocked":false})");
  hist.amounts = {5, 10};
  EXPECT_EQ(jq(json_of(hist), ".amounts"), "[5,10]");

  COMMAND_RPC_GET_BLOCK_HEADER_BY_HEIGHT::request_t by_height;
  EXPECT_EQ(jq(json_of(by_height), "."), R"({"client":"","height":0})");
  by_height.fill_pow_hash = true;
  EXPECT_EQ(jq(json_of(by_height), ".fill_pow_hash"), "true");
  COMMAND_RPC_GET_BLOCK_HEADERS_RANGE::request_t range;
  range.start_height = 0;
  range.end_height = 9;
  EXPECT_EQ(jq(json_of(range), "."), R"({"client":"","end_height":9,"start_height":0})");

  COMMAND_RPC_HARD_FORK_INFO::request_t fork;
  fork.version = 12;
  EXPECT_EQ(jq(json_of(fork), "."), R"({"client":"","version":12})");
  EXPECT_EQ(binary_jq(binary_of(fork), ".version"), "[8,12]");
  COMMAND_RPC_GET_BASE_FEE_ESTIMATE::request_t fee;
  fee.grace_blocks = 10;
  EXPECT_EQ(binary_jq(binary_of(fee), keys_and_codes), R"([["client",10],["grace_blocks",5]])");

  // Nonce and cookie are unsigned 32-bit: the largest nonce is not -1.
  COMMAND_RPC_ACCESS_SUBMIT_NONCE::request_t nonce;
  nonce.nonce = 4294967295u;
  nonce.cookie = 7;
  EXPECT_EQ(jq(json_of(nonce), "."), R"({"client":"","cookie":7,"nonce":4294967295})");
  EXPECT_EQ(binary_jq(binary_of(nonce), keys_and_codes), R"([["client",10],["cookie",6],["nonce",6]])");
}

TEST(rpc_requests, json_text_layout)
{
  COMMAND_RPC_GET_INFO::request_t req;
  req.client = "x";
  EXPECT_EQ(json_of(req), "{\r\n  \"client\": \"x\"\r\n}");
}
