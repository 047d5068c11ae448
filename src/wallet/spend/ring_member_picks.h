// The arithmetic of ring member selection that needs no wallet: the distinct members of a
// set of rings, the shares of decoys drawn before and after a key-reusing fork, and the
// index draws over the outputs of one clear amount.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "wallet/files/wallet_records.h"

namespace tools {

// Every distinct global index over all rings, and the number of entries over all rings.
std::pair<std::set<std::uint64_t>, std::size_t> outs_unique(const std::vector<std::vector<ring_member_entry>>& outs);

namespace ring_picks {

constexpr std::uint64_t RECENT_OUTPUT_BLOCKS = 1296;

// Where the wallet and one input stand against the fork, and the settings that apply.
struct fork_position
{
  bool after_fork = false;
  bool shortly_after_fork = false;
  bool input_before_fork = false;
  bool segregate_pre_fork_outputs = false;
  bool key_reuse_mitigation2 = false;
};

// Decoys of one input drawn from before and after the fork (single precision, truncated).
struct fork_counts
{
  std::uint64_t pre_fork = 0;
  std::uint64_t post_fork = 0;
};
fork_counts fork_share(const fork_position& at, std::size_t requested_outputs_count);

// True when a pre-fork input keeps to the outputs before the fork.
inline bool keeps_to_pre_fork(const fork_position& at)
{
  return at.after_fork && at.segregate_pre_fork_outputs && at.input_before_fork;
}

// The recent share of what the fork shares leave: half, at least 1, at most
// num_recent_outs, one less when the real output is itself recent.
std::uint64_t recent_count(std::uint64_t rest, std::uint64_t num_recent_outs, bool real_is_recent);

// The outputs of one clear amount that draws may reach, and the counts of each kind.
struct amount_window
{
  std::uint64_t num_outs = 0;
  std::uint64_t num_recent_outs = 0;
  std::uint64_t till_fork = 0;
  std::uint64_t post_fork_outs = 0;
  std::uint64_t recent = 0;
  std::uint64_t pre_fork = 0;
  std::uint64_t post_fork = 0;
};

// One index for the draw with k earlier draws of this input, from 64 random bits; kind
// receives the label of the kind drawn.
std::uint64_t amount_index(const amount_window& w, std::uint64_t k, std::uint64_t random_bits, const char*& kind);

} // namespace ring_picks
} // namespace tools
