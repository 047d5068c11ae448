// Start-up of the node core over real LMDB stores: the sync-mode table, the store
// folders, the notification programs and every refusal with its text.
#include <gtest/gtest.h>

#include "core_test_support.h"

using namespace zazorededa;
using namespace core_test;

namespace {

std::vector<std::string> errors_of(const log_capture& cap)
{
  std::vector<std::string> out;
  for (const auto& l : cap.lines())
    if (l.find("|ERROR|") != std::string::npos || l.find("|WARNING|") != std::string::npos)
      out.push_back(l);
  return out;
}

bool exists(const std::string& p) { return boost::filesystem::exists(p); }

} // namespace

TEST(core_init, db_sync_mode_table)
{
  struct row
  {
    std::string text;
    bool defaulted;
    bool ok;
    int flags;
    blockchain_db_sync_mode mode;
    std::uint64_t threshold;
    bool blocks;
  };
  const std::vector<row> rows = {
    {"fast:async:250000000bytes", true, true, 2, db_sync_mode_default, 250000000, false},
    {"fast:async:250000000bytes", false, true, 2, db_sync_mode_deferred, 250000000, false},
    {"safe:sync:100", false, true, 1, db_sync_mode_none, 1, true},
    {"safe", true, true, 1, db_sync_mode_default, 1, true},
    {"fastest", false, true, 4, db_sync_mode_deferred, 1000, true},
    {"fast:sync:0x20", false, true, 2, db_sync_mode_immediate, 32, true},
    {"fast:sync:010", false, true, 2, db_sync_mode_immediate, 8, true},
    {"fast:async:5000bytes", false, true, 2, db_sync_mode_deferred, 5000, false},
    {"fast:async:77blocks", false, true, 2, db_sync_mode_deferred, 77, true},
    {"turbo:sync", false, true, 2, db_sync_mode_immediate, 1, true},
    {"turbo", false, true, 2, db_sync_mode_default, 1, true},
    {"fast:sync", true, true, 2, db_sync_mode_default, 1, true},
    {"  fast async 12  ", false, true, 2, db_sync_mode_deferred, 12, true},
    {"fast:other", false, true, 2, db_sync_mode_deferred, 1, true},
    {"", false, true, 2, db_sync_mode_default, 1, true},
    {"fast:async:10kb", false, false, 0, db_sync_mode_default, 0, true},
    {"fast::async", false, false, 0, db_sync_mode_default, 0, true},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.text + (r.defaulted ? " (defaulted)" : ""));
    log_capture cap("cn:DEBUG");
    core::db_sync_settings s;
    ASSERT_EQ(r.ok, core::parse_db_sync_mode(r.text, r.defaulted, s));
    if (!r.ok)
    {
      const std::string bad = r.text == "fast::async" ? "async" : "10kb";
      EXPECT_EQ(1u, cap.count("cn|ERROR|Invalid db sync mode: " + bad));
      continue;
    }
    EXPECT_EQ(r.flags, s.db_flags);
    EXPECT_EQ(r.mode, s.sync_mode);
    EXPECT_EQ(r.threshold, s.sync_threshold);
    EXPECT_EQ(r.blocks, s.sync_on_blocks);
  }
  log_capture cap("cn:DEBUG");
  core::db_sync_settings s;
  ASSERT_TRUE(core::parse_db_sync_mode("fast:sync:9:x", false, s));
  const std::vector<std::string> words = {"cn|DEBUG|option: fast", "cn|DEBUG|option: sync", "cn|DEBUG|option: 9",
                                          "cn|DEBUG|option: x"};
  EXPECT_EQ(words, cap.lines());
}

TEST(core_init, sync_mode_and_salvage_reach_the_store)
{
  chain_store_env env;
  env.write_chain(3);
  {
    started_core c(env);
    EXPECT_EQ(2, c->get_db_sync_settings().db_flags);
    EXPECT_EQ(db_sync_mode_default, c->get_db_sync_settings().sync_mode);
    EXPECT_EQ(250000000u, c->get_db_sync_settings().sync_threshold);
    EXPECT_FALSE(c->get_db_sync_settings().sync_on_blocks);
    EXPECT_EQ(4u, c->get_current_blockchain_height());
  }
  {
    started_core c(env, {"--db-sync-mode", "safe"});
    EXPECT_EQ(1, c->get_db_sync_settings().db_flags);
    EXPECT_EQ(db_sync_mode_none, c->get_db_sync_settings().sync_mode);
  }
  // Salvage is added to whatever the mode asks; whether the store can open a previous
  // snapshot of this chain is its own business.
  for (const std::string mode : {"safe", "fast", "fastest"})
  {
    auto c = env.make_core();
    c->init(parse(env.args({"--db-sync-mode", mode, "--db-salvage"})), &env.options, nullptr, false);
    const int base = mode == "safe" ? 1 : mode == "fast" ? 2 : 4;
    EXPECT_EQ(base | 16, c->get_db_sync_settings().db_flags) << mode;
    c->deinit();
  }
  {
    log_capture cap("cn:ERROR");
    auto c = env.make_core();
    EXPECT_FALSE(c->init(parse(env.args({"--db-sync-mode", "fast:async:10kb"})), &env.options, nullptr, false));
    EXPECT_EQ(std::vector<std::string>{"cn|ERROR|Invalid db sync mode: 10kb"}, errors_of(cap));
  }
}

TEST(core_init, store_folders)
{
  // From test options: the data directory, then "fake", then the store's name.
  {
    chain_store_env env;
    env.write_chain(2);
    log_capture cap("global:INFO");
    started_core c(env);
    EXPECT_TRUE(cap.has("global|INFO|Loading blockchain from folder " + env.data_dir() + "/fake/lmdb ..."));
    EXPECT_EQ(3u, c->get_current_blockchain_height());
    EXPECT_EQ(FAKECHAIN, c->get_nettype());
  }
  // With "regtest" the data directory already ends in "fake".
  {
    store_test::temp_dir dir;
    log_capture cap("global:INFO,cn:ERROR");
    core c(nullptr);
    c.init(parse({"--data-dir", dir.path, "--regtest", "--check-updates", "disabled"}), nullptr, nullptr, false);
    EXPECT_TRUE(cap.has("global|INFO|Loading blockchain from folder " + dir.path + "/fake/lmdb ...")) << cap.text();
    EXPECT_TRUE(exists(dir.path + "/fake/lmdb"));
    EXPECT_FALSE(exists(dir.path + "/fake/fake"));
    c.deinit();
  }
}

TEST(core_init, fake_chain_is_removed_unless_kept)
{
  chain_store_env env;
  env.write_chain(4);
  const std::string data_file = env.store_folder() + "/data.mdb";
  const auto before = boost::filesystem::file_size(data_file);
  {
    started_core c(env); // keeps it
    EXPECT_EQ(5u, c->get_current_blockchain_height());
  }
  // Without --keep-fakechain the old chain is gone before the store opens.
  auto c = env.make_core();
  std::vector<std::string> args = {"--data-dir", env.data_dir(), "--check-updates", "disabled"};
  const bool started = c->init(parse(args), &env.options, nullptr, false);
  // A new chain starts with its own genesis.
  ASSERT_TRUE(started);
  EXPECT_EQ(1u, c->get_current_blockchain_height());
  c->deinit();
  c.reset();
  DeradizeraRADI reopened(true);
  reopened.open(env.store_folder(), STORE_OPEN_FAST);
  EXPECT_LE(reopened.height(), 1u);
  reopened.close();
  EXPECT_GT(before, 0u);
}

TEST(core_init, regtest_with_another_network_touches_nothing)
{
  for (const char* other : {"--testnet", "--stagenet"})
  {
    SCOPED_TRACE(other);
    store_test::temp_dir dir;
    const std::string net = std::string(other).substr(2);
    // An existing chain of that network, which a fake-chain start would delete.
    const std::string folder = dir.path + "/" + net + "/lmdb";
    boost::filesystem::create_directories(folder);
    write_file(folder + "/data.mdb", "chain of " + net);
    log_capture cap("cn:ERROR,global:INFO");
    core c(nullptr);
    EXPECT_FALSE(c.init(parse({"--data-dir", dir.path, "--regtest", other}), nullptr, nullptr, false));
    EXPECT_EQ(std::vector<std::string>{"cn|ERROR|More than one network type argument was specified"}, cap.lines());
    EXPECT_EQ("chain of " + net, read_file(folder + "/data.mdb"));
  }
}

TEST(core_init, refusals_before_the_store)
{
  // A data directory that cannot be made.
  {
    store_test::temp_dir dir;
    write_file(dir.path + "/file", "x");
    log_capture cap("cn:ERROR");
    core c(nullptr);
    zazorededa::test_options opts;
    opts.hard_forks = default_forks();
    EXPECT_FALSE(c.init(parse({"--data-dir", dir.path + "/file/sub"}), &opts, nullptr, false));
    EXPECT_EQ(std::vector<std::string>{"cn|ERROR|Failed to create directory " + dir.path + "/file/sub/fake"},
              cap.lines());
  }
  // An old-style chain file of any kind.
  for (bool as_folder : {false, true})
  {
    store_test::temp_dir dir;
    boost::filesystem::create_directories(dir.path + "/fake");
    if (as_folder)
      boost::filesystem::create_directories(dir.path + "/fake/blockchain.bin");
    else
      write_file(dir.path + "/fake/blockchain.bin", "old");
    log_capture cap("cn:WARNING");
    core c(nullptr);
    zazorededa::test_options opts;
    opts.hard_forks = default_forks();
    EXPECT_FALSE(c.init(parse({"--data-dir", dir.path}), &opts, nullptr, false));
    const std::vector<std::string> expected = {
      "cn|WARNING|Found old-style blockchain.bin in " + dir.path + "/fake",
      "cn|WARNING|Pellar now uses a new format. You can either remove blockchain.bin to start syncing",
      "cn|WARNING|the blockchain anew, or use pellar-blockchain-export and pellar-blockchain-import to",
      "cn|WARNING|convert your existing blockchain.bin to the new format. See README.md for instructions.",
    };
    EXPECT_EQ(expected, cap.lines());
    EXPECT_FALSE(exists(dir.path + "/fake/lmdb"));
  }
}

TEST(core_init, store_that_does_not_open)
{
  chain_store_env env;
  boost::filesystem::create_directories(env.store_folder());
  write_file(env.store_folder() + "/data.mdb", std::string(8192, 'z'));
  log_capture cap("cn:ERROR");
  auto c = env.make_core();
  EXPECT_FALSE(c->init(parse(env.args()), &env.options, nullptr, false));
  const auto lines = errors_of(cap);
  ASSERT_EQ(1u, lines.size()) << cap.text();
  EXPECT_EQ(0u, lines[0].rfind("cn|ERROR|Error opening database: ", 0)) << lines[0];
}

TEST(core_init, later_refusals_and_warnings)
{
  chain_store_env env;
  env.write_chain(2);
  {
    log_capture cap("cn:ERROR");
    auto c = env.make_core();
    EXPECT_FALSE(c->init(parse(env.args({"--check-updates", "sometimes"})), &env.options, nullptr, true));
    EXPECT_EQ(std::vector<std::string>{"cn|ERROR|Invalid argument to --check-updates: sometimes"}, errors_of(cap));
    c->deinit();
  }
  // Without DNS the value is not looked at: level 0.
  {
    log_capture cap("cn:ERROR");
    started_core c(env, {"--check-updates", "sometimes"});
    EXPECT_EQ(0, c->get_check_updates_level());
    EXPECT_TRUE(errors_of(cap).empty()) << cap.text();
  }
  for (const auto& level : std::vector<std::pair<std::string, int>>{{"disabled", 0}, {"notify", 1}, {"download", 2},
                                                                     {"update", 3}})
  {
    auto c = env.make_core();
    ASSERT_TRUE(c->init(parse({"--data-dir", env.data_dir(), "--keep-fakechain", "--check-updates", level.first}),
                        &env.options, nullptr, true));
    EXPECT_EQ(level.second, c->get_check_updates_level()) << level.first;
    c->deinit();
  }
  {
    log_capture cap("cn:ERROR");
    started_core c(env, {"--block-sync-size", "4096"});
    EXPECT_EQ(std::vector<std::string>{"cn|ERROR|Error --block-sync-size cannot be greater than 2048"},
              errors_of(cap));
    EXPECT_EQ(4096u, c->get_configured_block_sync_size());
  }
  {
    log_capture cap("cn:ERROR");
    started_core c(env, {"--block-notify", "/no/such/program %s", "--reorg-notify", "/no/such/program",
                         "--block-rate-notify", "/no/such/program"});
    const std::vector<std::string> expected = {
      "cn|ERROR|Failed to parse block notify spec: File not found: /no/such/program",
      "cn|ERROR|Failed to parse reorg notify spec: File not found: /no/such/program",
      "cn|ERROR|Failed to parse block rate notify spec: File not found: /no/such/program",
    };
    EXPECT_EQ(expected, errors_of(cap));
  }
}

TEST(core_init, start_time_from_the_chain_clock)
{
  chain_store_env env;
  env.write_chain(1);
  env.clock->set_wall_us(1800000000ull * 1000000);
  started_core c(env);
  EXPECT_EQ(std::time_t(1800000000), c->get_start_time());
}
