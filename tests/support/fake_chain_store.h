// A chain store laid out as the test node keeps its fake chain (its default fork list, 1 at
// 0 and 16 at 1, beginning with the main network's genesis block), written straight from
// the test-chain builder: a node started on it with --keep-fakechain serves the chain as
// its own, and no block of it costs a proof-of-work hash.
#pragma once

#include <memory>
#include <string>

#include "test_chain_builder.h"

namespace zazorededa {
class HardFork;
}

namespace test_chain {

class fake_chain_store
{
public:
  // Creates the store in lmdb_folder (which must not hold one) and puts the genesis block,
  // the builder's first, in it.
  fake_chain_store(const std::string& lmdb_folder, builder& chain);
  ~fake_chain_store();
  fake_chain_store(const fake_chain_store&) = delete;
  fake_chain_store& operator=(const fake_chain_store&) = delete;

  zazorededa::BlockchainDB& db() { return *m_db; }
  // Closes the store; the files are whole afterwards.
  void close();

private:
  std::unique_ptr<zazorededa::BlockchainDB> m_db;
  std::unique_ptr<zazorededa::HardFork> m_forks;
};

} // namespace test_chain
