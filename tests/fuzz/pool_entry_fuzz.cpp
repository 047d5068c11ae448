// One daemon transaction entry under arbitrary input: five lines (claimed id, whole hex,
// pruned hex, prunable hex, prunable hash). Whatever is accepted must agree with itself:
// a whole transaction's id is the data's id and any claimed id is its hex; the asked-for
// form accepts exactly the ids it was given.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "orvik/hex.h"
#include "orvik/span.h"
#include "pool_entry_lines.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry e =
    pool_entry_lines::read(std::string(reinterpret_cast<const char*>(data), size));

  zazorededa::transaction tx;
  crypto::hash id{};
  const bool ok = tools::vivero2::get_pruned_tx(e, tx, id);
  if (!ok)
    return 0;
  const std::string id_text = orvik::to_hex::string(orvik::as_byte_span(id));
  const bool whole = !e.as_hex.empty() || !e.prunable_as_hex.empty();
  if (whole)
  {
    if (!e.tx_hash.empty() && e.tx_hash != id_text)
      std::abort();
    if (zazorededa::get_transaction_hash(tx) != id)
      std::abort();
  }
  zazorededa::transaction again;
  crypto::hash again_id{};
  if (!tools::vivero2::get_pruned_tx(e, {id}, again, again_id) || again_id != id)
    std::abort();
  crypto::hash other = id;
  other.data[0] ^= 1;
  if (tools::vivero2::get_pruned_tx(e, {other}, again, again_id))
    std::abort();
  return 0;
}
