#include "chain_store_bench_chain.h"

#include <stdlib.h>

#include <cstdlib>

#include "common/chain_clock.h"

namespace chain_store_bench {

const std::vector<test_chain::built_block>& three_hundred_blocks()
{
  static const std::vector<test_chain::built_block> chain = [] {
    test_chain::builder b(tools::get_system_chain_clock());
    b.genesis();
    for (int i = 0; i < 299; ++i)
      b.next({2, 1, 1, 2, 11});
    return b.chain();
  }();
  return chain;
}

std::string fresh_folder(const char* prefix)
{
  std::string name = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!::mkdtemp(&name[0]))
    std::abort();
  return name;
}

namespace {

// The list add_blocks takes, set out once per process: copying each block next to its
// blob is the caller's own work, which the timed batch would otherwise count as the store's.
struct block_list
{
  std::vector<zazorededa::BlockchainDB::block_with_blob> with_blobs;
  std::vector<zazorededa::BlockchainDB::block_to_add> list;
};

const block_list& the_block_list()
{
  static const block_list l = [] {
    const auto& chain = three_hundred_blocks();
    block_list out;
    out.with_blobs.reserve(chain.size());
    for (const auto& b : chain)
      out.with_blobs.emplace_back(b.blk, b.blob);
    for (std::size_t i = 0; i < chain.size(); ++i)
    {
      const test_chain::built_block& b = chain[i];
      out.list.push_back({&out.with_blobs[i], b.weight, b.long_term_weight, b.cumulative_difficulty,
                          b.coins_generated, &b.txs});
    }
    return out;
  }();
  return l;
}

} // namespace

void add_in_one_batch(zazorededa::BlockchainDB& db)
{
  const block_list& blocks = the_block_list();
  db.batch_start(blocks.list.size(), 0);
  db.add_blocks(blocks.list);
  db.batch_stop();
}

} // namespace chain_store_bench
