// The core's heartbeat on the chain clock: the start-up message, which timed tasks the
// first and later calls run, the block-rate check over real stores with a notify
// program, and the free-space check.
#include <gtest/gtest.h>

#include <cmath>

#include "core_test_support.h"
#include "dns_resolver_testing.h"
#include "dns_test_server.h"
#include "common/updates.h"

using namespace zazorededa;
using namespace core_test;

namespace {

const std::string STARS(70, '*');

std::string startup_text(const std::string& main_message)
{
  return "\n" + STARS + "\n" + main_message + "\n\n" +
         "You can set the level of process detailization through \"set_log <level|categories>\" command,\n" +
         "where <level> is between 0 (no details) and 4 (very verbose), or custom category based levels (eg, "
         "*:WARNING).\n\n" +
         "Use the \"help\" command to see the list of available commands.\n" +
         "Use \"help <command>\" to see a command's documentation.\n" + STARS + "\n";
}

// Update hosts on loopback that publish nothing: the update check runs and finds nothing.
struct quiet_update_hosts
{
  std::unique_ptr<dns_test::server> server;
  quiet_update_hosts()
  {
    std::vector<dns_test::zone> zones;
    for (const auto& host : tools::update_dns_hosts())
      zones.push_back(dns_test::zone{host, true, {}, {}});
    server = std::make_unique<dns_test::server>("127.0.0.1", 0, zones);
    if (server->ready())
      tools::dns_resolver_testing::use_as_shared({server->forwarder()}, server->ds());
  }
};

struct free_space_counter
{
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  std::uint64_t value = 100ull << 30;
  bool fail = false;
  tools::free_space_query query() const
  {
    auto c = calls;
    const std::uint64_t v = value;
    const bool f = fail;
    return [c, v, f](const std::string&) -> std::uint64_t {
      ++*c;
      if (f)
        throw std::runtime_error("no such file system");
      return v;
    };
  }
};

} // namespace

TEST(core_idle, first_and_second_call)
{
  quiet_update_hosts hosts;
  ASSERT_TRUE(hosts.server->ready());
  chain_store_env env;
  env.write_chain(3);
  auto c = env.make_core();
  ASSERT_TRUE(c->init(parse(env.args({"--check-updates", "notify"})), &env.options, nullptr, true));
  free_space_counter space;
  c->set_free_space_query(space.query());

  log_capture cap("global:INFO,updates:DEBUG,cn:DEBUG,blockchain:TRACE");
  ASSERT_TRUE(c->on_idle());
  const auto lines = cap.lines();
  EXPECT_EQ(1u, cap.count("updates|DEBUG|Checking for a new pellar version for source"));
  EXPECT_EQ(1, space.calls->load());
  EXPECT_EQ(1u, cap.count("|Blockchain::update_blockchain_pruning"));
  EXPECT_EQ(0u, cap.count("Not checking block rate"));
  EXPECT_EQ(0u, cap.count("Recalculating difficulties"));
  EXPECT_EQ(1u, cap.count("The daemon will start synchronizing with the network. This may take a long time to complete."));

  cap.clear();
  ASSERT_TRUE(c->on_idle());
  EXPECT_EQ(0u, cap.count("Checking for a new"));
  EXPECT_EQ(1, space.calls->load());
  EXPECT_EQ(0u, cap.count("|Blockchain::update_blockchain_pruning"));
  EXPECT_EQ(0u, cap.count("Not checking block rate"));
  EXPECT_EQ(0u, cap.count("daemon"));

  // 90 s is not more than the interval; one microsecond more is.
  env.clock->advance_us(90ull * 1000000);
  ASSERT_TRUE(c->on_idle());
  EXPECT_EQ(0u, cap.count("Not checking block rate"));
  env.clock->advance_us(1);
  ASSERT_TRUE(c->on_idle());
  EXPECT_EQ(1u, cap.count("cn|DEBUG|Not checking block rate, offline or syncing"));
  EXPECT_EQ(1, space.calls->load());

  // Ten minutes after the first: the free-space check again, not yet the update check.
  env.clock->advance_us(600ull * 1000000);
  ASSERT_TRUE(c->on_idle());
  EXPECT_EQ(2, space.calls->load());
  EXPECT_EQ(0u, cap.count("Checking for a new"));

  // A week on: every task, the difficulty recalculation among them.
  cap.clear();
  env.clock->advance_us(7ull * 24 * 3600 * 1000000 + 1);
  ASSERT_TRUE(c->on_idle());
  EXPECT_EQ(1u, cap.count("Checking for a new"));
  EXPECT_EQ(3, space.calls->load());
  EXPECT_EQ(1u, cap.count("Recalculating difficulties"));
  c->deinit();
}

TEST(core_idle, startup_message_texts)
{
  for (bool offline : {false, true})
  {
    chain_store_env env;
    env.write_chain(1);
    started_core c(env, offline ? std::vector<std::string>{"--offline"} : std::vector<std::string>{});
    c->set_free_space_query(free_space_counter().query());
    log_capture cap("global:INFO");
    // The record is one message; the capture shows it as several lines.
    c->on_idle();
    const std::string main_message =
      offline ? "The daemon is running offline and will not attempt to sync to the Pellar network."
              : "The daemon will start synchronizing with the network. This may take a long time to complete.";
    std::vector<std::string> expected;
    std::istringstream text(startup_text(main_message));
    for (std::string l; std::getline(text, l);)
      expected.push_back("global|INFO|" + l);
    const auto lines = cap.lines();
    ASSERT_GE(lines.size(), expected.size()) << cap.text();
    EXPECT_EQ(expected, std::vector<std::string>(lines.begin(), lines.begin() + expected.size()));
    cap.clear();
    c->on_idle();
    EXPECT_EQ(std::string::npos, cap.text().find(STARS));
  }
}

TEST(core_idle, free_space)
{
  chain_store_env env;
  env.write_chain(1);
  struct row
  {
    std::uint64_t free;
    bool fail;
    std::size_t warnings;
    std::string line;
  };
  const std::vector<row> rows = {
    {1ull << 30, false, 0, ""},
    {(1ull << 30) - 1, false, 1, "global|WARNING|Free space is below 1 GB on " + env.data_dir() + "/"},
    {0, true, 1, "global|WARNING|Failed to query free space on " + env.data_dir() + ": no such file system"},
  };
  started_core c(env);
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.free);
    free_space_counter space;
    space.value = r.free;
    space.fail = r.fail;
    c->set_free_space_query(space.query());
    log_capture cap("global:WARNING");
    EXPECT_TRUE(c->check_disk_space());
    EXPECT_EQ(r.warnings, cap.lines().size()) << cap.text();
    if (r.warnings)
    {
      EXPECT_EQ(0u, cap.lines()[0].rfind(r.line.substr(0, r.line.size() - (r.fail ? 0 : 1)), 0)) << cap.text();
    }
  }
  // A failing query in the idle step: logged, and the step goes on to its end.
  free_space_counter broken;
  broken.fail = true;
  c->set_free_space_query(broken.query());
  log_capture cap("global:WARNING");
  EXPECT_NO_THROW(EXPECT_TRUE(c->on_idle()));
  EXPECT_EQ(1u, cap.count("Failed to query free space on "));
  // The real file system answers for the data directory.
  c->set_free_space_query(tools::available_space);
  EXPECT_GT(c->get_free_space(), 0u);
}

namespace {

// A core on testnet rules for the block-rate check, its manager over a written chain.
struct rate_env
{
  chain_store_env env;
  std::unique_ptr<core> c;

  void start(std::size_t blocks, std::uint64_t step, std::uint64_t idle_after)
  {
    env.write_chain(blocks, false, step);
    env.clock->advance_us(idle_after * 1000000);
    c = env.make_core();
    ASSERT_TRUE(c->handle_command_line(parse({"--data-dir", env.data_dir(), "--testnet"})));
    auto* store = new DeradizeraRADI(true);
    store->open(env.store_folder(), STORE_OPEN_FAST);
    ASSERT_TRUE(c->get_blockchain_manager().init(store, FAKECHAIN, true, &env.options));
    c->set_target_blockchain_height(c->get_current_blockchain_height());
  }
  ~rate_env()
  {
    if (c)
      c->deinit();
  }
};

std::vector<std::string> rate_lines(const log_capture& cap)
{
  std::vector<std::string> out;
  for (const auto& l : cap.lines())
    if (l.find("blocks in the last") != std::string::npos)
      out.push_back(l);
  return out;
}

const std::string WARNING_TAIL =
  " minutes, there might be large hash rate changes, or we might be partitioned, cut off from the Pellar network or "
  "under attack, or your computer's time is off. Or it could be just sheer bad luck.";

} // namespace

TEST(core_block_rate, skipped_offline_syncing_or_without_a_target)
{
  rate_env r;
  r.start(5, 60, 7200);
  log_capture cap("cn:DEBUG");
  r.c->set_target_blockchain_height(0);
  EXPECT_TRUE(r.c->check_block_rate());
  r.c->set_target_blockchain_height(r.c->get_current_blockchain_height() + 1);
  EXPECT_TRUE(r.c->check_block_rate());
  EXPECT_EQ(2u, cap.count("cn|DEBUG|Not checking block rate, offline or syncing"));
  EXPECT_TRUE(rate_lines(cap).empty());
}

TEST(core_block_rate, no_block_in_90_minutes)
{
  rate_env r;
  r.start(10, 60, 7200);
  log_capture cap("cn:DEBUG");
  EXPECT_TRUE(r.c->check_block_rate());
  const std::vector<std::string> expected = {
    "cn|DEBUG|blocks in the last 90 minutes: 0 (probability 8.19401e-40)",
    "cn|WARNING|There were 0 blocks in the last 90" + WARNING_TAIL,
  };
  EXPECT_EQ(expected, rate_lines(cap));
}

TEST(core_block_rate, one_hundred_fifty_or_more)
{
  rate_env r;
  r.start(200, 30, 0);
  log_capture cap("cn:DEBUG");
  EXPECT_TRUE(r.c->check_block_rate());
  const auto lines = rate_lines(cap);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ(0u, lines[0].rfind("cn|DEBUG|blocks in the last 90 minutes: 150 (probability ", 0)) << lines[0];
  EXPECT_EQ("cn|WARNING|There were 150 or more blocks in the last 90" + WARNING_TAIL, lines[1]);
}

TEST(core_block_rate, ninety_spread_blocks_warn_nowhere)
{
  rate_env r;
  r.start(160, 60, 30);
  log_capture cap("cn:DEBUG");
  EXPECT_TRUE(r.c->check_block_rate());
  const auto lines = rate_lines(cap);
  ASSERT_EQ(5u, lines.size()) << cap.text();
  const char* minutes[] = {"90", "60", "30", "20", "10"};
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ(0u, lines[i].rfind(std::string("cn|DEBUG|blocks in the last ") + minutes[i] + " minutes: ", 0)) << lines[i];
  EXPECT_EQ(0u, cap.count("WARNING"));
}

TEST(core_block_rate, notify_program_gets_the_window)
{
  // A testnet node over a chain of version-1 blocks, so its own schedule keeps them.
  static const std::pair<std::uint8_t, std::uint64_t> version_1[] = {{1, 0}, {0, 0}};
  chain_store_env env;
  env.forks = version_1;
  env.network_folder = "testnet";
  env.builder.set_versions([](std::uint64_t) { return std::make_pair(std::uint8_t(1), std::uint8_t(1)); });
  env.write_chain(10, false, 60);
  env.clock->advance_us(7200ull * 1000000);
  const std::string out = env.dir.path + "/rate.txt";
  const std::string script = appending_script(env.dir.path, out);
  auto c = env.make_core();
  ASSERT_TRUE(c->init(parse({"--data-dir", env.data_dir(), "--testnet", "--check-updates", "disabled",
                             "--block-rate-notify", script + " %t %b %e"}),
                      nullptr, nullptr, false));
  EXPECT_EQ(TESTNET, c->get_nettype());
  c->set_target_blockchain_height(c->get_current_blockchain_height());
  log_capture cap("cn:DEBUG");
  EXPECT_TRUE(c->check_block_rate());
  for (int i = 0; i < 200 && read_file(out).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ("90 0 90\n", read_file(out)) << cap.text();
  c->deinit();
}

TEST(core_idle, factorial_values)
{
  EXPECT_EQ(1.0, factorial(0));
  EXPECT_EQ(1.0, factorial(1));
  EXPECT_EQ(2.0, factorial(2));
  EXPECT_EQ(120.0, factorial(5));
  EXPECT_EQ(2432902008176640000.0, factorial(20));
  EXPECT_TRUE(std::isfinite(factorial(170)));
  EXPECT_TRUE(std::isinf(factorial(171)));
}
