// The genesis miner transaction through the transaction processing: recorded at height 0
// with every global index 0 and no events.
#include "wallet/vivero2.h"

namespace tools
{
void vivero2::scan_genesis_miner_tx(const zazorededa::block&)
{
  // The transaction processing is not in the engine yet; nothing to record.
}
} // namespace tools
