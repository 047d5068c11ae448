#include "zazorededa_basic/pow_hash.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "crypto/rx-slow-hash.h"
#include "crypto/slow-hash.h"

namespace zazorededa {

namespace {
// Another chain keeps a recorded hash for its block at this height. Any fixed value here
// would let every block at the height pass (all zero) or none pass (all ones), so on
// this system's networks the height is hashed like every other height.
[[maybe_unused]] constexpr std::uint64_t RECORDED_POW_HEIGHT_OF_OTHER_CHAIN = 202612;
constexpr int LAST_CRYPTONIGHT_VERSION = 11;
constexpr std::size_t VARIANT_1_MIN_BYTES = 43;
} // namespace

int pow_cryptonight_variant(int major_version)
{
  return std::max(major_version, 6) - 6;
}

bool pow_hash_of_blob(const blobdata& blob, crypto::hash& result, std::uint64_t height, int major_version,
                      const crypto::hash& seed_hash)
{
  if (major_version <= LAST_CRYPTONIGHT_VERSION)
  {
    const int variant = pow_cryptonight_variant(major_version);
    // The hash itself would end the process on such input.
    if (variant == 1 && blob.size() < VARIANT_1_MIN_BYTES)
      throw std::logic_error("Cryptonight variant 1 is undefined for inputs of less than 43 bytes");
    crypto::cn_slow_hash(blob.data(), blob.size(), result, variant, height);
    return true;
  }
  if (!rx_slow_hash(seed_hash.data, blob.data(), blob.size(), result.data))
  {
    std::memset(result.data, 0xff, sizeof(result.data));
    return false;
  }
  return true;
}

} // namespace zazorededa
