// A manager and its pool hold each other by reference, so one pair object builds both:
// the pool keeps a reference to the manager being constructed beside it and uses it only
// once both exist.
#pragma once

#include <memory>

#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/tx_pool.h"

namespace chain_pool_test {

struct chain_and_pool
{
  zazorededa::tx_memory_pool pool;
  zazorededa::Blockchain chain;
  explicit chain_and_pool(std::shared_ptr<tools::chain_clock> clock = tools::get_system_chain_clock())
    : pool(manager()), chain(pool, std::move(clock))
  {
  }

private:
  // The address of a member not yet constructed; binding the pool's reference to it is
  // fine, reading through it before `chain` is built would not be.
  zazorededa::Blockchain& manager() { return chain; }
};

// For suites whose manager is held by reference and never reaches its pool: a real pool
// (init takes its lock) over a manager of its own that is never started.
inline zazorededa::tx_memory_pool& unused_pool()
{
  static chain_and_pool* idle = new chain_and_pool();
  return idle->pool;
}

} // namespace chain_pool_test
