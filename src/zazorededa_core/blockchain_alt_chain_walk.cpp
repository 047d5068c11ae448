// From a block's parent back through the stored alternative blocks to the main chain.
#include "orvik/log.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"

#define CHAIN_CAT "blockchain"

namespace zazorededa {

bool Blockchain::build_alt_chain(const crypto::hash& prev_id, std::list<block_extended_info>& alt_chain,
                                 std::vector<std::uint64_t>& timestamps, block_verification_context& /*bvc*/) const
{
  alt_block_data_t data{};
  blobdata blob;
  bool found = m_db->get_alt_block(prev_id, &data, &blob);
  timestamps.clear();
  while (found)
  {
    block_extended_info bei;
    if (!parse_and_validate_block_from_blob(blob, bei.blk))
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Failed to parse alt block");
      return false;
    }
    bei.height = data.height;
    bei.block_cumulative_weight = data.cumulative_weight;
    bei.cumulative_difficulty = (difficulty_type(data.cumulative_difficulty_high) << 64) + data.cumulative_difficulty_low;
    bei.already_generated_coins = data.already_generated_coins;
    timestamps.push_back(bei.blk.timestamp);
    const crypto::hash parent = bei.blk.prev_id;
    alt_chain.push_front(std::move(bei));
    blob.clear();
    found = m_db->get_alt_block(parent, &data, &blob);
  }

  if (!alt_chain.empty())
  {
    const block_extended_info& front = alt_chain.front();
    if (front.height >= m_db->height())
    {
      LOG_ERROR_CAT(CHAIN_CAT, "main blockchain wrong height");
      return false;
    }
    if (!m_db->block_exists(front.blk.prev_id))
    {
      LOG_ERROR_CAT(CHAIN_CAT, "alternate chain does not appear to connect to main chain...");
      return false;
    }
    // A height-0 entry has no main-chain parent to join at.
    if (front.height == 0 || m_db->get_block_hash_from_height(front.height - 1) != front.blk.prev_id)
    {
      LOG_ERROR_CAT(CHAIN_CAT, "alternative chain has wrong connection to main chain");
      return false;
    }
    complete_timestamps_vector(m_db->get_block_height(front.blk.prev_id), timestamps);
    return true;
  }

  if (!m_db->block_exists(prev_id))
  {
    LOG_ERROR_CAT(CHAIN_CAT, "internal error: broken imperative condition: parent_in_main");
    return false;
  }
  complete_timestamps_vector(m_db->get_block_height(prev_id), timestamps);
  return true;
}

} // namespace zazorededa
