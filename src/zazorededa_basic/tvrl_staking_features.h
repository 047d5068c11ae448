// Which transactions use the fork's native staking features. Those take the native
// chain writer's path; the ordinary storage and checks refuse them.
#pragma once

#include <variant>

#include "zazorededa_basic/tx_block.h"

namespace zazorededa {
namespace tvrl_staking {

inline bool has_native_features(const transaction_prefix& tx)
{
  if (tx.version == 3 || tx.staking_fee != 0)
    return true;
  for (const auto& in : tx.vin)
    if (std::holds_alternative<txin_from_stake>(in))
      return true;
  for (const auto& out : tx.vout)
    if (std::holds_alternative<txout_to_stake>(out.target))
      return true;
  return false;
}

} // namespace tvrl_staking
} // namespace zazorededa
