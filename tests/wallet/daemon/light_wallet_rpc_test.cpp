// Light-wallet server records: the keys each request writes (read back with
// jq), and how replies are read, refused and defaulted.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "log_capture.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "rpc_test_util.h"
#include "wallet/daemon/wallet_light_rpc.h"

using namespace tools;
using orvik::serialization::load_t_from_json;
using orvik::serialization::store_t_to_json;

namespace {

// Runs jq over a JSON text; the answer without its final newline.
std::string jq(const std::string& filter, const std::string& json)
{
  char path[] = "/tmp/lw-json-XXXXXX";
  const int fd = ::mkstemp(path);
  ::close(fd);
  std::ofstream(path) << json;
  std::string out;
  if (FILE* p = ::popen(("jq -c '" + filter + "' " + path).c_str(), "r"))
  {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
      out.append(buf, n);
    ::pclose(p);
  }
  std::remove(path);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

// Keys and JSON kinds of the top-level object, sorted by key.
const char* const kinds = "[to_entries[] | [.key, (.value | type)]]";

} // namespace

TEST(light_wallet_rpc, request_keys)
{
  struct row
  {
    const char* name;
    std::string json;
    const char* expected;
  };
  COMMAND_RPC_LOGIN::request login;
  COMMAND_RPC_IMPORT_WALLET_REQUEST::request import;
  COMMAND_RPC_GET_ADDRESS_INFO::request info;
  COMMAND_RPC_GET_ADDRESS_TXS::request txs;
  COMMAND_RPC_GET_UNSPENT_OUTS::request unspent;
  COMMAND_RPC_GET_RANDOM_OUTS::request random;
  zazorededa::COMMAND_RPC_SUBMIT_RAW_TX::request submit;
  login.create_account = true;
  unspent.use_dust = true;
  unspent.mixin = 123456789012345ull;
  random.amounts = {"0", "0", "2000"};
  random.count = 4294967295u;
  const row rows[] = {
    {"login", store_t_to_json(login),
     R"([["address","string"],["create_account","boolean"],["view_key","string"]])"},
    {"import", store_t_to_json(import), R"([["address","string"],["view_key","string"]])"},
    {"info", store_t_to_json(info), R"([["address","string"],["view_key","string"]])"},
    {"txs", store_t_to_json(txs), R"([["address","string"],["view_key","string"]])"},
    {"unspent", store_t_to_json(unspent),
     R"([["address","string"],["amount","string"],["dust_threshold","string"],["mixin","number"],)"
     R"(["use_dust","boolean"],["view_key","string"]])"},
    {"random", store_t_to_json(random), R"([["amounts","array"],["count","number"]])"},
    {"submit", store_t_to_json(submit), R"([["address","string"],["tx","string"],["view_key","string"]])"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(r.expected, jq(kinds, r.json)) << r.name << ": " << r.json;
  EXPECT_EQ("true", jq(".create_account", store_t_to_json(login)));
  EXPECT_EQ("123456789012345", jq(".mixin", store_t_to_json(unspent)));
  EXPECT_EQ(R"(["0","0","2000"])", jq(".amounts", store_t_to_json(random)));
  EXPECT_EQ("4294967295", jq(".count", store_t_to_json(random)));
}

TEST(light_wallet_rpc, replies_read_every_field)
{
  COMMAND_RPC_GET_UNSPENT_OUTS::response u;
  ASSERT_TRUE(load_t_from_json(u, R"({"amount": "77", "per_kb_fee": 9000, "status": "success", "reason": "r",
    "outputs": [{"amount": 5, "public_key": "pk", "index": 2, "global_index": 99, "rct": "x", "tx_hash": "th",
    "tx_pub_key": "tp", "tx_prefix_hash": "tph", "spend_key_images": ["a", "b"], "timestamp": 7, "height": 8},
    {}]})"));
  EXPECT_EQ(77u, u.amount);
  EXPECT_EQ(9000u, u.per_kb_fee);
  EXPECT_EQ("success", u.status);
  EXPECT_EQ("r", u.reason);
  ASSERT_EQ(2u, u.outputs.size());
  const auto& o = u.outputs[0];
  EXPECT_EQ(5u, o.amount);
  EXPECT_EQ("pk", o.public_key);
  EXPECT_EQ(2u, o.index);
  EXPECT_EQ(99u, o.global_index);
  EXPECT_EQ("x", o.rct);
  EXPECT_EQ("th", o.tx_hash);
  EXPECT_EQ("tp", o.tx_pub_key);
  EXPECT_EQ("tph", o.tx_prefix_hash);
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), o.spend_key_images);
  EXPECT_EQ(7u, o.timestamp);
  EXPECT_EQ(8u, o.height);
  // An element without its keys is all defaults.
  EXPECT_EQ(0u, u.outputs[1].amount);
  EXPECT_TRUE(u.outputs[1].spend_key_images.empty());
  EXPECT_TRUE(u.outputs[1].rct.empty());

  COMMAND_RPC_GET_ADDRESS_TXS::response t;
  ASSERT_TRUE(load_t_from_json(t, R"({"total_received": "1000000", "total_received_unlocked": 4,
    "scanned_height": 5, "blockchain_height": 6, "scanned_block_height": 7, "status": "",
    "transactions": [{"id": 1, "hash": "h", "timestamp": "2020-01-02T03:04:05Z", "total_received": 10,
    "total_sent": 11, "unlock_time": 12, "height": 13, "payment_id": "p", "coinbase": true, "mempool": true,
    "mixin": 10, "spent_outputs": [{"amount": 3, "key_image": "k", "tx_pub_key": "t", "out_index": 1,
    "mixin": 2}]}]})"));
  EXPECT_EQ(1000000u, t.total_received);
  EXPECT_EQ(4u, t.total_received_unlocked);
  EXPECT_EQ(5u, t.scanned_height);
  EXPECT_EQ(6u, t.blockchain_height);
  EXPECT_EQ(7u, t.scanned_block_height);
  ASSERT_EQ(1u, t.transactions.size());
  const auto& x = t.transactions[0];
  EXPECT_EQ(1u, x.id);
  EXPECT_EQ("h", x.hash);
  EXPECT_EQ(1577934245u, x.timestamp); // date -u -d 2020-01-02T03:04:05Z +%s
  EXPECT_EQ(10u, x.total_received);
  EXPECT_EQ(11u, x.total_sent);
  EXPECT_EQ(12u, x.unlock_time);
  EXPECT_EQ(13u, x.height);
  EXPECT_EQ("p", x.payment_id);
  EXPECT_TRUE(x.coinbase);
  EXPECT_TRUE(x.mempool);
  EXPECT_EQ(10u, x.mixin);
  ASSERT_EQ(1u, x.spent_outputs.size());
  EXPECT_EQ(3u, x.spent_outputs[0].amount);
  EXPECT_EQ("k", x.spent_outputs[0].key_image);
  EXPECT_EQ("t", x.spent_outputs[0].tx_pub_key);
  EXPECT_EQ(1u, x.spent_outputs[0].out_index);
  EXPECT_EQ(2u, x.spent_outputs[0].mixin);

  COMMAND_RPC_GET_ADDRESS_INFO::response i;
  ASSERT_TRUE(load_t_from_json(i, R"({"locked_funds": 1, "total_received": 2, "total_sent": 3,
    "scanned_height": 4, "scanned_block_height": 5, "start_height": 6, "transaction_height": 7,
    "blockchain_height": 8, "status": "ignored", "spent_outputs": [{"amount": 9, "mixin": 4294967295}]})"));
  EXPECT_EQ(1u, i.locked_funds);
  EXPECT_EQ(2u, i.total_received);
  EXPECT_EQ(3u, i.total_sent);
  EXPECT_EQ(4u, i.scanned_height);
  EXPECT_EQ(5u, i.scanned_block_height);
  EXPECT_EQ(6u, i.start_height);
  EXPECT_EQ(7u, i.transaction_height);
  EXPECT_EQ(8u, i.blockchain_height);
  ASSERT_EQ(1u, i.spent_outputs.size());
  EXPECT_EQ(9u, i.spent_outputs[0].amount);
  EXPECT_EQ(4294967295u, i.spent_outputs[0].mixin);

  COMMAND_RPC_GET_RANDOM_OUTS::response r;
  ASSERT_TRUE(load_t_from_json(r, R"({"error": "lower case", "amount_outs": [{"amount": "0",
    "outputs": [{"public_key": "p", "global_index": 3, "rct": "c"}]}]})"));
  EXPECT_TRUE(r.Error.empty());
  ASSERT_EQ(1u, r.amount_outs.size());
  EXPECT_EQ(0u, r.amount_outs[0].amount);
  ASSERT_EQ(1u, r.amount_outs[0].outputs.size());
  EXPECT_EQ("p", r.amount_outs[0].outputs[0].public_key);
  EXPECT_EQ(3u, r.amount_outs[0].outputs[0].global_index);
  EXPECT_EQ("c", r.amount_outs[0].outputs[0].rct);
  ASSERT_TRUE(load_t_from_json(r, R"({"Error": "none left"})"));
  EXPECT_EQ("none left", r.Error);
  EXPECT_TRUE(r.amount_outs.empty());

  COMMAND_RPC_LOGIN::response l;
  ASSERT_TRUE(load_t_from_json(l, R"({"status": "success", "reason": "why", "new_address": true, "extra": [1]})"));
  EXPECT_EQ("success", l.status);
  EXPECT_EQ("why", l.reason);
  EXPECT_TRUE(l.new_address);

  COMMAND_RPC_IMPORT_WALLET_REQUEST::response m;
  ASSERT_TRUE(load_t_from_json(m, R"({"payment_id": "pid", "import_fee": 1000, "new_request": true,
    "request_fulfilled": true, "payment_address": "pa", "status": "st", "unknown": {"a": 1}})"));
  EXPECT_EQ("pid", m.payment_id);
  EXPECT_EQ(1000u, m.import_fee);
  EXPECT_TRUE(m.new_request);
  EXPECT_TRUE(m.request_fulfilled);
  EXPECT_EQ("pa", m.payment_address);
  EXPECT_EQ("st", m.status);

  zazorededa::COMMAND_RPC_SUBMIT_RAW_TX::response s;
  ASSERT_TRUE(load_t_from_json(s, R"({"status": "OK", "error": "e"})"));
  EXPECT_EQ("OK", s.status);
  EXPECT_EQ("e", s.error);
}

TEST(light_wallet_rpc, wrong_kinds_refuse_the_reply)
{
  struct row
  {
    const char* json;
  };
  const row txs_rows[] = {
    {R"({"transactions": [{"mixin": "10"}]})"},
    {R"({"transactions": [{"spent_outputs": [{"mixin": "1"}]}]})"},
    {R"({"total_received": "12a"})"},
    {R"({"total_received": -1})"},
    {R"({"total_received": 1.5})"},
    {R"({"status": 5})"},
    {R"({"transactions": [{"coinbase": "true"}]})"},
    {R"({"transactions": [{"mixin": 4294967296}]})"},
  };
  for (const auto& r : txs_rows)
  {
    log_capture logs("*:FATAL,wallet.mms:ERROR");
    COMMAND_RPC_GET_ADDRESS_TXS::response t;
    EXPECT_FALSE(load_t_from_json(t, r.json)) << r.json;
    EXPECT_EQ(1u, logs.count("wallet.mms|ERROR|Exception on unserializing: ")) << r.json << logs.text();
  }
  {
    log_capture logs("*:FATAL,wallet.mms:ERROR");
    COMMAND_RPC_GET_ADDRESS_INFO::response i;
    EXPECT_FALSE(load_t_from_json(i, R"({"locked_funds": 3, "spent_outputs": [{"mixin": "10"}]})"));
    EXPECT_EQ(3u, i.locked_funds); // read before the failure
    EXPECT_TRUE(logs.has("Exception on unserializing: "));
  }
  {
    // The submission record logs in the network category.
    log_capture logs("*:FATAL,net.http:ERROR");
    zazorededa::COMMAND_RPC_SUBMIT_RAW_TX::response s;
    EXPECT_FALSE(load_t_from_json(s, R"({"status": 1})"));
    EXPECT_EQ(1u, logs.count("net.http|ERROR|Exception on unserializing: ")) << logs.text();
  }
}

// Whole request texts, and the binary form's type code for "count" (uint32).
TEST(light_wallet_rpc, request_texts_and_binary_kinds)
{
  COMMAND_RPC_LOGIN::request login;
  login.address = "A";
  login.view_key = std::string(64, 'b');
  login.create_account = true;
  EXPECT_EQ(R"({"address":"A","create_account":true,"view_key":")" + std::string(64, 'b') + "\"}",
            rpc_test::jq(store_t_to_json(login), "."));

  COMMAND_RPC_GET_UNSPENT_OUTS::request unspent;
  unspent.amount = "0";
  unspent.use_dust = true;
  unspent.dust_threshold = "200000";
  EXPECT_EQ(R"({"address":"","amount":"0","dust_threshold":"200000","mixin":0,"use_dust":true,"view_key":""})",
            rpc_test::jq(store_t_to_json(unspent), "."));

  COMMAND_RPC_GET_RANDOM_OUTS::request random;
  random.amounts = {"0", "0"};
  random.count = 17;
  EXPECT_EQ(R"({"amounts":["0","0"],"count":17})", rpc_test::jq(store_t_to_json(random), "."));
  EXPECT_EQ("6", rpc_test::binary_jq(rpc_test::binary_of(random), ".count[0]"));

  zazorededa::COMMAND_RPC_SUBMIT_RAW_TX::request submit;
  submit.tx = "0102";
  EXPECT_EQ(R"({"address":"","tx":"0102","view_key":""})", rpc_test::jq(store_t_to_json(submit), "."));
}

TEST(light_wallet_rpc, negative_and_text_numbers_refuse_address_info)
{
  const char* const rows[] = {
    R"({"locked_funds": -1})",
    R"({"spent_outputs": [{"mixin": "10"}]})",
    R"({"spent_outputs": [{"out_index": -2}]})",
  };
  for (const char* json : rows)
  {
    log_capture logs("*:FATAL,wallet.mms:ERROR");
    COMMAND_RPC_GET_ADDRESS_INFO::response i;
    EXPECT_FALSE(load_t_from_json(i, json)) << json;
    EXPECT_EQ(1u, logs.count("wallet.mms|ERROR|Exception on unserializing: ")) << json << logs.text();
  }
}
