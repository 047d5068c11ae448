#include "spend_chain_node.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "orvik/hex.h"
#include "orvik/net/http_client.h"
#include "orvik/storages/http_abstract_invoke.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "test_node_process.h"
#include "test_paths.h"
#include "testnode/test_method_records.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace spend_chain {

namespace {
// Mining on a loaded machine under the sanitizers takes a while.
constexpr std::chrono::milliseconds call_timeout{300000};
// Hang guard for SIGTERM, far above what a loaded machine needs.
constexpr std::chrono::seconds stop_wait{600};
} // namespace

struct node::client
{
  orvik::net_utils::http::http_simple_client http;
};

std::string fixture_folder()
{
  if (const char* e = std::getenv("TAVREL_SPEND_CHAIN"))
    return e;
  return test_paths::binary("fixtures/spend_chain_12000");
}

test_chain::test_account miner() { return test_chain::test_account::from_seed(miner_seed); }
test_chain::test_account recipient() { return test_chain::test_account::from_seed(recipient_seed); }

std::string address_of(const test_chain::test_account& account)
{
  return zazorededa::get_account_address_as_str(zazorededa::MAINNET, false, account.address());
}

node::node(const std::string& fixture, const std::string& folder, const std::vector<std::string>& extra)
    : m_data_dir(folder), m_client(std::make_unique<client>())
{
  namespace fs = std::filesystem;
  if (!fs::is_regular_file(fs::path(fixture) / marker_file))
    throw std::runtime_error("the spendable chain at " + fixture + " is not complete; run its fixture step");
  fs::create_directories(folder);
  fs::copy(fs::path(fixture) / store_subfolder, fs::path(folder) / store_subfolder, fs::copy_options::recursive);

  // Suites keep wallets idle across long cases (a sweep of hundreds of inputs takes minutes
  // on a loaded machine); the node's default idle close of 120 s would fail their next call.
  std::vector<std::string> args = {"--data-dir", folder, "--rpc-port", "0", "--keep-fakechain",
                                   "--rpc-idle-timeout", "3600"};
  args.insert(args.end(), extra.begin(), extra.end());
  const test_node_process::started s = test_node_process::start(args, folder + "/stderr.log", stop_wait);
  m_pid = s.pid;
  m_port = static_cast<std::uint16_t>(std::stoul(s.port));
  m_client->http.set_server("127.0.0.1", std::to_string(m_port), boost::none,
                            orvik::net_utils::ssl_support_t::disabled);
}

node::~node() { stop(); }

std::uint64_t node::height()
{
  zazorededa::COMMAND_RPC_GET_INFO::request req{};
  zazorededa::COMMAND_RPC_GET_INFO::response res{};
  if (!orvik::net_utils::invoke_http_json_rpc("/json_rpc", "get_info", req, res, m_client->http, call_timeout) ||
      res.status != "OK")
    throw std::runtime_error("get_info failed");
  return res.height;
}

std::vector<crypto::hash> node::mine_blocks(std::uint64_t count, const std::string& address)
{
  testnode::mine_blocks_request req;
  req.count = count;
  req.address = address;
  testnode::mine_blocks_response res;
  orvik::json_rpc::error error{};
  if (!orvik::net_utils::invoke_http_json_rpc("/json_rpc", "testnode_mine_blocks", req, res, error, m_client->http,
                                              call_timeout) ||
      res.status != "OK")
    throw std::runtime_error("testnode_mine_blocks failed: " + error.message + " " + res.status);
  std::vector<crypto::hash> ids;
  for (const std::string& h : res.blocks)
  {
    crypto::hash id{};
    if (!orvik::from_hex::to_buffer(orvik::as_mut_byte_span(id), h))
      throw std::runtime_error("testnode_mine_blocks answered a block id that is not hex: " + h);
    ids.push_back(id);
  }
  return ids;
}

std::vector<crypto::hash> node::pool_hashes()
{
  zazorededa::COMMAND_RPC_GET_TRANSACTION_POOL_HASHES_BIN::request req{};
  zazorededa::COMMAND_RPC_GET_TRANSACTION_POOL_HASHES_BIN::response res{};
  if (!orvik::net_utils::invoke_http_bin("/get_transaction_pool_hashes.bin", req, res, m_client->http, call_timeout) ||
      res.status != "OK")
    throw std::runtime_error("no pool from the node");
  return res.tx_hashes;
}

std::string node::tx_hex(const crypto::hash& id, bool& in_pool)
{
  zazorededa::COMMAND_RPC_GET_TRANSACTIONS::request req{};
  zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response res{};
  req.txs_hashes.push_back(orvik::to_hex::string(orvik::as_byte_span(id)));
  if (!orvik::net_utils::invoke_http_json("/gettransactions", req, res, m_client->http, call_timeout) ||
      res.txs.size() != 1)
    throw std::runtime_error("the node does not have the transaction");
  in_pool = res.txs[0].in_pool;
  return res.txs[0].as_hex;
}

std::vector<test_chain::built_block> node::blocks_at(const std::vector<std::uint64_t>& heights)
{
  if (heights.empty())
    return {};
  zazorededa::COMMAND_RPC_GET_BLOCKS_BY_HEIGHT::request req{};
  req.heights = heights;
  zazorededa::COMMAND_RPC_GET_BLOCKS_BY_HEIGHT::response res{};
  if (!orvik::net_utils::invoke_http_bin("/getblocks_by_height.bin", req, res, m_client->http, call_timeout) ||
      res.status != "OK" || res.blocks.size() != req.heights.size())
    throw std::runtime_error("no blocks from height " + std::to_string(heights.front()));
  std::vector<test_chain::built_block> out(res.blocks.size());
  for (std::size_t i = 0; i < res.blocks.size(); ++i)
  {
    test_chain::built_block& b = out[i];
    if (!zazorededa::parse_and_validate_block_from_blob(res.blocks[i].block, b.blk))
      throw std::runtime_error("the block at " + std::to_string(req.heights[i]) + " does not parse");
    b.height = req.heights[i];
    b.hash = zazorededa::get_block_hash(b.blk);
    for (const auto& t : res.blocks[i].txs)
    {
      zazorededa::transaction tx;
      if (!zazorededa::parse_and_validate_tx_from_blob(t.blob, tx))
        throw std::runtime_error("a transaction at " + std::to_string(b.height) + " does not parse");
      b.txs.emplace_back(std::move(tx), t.blob);
    }
  }
  return out;
}

void node::follow(test_chain::tx_builder& txs, const std::function<void(const test_chain::built_block&)>& seen)
{
  const std::uint64_t top = height();
  for (std::uint64_t start = 0; start < top; start += 100)
  {
    std::vector<std::uint64_t> heights;
    for (std::uint64_t h = start; h < std::min(top, start + 100); ++h)
      heights.push_back(h);
    for (const test_chain::built_block& b : blocks_at(heights))
    {
      txs.process_block(b);
      if (seen)
        seen(b);
    }
  }
}

bool node::stop() { return test_node_process::stop(m_pid, stop_wait); }

} // namespace spend_chain
