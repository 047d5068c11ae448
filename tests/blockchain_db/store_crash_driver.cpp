// Grows a chain store in batches of ten blocks until it holds `limit` blocks, printing the
// height after each committed batch. Run again on the same folder it first checks that the
// store's top block is the one this (reproducible) chain has at that height, then goes on.
// Exit 3: the store holds a top block this chain never wrote.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "blockchain_db/hardfork.h"
#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "hardforks/hardforks.h"
#include "manual_chain_clock.h"
#include "test_chain_builder.h"

using namespace zazorededa;

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::fprintf(stderr, "usage: %s <store folder> <block limit>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::uint64_t limit = std::strtoull(argv[2], nullptr, 10);
  auto clock = std::make_shared<manual_chain_clock>();
  clock->set_wall_us(1789516800ull * 1000000);
  test_chain::builder chain(clock);
  const auto contents = [](std::uint64_t) {
    test_chain::block_contents c;
    c.v2_txs = 2;
    c.v1_txs = 1;
    return c;
  };

  DeradizeraRADI db(true);
  db.open(folder, 0);
  HardFork hf(db);
  for (const auto& f : mainnet_hard_forks)
    hf.add_fork(f.version, f.height, f.threshold, f.time);
  hf.init();
  db.set_hard_fork(&hf);

  const std::uint64_t stored = db.height();
  const test_chain::built_block& genesis = chain.genesis();
  if (stored == 0)
  {
    db_wtxn_guard guard(&db);
    test_chain::builder::add_to(db, genesis);
  }
  else
  {
    while (chain.chain().size() < stored)
      chain.next(contents(chain.chain().size()));
    if (!(chain.top().hash == db.top_block_hash()))
      return 3;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(db.height()));
  std::fflush(stdout);
  while (db.height() < limit)
  {
    test_chain::add_blocks(db, chain, 10, 10, contents);
    std::printf("%llu\n", static_cast<unsigned long long>(db.height()));
    std::fflush(stdout);
  }
  db.set_hard_fork(nullptr);
  db.close();
  return 0;
}
