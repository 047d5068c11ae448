// Builds test chains from the data model: a version-1 genesis block, then blocks with
// version-2 miner transactions paying the block reward, carrying version-2 transactions
// (key inputs, amount-0 outputs, well-formed but unsigned RingCT bodies) and version-1
// transactions with outputs of several amounts. Every key image, key and id is derived
// from a counter, so chains are reproducible and never collide; a branch takes a new salt.
//
// With a miner account set, blocks carry real coinbases built by the node's coinbase
// construction instead, and may carry real signed transactions from the builder's
// tx_builder, which follows every block (and every branch) of the chain.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "blockchain_db/blockchain_db.h"
#include "common/chain_clock.h"
#include "zazorededa_basic/difficulty.h"
#include "zazorededa_basic/tx_block.h"
#include "test_tx_builder.h"

namespace test_chain {

struct built_block
{
  zazorededa::block blk;
  zazorededa::blobdata blob;
  std::vector<zazorededa::BlockchainDB::tx_with_blob> txs;
  crypto::hash hash{};
  std::uint64_t height = 0;
  std::size_t weight = 0;
  std::uint64_t long_term_weight = 0;
  zazorededa::difficulty_type cumulative_difficulty = 0;
  std::uint64_t coins_generated = 0;
};

// What one block carries besides its miner transaction.
struct block_contents
{
  std::size_t v2_txs = 0;
  std::size_t v1_txs = 0;
  std::size_t inputs = 1;   // key inputs per transaction
  std::size_t outputs = 2;  // outputs per transaction
  std::size_t ring = 3;     // ring size of each input
  // Real signed transactions (from txs()), carried before the made-up ones; their fees
  // go to the coinbase.
  std::vector<signed_transaction> real_txs{};
};

class builder
{
public:
  explicit builder(std::shared_ptr<tools::chain_clock> clock, std::uint64_t seed = 1);

  // Major and minor version of the block at a height; default 1 for the genesis, 16 after.
  void set_versions(std::function<std::pair<std::uint8_t, std::uint8_t>(std::uint64_t height)> versions);
  // Real coinbases paying this account of txs() from the next block on; nullopt goes
  // back to the made-up ones.
  void set_miner(std::optional<std::size_t> account) { m_miner = account; }
  tx_builder& txs() { return m_txs; }
  const tx_builder& txs() const { return m_txs; }
  // Difficulty of every block (1 by default; anything up to 2^128 - 1).
  void set_block_difficulty(zazorededa::difficulty_type d) { m_difficulty = d; }

  const built_block& genesis();
  // Puts the given block in place of the genesis block just built (its difficulty and
  // coin count stay), so that the following blocks build on it.
  void replace_genesis(const zazorededa::block& blk);
  // A new block on top of the chain built so far; the reference lasts until the next call.
  const built_block& next(const block_contents& contents = {});
  // Drops the blocks above the height; later blocks differ from the dropped ones.
  void branch_at(std::uint64_t height);

  const std::vector<built_block>& chain() const { return m_chain; }
  const built_block& top() const { return m_chain.back(); }

  // Single transactions, for direct tests of the records.
  zazorededa::transaction make_v2_tx(std::size_t inputs, std::size_t outputs, std::size_t ring);
  zazorededa::transaction make_v1_tx(const std::vector<std::uint64_t>& amounts, std::size_t inputs, std::size_t ring);
  zazorededa::transaction make_miner_tx(std::uint64_t height, std::uint64_t reward, std::uint64_t version);

  // Adds a built block to a store in the store's own way (its write transaction or batch).
  static std::uint64_t add_to(zazorededa::BlockchainDB& db, const built_block& b);
  // The same for several blocks in order, through the store's add_blocks.
  static std::uint64_t add_all_to(zazorededa::BlockchainDB& db, const std::vector<built_block>& blocks);

private:
  crypto::hash fresh();
  built_block make_block(const block_contents& contents);

  std::shared_ptr<tools::chain_clock> m_clock;
  std::uint64_t m_seed;
  std::uint64_t m_counter = 0;
  std::uint64_t m_salt = 0;
  std::function<std::pair<std::uint8_t, std::uint8_t>(std::uint64_t)> m_versions;
  zazorededa::difficulty_type m_difficulty = 1;
  std::vector<built_block> m_chain;
  std::optional<std::size_t> m_miner;
  tx_builder m_txs;
};

// Builds and adds n blocks, committing in batches of the given size (0: one write
// transaction per block).
void add_blocks(zazorededa::BlockchainDB& db, builder& b, std::size_t n, std::size_t batch_size,
                const std::function<block_contents(std::uint64_t height)>& contents);

} // namespace test_chain
