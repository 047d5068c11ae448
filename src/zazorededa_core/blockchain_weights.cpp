// Block weight limits: the short- and long-term medians and the long-term weight cache.
#include <stdexcept>

#include "zazorededa_core/blockchain/blockchain.h"

namespace zazorededa {

#define NOT_YET(name) throw std::logic_error("not implemented: " name)

std::uint64_t Blockchain::get_current_cumulative_block_weight_limit() const { return m_block_weight_limit; }
std::uint64_t Blockchain::get_current_cumulative_block_weight_median() const { return m_block_weight_median; }
void Blockchain::get_last_n_blocks_weights(std::vector<std::uint64_t>&, std::size_t) const
{
  NOT_YET("get_last_n_blocks_weights");
}
bool Blockchain::has_block_weights(std::uint64_t, std::uint64_t) const { NOT_YET("has_block_weights"); }
std::uint64_t Blockchain::get_long_term_block_weight_median(std::uint64_t, std::size_t) const
{
  NOT_YET("get_long_term_block_weight_median");
}
std::uint64_t Blockchain::get_next_long_term_block_weight(std::uint64_t) const
{
  NOT_YET("get_next_long_term_block_weight");
}
bool Blockchain::update_next_cumulative_weight_limit(std::uint64_t*) { NOT_YET("update_next_cumulative_weight_limit"); }

} // namespace zazorededa
