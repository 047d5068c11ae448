// k·P as the proofs need it: a plain scalar multiplication, without the cofactor. The
// scalar's temporary copy is wiped (proofs/tx_keys.cpp).
#pragma once

#include "crypto/crypto.h"

namespace tools
{
namespace txkeys
{
crypto::public_key times_point(const crypto::secret_key& k, const crypto::public_key& point);
} // namespace txkeys
} // namespace tools
