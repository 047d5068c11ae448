#include "zazorededa_basic/pow_hash.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <new>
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
// The latest results by their whole input. A block this node mines is hashed by the
// nonce search and then again when the chain checks the found block, on another thread;
// the check finds the search's result here instead of hashing for a second time. Only
// results computed here are kept and a lookup matches every input of the hash (blob
// bytes, height, version, seed), so a block from elsewhere gets a kept result only when
// it is that very input: what the chain checks is unchanged.
class recent_pow_results
{
public:
  bool find(const blobdata& blob, std::uint64_t height, int major_version, const crypto::hash& seed,
            crypto::hash& result)
  {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const entry& e : m_entries)
      if (e.filled && e.height == height && e.major_version == major_version && e.seed == seed && e.blob == blob)
      {
        result = e.result;
        return true;
      }
    return false;
  }

  void add(const blobdata& blob, std::uint64_t height, int major_version, const crypto::hash& seed,
           const crypto::hash& result)
  {
    std::lock_guard<std::mutex> lock(m_lock);
    entry& e = m_entries[m_next];
    try
    {
      e.blob = blob;
    }
    catch (const std::bad_alloc&)
    {
      e.filled = false;
      return;
    }
    e.height = height;
    e.major_version = major_version;
    e.seed = seed;
    e.result = result;
    e.filled = true;
    m_next = (m_next + 1) % m_entries.size();
  }

private:
  struct entry
  {
    blobdata blob;
    std::uint64_t height = 0;
    int major_version = 0;
    crypto::hash seed{};
    crypto::hash result{};
    bool filled = false;
  };
  std::mutex m_lock;
  // Room for the found block while the other mining threads finish the hash they are on.
  std::array<entry, 64> m_entries;
  std::size_t m_next = 0;
};

recent_pow_results& recent_results()
{
  // Never destroyed: a hash may run while the process ends.
  static recent_pow_results* results = new recent_pow_results;
  return *results;
}

} // namespace

int pow_cryptonight_variant(int major_version)
{
  return std::max(major_version, 6) - 6;
}

bool pow_hash_of_blob(const blobdata& blob, crypto::hash& result, std::uint64_t height, int major_version,
                      const crypto::hash& seed_hash)
{
  const int variant = pow_cryptonight_variant(major_version);
  // The hash itself would end the process on such input.
  if (major_version <= LAST_CRYPTONIGHT_VERSION && variant == 1 && blob.size() < VARIANT_1_MIN_BYTES)
    throw std::logic_error("Cryptonight variant 1 is undefined for inputs of less than 43 bytes");
  recent_pow_results& recent = recent_results();
  if (recent.find(blob, height, major_version, seed_hash, result))
    return true;
  if (major_version <= LAST_CRYPTONIGHT_VERSION)
  {
    crypto::cn_slow_hash(blob.data(), blob.size(), result, variant, height);
  }
  else if (!rx_slow_hash(seed_hash.data, blob.data(), blob.size(), result.data))
  {
    // Not kept: the next try may find the memory.
    std::memset(result.data, 0xff, sizeof(result.data));
    return false;
  }
  recent.add(blob, height, major_version, seed_hash, result);
  return true;
}

} // namespace zazorededa
