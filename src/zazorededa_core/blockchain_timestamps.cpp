// Timestamp rules of a new block and the network-adjusted time.
#include <stdexcept>

#include "zazorededa_core/blockchain/blockchain.h"

namespace zazorededa {

#define NOT_YET(name) throw std::logic_error("not implemented: " name)

bool Blockchain::check_block_timestamp(const block&, std::uint64_t&) const { NOT_YET("check_block_timestamp"); }
bool Blockchain::check_block_timestamp(std::vector<std::uint64_t>&, const block&, std::uint64_t&) const
{
  NOT_YET("check_block_timestamp");
}
bool Blockchain::complete_timestamps_vector(std::uint64_t, std::vector<std::uint64_t>&) const
{
  NOT_YET("complete_timestamps_vector");
}
std::uint64_t Blockchain::get_adjusted_time(std::uint64_t) const { NOT_YET("get_adjusted_time"); }

} // namespace zazorededa
