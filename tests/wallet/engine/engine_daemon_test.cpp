// The engine's daemon link against the scripted stand-in on loopback: fork-table
// compatibility, fork rules, height estimates under an injected clock, the answers'
// cache across daemon switches, the failures of the direct fork query, the refusals
// every daemon operation shares, and the offline refusals of the calls that keep their own answers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

#include "../support/engine_support.h"
#include "../support/files_support.h"
#include "../support/rpc_client_rig.h"
#include "../support/test_view.h"
#include "log_capture.h"

using namespace rpc_client_test;
using forks_t = std::vector<std::pair<std::uint8_t, std::uint64_t>>;

namespace
{
// The stand-in speaks plain HTTP: skip the handshake autodetection would try first.
using rpc_client_test::plain;
constexpr std::uint64_t all_ones = std::numeric_limits<std::uint64_t>::max();
// Times of the last fork entries (mainnet version 17; testnet and stagenet version 16).
constexpr std::time_t mainnet_last_fork_time = 1794931200;
constexpr std::time_t testnet_last_fork_time = 1789516801;

struct engine_on_standin
{
  std::unique_ptr<daemon_standin::standin_server> server;
  std::unique_ptr<tools::vivero2> engine;

  explicit engine_on_standin(bool trusted = true, zazorededa::network_type nettype = zazorededa::MAINNET)
    : server(new daemon_standin::standin_server({}, {}))
  {
    std::string error;
    if (!server->start(error))
      throw std::runtime_error("stand-in did not start: " + error);
    engine = engine_test::make_engine(nettype);
    if (!engine->init(address(), boost::none, "", 0, trusted, plain))
      throw std::runtime_error("init failed");
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(server->port()); }
  daemon_standin::scenario& script() { return server->script(); }
  std::size_t count(const std::string& method) const
  {
    std::size_t n = 0;
    for (const auto& r : server->requests())
    {
      ps::portable_storage body;
      std::string m;
      if (r.target == "/json_rpc" && body.load_from_json(r.body) && body.get_value("method", m, nullptr) && m == method)
        ++n;
      else if (r.target == method)
        ++n;
    }
    return n;
  }
  std::vector<recorded_call> calls(const std::string& method) const { return calls_of(*server, method); }
};

ps::section fork_entry(std::uint8_t version, std::uint64_t height)
{
  ps::section s;
  s.m_entry_map["hf_version"] = version;
  s.m_entry_map["height"] = height;
  return s;
}

scripted_reply version_reply(std::uint32_t version, const forks_t& forks, std::uint64_t height)
{
  std::vector<ps::section> list;
  for (const auto& f : forks)
    list.push_back(fork_entry(f.first, f.second));
  std::vector<std::pair<std::string, ps::storage_entry>> fields = {
    {"version", version}, {"current_height", height}, {"target_height", height}};
  if (!list.empty())
    fields.push_back({"hard_forks", sections(list)});
  return reply(std::move(fields));
}

scripted_reply info_reply(std::uint64_t height, std::uint64_t target)
{
  return reply({{"height", height}, {"target_height", target}});
}

const forks_t mainnet_table = {{1, 0}, {16, 1}, {17, 100000}};

struct fork_case
{
  const char* name;
  forks_t daemon;
  std::uint64_t height, target;
  bool compatible;
  int wallet_outdated; // -1: left as it was
  int daemon_outdated;
};
} // namespace

TEST(engine_daemon, fork_tables_against_the_mainnet_table)
{
  const fork_case cases[] = {
    {"same table", mainnet_table, 5, 5, true, 0, 0},
    {"daemon one short, below the fork", {{1, 0}, {16, 1}}, 99999, 99999, true, 0, 1},
    {"daemon one short, height at the fork", {{1, 0}, {16, 1}}, 100000, 5, false, 0, 1},
    {"daemon one short, target at the fork", {{1, 0}, {16, 1}}, 5, 100000, false, 0, 1},
    {"other height for 16", {{1, 0}, {16, 2}, {17, 100000}}, 5, 5, false, 0, 1},
    {"other version", {{1, 0}, {15, 1}}, 5, 5, false, 0, 1},
    {"daemon longer, below its next fork", {{1, 0}, {16, 1}, {17, 100000}, {18, 200000}}, 199999, 0, true, 1, 0},
    {"daemon longer, at its next fork", {{1, 0}, {16, 1}, {17, 100000}, {18, 200000}}, 0, 200000, false, 1, 0},
  };
  engine_on_standin r;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Start from the opposite, so that every write shows.
    bool wallet_outdated = !c.wallet_outdated, daemon_outdated = !c.daemon_outdated;
    EXPECT_EQ(c.compatible, r.engine->check_hard_fork_version(zazorededa::MAINNET, c.daemon, c.height, c.target,
                                                              &wallet_outdated, &daemon_outdated));
    EXPECT_EQ(bool(c.wallet_outdated), wallet_outdated);
    EXPECT_EQ(bool(c.daemon_outdated), daemon_outdated);
  }
  EXPECT_EQ(0u, r.count("hard_fork_info")); // a list is enough: nothing asked
}

TEST(engine_daemon, no_fork_list_asks_for_the_last_fork)
{
  struct row
  {
    const char* name;
    bool answered;
    std::uint64_t earliest;
    std::uint64_t height;
    bool compatible;
    int daemon_outdated; // -1: not written
  } rows[] = {
    {"known fork", true, 100000, 500000, true, 0},
    {"unknown fork, below it", true, all_ones, 99999, true, 1},
    {"unknown fork, at it", true, all_ones, 100000, false, 1},
    {"query failed", false, 0, 5, false, -1},
  };
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.name);
    engine_on_standin r;
    if (c.answered)
      r.script().add_method_reply("hard_fork_info", reply({{"earliest_height", c.earliest}}));
    else
      r.script().add_method_reply("hard_fork_info", reply({}, "Failed"));
    bool daemon_outdated = false, wallet_outdated = false;
    bool* const untouched = &wallet_outdated;
    if (c.daemon_outdated == -1)
      daemon_outdated = true;
    EXPECT_EQ(c.compatible,
              r.engine->check_hard_fork_version(zazorededa::MAINNET, {}, c.height, 0, untouched, &daemon_outdated));
    EXPECT_EQ(c.daemon_outdated == -1 ? true : bool(c.daemon_outdated), daemon_outdated);
    EXPECT_FALSE(wallet_outdated);
    const auto asked = r.calls("hard_fork_info");
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ(17u, number_of(asked[0].params(), "version"));
  }
}

TEST(engine_daemon, check_connection_runs_the_version_check_once)
{
  auto idle = engine_test::make_engine();
  EXPECT_THROW(idle->check_connection(), tools::error::wallet_not_initialized);

  engine_on_standin r;
  r.script().add_method_reply("get_version", version_reply(0x30005, mainnet_table, 10));
  std::uint32_t version = 0;
  bool wallet_outdated = true, daemon_outdated = true;
  ASSERT_TRUE(r.engine->check_connection(&version, nullptr, tools::daemon_door::daemon_connect_timeout.count(), &wallet_outdated,
                                          &daemon_outdated));
  EXPECT_EQ(0x30005u, version);
  EXPECT_FALSE(wallet_outdated);
  EXPECT_FALSE(daemon_outdated);
  ASSERT_TRUE(r.engine->check_connection(&version));
  EXPECT_EQ(1u, r.count("get_version"));

  // A daemon on another fork schedule is refused; tolerated with the switch.
  engine_on_standin other;
  other.script().add_method_reply("get_version", version_reply(0x30005, {{1, 0}, {16, 7}}, 10));
  EXPECT_FALSE(other.engine->check_connection(&version));
  tools::vivero2::test_view::tolerate_mismatch(*other.engine) = true;
  EXPECT_TRUE(other.engine->check_connection(&version));
  EXPECT_EQ(0x30005u, version);

  other.engine->set_offline(true);
  bool ssl = true;
  EXPECT_FALSE(other.engine->check_connection(&version, &ssl));
  EXPECT_EQ(0u, version);
  EXPECT_FALSE(ssl);
}

TEST(engine_daemon, unreachable_daemon_fails_the_connection_check)
{
  auto engine = engine_test::make_engine();
  ASSERT_TRUE(engine->init("127.0.0.1:1", boost::none, "", 0, true, plain));
  std::uint32_t version = 7;
  EXPECT_FALSE(engine->check_connection(&version, nullptr, 2000));
}

TEST(engine_daemon, same_address_keeps_the_cache_another_drops_it)
{
  engine_on_standin r;
  r.script().add_method_reply("get_version", version_reply(0x30005, mainnet_table, 10));
  ASSERT_TRUE(r.engine->check_version(nullptr, nullptr, nullptr));
  const crypto::secret_key secret = tools::vivero2::test_view::rpc_secret(*r.engine);

  ASSERT_TRUE(r.engine->set_daemon(r.address(), boost::none, true, plain));
  ASSERT_TRUE(r.engine->check_version(nullptr, nullptr, nullptr));
  EXPECT_EQ(1u, r.count("get_version"));
  EXPECT_TRUE(secret == tools::vivero2::test_view::rpc_secret(*r.engine));

  // The same daemon written another way counts as another.
  ASSERT_TRUE(r.engine->set_daemon("http://" + r.address(), boost::none, true, plain));
  ASSERT_TRUE(r.engine->check_version(nullptr, nullptr, nullptr));
  EXPECT_EQ(2u, r.count("get_version"));
  EXPECT_FALSE(secret == tools::vivero2::test_view::rpc_secret(*r.engine));
  EXPECT_EQ("http://" + r.address(), r.engine->get_daemon_address());
  {
    std::lock_guard<std::mutex> lock(tools::vivero2::default_daemon_address_lock);
    EXPECT_EQ("http://" + r.address(), tools::vivero2::default_daemon_address);
  }

  // A kept client id survives a switch.
  r.engine->m_persistent_rpc_client_id = true;
  const crypto::secret_key kept = tools::vivero2::test_view::rpc_secret(*r.engine);
  ASSERT_TRUE(r.engine->set_daemon(r.address(), boost::none, true, plain));
  EXPECT_TRUE(kept == tools::vivero2::test_view::rpc_secret(*r.engine));
}

TEST(engine_daemon, refused_address_keeps_the_old_daemon_login_and_trust)
{
  engine_on_standin r(false);
  {
    std::lock_guard<std::mutex> lock(tools::vivero2::default_daemon_address_lock);
    tools::vivero2::default_daemon_address = "before";
  }
  orvik::net_utils::http::login login("alice", orvik::wipeable_string("secret"));
  ASSERT_TRUE(r.engine->set_daemon(r.address(), login, false, plain));
  {
    std::lock_guard<std::mutex> lock(tools::vivero2::default_daemon_address_lock);
    tools::vivero2::default_daemon_address = "before";
  }
  // The client refuses a URL carrying user information.
  EXPECT_FALSE(r.engine->set_daemon("http://bob@127.0.0.1:1", boost::none, true, plain));
  EXPECT_EQ(r.address(), r.engine->get_daemon_address());
  EXPECT_FALSE(r.engine->is_trusted_daemon());
  ASSERT_TRUE(r.engine->get_daemon_login());
  EXPECT_EQ("alice", r.engine->get_daemon_login()->username);
  std::lock_guard<std::mutex> lock(tools::vivero2::default_daemon_address_lock);
  EXPECT_EQ("before", tools::vivero2::default_daemon_address);
}

TEST(engine_daemon, current_hard_fork_and_its_failures)
{
  {
    engine_on_standin r;
    r.script().add_method_reply("hard_fork_info", reply({{"version", std::uint8_t(16)}}));
    r.script().add_method_reply("hard_fork_info", reply({{"version", std::uint8_t(17)}}));
    EXPECT_EQ(16, r.engine->get_current_hard_fork());
    EXPECT_EQ(17, r.engine->get_current_hard_fork()); // asked each time, never cached
    EXPECT_EQ(0u, number_of(r.calls("hard_fork_info")[0].params(), "version"));
  }
  {
    engine_on_standin r;
    r.script().add_method_reply("hard_fork_info", reply({}, "BUSY"));
    try
    {
      r.engine->get_current_hard_fork();
      ADD_FAILURE() << "no exception";
    }
    catch (const tools::error::daemon_busy& e)
    {
      EXPECT_EQ("hard_fork_info", e.request());
    }
  }
  for (const bool trusted : {true, false})
  {
    engine_on_standin r(trusted);
    r.script().add_method_reply("hard_fork_info", reply({}, "Failed: disk"));
    try
    {
      r.engine->get_current_hard_fork();
      ADD_FAILURE() << "no exception";
    }
    catch (const tools::error::wallet_generic_rpc_error& e)
    {
      EXPECT_EQ(trusted ? "Failed: disk" : "daemon error", e.status());
    }
  }
  {
    auto engine = engine_test::make_engine();
    ASSERT_TRUE(engine->init("127.0.0.1:1", boost::none, "", 0, true, plain));
    EXPECT_THROW(engine->get_current_hard_fork(), tools::error::no_connection_to_daemon);
  }
}

TEST(engine_daemon, fork_rules_by_height)
{
  struct row
  {
    std::uint64_t earliest, height;
    std::int64_t early;
    bool in_force;
  } rows[] = {
    {1000, 990, 10, true},  {1000, 989, 10, false}, {1000, 1030, -30, true},
    {1000, 1029, -30, false}, {1000, 1000, 0, true}, {all_ones, 5000, 0, false},
  };
  for (const auto& c : rows)
  {
    SCOPED_TRACE(std::to_string(c.height) + " " + std::to_string(c.early));
    engine_on_standin r;
    r.script().add_method_reply("get_info", info_reply(c.height, c.height));
    r.script().add_method_reply("hard_fork_info", reply({{"earliest_height", c.earliest}}));
    EXPECT_EQ(c.in_force, r.engine->use_fork_rules(17, c.early));
  }
  // No reply, at either question, is a lost connection; a status the daemon gave is its own
  // failure, under the question's name.
  auto engine = engine_test::make_engine();
  ASSERT_TRUE(engine->init("127.0.0.1:1", boost::none, "", 0, true, plain));
  EXPECT_THROW(engine->use_fork_rules(17), tools::error::no_connection_to_daemon);
  scripted_reply closed;
  closed.close_without_reply = true;
  const struct
  {
    const char* name;
    scripted_reply fork_reply;
    const char* internal_error; // null: a lost connection
  } failures[] = {
    {"closed at the fork question", closed, nullptr},
    {"fork question refused", reply({{"earliest_height", std::uint64_t(5)}}, "Failed"), "Failed to get earliest fork height"},
  };
  for (const auto& c : failures)
  {
    SCOPED_TRACE(c.name);
    engine_on_standin r;
    r.script().add_method_reply("get_info", info_reply(100, 100));
    r.script().add_method_reply("hard_fork_info", c.fork_reply);
    try
    {
      r.engine->use_fork_rules(17);
      ADD_FAILURE() << "no exception";
    }
    catch (const tools::error::no_connection_to_daemon&)
    {
      EXPECT_EQ(c.internal_error, nullptr);
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      ASSERT_NE(c.internal_error, nullptr) << e.what();
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.internal_error)) << e.what();
    }
  }
}

TEST(engine_daemon, status_texts_of_a_distrusted_daemon)
{
  engine_on_standin distrusted(false), trusted(true);
  const std::pair<const char*, const char*> rows[] = {
    {"Failed", "<error>"}, {"BUSY", "BUSY"}, {"OK", "OK"}, {"PAYMENT REQUIRED", "PAYMENT REQUIRED"}, {"", "<error>"}};
  for (const auto& c : rows)
  {
    EXPECT_EQ(c.second, distrusted.engine->get_rpc_status(c.first));
    EXPECT_EQ(c.first, trusted.engine->get_rpc_status(c.first));
  }
}

TEST(engine_daemon, approximate_height_by_the_clock)
{
  struct row
  {
    zazorededa::network_type nettype;
    std::time_t now;
    std::uint64_t expected;
  } rows[] = {
    {zazorededa::MAINNET, mainnet_last_fork_time - 1000, 66400},
    {zazorededa::MAINNET, mainnet_last_fork_time, 66400},
    {zazorededa::MAINNET, mainnet_last_fork_time + 3600, 66460},
    {zazorededa::TESTNET, testnet_last_fork_time + 60 * 100, 101},           // at most the margin: unreduced
    {zazorededa::TESTNET, testnet_last_fork_time + 60 * 26599, 26600},       // still unreduced
    {zazorededa::TESTNET, testnet_last_fork_time + 60 * 26600, 1},           // 26601 - 26600
    {zazorededa::STAGENET, testnet_last_fork_time + 60 * 48700, 101},
  };
  for (const auto& c : rows)
  {
    auto engine = engine_test::make_engine(c.nettype);
    const std::time_t now = c.now;
    engine->set_clock([now] { return now; });
    EXPECT_EQ(c.expected, engine->get_approximate_blockchain_height());
  }
}

TEST(engine_daemon, estimate_without_a_daemon_goes_back_a_month)
{
  // Testnet: one more block per minute after its last fork at height 1, less 26600.
  const std::pair<std::time_t, std::uint64_t> rows[] = {
    {testnet_last_fork_time + 60 * (26600 + 43200 - 1), 0},
    {testnet_last_fork_time + 60 * (26600 + 43201 - 1), 1},
  };
  for (const auto& c : rows)
  {
    auto engine = engine_test::make_engine(zazorededa::TESTNET);
    const std::time_t now = c.first;
    engine->set_clock([now] { return now; });
    ASSERT_TRUE(engine->init("127.0.0.1:1", boost::none, "", 0, true, plain));
    EXPECT_EQ(c.second, engine->estimate_blockchain_height());
  }

  // With a daemon: the smaller of estimate and target, unless the daemon is higher still.
  engine_on_standin r;
  r.engine->set_clock([] { return mainnet_last_fork_time; }); // estimate 66400
  r.script().add_method_reply("get_info", info_reply(70000, 60000));
  EXPECT_EQ(70000u, r.engine->estimate_blockchain_height());
  engine_on_standin q;
  q.engine->set_clock([] { return mainnet_last_fork_time; });
  q.script().add_method_reply("get_info", info_reply(50000, 60000));
  EXPECT_EQ(60000u, q.engine->estimate_blockchain_height());
}

TEST(engine_daemon, heights_and_sync_state)
{
  engine_on_standin r(false);
  r.script().add_method_reply("get_info", info_reply(1, 9));
  std::string err = "x";
  EXPECT_EQ(1u, r.engine->get_daemon_blockchain_height(err));
  EXPECT_TRUE(err.empty());
  EXPECT_EQ(9u, r.engine->get_daemon_blockchain_target_height(err));
  EXPECT_TRUE(err.empty());
  EXPECT_FALSE(r.engine->is_synced()); // no wallet: its chain is empty
  // Behind the daemon's height, as an answer.
  EXPECT_EQ(std::optional<bool>(false), r.engine->synced_if_known());

  auto engine = engine_test::make_engine();
  ASSERT_TRUE(engine->init("127.0.0.1:1", boost::none, "", 0, false, plain));
  EXPECT_EQ(0u, engine->get_daemon_blockchain_height(err));
  EXPECT_EQ("daemon error", err);
  EXPECT_EQ(0u, engine->get_daemon_blockchain_target_height(err));
  EXPECT_EQ("daemon error", err);
  EXPECT_FALSE(engine->is_synced());
  // No height to compare with: no answer at all.
  EXPECT_EQ(std::nullopt, engine->synced_if_known());
}

TEST(engine_daemon, public_nodes_white_first)
{
  auto node = [](const char* host, std::uint16_t port) {
    ps::section s;
    s.m_entry_map["host"] = std::string(host);
    s.m_entry_map["last_seen"] = std::uint64_t(5);
    s.m_entry_map["rpc_port"] = port;
    s.m_entry_map["rpc_credits_per_hash"] = std::uint32_t(0);
    return s;
  };
  engine_on_standin r;
  r.script().add_path_reply("/get_public_nodes",
                            reply({{"white", sections({node("127.0.0.2", 1)})},
                                   {"gray", sections({node("127.0.0.3", 2), node("127.0.0.4", 3)})}}));
  const auto all = r.engine->get_public_nodes(false);
  ASSERT_EQ(3u, all.size());
  EXPECT_EQ("127.0.0.2", all[0].host);
  EXPECT_EQ("127.0.0.4", all[2].host);
  r.engine->get_public_nodes(true);
  const auto asked = r.calls("/get_public_nodes");
  ASSERT_EQ(2u, asked.size());
  // Members at their defaults (white true, gray and include_blocked false) may be left out.
  auto flag_or = [](const ps::section& s, const char* key, bool fallback) {
    return daemon_standin::find_entry(s, key) ? flag_of(s, key) : fallback;
  };
  EXPECT_TRUE(flag_or(asked[0].body.root(), "gray", false));
  EXPECT_FALSE(flag_or(asked[1].body.root(), "gray", false));
  EXPECT_TRUE(flag_or(asked[1].body.root(), "white", true));
  EXPECT_FALSE(flag_or(asked[1].body.root(), "include_blocked", false));

  engine_on_standin failing;
  failing.script().add_path_reply("/get_public_nodes", reply({}, "Failed"));
  EXPECT_THROW(failing.engine->get_public_nodes(true), tools::error::wallet_generic_rpc_error);
}

namespace
{
// One daemon operation of the engine whose failures the door maps.
struct daemon_operation
{
  const char* name;  // what its failures are raised under
  const char* route; // the path, or the JSON-RPC method
  bool json_rpc;
  std::function<void(tools::vivero2&)> run;
};

enum class refusal_case
{
  offline,
  busy,
  payment_required,
  transport
};

const std::vector<daemon_operation>& door_operations()
{
  using pool_txs = std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>>;
  static const std::vector<daemon_operation> operations = {
    {"getblocks.bin", "/getblocks.bin", false,
     [](tools::vivero2& w) {
       std::uint64_t start = 0, node_height = 0;
       std::vector<zazorededa::block_complete_entry> blocks;
       std::vector<zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::block_output_indices> indices;
       w.pull_blocks(false, false, 0, start, {}, blocks, indices, node_height);
     }},
    {"gethashes.bin", "/gethashes.bin", false,
     [](tools::vivero2& w) {
       std::uint64_t start = 0;
       std::vector<crypto::hash> hashes;
       w.pull_hashes(0, start, {}, hashes);
     }},
    {"get_transaction_pool_hashes.bin", "/get_transaction_pool_hashes.bin", false,
     [](tools::vivero2& w) {
       pool_txs txs;
       w.update_pool_state_by_pool_query(txs, false);
     }},
    {"is_key_image_spent", "/is_key_image_spent", false,
     [](tools::vivero2& w) {
       tools::vivero2::test_view::transfers(w).push_back(tools::transfer_details{});
       w.rescan_spent();
     }},
    {"get_outs.bin", "/get_outs.bin", false,
     [](tools::vivero2& w) {
       zazorededa::txin_to_key in{};
       in.key_offsets = {3, 1};
       w.fetch_spend_proof_ring(in, false);
     }},
    {"/get_public_nodes", "/get_public_nodes", false, [](tools::vivero2& w) { w.get_public_nodes(false); }},
    {"get_output_histogram", "get_output_histogram", true, [](tools::vivero2& w) { w.get_num_rct_outputs(); }},
    {"get_output_histogram", "get_output_histogram", true,
     [](tools::vivero2& w) { w.select_available_outputs_from_histogram(11, true, true, false, false); }},
    {"get_txpool_backlog", "get_txpool_backlog", true, [](tools::vivero2& w) { w.estimate_backlog({{1.0, 2.0}}); }},
  };
  return operations;
}

const char* case_name(refusal_case c)
{
  switch (c)
  {
  case refusal_case::offline:
    return "offline";
  case refusal_case::busy:
    return "BUSY";
  case refusal_case::payment_required:
    return "PAYMENT REQUIRED";
  case refusal_case::transport:
    return "transport failure";
  }
  return "";
}
} // namespace

// Offline, a busy daemon, a payment request and a failed transport are refused the same way
// by every operation, under its own name; offline nothing reaches the daemon.
TEST(engine_daemon, every_operation_refuses_alike_through_the_door)
{
  const std::pair<refusal_case, const std::type_info*> cases[] = {
    {refusal_case::offline, &typeid(tools::error::no_connection_to_daemon)},
    {refusal_case::busy, &typeid(tools::error::daemon_busy)},
    {refusal_case::payment_required, &typeid(tools::error::payment_required)},
    {refusal_case::transport, &typeid(tools::error::no_connection_to_daemon)},
  };
  for (const daemon_operation& op : door_operations())
    for (const auto& c : cases)
    {
      SCOPED_TRACE(std::string(op.route) + ", " + case_name(c.first));
      std::unique_ptr<engine_on_standin> standin;
      std::unique_ptr<tools::vivero2> dead_end;
      tools::vivero2* engine = nullptr;
      if (c.first == refusal_case::transport)
      {
        // Nothing listens on port 1.
        dead_end = engine_test::make_engine();
        ASSERT_TRUE(dead_end->init("127.0.0.1:1", boost::none, "", 0, true, plain));
        engine = dead_end.get();
      }
      else
      {
        standin.reset(new engine_on_standin());
        const char* status = c.first == refusal_case::busy ? "BUSY" : "PAYMENT REQUIRED";
        if (op.json_rpc)
          standin->script().add_method_reply(op.route, reply({}, status));
        else
          standin->script().add_path_reply(op.route, reply({}, status));
        if (c.first == refusal_case::offline)
          standin->engine->set_offline(true);
        engine = standin->engine.get();
      }
      const std::size_t calls_before = standin ? standin->server->requests().size() : 0;
      try
      {
        op.run(*engine);
        ADD_FAILURE() << "no exception";
      }
      catch (const tools::error::wallet_rpc_error& e)
      {
        EXPECT_EQ(*c.second, typeid(e)) << e.to_string();
        EXPECT_EQ(op.name, e.request());
      }
      catch (const std::exception& e)
      {
        ADD_FAILURE() << "refused with another class: " << e.what();
      }
      if (!standin)
        continue;
      if (c.first == refusal_case::offline)
        EXPECT_EQ(calls_before, standin->server->requests().size());
      else
        EXPECT_EQ(1u, standin->count(op.route)); // the scripted status came from the daemon
    }
}

namespace
{
// A call that keeps its own answers to the daemon's statuses: only its offline refusal is
// the door's to give, unless the call has its own text for that too.
struct own_answer_operation
{
  const char* route; // the path, or the JSON-RPC method
  bool json_rpc;
  std::function<std::string(tools::vivero2&)> run; // what it answers when it does not throw
  const std::type_info* offline_class;             // null: offline it answers, as its callers expect
  const char* offline_text;                        // the refusal's text, or that answer
};

std::string answer(bool went_through, const std::string& status)
{
  return std::string(went_through ? "true" : "false") + ", status \"" + status + "\"";
}

const std::vector<own_answer_operation>& own_answer_operations()
{
  // The mining calls and the bootstrap check leave their judgement to the shell, which
  // shows a failed call, offline too, as "possibly lost connection to daemon".
  static const std::vector<own_answer_operation> operations = {
    {"/start_mining", false,
     [](tools::vivero2& w) {
       std::string status;
       return answer(w.daemon_start_mining("address", 1, false, false, status), status);
     },
     nullptr, "false, status \"\""},
    {"/stop_mining", false,
     [](tools::vivero2& w) {
       std::string status;
       return answer(w.daemon_stop_mining(status), status);
     },
     nullptr, "false, status \"\""},
    {"/save_bc", false,
     [](tools::vivero2& w) {
       std::string status;
       return answer(w.daemon_save_bc(status), status);
     },
     nullptr, "false, status \"\""},
    {"/mining_status", false,
     [](tools::vivero2& w) {
       std::string status;
       bool active = true, background = true;
       const bool r = w.daemon_mining_status(status, active, background);
       return answer(r, status) + (active || background ? ", a mining flag set" : "");
     },
     nullptr, "false, status \"\""},
    {"/get_info", false,
     [](tools::vivero2& w) {
       std::string status;
       bool bootstrap = true;
       const bool r = w.daemon_bootstrap_in_use(bootstrap, status);
       return answer(r, status) + (bootstrap ? ", in bootstrap mode" : "");
     },
     nullptr, "false, status \"\""},
    // Its own offline answer: 0, no version known, and nothing asked.
    {"hard_fork_info", true, [](tools::vivero2& w) { return std::to_string(w.get_current_hard_fork()); },
     nullptr, "0"},
    // Its own text for a failed fetch, offline included.
    {"/gettransactions", false,
     [](tools::vivero2& w) {
       crypto::hash txid;
       std::memset(&txid, 5, sizeof(txid));
       return std::string(w.unset_ring(txid) ? "true" : "false");
     },
     &typeid(tools::error::wallet_internal_error), "Failed to get transaction from daemon"},
  };
  return operations;
}

// Runs one call and says how it refused or what it answered.
void expect_offline_refusal(const own_answer_operation& op, tools::vivero2& engine)
{
  std::string answered;
  try
  {
    answered = op.run(engine);
  }
  catch (const tools::error::wallet_rpc_error& e)
  {
    ASSERT_TRUE(op.offline_class) << "refused: " << e.to_string();
    EXPECT_EQ(*op.offline_class, typeid(e)) << e.to_string();
    EXPECT_EQ(op.offline_text, std::string(e.what()));
    EXPECT_EQ(op.route, e.request());
    return;
  }
  catch (const std::exception& e)
  {
    ASSERT_TRUE(op.offline_class) << "refused: " << e.what();
    EXPECT_EQ(*op.offline_class, typeid(e)) << e.what();
    EXPECT_EQ(op.offline_text, std::string(e.what()));
    return;
  }
  EXPECT_EQ(nullptr, op.offline_class) << "answered " << answered;
  EXPECT_EQ(op.offline_text, answered);
}
} // namespace

// Offline each of these calls refuses with its own text or the door's, sending nothing;
// online each reaches the daemon once, unsigned.
TEST(engine_daemon, calls_with_their_own_answers_pass_the_door)
{
  for (const own_answer_operation& op : own_answer_operations())
    for (const bool offline : {true, false})
    {
      SCOPED_TRACE(std::string(op.route) + (offline ? ", offline" : ", online"));
      files_test::temp_dir dir;
      engine_on_standin r;
      ASSERT_TRUE(r.engine->set_ring_database(dir.path + "/db"));
      if (op.json_rpc)
        r.script().add_method_reply(op.route, reply({}));
      else
        r.script().add_path_reply(op.route, reply({}));
      if (offline)
      {
        r.engine->set_offline(true);
        expect_offline_refusal(op, *r.engine);
        EXPECT_EQ(0u, r.count(op.route));
        continue;
      }
      try
      {
        op.run(*r.engine);
      }
      catch (const std::exception&)
      {
        // An empty reply may be refused; only what was sent counts here.
      }
      const auto sent = r.calls(op.route);
      ASSERT_EQ(1u, sent.size());
      const ps::storage_entry* client = daemon_standin::find_entry(sent[0].params(), "client");
      EXPECT_TRUE(!client || text_of(sent[0].params(), "client").empty()) << "signed";
    }
}
