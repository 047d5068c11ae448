// A pool and its manager over a real LMDB store in a scratch folder, with a test clock.
// reopen() closes everything and opens new objects on the same folder, as a restart does.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blockchain_db/lmdb/db_lmdb.h"
#include "blockchain_db/locked_txn.h"
#include "blockchain_test_access.h"
#include "chain_pool_pair.h"
#include "counting_store.h"
#include "log_capture.h"
#include "manual_chain_clock.h"
#include "store_test_support.h"
#include "test_chain_builder.h"
#include "tx_pool_test_access.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"
#include "test_paths.h"

namespace pool_test {

using namespace zazorededa;

// The fork schedule of the plain pool suites: version 1 at the genesis, 16 from height 1.
inline const std::pair<std::uint8_t, std::uint64_t>* default_forks()
{
  static const std::pair<std::uint8_t, std::uint64_t> forks[] = {{1, 0}, {16, 1}, {0, 0}};
  return forks;
}

using chain_pool_test::chain_and_pool;

struct pool_env
{
  store_test::temp_dir dir;
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  std::unique_ptr<chain_and_pool> objs;
  DeradizeraRADI* db = nullptr;
  const std::pair<std::uint8_t, std::uint64_t>* forks = default_forks();
  test_chain::builder builder{clock, 3};
  // When set, the manager gets this wrapper around the store (it owns both); db stays the
  // store itself.
  std::function<BlockchainDB*(BlockchainDB*)> wrap_store;
  // Set by count_store_calls: the counting wrapper the manager got at the last open.
  test_store::counting_store* counted = nullptr;

  // From the next open on, the manager's store counts its calls (and can fail them).
  void count_store_calls()
  {
    wrap_store = [this](BlockchainDB* inner) -> BlockchainDB* {
      counted = new test_store::counting_store(std::unique_ptr<BlockchainDB>(inner));
      return counted;
    };
  }

  explicit pool_env(std::uint64_t start_seconds = 1700000000)
  {
    clock->set_wall_us(start_seconds * 1000000ull);
  }
  ~pool_env() { close(); }

  // Opens the store and the manager; the pool is not initialised. An empty store gets
  // the builder's genesis block first, as a node's first start writes one.
  void open_chain()
  {
    objs.reset(new chain_and_pool(clock));
    auto store = std::make_unique<DeradizeraRADI>(true);
    store->open(dir.path, STORE_OPEN_FAST);
    const auto* schedule = forks;
    builder.set_versions([schedule](std::uint64_t height) -> std::pair<std::uint8_t, std::uint8_t> {
      std::uint8_t v = 1;
      for (auto f = schedule; f->first != 0; ++f)
        if (height >= f->second)
          v = f->first;
      return {v, v};
    });
    if (store->height() == 0)
    {
      HardFork building(*store, 1, 0, 31557600, 15778800, 10080, 80);
      std::int64_t t = 0;
      for (auto f = forks; f->first != 0; ++f)
        building.add_fork(f->first, f->second, 0, ++t);
      building.init();
      store->set_hard_fork(&building);
      {
        db_wtxn_guard guard(store.get());
        test_chain::builder::add_to(*store, builder.genesis());
      }
      store->set_hard_fork(nullptr);
    }
    db = store.get();
    test_options opts;
    opts.hard_forks = forks;
    BlockchainDB* given = store.release();
    if (wrap_store)
      given = wrap_store(given);
    const bool started = objs->chain.init(given, FAKECHAIN, true, &opts);  // the manager's now
    if (!started)
      throw std::runtime_error("the manager did not start");
  }
  // Adds blocks of the builder on top, the store updating the manager's fork state.
  void add_blocks(std::size_t n, const test_chain::block_contents& contents = {})
  {
    for (std::size_t i = 0; i < n; ++i)
    {
      db_wtxn_guard guard(db);
      test_chain::builder::add_to(*db, builder.next(contents));
    }
  }
  void open(std::size_t max_weight = 0)
  {
    open_chain();
    if (!pool().init(max_weight))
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
  void reopen(std::size_t max_weight = 0)
  {
    close();
    open(max_weight);
  }

  tx_memory_pool& pool() { return objs->pool; }
  Blockchain& chain() { return objs->chain; }

  // Writes a pool record and blob straight into the store's tables in one batch.
  void store_record(const crypto::hash& id, const blobdata& blob, const txpool_tx_meta_t& meta)
  {
    LockedTXN batch(*db);
    db->add_txpool_tx(id, blob, meta);
    batch.commit();
  }
  std::string schema_check() const
  {
    return store_test::run("/usr/bin/python3 " + test_paths::source("/tests/blockchain_db/schema_check.py ") + dir.path +
                           " 2>&1");
  }
};

inline txpool_tx_meta_t make_meta(std::uint64_t weight, std::uint64_t fee, std::uint64_t receive_time,
                                  relay_method method)
{
  txpool_tx_meta_t m;
  std::memset(&m, 0, sizeof(m));
  m.weight = weight;
  m.fee = fee;
  m.receive_time = receive_time;
  m.last_relayed_time = receive_time;
  m.set_relay_method(method);
  return m;
}

inline crypto::key_image key_image_of(std::uint8_t a, std::uint8_t b = 0)
{
  crypto::key_image k{};
  std::memset(&k, 0, sizeof(k));
  reinterpret_cast<std::uint8_t*>(&k)[0] = a;
  reinterpret_cast<std::uint8_t*>(&k)[1] = b;
  reinterpret_cast<std::uint8_t*>(&k)[31] = 0x5a;
  return k;
}

inline crypto::hash id_of(std::uint8_t a, std::uint8_t b = 0)
{
  crypto::hash h{};
  std::memset(&h, 0, sizeof(h));
  h.data[0] = static_cast<char>(a);
  h.data[1] = static_cast<char>(b);
  return h;
}

// A version-2 key-input transaction spending the given key images (its body parses but
// carries no valid signatures).
inline transaction v2_spending(test_chain::builder& b, const std::vector<crypto::key_image>& images,
                               std::size_t ring = 3)
{
  transaction tx = b.make_v2_tx(images.size(), 2, ring);
  for (std::size_t i = 0; i < images.size(); ++i)
    std::get<txin_to_key>(tx.vin[i]).k_image = images[i];
  tx.forget_cached_hashes();
  return tx;
}

// A version-3 claim whose inputs name (deposit id, output index) pairs.
inline transaction claim_of(const std::vector<std::pair<crypto::hash, std::uint64_t>>& outpoints)
{
  transaction tx;
  tx.version = 3;
  tx.unlock_time = 0;
  for (const auto& o : outpoints)
  {
    txin_from_stake in;
    in.transaction_id = o.first;
    in.output_index = o.second;
    tx.vin.push_back(in);
  }
  txout_to_tagged_key t;
  std::memset(&t.key, 7, sizeof(t.key));
  tx.vout.push_back(tx_out{1000, t});
  return tx;
}

} // namespace pool_test
