// The test node's answers: each RPC path and JSON-RPC method is computed from the node's
// own chain (the manager over the LMDB store) and pool, and written through the daemon
// records the wallet reads. Plugged into the stand-in's HTTP layer as its request
// handler, so login, TLS and the JSON-RPC envelope are the stand-in's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional/optional.hpp>

#include "daemon_standin/scenario.h"
#include "orvik/storages/portable_storage.h"
#include "zazorededa_basic/zazorededa_basic.h"

namespace zazorededa {
class Blockchain;
class core;
class tx_memory_pool;
struct block_header_response;
} // namespace zazorededa

namespace testnode {

// What the chain does not know about the node itself.
struct node_facts
{
  zazorededa::network_type nettype = zazorededa::FAKECHAIN;
  std::uint64_t start_time = 0;
  std::string version_text;
  std::string data_dir; // for the free-space figure
  std::vector<std::pair<std::uint8_t, std::uint64_t>> hard_forks;
};

class node_replies
{
public:
  // Parses its request from the call (the JSON-RPC "params", else the whole body) and
  // answers; a refused request answers with a status text or a JSON-RPC error.
  using handler = std::function<daemon_standin::scripted_reply(orvik::serialization::portable_storage& call,
                                                               orvik::serialization::portable_storage::hsection params)>;

  // Block ranges and stored transactions are read through the node core; the other
  // answers come from its manager and pool.
  node_replies(zazorededa::core& node, node_facts facts);

  // The stand-in's request handler: none for a path or method the node does not serve.
  boost::optional<daemon_standin::scripted_reply> answer(const std::string& path, const std::string& method,
                                                         orvik::serialization::portable_storage& call, bool parsed);

  // Paths and methods served by others (the node core's intake and miner, the test
  // methods); a later registration replaces an earlier one.
  void add_path(const std::string& path, handler h) { m_paths[path] = std::move(h); }
  void add_method(const std::string& method, handler h) { m_methods[method] = std::move(h); }

  // Reply helpers shared with those handlers.
  template <typename Record> static daemon_standin::scripted_reply reply_of(const Record& record)
  {
    orvik::serialization::portable_storage st;
    record.store(st, nullptr);
    daemon_standin::scripted_reply r;
    r.tree = std::move(st.root());
    return r;
  }
  static daemon_standin::scripted_reply rpc_error(std::int64_t code, std::string message);
  static daemon_standin::scripted_reply status_only(const std::string& status);
  // Reads a request record; false when a value does not fit its field.
  template <typename Record>
  static bool read_request(Record& record, orvik::serialization::portable_storage& call,
                           orvik::serialization::portable_storage::hsection params)
  {
    return record.load(call, params);
  }

private:
  void register_chain_paths();

  // The chain replies, each answering one path or method (or both) from the chain and pool.
  using chain_reply = daemon_standin::scripted_reply(orvik::serialization::portable_storage& call,
                                                     orvik::serialization::portable_storage::hsection params);
  chain_reply reply_get_info;
  chain_reply reply_get_version;
  chain_reply reply_hard_fork_info;
  chain_reply reply_getblocks_bin;
  chain_reply reply_gethashes_bin;
  chain_reply reply_getblocks_by_height_bin;
  chain_reply reply_gettransactions;
  chain_reply reply_is_key_image_spent;
  chain_reply reply_get_transaction_pool_hashes_bin;
  chain_reply reply_get_txpool_backlog;
  chain_reply reply_get_outs_bin;
  chain_reply reply_output_distribution;
  chain_reply reply_get_output_histogram;
  chain_reply reply_getblockheaderbyheight;
  chain_reply reply_getblockheadersrange;
  chain_reply reply_get_fee_estimate;
  chain_reply reply_save_bc;
  chain_reply reply_rpc_access_info;
  chain_reply reply_get_public_nodes;
  zazorededa::block_header_response header_at(std::uint64_t height, bool fill_pow_hash);

  zazorededa::core& m_core;
  zazorededa::Blockchain& m_chain;
  zazorededa::tx_memory_pool& m_pool;
  node_facts m_facts;
  std::map<std::string, handler> m_paths;
  std::map<std::string, handler> m_methods;
};

} // namespace testnode
