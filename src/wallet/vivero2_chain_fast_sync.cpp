// Fast sync: block ids only, by "/gethashes.bin", after a shortcut to the highest checkpoint.
#include <stdexcept>

#include "wallet/vivero2.h"

namespace tools
{
void vivero2::fast_refresh(std::uint64_t, std::uint64_t&, std::list<crypto::hash>&, bool)
{
  throw std::logic_error("fast sync not built yet");
}

void vivero2::pull_hashes(std::uint64_t, std::uint64_t&, const std::list<crypto::hash>&, std::vector<crypto::hash>&)
{
  throw std::logic_error("fast sync not built yet");
}
} // namespace tools
