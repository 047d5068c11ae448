// The refresh suites' rig: the real test node started per test on a free port in a
// temporary folder, its test methods, engines pointed at it, and read access to what a
// refresh changes.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "daemon_standin/standin_server.h"
#include "engine_support.h"
#include "../sync/refresh_chains.h"
#include "test_view.h"
#include "test_tx_builder.h"
#include "orvik/hex.h"
#include "orvik/net/http_client.h"
#include "orvik/storages/http_abstract_invoke.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "serialization/serialization.h"
#include "testnode/test_method_records.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "test_node_process.h"
#include "test_paths.h"

namespace refresh_test
{
namespace http = orvik::net_utils::http;
using test_view = tools::vivero2::test_view;

// Mining many blocks on a loaded machine takes a while.
constexpr std::chrono::milliseconds rpc_timeout{300000};

template <typename T>
std::string hex_of(const T& pod)
{
  return orvik::to_hex::string(orvik::as_byte_span(pod));
}

inline crypto::hash hash_of_hex(const std::string& hex)
{
  crypto::hash h{};
  if (!orvik::from_hex::to_buffer(orvik::as_mut_byte_span(h), hex))
    throw std::runtime_error("not a hash: " + hex);
  return h;
}

struct temp_folder
{
  std::string path;
  temp_folder()
  {
    char tmpl[] = "/tmp/tavrel-refresh-XXXXXX";
    if (!::mkdtemp(tmpl))
      throw std::runtime_error("mkdtemp");
    path = tmpl;
  }
  ~temp_folder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// tavrel-testnode in a folder of its own, on a port it picks; stopped with the object.
class test_node
{
public:
  test_node() { start(false); }
  // A node on a copy of one of the chains of refresh_chains.h, built by the fixture step;
  // without a fresh fixture the node mines the chain itself.
  explicit test_node(const std::string& chain_name)
  {
    const refresh_chains::chain* chain = refresh_chains::find(chain_name);
    if (!chain)
      throw std::runtime_error("no such test chain: " + chain_name);
    const std::string mined = refresh_chains::folder() + "/" + chain_name + "/fake";
    std::error_code error;
    if (refresh_chains::fresh() && std::filesystem::is_directory(mined, error))
    {
      std::filesystem::create_directories(data_dir());
      std::filesystem::copy(mined, data_dir() + "/fake", std::filesystem::copy_options::recursive);
      start(true);
      if (height() != chain->height())
        throw std::runtime_error("the copied chain " + chain_name + " has another height");
      return;
    }
    start(false);
    for (const refresh_chains::step& s : chain->steps)
      mine(s.blocks, zazorededa::get_account_address_as_str(zazorededa::MAINNET, false,
                                                            test_chain::test_account::from_seed(s.account_seed).address()));
  }

  // A node on the chain that write_store leaves in the data folder (data_dir() + "/fake").
  explicit test_node(const std::function<void(const std::string& data_dir)>& write_store)
  {
    write_store(data_dir());
    start(true);
  }

private:
  void start(bool keep_chain)
  {
    std::vector<std::string> args = {"--data-dir", data_dir(), "--rpc-port", "0"};
    if (keep_chain)
      args.push_back("--keep-fakechain");
    const test_node_process::started s = test_node_process::start(args, m_dir.path + "/stderr.log", stop_wait);
    m_pid = s.pid;
    m_port = s.port;
    m_client.set_server("127.0.0.1", m_port, boost::none, orvik::net_utils::ssl_support_t::disabled);
  }
  static constexpr std::chrono::milliseconds stop_wait{60000};

public:
  ~test_node() { stop(); }
  test_node(const test_node&) = delete;
  test_node& operator=(const test_node&) = delete;

  std::string address() const { return "127.0.0.1:" + m_port; }

  std::string data_dir() const { return m_dir.path + "/node"; }

  void stop() { stop_cleanly(); }
  // True when the node ended by itself on SIGTERM, its store closed.
  bool stop_cleanly() { return test_node_process::stop(m_pid, stop_wait); }

  // Mines count blocks to address, the first on prev_block (the top when null).
  std::vector<crypto::hash> mine(std::uint64_t count, const std::string& address,
                                 const crypto::hash& prev_block = crypto::null_hash)
  {
    testnode::mine_blocks_request req;
    req.count = count;
    req.address = address;
    if (prev_block != crypto::null_hash)
      req.prev_block = hex_of(prev_block);
    testnode::mine_blocks_response res;
    orvik::json_rpc::error error{};
    if (!orvik::net_utils::invoke_http_json_rpc("/json_rpc", "testnode_mine_blocks", req, res, error, m_client,
                                                rpc_timeout) ||
        res.status != "OK")
      throw std::runtime_error("testnode_mine_blocks failed: " + error.message + " " + res.status);
    std::vector<crypto::hash> ids;
    for (const std::string& h : res.blocks)
      ids.push_back(hash_of_hex(h));
    return ids;
  }

  void pop(std::uint64_t count)
  {
    testnode::pop_blocks_request req;
    req.count = count;
    testnode::pop_blocks_response res;
    if (!orvik::net_utils::invoke_http_json_rpc("/json_rpc", "testnode_pop_blocks", req, res, m_client, rpc_timeout) ||
        res.status != "OK")
      throw std::runtime_error("testnode_pop_blocks failed");
  }

  std::uint64_t height()
  {
    zazorededa::COMMAND_RPC_GET_INFO::request req;
    zazorededa::COMMAND_RPC_GET_INFO::response res;
    if (!orvik::net_utils::invoke_http_json("/get_info", req, res, m_client, rpc_timeout) || res.status != "OK")
      throw std::runtime_error("get_info failed");
    return res.height;
  }

  // The node's block id at each height 0 .. top, by its header answers.
  std::vector<crypto::hash> ids()
  {
    std::vector<crypto::hash> out;
    const std::uint64_t top = height();
    for (std::uint64_t h = 0; h < top; ++h)
    {
      zazorededa::COMMAND_RPC_GET_BLOCK_HEADER_BY_HEIGHT::request req;
      req.height = h;
      zazorededa::COMMAND_RPC_GET_BLOCK_HEADER_BY_HEIGHT::response res;
      if (!orvik::net_utils::invoke_http_json_rpc("/json_rpc", "getblockheaderbyheight", req, res, m_client,
                                                  rpc_timeout) ||
          res.status != "OK")
        throw std::runtime_error("getblockheaderbyheight failed");
      out.push_back(hash_of_hex(res.block_header.hash));
    }
    return out;
  }

  // One block with its full transactions, and each transaction's global output indices.
  struct full_block
  {
    zazorededa::block block;
    crypto::hash id{};
    std::vector<zazorededa::transaction> txes;
    std::vector<std::vector<std::uint64_t>> indices; // the miner transaction's first
  };
  full_block block_at(std::uint64_t height)
  {
    zazorededa::COMMAND_RPC_GET_BLOCKS_BY_HEIGHT::request req;
    req.heights.push_back(height);
    zazorededa::COMMAND_RPC_GET_BLOCKS_BY_HEIGHT::response res;
    if (!orvik::net_utils::invoke_http_bin("/getblocks_by_height.bin", req, res, m_client, rpc_timeout) ||
        res.status != "OK" || res.blocks.size() != 1)
      throw std::runtime_error("getblocks_by_height.bin failed");
    full_block out;
    if (!zazorededa::parse_and_validate_block_from_blob(res.blocks[0].block, out.block, &out.id))
      throw std::runtime_error("block does not parse");
    for (const auto& entry : res.blocks[0].txs)
    {
      zazorededa::transaction tx;
      if (!zazorededa::parse_and_validate_tx_from_blob(entry.blob, tx))
        throw std::runtime_error("transaction does not parse");
      out.txes.push_back(std::move(tx));
    }
    zazorededa::COMMAND_RPC_GET_TRANSACTIONS::request treq;
    treq.txs_hashes.push_back(hex_of(zazorededa::get_transaction_hash(out.block.miner_tx)));
    for (const crypto::hash& h : out.block.tx_hashes)
      treq.txs_hashes.push_back(hex_of(h));
    zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response tres;
    if (!orvik::net_utils::invoke_http_json("/gettransactions", treq, tres, m_client, rpc_timeout) ||
        tres.status != "OK" || tres.txs.size() != treq.txs_hashes.size())
      throw std::runtime_error("gettransactions failed");
    for (std::size_t i = 0; i < tres.txs.size(); ++i)
    {
      if (tres.txs[i].tx_hash != treq.txs_hashes[i])
        throw std::runtime_error("gettransactions answered out of order");
      out.indices.push_back(tres.txs[i].output_indices);
    }
    return out;
  }

  template <typename request, typename response>
  bool json(const std::string& path, const request& req, response& res)
  {
    return orvik::net_utils::invoke_http_json(path, req, res, m_client, rpc_timeout);
  }

  // A raw POST; the reply body.
  std::string post(const std::string& path, const std::string& body)
  {
    const http::http_response_info* info = nullptr;
    if (!m_client.invoke_post(path, body, rpc_timeout, &info) || !info)
      throw std::runtime_error("no reply: " + path);
    return info->m_body;
  }

private:
  temp_folder m_dir;
  pid_t m_pid = -1;
  std::string m_port;
  http::http_simple_client m_client;
};

inline std::string bytes_of_slice(const orvik::byte_slice& b)
{
  return std::string(reinterpret_cast<const char*>(b.begin()), b.end() - b.begin());
}

inline bool is_binary_path(const std::string& path)
{
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".bin") == 0;
}

// A call the stand-in parsed, written again as the body a node reads: binary on ".bin"
// paths, JSON elsewhere; none when it did not parse or does not write.
inline boost::optional<std::string> body_of_call(const std::string& path, orvik::serialization::portable_storage& call,
                                                 bool parsed)
{
  if (!parsed)
    return boost::none;
  std::string body;
  if (is_binary_path(path))
  {
    orvik::byte_slice bytes;
    if (!call.store_to_binary(bytes))
      return boost::none;
    body = bytes_of_slice(bytes);
  }
  else if (!call.dump_as_json(body, 0, false))
    return boost::none;
  return body;
}

// A node's reply passed on as it came.
inline daemon_standin::scripted_reply passed_on(const std::string& path, const std::string& real)
{
  daemon_standin::scripted_reply r;
  r.raw_body = real;
  r.content_type = is_binary_path(path) ? "application/octet-stream" : "application/json";
  return r;
}

// The real node behind the scripted stand-in: every request is passed to the node and its
// reply sent back, unless the alteration for that path makes another of the real reply
// (count: how many requests of the path came before). Keyed by method, JSON-RPC calls are
// altered and counted under their method name instead of their path.
class node_behind_standin
{
public:
  using alteration = std::function<boost::optional<daemon_standin::scripted_reply>(std::size_t count,
                                                                                   const std::string& real_reply)>;
  // The real daemon: the reply body to a POST of body to path.
  using poster = std::function<std::string(const std::string& path, const std::string& body)>;

  explicit node_behind_standin(test_node& node)
    : node_behind_standin([&node](const std::string& path, const std::string& body) { return node.post(path, body); })
  {
  }
  explicit node_behind_standin(poster post, bool keyed_by_method = false)
    : m_post(std::move(post)), m_keyed_by_method(keyed_by_method)
  {
    daemon_standin::server_options options;
    options.handler = [this](const std::string& path, const std::string&, orvik::serialization::portable_storage& call,
                             bool parsed) { return forward(path, call, parsed); };
    m_server.reset(new daemon_standin::standin_server({}, std::move(options)));
    std::string error;
    if (!m_server->start(error))
      throw std::runtime_error("stand-in did not start: " + error);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(m_server->port()); }
  void alter(const std::string& key, alteration a)
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (a)
      m_alterations[key] = std::move(a);
    else
      m_alterations.erase(key);
  }
  std::size_t count(const std::string& key)
  {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_counts[key];
  }
  // Every alteration dropped and every count back to 0.
  void clear()
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_alterations.clear();
    m_counts.clear();
  }

private:
  // The JSON-RPC method a body names; empty for binary calls and other bodies.
  static std::string method_of(const std::string& path, const std::string& body)
  {
    const std::size_t at = is_binary_path(path) ? std::string::npos : body.find("\"method\"");
    if (at == std::string::npos)
      return "";
    const std::size_t open = body.find('"', body.find(':', at) + 1);
    return body.substr(open + 1, body.find('"', open + 1) - open - 1);
  }

  boost::optional<daemon_standin::scripted_reply> forward(const std::string& path,
                                                          orvik::serialization::portable_storage& call, bool parsed)
  {
    const boost::optional<std::string> body = body_of_call(path, call, parsed);
    if (!body)
      return boost::none;
    const std::string method = m_keyed_by_method ? method_of(path, *body) : std::string();
    const std::string key = method.empty() ? path : method;
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string real = m_post(path, *body);
    const std::size_t n = m_counts[key]++;
    const auto a = m_alterations.find(key);
    if (a != m_alterations.end())
      if (boost::optional<daemon_standin::scripted_reply> altered = a->second(n, real))
        return altered;
    return passed_on(path, real);
  }

  poster m_post;
  const bool m_keyed_by_method;
  std::mutex m_lock;
  std::map<std::string, alteration> m_alterations;
  std::map<std::string, std::size_t> m_counts;
  std::unique_ptr<daemon_standin::standin_server> m_server;
};

// A binary reply read, changed and written back.
template <typename response>
std::string edit_binary_reply(const std::string& real, const std::function<void(response&)>& edit)
{
  response res;
  if (!orvik::serialization::load_t_from_binary(
        res, orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(real.data()), real.size())))
    throw std::runtime_error("the node's reply does not read");
  edit(res);
  orvik::byte_slice out;
  if (!orvik::serialization::store_t_to_binary(res, out))
    throw std::runtime_error("the edited reply does not write");
  return bytes_of_slice(out);
}

// A "/getblocks.bin" reply read, changed and written back.
inline std::string edit_blocks_reply(const std::string& real,
                                     const std::function<void(zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::response&)>& edit)
{
  return edit_binary_reply(real, edit);
}

inline daemon_standin::scripted_reply raw_reply(std::string body)
{
  daemon_standin::scripted_reply r;
  r.raw_body = std::move(body);
  r.content_type = "application/octet-stream";
  return r;
}

// An engine on a fresh or known account, linked to a daemon at address.
inline std::unique_ptr<tools::vivero2> wallet_on(const std::string& address, const zazorededa::account_keys* keys = nullptr)
{
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine(zazorededa::MAINNET);
  if (keys)
    test_view::create_in_memory(*w, *keys);
  else
    test_view::create_new(*w);
  if (!w->init(address, boost::none, "", 0, true, orvik::net_utils::ssl_support_t::disabled))
    throw std::runtime_error("init failed");
  return w;
}

inline std::string address_of(tools::vivero2& w) { return w.get_account().get_public_address_str(zazorededa::MAINNET); }

inline std::vector<crypto::hash> chain_ids(tools::vivero2& w)
{
  std::vector<crypto::hash> out;
  const tools::hashchain& c = w.blockchain();
  for (std::uint64_t h = c.offset(); h < c.size(); ++h)
    out.push_back(c[h]);
  return out;
}

template <typename T>
std::string bytes_of(const T& v)
{
  std::string out;
  T copy = v;
  if (!serialization::dump_binary(copy, out))
    throw std::runtime_error("does not serialise");
  return out;
}

// Everything a scan records, in a form two engines can be compared by.
struct scanned_state
{
  std::vector<std::string> transfers;
  std::map<std::string, std::size_t> key_images;
  std::map<std::string, std::size_t> pub_keys;
  std::multimap<std::string, std::string> payments;
  std::map<std::string, std::string> confirmed;
  std::vector<crypto::hash> chain;
  bool operator==(const scanned_state& o) const
  {
    return transfers == o.transfers && key_images == o.key_images && pub_keys == o.pub_keys &&
           payments == o.payments && confirmed == o.confirmed && chain == o.chain;
  }
};

inline scanned_state state_of(tools::vivero2& w)
{
  scanned_state s;
  for (const auto& td : test_view::transfers(w))
    s.transfers.push_back(bytes_of(td));
  for (const auto& ki : test_view::key_images(w))
    s.key_images[hex_of(ki.first)] = ki.second;
  for (const auto& pk : test_view::pub_keys(w))
    s.pub_keys[hex_of(pk.first)] = pk.second;
  for (const auto& p : test_view::payments(w))
    s.payments.emplace(hex_of(p.first), bytes_of(p.second));
  for (const auto& c : test_view::confirmed(w))
    s.confirmed[hex_of(c.first)] = bytes_of(c.second);
  s.chain = chain_ids(w);
  return s;
}
} // namespace refresh_test
