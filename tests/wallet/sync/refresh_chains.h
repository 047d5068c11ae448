// The chains the refresh suites start from, built once per build folder by the fixture
// step (make_refresh_chains) and copied by each case: mining them per case cost most of
// the suites' time. A chain is a list of steps, each a number of blocks mined to the test
// account of a seed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "test_paths.h"

namespace refresh_chains
{
struct step
{
  std::uint64_t blocks;
  std::uint64_t account_seed; // test_chain::test_account::from_seed
};

struct chain
{
  const char* name;
  std::vector<step> steps;
  // The node's height once the chain is mined (the genesis block counts).
  std::uint64_t height() const
  {
    std::uint64_t h = 1;
    for (const step& s : steps)
      h += s.blocks;
    return h;
  }
};

// Seeds of the accounts the cases mine to; 991 is the suites' "elsewhere".
constexpr std::uint64_t elsewhere_seed = 991;
constexpr std::uint64_t eighty_seed = 201;
constexpr std::uint64_t branch_seed = 202;
constexpr std::uint64_t batches_seed = 203;
constexpr std::uint64_t short_chain_seed = 204;

inline const std::vector<chain>& all()
{
  static const std::vector<chain> chains = {
    {"eighty_coinbases", {{80, eighty_seed}}},
    {"two_elsewhere_five_ours", {{2, elsewhere_seed}, {5, branch_seed}}},
    {"seventy_five_theirs", {{75, 42}}},
    {"pipeline_start", {{12, 32}, {70, 31}}},
    {"background_start", {{12, 42}, {70, 41}}},
    {"short_index_start", {{12, 993}, {70, 993}}},
    {"sixty_ours", {{60, batches_seed}}},
    {"five_ours", {{5, short_chain_seed}}},
    {"seven_ours", {{7, short_chain_seed}}},
    {"six_ours", {{6, short_chain_seed}}},
    {"two_hundred_theirs", {{200, elsewhere_seed}}},
  };
  return chains;
}

inline const chain* find(const std::string& name)
{
  for (const chain& c : all())
    if (name == c.name)
      return &c;
  return nullptr;
}

// Where the fixture step leaves the chains: one test node data folder per chain.
inline std::string folder() { return test_paths::binary("fixtures/wallet_refresh_chains"); }
inline std::string stamp() { return folder() + "/done"; }

// The mined chains are used while they are younger than half a day: a wallet skips
// blocks more than a day older than itself, and a suite started by hand long after the
// fixture step mines its chains itself instead.
inline bool fresh()
{
  struct stat st{};
  if (::stat(stamp().c_str(), &st) != 0)
    return false;
  const std::time_t now = std::time(nullptr);
  return now >= st.st_mtime && now - st.st_mtime < 12 * 3600;
}
} // namespace refresh_chains
