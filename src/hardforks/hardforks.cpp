#include "hardforks/hardforks.h"

// 2026-09-16 00:00:00 UTC, then one second later; mainnet's third row is 2026-11-17 16:00:00 UTC.
const hardfork_t mainnet_hard_forks[num_mainnet_hard_forks] = {
  {1, 0, 0, 1789516800},
  {16, 1, 0, 1789516801},
  {17, 100000, 0, 1794931200},
};

const hardfork_t testnet_hard_forks[num_testnet_hard_forks] = {
  {1, 0, 0, 1789516800},
  {16, 1, 0, 1789516801},
};

const hardfork_t stagenet_hard_forks[num_stagenet_hard_forks] = {
  {1, 0, 0, 1789516800},
  {16, 1, 0, 1789516801},
};
