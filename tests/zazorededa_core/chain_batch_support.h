// What the batch suites share: a real pool and manager over a real LMDB store behind a
// counting decorator, a test chain on a manual clock, entries made from built blocks,
// mdb_dump of the store, and checks that the pool lock and the chain lock are free.
#pragma once

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blockchain_db/lmdb/db_lmdb.h"
#include "blockchain_db/locked_txn.h"
#include "chain_pool_pair.h"
#include "common/system.h"
#include "common/threadpool.h"
#include "counting_store.h"
#include "log_capture.h"
#include "manual_chain_clock.h"
#include "store_test_support.h"
#include "test_chain_builder.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"

namespace zazorededa {

// Reaches the manager's batch state for the tests.
class batch_test_access
{
public:
  static std::vector<std::size_t> shares(std::size_t entries, std::size_t threads)
  {
    return Blockchain::batch_shares(entries, threads);
  }
  static std::size_t threads(const Blockchain& c) { return c.preparation_threads(); }
  static std::uint64_t pending_height(const Blockchain& c) { return c.m_pending_height; }
  static std::unordered_map<crypto::hash, crypto::hash>& longhash_table(Blockchain& c)
  {
    return c.m_blocks_longhash_table;
  }
  static auto& scan_table(Blockchain& c) { return c.m_scan_table; }
  static std::uint64_t& blocks_since_store(Blockchain& c) { return c.m_blocks_since_store; }
  static std::uint64_t& bytes_since_store(Blockchain& c) { return c.m_bytes_since_store; }
  static bool& batch_ok(Blockchain& c) { return c.m_batch_ok; }
  static bool& window_reset(Blockchain& c) { return c.m_difficulty_window_reset; }
  static std::uint64_t& window_height(Blockchain& c) { return c.m_difficulty_window_height; }
  static auto& hash_check(Blockchain& c) { return c.m_blocks_hash_check; }
  static auto& fast_sync_hashes(Blockchain& c) { return c.m_fast_sync_hashes; }
  static bool native_batch(const Blockchain& c) { return c.m_tvrl_native_batch; }
};

} // namespace zazorededa

namespace batch_test {

using namespace zazorededa;

// The process's concurrency limit, set before the compute pool's first use.
inline unsigned set_concurrency_from_env()
{
  if (const char* n = std::getenv("TAVREL_TEST_CONCURRENCY"))
    tools::set_max_concurrency(unsigned(std::atoi(n)));
  return tools::threadpool::getInstanceForCompute().get_max_concurrency();
}

using chain_pool_test::chain_and_pool;

inline block_complete_entry entry_of(const test_chain::built_block& b)
{
  block_complete_entry e;
  e.block = b.blob;
  for (const auto& t : b.txs)
    e.txs.emplace_back(t.second, crypto::hash{});
  return e;
}

// Every table, or one, as mdb_dump prints it.
inline std::string dump_of(const std::string& folder, const std::string& table = "")
{
  const std::string which = table.empty() ? " -a" : " -s " + table;
  // The map size follows the store's growth, not its contents.
  return store_test::run("mdb_dump" + which + " " + folder + " 2>&1 | grep -v '^mapsize='");
}

// True when another thread can take and give back the lock within the time.
template <class Lockable>
bool free_from_another_thread(Lockable& l, unsigned ms = 10000)
{
  auto f = std::async(std::launch::async, [&l] {
    l.lock();
    l.unlock();
  });
  const bool done = f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
  if (!done)
    f.wait(); // a held lock must still be let go by the test, or the thread leaks
  return done;
}

struct batch_env
{
  store_test::temp_dir dir;
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  test_chain::builder chain{clock, 5};
  std::vector<std::pair<std::uint8_t, std::uint64_t>> forks;
  test_options options;
  std::unique_ptr<test_store::counting_store> unattached;
  std::unique_ptr<HardFork> build_forks;
  test_store::counting_store* db = nullptr;
  std::unique_ptr<chain_and_pool> objs;

  // Version 10 from height 1: the proof-of-work hash depends on the height.
  explicit batch_env(std::vector<std::pair<std::uint8_t, std::uint64_t>> schedule = {{1, 0}, {10, 1}})
    : forks(std::move(schedule))
  {
    clock->set_wall_us(1789516800ull * 1000000);
    auto inner = std::make_unique<DeradizeraRADI>(true);
    inner->open(dir.path, STORE_OPEN_FAST);
    unattached = std::make_unique<test_store::counting_store>(std::move(inner));
    db = unattached.get();
    const auto sched = forks;
    chain.set_versions([sched](std::uint64_t height) -> std::pair<std::uint8_t, std::uint8_t> {
      std::uint8_t v = 1;
      for (const auto& f : sched)
        if (height >= f.second)
          v = f.first;
      return {v, v};
    });
    build_forks = std::make_unique<HardFork>(*db, 1, 0, 31557600, 15778800, 10080, 80);
    std::int64_t t = 0;
    for (const auto& f : forks)
      build_forks->add_fork(f.first, f.second, 0, ++t);
    build_forks->init();
    db->set_hard_fork(build_forks.get());
    forks.emplace_back(0, 0);
    options.hard_forks = forks.data();
    objs = std::make_unique<chain_and_pool>(clock);
  }
  ~batch_env()
  {
    if (objs)
    {
      objs->chain.deinit();
      objs.reset();
    }
  }

  // Builds and stores blocks before the manager takes the store.
  void store_blocks(std::size_t n, const test_chain::block_contents& contents = {})
  {
    for (std::size_t i = 0; i < n; ++i)
    {
      clock->advance_us(60 * 1000000ull);
      write(chain.next(contents));
    }
  }
  // Writes a block in the store's own way: inside the open batch when there is one.
  void write(const test_chain::built_block& b)
  {
    db_wtxn_guard guard(db);
    test_chain::builder::add_to(*db, b);
  }
  // Blocks on top of the chain that are not stored.
  std::vector<test_chain::built_block> build(std::size_t n, const test_chain::block_contents& contents = {})
  {
    std::vector<test_chain::built_block> out;
    for (std::size_t i = 0; i < n; ++i)
    {
      clock->advance_us(60 * 1000000ull);
      out.push_back(chain.next(contents));
    }
    return out;
  }
  void init()
  {
    db->set_hard_fork(nullptr);
    unattached.release();
    if (!objs->chain.init(db, FAKECHAIN, true, &options))
      throw std::runtime_error("the manager did not start");
  }

  Blockchain& bc() { return objs->chain; }
  tx_memory_pool& pool() { return objs->pool; }
  std::string dump(const std::string& table = "") const { return dump_of(dir.path, table); }
};

inline std::vector<block_complete_entry> entries_of(const std::vector<test_chain::built_block>& blocks)
{
  std::vector<block_complete_entry> out;
  for (const auto& b : blocks)
    out.push_back(entry_of(b));
  return out;
}

} // namespace batch_test
