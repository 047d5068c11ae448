#include "rpc/transaction_entry.h"

#include <string>

#include "orvik/hex.h"
#include "orvik/log.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace zazorededa
{
namespace
{
constexpr const char* engine_category = "wallet.vivero2";

bool hex_to_hash(const std::string& text, crypto::hash& out)
{
  return orvik::from_hex::to_buffer(orvik::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&out), sizeof(out)),
                                    text);
}

// Forms one and two: a whole blob whose id is computed from the data.
bool read_whole_blob(const std::string& blob, const std::string& claimed_id, transaction& tx, crypto::hash& tx_hash)
{
  if (!parse_and_validate_tx_from_blob(blob, tx, tx_hash))
  {
    LOG_ERROR_CAT(engine_category, "Invalid tx data");
    return false;
  }
  if (!claimed_id.empty() && claimed_id != orvik::to_hex::string(orvik::as_byte_span(tx_hash)))
  {
    LOG_ERROR_CAT(engine_category, "Response claims a different hash than the data yields");
    return false;
  }
  return true;
}
} // namespace

bool get_pruned_tx(const COMMAND_RPC_GET_TRANSACTIONS::entry& entry, orvik::span<const crypto::hash> asked_ids,
                   transaction& tx, crypto::hash& tx_hash)
{
  if (!entry.as_hex.empty())
  {
    std::string blob;
    if (!orvik::from_hex::to_string(blob, entry.as_hex))
    {
      LOG_ERROR_CAT(engine_category, "Invalid tx data");
      return false;
    }
    return read_whole_blob(blob, entry.tx_hash, tx, tx_hash);
  }

  if (!entry.prunable_as_hex.empty())
  {
    std::string pruned, prunable;
    if (entry.pruned_as_hex.empty() || !orvik::from_hex::to_string(pruned, entry.pruned_as_hex) ||
        !orvik::from_hex::to_string(prunable, entry.prunable_as_hex))
    {
      LOG_ERROR_CAT(engine_category, "Invalid tx data");
      return false;
    }
    return read_whole_blob(pruned + prunable, entry.tx_hash, tx, tx_hash);
  }

  if (entry.pruned_as_hex.empty() || entry.prunable_hash.empty())
    return false;

  crypto::hash prunable_hash;
  if (!hex_to_hash(entry.prunable_hash, prunable_hash))
  {
    LOG_ERROR_CAT(engine_category, "Failed to parse prunable hash");
    return false;
  }
  std::string pruned;
  if (!orvik::from_hex::to_string(pruned, entry.pruned_as_hex) || pruned.empty())
  {
    LOG_ERROR_CAT(engine_category, "Failed to parse pruned data");
    return false;
  }
  if (!parse_and_validate_tx_base_from_blob(pruned, tx))
  {
    LOG_ERROR_CAT(engine_category, "Invalid base tx data");
    return false;
  }

  if (static_cast<signed char>(pruned[0]) <= 1)
  {
    crypto::hash claimed;
    if (!hex_to_hash(entry.tx_hash, claimed))
    {
      LOG_ERROR_CAT(engine_category, "Failed to parse tx hash");
      return false;
    }
    bool asked = false;
    for (const crypto::hash& id : asked_ids)
      asked = asked || id == claimed;
    if (!asked)
    {
      LOG_ERROR_CAT(engine_category, "Response names a transaction that was not asked for");
      return false;
    }
    tx_hash = claimed;
    return true;
  }

  if (!get_pruned_transaction_hash(tx, prunable_hash, tx_hash))
  {
    LOG_ERROR_CAT(engine_category, "Failed to get pruned tx hash");
    return false;
  }
  return true;
}
} // namespace zazorededa
