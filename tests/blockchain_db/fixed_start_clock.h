// The manual clock the chain-store suites build their chains on, started at one fixed moment
// so that built blocks have the same timestamps in every run.
#pragma once

#include <memory>

#include "manual_chain_clock.h"

namespace store_test {

inline std::shared_ptr<manual_chain_clock> test_clock()
{
  auto c = std::make_shared<manual_chain_clock>();
  c->set_wall_us(1789516800ull * 1000000);
  return c;
}

} // namespace store_test
