// The network's genesis block as the wallet needs it: only its id and its miner
// transaction's amount matter here.
#include <string>

#include "orvik/hex.h"
#include "wallet/vivero2.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

#undef WALLET_THROW_CATEGORY
#define WALLET_THROW_CATEGORY "wallet.vivero2"

namespace tools
{
bool vivero2::generate_genesis(zazorededa::block& b) const
{
  const zazorededa::config_t& config = zazorededa::get_config(m_nettype);
  b = zazorededa::block();
  std::string tx_bytes;
  if (!orvik::from_hex::to_string(tx_bytes, config.GENESIS_TX) ||
      !zazorededa::parse_and_validate_tx_from_blob(tx_bytes, b.miner_tx))
  {
    LOG_ERROR_CAT("serialization", "failed to parse coinbase tx from hard coded blob");
    return false;
  }
  // Only the id matters here, and it does not depend on the proof of work: the fixed
  // nonce is the block's.
  b.major_version = 1;
  b.minor_version = 0;
  b.timestamp = 0;
  b.nonce = config.GENESIS_NONCE;
  b.forget_cached_hashes();
  return true;
}

void vivero2::check_genesis(const crypto::hash& genesis_hash) const
{
  // The stored id, also when the chain holds none at the moment.
  if (genesis_hash != m_blockchain.stored_genesis())
    WALLET_THROW_AT_SITE_("genesis_hash != m_blockchain.genesis(). THROW EXCEPTION: error::wallet_internal_error",
                          error::wallet_internal_error,
                          std::string("Genesis block mismatch. You probably use wallet without testnet (or stagenet) "
                                      "flag with blockchain from test (or stage) network or vice versa"));
}
} // namespace tools
