// Difficulty of the next block and of alternative chains, with the cached window.
#include <stdexcept>

#include "zazorededa_core/blockchain/blockchain.h"

namespace zazorededa {

#define NOT_YET(name) throw std::logic_error("not implemented: " name)

difficulty_type Blockchain::get_difficulty_for_next_block() { NOT_YET("get_difficulty_for_next_block"); }
difficulty_type Blockchain::get_next_difficulty_for_alternative_chain(const std::list<block_extended_info>&,
                                                                      block_extended_info&) const
{
  NOT_YET("get_next_difficulty_for_alternative_chain");
}
difficulty_type Blockchain::block_difficulty(std::uint64_t) const { NOT_YET("block_difficulty"); }
std::pair<bool, std::uint64_t> Blockchain::check_difficulty_checkpoints() const { NOT_YET("check_difficulty_checkpoints"); }
std::size_t Blockchain::recalculate_difficulties(boost::optional<std::uint64_t>) { NOT_YET("recalculate_difficulties"); }
void Blockchain::fill_difficulty_window(std::uint64_t, std::vector<std::uint64_t>&, std::vector<difficulty_type>&)
{
  NOT_YET("fill_difficulty_window");
}
difficulty_type Blockchain::difficulty_from_window(std::uint64_t, std::vector<std::uint64_t>,
                                                   std::vector<difficulty_type>) const
{
  NOT_YET("difficulty_from_window");
}

} // namespace zazorededa
