// Block-wise Base58: data is cut into 8-byte blocks and each becomes 11 characters (a
// shorter last block gets the fixed count of its size), so the text length depends only
// on the data length. The address form adds a varint tag in front and a 4-byte Keccak
// checksum behind.
#pragma once

#include <cstdint>
#include <string>

namespace tools {
namespace base58 {

std::string encode(const std::string& data);
// False for a length or a block that encode cannot produce; data may then hold part of
// the result.
bool decode(const std::string& text, std::string& data);

std::string encode_addr(std::uint64_t tag, const std::string& data);
// False when the text does not decode, is too short, has a bad checksum or a malformed tag.
bool decode_addr(const std::string& text, std::uint64_t& tag, std::string& data);

} // namespace base58
} // namespace tools
