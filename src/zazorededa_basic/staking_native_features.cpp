#include "zazorededa_basic/staking_native_features.h"

#include <variant>

namespace zazorededa::tvrl_staking {

bool has_native_features(const transaction_prefix& prefix)
{
  if (prefix.version == 3)
    return true;
  if (prefix.staking_fee != 0)
    return true;
  for (const auto& in : prefix.vin)
    if (std::holds_alternative<txin_from_stake>(in))
      return true;
  for (const auto& out : prefix.vout)
    if (std::holds_alternative<txout_to_stake>(out.target))
      return true;
  return false;
}

} // namespace zazorededa::tvrl_staking
