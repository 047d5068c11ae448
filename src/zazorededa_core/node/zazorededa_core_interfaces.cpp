// The core's side of the miner and peer-layer interfaces, and the thin operations
// through which outer layers reach the manager, the fork state and the miner.
#include "zazorededa_core/node/zazorededa_core.h"

#include "orvik/log.h"

#define CORE_CAT "cn"

namespace zazorededa {

bool core::get_block_template(block& b, const account_public_address& adr, difficulty_type& diffic,
                              std::uint64_t& height, std::uint64_t& expected_reward, const blobdata& ex_nonce,
                              std::uint64_t& seed_height, crypto::hash& seed_hash)
{
  return m_blockchain.create_block_template(b, adr, diffic, height, expected_reward, ex_nonce, seed_height, seed_hash);
}

bool core::get_block_template(block& b, const crypto::hash* prev_block, const account_public_address& adr,
                              difficulty_type& diffic, std::uint64_t& height, std::uint64_t& expected_reward,
                              const blobdata& ex_nonce, std::uint64_t& seed_height, crypto::hash& seed_hash)
{
  return m_blockchain.create_block_template(b, prev_block, adr, diffic, height, expected_reward, ex_nonce,
                                            seed_height, seed_hash);
}

std::uint64_t core::get_current_blockchain_height() const { return m_blockchain.get_current_blockchain_height(); }

bool core::is_synchronized() const { return m_protocol != nullptr && m_protocol->is_synchronized(); }

void core::get_blockchain_top(std::uint64_t& height, crypto::hash& top_id) const
{
  top_id = m_blockchain.get_tail_id(height);
}

bool core::recalculate_difficulties()
{
  m_blockchain.recalculate_difficulties();
  return true;
}

bool core::update_miner_block_template()
{
  m_miner.on_block_chain_update();
  return true;
}

std::uint32_t core::get_blockchain_pruning_seed() const { return m_blockchain.get_db().get_blockchain_pruning_seed(); }

std::uint64_t core::get_blockchain_total_transactions() const { return m_blockchain.get_total_transactions(); }

bool core::get_miner_data(std::uint8_t& major_version, std::uint64_t& height, crypto::hash& prev_id,
                          crypto::hash& seed_hash, difficulty_type& difficulty, std::uint64_t& median_weight,
                          std::uint64_t& already_generated_coins,
                          std::vector<tx_block_template_backlog_entry>& tx_backlog)
{
  return m_blockchain.get_miner_data(major_version, height, prev_id, seed_hash, difficulty, median_weight,
                                     already_generated_coins, tx_backlog);
}

void core::pause_mine() { m_miner.pause(); }

void core::resume_mine() { m_miner.resume(); }

void core::on_synchronized() { m_miner.on_synchronized(); }

void core::safesyncmode(bool onoff) { m_blockchain.safesyncmode(onoff); }

std::uint8_t core::get_ideal_hard_fork_version() const { return m_blockchain.get_hard_fork()->get_ideal_version(); }

std::uint8_t core::get_ideal_hard_fork_version(std::uint64_t height) const
{
  return m_blockchain.get_hard_fork()->get_ideal_version(height);
}

std::uint8_t core::get_hard_fork_version(std::uint64_t height) const
{
  return m_blockchain.get_hard_fork()->get(height);
}

std::uint64_t core::get_earliest_ideal_height_for_version(std::uint8_t version) const
{
  return m_blockchain.get_hard_fork()->get_earliest_ideal_height_for_version(version);
}

bool core::update_blockchain_pruning() { return m_blockchain.update_blockchain_pruning(); }

bool core::check_blockchain_pruning() { return m_blockchain.check_blockchain_pruning(); }

bool core::prune_blockchain(std::uint32_t pruning_seed) { return m_blockchain.prune_blockchain(pruning_seed); }

void core::flush_invalid_blocks() { m_blockchain.flush_invalid_blocks(); }

} // namespace zazorededa
