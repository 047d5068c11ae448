// The refresh and rescan commands on a real engine: argument handling, refusals, the
// hard-rescan question, and the idle thread's refresh.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "daemon_standin/standin_server.h"
#include "daemon_version_reply.h"
#include "engine_shell_support.h"
#include "piped_stdin.h"
#include "support/log_capture.h"

namespace {

namespace ps = orvik::serialization;

// An engine that reaches a scripted daemon on loopback.
struct online_rig : shell_test::engine_rig
{
  std::unique_ptr<daemon_standin::standin_server> server{new daemon_standin::standin_server({}, {})};
  online_rig()
  {
    std::string error;
    EXPECT_TRUE(server->start(error)) << error;
    server->script().add_method_reply("get_version", shell_test::daemon_version_reply());
    w().set_offline(false);
    EXPECT_TRUE(w().init("127.0.0.1:" + std::to_string(server->port()), boost::none, "", 0, true,
                         orvik::net_utils::ssl_support_t::disabled));
  }
};

// The link lost at a fork question, asked while a transfer reads its words (before the
// transfer's own table of failures): the same line as every other lost link.
TEST(refresh_commands, a_link_lost_at_the_fork_question_says_what_every_lost_link_says)
{
  online_rig rig;
  daemon_standin::scripted_reply info;
  info.tree.m_entry_map["height"] = std::uint64_t(100);
  info.tree.m_entry_map["target_height"] = std::uint64_t(100);
  info.status_text = std::string("OK");
  rig.server->script().add_method_reply("get_info", info);
  daemon_standin::scripted_reply closed;
  closed.close_without_reply = true;
  rig.server->script().add_method_reply("hard_fork_info", closed);
  const std::string out = rig.run("transfer", {rig.w().get_subaddress_as_str({0, 0}), "1"});
  EXPECT_EQ(out, "Error: no connection to daemon. Please make sure daemon is running.\n");
}

TEST(refresh_commands, arguments_that_are_refused)
{
  shell_test::engine_rig rig;
  struct row
  {
    const char* command;
    std::vector<std::string> args;
    const char* expected;
  };
  const std::string good(64, 'a');
  const std::string short_id(63, 'b');
  const row rows[] = {
    {"rescan_bc", {"medium"}, "Error: usage: rescan_bc [hard|soft|keep_ki] [start_height=0]\n"},
    {"scan_tx", {}, "Error: usage: scan_tx <txid> [<txid> ...]\n"},
    {"scan_tx", {good, short_id}, "Error: Invalid txid specified: bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"},
    {"scan_tx", {"zz" + std::string(62, '0')}, "Error: Invalid txid specified: zz00000000000000000000000000000000000000000000000000000000000000\n"},
    {"rescan_spent", {}, "Error: this command requires a trusted daemon. Enable with --trusted-daemon\n"},
  };
  rig.w().set_trusted_daemon(false);
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.command);
    bool result = false;
    EXPECT_EQ(rig.run(r.command, r.args, &result), r.expected);
    EXPECT_TRUE(result);
  }
  EXPECT_EQ(rig.shell.pauses, 0);
}

TEST(refresh_commands, background_wallets_are_refused)
{
  shell_test::engine_rig rig;
  tools::vivero2::test_view::is_background_wallet(rig.w()) = true;
  struct row
  {
    const char* command;
    const char* expected;
  };
  const row rows[] = {
    {"rescan_bc", "Error: background wallet cannot rescan\n"},
    {"rescan_spent", "Error: background wallet cannot rescan spent\n"},
    {"scan_tx", "Error: background wallet cannot scan tx\n"},
  };
  for (const row& r : rows)
  {
    bool result = true;
    EXPECT_EQ(rig.run(r.command, {}, &result), r.expected);
    EXPECT_FALSE(result);
  }
}

TEST(refresh_commands, hard_rescan_at_end_of_input_does_nothing)
{
  online_rig rig;
  rig.w().add_subaddress_account("savings");
  std::string out;
  {
    piped_stdin in("");
    out = rig.run("rescan_bc", {"hard"});
  }
  EXPECT_EQ(out,
            "Warning: this will lose any information which can not be recovered from the blockchain.\n"
            "This includes destination addresses, tx secret keys, tx notes, etc\n"
            "Rescan anyway?  (Y/Yes/N/No): ");
  EXPECT_EQ(rig.w().get_num_subaddress_accounts(), 2u);
  EXPECT_EQ(rig.shell.pauses, 0);

  {
    piped_stdin in("n\n");
    rig.run("rescan_bc", {"hard"});
  }
  EXPECT_EQ(rig.w().get_num_subaddress_accounts(), 2u);

  {
    piped_stdin in("y\n");
    out = rig.run("rescan_bc", {"hard"});
  }
  EXPECT_EQ(rig.w().get_num_subaddress_accounts(), 1u) << out;
  EXPECT_NE(out.find("Starting refresh..."), std::string::npos) << out;
}

TEST(refresh_commands, restore_height_question_above_the_wallets_height)
{
  online_rig rig;
  rig.w().m_refresh_from_block_height = 10;
  std::string out;
  {
    piped_stdin in("");
    out = rig.run("rescan_bc", {"keep_ki", "5"});
  }
  EXPECT_EQ(out.find("Rescan anyway ?"), std::string::npos) << out;
  EXPECT_NE(out.find("Starting refresh..."), std::string::npos) << out;

  rig.w().m_refresh_from_block_height = 2;
  {
    piped_stdin in("n\n");
    out = rig.run("rescan_bc", {"keep_ki", "5"});
  }
  EXPECT_EQ(out,
            "Warning: your restore height is higher than wallet restore height: 2\n"
            "Rescan anyway ? (Y/Yes/N/No): : ");
}

TEST(refresh_commands, automatic_refresh_off_never_asks_the_daemon)
{
  online_rig rig;
  rig.shell.auto_refresh = false;
  rig.backend.check_refresh();
  EXPECT_TRUE(rig.server->requests().empty());
  EXPECT_FALSE(rig.shell.auto_refresh_running);
}

TEST(refresh_commands, automatic_refresh_failures_leave_a_warning)
{
  shell_test::engine_rig rig;
  log_capture log("wallet.zurezudozaza:WARNING");
  // A daemon that answers nothing useful: the connection check fails quietly.
  std::unique_ptr<daemon_standin::standin_server> server{new daemon_standin::standin_server({}, {})};
  std::string error;
  ASSERT_TRUE(server->start(error)) << error;
  server->script().add_method_reply("get_version", shell_test::daemon_version_reply());
  // Every block download answered busy: the refresh fails after its retries.
  daemon_standin::scripted_reply busy;
  busy.status_text = std::string("BUSY");
  server->script().set_path_reply("/getblocks.bin", busy);
  rig.w().set_offline(false);
  ASSERT_TRUE(rig.w().init("127.0.0.1:" + std::to_string(server->port()), boost::none, "", 0, true,
                           orvik::net_utils::ssl_support_t::disabled));
  testing::internal::CaptureStdout();
  rig.backend.check_refresh();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(rig.shell.auto_refresh_running);
  EXPECT_GE(server->requests().size(), 2u); // the connection check and at least one download
  // Nothing on the console, one warning in the log.
  EXPECT_EQ(printed, "");
  EXPECT_TRUE(log.has("wallet.zurezudozaza|WARNING|Automatic refresh failed: ")) << log.text();
}

} // namespace
