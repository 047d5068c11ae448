// Light-wallet server messages: request keys through jq, replies from JSON
// texts written from the server's side of the protocol.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "rpc_test_util.h"
#include "wallet/wallet_light_rpc.h"

using rpc_test::jq;
using rpc_test::json_of;
using rpc_test::read_json;

TEST(light_wallet_records, requests_hold_exactly_their_fields)
{
  tools::COMMAND_RPC_LOGIN::request login;
  login.address = "A";
  login.view_key = std::string(64, 'b');
  login.create_account = true;
  EXPECT_EQ(jq(json_of(login), "."),
            R"({"address":"A","create_account":true,"view_key":")" + std::string(64, 'b') + "\"}");

  tools::COMMAND_RPC_IMPORT_WALLET_REQUEST::request import;
  EXPECT_EQ(jq(json_of(import), "keys_unsorted"), R"(["address","view_key"])");
  EXPECT_EQ(jq(json_of(tools::COMMAND_RPC_GET_ADDRESS_INFO::request{}), "keys_unsorted"), R"(["address","view_key"])");
  EXPECT_EQ(jq(json_of(tools::COMMAND_RPC_GET_ADDRESS_TXS::request{}), "keys_unsorted"), R"(["address","view_key"])");

  tools::COMMAND_RPC_GET_UNSPENT_OUTS::request unspent;
  unspent.amount = "0";
  unspent.use_dust = true;
  unspent.dust_threshold = "200000";
  EXPECT_EQ(jq(json_of(unspent), "."),
            R"({"address":"","amount":"0","dust_threshold":"200000","mixin":0,"use_dust":true,"view_key":""})");

  tools::COMMAND_RPC_GET_RANDOM_OUTS::request random;
  random.amounts = {"0", "0"};
  random.count = 17;
  EXPECT_EQ(jq(json_of(random), "."), R"({"amounts":["0","0"],"count":17})");
  EXPECT_EQ(rpc_test::binary_jq(rpc_test::binary_of(random), ".count[0]"), "6");

  zazorededa::COMMAND_RPC_SUBMIT_RAW_TX::request submit;
  submit.tx = "0102";
  EXPECT_EQ(jq(json_of(submit), "."), R"({"address":"","tx":"0102","view_key":""})");
}

TEST(light_wallet_records, address_info_and_txs)
{
  tools::COMMAND_RPC_GET_ADDRESS_INFO::response info;
  ASSERT_TRUE(read_json(R"({"status": "ignored", "locked_funds": 1, "total_received": "1000000", "total_sent": 3,
    "scanned_height": 4, "scanned_block_height": 5, "start_height": 6, "transaction_height": 7,
    "blockchain_height": 8, "spent_outputs": [{"amount": 9, "key_image": "ki", "tx_pub_key": "pk",
    "out_index": 2, "mixin": 10}, {"amount": 1}]})",
                        info));
  EXPECT_EQ(info.total_received, 1000000u);
  EXPECT_EQ(info.blockchain_height, 8u);
  ASSERT_EQ(info.spent_outputs.size(), 2u);
  EXPECT_EQ(info.spent_outputs[0].mixin, 10u);
  EXPECT_EQ(info.spent_outputs[0].key_image, "ki");
  EXPECT_EQ(info.spent_outputs[1].out_index, 0u);
  EXPECT_EQ(info.spent_outputs[1].mixin, 0u);

  tools::COMMAND_RPC_GET_ADDRESS_TXS::response txs;
  ASSERT_TRUE(read_json(R"({"status": "success", "total_received": 5, "total_received_unlocked": 4,
    "transactions": [{"id": 1, "hash": "h", "timestamp": "2021-03-04T05:06:07Z", "total_sent": 2,
    "spent_outputs": [{"amount": 2, "mixin": 15}], "payment_id": "p", "coinbase": true, "mempool": false,
    "mixin": 15, "height": 100}]})",
                        txs));
  EXPECT_EQ(txs.status, "success");
  ASSERT_EQ(txs.transactions.size(), 1u);
  EXPECT_EQ(txs.transactions[0].timestamp, 1614834367u);
  EXPECT_TRUE(txs.transactions[0].coinbase);
  EXPECT_EQ(txs.transactions[0].spent_outputs[0].mixin, 15u);
  EXPECT_EQ(txs.transactions[0].height, 100u);

  log_capture logs("wallet.mms:ERROR");
  tools::COMMAND_RPC_GET_ADDRESS_TXS::response text_mixin;
  EXPECT_FALSE(read_json(R"({"transactions": [{"mixin": "10"}]})", text_mixin));
  tools::COMMAND_RPC_GET_ADDRESS_INFO::response text_spent_mixin;
  EXPECT_FALSE(read_json(R"({"spent_outputs": [{"mixin": "10"}]})", text_spent_mixin));
  tools::COMMAND_RPC_GET_ADDRESS_INFO::response negative;
  EXPECT_FALSE(read_json(R"({"locked_funds": -1})", negative));
  EXPECT_EQ(logs.count("wallet.mms|ERROR|Exception on unserializing: "), 3u);

  tools::COMMAND_RPC_GET_ADDRESS_TXS::response none;
  ASSERT_TRUE(read_json(R"({})", none));
  EXPECT_TRUE(none.transactions.empty());
}

TEST(light_wallet_records, outputs_login_import_and_submission)
{
  tools::COMMAND_RPC_GET_UNSPENT_OUTS::response unspent;
  ASSERT_TRUE(read_json(R"({"amount": 7, "per_kb_fee": 9, "status": "", "reason": "r", "outputs": [
    {"amount": 5, "public_key": "pk", "index": 1, "global_index": 300, "rct": "", "tx_hash": "th",
     "tx_pub_key": "tp", "tx_prefix_hash": "tph", "spend_key_images": ["k1", "k2"], "timestamp": 11,
     "height": 12}, {"amount": 6}]})",
                        unspent));
  ASSERT_EQ(unspent.outputs.size(), 2u);
  EXPECT_EQ(unspent.outputs[0].spend_key_images, (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(unspent.outputs[0].global_index, 300u);
  EXPECT_EQ(unspent.outputs[0].tx_prefix_hash, "tph");
  EXPECT_TRUE(unspent.outputs[1].spend_key_images.empty());
  EXPECT_EQ(unspent.per_kb_fee, 9u);

  tools::COMMAND_RPC_GET_RANDOM_OUTS::response random;
  ASSERT_TRUE(read_json(R"({"amount_outs": [{"amount": 0, "outputs": [{"public_key": "p", "global_index": 4,
    "rct": "r"}]}], "error": "lower case"})",
                        random));
  ASSERT_EQ(random.amount_outs.size(), 1u);
  EXPECT_EQ(random.amount_outs[0].outputs[0].global_index, 4u);
  EXPECT_EQ(random.Error, "");
  ASSERT_TRUE(read_json(R"({"Error": "none left"})", random));
  EXPECT_TRUE(random.amount_outs.empty());
  EXPECT_EQ(random.Error, "none left");

  tools::COMMAND_RPC_LOGIN::response login;
  ASSERT_TRUE(read_json(R"({"status": "success", "new_address": true, "extra": [1, 2]})", login));
  EXPECT_TRUE(login.new_address);
  tools::COMMAND_RPC_IMPORT_WALLET_REQUEST::response import;
  ASSERT_TRUE(read_json(R"({"payment_id": "p", "import_fee": "1000", "new_request": true,
    "request_fulfilled": false, "payment_address": "a", "status": "s", "unknown": {}})",
                        import));
  EXPECT_EQ(import.import_fee, 1000u);
  EXPECT_EQ(import.payment_address, "a");

  zazorededa::COMMAND_RPC_SUBMIT_RAW_TX::response submit;
  ASSERT_TRUE(read_json(R"({"status": "OK", "error": ""})", submit));
  EXPECT_EQ(submit.status, "OK");
  log_capture logs("net.http:ERROR");
  EXPECT_FALSE(read_json(R"({"status": 1})", submit));
  EXPECT_EQ(logs.count("net.http|ERROR|Exception on unserializing: "), 1u);
}
