// The planner's record of one transaction it is putting together: the owned outputs it
// spends, the destinations (or parts of them) it pays with the flag of those that carry
// the fee, and what the last trial build produced. Beside it, the two planner steps that
// work on such a record and on planner state handed in by the caller: carving a fee out
// of a partly paid destination, and the order of the per-subaddress candidate lists.
//
// A record pays at most TX::max_destinations destinations; a full record refuses more
// and stays as it was.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "wallet/exchange/exchange_records.h"
#include "wallet/files/wallet_records.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/tx_destination_entry.h"
#include "zazorededa_basic/zazorededa_config.h"

namespace tools {

struct TX
{
  static constexpr std::size_t max_destinations = 15;

  std::vector<std::uint64_t> selected_transfers;
  std::vector<zazorededa::tx_destination_entry> dsts;
  std::vector<bool> fee_paying_dsts; // one per entry of dsts
  zazorededa::transaction tx;
  pending_tx ptx;
  std::uint64_t weight = 0;
  std::uint64_t required_fee = 0;
  std::vector<std::vector<ring_member_entry>> outs;

  // Adds amount for de. With merge_destinations the first entry of the same address
  // grows (a new address is appended with fee_from_this_dest); without it the entry at
  // original_output_index grows, one past the end is appended. False when a new entry
  // is needed and the record is full. Throws wallet_internal_error for an index past the
  // end or an entry of another address.
  bool add(const zazorededa::tx_destination_entry& de, std::uint64_t amount, std::uint32_t original_output_index,
           bool merge_destinations, bool fee_from_this_dest);

  // dsts with required_fee split evenly over the fee-paying entries (the first ones pay
  // the remainder one unit each); every fee-paying entry keeps at least one unit. The
  // record is not changed. Throws tx_not_possible when the fee-paying entries hold less
  // than the fee, zero_amount when an entry would fall to 0.
  std::vector<zazorededa::tx_destination_entry> get_adjusted_dsts(std::uint64_t required_fee) const;
};

// When the fee available falls short and the destination being paid (the first entry of
// dsts_to_pay, amount still owed) is partly paid in tx, moves required_fee from that
// entry back onto what is still owed and records it as last_trial's fee; answers the fee
// now available. Throws wallet_internal_error when tx pays no entry of that address.
std::uint64_t carve_fee_from_partial_payment(std::uint64_t required_fee, std::uint64_t available_for_fee,
                                             std::vector<zazorededa::tx_destination_entry>& dsts_to_pay, TX& tx,
                                             std::uint32_t original_output_index, zazorededa::network_type nettype,
                                             pending_tx& last_trial);

// Unlocked balance of a subaddress, with the blocks and the time left to unlock.
using unlocked_balance_entry = std::pair<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>>;

// Larger unlocked balance first; a minor index missing from the table is entered with 0.
bool balance_order(const std::pair<std::uint32_t, std::vector<std::size_t>>& x,
                   const std::pair<std::uint32_t, std::vector<std::size_t>>& y,
                   std::map<std::uint32_t, unlocked_balance_entry>& unlocked_balance_per_subaddr);

} // namespace tools
