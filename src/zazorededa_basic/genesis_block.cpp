#include "zazorededa_basic/genesis_block.h"

#include "orvik/hex.h"
#include "orvik/log.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace zazorededa
{
bool generate_genesis_block(block& b, const std::string& genesis_tx, std::uint32_t nonce)
{
  b = block();
  std::string tx_bytes;
  if (!orvik::from_hex::to_string(tx_bytes, genesis_tx) || !parse_and_validate_tx_from_blob(tx_bytes, b.miner_tx))
  {
    LOG_ERROR_CAT("serialization", "failed to parse coinbase tx from hard coded blob");
    return false;
  }
  b.major_version = 1;
  b.minor_version = 0;
  b.timestamp = 0;
  b.nonce = nonce;
  // Mined at difficulty 1, which every hash meets (hash * 1 < 2^256): the configured
  // nonce is the answer, and the proof-of-work hash (a Cryptonight run in every process
  // that makes a genesis block) is not needed to know it.
  b.forget_cached_hashes();
  return true;
}
} // namespace zazorededa
