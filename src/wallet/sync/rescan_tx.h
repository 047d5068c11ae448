// The targeted transaction scan's own record and free helpers.
#pragma once

#include <cstdint>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "wallet/engine/vivero2.h"

namespace tools
{
// Fetched transactions; the heights span the mined ones (pool ones leave them alone).
struct vivero2::tx_entry_data
{
  std::vector<process_tx_entry_t> tx_entries;
  std::uint64_t lowest_height = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t highest_height = 0;
};

// Whether the wallet holds a received output, a payment or a confirmed outgoing transfer
// at height or above whose transaction is not among requested: reprocessing it would
// show the daemon more of the wallet's transactions than were asked for.
bool has_nonrequested_tx_at_height_or_above_requested(
  std::uint64_t height, const std::unordered_set<crypto::hash>& requested, const vivero2::owned_output_list& transfers,
  const vivero2::payment_container& payments,
  const std::unordered_map<crypto::hash, vivero2::confirmed_transfer_details>& confirmed_txs);
} // namespace tools
