// Outputs by the daemon's histogram: against the real test node on loopback for what a
// chain answers, and against the scripted stand-in for the request's fields, the
// booked cost and the failures a node does not give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "input_selection_support.h"
#include "../support/log_support.h"
#include "../support/refresh_support.h"
#include "../support/rpc_client_rig.h"

namespace
{
using namespace selection_test;
using indices = std::vector<std::size_t>;
using rpc_client_test::reply;
using rpc_client_test::sections;
using rpc_client_test::plain;
// The engine's clock stands still, so the daemon answers it caches never age.
constexpr std::time_t FIXED_TIME = 1800000000;

// The holdings every case starts from: RingCT outputs, pre-RingCT amounts 100 and 20
// (twice), and pre-RingCT outputs that must never be offered.
void hold_the_usual(owned_outputs& o)
{
  o.receive(7, 100, true);   // 0
  o.receive(100, 100, false); // 1
  o.receive(20, 100, false);  // 2
  o.receive(9, 200, true);   // 3
  o.receive(20, 300, false);  // 4
  o.receive(30, 100, false).m_frozen = true;        // 5
  o.receive(40, 100, false).m_spent = true;         // 6
  o.receive(50, CHAIN_HEIGHT - 2, false);           // 7: too young
  o.receive(60, 100, false).m_key_image_partial = true; // 8
}

std::uint64_t booked(const tools::vivero2& w) { return w.get_rpc_payment_state().expected_credits_spent; }

// ------------------------------------------------------------------ the real test node

struct histogram_on_node : ::testing::Test, owned_outputs
{
  static refresh_test::test_node* node;

  static void SetUpTestSuite()
  {
    node = new refresh_test::test_node();
    zazorededa::account_base miner;
    miner.generate();
    // Twenty coinbase outputs: more than a ring of the smallest size needs.
    node->mine(20, miner.get_public_address_str(zazorededa::MAINNET));
  }
  static void TearDownTestSuite()
  {
    delete node;
    node = nullptr;
  }

  void SetUp() override
  {
    ASSERT_TRUE(w->init(node->address(), boost::none, "", 0, false, plain));
    w->set_offline(false);
    w->set_clock([] { return FIXED_TIME; });
    hold_the_usual(*this);
    // Height and fork answers cached, so the cost booked next is the histogram's alone.
    ASSERT_TRUE(w->use_fork_rules(15, 0));
  }
};
refresh_test::test_node* histogram_on_node::node = nullptr;

TEST_F(histogram_on_node, ringct_outputs_are_mixable_and_the_old_amounts_are_not)
{
  std::uint64_t before = booked(*w);
  EXPECT_EQ((indices{0, 3}), w->select_available_mixable_outputs());
  EXPECT_EQ(5000000u, booked(*w) - before) << "no amounts sent to an untrusted daemon";

  before = booked(*w);
  EXPECT_EQ((indices{1, 2, 4}), w->select_available_unmixable_outputs());
  EXPECT_EQ(5 * 25000u, booked(*w) - before) << "the unspent amounts 0, 20, 50, 60 and 100 sent";

  w->set_trusted_daemon(true);
  before = booked(*w);
  EXPECT_EQ((indices{0, 3}), w->select_available_mixable_outputs());
  EXPECT_EQ(5 * 25000u, booked(*w) - before) << "a trusted daemon is told the amounts";
}

TEST_F(histogram_on_node, a_ring_larger_than_the_chain_holds_leaves_nothing_mixable)
{
  EXPECT_EQ(indices{}, w->select_available_outputs_from_histogram(1000, true, true, true, false));
  EXPECT_EQ((indices{0, 1, 2, 3, 4}), w->select_available_outputs_from_histogram(1000, false, true, true, false));
}

TEST_F(histogram_on_node, discarding_freezes_the_unmixable_outputs)
{
  w->discard_unmixable_outputs();
  EXPECT_EQ((std::vector<bool>{false, true, true, false, true, true, false, false, false}),
            [&] {
              std::vector<bool> f;
              for (const auto& td : access::transfers(*w))
                f.push_back(td.m_frozen);
              return f;
            }());
  EXPECT_EQ(indices{}, w->select_available_unmixable_outputs());
}

// ------------------------------------------------------------------ the scripted stand-in

// The text of a JSON value in a request body, without blanks.
std::string json_value(const std::string& body, const std::string& key)
{
  std::string compact;
  for (char c : body)
    if (!std::isspace(static_cast<unsigned char>(c)))
      compact.push_back(c);
  const std::string tag = "\"" + key + "\":";
  const std::size_t at = compact.find(tag);
  if (at == std::string::npos)
    return "(absent)";
  std::size_t end = at + tag.size();
  if (compact[end] == '[')
    end = compact.find(']', end) + 1;
  else
    end = compact.find_first_of(",}", end);
  return compact.substr(at + tag.size(), end - at - tag.size());
}

rpc_client_test::ps::section histogram_entry(std::uint64_t amount, std::uint64_t total)
{
  rpc_client_test::ps::section s;
  s.m_entry_map["amount"] = amount;
  s.m_entry_map["total_instances"] = total;
  s.m_entry_map["unlocked_instances"] = total;
  s.m_entry_map["recent_instances"] = std::uint64_t(0);
  return s;
}

struct histogram_on_standin : ::testing::Test, owned_outputs
{
  std::unique_ptr<daemon_standin::standin_server> server{new daemon_standin::standin_server({}, {})};

  void SetUp() override
  {
    std::string error;
    ASSERT_TRUE(server->start(error)) << error;
    ASSERT_TRUE(w->init("127.0.0.1:" + std::to_string(server->port()), boost::none, "", 0, false, plain));
    w->set_offline(false);
    w->set_clock([] { return FIXED_TIME; });
    // Fork 15 in force: the smallest ring holds 16 members.
    server->script().add_method_reply("get_info", reply({{"height", std::uint64_t(5000)}}));
    server->script().add_method_reply("hard_fork_info", reply({{"earliest_height", std::uint64_t(1)}}));
    hold_the_usual(*this);
    ASSERT_TRUE(w->use_fork_rules(15, 0));
  }
  void answer(std::vector<rpc_client_test::ps::section> histogram, const char* status = "OK")
  {
    server->script().add_method_reply("get_output_histogram", reply({{"histogram", sections(std::move(histogram))}}, status));
  }
  // The bodies of the histogram requests received so far.
  std::vector<std::string> asked() const
  {
    std::vector<std::string> out;
    for (const auto& r : server->requests())
      if (r.target == "/json_rpc" && r.body.find("\"get_output_histogram\"") != std::string::npos)
        out.push_back(r.body);
    return out;
  }
};

TEST_F(histogram_on_standin, request_fields_and_cost)
{
  struct row
  {
    const char* what;
    bool trusted;
    bool mixable;
    const char* amounts;
    std::uint64_t cost;
    indices expected;
  } rows[] = {
    {"unmixable, untrusted: the amounts are sent all the same", false, false, "[0,20,50,60,100]", 5 * 25000, {1}},
    {"mixable, untrusted: no amounts", false, true, "(absent)", 5000000, {0, 2, 3, 4}},
    {"mixable, trusted: the amounts", true, true, "[0,20,50,60,100]", 5 * 25000, {0, 2, 3, 4}},
    {"unmixable, trusted", true, false, "[0,20,50,60,100]", 5 * 25000, {1}},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.what);
    w->set_trusted_daemon(r.trusted);
    answer({histogram_entry(0, 500), histogram_entry(20, 16)});
    const std::size_t requests = asked().size();
    const std::uint64_t before = booked(*w);
    EXPECT_EQ(r.expected, r.mixable ? w->select_available_mixable_outputs() : w->select_available_unmixable_outputs());
    EXPECT_EQ(r.cost, booked(*w) - before);
    const std::vector<std::string> bodies = asked();
    ASSERT_EQ(requests + 1, bodies.size());
    const std::string& body = bodies.back();
    const std::string amounts = json_value(body, "amounts");
    EXPECT_TRUE(amounts == r.amounts || (std::string(r.amounts) == "(absent)" && amounts == "[]")) << body;
    EXPECT_EQ("16", json_value(body, "min_count")) << body;
    EXPECT_EQ("0", json_value(body, "max_count")) << body;
    EXPECT_EQ("true", json_value(body, "unlocked")) << body;
    EXPECT_EQ("0", json_value(body, "recent_cutoff")) << body;
  }
}

TEST_F(histogram_on_standin, a_trusted_daemon_is_sent_three_distinct_amounts)
{
  // Only a RingCT output and pre-RingCT amounts 100 and 20 left unspent.
  for (std::size_t i : {4, 7, 8})
    at(i).m_spent = true;
  w->set_trusted_daemon(true);
  answer({histogram_entry(0, 500)});
  const std::uint64_t before = booked(*w);
  EXPECT_EQ((indices{0, 3}), w->select_available_mixable_outputs());
  EXPECT_EQ(3 * 25000u, booked(*w) - before);
  ASSERT_EQ(1u, asked().size());
  EXPECT_EQ("[0,20,100]", json_value(asked()[0], "amounts"));
}

TEST_F(histogram_on_standin, nothing_unspent_asks_nothing)
{
  for (auto& td : access::transfers(*w))
    td.m_spent = true;
  EXPECT_EQ(indices{}, w->select_available_unmixable_outputs());
  EXPECT_EQ(indices{}, w->select_available_outputs_from_histogram(16, false, true, true, true));
  EXPECT_TRUE(asked().empty());
  w->discard_unmixable_outputs();
  EXPECT_TRUE(asked().empty());
}

TEST_F(histogram_on_standin, daemon_failures_are_thrown)
{
  // Replies are taken in order; the last answers every later request.
  answer({}, "Failed");
  answer({}, "BUSY");
  daemon_standin::scripted_reply coded;
  coded.has_error = true;
  coded.error_code = -2;
  coded.error_message = "nope";
  server->script().add_method_reply("get_output_histogram", coded);
  answer({histogram_entry(20, 16)});

  log_test::capture log("wallet.vivero2:ERROR");
  EXPECT_THROW(w->select_available_mixable_outputs(), tools::error::get_histogram_error);
  EXPECT_TRUE(log.has("wallet.vivero2|ERROR|resp_t.status != CORE_RPC_STATUS_OK")) << log.text();
  EXPECT_THROW(w->select_available_mixable_outputs(), tools::error::daemon_busy);
  EXPECT_THROW(w->select_available_mixable_outputs(), tools::error::wallet_coded_rpc_error);

  // Outputs frozen before a failure stay frozen.
  w->discard_unmixable_outputs();
  EXPECT_TRUE(at(1).m_frozen);
  server->stop();
  EXPECT_THROW(w->discard_unmixable_outputs(), tools::error::no_connection_to_daemon);
  EXPECT_TRUE(at(1).m_frozen);
  EXPECT_FALSE(at(2).m_frozen);
}
} // namespace
