// What the engine asks of the daemon for its rings: the RingCT output counts, and the
// transaction whose recorded rings unset_ring forgets. Against the real test node on a
// 200-block chain, and through the stand-in for replies a chain cannot give (wrong entry
// counts, another amount or transaction, busy or broken daemons).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "../support/refresh_support.h"

namespace {

using namespace refresh_test;
using zazorededa::COMMAND_RPC_GET_OUTPUT_DISTRIBUTION;
using zazorededa::COMMAND_RPC_GET_OUTPUT_HISTOGRAM;
using u64s = std::vector<std::uint64_t>;
using files_test_dir = temp_folder;
const std::string distribution_path = "/get_output_distribution.bin";

class ring_data_node : public ::testing::Test
{
protected:
  // One node for the suite: every case only reads its chain.
  static void SetUpTestSuite() { s_node.reset(new test_node("two_hundred_theirs")); }
  static void TearDownTestSuite() { s_node.reset(); }

  static std::unique_ptr<test_node> s_node;
};
std::unique_ptr<test_node> ring_data_node::s_node;

// Asks the node directly, as a peer would, over one of the two paths.
struct node_client
{
  explicit node_client(const test_node& node)
  {
    const std::string address = node.address();
    m_client.set_server("127.0.0.1", address.substr(address.find(':') + 1), boost::none,
                        orvik::net_utils::ssl_support_t::disabled);
  }
  COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::response distribution(COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::request req,
                                                             bool binary_path)
  {
    COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::response res;
    const bool ok = binary_path
                      ? orvik::net_utils::invoke_http_bin(distribution_path, req, res, m_client, rpc_timeout)
                      : orvik::net_utils::invoke_http_json_rpc("/json_rpc", "get_output_distribution", req, res,
                                                               m_client, rpc_timeout);
    EXPECT_TRUE(ok);
    EXPECT_EQ("OK", res.status);
    return res;
  }
  orvik::net_utils::http::http_simple_client m_client;
};

TEST_F(ring_data_node, node_answers_up_to_the_top_without_to_height)
{
  node_client client(*s_node);
  for (const bool binary_path : {true, false})
  {
    SCOPED_TRACE(binary_path ? "binary path" : "JSON-RPC method");
    COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::request req;
    req.amounts = {0};
    req.binary = binary_path;
    req.compress = binary_path;
    const auto without = client.distribution(req, binary_path);
    req.to_height = 200;
    const auto up_to_200 = client.distribution(req, binary_path);
    ASSERT_EQ(1u, without.distributions.size());
    ASSERT_EQ(1u, up_to_200.distributions.size());
    EXPECT_EQ(201u, up_to_200.distributions[0].data.distribution.size());
    EXPECT_EQ(up_to_200.distributions[0].data.distribution, without.distributions[0].data.distribution);
  }
}

TEST_F(ring_data_node, engine_reads_the_node)
{
  auto w = wallet_on(s_node->address());
  // The node's own running totals, asked for in full.
  node_client client(*s_node);
  COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::request req;
  req.amounts = {0};
  req.to_height = 200;
  req.cumulative = true;
  req.binary = false;
  const auto expected = client.distribution(req, false);
  ASSERT_EQ(1u, expected.distributions.size());

  std::uint64_t start = 77;
  u64s totals = {1, 2};
  ASSERT_TRUE(w->get_rct_distribution(start, totals));
  EXPECT_EQ(expected.distributions[0].data.start_height, start);
  ASSERT_EQ(201u, totals.size());
  EXPECT_EQ(expected.distributions[0].data.distribution, totals);
  EXPECT_GE(totals.back(), 200u) << "every mined block has RingCT outputs";
  EXPECT_EQ(totals.back(), w->get_num_rct_outputs());
}

// A distribution reply whose entries the edit replaces.
node_behind_standin::alteration distribution_reply(std::function<void(COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::response&)> edit)
{
  return [edit](std::size_t, const std::string& real) -> boost::optional<daemon_standin::scripted_reply> {
    return raw_reply(edit_binary_reply(real, edit));
  };
}

COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::distribution entry(std::uint64_t amount, std::uint64_t start, u64s counts)
{
  COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::distribution d;
  d.amount = amount;
  d.data.start_height = start;
  d.data.distribution = std::move(counts);
  d.binary = true;
  d.compress = true;
  return d;
}

TEST_F(ring_data_node, distribution_replies_a_chain_cannot_give)
{
  const std::string single = "wallet.vivero2|WARNING|Failed to request output distribution: not the expected single result";
  const std::string not_zero = "wallet.vivero2|WARNING|Failed to request output distribution: results are not for amount 0";
  struct reply_case
  {
    const char* what;
    std::vector<COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::distribution> entries;
    bool expected;
    std::uint64_t start;
    u64s totals;
    std::string line;
  };
  const std::vector<reply_case> cases = {
    {"no entry", {}, false, 0, {}, single},
    {"two entries", {entry(0, 0, {1}), entry(0, 0, {2})}, false, 0, {}, single},
    {"amount 5", {entry(5, 0, {1, 2})}, false, 0, {}, not_zero},
    {"counts 3 0 2 from 1000", {entry(0, 1000, {3, 0, 2})}, true, 1000, {3, 3, 5}, ""},
    // Falling counts, which no chain's totals give, are summed all the same.
    {"falling counts", {entry(0, 4, {9, 4, 1, 0})}, true, 4, {9, 13, 14, 14}, ""},
    {"one count", {entry(0, 12, {7})}, true, 12, {7}, ""},
    {"no count", {entry(0, 12, {})}, true, 12, {}, ""},
  };
  node_behind_standin standin(*s_node);
  auto w = wallet_on(standin.address());
  for (const reply_case& c : cases)
  {
    SCOPED_TRACE(c.what);
    standin.alter(distribution_path, distribution_reply([&c](COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::response& res) {
                    res.distributions = c.entries;
                  }));
    const std::uint64_t booked_before = w->get_rpc_payment_state().expected_credits_spent;
    std::uint64_t start = 99;
    u64s totals = {42};
    log_capture logs("wallet.vivero2:WARNING");
    EXPECT_EQ(c.expected, w->get_rct_distribution(start, totals));
    if (c.expected)
    {
      EXPECT_EQ(c.start, start);
      EXPECT_EQ(c.totals, totals);
    }
    else
    {
      EXPECT_EQ(99u, start);
      EXPECT_EQ(u64s{42}, totals);
      EXPECT_TRUE(logs.has(c.line)) << logs.text();
    }
    // An "OK" reply is booked before its entries are looked at.
    EXPECT_EQ(booked_before + 20, w->get_rpc_payment_state().expected_credits_spent);
  }
}

// A JSON-RPC reply with the given result members.
daemon_standin::scripted_reply json_result(const std::string& members)
{
  daemon_standin::scripted_reply r;
  r.raw_body = "{\"jsonrpc\":\"2.0\",\"id\":\"0\",\"result\":{" + members + "}}";
  r.content_type = "application/json";
  return r;
}

node_behind_standin::alteration always(const daemon_standin::scripted_reply& r)
{
  return [r](std::size_t, const std::string&) -> boost::optional<daemon_standin::scripted_reply> { return r; };
}

// The node's own reply, cut off halfway through its body.
node_behind_standin::alteration cut_short()
{
  return [](std::size_t, const std::string& real) -> boost::optional<daemon_standin::scripted_reply> {
    daemon_standin::scripted_reply r = raw_reply(real);
    r.content_type.clear();
    r.truncate_at = real.size() / 2;
    return r;
  };
}

// A JSON-RPC error reply.
daemon_standin::scripted_reply json_error()
{
  daemon_standin::scripted_reply r;
  r.raw_body = "{\"jsonrpc\":\"2.0\",\"id\":\"0\",\"error\":{\"code\":-1,\"message\":\"refused\"}}";
  r.content_type = "application/json";
  return r;
}

TEST_F(ring_data_node, failing_daemons)
{
  node_behind_standin standin(*s_node);
  auto w = wallet_on(standin.address());
  daemon_standin::scripted_reply server_error;
  server_error.http_status = 500;
  server_error.raw_body = "";
  const daemon_standin::scripted_reply undecodable = raw_reply(std::string("\x01\x11\x01\x01", 4));

  struct failure_case
  {
    const char* what;
    node_behind_standin::alteration distribution;
    node_behind_standin::alteration histogram;
    bool busy; // else no connection
  };
  const std::vector<failure_case> cases = {
    {"busy", distribution_reply([](COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::response& res) { res.status = "BUSY"; }),
     always(json_result("\"status\":\"BUSY\",\"credits\":0,\"histogram\":[]")), true},
    {"empty status", distribution_reply([](COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::response& res) { res.status = ""; }),
     always(json_result("\"status\":\"\",\"credits\":0,\"histogram\":[]")), false},
    {"server error", always(server_error), always(server_error), false},
    {"undecodable reply", always(undecodable), always(undecodable), false},
    {"cut short", cut_short(), cut_short(), false},
    {"JSON-RPC error", always(undecodable),
     always(json_error()), false},
  };
  for (const failure_case& c : cases)
  {
    SCOPED_TRACE(c.what);
    standin.alter(distribution_path, c.distribution);
    standin.alter("/json_rpc", c.histogram);
    std::uint64_t start = 5;
    u64s totals = {6};
    EXPECT_FALSE(w->get_rct_distribution(start, totals));
    EXPECT_EQ(5u, start);
    EXPECT_EQ(u64s{6}, totals);
    if (c.busy)
      EXPECT_THROW(w->get_num_rct_outputs(), tools::error::daemon_busy);
    else
      EXPECT_THROW(w->get_num_rct_outputs(), tools::error::no_connection_to_daemon);
  }
  standin.alter(distribution_path, nullptr);
  standin.alter("/json_rpc", nullptr);

  // An engine set offline has no connection to try.
  w->set_offline(true);
  std::uint64_t start = 5;
  u64s totals;
  EXPECT_FALSE(w->get_rct_distribution(start, totals));
  EXPECT_THROW(w->get_num_rct_outputs(), tools::error::no_connection_to_daemon);
}

TEST_F(ring_data_node, histogram_replies_a_chain_cannot_give)
{
  node_behind_standin standin(*s_node);
  auto w = wallet_on(standin.address());
  struct histogram_case
  {
    const char* what;
    std::string members;
    std::string text;
  };
  const std::vector<histogram_case> cases = {
    {"status text", "\"status\":\"Failed\",\"credits\":0,\"histogram\":[]", "Failed"},
    {"two entries",
     "\"status\":\"OK\",\"credits\":0,\"histogram\":[{\"amount\":0,\"total_instances\":5,\"unlocked_instances\":5,"
     "\"recent_instances\":0},{\"amount\":1,\"total_instances\":2,\"unlocked_instances\":2,\"recent_instances\":0}]",
     "Expected exactly one response"},
    {"amount 1",
     "\"status\":\"OK\",\"credits\":0,\"histogram\":[{\"amount\":1,\"total_instances\":5,\"unlocked_instances\":5,"
     "\"recent_instances\":0}]",
     "Expected 0 amount"},
  };
  for (const histogram_case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const daemon_standin::scripted_reply reply = json_result(c.members);
    standin.alter("/json_rpc", [reply](std::size_t, const std::string&) -> boost::optional<daemon_standin::scripted_reply> {
      return reply;
    });
    const std::uint64_t booked_before = w->get_rpc_payment_state().expected_credits_spent;
    log_capture logs("wallet.vivero2:ERROR");
    try
    {
      w->get_num_rct_outputs();
      ADD_FAILURE() << "no exception";
    }
    catch (const tools::error::get_histogram_error& e)
    {
      EXPECT_EQ(c.text, e.request());
      EXPECT_NE(std::string::npos, e.to_string().find("failed to get output histogram, request = " + c.text));
    }
    EXPECT_TRUE(logs.has(". THROW EXCEPTION: error::get_histogram_error")) << logs.text();
    EXPECT_EQ(booked_before, w->get_rpc_payment_state().expected_credits_spent) << "nothing booked";
  }
}

TEST_F(ring_data_node, unset_ring_of_a_transaction)
{
  files_test_dir dir;
  node_behind_standin standin(*s_node);
  auto w = wallet_on(standin.address());
  ASSERT_TRUE(w->set_ring_database(dir.path + "/rings"));
  crypto::key_image kept;
  std::memset(&kept, 0x44, sizeof(kept));
  ASSERT_TRUE(w->set_ring(kept, {3, 9}, false));
  const crypto::hash coinbase = zazorededa::get_transaction_hash(s_node->block_at(5).block.miner_tx);
  const crypto::hash other = zazorededa::get_transaction_hash(s_node->block_at(6).block.miner_tx);

  // The node's own transaction: fetched, and its (no) key inputs' rings removed.
  EXPECT_TRUE(w->unset_ring(coinbase));
  std::vector<std::uint64_t> ring;
  EXPECT_TRUE(w->get_ring(kept, ring));

  using tx_reply = zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response;
  // The JSON reply read, changed and written back.
  const auto edited = [](std::function<void(tx_reply&)> edit) -> node_behind_standin::alteration {
    return [edit](std::size_t, const std::string& real) -> boost::optional<daemon_standin::scripted_reply> {
      orvik::serialization::portable_storage in;
      tx_reply res;
      if (!in.load_from_json(real) || !res.load(in, nullptr))
        throw std::runtime_error("the node's transactions reply does not read");
      edit(res);
      orvik::serialization::portable_storage out;
      res.store(out, nullptr);
      std::string body;
      if (!out.dump_as_json(body, 0, false))
        throw std::runtime_error("the edited reply does not write");
      daemon_standin::scripted_reply r;
      r.raw_body = body;
      r.content_type = "application/json";
      return r;
    };
  };
  const std::string other_hex = [&] {
    zazorededa::COMMAND_RPC_GET_TRANSACTIONS::request req;
    req.txs_hashes.push_back(hex_of(other));
    tx_reply res;
    EXPECT_TRUE(s_node->json("/gettransactions", req, res));
    EXPECT_EQ(1u, res.txs.size());
    return res.txs.empty() ? std::string() : res.txs[0].as_hex;
  }();
  struct tx_case
  {
    const char* what;
    std::function<void(tx_reply&)> edit;
    std::string error; // empty: answers false
  };
  const std::vector<tx_case> cases = {
    {"no transaction", [](tx_reply& res) { res.txs.clear(); }, "Failed to get transaction from daemon"},
    {"two transactions", [](tx_reply& res) { res.txs.push_back(res.txs.at(0)); },
     "Failed to get transaction from daemon"},
    {"another transaction",
     [&other_hex](tx_reply& res) {
       res.txs.at(0) = {};
       res.txs.at(0).as_hex = other_hex;
     },
     "Failed to get the right transaction from daemon"},
    {"undecodable transaction",
     [](tx_reply& res) {
       res.txs.at(0) = {};
       res.txs.at(0).as_hex = "00zz";
     },
     ""},
  };
  for (const tx_case& c : cases)
  {
    SCOPED_TRACE(c.what);
    standin.alter("/gettransactions", edited(c.edit));
    if (c.error.empty())
    {
      EXPECT_FALSE(w->unset_ring(coinbase));
      continue;
    }
    try
    {
      w->unset_ring(coinbase);
      ADD_FAILURE() << "no exception";
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.error)) << e.what();
    }
  }
  EXPECT_TRUE(w->get_ring(kept, ring)) << "no failure touched the database";
}

} // namespace
