// The ring member display and the very old outputs question on a real engine whose owned
// outputs are put in directly: the plan's facts are gathered by the engine from a scripted
// daemon (its height and version) and from ring heights as a planner notes them; the
// verbose lines, the linkage warnings, and the facts it refuses. Neither question asks the
// daemon anything.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "daemon_standin/standin_server.h"
#include "daemon_version_reply.h"
#include "engine_shell_support.h"
#include "piped_stdin.h"
#include "ringct/rctOps.h"
#include "wallet/support/test_view.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace ring_members_test {

using access = tools::vivero2::test_view;

daemon_standin::scripted_reply chain_info(std::uint64_t height = 1000)
{
  daemon_standin::scripted_reply r;
  r.tree.m_entry_map["height"] = height;
  r.tree.m_entry_map["target_height"] = height;
  r.status_text = std::string("OK");
  return r;
}

// Two owned outputs spent by one transaction, each in a ring of three at position 1. One
// for the suite: making a wallet costs more than all the cases together.
struct display_rig
{
  shell_test::engine_rig rig;
  std::unique_ptr<daemon_standin::standin_server> server{new daemon_standin::standin_server({}, {})};
  std::vector<tools::pending_tx> ptxs{1};

  display_rig()
  {
    std::string error;
    EXPECT_TRUE(server->start(error)) << error;
    server->script().add_method_reply("get_version", shell_test::daemon_version_reply(0x30005, 1000));
    server->script().add_method_reply("get_info", chain_info());
    rig.w().set_offline(false);
    EXPECT_TRUE(rig.w().init("127.0.0.1:" + std::to_string(server->port()), boost::none, "", 0, true,
                             orvik::net_utils::ssl_support_t::disabled));
    tools::pending_tx& ptx = ptxs[0];
    ptx.tx.version = 2;
    for (std::size_t i = 0; i < 2; ++i)
    {
      crypto::public_key key{};
      key.data[0] = char(0x10 + i);
      auto& ts = access::transfers(rig.w());
      ts.emplace_back();
      ts.back().m_amount = 1 + i;
      ts.back().m_tx.edit([&](zazorededa::transaction_prefix& p) { p.vout.push_back({0, zazorededa::txout_to_key{key}}); });
      zazorededa::txin_to_key in;
      in.key_offsets = {10 * (i + 1), 1, 1};
      in.k_image.data[0] = char(0xa0 + i);
      ptx.tx.vin.push_back(in);
      ptx.construction_data.selected_transfers.push_back(i);
      ptx.selected_transfers.push_back(i);
      zazorededa::tx_source_entry src;
      for (std::uint64_t m = 0; m < 3; ++m)
      {
        rct::ctkey k{};
        k.dest.bytes[0] = char(0x70 + m);
        src.outputs.push_back({m, k});
      }
      src.real_output = 1;
      src.outputs[1].second.dest = rct::pk2rct(key);
      src.amount = 1 + i;
      ptx.construction_data.sources.push_back(src);
    }
  }

  // The facts a plan of ptxs gathers when the node gave these heights for the members
  // of input 1 and input 2, in ring order, and the real outputs came from transactions
  // first_txid and second_txid.
  tools::plan_facts plan(const std::vector<std::vector<std::uint64_t>>& rings, char first_txid = 1,
                         char second_txid = 2)
  {
    auto& ts = access::transfers(rig.w());
    ts[0].m_txid = crypto::hash{};
    ts[0].m_txid.data[0] = first_txid;
    ts[1].m_txid = crypto::hash{};
    ts[1].m_txid.data[0] = second_txid;
    tools::ring_height_map heights;
    for (std::size_t i = 0; i < rings.size(); ++i)
      for (std::size_t m = 0; m < rings[i].size(); ++m)
        heights[{0, 10 * (i + 1) + m}] = rings[i][m];
    tools::plan_facts facts;
    rig.w().note_plan_facts(ptxs, heights, facts);
    return facts;
  }
  // The display of ptxs with facts; the daemon requests it made are counted.
  std::string display(const tools::plan_facts& facts, bool verbose, bool* result)
  {
    std::ostringstream text;
    const std::size_t before = server->requests().size();
    testing::internal::CaptureStdout();
    try
    {
      *result = rig.backend.process_ring_members(ptxs, facts, text, verbose);
    }
    catch (const std::exception& e)
    {
      ADD_FAILURE() << e.what();
    }
    errors = testing::internal::GetCapturedStdout();
    asked = server->requests().size() - before;
    return text.str();
  }
  std::string errors;
  std::size_t asked = 0;
};

display_rig& shared()
{
  static display_rig rig;
  return rig;
}

// Another scripted daemon of that RPC version and chain height, started.
std::unique_ptr<daemon_standin::standin_server> other_daemon(std::uint32_t version, std::uint64_t height)
{
  std::unique_ptr<daemon_standin::standin_server> server{new daemon_standin::standin_server({}, {})};
  std::string error;
  EXPECT_TRUE(server->start(error)) << error;
  server->script().add_method_reply("get_version", shell_test::daemon_version_reply(version, height));
  server->script().add_method_reply("get_info", chain_info(height));
  return server;
}

void use_daemon(display_rig& d, std::uint16_t port)
{
  EXPECT_TRUE(d.rig.w().set_daemon("127.0.0.1:" + std::to_string(port), boost::none, true,
                                   orvik::net_utils::ssl_support_t::disabled));
}

std::string picture(std::initializer_list<std::pair<std::size_t, char>> marks)
{
  std::string p(79, '_');
  for (const auto& m : marks)
    p[m.first] = m.second;
  return p;
}

TEST(ring_members, verbose_lines_and_close_heights_warning)
{
  display_rig& d = shared();
  const tools::plan_facts facts = d.plan({{100, 200, 300}, {50, 204, 400}});
  bool ok = false;
  const std::string text = d.display(facts, true, &ok);
  EXPECT_TRUE(ok) << d.errors;
  std::ostringstream id;
  id << zazorededa::get_transaction_hash(d.ptxs[0].tx);
  const std::string expected =
    "\nTransaction 1/1: txid=" + id.str() +
    "\nInput 1/2 (a0" + std::string(62, '0') + "): amount=0.00000001\nOriginating block heights:  100 *200 300\n|" +
    picture({{7, 'o'}, {15, '*'}, {23, 'o'}}) + "|\n" +
    "\nInput 2/2 (a1" + std::string(62, '0') + "): amount=0.00000002\nOriginating block heights:  50 *204 400\n|" +
    picture({{3, 'o'}, {16, '*'}, {31, 'o'}}) + "|\n" +
    "\nWarning: Some input keys being spent are from blocks that are temporally very close, which can break the "
    "anonymity of ring signatures. Make sure this is intentional!\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(d.errors, "");
  // The heights come with the plan: the display asks the daemon nothing.
  EXPECT_EQ(d.asked, 0u);
}

TEST(ring_members, linkage_warnings_without_verbose)
{
  struct row
  {
    std::uint64_t second_height;
    char second_txid;
    std::string expected;
  };
  const std::string tail = ", which can break the anonymity of ring signatures. Make sure this is intentional!\n";
  const std::vector<row> rows = {
    {205, 5, "\n"},
    {195, 5, "\n"},
    {196, 5, "\nWarning: Some input keys being spent are from blocks that are temporally very close" + tail},
    // Same transaction wins over close heights.
    {200, 2, "\nWarning: Some input keys being spent are from the same transaction" + tail},
    {900, 2, "\nWarning: Some input keys being spent are from the same transaction" + tail},
  };
  for (const row& r : rows)
  {
    display_rig& d = shared();
    const tools::plan_facts facts = d.plan({{100, 200, 300}, {50, r.second_height, 400}}, 2, r.second_txid);
    bool ok = false;
    EXPECT_EQ(d.display(facts, false, &ok), r.expected) << r.second_height;
    EXPECT_TRUE(ok);
    EXPECT_EQ(d.asked, 0u);
  }
}

TEST(ring_members, refused_replies)
{
  struct row
  {
    std::vector<std::vector<std::uint64_t>> rings;
    bool connected;
    std::string height_error;
    std::string error;
  };
  const std::vector<row> rows = {
    // A member whose height the node did not give: refused before any read by ring position.
    {{{100, 200, 300}, {50, 204}}, true, "", "Error: failed to get output: wrong number of outputs\n"},
    {{{100, 200}}, true, "", "Error: failed to get output: wrong number of outputs\n"},
    {{}, true, "", "Error: failed to get output: wrong number of outputs\n"},
    {{{100, 1000, 300}, {50, 204, 400}}, true, "",
     "Error: output key's originating block height shouldn't be higher than the blockchain height\n"},
    {{{100, 200, 300}, {50, 204, 400}}, false, "", "Error: failed to connect to daemon\n"},
    {{{100, 200, 300}, {50, 204, 400}}, true, "no height", "Error: failed to get blockchain height: no height\n"},
  };
  for (const row& r : rows)
  {
    display_rig& d = shared();
    tools::plan_facts facts = d.plan(r.rings);
    facts.connected = facts.connected && r.connected;
    if (!r.height_error.empty())
      facts.chain_height_error = r.height_error;
    bool ok = true;
    EXPECT_EQ(d.display(facts, false, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(d.errors, r.error);
    EXPECT_EQ(d.asked, 0u);
  }
}

// Requests to the JSON-RPC method "get_info" among what a scripted daemon was sent.
std::size_t info_requests(const daemon_standin::standin_server& server)
{
  std::size_t n = 0;
  for (const daemon_standin::recorded_request& r : server.requests())
    n += r.target == "/json_rpc" && r.body.find("\"get_info\"") != std::string::npos;
  return n;
}

TEST(ring_members, members_newer_than_the_cached_height)
{
  // The connection check's answer fills the height cache at 1000; "get_info" is what the
  // node says when asked again. Blocks found since the cached read make members at or
  // above it honest; a node whose fresh answer is still not above them is refused.
  struct row
  {
    std::uint64_t fresh_height;
    std::string fresh_status;
    std::vector<std::vector<std::uint64_t>> rings;
    std::uint64_t chain_height;
    std::size_t asked_again;
    std::string error;
  };
  const std::string refused =
    "Error: output key's originating block height shouldn't be higher than the blockchain height\n";
  const std::vector<row> rows = {
    {1100, "OK", {{100, 1050, 300}, {50, 204, 400}}, 1100, 1, ""},
    {1100, "OK", {{100, 200, 300}, {50, 204, 1000}}, 1100, 1, ""},
    {1100, "OK", {{100, 200, 300}, {50, 204, 999}}, 1000, 0, ""},
    {1000, "OK", {{100, 200, 300}, {50, 204, 1000}}, 1000, 1, refused},
    {1050, "OK", {{100, 1050, 300}, {50, 204, 400}}, 1050, 1, refused},
    {1100, "BUSY", {{100, 1050, 300}, {50, 204, 400}}, 0, 1, "Error: failed to get blockchain height: BUSY\n"},
  };
  display_rig& d = shared();
  for (const row& r : rows)
  {
    std::unique_ptr<daemon_standin::standin_server> node{new daemon_standin::standin_server({}, {})};
    std::string error;
    ASSERT_TRUE(node->start(error)) << error;
    node->script().add_method_reply("get_version", shell_test::daemon_version_reply(0x30005, 1000));
    daemon_standin::scripted_reply fresh = chain_info(r.fresh_height);
    fresh.status_text = r.fresh_status;
    node->script().add_method_reply("get_info", fresh);
    use_daemon(d, node->port());
    const tools::plan_facts facts = d.plan(r.rings);
    const std::size_t asked = info_requests(*node);
    const std::size_t before_display = node->requests().size();
    bool ok = false;
    const std::string text = d.display(facts, false, &ok);
    // The display itself asks nothing.
    EXPECT_EQ(node->requests().size(), before_display);
    use_daemon(d, d.server->port());
    EXPECT_EQ(asked, r.asked_again) << r.fresh_height;
    EXPECT_EQ(facts.chain_height, r.chain_height);
    EXPECT_EQ(ok, r.error.empty());
    EXPECT_EQ(d.errors, r.error);
    EXPECT_EQ(text.empty(), !r.error.empty());
  }
}

TEST(ring_members, old_daemons_are_not_asked)
{
  display_rig& d = shared();
  const auto old = other_daemon(0x10003, 1000);
  use_daemon(d, old->port());
  d.rig.w().allow_mismatched_daemon_version(true);
  const tools::plan_facts facts = d.plan({{100, 200, 300}, {50, 204, 400}});
  bool ok = false;
  const std::size_t before = old->requests().size();
  EXPECT_EQ(d.display(facts, true, &ok), "");
  d.rig.w().allow_mismatched_daemon_version(false);
  use_daemon(d, d.server->port());
  EXPECT_EQ(facts.rpc_version, 0x10003u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(d.errors, "");
  EXPECT_EQ(old->requests().size(), before);
  EXPECT_GE(before, 1u);
}

TEST(ring_members, input_without_construction_data)
{
  display_rig& d = shared();
  const tools::plan_facts facts = d.plan({{100, 200, 300}, {50, 204, 400}});
  d.ptxs[0].construction_data.sources[0].outputs[1].second.dest.bytes[0] ^= 1;
  bool ok = true;
  EXPECT_EQ(d.display(facts, false, &ok), "");
  d.ptxs[0].construction_data.sources[0].outputs[1].second.dest.bytes[0] ^= 1;
  EXPECT_FALSE(ok);
  EXPECT_EQ(d.errors, "Error: failed to find construction data for tx input\n");
  EXPECT_EQ(d.asked, 0u);
}

TEST(ring_members, very_old_outputs_question)
{
  display_rig& d = shared();
  const auto tall = other_daemon(0x30005, 50000);
  use_daemon(d, tall->port());
  std::string height_error;
  EXPECT_EQ(d.rig.w().get_daemon_blockchain_height(height_error), 50000u) << height_error;
  auto& ts = access::transfers(d.rig.w());
  const std::string question = "Transaction spends more than one very old output. Privacy would be better if they "
                               "were sent separately.\nSpend them now anyway?  (Y/Yes/N/No): ";
  struct row
  {
    std::uint64_t first, second;
    std::string answer;
    bool asked, go_on;
  };
  // 50000 - 6800 = 43200 is not yet very old.
  const std::vector<row> rows = {
    {100, 6799, "y\n", true, true},
    {100, 6799, "n\n", true, false},
    {100, 6799, "", true, false},
    {100, 6800, "", false, true},
    {6800, 6800, "", false, true},
  };
  for (const row& r : rows)
  {
    ts[0].m_block_height = r.first;
    ts[1].m_block_height = r.second;
    // The ages are taken with the plan, at the chain height the daemon gave it.
    tools::plan_facts facts;
    d.rig.w().note_plan_facts(d.ptxs, {}, facts);
    piped_stdin in(r.answer);
    const std::size_t before = tall->requests().size();
    testing::internal::CaptureStdout();
    const bool go_on = d.rig.backend.prompt_if_old(d.ptxs, facts);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(tall->requests().size(), before);
    EXPECT_EQ(go_on, r.go_on) << r.first << " " << r.second << " " << r.answer;
    EXPECT_EQ(printed, r.asked ? question : "");
  }
  use_daemon(d, d.server->port());
}

} // namespace ring_members_test
