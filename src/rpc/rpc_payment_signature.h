// The "client" text of paid daemon calls: who pays and that the call is fresh.
//
// 208 characters: the client's public key in hex (64), the signing time in
// microseconds since the epoch as 16 lower-case hex digits, and a signature
// (128 hex digits) over the Keccak-256 of those 16 characters. The checker is
// the daemon's half; it accepts a stamp up to 60 s either side of its clock.
#pragma once

#include <cstdint>
#include <string>

#include "crypto/crypto_types.h"

namespace zazorededa
{
// Microseconds since the epoch on the wall clock.
std::uint64_t rpc_payment_clock_now();

// Signed at now_us. An empty text when the key has no public key (not a
// canonical scalar) or is zero: a "client" under such a key could be forged or
// shared by anyone, so the request goes out unsigned instead.
std::string make_rpc_payment_signature(const crypto::secret_key& skey, std::uint64_t now_us);
std::string make_rpc_payment_signature(const crypto::secret_key& skey);

// True for a well-formed, correctly signed text stamped within 60 s of now_us.
// pkey and ts keep what was decoded even when a later check refuses.
bool verify_rpc_payment_signature(const std::string& message, crypto::public_key& pkey, std::uint64_t& ts,
                                  std::uint64_t now_us);
bool verify_rpc_payment_signature(const std::string& message, crypto::public_key& pkey, std::uint64_t& ts);
} // namespace zazorededa
