// Fork schedules: from which height each block major version is in force.
//
// Rows strictly increase in version, height and time; thresholds are at most
// 100. A chain goes from version 1 at the genesis block straight to version 16
// at height 1, and on mainnet to version 17 at height 100000.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

struct hardfork_t
{
  std::uint8_t version;
  std::uint64_t height;    // first height of the version
  std::uint8_t threshold;  // vote threshold in percent
  std::time_t time;        // seconds since 1970-01-01 UTC
};

// The last height of version-1 blocks.
const std::uint64_t mainnet_hard_fork_version_1_till = 0;
const std::uint64_t testnet_hard_fork_version_1_till = 0;

const std::size_t num_mainnet_hard_forks = 3;
const std::size_t num_testnet_hard_forks = 2;
const std::size_t num_stagenet_hard_forks = 2;

extern const hardfork_t mainnet_hard_forks[num_mainnet_hard_forks];
extern const hardfork_t testnet_hard_forks[num_testnet_hard_forks];
extern const hardfork_t stagenet_hard_forks[num_stagenet_hard_forks];
