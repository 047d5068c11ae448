// The chain's genesis side: scanning the genesis miner transaction, export and import.
#include <stdexcept>

#include "wallet/vivero2.h"

namespace tools
{
void vivero2::scan_genesis_transaction_if_owned() {}

exported_hashchain vivero2::export_blockchain() const
{
  return export_hashchain(m_blockchain);
}

void vivero2::import_blockchain(const exported_hashchain&)
{
  throw std::logic_error("import not built yet");
}
} // namespace tools
