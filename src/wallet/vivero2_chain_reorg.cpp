// Undoing what the wallet learnt from blocks that left the daemon's chain.
#include <stdexcept>

#include "wallet/vivero2.h"
#include "wallet/vivero2_chain.h"

namespace tools
{
vivero2::detached_blockchain_data vivero2::detach_blockchain(std::uint64_t, output_tracker_map*)
{
  throw std::logic_error("detach not built yet");
}

void vivero2::handle_reorg(std::uint64_t, output_tracker_map*)
{
  throw std::logic_error("reorganisation not built yet");
}

void reattach_blockchain(hashchain&, vivero2::detached_blockchain_data&)
{
  throw std::logic_error("re-attach not built yet");
}
} // namespace tools
