// A manager and its pool over a real LMDB store that starts empty: init writes the
// network's genesis block, and blocks are mined here (coinbase by the node's own
// construction, the nonce search at fixed difficulty 1) and enter through add_new_block
// inside a store batch, as a node's incoming blocks do.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "blockchain_db/lmdb/db_lmdb.h"
#include "blockchain_db/locked_txn.h"
#include "chain_pool_pair.h"
#include "counting_store.h"
#include "log_capture.h"
#include "manual_chain_clock.h"
#include "store_test_support.h"
#include "test_chain_builder.h"
#include "zazorededa_basic/miner.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"
#include "zazorededa_core/tx_utils.h"
#include "test_paths.h"
#include "blockchain_test_access.h"

namespace main_chain_test {

using namespace zazorededa;

constexpr std::uint64_t START_TIME = 1789516800;

using chain_pool_test::chain_and_pool;

// What a mined block should carry.
struct block_plan
{
  std::vector<test_chain::signed_transaction> txs;
  // Ids listed in the block beyond those of txs (for missing transactions).
  std::vector<crypto::hash> extra_ids;
  std::uint64_t step = 60;       // seconds the clock moves first
  std::int64_t reward_delta = 0; // added to the coinbase's first output
};

struct main_env
{
  store_test::temp_dir dir;
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  std::unique_ptr<chain_and_pool> objs;
  BlockchainDB* db = nullptr; // the manager's once attached
  // With wrap set, the manager gets the LMDB store behind a counting decorator (a plain
  // store to it, so only for fake chains of mode 0), whose hook can fail calls.
  bool wrap = false;
  test_store::counting_store* counted = nullptr;
  std::vector<std::pair<std::uint8_t, std::uint64_t>> forks = {{1, 0}, {16, 1}, {0, 0}};
  test_options options;
  // Follows the chain for the signed transactions; block 0 is the network's genesis.
  test_chain::tx_builder txs;
  std::vector<test_chain::built_block> mined;
  std::size_t miner = 0, other = 0;
  // The manager's fixed difficulty, and the one the nonce search meets.
  difficulty_type fixed_difficulty = 1;
  // Fills an empty store before the manager sees it (under a fork state of forks).
  std::function<void(DeradizeraRADI&)> prefill;

  main_env()
  {
    clock->set_wall_us(START_TIME * 1000000ull);
    miner = txs.add_account(test_chain::test_account::from_seed(21));
    other = txs.add_account(test_chain::test_account::from_seed(22));
  }
  ~main_env() { close(); }

  Blockchain& chain() { return objs->chain; }
  tx_memory_pool& pool() { return objs->pool; }

  // Opens the store and starts the manager (fake chain, fixed difficulty 1) and the pool.
  bool open(network_type net = FAKECHAIN, bool use_options = true, bool offline = true)
  {
    objs.reset(new chain_and_pool(clock));
    auto lmdb = std::make_unique<DeradizeraRADI>(true);
    lmdb->open(dir.path, STORE_OPEN_FAST);
    if (prefill && lmdb->height() == 0)
    {
      HardFork building(*lmdb, 1, 0, 31557600, 15778800, 10080, 80);
      std::int64_t t = 0;
      for (const auto& f : forks)
        if (f.first != 0)
          building.add_fork(f.first, f.second, 0, ++t);
      building.init();
      lmdb->set_hard_fork(&building);
      prefill(*lmdb);
      lmdb->set_hard_fork(nullptr);
    }
    std::unique_ptr<BlockchainDB> store;
    if (wrap)
    {
      auto decorated = std::make_unique<test_store::counting_store>(std::move(lmdb));
      counted = decorated.get();
      store = std::move(decorated);
    }
    else
      store = std::move(lmdb);
    db = store.get();
    options.hard_forks = forks.data();
    if (!objs->chain.init(store.release(), net, offline, use_options ? &options : nullptr, fixed_difficulty))
      return false;
    if (!objs->pool.init())
      throw std::runtime_error("the pool did not start");
    for (std::uint64_t h = mined.size(); h < db->height(); ++h)
      follow(h);
    return true;
  }
  void close()
  {
    if (objs)
    {
      objs->pool.deinit();
      objs->chain.deinit();
      objs.reset();
      db = nullptr;
      counted = nullptr;
    }
  }

  // Makes the tx builder follow the stored block at a height.
  void follow(std::uint64_t height)
  {
    test_chain::built_block b;
    b.blk = db->get_block_from_height(height);
    b.blob = block_to_blob(b.blk);
    b.hash = get_block_hash(b.blk);
    b.height = height;
    std::vector<transaction> stored;
    for (const crypto::hash& id : b.blk.tx_hashes)
    {
      blobdata blob;
      if (!db->get_tx_blob(id, blob))
        throw std::runtime_error("a stored block lacks a transaction");
      transaction tx;
      parse_and_validate_tx_from_blob(blob, tx);
      b.txs.emplace_back(tx, blob);
    }
    txs.process_block(b);
    mined.push_back(b);
  }

  // A block on the current tip, mined at the fixed difficulty; not yet offered to the chain.
  block make_block(const block_plan& plan = {})
  {
    clock->advance_us(plan.step * 1000000ull);
    Blockchain& c = chain();
    const std::uint64_t height = c.get_current_blockchain_height();
    const std::uint8_t version = c.get_hard_fork()->get_ideal_version(height);
    block b;
    b.major_version = version;
    b.minor_version = version;
    b.timestamp = clock->wall_seconds();
    b.prev_id = c.get_tail_id();
    std::uint64_t fee = 0, weight = 0;
    for (const auto& s : plan.txs)
    {
      b.tx_hashes.push_back(s.hash);
      fee += s.fee;
      weight += get_transaction_weight(s.tx, s.blob.size());
    }
    for (const auto& id : plan.extra_ids)
      b.tx_hashes.push_back(id);
    const std::uint64_t generated = db->get_block_already_generated_coins(height - 1);
    if (!construct_miner_tx(height, c.get_current_cumulative_block_weight_median(), generated, weight, fee,
                            txs.account(miner).address(), b.miner_tx, blobdata(), 999, version))
      throw std::runtime_error("no coinbase");
    if (plan.reward_delta != 0)
    {
      b.miner_tx.vout[0].amount += plan.reward_delta;
      b.miner_tx.forget_cached_hashes();
    }
    const Blockchain* pc = &c;
    miner::find_nonce_for_given_block(
      [pc](const block& bl, std::uint64_t h, const crypto::hash* seed, unsigned int threads, crypto::hash& res) {
        return get_block_longhash(pc, bl, res, h, seed, int(threads));
      },
      b, fixed_difficulty, height, nullptr);
    b.forget_cached_hashes();
    return b;
  }

  // Offers a block inside a store batch, as the node's incoming-block path does.
  bool offer(const block& b, block_verification_context& bvc, pool_supplement* supplement = nullptr)
  {
    const std::uint64_t before = db->height();
    // The chain side's order: the pool's lock before the store's writer.
    std::lock_guard<tx_memory_pool> pool_lock(pool());
    db->batch_start(0, 0);
    bool r = false;
    try
    {
      r = supplement ? chain().add_new_block(b, bvc, *supplement) : chain().add_new_block(b, bvc);
    }
    catch (...)
    {
      db->batch_abort();
      throw;
    }
    db->batch_stop();
    if (db->height() == before + 1)
      follow(before);
    return r;
  }
  // Mines and adds a block; throws when it is refused.
  const test_chain::built_block& mine(const block_plan& plan = {})
  {
    block_verification_context bvc{};
    if (!offer(make_block(plan), bvc) || !bvc.m_added_to_main)
      throw std::runtime_error("a mined block was refused");
    return mined.back();
  }
  void mine_n(std::size_t n)
  {
    for (std::size_t i = 0; i < n; ++i)
      mine();
  }

  // A signed type-6 spend of one mature coinbase output of the miner.
  test_chain::signed_transaction spend(std::uint64_t amount = 100000000)
  {
    const std::uint64_t h = db->height();
    auto inputs = txs.spendable(miner, h, test_chain::tx_builder::kind::ringct);
    if (inputs.empty())
      throw std::runtime_error("nothing to spend yet");
    inputs.resize(1);
    const std::uint64_t fee = 4000 * chain().get_dynamic_base_fee_estimate(0);
    test_chain::spend_options opts;
    opts.hf_version = chain().get_hard_fork()->get_ideal_version(h);
    return txs.build_rct(inputs, {{txs.account(other).address(), amount}}, fee, opts);
  }
  // Admits a signed transaction to the pool as a broadcast one.
  bool admit(const test_chain::signed_transaction& s)
  {
    tx_verification_context tvc{};
    transaction tx = s.tx;
    return pool().add_tx(tx, s.hash, s.blob, get_transaction_weight(tx, s.blob.size()), tvc, relay_method::broadcast,
                         false, chain().get_hard_fork()->get_current_version(), 0);
  }

  std::string dump(const std::string& table) const
  {
    return store_test::run("mdb_dump -s " + table + " " + dir.path + " 2>&1");
  }
  std::string schema_check() const
  {
    return store_test::run("/usr/bin/python3 " + test_paths::source("/tests/blockchain_db/schema_check.py ") + dir.path +
                           " 2>&1");
  }
};

// Blocks of the mature chain: coinbases old enough to spend and ring members for spends
// of ring size 16.
constexpr std::size_t MATURE_BLOCKS = 75;

// Where the fixture step (make_mature_main_chain) leaves the mature chain: the store under
// store/ and the clock it ended at in clock_us.
inline std::string mature_chain_folder() { return test_paths::binary("fixtures/mature_main_chain"); }

// A chain mined from the network's genesis; the store stays in the returned env's folder.
inline std::unique_ptr<main_env> mine_chain(std::size_t blocks)
{
  auto mined = std::make_unique<main_env>();
  if (!mined->open())
    throw std::runtime_error("the manager did not start");
  mined->mine_n(blocks);
  mined->close();
  return mined;
}

// Opens env over an mdb_copy of the mature chain the fixture step stored, at its clock.
inline bool open_copy_of_mature_chain(main_env& env)
{
  const std::string folder = mature_chain_folder();
  std::ifstream clock_file(folder + "/clock_us");
  std::uint64_t wall_us = 0;
  if (!(clock_file >> wall_us))
    return false;
  if (!store_test::run("mdb_copy " + folder + "/store " + env.dir.path + " 2>&1").empty())
    return false;
  env.clock->set_wall_us(wall_us);
  return env.open();
}

} // namespace main_chain_test
