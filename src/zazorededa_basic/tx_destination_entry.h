// One destination of an outgoing transaction.
#pragma once

#include <cstdint>
#include <string>

#include "zazorededa_basic/zazorededa_basic.h"

namespace zazorededa {

struct tx_destination_entry
{
  std::string address_text; // as the user gave it
  std::uint64_t amount = 0; // atomic units
  account_public_address addr{};
  bool is_subaddress = false;
  bool is_integrated = false;
};

} // namespace zazorededa
