// Miner configuration and control: options, the extra-messages and index files,
// start and stop, pauses, the idle timers and the hash-rate merge.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <boost/filesystem.hpp>
#include <boost/program_options.hpp>

#include "address_samples.h"
#include "log_capture.h"
#include "manual_chain_clock.h"
#include "miner_test_support.h"
#include "orvik/string_encoding.h"

namespace {

namespace po = boost::program_options;
namespace fs = boost::filesystem;
using namespace miner_testing;
using zazorededa::miner;

struct temp_dir
{
  fs::path path;
  temp_dir() : path(fs::temp_directory_path() / fs::unique_path("tavrel-miner-%%%%%%%%")) { fs::create_directories(path); }
  ~temp_dir()
  {
    boost::system::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string file(const std::string& name, const std::string& content) const
  {
    const fs::path p = path / name;
    std::ofstream(p.string(), std::ios::binary) << content;
    return p.string();
  }
  std::string read(const std::string& name) const
  {
    std::ifstream in((path / name).string(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

po::variables_map parse(const std::vector<std::string>& args)
{
  po::options_description desc;
  miner::init_options(desc);
  std::vector<const char*> argv{"node"};
  for (const auto& a : args)
    argv.push_back(a.c_str());
  po::variables_map vm;
  po::store(po::parse_command_line(int(argv.size()), argv.data(), desc), vm);
  po::notify(vm);
  return vm;
}

std::string b64(const std::string& s)
{
  return orvik::string_encoding::base64_encode(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// The index a JSON index file holds, read by Python's json module.
long long python_index(const std::string& path)
{
  const std::string cmd = std::string(TAVREL_PYTHON) +
                          " -c \"import json,sys; print(json.load(open(sys.argv[1]))['current_extra_message_index'])\" " +
                          path;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p)
    return -1;
  long long v = -1;
  if (std::fscanf(p, "%lld", &v) != 1)
    v = -1;
  ::pclose(p);
  return v;
}

struct miner_rig
{
  template_handler handler;
  recording_hasher hasher;
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  miner m{&handler, hasher.callback(), clock};
  miner_rig()
  {
    handler.m_miner = &m;
    hasher.m_miner = &m;
  }
};

const zazorededa::account_public_address& address()
{
  static const zazorededa::account_public_address a = address_samples::sample_address();
  return a;
}

} // namespace

TEST(miner_config, options_are_declared_without_parser_defaults)
{
  po::options_description desc;
  miner::init_options(desc);
  const char* names[] = {"extra-messages-file",      "start-mining",
                         "mining-threads",           "bg-mining-enable",
                         "bg-mining-ignore-battery", "bg-mining-min-idle-interval",
                         "bg-mining-idle-threshold", "bg-mining-miner-target"};
  ASSERT_EQ(8u, desc.options().size());
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(names[i], desc.options()[i]->long_name());
  const po::variables_map vm = parse({});
  for (const char* n : names)
  {
    const bool is_switch = std::string(n) == "bg-mining-enable" || std::string(n) == "bg-mining-ignore-battery";
    EXPECT_EQ(is_switch ? 1u : 0u, vm.count(n)) << n; // switches read false instead
  }
  EXPECT_FALSE(vm["bg-mining-enable"].as<bool>());
  EXPECT_EQ("Specify file for extra messages to include into coinbase transactions",
            desc.find("extra-messages-file", false).description());
  EXPECT_EQ("if true, assumes plugged in when unable to query system power status",
            desc.find("bg-mining-ignore-battery", false).description());
}

TEST(miner_config, extra_messages_file_gives_one_slot_per_line)
{
  temp_dir d;
  const std::string path = d.file("messages.txt", b64("ABC") + "\n\n" + b64("0") + "\n");
  d.file("miner_conf.json", "{}");
  miner_rig r;
  log_capture cap("miner:INFO");
  ASSERT_TRUE(r.m.init(parse({"--extra-messages-file", path}), zazorededa::MAINNET));
  EXPECT_EQ((std::vector<std::string>{"ABC", "", "", ""}), r.m.get_extra_messages());
  EXPECT_EQ(0u, r.m.get_extra_message_index()); // the key is absent: the index stays 0
  EXPECT_EQ(d.path.string(), r.m.get_config_folder());
  EXPECT_EQ(1u, cap.count("miner|INFO|Loaded 4 extra messages, current index 0"));

  const std::string padded = d.file("padded.txt", " \t" + b64("ABC") + "\t  \r\n" + b64("xyz!"));
  miner_rig r2;
  ASSERT_TRUE(r2.m.init(parse({"--extra-messages-file", padded}), zazorededa::MAINNET));
  EXPECT_EQ((std::vector<std::string>{"ABC", "xyz!"}), r2.m.get_extra_messages());
}

TEST(miner_config, index_file_refusals)
{
  temp_dir d;
  const std::string path = d.file("m.txt", b64("one") + "\n" + b64("two") + "\n" + b64("three"));
  const std::string conf = (d.path / "miner_conf.json").string();
  struct row
  {
    const char* content; // nullptr: no index file
    bool ok;
    std::uint64_t index;
    const char* line;
  };
  const row rows[] = {
    {nullptr, false, 0, nullptr},
    {"not json", false, 0, nullptr},
    {"{\"current_extra_message_index\": 2}", true, 2, nullptr},
    {"{\"other\": 5}", true, 0, nullptr},
    {"{\"current_extra_message_index\": true}", false, 0, "miner|ERROR|Exception on unserializing: WRONG DATA CONVERSION: from type="},
    {"{\"current_extra_message_index\": 1.5}", false, 0, "miner|ERROR|Exception on unserializing: WRONG DATA CONVERSION: from type="},
    {"{\"current_extra_message_index\": {}}", false, 0, "miner|ERROR|Exception on unserializing: WRONG DATA CONVERSION: from type="},
  };
  for (const row& rw : rows)
  {
    fs::remove(conf);
    if (rw.content)
      d.file("miner_conf.json", rw.content);
    miner_rig r;
    log_capture cap("miner:ERROR");
    EXPECT_EQ(rw.ok, r.m.init(parse({"--extra-messages-file", path}), zazorededa::MAINNET))
      << (rw.content ? rw.content : "(none)");
    if (rw.ok)
    {
      EXPECT_EQ(rw.index, r.m.get_extra_message_index());
    }
    else
    {
      EXPECT_EQ(1u, cap.count("miner|ERROR|Failed to load data from " + conf)) << (rw.content ? rw.content : "");
    }
    if (rw.line)
    {
      EXPECT_EQ(1u, cap.count(rw.line)) << rw.content;
    }
  }
  miner_rig r;
  log_capture cap("miner:ERROR");
  const std::string missing = (d.path / "absent.txt").string();
  EXPECT_FALSE(r.m.init(parse({"--extra-messages-file", missing}), zazorededa::MAINNET));
  EXPECT_EQ(1u, cap.count("miner|ERROR|Failed to load file with extra messages: " + missing));
}

TEST(miner_config, a_bare_file_name_keeps_the_index_file_beside_it)
{
  temp_dir d;
  d.file("bare.txt", b64("slot0") + "\n" + b64("slot1"));
  d.file("miner_conf.json", "{\"current_extra_message_index\": 0}");
  const bool root_had_one = fs::exists("/miner_conf.json");
  char old_cwd[4096];
  ASSERT_TRUE(::getcwd(old_cwd, sizeof old_cwd));
  ASSERT_EQ(0, ::chdir(d.path.c_str()));
  {
    miner_rig r;
    r.handler.m_stop_after_found = true;
    r.hasher.m_mode = recording_hasher::mode::always;
    const bool ok = r.m.init(parse({"--extra-messages-file", "bare.txt"}), zazorededa::MAINNET);
    EXPECT_TRUE(ok);
    EXPECT_EQ(".", r.m.get_config_folder());
    if (ok)
    {
      ASSERT_TRUE(r.m.start(address(), 1));
      EXPECT_TRUE(wait_until([&] { return r.handler.found_count() >= 1; }));
      r.m.stop();
      EXPECT_EQ(1, python_index((d.path / "miner_conf.json").string()));
      EXPECT_EQ(root_had_one, fs::exists("/miner_conf.json"));
    }
  }
  ASSERT_EQ(0, ::chdir(old_cwd));
}

TEST(miner_config, start_mining_address_and_background_settings)
{
  const std::string main_addr = zazorededa::get_account_address_as_str(zazorededa::MAINNET, false, address());
  const std::string sub_addr = zazorededa::get_account_address_as_str(zazorededa::MAINNET, true, address());
  {
    miner_rig r;
    log_capture cap("miner:ERROR");
    EXPECT_FALSE(r.m.init(parse({"--start-mining", sub_addr}), zazorededa::MAINNET));
    EXPECT_EQ(1u, cap.count("miner|ERROR|Target account address " + sub_addr +
                            " has wrong format, starting daemon canceled"));
    EXPECT_FALSE(r.m.init(parse({"--start-mining", "nonsense"}), zazorededa::MAINNET));
    EXPECT_FALSE(r.m.init(parse({"--start-mining", main_addr}), zazorededa::TESTNET));
  }
  {
    miner_rig r;
    EXPECT_TRUE(r.m.init(parse({"--start-mining", main_addr}), zazorededa::MAINNET));
    EXPECT_EQ(1u, r.m.get_threads_count());
    EXPECT_TRUE(r.m.get_mining_address() == address());
    EXPECT_FALSE(r.m.is_mining());
  }
  {
    miner_rig r;
    EXPECT_TRUE(r.m.init(parse({"--start-mining", main_addr, "--mining-threads", "3"}), zazorededa::MAINNET));
    EXPECT_EQ(3u, r.m.get_threads_count());
  }
  {
    miner_rig r;
    EXPECT_TRUE(r.m.init(parse({"--mining-threads", "3"}), zazorededa::MAINNET));
    EXPECT_EQ(0u, r.m.get_threads_count());
  }
  struct row
  {
    std::vector<std::string> args;
    std::uint64_t idle_seconds;
    unsigned threshold, target;
  };
  const row rows[] = {
    {{}, 10, 90, 40},
    {{"--bg-mining-idle-threshold", "100"}, 10, 90, 40},
    {{"--bg-mining-idle-threshold", "300"}, 10, 90, 40},
    {{"--bg-mining-idle-threshold", "99"}, 10, 99, 40},
    {{"--bg-mining-idle-threshold", "0"}, 10, 0, 40},
    {{"--bg-mining-miner-target", "0"}, 10, 90, 40},
    {{"--bg-mining-miner-target", "101"}, 10, 90, 40},
    {{"--bg-mining-miner-target", "356"}, 10, 90, 40},
    {{"--bg-mining-miner-target", "100"}, 10, 90, 100},
    {{"--bg-mining-min-idle-interval", "5"}, 10, 90, 40},
    {{"--bg-mining-min-idle-interval", "3601"}, 10, 90, 40},
    {{"--bg-mining-min-idle-interval", "3600"}, 3600, 90, 40},
  };
  for (const row& rw : rows)
  {
    miner_rig r;
    EXPECT_TRUE(r.m.init(parse(rw.args), zazorededa::MAINNET));
    EXPECT_EQ(rw.idle_seconds, r.m.get_min_idle_seconds());
    EXPECT_EQ(rw.threshold, r.m.get_idle_threshold());
    EXPECT_EQ(rw.target, r.m.get_mining_target());
    EXPECT_FALSE(r.m.get_is_background_mining_enabled());
  }
  miner_rig r;
  EXPECT_TRUE(r.m.init(parse({"--bg-mining-enable", "--bg-mining-ignore-battery"}), zazorededa::MAINNET));
  EXPECT_TRUE(r.m.get_is_background_mining_enabled());
  EXPECT_TRUE(r.m.get_ignore_battery());
  // The setters themselves.
  EXPECT_FALSE(r.m.set_min_idle_seconds(9));
  EXPECT_FALSE(r.m.set_min_idle_seconds(3601));
  EXPECT_TRUE(r.m.set_min_idle_seconds(10));
  EXPECT_FALSE(r.m.set_idle_threshold(100));
  EXPECT_FALSE(r.m.set_mining_target(0));
  EXPECT_FALSE(r.m.set_mining_target(101));
  EXPECT_EQ(90u, r.m.get_idle_threshold());
  EXPECT_EQ(40u, r.m.get_mining_target());
}

TEST(miner_control, templates_carry_the_indexed_extra_message)
{
  temp_dir d;
  const std::string path = d.file("m.txt", b64("one") + "\n" + b64("two") + "\n" + b64("three"));
  for (std::uint64_t index : {0u, 2u, 3u, 7u})
  {
    d.file("miner_conf.json", "{\"current_extra_message_index\": " + std::to_string(index) + "}");
    miner_rig r;
    ASSERT_TRUE(r.m.init(parse({"--extra-messages-file", path}), zazorededa::MAINNET));
    r.hasher.m_mode = recording_hasher::mode::never;
    r.m.pause();
    ASSERT_TRUE(r.m.start(address(), 1));
    r.m.stop();
    r.m.resume();
    ASSERT_EQ(1u, r.handler.m_extra_nonces.size());
    const char* want[] = {"one", "two", "three"};
    EXPECT_EQ(index < 3 ? want[index] : "", r.handler.m_extra_nonces[0]) << index;
  }
}

TEST(miner_control, found_blocks_advance_and_save_the_index)
{
  temp_dir d;
  const std::string path = d.file("m.txt", b64("one") + "\n" + b64("two") + "\n" + b64("three"));
  const std::string conf = (d.path / "miner_conf.json").string();
  d.file("miner_conf.json", "{\"current_extra_message_index\": 0}");
  {
    miner_rig r;
    ASSERT_TRUE(r.m.init(parse({"--extra-messages-file", path}), zazorededa::MAINNET));
    r.handler.m_stop_after_found = true;
    r.hasher.m_mode = recording_hasher::mode::always;
    log_capture cap("global:INFO");
    ASSERT_TRUE(r.m.start(address(), 1));
    // The find is recorded before the miner asks for the next template: wait for both.
    ASSERT_TRUE(wait_until([&] { return r.handler.found_count() >= 1 && r.handler.m_templates >= 2; }));
    r.m.stop();
    EXPECT_EQ(1u, r.m.get_extra_message_index());
    EXPECT_EQ(1, python_index(conf));
    EXPECT_FALSE(fs::exists(conf + ".new"));
    // The template after the find carries the next message.
    ASSERT_EQ(2u, r.handler.m_extra_nonces.size());
    EXPECT_EQ("one", r.handler.m_extra_nonces[0]);
    EXPECT_EQ("two", r.handler.m_extra_nonces[1]);
    const zazorededa::block& found = r.handler.m_found[0];
    std::ostringstream id;
    orvik::to_hex::formatted(id, orvik::as_byte_span(zazorededa::get_block_hash(found)));
    EXPECT_EQ(1u, cap.count("global|INFO|Found block " + id.str() + " at height 42 for difficulty: 2"));
    EXPECT_EQ(1u, cap.count("global|INFO|Miner thread was started [0]"));
    EXPECT_EQ(1u, cap.count("global|INFO|Miner thread stopped [0]"));
  }
  // Refused, or accepted off the main chain: index and file stay as they were.
  for (bool accept : {false, true})
  {
    d.file("miner_conf.json", "{\"current_extra_message_index\": 1}");
    const std::string before = d.read("miner_conf.json");
    miner_rig r;
    ASSERT_TRUE(r.m.init(parse({"--extra-messages-file", path}), zazorededa::MAINNET));
    r.handler.m_stop_after_found = true;
    r.handler.m_accept_blocks = accept;
    r.handler.m_added_to_main = false;
    r.hasher.m_mode = recording_hasher::mode::always;
    ASSERT_TRUE(r.m.start(address(), 1));
    ASSERT_TRUE(wait_until([&] { return r.handler.found_count() >= 1; }));
    r.m.stop();
    EXPECT_EQ(1u, r.m.get_extra_message_index());
    EXPECT_EQ(before, d.read("miner_conf.json"));
  }
}

TEST(miner_control, start_stop_and_restart)
{
  miner_rig r;
  r.hasher.m_mode = recording_hasher::mode::never;
  {
    log_capture cap("miner:TRACE");
    EXPECT_TRUE(r.m.stop()); // never started
    EXPECT_EQ(1u, cap.count("miner|TRACE|Not mining - nothing to stop"));
    for (const auto& l : cap.lines())
      EXPECT_NE(std::string::npos, l.find("|TRACE|")) << l;
  }
  {
    log_capture cap("miner:INFO,global:INFO");
    ASSERT_TRUE(r.m.start(address(), 0));
    EXPECT_EQ(1u, r.m.get_threads_count());
    EXPECT_EQ(1u, cap.count("miner|INFO|Mining has started, autodetecting optimal number of threads, good luck!"));
    EXPECT_FALSE(r.m.start(address(), 2));
    EXPECT_EQ(1u, cap.count("miner|ERROR|Starting miner but it's already started"));
    EXPECT_TRUE(wait_until([&] { return r.hasher.m_calls > 0; }));
    EXPECT_TRUE(r.m.is_mining());
    EXPECT_TRUE(r.m.stop());
    EXPECT_FALSE(r.m.is_mining());
    EXPECT_EQ(1u, cap.count("miner|INFO|Mining has been stopped, 1 finished"));
    EXPECT_EQ(0u, r.m.get_autodetection_sample_count());
  }
  {
    log_capture cap("miner:INFO");
    ASSERT_TRUE(r.m.start(address(), 3));
    EXPECT_EQ(1u, cap.count("miner|INFO|Mining has started with 3 threads, good luck!"));
    EXPECT_TRUE(r.m.stop());
    EXPECT_EQ(1u, cap.count("miner|INFO|Mining has been stopped, 3 finished"));
  }
}

TEST(miner_control, workers_wait_for_a_first_template)
{
  miner_rig r;
  r.handler.m_refuse_templates = true;
  log_capture cap("miner:DEBUG");
  ASSERT_TRUE(r.m.start(address(), 1));
  EXPECT_EQ(1u, cap.count("miner|ERROR|Failed to get_block_template(), stopping mining"));
  EXPECT_TRUE(wait_until([&] { return cap.count("miner|DEBUG|Block template not set yet") >= 2; }));
  for (std::uint64_t ms : r.clock->sleeps())
    EXPECT_EQ(1000u, ms);
  EXPECT_EQ(0u, r.hasher.m_calls.load());
  // A template that arrives later is picked up.
  r.handler.m_refuse_templates = false;
  r.hasher.m_mode = recording_hasher::mode::never;
  EXPECT_TRUE(r.m.on_block_chain_update());
  EXPECT_TRUE(wait_until([&] { return r.hasher.m_calls > 0; }));
  r.m.stop();
}

TEST(miner_control, on_synchronized_starts_once)
{
  miner_rig r;
  r.hasher.m_mode = recording_hasher::mode::never;
  const std::string main_addr = zazorededa::get_account_address_as_str(zazorededa::MAINNET, false, address());
  {
    miner_rig idle;
    idle.m.on_synchronized(); // init did not ask for it
    EXPECT_FALSE(idle.m.is_mining());
  }
  ASSERT_TRUE(r.m.init(parse({"--start-mining", main_addr, "--mining-threads", "2"}), zazorededa::MAINNET));
  log_capture cap("miner:INFO");
  r.m.on_synchronized();
  EXPECT_TRUE(r.m.is_mining());
  EXPECT_EQ(2u, r.m.get_threads_count());
  r.m.on_synchronized();
  EXPECT_EQ(1u, cap.count("miner|ERROR|Starting miner but it's already started"));
  EXPECT_EQ(1u, cap.count("miner|INFO|Mining has started with 2 threads, good luck!"));
  r.m.stop();
}

TEST(miner_control, pauses_nest)
{
  miner_rig r;
  r.hasher.m_mode = recording_hasher::mode::never;
  log_capture cap("miner:DEBUG");
  ASSERT_TRUE(r.m.start(address(), 2));
  ASSERT_TRUE(wait_until([&] { return r.hasher.m_calls > 10; }));
  r.m.pause();
  r.m.pause();
  r.m.resume();
  // One pass may still be under way when the pause lands.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto paused_at = r.hasher.m_calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(paused_at, r.hasher.m_calls.load());
  r.m.resume();
  EXPECT_TRUE(wait_until([&] { return r.hasher.m_calls > paused_at + 10; }));
  r.m.resume();
  EXPECT_EQ(1u, cap.count("miner|ERROR|Unexpected miner::resume() called"));
  EXPECT_EQ(1u, cap.count("miner|DEBUG|miner::pause: 0 -> 1"));
  EXPECT_EQ(1u, cap.count("miner|DEBUG|miner::pause: 1 -> 2"));
  EXPECT_EQ(1u, cap.count("miner|DEBUG|miner::resume: 2 -> 1"));
  EXPECT_EQ(1u, cap.count("miner|DEBUG|miner::resume: 1 -> 0"));
  EXPECT_EQ(1u, cap.count("miner|DEBUG|miner::resume: 0 -> -1"));
  EXPECT_EQ(1u, cap.count("miner|DEBUG|MINING PAUSED"));
  EXPECT_EQ(2u, cap.count("miner|DEBUG|MINING RESUMED")); // the extra resume lands at 0 too
  // The counter is back at 0: one pause stops the workers again.
  r.m.pause();
  EXPECT_EQ(2u, cap.count("miner|DEBUG|MINING PAUSED"));
  r.m.resume();
  r.m.stop();
}

TEST(miner_control, idle_timers_fire_once_per_interval)
{
  miner_rig r;
  r.hasher.m_mode = recording_hasher::mode::never;
  r.m.pause();
  ASSERT_TRUE(r.m.start(address(), 1));
  EXPECT_EQ(1u, r.handler.m_templates.load());
  r.m.on_idle(); // every timer fires the first time
  r.m.on_idle(); // same instant: none fires again
  EXPECT_EQ(2u, r.handler.m_templates.load());
  EXPECT_TRUE(r.m.get_recent_hash_rates().empty()); // the first merge only sets the time
  r.clock->advance_us(999999);
  r.m.on_idle();
  EXPECT_EQ(2u, r.handler.m_templates.load());
  EXPECT_TRUE(r.m.get_recent_hash_rates().empty());
  r.clock->advance_us(1000001); // 2,000,000 since the first: not more than the interval
  r.m.on_idle();
  EXPECT_TRUE(r.m.get_recent_hash_rates().empty());
  r.clock->advance_us(1);
  r.m.on_idle();
  EXPECT_EQ(1u, r.m.get_recent_hash_rates().size());
  EXPECT_EQ(2u, r.handler.m_templates.load());
  r.clock->advance_us(3000000);
  r.m.on_idle();
  EXPECT_EQ(3u, r.handler.m_templates.load());
  r.m.stop();
  r.m.resume();
  // Not mining: no template requests.
  r.clock->advance_us(6000000);
  r.m.on_idle();
  EXPECT_EQ(3u, r.handler.m_templates.load());
}

TEST(miner_control, hash_rate_keeps_nineteen_entries)
{
  miner_rig r;
  r.hasher.m_mode = recording_hasher::mode::never;
  r.hasher.m_gated = true;
  ASSERT_TRUE(r.m.start(address(), 1));
  ASSERT_TRUE(r.hasher.drain(1));
  r.m.merge_hr();
  EXPECT_TRUE(r.m.get_recent_hash_rates().empty());
  EXPECT_EQ(0u, r.m.get_speed());
  // 500 hashes in 1999 ms: 500 * 1000 / 2000.
  r.hasher.m_permits = 500;
  ASSERT_TRUE(r.hasher.drain(1));
  r.clock->advance_us(1999000);
  r.m.merge_hr();
  ASSERT_EQ(1u, r.m.get_recent_hash_rates().size());
  EXPECT_EQ(250u, r.m.get_recent_hash_rates().back());
  EXPECT_EQ(250u, r.m.get_speed());
  for (int i = 2; i < 20; ++i)
  {
    r.clock->advance_us(2000000);
    r.m.merge_hr();
  }
  EXPECT_EQ(19u, r.m.get_recent_hash_rates().size()); // after 20 merges
  r.clock->advance_us(2000000);
  r.m.merge_hr();
  EXPECT_EQ(19u, r.m.get_recent_hash_rates().size());
  EXPECT_EQ(0u, r.m.get_recent_hash_rates().front()); // 250 has been dropped
  EXPECT_EQ(0u, r.m.get_speed());
  r.m.stop();
  EXPECT_EQ(0u, r.m.get_speed());
}

TEST(miner_control, printed_hash_rate)
{
  miner_rig r;
  r.hasher.m_mode = recording_hasher::mode::never;
  r.hasher.m_gated = true;
  ASSERT_TRUE(r.m.start(address(), 1));
  ASSERT_TRUE(r.hasher.drain(1));
  r.m.merge_hr();
  r.m.do_print_hashrate(true);
  r.hasher.m_permits = 3;
  ASSERT_TRUE(r.hasher.drain(1));
  r.clock->advance_us(999000); // 3 * 1000 / 1000
  testing::internal::CaptureStdout();
  std::cout << std::setprecision(2);
  r.m.merge_hr();
  r.clock->advance_us(999000);
  r.m.merge_hr(); // 0: average 1.5
  std::cout << 1.23456 << "\n";
  const std::string out = testing::internal::GetCapturedStdout();
  std::cout << std::setprecision(6);
  r.m.stop();
  EXPECT_EQ("hashrate: 3.0000\nhashrate: 1.5000\n1.2\n", out);
}

TEST(miner_control, a_failed_index_write_is_logged_and_keeps_the_old_file)
{
  temp_dir d;
  const std::string path = d.file("m.txt", b64("one") + "\n" + b64("two"));
  d.file("miner_conf.json", "{\"current_extra_message_index\": 0}");
  const std::string before = d.read("miner_conf.json");
  // A folder in the way of the new file makes the replacement fail.
  fs::create_directories(d.path / "miner_conf.json.new" / "occupied");
  miner_rig r;
  ASSERT_TRUE(r.m.init(parse({"--extra-messages-file", path}), zazorededa::MAINNET));
  r.handler.m_stop_after_found = true;
  r.hasher.m_mode = recording_hasher::mode::always;
  log_capture cap("miner:ERROR");
  ASSERT_TRUE(r.m.start(address(), 1));
  ASSERT_TRUE(wait_until([&] { return r.handler.found_count() >= 1; }));
  r.m.stop();
  EXPECT_EQ(1u, r.m.get_extra_message_index()); // advanced in memory
  EXPECT_EQ(before, d.read("miner_conf.json"));
  EXPECT_EQ(1u, cap.count("miner|ERROR|Failed to save data to " + (d.path / "miner_conf.json").string()));
}
