// The fork's policy hooks: which rules apply at a height, reward counters, staking budget.
#include <stdexcept>

#include "zazorededa_core/blockchain/blockchain.h"

namespace zazorededa {

#define NOT_YET(name) throw std::logic_error("not implemented: " name)

bool Blockchain::tvrl_fast_difficulty_active(std::uint64_t) const { NOT_YET("tvrl_fast_difficulty_active"); }
bool Blockchain::use_tvrl_branch(std::uint64_t) const { NOT_YET("use_tvrl_branch"); }
boost::optional<tvrl_policy::counters> Blockchain::tvrl_reward_counters(std::uint64_t, std::uint8_t) const
{
  NOT_YET("tvrl_reward_counters");
}
bool Blockchain::get_tip_base_reward(std::uint64_t, std::uint8_t, std::uint64_t&) const
{
  NOT_YET("get_tip_base_reward");
}
bool Blockchain::allows_tvrl_staking_pool(std::uint8_t) const { NOT_YET("allows_tvrl_staking_pool"); }
std::uint64_t Blockchain::tvrl_staking_reserve() const { NOT_YET("tvrl_staking_reserve"); }
void Blockchain::rescan_tvrl_tip() { NOT_YET("rescan_tvrl_tip"); }

} // namespace zazorededa
