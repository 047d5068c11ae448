#include "blockchain_db/txpool_record.h"

#include <exception>

#include "blockchain_db/blockchain_db.h"
#include "orvik/log.h"

namespace zazorededa {

namespace {
// Indexed by (packed indicators - 1); anything but exactly one indicator is a broadcast.
constexpr relay_method relay_decode[16] = {
    relay_method::in_block,    relay_method::not_relayed, relay_method::broadcast, relay_method::local,
    relay_method::broadcast,   relay_method::broadcast,   relay_method::broadcast, relay_method::forwarded,
    relay_method::broadcast,   relay_method::broadcast,   relay_method::broadcast, relay_method::broadcast,
    relay_method::broadcast,   relay_method::broadcast,   relay_method::broadcast, relay_method::embargoed};
} // namespace

bool matches_category(relay_method method, relay_category category) noexcept
{
  switch (category)
  {
  case relay_category::public_txs:
    return method == relay_method::broadcast || method == relay_method::in_block;
  case relay_category::relayable:
    return method != relay_method::not_relayed;
  case relay_category::public_or_unrelayed:
    return method == relay_method::not_relayed || method == relay_method::broadcast ||
           method == relay_method::in_block;
  case relay_category::all:
    return true;
  }
  return false;
}

void txpool_tx_meta_t::set_relay_method(relay_method method) noexcept
{
  kept_by_block = 0;
  do_not_relay = 0;
  is_local = 0;
  embargoed = 0;
  forwarding = 0;
  switch (method)
  {
  case relay_method::not_relayed:
    do_not_relay = 1;
    break;
  case relay_method::local:
    is_local = 1;
    break;
  case relay_method::forwarded:
    forwarding = 1;
    break;
  case relay_method::embargoed:
    embargoed = 1;
    break;
  case relay_method::in_block:
    kept_by_block = 1;
    break;
  default:
    break;
  }
}

relay_method txpool_tx_meta_t::get_relay_method() const noexcept
{
  const std::uint8_t packed = std::uint8_t(
      std::uint8_t(kept_by_block) + std::uint8_t(do_not_relay) * 2 + std::uint8_t(is_local) * 4 +
      std::uint8_t(forwarding) * 8 + std::uint8_t(embargoed) * 16 - 1);
  if (packed > 15)
    return relay_method::broadcast;
  return relay_decode[packed];
}

bool txpool_tx_meta_t::upgrade_relay_method(relay_method method) noexcept
{
  if (get_relay_method() < method)
  {
    set_relay_method(method);
    return true;
  }
  return false;
}

bool BlockchainDB::txpool_tx_matches_category(const crypto::hash& tx_hash, relay_category category) const
{
  try
  {
    txpool_tx_meta_t meta{};
    if (!get_txpool_tx_meta(tx_hash, meta))
    {
      LOG_ERROR_CAT("blockchain.db", "Failed to get tx meta from txpool");
      return false;
    }
    return matches_category(meta.get_relay_method(), category);
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT("blockchain.db", "Failed to get tx meta from txpool: " << e.what());
  }
  return false;
}

} // namespace zazorededa
