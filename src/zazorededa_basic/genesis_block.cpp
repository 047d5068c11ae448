#include "zazorededa_basic/genesis_block.h"

#include "orvik/hex.h"
#include "orvik/log.h"
#include "zazorededa_basic/difficulty.h"
#include "zazorededa_basic/miner.h"
#include "zazorededa_basic/pow_hash.h"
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
  // Difficulty 1 accepts the first hash, so the configured nonce stays. There is no
  // chain here: the hash is the chain-free one with the zero seed.
  miner::find_nonce_for_given_block(
    [](const block& bl, std::uint64_t height, const crypto::hash*, unsigned int, crypto::hash& h) {
      return pow_hash_of_blob(get_block_hashing_blob(bl), h, height, bl.major_version, crypto::hash{});
    },
    b, 1, 0, nullptr);
  b.forget_cached_hashes();
  return true;
}
} // namespace zazorededa
