// What an outside miner needs to build the next block, on request and pushed to the
// registered miner notifiers when the top of the chain changes.
#include "crypto/rx-slow-hash.h"
#include "orvik/log.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/blockchain/blockchain_internal.h"
#include "zazorededa_core/pool/tx_pool.h"

#define CHAIN_CAT "blockchain"

namespace zazorededa {

void Blockchain::send_miner_notifications(std::uint64_t height, const crypto::hash& seed_hash,
                                          const crypto::hash& prev_id, std::uint64_t already_generated_coins)
{
  if (m_miner_notifiers.empty())
    return;
  const std::uint8_t major_version = m_hardfork->get_ideal_version(height);
  const difficulty_type difficulty = get_difficulty_for_next_block_locked();
  const std::uint64_t median_weight = m_block_weight_median;
  std::vector<tx_block_template_backlog_entry> backlog;
  m_tx_pool.get_block_template_backlog(backlog, false);
  for (const auto& notifier : m_miner_notifiers)
    notifier(major_version, height, prev_id, seed_hash, difficulty, median_weight, already_generated_coins, backlog);
}

bool Blockchain::get_miner_data(std::uint8_t& major_version, std::uint64_t& height, crypto::hash& prev_id,
                                crypto::hash& seed_hash, difficulty_type& difficulty, std::uint64_t& median_weight,
                                std::uint64_t& already_generated_coins,
                                std::vector<tx_block_template_backlog_entry>& tx_backlog)
{
  prev_id = m_db->top_block_hash(&height);
  ++height;
  major_version = m_hardfork->get_ideal_version(height);
  seed_hash = crypto::hash{};
  if (m_hardfork->get_current_version() >= blockchain_detail::FIRST_RANDOMX_VERSION)
  {
    std::uint64_t seed_height = 0, next_height = 0;
    rx_seedheights(height, &seed_height, &next_height);
    seed_hash = get_block_id_by_height(seed_height);
  }
  difficulty = get_difficulty_for_next_block();
  median_weight = m_block_weight_median;
  already_generated_coins = m_db->get_block_already_generated_coins(height - 1);
  m_tx_pool.get_block_template_backlog(tx_backlog, false);
  return true;
}

} // namespace zazorededa
