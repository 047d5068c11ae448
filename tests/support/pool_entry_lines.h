// A daemon transaction entry written as five lines (claimed id, whole hex, pruned hex,
// prunable hex, prunable hash): the input of the entry fuzz target and its seeds.
#pragma once

#include <algorithm>
#include <string>

#include "rpc/core_rpc_server_commands_defs.h"

namespace pool_entry_lines {

// Missing lines are empty; the last field runs to the end of the input.
inline zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry read(const std::string& input)
{
  std::string fields[5];
  std::size_t at = 0;
  for (std::size_t i = 0; i < 5 && at <= input.size(); ++i)
  {
    const std::size_t end = i == 4 ? input.size() : std::min(input.find('\n', at), input.size());
    fields[i] = input.substr(at, end - at);
    at = end + 1;
  }
  zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry e;
  e.tx_hash = fields[0];
  e.as_hex = fields[1];
  e.pruned_as_hex = fields[2];
  e.prunable_as_hex = fields[3];
  e.prunable_hash = fields[4];
  return e;
}

} // namespace pool_entry_lines
