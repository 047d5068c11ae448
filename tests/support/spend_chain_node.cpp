#include "spend_chain_node.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "orvik/hex.h"
#include "orvik/net/http_client.h"
#include "orvik/storages/http_abstract_invoke.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "test_paths.h"
#include "testnode/test_method_records.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

extern char** environ;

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

  const std::string program = test_paths::binary_dir() + "/tools/tavrel-testnode";
  int out[2];
  if (::pipe(out) != 0)
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string err_log = folder + "/stderr.log";
  posix_spawn_file_actions_addopen(&actions, 2, err_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argv = {program, "--data-dir", folder, "--rpc-port", "0", "--keep-fakechain"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::vector<char*> args;
  for (auto& a : argv)
    args.push_back(&a[0]);
  args.push_back(nullptr);
  const int spawned = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0)
  {
    ::close(out[0]);
    m_pid = -1;
    throw std::runtime_error("cannot start " + program);
  }
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n')
    line.push_back(c);
  ::close(out[0]);
  if (line.empty() || line.size() > 5 || line.find_first_not_of("0123456789") != std::string::npos)
  {
    stop();
    throw std::runtime_error("the test node printed no port; see " + err_log);
  }
  m_port = static_cast<std::uint16_t>(std::stoul(line));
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

bool node::stop()
{
  if (m_pid <= 0)
    return false;
  ::kill(m_pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + stop_wait;
  while (std::chrono::steady_clock::now() < until)
  {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
    {
      m_pid = -1;
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(m_pid, SIGKILL);
  ::waitpid(m_pid, nullptr, 0);
  m_pid = -1;
  return false;
}

} // namespace spend_chain
