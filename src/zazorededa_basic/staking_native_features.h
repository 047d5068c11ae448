// The test that tells a fork-native (staking) transaction from a legacy one. Paths
// built for legacy transactions refuse anything this test accepts.
#pragma once

#include "zazorededa_basic/tx_block.h"

namespace zazorededa::tvrl_staking {

// True for version 3, a non-zero staking fee, a stake input or a stake output,
// checked in that order.
bool has_native_features(const transaction_prefix& prefix);

} // namespace zazorededa::tvrl_staking
