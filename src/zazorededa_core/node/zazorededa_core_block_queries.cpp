// Checkpoint refresh, the batch size a syncing peer asks for, the emission sum and
// the block queries passed through to the manager.
#include "zazorededa_core/node/zazorededa_core.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "orvik/log.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

#define CORE_CAT "cn"

namespace zazorededa {

namespace {

constexpr std::uint64_t BLOCKS_SYNCHRONIZING_DEFAULT_COUNT_PRE_V4 = 100;
constexpr std::uint64_t BLOCKS_SYNCHRONIZING_DEFAULT_COUNT = 20;

// The largest batch, from SEEDHASH_EPOCH_BLOCKS when set: the next power of two.
std::uint64_t largest_sync_batch()
{
  const char* env = std::getenv("SEEDHASH_EPOCH_BLOCKS");
  if (env == nullptr)
    return BLOCK_SYNC_SIZE_LIMIT;
  long long n = std::atoll(env);
  if (n <= 0)
    n = BLOCK_SYNC_SIZE_LIMIT;
  std::uint64_t p = 1;
  while (p < std::uint64_t(n))
    p <<= 1;
  return p;
}

} // namespace

bool core::update_checkpoints(bool skip_dns)
{
  if (m_nettype != MAINNET || m_disable_dns_checkpoints)
    return true;
  if (m_checkpoints_updating.test_and_set())
    return true;
  // Cleared on every way out, an exception from the manager's update included: a flag
  // left set would turn every later update into a silent no-op.
  struct clear_on_exit
  {
    std::atomic_flag& flag;
    ~clear_on_exit() { flag.clear(); }
  } running{m_checkpoints_updating};

  bool res = true;
  const std::time_t now = wall_seconds();
  if (!skip_dns && now - m_last_dns_checkpoints_update >= 3600)
  {
    res = m_blockchain.update_checkpoints(m_checkpoints_path, true);
    m_last_dns_checkpoints_update = now;
  }
  else
  {
    if (now - m_last_json_checkpoints_update < 600)
      return true;
    res = m_blockchain.update_checkpoints(m_checkpoints_path, false);
  }
  m_last_json_checkpoints_update = now;

  // Conflicting checkpoints: the node must not go on.
  if (!res)
    graceful_exit();
  return res;
}

std::size_t core::get_block_sync_size(std::uint64_t height) const
{
  static const std::uint64_t quick_height = m_nettype == TESTNET ? 801219 : m_nettype == MAINNET ? 1220516 : 0;
  static std::uint64_t max_block_size = 0;
  static bool warned = false;

  std::uint64_t res = m_block_sync_size;
  if (res == 0)
    res = height < quick_height ? BLOCKS_SYNCHRONIZING_DEFAULT_COUNT_PRE_V4 : BLOCKS_SYNCHRONIZING_DEFAULT_COUNT;

  if (max_block_size == 0)
    max_block_size = largest_sync_batch();

  if (res > max_block_size)
  {
    if (!warned)
      LOG_WARNING_CAT(CORE_CAT, "Clamping block sync size to " << max_block_size);
    warned = true;
    res = max_block_size;
  }
  return std::size_t(res);
}

std::pair<unsigned __int128, unsigned __int128> core::get_coinbase_tx_sum(std::uint64_t start_offset,
                                                                          std::size_t count)
{
  unsigned __int128 emission_amount = 0;
  unsigned __int128 total_fee_amount = 0;
  if (count == 0)
    return {0, 0};

  const std::uint64_t end = start_offset + count - 1;
  m_blockchain.for_blocks_range(start_offset, end, [&](std::uint64_t height, const crypto::hash&, const block& b) {
    std::vector<transaction> txs;
    std::vector<crypto::hash> missed;
    if (!get_transactions(b.tx_hashes, txs, missed, true))
      throw std::runtime_error("Unreadable transaction in the block at height " + std::to_string(height));
    // A transaction the store does not hold would make the fees too low and the
    // emission too high without a sign: the sum is refused instead.
    if (!missed.empty() || txs.size() != b.tx_hashes.size())
      throw std::runtime_error("Transaction missing from the block at height " + std::to_string(height));

    std::uint64_t tx_fee_amount = 0;
    for (const transaction& tx : txs)
      tx_fee_amount += get_tx_fee(tx);
    const std::uint64_t coinbase_amount = get_outs_money_amount(b.miner_tx);
    emission_amount += coinbase_amount - tx_fee_amount;
    total_fee_amount += tx_fee_amount;
    return true;
  });
  return {emission_amount, total_fee_amount};
}

bool core::get_blocks(std::uint64_t start_offset, std::size_t count, std::vector<block>& blocks) const
{
  std::vector<std::pair<blobdata, block>> pairs;
  if (!m_blockchain.get_blocks(start_offset, count, pairs))
    return false;
  blocks.reserve(blocks.size() + pairs.size());
  for (auto& p : pairs)
    blocks.push_back(std::move(p.second));
  return true;
}

bool core::get_blocks(std::uint64_t start_offset, std::size_t count, std::vector<std::pair<blobdata, block>>& blocks,
                      std::vector<blobdata>& txs) const
{
  return m_blockchain.get_blocks(start_offset, count, blocks, txs);
}

bool core::get_blocks(std::uint64_t start_offset, std::size_t count,
                      std::vector<std::pair<blobdata, block>>& blocks) const
{
  return m_blockchain.get_blocks(start_offset, count, blocks);
}

bool core::handle_get_objects(NOTIFY_REQUEST_GET_OBJECTS::request& arg, NOTIFY_RESPONSE_GET_OBJECTS::request& rsp,
                              zazorededa_connection_context&)
{
  return m_blockchain.handle_get_objects(arg, rsp);
}

std::uint64_t core::get_alternative_blocks_count() const { return m_blockchain.get_alternative_blocks_count(); }

bool core::get_alternative_blocks(std::vector<block>& blocks) const
{
  return m_blockchain.get_alternative_blocks(blocks);
}

bool core::find_blockchain_supplement(const std::list<crypto::hash>& qblock_ids, bool clip_pruned,
                                      NOTIFY_RESPONSE_CHAIN_ENTRY::request& resp) const
{
  return m_blockchain.find_blockchain_supplement(qblock_ids, clip_pruned, resp);
}

bool core::find_blockchain_supplement(std::uint64_t req_start_block, const std::list<crypto::hash>& qblock_ids,
                                      std::vector<BlockchainDB::block_entry>& blocks, std::uint64_t& total_height,
                                      std::uint64_t& start_height, bool pruned, bool get_miner_tx_hash,
                                      std::size_t max_block_count, std::size_t max_tx_count) const
{
  return m_blockchain.find_blockchain_supplement(req_start_block, qblock_ids, blocks, total_height, start_height,
                                                 pruned, get_miner_tx_hash, max_block_count, max_tx_count);
}

bool core::set_genesis_block(const block& b) { return m_blockchain.reset_and_set_genesis_block(b); }

std::uint64_t core::prevalidate_block_hashes(std::uint64_t height, const std::vector<crypto::hash>& hashes,
                                             const std::vector<std::uint64_t>& weights)
{
  return m_blockchain.prevalidate_block_hashes(height, hashes, weights);
}

crypto::hash core::get_tail_id() const { return m_blockchain.get_tail_id(); }

difficulty_type core::get_block_cumulative_difficulty(std::uint64_t height) const
{
  return m_blockchain.get_db().get_block_cumulative_difficulty(height);
}

bool core::have_block_unlocked(const crypto::hash& id, int* where) const
{
  return m_blockchain.have_block_unlocked(id, where);
}

bool core::have_block(const crypto::hash& id, int* where) const { return m_blockchain.have_block(id, where); }

bool core::get_short_chain_history(std::list<crypto::hash>& ids, std::uint64_t& chain_height) const
{
  return m_blockchain.get_short_chain_history(ids, chain_height);
}

crypto::hash core::get_block_id_by_height(std::uint64_t height) const
{
  return m_blockchain.get_block_id_by_height(height);
}

bool core::get_block_by_hash(const crypto::hash& h, block& blk, bool* orphan) const
{
  return m_blockchain.get_block_by_hash(h, blk, orphan);
}

bool core::is_within_compiled_block_hash_area(std::uint64_t height) const
{
  return m_blockchain.is_within_compiled_block_hash_area(height);
}

bool core::has_block_weights(std::uint64_t height, std::uint64_t nblocks) const
{
  return m_blockchain.has_block_weights(height, nblocks);
}

} // namespace zazorededa
