// The pieces of pre-RingCT assembly that sit outside the engine object: how change
// below a threshold becomes dust, the split of amounts into decimal digits, and the log
// line of one prepared input (it never says which ring member is the one spent).
#pragma once

#include <cstdint>
#include <vector>

#include "zazorededa_basic/zazorededa_basic.h"
#include "zazorededa_basic/tx_destination_entry.h"
#include "zazorededa_basic/tx_source_entry.h"
#include "zazorededa_basic/zazorededa_config.h"

namespace tools {

// Change chunks at or below dust_threshold are dust: added to the fee, or else sent to
// dust_address.
struct tx_dust_policy
{
  std::uint64_t dust_threshold = 0;
  bool add_to_fee = true;
  zazorededa::account_public_address dust_address{};

  tx_dust_policy(std::uint64_t threshold = 0, bool add_dust_to_fee = true,
                 const zazorededa::account_public_address& address = zazorededa::account_public_address{})
    : dust_threshold(threshold), add_to_fee(add_dust_to_fee), dust_address(address)
  {
  }
};

namespace detail {

// Every non-zero decimal digit of each destination becomes one destination of
// digit x 10^position to the same address, lowest first; the change is split the same
// way, chunks not above dust_threshold going to dust_dsts. Both outputs are cleared first.
void digit_split_strategy(const std::vector<zazorededa::tx_destination_entry>& dsts,
                          const zazorededa::tx_destination_entry& change_dst, std::uint64_t dust_threshold,
                          std::vector<zazorededa::tx_destination_entry>& splitted_dsts,
                          std::vector<zazorededa::tx_destination_entry>& dust_dsts);

// Logs the amount and the ring's global indices of one prepared input.
void print_source_entry(const zazorededa::tx_source_entry& src);

// The split strategy type of the one transfer_selected the program uses.
using split_strategy_fn = void (*)(const std::vector<zazorededa::tx_destination_entry>&,
                                   const zazorededa::tx_destination_entry&, std::uint64_t,
                                   std::vector<zazorededa::tx_destination_entry>&,
                                   std::vector<zazorededa::tx_destination_entry>&);

} // namespace detail
} // namespace tools
