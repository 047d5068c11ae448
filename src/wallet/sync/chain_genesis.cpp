// The chain's genesis side: scanning the genesis miner transaction, export and import.
#include <utility>
#include <vector>

#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
void vivero2::scan_genesis_transaction_if_owned()
{
  // Only the main network's genesis output can belong to a wallet.
  if (m_nettype != zazorededa::MAINNET || m_subaddresses.empty())
    return;
  zazorededa::block genesis;
  generate_genesis(genesis);
  if (genesis.miner_tx.vout.empty())
    return;
  scan_genesis_miner_tx(genesis);
}

exported_hashchain vivero2::export_blockchain() const
{
  return export_hashchain(m_blockchain);
}

void vivero2::import_blockchain(const exported_hashchain& bc)
{
  zazorededa::block genesis;
  generate_genesis(genesis);
  const crypto::hash genesis_id = zazorededa::get_block_hash(genesis);

  // Built aside and checked in place, so a chain of another network never replaces ours.
  hashchain imported;
  import_hashchain(imported, bc);
  std::swap(m_blockchain, imported);
  try
  {
    check_genesis(genesis_id);
  }
  catch (...)
  {
    std::swap(m_blockchain, imported);
    throw;
  }
  m_latest_block_reward = zazorededa::get_outs_money_amount(genesis.miner_tx);
}
} // namespace tools
