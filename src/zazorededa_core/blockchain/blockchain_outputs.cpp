// Output questions of wallets picking ring members: keys and commitments of listed
// outputs, the distribution and histogram of an amount, one output's key and the
// number of outputs old enough to use.
#include <mutex>

#include "orvik/log.h"
#include "ringct/rctOps.h"
#include "zazorededa_core/blockchain/blockchain.h"

#define CHAIN_CAT "blockchain"

namespace zazorededa {

namespace {
constexpr std::uint64_t SPENDABLE_AGE = 10;
constexpr std::uint8_t FIRST_RINGCT_VERSION = 4;
} // namespace

bool Blockchain::get_outs(const COMMAND_RPC_GET_OUTPUTS_BIN::request& req,
                          COMMAND_RPC_GET_OUTPUTS_BIN::response& res) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_outs");
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  res.outs.clear();
  res.outs.reserve(req.outputs.size());
  try
  {
    std::vector<std::uint64_t> amounts, offsets;
    amounts.reserve(req.outputs.size());
    offsets.reserve(req.outputs.size());
    for (const auto& o : req.outputs)
    {
      amounts.push_back(o.amount);
      offsets.push_back(o.index);
    }
    std::vector<output_data_t> data;
    m_db->get_output_key(orvik::span<const std::uint64_t>(amounts.data(), amounts.size()), offsets, data, false);
    if (data.size() != req.outputs.size())
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Unexpected output data size: expected " << req.outputs.size() << ", got "
                                                                       << data.size());
      return false;
    }
    const std::uint8_t version = m_hardfork->get_current_version();
    for (const output_data_t& d : data)
    {
      COMMAND_RPC_GET_OUTPUTS_BIN::outkey out;
      out.key = d.pubkey;
      out.mask = d.commitment;
      out.unlocked = is_tx_spendtime_unlocked(d.unlock_time, version);
      out.height = d.height;
      out.txid = crypto::hash{};
      res.outs.push_back(out);
    }
    if (req.get_txid)
      for (std::size_t i = 0; i < req.outputs.size(); ++i)
        res.outs[i].txid = m_db->get_output_tx_and_index(req.outputs[i].amount, req.outputs[i].index).first;
  }
  catch (const std::exception&)
  {
    return false;
  }
  return true;
}

bool Blockchain::get_output_distribution(std::uint64_t amount, std::uint64_t from_height, std::uint64_t to_height,
                                         std::uint64_t& start_height, std::vector<std::uint64_t>& distribution,
                                         std::uint64_t& base) const
{
  start_height = 0;
  if (amount == 0 && m_network != FAKECHAIN)
    start_height = m_hardfork->get_earliest_ideal_height_for_version(FIRST_RINGCT_VERSION);
  base = 0;
  if (to_height > 0 && to_height < from_height)
    return false;
  start_height = std::max(start_height, from_height);
  distribution.clear();
  const std::uint64_t db_height = m_db->height();
  if (db_height == 0 || start_height >= db_height || to_height >= db_height)
    return false;
  if (amount != 0)
    return m_db->get_output_distribution(amount, start_height, to_height, distribution, base);

  // The counts run from the block before the start, which gives the base. A range
  // ending more than one block below its start (from a caller's request) has no heights.
  const std::uint64_t real_start = start_height > 0 ? start_height - 1 : 0;
  if (to_height < real_start)
    return false;
  std::vector<std::uint64_t> heights;
  heights.reserve(static_cast<std::size_t>(to_height - real_start + 1));
  for (std::uint64_t h = real_start; h <= to_height; ++h)
    heights.push_back(h);
  distribution = m_db->get_block_cumulative_rct_outputs(heights);
  if (start_height > 0)
  {
    base = distribution.front();
    distribution.erase(distribution.begin());
  }
  return true;
}

std::map<std::uint64_t, std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>
Blockchain::get_output_histogram(const std::vector<std::uint64_t>& amounts, bool unlocked, std::uint64_t recent_cutoff,
                                 std::uint64_t min_count) const
{
  return m_db->get_output_histogram(amounts, unlocked, recent_cutoff, min_count);
}

crypto::public_key Blockchain::get_output_key(std::uint64_t amount, std::uint64_t global_index) const
{
  return m_db->get_output_key(amount, global_index, true).pubkey;
}

std::uint64_t Blockchain::get_num_mature_outputs(std::uint64_t amount) const
{
  std::uint64_t n = m_db->get_num_outputs(amount);
  const std::uint64_t chain_height = m_db->height();
  while (n > 0)
  {
    const tx_out_index where = m_db->get_output_tx_and_index(amount, n - 1);
    const std::uint64_t h = m_db->get_tx_block_height(where.first);
    if (h + SPENDABLE_AGE <= chain_height)
      return n;
    --n;
  }
  return 0;
}

} // namespace zazorededa
