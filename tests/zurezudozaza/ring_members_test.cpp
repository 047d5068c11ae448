// The ring member display on a real engine whose owned outputs are put in directly, with
// a scripted daemon answering the height and "/get_outs.bin": the verbose lines, the
// linkage warnings, and the replies it refuses.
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

namespace ps = orvik::serialization;
using access = tools::vivero2::test_view;

daemon_standin::scripted_reply chain_info(std::uint64_t height = 1000)
{
  daemon_standin::scripted_reply r;
  r.tree.m_entry_map["height"] = height;
  r.tree.m_entry_map["target_height"] = height;
  r.status_text = std::string("OK");
  return r;
}

struct member
{
  std::uint64_t height;
  char txid;
};

daemon_standin::scripted_reply outs_reply(const std::vector<member>& members)
{
  daemon_standin::scripted_reply r;
  ps::array_entry outs(std::in_place_type<ps::array_entry_t<ps::section>>);
  for (const member& m : members)
  {
    ps::section s;
    s.m_entry_map["height"] = m.height;
    s.m_entry_map["txid"] = std::string(32, m.txid);
    s.m_entry_map["unlocked"] = true;
    std::get<ps::array_entry_t<ps::section>>(outs.base()).m_values.push_back(s);
  }
  r.tree.m_entry_map["outs"] = outs;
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
      ts.back().m_tx.vout.push_back({0, zazorededa::txout_to_key{key}});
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

  std::string display(bool verbose, bool* result)
  {
    std::ostringstream text;
    testing::internal::CaptureStdout();
    try
    {
      *result = rig.backend.process_ring_members(ptxs, text, verbose);
    }
    catch (const std::exception& e)
    {
      ADD_FAILURE() << e.what();
    }
    errors = testing::internal::GetCapturedStdout();
    return text.str();
  }
  // Replies for the next display, in order; the last one stays for any later request.
  void script_outs(const std::vector<daemon_standin::scripted_reply>& replies)
  {
    server->script().set_path_reply("/get_outs.bin", replies.front());
    for (std::size_t i = 1; i < replies.size(); ++i)
      server->script().add_path_reply("/get_outs.bin", replies[i]);
    counted = server->requests().size();
  }
  // Asked since the last script_outs.
  std::size_t outs_requests() const
  {
    const auto all = server->requests();
    std::size_t n = 0;
    for (std::size_t i = counted; i < all.size(); ++i)
      n += all[i].target == "/get_outs.bin";
    return n;
  }
  std::string errors;
  std::size_t counted = 0;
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
  d.script_outs({outs_reply({{100, 1}, {200, 2}, {300, 3}}), outs_reply({{50, 4}, {204, 5}, {400, 6}})});
  bool ok = false;
  const std::string text = d.display(true, &ok);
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
  // The request asks each member by its absolute index, with the transaction ids.
  EXPECT_EQ(d.outs_requests(), 2u);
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
    d.script_outs({outs_reply({{100, 1}, {200, 2}, {300, 3}}),
                   outs_reply({{50, 4}, {r.second_height, r.second_txid}, {400, 6}})});
    bool ok = false;
    EXPECT_EQ(d.display(false, &ok), r.expected) << r.second_height;
    EXPECT_TRUE(ok);
  }
}

TEST(ring_members, refused_replies)
{
  struct row
  {
    daemon_standin::scripted_reply reply;
    std::string error;
  };
  daemon_standin::scripted_reply busy;
  busy.status_text = std::string("BUSY");
  const std::vector<row> rows = {
    // One member short: refused before any read by ring position.
    {outs_reply({{100, 1}, {200, 2}}), "Error: failed to get output: wrong number of outputs\n"},
    {outs_reply({{100, 1}}), "Error: failed to get output: wrong number of outputs\n"},
    {outs_reply({}), "Error: failed to get output: wrong number of outputs\n"},
    {busy, "Error: failed to get output: daemon is busy. Please try again later.\n"},
    {outs_reply({{100, 1}, {1000, 2}, {300, 3}}),
     "Error: output key's originating block height shouldn't be higher than the blockchain height\n"},
  };
  for (const row& r : rows)
  {
    display_rig& d = shared();
    d.script_outs({r.reply});
    bool ok = true;
    EXPECT_EQ(d.display(false, &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(d.errors, r.error);
    EXPECT_EQ(d.outs_requests(), 1u);
  }
}

TEST(ring_members, old_daemons_are_not_asked)
{
  display_rig& d = shared();
  const auto old = other_daemon(0x10003, 1000);
  use_daemon(d, old->port());
  d.rig.w().allow_mismatched_daemon_version(true);
  bool ok = false;
  EXPECT_EQ(d.display(true, &ok), "");
  d.rig.w().allow_mismatched_daemon_version(false);
  use_daemon(d, d.server->port());
  EXPECT_TRUE(ok);
  EXPECT_EQ(d.errors, "");
  std::size_t asked = 0;
  for (const auto& r : old->requests())
    asked += r.target == "/get_outs.bin";
  EXPECT_EQ(asked, 0u);
  EXPECT_GE(old->requests().size(), 1u);
}

TEST(ring_members, input_without_construction_data)
{
  display_rig& d = shared();
  d.script_outs({outs_reply({{100, 1}, {200, 2}, {300, 3}})});
  d.ptxs[0].construction_data.sources[0].outputs[1].second.dest.bytes[0] ^= 1;
  bool ok = true;
  EXPECT_EQ(d.display(false, &ok), "");
  d.ptxs[0].construction_data.sources[0].outputs[1].second.dest.bytes[0] ^= 1;
  EXPECT_FALSE(ok);
  EXPECT_EQ(d.errors, "Error: failed to find construction data for tx input\n");
  EXPECT_EQ(d.outs_requests(), 0u);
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
    piped_stdin in(r.answer);
    testing::internal::CaptureStdout();
    const bool go_on = d.rig.backend.prompt_if_old(d.ptxs);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(go_on, r.go_on) << r.first << " " << r.second << " " << r.answer;
    EXPECT_EQ(printed, r.asked ? question : "");
  }
  use_daemon(d, d.server->port());
}

} // namespace ring_members_test
