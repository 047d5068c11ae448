// Fast sync: block ids only, by "/gethashes.bin", after a shortcut to the highest checkpoint.

#include "orvik/log.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/vivero2.h"

namespace tools
{
namespace
{
// An answer this short tells nothing new.
constexpr std::size_t useless_answer_ids = 3;
constexpr std::size_t fast_sync_carried_ids = 3;
constexpr std::uint64_t skip_log_interval = 1024;
} // namespace

void vivero2::pull_hashes(std::uint64_t start_height, std::uint64_t& blocks_start_height,
                          const std::list<crypto::hash>& short_chain_history, std::vector<crypto::hash>& hashes)
{
  zazorededa::COMMAND_RPC_GET_HASHES_FAST::request req{};
  zazorededa::COMMAND_RPC_GET_HASHES_FAST::response res{};
  req.block_ids = short_chain_history;
  req.start_height = start_height;
  m_daemon_door.call(
    bin_call{"/gethashes.bin", "gethashes.bin"}, req, res,
    [&] {
      WALLET_THROW_AT_SITE_("res.status != CORE_RPC_STATUS_OK. THROW EXCEPTION: error::get_hashes_error",
                            error::get_hashes_error, get_rpc_status(res.status));
    },
    [&] { return 1 + res.m_block_ids.size() * 0.002; });
  blocks_start_height = res.start_height;
  hashes = std::move(res.m_block_ids);
}

void vivero2::fast_refresh(std::uint64_t stop_height, std::uint64_t& blocks_start_height,
                           std::list<crypto::hash>& short_chain_history, bool force)
{
  std::vector<crypto::hash> hashes;
  const std::uint64_t checkpoint_height = m_chain_checkpoints.get_max_height();
  if (checkpoint_height < stop_height && m_blockchain.size() - 1 < checkpoint_height && !force)
  {
    // Nothing below the checkpoint needs scanning: placeholders, then its id, then trimmed away.
    while (m_blockchain.size() < checkpoint_height)
      m_blockchain.push_back(crypto::null_hash);
    m_blockchain.push_back(m_chain_checkpoints.get_points().at(checkpoint_height));
    m_blockchain.trim(checkpoint_height);
    short_chain_history.clear();
    get_short_chain_history(short_chain_history);
  }

  std::uint64_t current = m_blockchain.size();
  while (current < stop_height && m_keep_running.load())
  {
    pull_hashes(0, blocks_start_height, short_chain_history, hashes);
    if (hashes.size() <= useless_answer_ids)
      return;
    if (blocks_start_height < m_blockchain.offset())
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Blocks start before blockchain offset: " << blocks_start_height << " "
                                                                                   << m_blockchain.offset());
      return;
    }
    if (hashes.size() + blocks_start_height < stop_height)
    {
      if (short_chain_history.size() > fast_sync_carried_ids)
      {
        auto end = std::prev(short_chain_history.end());
        auto begin = end;
        std::advance(begin, -static_cast<std::ptrdiff_t>(fast_sync_carried_ids));
        short_chain_history.erase(begin, end);
      }
      for (std::size_t k = 0; k < fast_sync_carried_ids; ++k)
        short_chain_history.push_front(hashes[hashes.size() - 1 - k]);
    }

    current = blocks_start_height;
    for (const crypto::hash& id : hashes)
    {
      if (current >= m_blockchain.size())
      {
        if (current % skip_log_interval == 0)
          LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Skipped block by height: " << current);
        m_blockchain.push_back(id);
        if (m_event_receiver)
        {
          const zazorededa::block placeholder;
          m_event_receiver->on_new_block(current, placeholder);
        }
      }
      else if (id != m_blockchain[current])
      {
        // The chains differ here; the regular download sorts that out.
        return;
      }
      ++current;
      if (current >= stop_height)
        return;
    }
  }
}
} // namespace tools
