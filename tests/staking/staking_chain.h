// A chain store for the staking suites that starts at the main network's genesis block,
// as the funding view requires, followed by legacy blocks whose timestamps the test sets.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blockchain_db/hardfork.h"
#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "ringct/rctOps.h"
#include "zazorededa_basic/genesis_block.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace staking_test {

using namespace zazorededa;

struct scratch_dir
{
  std::string path;
  bool owned = true;
  scratch_dir()
  {
    char tmpl[] = "/tmp/tavrel-staking-XXXXXX";
    if (!::mkdtemp(tmpl))
      throw std::runtime_error("no scratch folder");
    path = tmpl;
  }
  // A folder the caller keeps.
  explicit scratch_dir(const std::string& given) : path(given), owned(false) {}
  ~scratch_dir()
  {
    if (owned)
      std::system(("rm -rf " + path).c_str());
  }
};

inline crypto::public_key fresh_point()
{
  const rct::key k = rct::pkGen();
  crypto::public_key p;
  std::memcpy(&p, k.bytes, 32);
  return p;
}

inline transaction miner_tx_for(std::uint64_t height, std::uint64_t amount, rct::key* secret = nullptr)
{
  transaction tx;
  tx.version = 2;
  tx.unlock_time = height + 60;
  tx.vin.push_back(txin_gen{height});
  txout_to_tagged_key t;
  rct::key x, P;
  rct::skpkGen(x, P);
  if (secret)
    *secret = x;
  std::memcpy(&t.key, P.bytes, 32);
  t.view_tag.data = 0x33;
  tx.vout.push_back(tx_out{amount, t});
  tx.extra = {0x01};
  const crypto::public_key r = fresh_point();
  tx.extra.insert(tx.extra.end(), reinterpret_cast<const std::uint8_t*>(&r), reinterpret_cast<const std::uint8_t*>(&r) + 32);
  return tx;
}

// The main network's own genesis block (the staking code proves a store's network by it),
// with the coins its miner transaction pays.
inline zazorededa::block main_network_genesis(std::uint64_t& coins)
{
  const zazorededa::config_t& cfg = zazorededa::get_config(zazorededa::MAINNET);
  zazorededa::block g;
  if (!zazorededa::generate_genesis_block(g, cfg.GENESIS_TX, cfg.GENESIS_NONCE))
    throw std::runtime_error("no genesis");
  coins = 0;
  for (const auto& o : g.miner_tx.vout)
    coins += o.amount;
  return g;
}

struct chain
{
  scratch_dir dir;
  std::unique_ptr<DeradizeraRADI> db;
  std::vector<block> blocks;
  std::vector<std::uint64_t> generated;
  std::vector<rct::key> coinbase_secrets; // of each block's first coinbase output (none for the genesis block)
  difficulty_type cumulative = 0;
  // Records each height's fork version as blocks are written, for a manager that reads them.
  std::unique_ptr<HardFork> forks;

  chain() { start(); }
  explicit chain(const std::string& folder) : dir(folder) { start(); }
  // Pairs of (fork version, first height), the list ending with a version of 0.
  chain(const std::string& folder, const std::pair<std::uint8_t, std::uint64_t>* schedule) : dir(folder)
  {
    start(schedule);
  }
  ~chain()
  {
    if (db)
      db->set_hard_fork(nullptr);
  }

  void start(const std::pair<std::uint8_t, std::uint64_t>* schedule = nullptr)
  {
    db = std::make_unique<DeradizeraRADI>(true);
    db->open(dir.path, STORE_OPEN_FAST);
    if (schedule != nullptr)
    {
      forks = std::make_unique<HardFork>(*db, 1, 0, 31557600, 15778800, 10080, 80);
      std::int64_t t = 0;
      for (; schedule->first != 0; ++schedule)
        forks->add_fork(schedule->first, schedule->second, 0, ++t);
      forks->init();
      db->set_hard_fork(forks.get());
    }
    std::uint64_t coins = 0;
    const block g = main_network_genesis(coins);
    store(g, coins, {});
    coinbase_secrets.push_back(rct::key{});
  }

  void store(const block& b, std::uint64_t coins, const std::vector<BlockchainDB::tx_with_blob>& txs)
  {
    db_wtxn_guard guard(db.get());
    const blobdata blob = block_to_blob(b);
    cumulative += 1;
    db->add_block(std::make_pair(b, blob), blob.size(), blob.size(), cumulative, coins, txs);
    blocks.push_back(b);
    generated.push_back(coins);
  }

  // A legacy block of version 16 with the given timestamp and transactions.
  void add_legacy(std::uint64_t timestamp, const std::vector<transaction>& txs = {}, std::uint64_t reward = 1000000)
  {
    block b;
    b.major_version = 16;
    b.minor_version = 16;
    b.timestamp = timestamp;
    b.prev_id = get_block_hash(blocks.back());
    b.nonce = static_cast<std::uint32_t>(blocks.size());
    rct::key secret;
    b.miner_tx = miner_tx_for(blocks.size(), reward, &secret);
    coinbase_secrets.push_back(secret);
    std::vector<BlockchainDB::tx_with_blob> with_blobs;
    for (const auto& tx : txs)
    {
      transaction parsed;
      const blobdata blob = tx_to_blob(tx);
      if (!parse_and_validate_tx_from_blob(blob, parsed))
        throw std::runtime_error("test transaction does not parse");
      b.tx_hashes.push_back(get_transaction_hash(parsed));
      with_blobs.emplace_back(parsed, blob);
    }
    store(b, generated.back() + reward, with_blobs);
  }

  // Leaves the folder to another opener; the store is closed only here or at the end.
  void close()
  {
    if (!db)
      return;
    db->set_hard_fork(nullptr);
    db->close();
    db.reset();
    forks.reset();
  }
};

} // namespace staking_test
