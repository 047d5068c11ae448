// The test node's answers over HTTP, asked by the wallet's own call forms and records, and
// judged against the node's LMDB store: a chain of real coinbases and signed spends, and a
// pool record written into the store's pool tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "daemon_standin/standin_server.h"
#include "orvik/hex.h"
#include "orvik/net/http_client.h"
#include "orvik/storages/http_abstract_invoke.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "testnode/node_replies.h"
#include "zazorededa_basic/tx_checks.h"
#include "core_test_support.h"
#include "tx_pool_fixture.h"

// A namespace of its own: the suites compiled in the same unit have helpers of the same names.
namespace node_replies_cases {

using namespace zazorededa;
namespace http = orvik::net_utils::http;

namespace {

constexpr std::chrono::milliseconds timeout{20000};

template <typename T> std::string hex_of(const T& pod) { return orvik::to_hex::string(orvik::as_byte_span(pod)); }
std::string hex_of_blob(const std::string& b)
{
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
}

blobdata blob_of(const BlockchainDB& db, const crypto::hash& id)
{
  blobdata b;
  if (!db.get_tx_blob(id, b))
    throw std::runtime_error("no such transaction in the store");
  return b;
}

struct node_on_store
{
  pool_test::pool_env env;
  std::size_t miner = 0, payee = 0;
  std::vector<crypto::hash> spend_ids;          // signed spends in the chain
  std::vector<crypto::key_image> spent_images;  // their key images
  crypto::hash pool_id{};
  std::unique_ptr<core_test::core_over_store> node;
  std::unique_ptr<testnode::node_replies> replies;
  std::unique_ptr<daemon_standin::standin_server> server;
  http::http_simple_client client;

  node_on_store()
  {
    miner = env.builder.txs().add_account(test_chain::test_account::from_seed(21));
    payee = env.builder.txs().add_account(test_chain::test_account::from_seed(22));
    env.builder.set_miner(miner);
    env.open_chain();
    // Coinbases to the miner (unlocked after 60 blocks, enough for rings of 16), then two
    // blocks with a spend each (heights 91 and 92), then three more.
    env.add_blocks(90);
    for (int i = 0; i < 2; ++i)
    {
      auto& txs = env.builder.txs();
      const auto inputs = txs.spendable(miner, txs.chain_height(), test_chain::tx_builder::kind::ringct);
      if (inputs.empty())
        throw std::runtime_error("nothing to spend");
      test_chain::signed_transaction st =
        txs.build_rct({inputs.front()}, {{txs.account(payee).address(), inputs.front()->amount / 2}}, 1000000);
      spend_ids.push_back(st.hash);
      for (const auto& in : st.tx.vin)
        spent_images.push_back(std::get<txin_to_key>(in).k_image);
      test_chain::block_contents contents;
      contents.real_txs.push_back(std::move(st));
      env.add_blocks(1, contents);
    }
    env.add_blocks(3);
    // A made-up transaction waiting in the pool's tables, read in by the pool's start.
    const transaction waiting = env.builder.make_v2_tx(1, 2, 11);
    const blobdata blob = tx_to_blob(waiting);
    pool_id = get_transaction_hash(waiting);
    // The node's core takes the store over, as the test node runs. Its start checks the
    // stored pool against the chain and would drop the made-up record, so the record goes in
    // after the start and the pool reads it from the store.
    env.close();
    node.reset(new core_test::core_over_store(env.dir.path, env.clock, env.forks));
    {
      LockedTXN batch(db());
      db().add_txpool_tx(pool_id, blob, pool_test::make_meta(blob.size(), 40000000, 1700000000, relay_method::broadcast));
      batch.commit();
    }
    if (!(*node)->get_pool().resync_with_store())
      throw std::runtime_error("the pool did not read the waiting record");

    testnode::node_facts facts;
    facts.nettype = FAKECHAIN;
    facts.start_time = 1700000000;
    facts.version_text = "test";
    facts.data_dir = env.dir.path;
    facts.hard_forks = {{1, 0}, {16, 1}};
    replies.reset(new testnode::node_replies(**node, facts));
    daemon_standin::server_options options;
    options.handler = [this](const std::string& path, const std::string& method,
                             orvik::serialization::portable_storage& call, bool parsed) {
      return replies->answer(path, method, call, parsed);
    };
    server.reset(new daemon_standin::standin_server({}, std::move(options)));
    std::string error;
    if (!server->start(error))
      throw std::runtime_error(error);
    client.set_server("127.0.0.1", std::to_string(server->port()), boost::none,
                      orvik::net_utils::ssl_support_t::disabled);
  }
  ~node_on_store()
  {
    server->stop();
  }
  Blockchain& chain() { return (*node)->get_blockchain_manager(); }
  BlockchainDB& db() { return chain().get_db(); }
};

TEST(testnode_replies, info_version_and_headers_come_from_the_store)
{
  node_on_store n;
  COMMAND_RPC_GET_INFO::request info_req;
  COMMAND_RPC_GET_INFO::response info;
  ASSERT_TRUE(orvik::net_utils::invoke_http_json("/get_info", info_req, info, n.client, timeout));
  EXPECT_EQ("OK", info.status);
  EXPECT_EQ(n.db().height(), info.height);
  EXPECT_EQ(96u, info.height);
  EXPECT_EQ(hex_of(n.db().top_block_hash()), info.top_block_hash);
  EXPECT_EQ(2u, info.tx_count) << "the two spends; miner transactions are not counted";
  EXPECT_EQ(1u, info.tx_pool_size);
  EXPECT_EQ("fakechain", info.nettype);
  EXPECT_FALSE(info.mainnet);
  EXPECT_TRUE(info.offline);
  EXPECT_EQ(n.chain().get_current_cumulative_block_weight_limit(), info.block_weight_limit);
  EXPECT_EQ(info.block_weight_limit, info.block_size_limit);
  // Every block of the test chain has difficulty 1: the top's cumulative difficulty is its height.
  EXPECT_EQ(96u, info.cumulative_difficulty);
  EXPECT_EQ("0x60", info.wide_cumulative_difficulty);

  // The JSON-RPC form answers the same record.
  COMMAND_RPC_GET_INFO::response rpc_info;
  ASSERT_TRUE(orvik::net_utils::invoke_http_json_rpc("/json_rpc", "get_info", info_req, rpc_info, n.client, timeout));
  EXPECT_EQ(info.top_block_hash, rpc_info.top_block_hash);

  COMMAND_RPC_GET_VERSION::request v_req;
  COMMAND_RPC_GET_VERSION::response version;
  ASSERT_TRUE(orvik::net_utils::invoke_http_json_rpc("/json_rpc", "get_version", v_req, version, n.client, timeout));
  EXPECT_EQ((3u << 16) | 16u, version.version);
  ASSERT_EQ(2u, version.hard_forks.size());
  EXPECT_EQ(16, version.hard_forks[1].hf_version);
  EXPECT_EQ(1u, version.hard_forks[1].height);
  EXPECT_EQ(96u, version.current_height);

  COMMAND_RPC_GET_BLOCK_HEADER_BY_HEIGHT::request h_req;
  h_req.height = 91;
  COMMAND_RPC_GET_BLOCK_HEADER_BY_HEIGHT::response header;
  ASSERT_TRUE(orvik::net_utils::invoke_http_json_rpc("/json_rpc", "getblockheaderbyheight", h_req, header, n.client,
                                                     timeout));
  const block b91 = n.db().get_block_from_height(91);
  EXPECT_EQ(hex_of(get_block_hash(b91)), header.block_header.hash);
  EXPECT_EQ(hex_of(b91.prev_id), header.block_header.prev_hash);
  EXPECT_EQ(1u, header.block_header.num_txes);
  EXPECT_EQ(4u, header.block_header.depth);
  EXPECT_EQ(92u, header.block_header.cumulative_difficulty);
  std::uint64_t reward = 0;
  for (const auto& o : b91.miner_tx.vout)
    reward += o.amount;
  EXPECT_EQ(reward, header.block_header.reward);
  EXPECT_EQ(hex_of(get_transaction_hash(b91.miner_tx)), header.block_header.miner_tx_hash);

  // Past the top: the JSON-RPC error, not a made-up header.
  h_req.height = 96;
  orvik::json_rpc::error error;
  EXPECT_FALSE(orvik::net_utils::invoke_http_json_rpc("/json_rpc", "getblockheaderbyheight", h_req, header, error,
                                                      n.client, timeout));
  EXPECT_EQ(-2, error.code);
  EXPECT_EQ("Requested block height: 96 greater than current top block height: 95", error.message);

  COMMAND_RPC_GET_BLOCK_HEADERS_RANGE::request r_req;
  r_req.start_height = 10;
  r_req.end_height = 14;
  COMMAND_RPC_GET_BLOCK_HEADERS_RANGE::response range;
  ASSERT_TRUE(orvik::net_utils::invoke_http_json_rpc("/json_rpc", "getblockheadersrange", r_req, range, n.client,
                                                     timeout));
  ASSERT_EQ(5u, range.headers.size());
  for (std::uint64_t h = 10; h <= 14; ++h)
    EXPECT_EQ(hex_of(n.db().get_block_hash_from_height(h)), range.headers[h - 10].hash);
  r_req.start_height = 14;
  r_req.end_height = 10;
  EXPECT_FALSE(orvik::net_utils::invoke_http_json_rpc("/json_rpc", "getblockheadersrange", r_req, range, error,
                                                      n.client, timeout));
  EXPECT_EQ(-2, error.code);

  // A method the node does not serve is the envelope's "Method not found".
  EXPECT_FALSE(orvik::net_utils::invoke_http_json_rpc("/json_rpc", "no_such_method", v_req, version, error, n.client,
                                                      timeout));
  EXPECT_EQ(-32601, error.code);
}

TEST(testnode_replies, blocks_hashes_and_transactions_equal_the_store)
{
  node_on_store n;
  const std::uint64_t height = n.db().height();

  // From a short history holding only the genesis: every block from height 0 (the split
  // point) with its transactions and output indices, plus the whole pool.
  COMMAND_RPC_GET_BLOCKS_FAST::request req;
  req.block_ids.push_back(n.db().get_block_hash_from_height(0));
  req.requested_info = COMMAND_RPC_GET_BLOCKS_FAST::blocks_and_pool;
  COMMAND_RPC_GET_BLOCKS_FAST::response res;
  ASSERT_TRUE(orvik::net_utils::invoke_http_bin("/getblocks.bin", req, res, n.client, timeout));
  EXPECT_EQ("OK", res.status);
  EXPECT_EQ(0u, res.start_height);
  EXPECT_EQ(height, res.current_height);
  ASSERT_EQ(height, res.blocks.size());
  ASSERT_EQ(res.blocks.size(), res.output_indices.size());
  for (std::uint64_t h = 0; h < height; ++h)
  {
    SCOPED_TRACE(h);
    EXPECT_EQ(n.db().get_block_blob_from_height(h), res.blocks[h].block);
    const block b = n.db().get_block_from_height(h);
    ASSERT_EQ(b.tx_hashes.size(), res.blocks[h].txs.size());
    for (std::size_t i = 0; i < b.tx_hashes.size(); ++i)
      EXPECT_EQ(blob_of(n.db(), b.tx_hashes[i]), res.blocks[h].txs[i].blob);
    ASSERT_EQ(1 + b.tx_hashes.size(), res.output_indices[h].indices.size());
  }
  // Past the genesis (a version-1 coinbase, indexed under its clear amounts) every output
  // of this chain is indexed under amount 0, in chain order: the indices the node sends
  // count 0, 1, 2 ... through all blocks, up to the store's output count.
  std::uint64_t expected_index = 0;
  for (std::size_t h = 1; h < res.output_indices.size(); ++h)
    for (const auto& per_tx : res.output_indices[h].indices)
      for (const std::uint64_t index : per_tx.indices)
        ASSERT_EQ(expected_index++, index);
  EXPECT_EQ(n.db().get_num_outputs(0), expected_index);
  ASSERT_EQ(COMMAND_RPC_GET_BLOCKS_FAST::pool_extent_full, res.pool_info_extent);
  ASSERT_EQ(1u, res.added_pool_txs.size());
  EXPECT_EQ(n.pool_id, res.added_pool_txs[0].tx_hash);

  // Starting at the top block: only it (the split point is the last common block).
  req.block_ids.clear();
  req.block_ids.push_back(n.db().top_block_hash());
  req.block_ids.push_back(n.db().get_block_hash_from_height(0));
  req.requested_info = COMMAND_RPC_GET_BLOCKS_FAST::blocks_only;
  ASSERT_TRUE(orvik::net_utils::invoke_http_bin("/getblocks.bin", req, res, n.client, timeout));
  EXPECT_EQ(height - 1, res.start_height);
  ASSERT_EQ(1u, res.blocks.size());
  EXPECT_EQ(0u, res.pool_info_extent);

  COMMAND_RPC_GET_HASHES_FAST::request hreq;
  hreq.block_ids.push_back(n.db().get_block_hash_from_height(0));
  COMMAND_RPC_GET_HASHES_FAST::response hashes;
  ASSERT_TRUE(orvik::net_utils::invoke_http_bin("/gethashes.bin", hreq, hashes, n.client, timeout));
  ASSERT_EQ(height, hashes.m_block_ids.size());
  for (std::uint64_t h = 0; h < height; ++h)
    EXPECT_EQ(n.db().get_block_hash_from_height(h), hashes.m_block_ids[h]);

  COMMAND_RPC_GET_BLOCKS_BY_HEIGHT::request breq;
  breq.heights = {91, 0, 92};
  COMMAND_RPC_GET_BLOCKS_BY_HEIGHT::response by_height;
  ASSERT_TRUE(orvik::net_utils::invoke_http_bin("/getblocks_by_height.bin", breq, by_height, n.client, timeout));
  ASSERT_EQ(3u, by_height.blocks.size());
  EXPECT_EQ(n.db().get_block_blob_from_height(91), by_height.blocks[0].block);
  ASSERT_EQ(1u, by_height.blocks[0].txs.size());
  EXPECT_EQ(blob_of(n.db(), n.spend_ids[0]), by_height.blocks[0].txs[0].blob);
  breq.heights = {height};
  ASSERT_TRUE(orvik::net_utils::invoke_http_bin("/getblocks_by_height.bin", breq, by_height, n.client, timeout));
  EXPECT_NE("OK", by_height.status);

  // A mined spend, the pool transaction and an unknown id.
  COMMAND_RPC_GET_TRANSACTIONS::request treq;
  const crypto::hash unknown = pool_test::id_of(9, 9);
  treq.txs_hashes = {hex_of(n.spend_ids[1]), hex_of(n.pool_id), hex_of(unknown)};
  COMMAND_RPC_GET_TRANSACTIONS::response txs;
  ASSERT_TRUE(orvik::net_utils::invoke_http_json("/gettransactions", treq, txs, n.client, timeout));
  ASSERT_EQ(2u, txs.txs.size());
  EXPECT_EQ(hex_of_blob(blob_of(n.db(), n.spend_ids[1])), txs.txs[0].as_hex);
  EXPECT_FALSE(txs.txs[0].in_pool);
  EXPECT_EQ(92u, txs.txs[0].block_height);
  EXPECT_EQ(height - 92, txs.txs[0].confirmations);
  EXPECT_EQ(n.db().get_block_timestamp(92), txs.txs[0].block_timestamp);
  EXPECT_EQ(txs.txs[0].output_indices.size(), n.db().get_tx(n.spend_ids[1]).vout.size());
  EXPECT_TRUE(txs.txs[1].in_pool);
  EXPECT_EQ(1700000000u, txs.txs[1].received_timestamp);
  ASSERT_EQ(1u, txs.missed_tx.size());
  EXPECT_EQ(hex_of(unknown), txs.missed_tx[0]);

  COMMAND_RPC_IS_KEY_IMAGE_SPENT::request kreq;
  kreq.key_images = {hex_of(n.spent_images[0]), hex_of(pool_test::key_image_of(1, 2))};
  COMMAND_RPC_IS_KEY_IMAGE_SPENT::response spent;
  ASSERT_TRUE(orvik::net_utils::invoke_http_json("/is_key_image_spent", kreq, spent, n.client, timeout));
  EXPECT_EQ((std::vector<std::int32_t>{1, 0}), spent.spent_status);
  kreq.key_images = {"zz"};
  ASSERT_TRUE(orvik::net_utils::invoke_http_json("/is_key_image_spent", kreq, spent, n.client, timeout));
  EXPECT_EQ("Failed to parse hex representation of key image", spent.status);

  COMMAND_RPC_GET_TRANSACTION_POOL_HASHES_BIN::request preq;
  COMMAND_RPC_GET_TRANSACTION_POOL_HASHES_BIN::response pool;
  ASSERT_TRUE(orvik::net_utils::invoke_http_bin("/get_transaction_pool_hashes.bin", preq, pool, n.client, timeout));
  EXPECT_EQ((std::vector<crypto::hash>{n.pool_id}), pool.tx_hashes);
}

TEST(testnode_replies, outputs_distribution_fees_and_store)
{
  node_on_store n;
  const std::uint64_t height = n.db().height();
  // The outputs of the second spend, by the indices the node itself reports for it.
  std::vector<std::uint64_t> indices;
  ASSERT_TRUE(n.chain().get_tx_outputs_gindexs(n.spend_ids[1], indices));
  const transaction spend = n.db().get_tx(n.spend_ids[1]);
  COMMAND_RPC_GET_OUTPUTS_BIN::request oreq;
  for (const std::uint64_t i : indices)
    oreq.outputs.push_back({0, i});
  COMMAND_RPC_GET_OUTPUTS_BIN::response outs;
  ASSERT_TRUE(orvik::net_utils::invoke_http_bin("/get_outs.bin", oreq, outs, n.client, timeout));
  ASSERT_EQ(spend.vout.size(), outs.outs.size());
  for (std::size_t i = 0; i < spend.vout.size(); ++i)
  {
    crypto::public_key key;
    ASSERT_TRUE(get_output_public_key(spend.vout[i], key));
    EXPECT_EQ(key, outs.outs[i].key);
    EXPECT_EQ(spend.rct_signatures.outPk[i].mask, outs.outs[i].mask);
    EXPECT_EQ(92u, outs.outs[i].height);
    EXPECT_EQ(n.spend_ids[1], outs.outs[i].txid);
    EXPECT_TRUE(outs.outs[i].unlocked) << "no unlock time";
  }

  // Per-height counts of amount 0 equal the outputs each stored block carries.
  COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::request dreq;
  dreq.amounts = {0};
  dreq.from_height = 0;
  dreq.to_height = height - 1;
  dreq.binary = false;
  COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::response dist;
  ASSERT_TRUE(orvik::net_utils::invoke_http_json_rpc("/json_rpc", "get_output_distribution", dreq, dist, n.client,
                                                     timeout));
  ASSERT_EQ(1u, dist.distributions.size());
  const auto& d = dist.distributions[0].data;
  ASSERT_EQ(height - d.start_height, d.distribution.size());
  for (std::uint64_t h = d.start_height; h < height; ++h)
  {
    const block b = n.db().get_block_from_height(h);
    std::uint64_t outputs = b.miner_tx.version >= 2 ? b.miner_tx.vout.size() : 0;
    for (const auto& id : b.tx_hashes)
      outputs += n.db().get_tx(id).vout.size();
    EXPECT_EQ(outputs, d.distribution[h - d.start_height]) << h;
  }
  // Cumulative over the binary path: the last entry is the whole count.
  dreq.cumulative = true;
  dreq.binary = true;
  ASSERT_TRUE(orvik::net_utils::invoke_http_bin("/get_output_distribution.bin", dreq, dist, n.client, timeout));
  ASSERT_EQ(1u, dist.distributions.size());
  EXPECT_EQ(n.db().get_num_outputs(0), dist.distributions[0].data.distribution.back());
  // A range the chain refuses is an error, not an empty answer.
  dreq.from_height = height;
  dreq.to_height = height + 5;
  orvik::json_rpc::error error;
  EXPECT_FALSE(orvik::net_utils::invoke_http_json_rpc("/json_rpc", "get_output_distribution", dreq, dist, error,
                                                      n.client, timeout));
  EXPECT_EQ(-1, error.code);

  COMMAND_RPC_GET_BASE_FEE_ESTIMATE::request freq;
  COMMAND_RPC_GET_BASE_FEE_ESTIMATE::response fees;
  ASSERT_TRUE(orvik::net_utils::invoke_http_json_rpc("/json_rpc", "get_fee_estimate", freq, fees, n.client, timeout));
  EXPECT_EQ(4u, fees.fees.size());
  EXPECT_GT(fees.fee, 0u);
  EXPECT_TRUE(std::is_sorted(fees.fees.begin(), fees.fees.end()));
  freq.grace_blocks = 101;
  EXPECT_FALSE(orvik::net_utils::invoke_http_json_rpc("/json_rpc", "get_fee_estimate", freq, fees, error, n.client,
                                                      timeout));

  // A free node: no difficulty to pay.
  COMMAND_RPC_ACCESS_INFO::request areq;
  COMMAND_RPC_ACCESS_INFO::response access;
  ASSERT_TRUE(orvik::net_utils::invoke_http_json_rpc("/json_rpc", "rpc_access_info", areq, access, n.client, timeout));
  EXPECT_EQ(0u, access.diff);
  EXPECT_EQ(height, access.height);
  EXPECT_EQ(hex_of(n.db().top_block_hash()), access.top_hash);

  COMMAND_RPC_STOP_MINING::request sreq; // the save path takes no fields
  COMMAND_RPC_STOP_MINING::response saved;
  ASSERT_TRUE(orvik::net_utils::invoke_http_json("/save_bc", sreq, saved, n.client, timeout));
  EXPECT_EQ("OK", saved.status);
}

} // namespace

} // namespace node_replies_cases
