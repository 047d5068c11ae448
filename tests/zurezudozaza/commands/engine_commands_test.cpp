// Engine-side commands on a real engine: the daemon change keeps the start-up proxy and
// TLS settings, closing stores the wallet while its lock is held, seeds and keys.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "engine_shell_support.h"

namespace {

TEST(engine_commands, set_daemon_keeps_proxy_and_tls_settings_and_drops_the_login)
{
  shell_test::engine_rig rig;
  rig.w().set_offline(false);
  const orvik::net_utils::ssl_options_t disabled{orvik::net_utils::ssl_support_t::disabled};
  orvik::net_utils::http::login login("alice", orvik::wipeable_string("secret"));
  ASSERT_TRUE(rig.w().init("127.0.0.1:1", login, "127.0.0.1:9", 0, true, disabled));
  const std::string out = rig.run("set_daemon", {"127.0.0.1:2"});
  EXPECT_NE(std::string::npos, out.find("Error: Failed to connect to daemon")) << out;
  EXPECT_EQ("127.0.0.1:2", rig.w().get_daemon_address());
  EXPECT_TRUE(rig.w().has_proxy_option());
  EXPECT_EQ("127.0.0.1:9", tools::vivero2::test_view::proxy(rig.w()));
  EXPECT_EQ(orvik::net_utils::ssl_support_t::disabled, rig.w().get_daemon_ssl_options().support);
  EXPECT_FALSE(rig.w().get_daemon_login());
  // Loopback without a trust word ends trusted.
  EXPECT_TRUE(rig.w().is_trusted_daemon());
  EXPECT_EQ(1, rig.shell.pauses);
}

// A command that finds the daemon link held (the automatic refresh in a request) claims it
// through the handler the shell gives the backend, and goes on once the holder let go; a
// refused connection keeps the text that points at the address, and only a check that ran
// its whole wait says that the daemon did not answer.
TEST(engine_commands, the_connection_check_claims_the_link_and_says_why_it_failed)
{
  shell_test::engine_rig rig;
  rig.w().set_offline(false);
  const orvik::net_utils::ssl_options_t disabled{orvik::net_utils::ssl_support_t::disabled};
  ASSERT_TRUE(rig.w().init("127.0.0.1:1", boost::none, "", 0, true, disabled));
  std::atomic<bool> holding{false}, let_go{false};
  rig.backend.set_daemon_link_wait_handler([&] {
    rig.shell.claim_daemon_link();
    let_go = true;
  });
  std::thread request([&] {
    const auto held = rig.w().daemon_lock_within(std::chrono::seconds(5));
    holding = held.owns_lock();
    // A request on a stalled link, until the claim (a minute is the hang guard).
    for (int i = 0; i < 60000 && !let_go.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!holding.load() && !let_go.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string out = rig.run("fee", {});
  request.join();
  EXPECT_EQ(1, rig.shell.claims);
  // A link nobody holds is taken without a claim.
  EXPECT_EQ(out, rig.run("fee", {}));
  EXPECT_EQ(1, rig.shell.claims);
  rig.backend.set_daemon_link_wait_handler(nullptr);
  EXPECT_NE(std::string::npos, out.find("Error: wallet failed to connect to daemon: 127.0.0.1:1. Daemon either is not "
                                        "started or wrong port was passed.")) << out;
  EXPECT_EQ(std::string::npos, out.find("did not answer")) << out;
  using std::chrono::milliseconds;
  const std::pair<milliseconds, std::optional<std::uint64_t>> rows[] = {
    {milliseconds(3), std::nullopt}, {milliseconds(199999), std::nullopt}, {milliseconds(200000), 200},
    {milliseconds(250900), 250}};
  for (const auto& row : rows)
    EXPECT_EQ(row.second, zazorededa::check_ran_out_of_time(row.first)) << row.first.count();
}

TEST(engine_commands, set_daemon_without_a_start_up_proxy_connects_directly)
{
  shell_test::engine_rig rig;
  rig.w().set_offline(false);
  ASSERT_TRUE(rig.w().init("127.0.0.1:1", boost::none, "", 0, true, orvik::net_utils::ssl_support_t::disabled));
  EXPECT_FALSE(rig.w().has_proxy_option());
  rig.run("set_daemon", {"127.0.0.1:2"});
  EXPECT_EQ("127.0.0.1:2", rig.w().get_daemon_address());
  EXPECT_FALSE(rig.w().has_proxy_option());
  EXPECT_EQ("", tools::vivero2::test_view::proxy(rig.w()));
}

TEST(engine_commands, set_daemon_refusals_change_nothing)
{
  shell_test::engine_rig rig;
  rig.w().set_offline(false);
  ASSERT_TRUE(rig.w().init("127.0.0.1:1", boost::none, "", 0, true, orvik::net_utils::ssl_support_t::disabled));
  struct refusal
  {
    std::vector<std::string> args;
    const char* text;
  };
  const refusal cases[] = {
    {{}, "Error: usage: set_daemon <host>[:<port>] [trusted|untrusted|this-is-probably-a-spy-node]\n"},
    {{"node.example.com"}, "Error: This is not Tor/I2P address, and is not a trusted daemon.\nError: Either use your own trusted node, connect via Tor or I2P, or pass this-is-probably-a-spy-node and be spied on.\n"},
    {{"node.example.com", "untrusted"}, "Error: This is not Tor/I2P address, and is not a trusted daemon.\nError: Either use your own trusted node, connect via Tor or I2P, or pass this-is-probably-a-spy-node and be spied on.\n"},
    {{"node.example.com", "Trusted"}, "Error: Expected trusted, untrusted or this-is-probably-a-spy-node got Trusted\n"},
    {{"a:1"}, "Error: Unexpected array length - Exited simple_wallet::set_daemon()\n"},
    {{"[::1]:5"}, "Error: This does not seem to be a valid daemon URL.\n"},
  };
  for (const refusal& c : cases)
  {
    EXPECT_EQ(c.text, rig.run("set_daemon", c.args)) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ("127.0.0.1:1", rig.w().get_daemon_address());
  }
  EXPECT_EQ(0, rig.shell.pauses);
}

TEST(engine_commands, close_stores_while_the_lock_is_held)
{
  shell_test::engine_rig rig;
  rig.w().m_credits_target = 777;
  ASSERT_TRUE(rig.backend.close());
  EXPECT_TRUE(boost::filesystem::exists(rig.path));
  // Another engine opens what was stored.
  rig.backend.adopt(nullptr, rig.path, &rig.shell);
  auto w = engine_test::make_engine();
  w->set_offline(true);
  ASSERT_NO_THROW(w->load(rig.path, orvik::wipeable_string("pw")));
}

TEST(engine_commands, secrets_need_the_password_and_print_whole_keys)
{
  shell_test::engine_rig rig;
  rig.passwords = {"wrong"};
  EXPECT_EQ("Error: invalid password\n", rig.run("viewkey", {}));
  rig.passwords = {"wrong"};
  EXPECT_EQ("Error: invalid password\n", rig.run("seed", {}));
  rig.passwords = {"pw"};
  const std::string view = rig.run("viewkey", {});
  ASSERT_EQ(std::string::npos, view.find("Error")) << view;
  EXPECT_EQ(0u, view.find("secret: "));
  EXPECT_EQ(8 + 64 + 1, view.find("public: "));
  rig.passwords = {"pw"};
  const std::string seed = rig.run("seed", {});
  std::size_t lines = 0;
  for (char c : seed.substr(seed.find("control.\n")))
    lines += c == '\n';
  EXPECT_LE(3u, lines) << seed;
  EXPECT_GE(rig.shell.pauses, 2);

  tools::vivero2::test_view::is_background_wallet(rig.w()) = true;
  bool result = true;
  EXPECT_EQ("Error: background wallet has no seed\n", rig.run("seed", {}, &result));
  EXPECT_FALSE(result);
  EXPECT_EQ("Error: background wallet has no spend key\n", rig.run("spendkey", {}, &result));
  EXPECT_FALSE(result);
  tools::vivero2::test_view::is_background_wallet(rig.w()) = false;
}

TEST(engine_commands, dates)
{
  std::uint16_t y;
  std::uint8_t m, d;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(zazorededa::datestr_to_int("2023-13-45", y, m, d));
  EXPECT_EQ(2023, y);
  EXPECT_EQ(13, m);
  EXPECT_EQ(45, d);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  for (const char* bad : {"2023-1-5", "20230105", "2023/01/05", ""})
  {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(zazorededa::datestr_to_int(bad, y, m, d));
    EXPECT_EQ("Error: date format must be YYYY-MM-DD\n", testing::internal::GetCapturedStdout()) << bad;
  }
  testing::internal::CaptureStdout();
  EXPECT_FALSE(zazorededa::datestr_to_int("2023-ab-01", y, m, d));
  EXPECT_EQ("Error: bad height parameter: 2023-ab-01\n", testing::internal::GetCapturedStdout());
}

} // namespace
