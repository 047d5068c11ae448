// The main network's fork schedule set on a chain store for as long as the object lives,
// as the writers of the chain-store suites' stores use it.
#pragma once

#include "blockchain_db/blockchain_db.h"
#include "blockchain_db/hardfork.h"
#include "hardforks/hardforks.h"

namespace test_chain {

class mainnet_forks
{
public:
  explicit mainnet_forks(zazorededa::BlockchainDB& db) : m_db(db), m_hf(db)
  {
    for (const auto& f : mainnet_hard_forks)
      m_hf.add_fork(f.version, f.height, f.threshold, f.time);
    m_hf.init();
    m_db.set_hard_fork(&m_hf);
  }
  ~mainnet_forks() { m_db.set_hard_fork(nullptr); }
  mainnet_forks(const mainnet_forks&) = delete;
  mainnet_forks& operator=(const mainnet_forks&) = delete;

private:
  zazorededa::BlockchainDB& m_db;
  zazorededa::HardFork m_hf;
};

} // namespace test_chain
