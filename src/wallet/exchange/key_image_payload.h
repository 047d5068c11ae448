// The payload of the key-image export file, as it is before and after the view-key
// envelope: the first output's position, the exporting account's two public keys, then
// one (key image, signature) pair per output from that position on. There is no record
// count; the size alone gives it, so a size that leaves a partial record is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "crypto/crypto_types.h"

namespace tools
{
struct key_image_payload
{
  static constexpr std::size_t header_size = 4 + 32 + 32;
  static constexpr std::size_t record_size = 32 + 64;

  // Written as 32 bits: a larger offset is refused rather than cut.
  std::uint64_t offset = 0;
  crypto::public_key spend_public_key{};
  crypto::public_key view_public_key{};
  std::vector<std::pair<crypto::key_image, crypto::signature>> records;
};

enum class key_image_payload_read
{
  ok,
  // Shorter than the header: nothing was read.
  too_short,
  // The header was read, but the records do not fill the rest exactly: none was read.
  ragged,
};

// False, out untouched, when the offset does not fit in 32 bits.
bool write_key_image_payload(const key_image_payload& payload, std::string& out);
// Fills the header whenever the payload holds one, the records only when the result is ok.
key_image_payload_read read_key_image_payload(const std::string& bytes, key_image_payload& payload);
} // namespace tools
