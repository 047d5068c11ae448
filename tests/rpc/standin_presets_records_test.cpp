// The stand-in's reply presets read into the daemon records through the call
// forms: blocks and transactions, outputs, block headers, mining and public
// nodes. The blobs in the presets are the data model's encodings of the block
// and transaction built below; when these change, print the new values with
//   test_functional_rpc_standin_presets --gtest_also_run_disabled_tests --gtest_filter='*print_preset_values*'
// and put them into tests/data/rpc/standin_presets.json.
#include <gtest/gtest.h>

#include "daemon_standin/standin_server.h"
#include "orvik/hex.h"
#include "orvik/net/http_client.h"
#include "orvik/storages/http_abstract_invoke.h"
#include "ringct/rctOps.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "test_paths.h"

// A namespace of its own: the suites compiled in the same unit have helpers of the same names.
namespace standin_presets_cases {

namespace {

constexpr std::chrono::milliseconds timeout{10000};

template <typename T>
std::string hex(const T& v)
{
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&v), sizeof(T)));
}

std::string hex_of(const std::string& bytes)
{
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

template <typename T>
T filled(unsigned char b)
{
  T v;
  std::memset(&v, b, sizeof(v));
  return v;
}

constexpr std::uint64_t miner_amount = 600000000000;
constexpr std::uint64_t spend_amount = 900000;

// A version-1 transaction spending one output with a ring of two.
zazorededa::transaction preset_tx()
{
  zazorededa::transaction tx;
  tx.version = 1;
  tx.unlock_time = 0;
  zazorededa::txin_to_key in;
  in.amount = 1000000;
  in.key_offsets = {5, 3};
  in.k_image = filled<crypto::key_image>(0x33);
  tx.vin.push_back(in);
  tx.vout.push_back(zazorededa::tx_out{spend_amount, zazorededa::txout_to_key{filled<crypto::public_key>(0x44)}});
  tx.extra = {0x01};
  tx.extra.resize(33, 0x55);
  tx.signatures = {{filled<crypto::signature>(0x66), filled<crypto::signature>(0x77)}};
  return tx;
}

zazorededa::block preset_block()
{
  zazorededa::block b;
  b.major_version = 12;
  b.minor_version = 12;
  b.timestamp = 1700000000;
  b.prev_id = filled<crypto::hash>(0xa3);
  b.nonce = 0x01020304;
  auto& m = b.miner_tx;
  m.version = 2;
  m.unlock_time = 150060;
  m.vin.push_back(zazorededa::txin_gen{150000});
  zazorededa::txout_to_tagged_key out;
  out.key = filled<crypto::public_key>(0x22);
  out.view_tag.data = 0x5a;
  m.vout.push_back(zazorededa::tx_out{miner_amount, out});
  m.extra = {0x01};
  m.extra.resize(33, 0x11);
  m.rct_signatures.type = rct::rct_type::null;
  b.tx_hashes.push_back(zazorededa::get_transaction_hash(preset_tx()));
  return b;
}

struct preset_daemon
{
  std::unique_ptr<daemon_standin::standin_server> server;
  orvik::net_utils::http::http_simple_client client;
  preset_daemon()
  {
    daemon_standin::scenario presets;
    std::string error;
    if (!presets.load_file(test_paths::test_data() + "/rpc/standin_presets.json", error))
      throw std::runtime_error(error);
    server.reset(new daemon_standin::standin_server(std::move(presets), {}));
    if (!server->start(error))
      throw std::runtime_error(error);
    client.set_server("127.0.0.1", std::to_string(server->port()), boost::none,
                      orvik::net_utils::ssl_support_t::disabled);
  }
};

} // namespace

TEST(standin_presets, DISABLED_print_preset_values)
{
  const zazorededa::block b = preset_block();
  const zazorededa::transaction tx = preset_tx();
  std::cout << "block " << hex_of(zazorededa::block_to_blob(b)) << "\n"
            << "block size " << zazorededa::block_to_blob(b).size() << "\n"
            << "block id " << hex(zazorededa::get_block_hash(b)) << "\n"
            << "miner tx id " << hex(zazorededa::get_transaction_hash(b.miner_tx)) << "\n"
            << "miner key " << hex(std::get<zazorededa::txout_to_tagged_key>(b.miner_tx.vout[0].target).key) << "\n"
            << "miner commitment " << hex(rct::zeroCommit(miner_amount)) << "\n"
            << "tx " << hex_of(zazorededa::tx_to_blob(tx)) << "\n"
            << "tx id " << hex(zazorededa::get_transaction_hash(tx)) << "\n"
            << "tx key " << hex(std::get<zazorededa::txout_to_key>(tx.vout[0].target).key) << "\n"
            << "tx commitment " << hex(rct::zeroCommit(spend_amount)) << "\n";
}

TEST(standin_presets, getblocks_reads_into_its_record_and_the_blobs_parse)
{
  preset_daemon d;
  zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::request req;
  req.start_height = 150000;
  req.prune = false;
  zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::response res;
  ASSERT_TRUE(orvik::net_utils::invoke_http_bin("/getblocks.bin", req, res, d.client, timeout));
  EXPECT_EQ("OK", res.status);
  EXPECT_EQ(150000u, res.start_height);
  EXPECT_EQ(150001u, res.current_height);
  EXPECT_EQ(1700000100u, res.daemon_time);
  EXPECT_EQ(0u, res.pool_info_extent);
  ASSERT_EQ(1u, res.blocks.size());
  const auto& entry = res.blocks[0];
  EXPECT_FALSE(entry.pruned);
  EXPECT_EQ(5000u, entry.block_weight);
  // The preset's bytes are the data model's encodings (see the file header).
  const zazorededa::block expected = preset_block();
  EXPECT_EQ(hex_of(zazorededa::block_to_blob(expected)), hex_of(entry.block));
  zazorededa::block b;
  crypto::hash id{};
  ASSERT_TRUE(zazorededa::parse_and_validate_block_from_blob(entry.block, b, &id));
  EXPECT_EQ(hex(zazorededa::get_block_hash(expected)), hex(id));
  ASSERT_EQ(1u, entry.txs.size());
  EXPECT_EQ(hex(crypto::hash{}), hex(entry.txs[0].prunable_hash));
  zazorededa::transaction tx;
  crypto::hash tx_id{};
  ASSERT_TRUE(zazorededa::parse_and_validate_tx_from_blob(entry.txs[0].blob, tx, tx_id));
  ASSERT_EQ(1u, b.tx_hashes.size());
  EXPECT_EQ(hex(b.tx_hashes[0]), hex(tx_id));
  // One index list per transaction, the miner's first.
  ASSERT_EQ(1u, res.output_indices.size());
  ASSERT_EQ(2u, res.output_indices[0].indices.size());
  EXPECT_EQ(std::vector<std::uint64_t>{1000}, res.output_indices[0].indices[0].indices);
  EXPECT_EQ(std::vector<std::uint64_t>{2000}, res.output_indices[0].indices[1].indices);
  EXPECT_EQ(b.miner_tx.vout.size(), res.output_indices[0].indices[0].indices.size());
  EXPECT_EQ(tx.vout.size(), res.output_indices[0].indices[1].indices.size());
}

TEST(standin_presets, outputs_carry_the_block_outputs)
{
  preset_daemon d;
  zazorededa::COMMAND_RPC_GET_OUTPUTS_BIN::request req;
  req.outputs = {{0, 1000}, {1000000, 2000}};
  zazorededa::COMMAND_RPC_GET_OUTPUTS_BIN::response res;
  ASSERT_TRUE(orvik::net_utils::invoke_http_bin("/get_outs.bin", req, res, d.client, timeout));
  EXPECT_EQ("OK", res.status);
  ASSERT_EQ(2u, res.outs.size());
  const zazorededa::block b = preset_block();
  const zazorededa::transaction tx = preset_tx();
  EXPECT_EQ(hex(std::get<zazorededa::txout_to_tagged_key>(b.miner_tx.vout[0].target).key), hex(res.outs[0].key));
  EXPECT_EQ(hex(rct::zeroCommit(miner_amount)), hex(res.outs[0].mask));
  EXPECT_EQ(hex(zazorededa::get_transaction_hash(b.miner_tx)), hex(res.outs[0].txid));
  EXPECT_TRUE(res.outs[0].unlocked);
  EXPECT_EQ(150000u, res.outs[0].height);
  EXPECT_EQ(hex(std::get<zazorededa::txout_to_key>(tx.vout[0].target).key), hex(res.outs[1].key));
  EXPECT_EQ(hex(rct::zeroCommit(spend_amount)), hex(res.outs[1].mask));
  EXPECT_EQ(hex(zazorededa::get_transaction_hash(tx)), hex(res.outs[1].txid));
  EXPECT_FALSE(res.outs[1].unlocked);
}

TEST(standin_presets, block_headers_describe_the_preset_block)
{
  preset_daemon d;
  const zazorededa::block b = preset_block();
  zazorededa::COMMAND_RPC_GET_BLOCK_HEADER_BY_HEIGHT::request req;
  req.height = 150000;
  zazorededa::COMMAND_RPC_GET_BLOCK_HEADER_BY_HEIGHT::response res;
  ASSERT_TRUE(orvik::net_utils::invoke_http_json_rpc("/json_rpc", "getblockheaderbyheight", req, res, d.client, timeout));
  EXPECT_EQ("OK", res.status);
  const auto& h = res.block_header;
  EXPECT_EQ(12u, h.major_version);
  EXPECT_EQ(12u, h.minor_version);
  EXPECT_EQ(b.timestamp, h.timestamp);
  EXPECT_EQ(hex(b.prev_id), h.prev_hash);
  EXPECT_EQ(b.nonce, h.nonce);
  EXPECT_EQ(150000u, h.height);
  EXPECT_EQ(hex(zazorededa::get_block_hash(b)), h.hash);
  EXPECT_EQ(hex(zazorededa::get_transaction_hash(b.miner_tx)), h.miner_tx_hash);
  EXPECT_EQ(zazorededa::block_to_blob(b).size(), h.block_size);
  EXPECT_EQ(b.tx_hashes.size(), h.num_txes);
  EXPECT_EQ(miner_amount, h.reward);
  EXPECT_EQ(250000000u, h.difficulty);
  EXPECT_EQ("0xee6b280", h.wide_difficulty);
  EXPECT_EQ("", h.pow_hash);

  // The ten blocks below a chain of 150000, as the fee-priority check asks.
  zazorededa::COMMAND_RPC_GET_BLOCK_HEADERS_RANGE::request range;
  range.start_height = 149990;
  range.end_height = 149999;
  zazorededa::COMMAND_RPC_GET_BLOCK_HEADERS_RANGE::response headers;
  ASSERT_TRUE(orvik::net_utils::invoke_http_json_rpc("/json_rpc", "getblockheadersrange", range, headers, d.client, timeout));
  EXPECT_EQ("OK", headers.status);
  ASSERT_EQ(10u, headers.headers.size());
  std::uint64_t weights = 0;
  for (std::size_t i = 0; i < headers.headers.size(); ++i)
  {
    EXPECT_EQ(149990u + i, headers.headers[i].height);
    weights += headers.headers[i].block_weight;
  }
  // 80 percent of five times the preset's block weight limit of 600000.
  EXPECT_EQ(2400000u, weights);
}

TEST(standin_presets, mining_and_public_nodes)
{
  preset_daemon d;
  zazorededa::COMMAND_RPC_START_MINING::request start;
  start.miner_address = "an address";
  start.threads_count = 1;
  zazorededa::COMMAND_RPC_START_MINING::response started;
  ASSERT_TRUE(orvik::net_utils::invoke_http_json("/start_mining", start, started, d.client, timeout));
  EXPECT_EQ("OK", started.status);
  zazorededa::COMMAND_RPC_STOP_MINING::request stop;
  zazorededa::COMMAND_RPC_STOP_MINING::response stopped;
  ASSERT_TRUE(orvik::net_utils::invoke_http_json("/stop_mining", stop, stopped, d.client, timeout));
  EXPECT_EQ("OK", stopped.status);

  zazorededa::COMMAND_RPC_MINING_STATUS::request ask;
  zazorededa::COMMAND_RPC_MINING_STATUS::response st;
  ASSERT_TRUE(orvik::net_utils::invoke_http_json("/mining_status", ask, st, d.client, timeout));
  EXPECT_EQ("OK", st.status);
  EXPECT_FALSE(st.untrusted);
  EXPECT_TRUE(st.active);
  EXPECT_EQ(1250u, st.speed);
  EXPECT_EQ(2u, st.threads_count);
  EXPECT_EQ("RandomX", st.pow_algorithm);
  EXPECT_TRUE(st.is_background_mining_enabled);
  EXPECT_EQ(90u, st.bg_idle_threshold);
  EXPECT_EQ(10u, st.bg_min_idle_seconds);
  EXPECT_TRUE(st.bg_ignore_battery);
  EXPECT_EQ(40u, st.bg_target);
  EXPECT_EQ(120u, st.block_target);
  EXPECT_EQ(miner_amount, st.block_reward);
  EXPECT_EQ(250000000u, st.difficulty);
  EXPECT_EQ("0xee6b280", st.wide_difficulty);
  EXPECT_EQ(0u, st.difficulty_top64);

  zazorededa::COMMAND_RPC_GET_PUBLIC_NODES::request nodes_req;
  nodes_req.gray = true;
  zazorededa::COMMAND_RPC_GET_PUBLIC_NODES::response nodes;
  ASSERT_TRUE(orvik::net_utils::invoke_http_json("/get_public_nodes", nodes_req, nodes, d.client, timeout));
  EXPECT_EQ("OK", nodes.status);
  ASSERT_EQ(1u, nodes.gray.size());
  ASSERT_EQ(2u, nodes.white.size());
  EXPECT_EQ("127.0.0.2", nodes.gray[0].host);
  EXPECT_EQ(0u, nodes.gray[0].last_seen);
  EXPECT_EQ(18081u, nodes.gray[0].rpc_port);
  EXPECT_EQ(16777216u, nodes.gray[0].rpc_credits_per_hash);
  EXPECT_EQ("127.0.0.3", nodes.white[0].host);
  EXPECT_EQ(1699999000u, nodes.white[0].last_seen);
  EXPECT_EQ(65535u, nodes.white[1].rpc_port);
  EXPECT_EQ(4294967295u, nodes.white[1].rpc_credits_per_hash);
}

} // namespace standin_presets_cases
