// The node core's option table, the data-directory rules, the network flags and the
// command-line handling.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <iterator>

#include "common/command_line.h"
#include "common/system.h"
#include "core_test_support.h"
#include "orvik/debug_lock_sleep.h"

using namespace zazorededa;
using namespace core_test;

namespace {

struct option_row
{
  const char* name;
  const char* description;
};

// The node's own options, in registration order, with the texts the option parser shows.
const std::vector<option_row> CORE_OPTIONS = {
  {"data-dir", "Specify data directory"},
  {"test-drop-download", "For net tests: in download, discard ALL blocks instead checking/saving them (very fast)"},
  {"test-drop-download-height", "Like test-drop-download but discards only after around certain height"},
  {"testnet", "Run on testnet. The wallet must be launched with --testnet flag."},
  {"stagenet", "Run on stagenet. The wallet must be launched with --stagenet flag."},
  {"regtest", "Run in a regression testing mode."},
  {"keep-fakechain", "Don't delete any existing database when in fakechain mode."},
  {"fixed-difficulty", "Fixed difficulty used for testing."},
  {"enforce-dns-checkpointing", "checkpoints from DNS server will be enforced"},
  {"prep-blocks-threads", "Max number of threads to use when preparing block hashes in groups."},
  {"fast-block-sync", "Sync up most of the way by using embedded, known block hashes."},
  {"show-time-stats", "Show time-stats when processing blocks/txs and disk synchronization."},
  {"block-sync-size", "How many blocks to sync at once during chain synchronization (0 = adaptive)."},
  {"check-updates", "Check for new versions of pellar: [disabled|notify|download|update]"},
  {"fluffy-blocks", "Relay blocks as fluffy blocks (obsolete, now default)"},
  {"test-dbg-lock-sleep",
   "Sleep time in ms, defaults to 0 (off), used to debug before/after locking mutex. Values 100 to 1000 are good for "
   "tests."},
  {"offline", "Do not listen for peers, nor connect to any"},
  {"disable-dns-checkpoints", "Do not retrieve checkpoints from DNS"},
  {"block-download-max-size", "Set maximum size of block download queue in bytes (0 for default)"},
  {"sync-pruned-blocks", "Allow syncing from nodes with only pruned blocks"},
  {"max-txpool-weight", "Set maximum txpool weight in bytes."},
  {"block-notify", "Run a program for each new block, '%s' will be replaced by the block hash"},
  {"prune-blockchain", "Prune blockchain"},
  {"reorg-notify",
   "Run a program for each reorg, '%s' will be replaced by the split height, '%h' will be replaced by the new "
   "blockchain height, '%n' will be replaced by the number of new blocks in the new chain, and '%d' will be replaced "
   "by the number of blocks discarded from the old chain"},
  {"block-rate-notify",
   "Run a program when the block rate undergoes large fluctuations. This might be a sign of large amounts of hash "
   "rate going on and off the Pellar network, and thus be of potential interest in predicting attacks. %t will be "
   "replaced by the number of minutes for the observation window, %b by the number of blocks observed within that "
   "window, and %e by the number of blocks that was expected in that window. It is suggested that this notification "
   "is used to automatically increase the number of confirmations required before a payment is acted upon."},
  {"keep-alt-blocks", "Keep alternative blocks on restart"},
};

} // namespace

TEST(core_options, table_in_order_then_miner_then_store)
{
  const po::options_description desc = core_description();
  const auto& opts = desc.options();
  ASSERT_GE(opts.size(), CORE_OPTIONS.size() + 2);
  for (std::size_t i = 0; i < CORE_OPTIONS.size(); ++i)
  {
    SCOPED_TRACE(CORE_OPTIONS[i].name);
    EXPECT_EQ(CORE_OPTIONS[i].name, opts[i]->long_name());
    EXPECT_EQ(CORE_OPTIONS[i].description, opts[i]->description());
  }
  // The miner's options follow, then the store's two, last.
  po::options_description miner_only;
  miner::init_options(miner_only);
  for (std::size_t i = 0; i < miner_only.options().size(); ++i)
    EXPECT_EQ(miner_only.options()[i]->long_name(), opts[CORE_OPTIONS.size() + i]->long_name());
  EXPECT_EQ(CORE_OPTIONS.size() + miner_only.options().size() + 2, opts.size());
  EXPECT_EQ("db-sync-mode", opts[opts.size() - 2]->long_name());
  EXPECT_EQ("db-salvage", opts[opts.size() - 1]->long_name());
}

TEST(core_options, defaults)
{
  const po::variables_map vm = parse({});
  EXPECT_FALSE(vm["test-drop-download"].as<bool>());
  EXPECT_EQ(0u, vm["test-drop-download-height"].as<std::uint64_t>());
  EXPECT_EQ(difficulty_type(0), vm["fixed-difficulty"].as<difficulty_type>());
  EXPECT_EQ(4u, vm["prep-blocks-threads"].as<std::uint64_t>());
  EXPECT_EQ(1u, vm["fast-block-sync"].as<std::uint64_t>());
  EXPECT_EQ(0u, vm["show-time-stats"].as<std::uint64_t>());
  EXPECT_EQ(0u, vm["block-sync-size"].as<std::uint64_t>());
  EXPECT_EQ("notify", vm["check-updates"].as<std::string>());
  EXPECT_TRUE(command_line::is_arg_defaulted(vm, command_line::arg_descriptor<bool>{"fluffy-blocks", "", true}));
  EXPECT_EQ(0, vm["test-dbg-lock-sleep"].as<int>());
  EXPECT_EQ(0u, vm["block-download-max-size"].as<std::uint64_t>());
  EXPECT_EQ(648000000u, vm["max-txpool-weight"].as<std::uint64_t>());
  EXPECT_EQ("", vm["block-notify"].as<std::string>());
  EXPECT_EQ("", vm["reorg-notify"].as<std::string>());
  EXPECT_EQ("", vm["block-rate-notify"].as<std::string>());
  for (const char* flag : {"testnet", "stagenet", "regtest", "keep-fakechain", "enforce-dns-checkpointing", "offline",
                           "disable-dns-checkpoints", "sync-pruned-blocks", "prune-blockchain", "keep-alt-blocks"})
    EXPECT_FALSE(vm[flag].as<bool>()) << flag;
}

// Every yes/no option of the node, the miner and the store, with its default and form:
// "fluffy-blocks" is on by default and takes a value, the others are switches.
TEST(core_options, yes_no_options_have_their_defaults_and_forms)
{
  const struct
  {
    const char* name;
    bool on_by_default;
  } rows[] = {
    {"test-drop-download", false}, {"testnet", false}, {"stagenet", false}, {"regtest", false},
    {"keep-fakechain", false}, {"enforce-dns-checkpointing", false}, {"fluffy-blocks", true}, {"offline", false},
    {"disable-dns-checkpoints", false}, {"sync-pruned-blocks", false}, {"prune-blockchain", false},
    {"keep-alt-blocks", false}, {"bg-mining-enable", false}, {"bg-mining-ignore-battery", false},
    {"db-salvage", false},
  };
  // The table names every yes/no option registered.
  const po::options_description desc = core_description();
  std::size_t registered = 0;
  for (const auto& o : desc.options())
    if (dynamic_cast<const po::typed_value<bool>*>(o->semantic().get()))
    {
      ++registered;
      EXPECT_TRUE(std::any_of(std::begin(rows), std::end(rows),
                              [&](const auto& r) { return o->long_name() == r.name; }))
        << o->long_name();
    }
  EXPECT_EQ(std::size(rows), registered);

  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.name);
    const std::string name = std::string("--") + r.name;
    EXPECT_EQ(r.on_by_default, parse({})[r.name].as<bool>());
    EXPECT_TRUE(parse({name})[r.name].as<bool>());
    if (r.on_by_default)
    {
      EXPECT_FALSE(parse({name + "=0"})[r.name].as<bool>());
      const po::variables_map vm = parse({name + "=1"});
      EXPECT_TRUE(vm[r.name].as<bool>());
      EXPECT_FALSE(vm[r.name].defaulted());
    }
    else
      EXPECT_THROW(parse({name + "=1"}), po::error);
  }
}

TEST(core_options, fixed_difficulty_takes_128_bits)
{
  struct row
  {
    const char* value;
    bool taken;
    difficulty_type read;
  };
  const row rows[] = {
    {"340282366920938463463374607431768211455", true, ~difficulty_type(0)},
    {"18446744073709551616", true, difficulty_type(1) << 64},
    {"0", true, 0},
    {"1", true, 1},
    // Past 2^128 - 1, a word, and what a minus would wrap to 2^128 - 1 or to small values.
    {"340282366920938463463374607431768211456", false, 0},
    {"12x", false, 0},
    {"abc", false, 0},
    {"-1", false, 0},
    {"-0", false, 0},
    {"-340282366920938463463374607431768211455", false, 0},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.value);
    if (!r.taken)
    {
      EXPECT_THROW(parse({"--fixed-difficulty", r.value}), po::invalid_option_value);
      EXPECT_THROW(parse({std::string("--fixed-difficulty=") + r.value}), po::invalid_option_value);
      continue;
    }
    const po::variables_map vm = parse({"--fixed-difficulty", r.value});
    EXPECT_TRUE(vm["fixed-difficulty"].as<difficulty_type>() == r.read);
  }
}

// Every number option of the node, its miner and its store, found from the registrations:
// each whose value "5" is held as a number refuses a word, and an unsigned one a minus, as the
// wallet's do. A signed one keeps its negatives (the lock sleep reads them as off).
TEST(core_options, every_number_option_refuses_a_minus_and_a_word)
{
  const po::options_description desc = core_description();
  std::vector<std::pair<std::string, bool>> numbers;
  for (const auto& option : desc.options())
  {
    boost::any probe;
    try
    {
      option->semantic()->parse(probe, {"5"}, true);
    }
    catch (const std::exception&)
    {
      continue;
    }
    const std::type_info& held = probe.type();
    if (held == typeid(int) || held == typeid(std::int64_t))
      numbers.emplace_back(option->long_name(), true);
    else if (held == typeid(std::uint32_t) || held == typeid(std::uint64_t) || held == typeid(std::uint16_t) ||
             held == typeid(std::uint8_t) || held == typeid(difficulty_type))
      numbers.emplace_back(option->long_name(), false);
  }
  // The node's own, the miner's and the store's: a walk that found few proves nothing.
  ASSERT_GE(numbers.size(), 9u);
  for (const char* unsigned_one : {"fixed-difficulty", "max-txpool-weight", "mining-threads", "bg-mining-idle-threshold"})
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), std::make_pair(std::string(unsigned_one), false)),
              numbers.end())
      << unsigned_one;
  for (const auto& [name, signed_value] : numbers)
  {
    SCOPED_TRACE(name);
    std::vector<std::string> refused = {"abc", "- 1", "5x"};
    if (!signed_value)
      refused.insert(refused.end(), {"-1", "-0", "-18446744073709551615"});
    for (const std::string& value : refused)
    {
      EXPECT_THROW(parse({"--" + name, value}), po::invalid_option_value) << value;
      EXPECT_THROW(parse({"--" + name + "=" + value}), po::invalid_option_value) << value;
    }
    EXPECT_NO_THROW(parse({"--" + name, "5"}));
    if (signed_value)
    {
      EXPECT_NO_THROW(parse({"--" + name, "-1"}));
    }
  }
}

TEST(core_options, network_type_from_flags)
{
  struct row
  {
    std::vector<std::string> args;
    bool throws;
    network_type expected;
  };
  const std::vector<row> rows = {
    {{}, false, MAINNET},
    {{"--testnet"}, false, TESTNET},
    {{"--stagenet"}, false, STAGENET},
    {{"--regtest"}, false, FAKECHAIN},
    {{"--testnet", "--stagenet"}, true, MAINNET},
    {{"--testnet", "--regtest"}, true, MAINNET},
    {{"--stagenet", "--regtest"}, true, MAINNET},
    {{"--testnet", "--stagenet", "--regtest"}, true, MAINNET},
  };
  for (const row& r : rows)
  {
    const po::variables_map vm = parse(r.args);
    if (r.throws)
    {
      try
      {
        core::get_network_type_from_args(vm);
        ADD_FAILURE() << "no exception";
      }
      catch (const std::runtime_error& e)
      {
        EXPECT_STREQ("More than one network type argument was specified", e.what());
      }
    }
    else
      EXPECT_EQ(r.expected, core::get_network_type_from_args(vm));
  }
}

TEST(core_options, data_dir_gets_the_network_folder)
{
  const std::string home_default = tools::get_default_data_dir();
  struct row
  {
    std::vector<std::string> args;
    std::string dir;
  };
  const std::vector<row> rows = {
    {{"--data-dir", "/x"}, "/x"},
    {{"--data-dir", "/x", "--stagenet"}, "/x/stagenet"},
    {{"--data-dir", "/x", "--testnet"}, "/x/testnet"},
    {{"--data-dir", "/x", "--regtest"}, "/x/fake"},
    {{}, home_default},
    {{"--testnet"}, home_default + "/testnet"},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.dir);
    const po::variables_map vm = parse(r.args);
    core c(nullptr);
    ASSERT_TRUE(c.handle_command_line(vm));
    EXPECT_EQ(r.dir, c.get_data_dir());
  }
}

TEST(core_options, mainnet_installs_checkpoints_and_their_file)
{
  {
    core c(nullptr);
    ASSERT_TRUE(c.handle_command_line(parse({"--data-dir", "/x"})));
    EXPECT_EQ(MAINNET, c.get_nettype());
    EXPECT_EQ("/x/checkpoints.json", c.get_checkpoints_file_path());
    checkpoints expected;
    ASSERT_TRUE(expected.init_default_checkpoints(MAINNET));
    EXPECT_EQ(expected.get_points(), c.get_checkpoints().get_points());
  }
  for (const char* net : {"--testnet", "--stagenet"})
  {
    core c(nullptr);
    ASSERT_TRUE(c.handle_command_line(parse({"--data-dir", "/x", net})));
    EXPECT_EQ("", c.get_checkpoints_file_path()) << net;
    EXPECT_TRUE(c.get_checkpoints().get_points().empty());
  }
}

TEST(core_options, set_checkpoints_copies_both_tables)
{
  core c(nullptr);
  checkpoints points;
  const std::string h(64, 'a');
  ASSERT_TRUE(points.add_checkpoint(10, h, "0x100"));
  c.set_checkpoints(std::move(points));
  EXPECT_EQ(1u, c.get_checkpoints().get_points().size());
  EXPECT_EQ(1u, c.get_checkpoints().get_difficulty_points().size());
  // The given object keeps its tables.
  EXPECT_EQ(1u, points.get_points().size());
}

TEST(core_options, command_line_settings)
{
  {
    log_capture cap("cn:WARNING");
    core c(nullptr);
    ASSERT_TRUE(c.handle_command_line(parse({"--data-dir", "/x", "--testnet"})));
    EXPECT_FALSE(cap.has("fluffy-blocks"));
    EXPECT_TRUE(c.get_test_drop_download());
    EXPECT_FALSE(c.offline());
  }
  {
    log_capture cap("cn:WARNING");
    core c(nullptr);
    ASSERT_TRUE(c.handle_command_line(parse({"--data-dir", "/x", "--testnet", "--fluffy-blocks", "--offline",
                                             "--test-drop-download", "--test-dbg-lock-sleep", "7"})));
    const std::vector<std::string> expected = {"cn|WARNING|fluffy-blocks is obsolete, it is now default"};
    EXPECT_EQ(expected, cap.lines());
    EXPECT_FALSE(c.get_test_drop_download());
    EXPECT_TRUE(c.offline());
    EXPECT_EQ(7u, orvik::debug::g_test_dbg_lock_sleep.load());
  }
  for (const char* given : {"--fluffy-blocks=1", "--fluffy-blocks=0"})
  {
    log_capture cap("cn:WARNING");
    core c(nullptr);
    ASSERT_TRUE(c.handle_command_line(parse({"--data-dir", "/x", "--testnet", given})));
    const std::vector<std::string> expected = {"cn|WARNING|fluffy-blocks is obsolete, it is now default"};
    EXPECT_EQ(expected, cap.lines()) << given;
  }
  {
    core c(nullptr);
    ASSERT_TRUE(c.handle_command_line(parse({"--data-dir", "/x", "--testnet", "--test-dbg-lock-sleep", "-5"})));
    EXPECT_EQ(0u, orvik::debug::g_test_dbg_lock_sleep.load());
  }
}

TEST(core_options, drop_download_height_limit)
{
  chain_store_env env;
  env.write_chain(10); // 11 blocks
  started_core c(env, {"--test-drop-download-height", "10"});
  EXPECT_EQ(11u, c->get_current_blockchain_height());
  EXPECT_FALSE(c->get_test_drop_download_height()); // 10 < 11
  c->test_drop_download_height(11);
  EXPECT_TRUE(c->get_test_drop_download_height());
  c->test_drop_download_height(0);
  EXPECT_TRUE(c->get_test_drop_download_height());
}

TEST(core_options, protocol_and_small_state)
{
  recording_protocol p;
  core c(nullptr);
  EXPECT_FALSE(c.is_synchronized());
  c.set_zazorededa_protocol(&p);
  EXPECT_FALSE(c.is_synchronized());
  p.synchronized = true;
  EXPECT_TRUE(c.is_synchronized());
  c.set_zazorededa_protocol(nullptr);
  EXPECT_FALSE(c.is_synchronized());
  EXPECT_EQ(0u, c.get_target_blockchain_height());
  c.set_target_blockchain_height(1234);
  EXPECT_EQ(1234u, c.get_target_blockchain_height());
  EXPECT_EQ(UNDEFINED, c.get_nettype());
  EXPECT_TRUE(c.load_state_data());
  // Nothing runs yet: stopping only stops the miner and cancels the manager.
  c.stop();
}
