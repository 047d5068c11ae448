// A new chain's first block and what init does around it: the network's own genesis,
// the pool lock held through init, the chain wiped back to a genesis block, and the coins
// a stored block records when the supply is nearly reached.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include "chain_main_support.h"
#include "zazorededa_basic/genesis_block.h"
#include "zazorededa_basic/zazorededa_config.h"

using namespace zazorededa;
using namespace main_chain_test;

namespace {

crypto::hash genesis_id_of(network_type net)
{
  block b;
  const config_t& config = get_config(net);
  if (!generate_genesis_block(b, config.GENESIS_TX, config.GENESIS_NONCE))
    throw std::runtime_error("no genesis");
  return get_block_hash(b);
}

// Whether thread tid sleeps in a futex wait on a word inside [begin, begin + size): the
// kernel's own record of the call it is in, so a thread merely slow to get there never counts.
bool waits_on_futex_in(pid_t tid, const void* begin, std::size_t size)
{
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  std::string word;
  if (!(in >> number >> word) || number != SYS_futex)
    return false;
  const std::uintptr_t address = std::stoull(word, nullptr, 16);
  const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(begin);
  return address >= from && address < from + size;
}

} // namespace

TEST(chain_main_genesis, each_network_gets_its_own_genesis_block)
{
  const crypto::hash mainnet = genesis_id_of(MAINNET);
  const crypto::hash testnet = genesis_id_of(TESTNET);
  const crypto::hash stagenet = genesis_id_of(STAGENET);
  const crypto::hash fake = genesis_id_of(FAKECHAIN);
  EXPECT_NE(testnet, stagenet);
  EXPECT_NE(testnet, mainnet);
  EXPECT_EQ(mainnet, fake) << "the fake chain shares the main network's configuration";

  const std::pair<network_type, crypto::hash> cases[] = {{MAINNET, mainnet}, {TESTNET, testnet}, {STAGENET, stagenet}};
  for (const auto& c : cases)
  {
    main_env env;
    log_capture logs("blockchain:INFO");
    ASSERT_TRUE(env.open(c.first, false)) << logs.text();
    EXPECT_EQ(c.first, env.chain().get_nettype());
    EXPECT_EQ(1u, env.db->height());
    EXPECT_EQ(c.second, env.db->get_block_hash_from_height(0));
    EXPECT_TRUE(logs.has("Blockchain not loaded, generating genesis block."));
    EXPECT_TRUE(logs.has("Blockchain initialized. last block: 0, "));
    // Blocks on top of it are taken like on any chain.
    env.mine_n(2);
    EXPECT_EQ(3u, env.db->height());
  }
}

// The genesis block is stored under a write guard of its own, so the manager's read
// guards inside begin nothing. The store's active count stays balanced, and a map growth
// after a few blocks (a large block's batch, a plain resize) does not wait for a
// transaction nobody holds.
TEST(chain_main_genesis, the_store_counts_no_transaction_after_genesis_and_blocks)
{
  const std::uint64_t base = mdb_txn_safe::num_active_txns;
  main_env env;
  ASSERT_TRUE(env.open());
  ASSERT_EQ(1u, env.db->height());
  ASSERT_EQ(base, mdb_txn_safe::num_active_txns.load());
  env.mine_n(2);
  ASSERT_EQ(base, mdb_txn_safe::num_active_txns.load());
  auto* lmdb = dynamic_cast<DeradizeraRADI*>(env.db);
  ASSERT_NE(nullptr, lmdb);
  MDB_envinfo before;
  mdb_env_info(lmdb->environment(), &before);
  DeradizeraRADI::s_free_space_query = [](const std::string&, std::uint64_t& available) {
    available = 100ULL << 30;
    return true;
  };
  // A block of 100 kB, as the manager's batch for one received or mined block asks,
  // needs more room than a new 1 GiB map has left: the batch grows the map first.
  ASSERT_TRUE(lmdb->batch_start(1, 100000));
  lmdb->batch_abort();
  MDB_envinfo grown;
  mdb_env_info(lmdb->environment(), &grown);
  EXPECT_LT(before.me_mapsize, grown.me_mapsize);
  lmdb->do_resize(0);
  DeradizeraRADI::s_free_space_query = nullptr;
  MDB_envinfo after;
  mdb_env_info(lmdb->environment(), &after);
  EXPECT_LT(grown.me_mapsize, after.me_mapsize);
  env.mine_n(1);
  EXPECT_EQ(4u, env.db->height());
  EXPECT_EQ(base, mdb_txn_safe::num_active_txns.load());
}

TEST(chain_main_genesis, init_waits_for_the_pool_lock)
{
  main_env env;
  env.objs.reset(new chain_and_pool(env.clock));
  auto store = std::make_unique<DeradizeraRADI>(true);
  store->open(env.dir.path, STORE_OPEN_FAST);
  env.db = store.get();
  env.options.hard_forks = env.forks.data();

  // The kernel must show what call a thread is in, or the waits below could not end.
  {
    std::ifstream own("/proc/self/syscall");
    std::string first;
    ASSERT_TRUE(own >> first) << "/proc/self/syscall is not readable here";
  }
  std::atomic<bool> done{false};
  std::atomic<pid_t> starter_tid{0};
  bool result = false;
  env.pool().lock();
  std::thread starter([&] {
    starter_tid = static_cast<pid_t>(::syscall(SYS_gettid));
    result = env.chain().init(store.release(), FAKECHAIN, true, &env.options, 1);
    done = true;
  });
  // Until init ends, or sleeps on the pool's own lock (a word inside the pool object).
  const tx_memory_pool& pool = env.pool();
  while (!done && (starter_tid == 0 || !waits_on_futex_in(starter_tid, &pool, sizeof(pool))))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(done.load()) << "init ran while another thread held the pool";
  // Nor does it hold the chain's lock meanwhile: a third thread takes it, or sleeps on it.
  std::atomic<bool> taken{false};
  std::atomic<pid_t> prober_tid{0};
  std::thread prober([&] {
    prober_tid = static_cast<pid_t>(::syscall(SYS_gettid));
    env.chain().lock();
    taken = true;
    env.chain().unlock();
  });
  const Blockchain& chain = env.chain();
  while (!taken && (prober_tid == 0 || !waits_on_futex_in(prober_tid, &chain, sizeof(chain))))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(taken.load()) << "init held the chain's lock while it waited for the pool";
  env.pool().unlock();
  prober.join();
  starter.join();
  EXPECT_TRUE(result);
  EXPECT_EQ(1u, env.db->height());
  ASSERT_TRUE(env.pool().init());
}

TEST(chain_main_genesis, reset_and_set_genesis_block_starts_the_chain_again)
{
  main_env env;
  ASSERT_TRUE(env.open());
  env.mine_n(3);
  ASSERT_EQ(4u, env.db->height());
  const crypto::hash genesis = env.db->get_block_hash_from_height(0);

  block b;
  const config_t& config = get_config(FAKECHAIN);
  ASSERT_TRUE(generate_genesis_block(b, config.GENESIS_TX, config.GENESIS_NONCE));
  log_capture logs("blockchain:TRACE");
  EXPECT_TRUE(env.chain().reset_and_set_genesis_block(b));
  EXPECT_TRUE(logs.has("Blockchain::reset_and_set_genesis_block"));
  EXPECT_TRUE(logs.has("Invalidating block template cache"));
  EXPECT_EQ(1u, env.db->height());
  EXPECT_EQ(genesis, env.db->get_block_hash_from_height(0));
  EXPECT_EQ(0u, env.chain().get_alternative_blocks_count());
  const std::string check = env.schema_check();
  EXPECT_NE(std::string::npos, check.find("records ok: 1 blocks")) << check;

  // A block that cannot be a genesis block (it has a parent) is refused.
  block orphan = b;
  orphan.prev_id = genesis;
  orphan.forget_cached_hashes();
  EXPECT_FALSE(env.chain().reset_and_set_genesis_block(orphan));
  EXPECT_EQ(0u, env.db->height());
}

TEST(chain_main_genesis, generated_coins_stop_at_the_supply)
{
  constexpr std::uint64_t supply = 10000000000000000ull;
  main_env env;
  env.prefill = [&env](DeradizeraRADI& db) {
    test_chain::builder chain(env.clock, 7);
    chain.set_versions([](std::uint64_t h) -> std::pair<std::uint8_t, std::uint8_t> {
      return h == 0 ? std::make_pair(std::uint8_t(1), std::uint8_t(1)) : std::make_pair(std::uint8_t(16), std::uint8_t(16));
    });
    for (std::uint64_t h = 0; h < 3; ++h)
    {
      env.clock->advance_us(60000000);
      test_chain::built_block b = h == 0 ? chain.genesis() : chain.next();
      // Five units short of the supply below the next block.
      if (h == 2)
        b.coins_generated = supply - 5;
      zazorededa::db_wtxn_guard guard(&db);
      test_chain::builder::add_to(db, b);
    }
  };
  ASSERT_TRUE(env.open());
  ASSERT_EQ(3u, env.db->height());
  ASSERT_EQ(supply - 5, env.db->get_block_already_generated_coins(2));

  log_capture logs("blockchain:INFO,verify:ERROR");
  const auto& b = env.mine();
  EXPECT_EQ(supply, env.db->get_block_already_generated_coins(b.height)) << logs.text();
  // And it stays there.
  const auto& c = env.mine();
  EXPECT_EQ(supply, env.db->get_block_already_generated_coins(c.height));
}
