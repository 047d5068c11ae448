// The kinds of single-transaction fetch the proof and key units make, which pick the
// time-out and failure texts of the fetch.
#pragma once

#include "wallet/engine/vivero2.h"

namespace tools
{
// Those of the proofs and key checks, of the key import, or of making and of checking a
// spend proof.
enum class vivero2::single_tx_fetch
{
  proofs,
  key_import,
  spend_proof_making,
  spend_proof_checking
};
} // namespace tools
