// Pool transactions collected by the pool updates, handed to the transaction processing
// and remembered so that they are not fetched and scanned again.
#include "orvik/log.h"
#include "wallet/engine/vivero2.h"

namespace tools
{
namespace
{
// Ids remembered per generation; a swap forgets the older generation.
constexpr std::size_t seen_pool_generation_size = 5000;
} // namespace

void vivero2::process_pool_state(const std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>>& txs)
{
  LOG_TRACE_CAT(WALLET_LOG_CATEGORY, "process_pool_state start");
  const std::uint64_t timestamp = static_cast<std::uint64_t>(now());
  for (const auto& t : txs)
  {
    const crypto::hash& txid = std::get<1>(t);
    process_new_transaction(txid, std::get<0>(t), {}, 0, 0, timestamp, false, true, std::get<2>(t), tx_cache_data(),
                            nullptr, false);
    m_seen_pool_txids[0].insert(txid);
    if (m_seen_pool_txids[0].size() > seen_pool_generation_size)
    {
      std::swap(m_seen_pool_txids[0], m_seen_pool_txids[1]);
      m_seen_pool_txids[0].clear();
    }
  }
  LOG_TRACE_CAT(WALLET_LOG_CATEGORY, "process_pool_state end");
}
} // namespace tools
