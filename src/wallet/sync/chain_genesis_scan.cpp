// The genesis miner transaction through the transaction processing: recorded at height 0
// with every global index 0 and no events.
#include <vector>

#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
void vivero2::scan_genesis_miner_tx(const zazorededa::block& genesis)
{
  const zazorededa::transaction& miner_tx = genesis.miner_tx;
  const std::vector<std::uint64_t> o_indices(miner_tx.vout.size(), 0);
  process_new_transaction(zazorededa::get_transaction_hash(miner_tx), miner_tx, o_indices, 0, genesis.major_version,
                          genesis.timestamp, true, false, false, tx_cache_data(), nullptr, true);
}
} // namespace tools
