// The hash a message signature signs: a domain tag, both public keys of the signing
// address, the key kind and the length-prefixed message.
#pragma once

#include <cstdint>
#include <string>

#include "crypto/crypto.h"
#include "crypto/hash.h"

namespace config
{
// Hashed with its terminating NUL: 23 bytes.
constexpr char HASH_KEY_MESSAGE_SIGNING[] = "PellarMessageSignature";
} // namespace config

namespace tools
{
crypto::hash get_message_hash(const std::string& message, const crypto::public_key& spend_public_key,
                              const crypto::public_key& view_public_key, std::uint8_t mode);
} // namespace tools
