// What the node core suites share: options parsed as a node's command line, a fake
// chain written into a real LMDB store where the core will look for it, and a core on a
// manual clock started over that store through its own init.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/program_options.hpp>

#include "blockchain_db/hardfork.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "blockchain_db/locked_txn.h"
#include "log_capture.h"
#include "manual_chain_clock.h"
#include "store_test_support.h"
#include "test_chain_builder.h"
#include "zazorededa_core/node/zazorededa_core.h"

namespace core_test {

namespace po = boost::program_options;

inline po::options_description core_description()
{
  po::options_description desc("core");
  zazorededa::core::init_options(desc);
  return desc;
}

// argv[0] is added; every option is parsed against the core's registrations.
inline po::variables_map parse(const std::vector<std::string>& args)
{
  const po::options_description desc = core_description();
  std::vector<const char*> argv{"node"};
  for (const auto& a : args)
    argv.push_back(a.c_str());
  po::variables_map vm;
  po::store(po::parse_command_line(int(argv.size()), argv.data(), desc), vm);
  po::notify(vm);
  return vm;
}

inline std::string read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& path, const std::string& data)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// A program for notify options: appends its arguments, one line per run, to a file.
inline std::string appending_script(const std::string& dir, const std::string& out)
{
  const std::string path = dir + "/append.sh";
  write_file(path, "#!/bin/sh\necho \"$@\" >> '" + out + "'\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// The fork schedule of the core suites: version 1 at the genesis, 16 from height 1.
inline const std::pair<std::uint8_t, std::uint64_t>* default_forks()
{
  static const std::pair<std::uint8_t, std::uint64_t> forks[] = {{1, 0}, {16, 1}, {0, 0}};
  return forks;
}

struct chain_store_env
{
  store_test::temp_dir dir;
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  test_chain::builder builder{clock, 5};
  const std::pair<std::uint8_t, std::uint64_t>* forks = default_forks();
  zazorededa::test_options options;
  std::size_t miner = 0, other = 0;

  explicit chain_store_env(std::uint64_t start_seconds = 1700000000)
  {
    clock->set_wall_us(start_seconds * 1000000ull);
    options.hard_forks = forks;
    const auto* schedule = forks;
    builder.set_versions([schedule](std::uint64_t height) -> std::pair<std::uint8_t, std::uint8_t> {
      std::uint8_t v = 1;
      for (auto f = schedule; f->first != 0; ++f)
        if (height >= f->second)
          v = f->first;
      return {v, v};
    });
  }

  std::string data_dir() const { return dir.path + "/data"; }
  // Where init looks for a fake chain started from test options.
  std::string store_folder() const { return data_dir() + "/" + network_folder + "/lmdb"; }
  std::string network_folder = "fake";

  // Writes the genesis and n blocks into the store folder; each block comes step
  // seconds after the one before. With real_coinbases, the blocks pay account `miner`
  // of the builder, whose outputs real transactions can spend.
  void write_chain(std::size_t n, bool real_coinbases = false, std::uint64_t step = 60)
  {
    if (real_coinbases)
    {
      miner = builder.txs().add_account(test_chain::test_account::from_seed(1));
      other = builder.txs().add_account(test_chain::test_account::from_seed(2));
      builder.set_miner(miner);
    }
    write_blocks(n, {}, step);
  }
  // n more blocks, each with these contents.
  void write_blocks(std::size_t n, const test_chain::block_contents& contents, std::uint64_t step = 60)
  {
    boost::filesystem::create_directories(store_folder());
    zazorededa::DeradizeraRADI store(true);
    store.open(store_folder(), zazorededa::STORE_OPEN_FAST);
    zazorededa::HardFork building(store, 1, 0, 31557600, 15778800, 10080, 80);
    std::int64_t t = 0;
    for (auto f = forks; f->first != 0; ++f)
      building.add_fork(f->first, f->second, 0, ++t);
    building.init();
    store.set_hard_fork(&building);
    if (store.height() == 0)
    {
      zazorededa::db_wtxn_guard guard(&store);
      test_chain::builder::add_to(store, builder.genesis());
    }
    for (std::size_t i = 0; i < n; ++i)
    {
      clock->advance_us(step * 1000000ull);
      zazorededa::db_wtxn_guard guard(&store);
      test_chain::builder::add_to(store, builder.next(contents));
    }
    store.set_hard_fork(nullptr);
    store.close();
  }

  std::vector<std::string> args(std::vector<std::string> more = {}) const
  {
    std::vector<std::string> a = {"--data-dir", data_dir(), "--keep-fakechain"};
    a.insert(a.end(), more.begin(), more.end());
    if (std::find(more.begin(), more.end(), "--check-updates") == more.end())
      a.insert(a.end(), {"--check-updates", "disabled"});
    return a;
  }

  std::unique_ptr<zazorededa::core> make_core(zazorededa::i_zazorededa_protocol* protocol = nullptr)
  {
    return std::make_unique<zazorededa::core>(protocol, clock);
  }
};

// A started core over a written chain; deinit on destruction.
struct started_core
{
  std::unique_ptr<zazorededa::core> core;
  explicit started_core(chain_store_env& env, const std::vector<std::string>& more = {},
                        zazorededa::i_zazorededa_protocol* protocol = nullptr, bool allow_dns = false)
  {
    core = env.make_core(protocol);
    if (!core->init(parse(env.args(more)), &env.options, nullptr, allow_dns))
      throw std::runtime_error("the core did not start");
  }
  ~started_core()
  {
    if (core)
    {
      core->stop();
      core->deinit();
    }
  }
  zazorededa::core* operator->() { return core.get(); }
  zazorededa::core& operator*() { return *core; }
};

// A core started through its own init over a store folder written by other means (a
// pool suite's store): the folder is linked where init looks for the fake chain. The
// store must not be open elsewhere. deinit on destruction.
struct core_over_store
{
  store_test::temp_dir dir;
  std::unique_ptr<zazorededa::core> core;
  core_over_store(const std::string& store_folder, std::shared_ptr<tools::chain_clock> clock,
                  const std::pair<std::uint8_t, std::uint64_t>* forks,
                  zazorededa::i_zazorededa_protocol* protocol = nullptr)
  {
    boost::filesystem::create_directories(dir.path + "/fake");
    boost::filesystem::create_directory_symlink(store_folder, dir.path + "/fake/lmdb");
    zazorededa::test_options options;
    options.hard_forks = forks;
    core = std::make_unique<zazorededa::core>(protocol, std::move(clock));
    if (!core->init(parse({"--data-dir", dir.path, "--keep-fakechain", "--offline", "--check-updates", "disabled"}),
                    &options, nullptr, false))
      throw std::runtime_error("the core did not start");
  }
  ~core_over_store()
  {
    core->stop();
    core->deinit();
  }
  zazorededa::core* operator->() { return core.get(); }
  zazorededa::core& operator*() { return *core; }
};

// A peer layer that writes down every call.
struct recording_protocol : zazorededa::i_zazorededa_protocol
{
  struct relay
  {
    std::vector<zazorededa::blobdata> txs;
    boost::uuids::uuid source;
    orvik::net_utils::zone zone;
    zazorededa::relay_method method;
    std::string filler;
    bool fluff;
  };
  bool synchronized = false;
  std::vector<relay> tx_relays;
  // Written by the miner's threads too: read it while they run only through
  // wait_block_relays.
  std::vector<zazorededa::NOTIFY_NEW_FLUFFY_BLOCK::request_t> block_relays;

  bool is_synchronized() const override { return synchronized; }
  bool relay_block(zazorededa::NOTIFY_NEW_FLUFFY_BLOCK::request& arg, zazorededa::zazorededa_connection_context&) override
  {
    std::lock_guard<std::mutex> l(m_block_relays_lock);
    block_relays.push_back(arg);
    m_block_relayed.notify_all();
    return true;
  }
  // Waits until at least n blocks were relayed, at most timeout; whether they were.
  bool wait_block_relays(std::size_t n, std::chrono::seconds timeout)
  {
    std::unique_lock<std::mutex> l(m_block_relays_lock);
    return m_block_relayed.wait_for(l, timeout, [&] { return block_relays.size() >= n; });
  }
  bool relay_transactions(zazorededa::NOTIFY_NEW_TRANSACTIONS::request& arg, const boost::uuids::uuid& source,
                          orvik::net_utils::zone zone, zazorededa::relay_method method) override
  {
    tx_relays.push_back({arg.txs, source, zone, method, arg.filler, arg.fluff});
    return true;
  }

private:
  std::mutex m_block_relays_lock;
  std::condition_variable m_block_relayed;
};

} // namespace core_test
