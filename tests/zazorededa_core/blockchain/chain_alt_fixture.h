// A real pool and manager over a real LMDB store (behind the counting decorator, which can
// also fail chosen store operations), with a test chain of real coinbases on a manual
// clock, for the suites of popping, alternative blocks and reorganisation.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "blockchain_db/hardfork.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "blockchain_db/locked_txn.h"
#include "chain_pool_pair.h"
#include "counting_store.h"
#include "log_capture.h"
#include "manual_chain_clock.h"
#include "store_test_support.h"
#include "test_chain_builder.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"

namespace alt_test {

using namespace zazorededa;

constexpr std::uint64_t START_TIME = 1789516800;

using chain_pool_test::chain_and_pool;

struct alt_env
{
  store_test::temp_dir dir;
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  std::vector<std::pair<std::uint8_t, std::uint64_t>> forks;
  test_chain::builder builder{clock, 5};
  std::unique_ptr<chain_and_pool> objs;
  test_store::counting_store* db = nullptr; // owned by the manager
  std::size_t miner = 0, other = 0;

  // forks: the schedule of the test chain; versions below 12 keep the slow hash cheap.
  explicit alt_env(std::vector<std::pair<std::uint8_t, std::uint64_t>> schedule = {{1, 0}, {3, 1}})
    : forks(std::move(schedule))
  {
    clock->set_wall_us(START_TIME * 1000000ull);
    const auto sched = forks;
    builder.set_versions([sched](std::uint64_t height) -> std::pair<std::uint8_t, std::uint8_t> {
      std::uint8_t v = 1;
      for (const auto& f : sched)
        if (height >= f.second)
          v = f.first;
      return {v, v};
    });
    forks.emplace_back(0, 0);
    miner = builder.txs().add_account(test_chain::test_account::from_seed(21));
    other = builder.txs().add_account(test_chain::test_account::from_seed(22));
    builder.set_miner(miner);
  }
  ~alt_env() { close(); }

  // Opens store, manager and pool; an empty store gets the builder's genesis first. A
  // staking test mode needs the LMDB store itself: db stays null then.
  void open(difficulty_type fixed_difficulty = 1, std::uint32_t test_mode = 0)
  {
    objs.reset(new chain_and_pool(clock));
    auto inner = std::make_unique<DeradizeraRADI>(true);
    inner->open(dir.path, STORE_OPEN_FAST);
    if (inner->height() == 0)
    {
      HardFork building(*inner, 1, 0, 31557600, 15778800, 10080, 80);
      std::int64_t t = 0;
      for (const auto& f : forks)
        if (f.first != 0)
          building.add_fork(f.first, f.second, 0, ++t);
      building.init();
      inner->set_hard_fork(&building);
      {
        db_wtxn_guard guard(inner.get());
        test_chain::builder::add_to(*inner, builder.genesis());
      }
      inner->set_hard_fork(nullptr);
    }
    test_options opts;
    opts.hard_forks = forks.data();
    opts.tvrl_test_mode = test_mode;
    BlockchainDB* attached = nullptr;
    if (test_mode == 0)
    {
      auto store = std::make_unique<test_store::counting_store>(std::move(inner));
      db = store.get();
      attached = store.release();
    }
    else
      attached = inner.release();
    if (!objs->chain.init(attached, FAKECHAIN, true, &opts, fixed_difficulty))
      throw std::runtime_error("the manager did not start");
    if (!objs->pool.init())
      throw std::runtime_error("the pool did not start");
  }
  void close()
  {
    if (objs)
    {
      objs->pool.deinit();
      objs->chain.deinit();
      objs.reset();
      db = nullptr;
    }
  }

  Blockchain& chain() { return objs->chain; }
  tx_memory_pool& pool() { return objs->pool; }

  // The next block of the builder, a minute after the last one.
  const test_chain::built_block& make(const test_chain::block_contents& contents = {})
  {
    clock->advance_us(60ull * 1000000);
    return builder.next(contents);
  }
  // Straight into the store, the store telling the manager's fork state.
  void add_direct(std::size_t n, const test_chain::block_contents& contents = {})
  {
    for (std::size_t i = 0; i < n; ++i)
    {
      const test_chain::built_block& b = make(contents);
      db_wtxn_guard guard(db);
      test_chain::builder::add_to(*db, b);
    }
  }

  // mdb_dump of every table but the excluded ones, table by table.
  std::string dump(const std::set<std::string>& excluded = {}) const
  {
    std::istringstream names(store_test::run("mdb_dump -l " + dir.path + " 2>&1"));
    std::string out;
    for (std::string name; std::getline(names, name);)
    {
      if (name.empty() || excluded.count(name))
        continue;
      out += "== " + name + "\n" + store_test::run("mdb_dump -s " + name + " " + dir.path + " 2>&1");
    }
    return out;
  }
  std::string table(const std::string& name) const
  {
    return store_test::run("mdb_dump -s " + name + " " + dir.path + " 2>&1");
  }
};

// Whether a message was logged under "category|LEVEL|"; the capture writes every line of
// a message with that prefix.
// The set flags of a block's verification context as one comparable text.
inline std::string flags_of(const block_verification_context& b)
{
  std::string s;
  const std::pair<bool, const char*> all[] = {{b.m_added_to_main, "added"}, {b.m_verification_failed, "failed"},
                                              {b.m_orphaned, "orphan"},     {b.m_known_block, "known"},
                                              {b.m_pow_failed, "pow"},      {b.m_txs_missing, "missing"}};
  for (const auto& f : all)
    if (f.first)
      s += std::string(s.empty() ? "" : ",") + f.second;
  return s;
}

inline bool logged(const log_capture& logs, const std::string& prefix, const std::string& message)
{
  std::string expected = prefix;
  for (char c : message)
  {
    expected += c;
    if (c == '\n')
      expected += prefix;
  }
  return logs.has(expected);
}

inline std::string hex_of(const crypto::hash& h)
{
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : h.data)
  {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

} // namespace alt_test
