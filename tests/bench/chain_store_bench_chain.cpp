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

void add_in_one_batch(zazorededa::BlockchainDB& db)
{
  const auto& chain = three_hundred_blocks();
  db.batch_start(chain.size(), 0);
  test_chain::builder::add_all_to(db, chain);
  db.batch_stop();
}

} // namespace chain_store_bench
