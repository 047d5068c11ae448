// What both chain store benches add: the same 300 blocks (a genesis, then blocks of two
// version-2 and one version-1 transactions), built once per process, and a fresh folder
// for each store.
#pragma once

#include <string>
#include <vector>

#include "blockchain_db/blockchain_db.h"
#include "test_chain_builder.h"

namespace chain_store_bench {

const std::vector<test_chain::built_block>& three_hundred_blocks();

// A new empty folder under /tmp whose name starts with the prefix; aborts when none can be made.
std::string fresh_folder(const char* prefix);

// Adds all the blocks in one batch.
void add_in_one_batch(zazorededa::BlockchainDB& db);

} // namespace chain_store_bench
