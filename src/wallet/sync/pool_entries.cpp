// Decoding of the daemon's transaction entries: the whole transaction as hex, the pruned
// and prunable parts as two texts, or the pruned part with the prunable part's hash.
#include <string>

#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/span.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
namespace
{
bool hash_from_hex(const std::string& text, crypto::hash& out)
{
  return orvik::from_hex::to_buffer(orvik::as_mut_byte_span(out), text);
}
} // namespace

bool vivero2::get_pruned_tx(const zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry& entry, zazorededa::transaction& tx,
                            crypto::hash& tx_hash)
{
  // Whole transaction, in one text or in two.
  if (!entry.as_hex.empty() || !entry.prunable_as_hex.empty())
  {
    std::string text;
    if (!entry.as_hex.empty())
      text = entry.as_hex;
    else
    {
      if (entry.pruned_as_hex.empty())
        return false;
      text = entry.pruned_as_hex + entry.prunable_as_hex;
    }
    std::string bytes;
    if (!orvik::from_hex::to_string(bytes, text))
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to parse tx data");
      return false;
    }
    if (!zazorededa::parse_and_validate_tx_from_blob(bytes, tx))
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Invalid tx data");
      return false;
    }
    tx_hash = zazorededa::get_transaction_hash(tx);
    if (!entry.tx_hash.empty() && entry.tx_hash != orvik::to_hex::string(orvik::as_byte_span(tx_hash)))
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Response claims a different hash than the data yields");
      return false;
    }
    return true;
  }

  // Pruned part with the hash of the prunable part.
  if (entry.pruned_as_hex.empty() || entry.prunable_hash.empty())
    return false;
  crypto::hash prunable_hash{};
  if (!hash_from_hex(entry.prunable_hash, prunable_hash))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to parse prunable hash");
    return false;
  }
  std::string bytes;
  if (!orvik::from_hex::to_string(bytes, entry.pruned_as_hex))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to parse pruned data");
    return false;
  }
  if (!zazorededa::parse_and_validate_tx_base_from_blob(bytes, tx))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Invalid base tx data");
    return false;
  }
  // The version is the blob's first field: above 1 the id follows from the base and the
  // prunable hash; a version-1 id needs the signatures, so the daemon's word is taken.
  if (static_cast<unsigned char>(bytes[0]) > 1)
  {
    if (!zazorededa::get_pruned_transaction_hash(tx, prunable_hash, tx_hash))
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to get pruned tx hash");
      return false;
    }
  }
  else if (!hash_from_hex(entry.tx_hash, tx_hash))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to parse tx hash");
    return false;
  }
  return true;
}

bool vivero2::get_pruned_tx(const zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry& entry,
                            const std::unordered_set<crypto::hash>& asked, zazorededa::transaction& tx,
                            crypto::hash& tx_hash)
{
  if (!get_pruned_tx(entry, tx, tx_hash))
    return false;
  if (asked.count(tx_hash) == 0)
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Got txid " << tx_hash << " which we did not ask for");
    return false;
  }
  return true;
}
} // namespace tools
