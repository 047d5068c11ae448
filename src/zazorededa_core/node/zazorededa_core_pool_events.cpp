// Relays reported by the peer layer, the pool events they raise, and the relay of
// pool transactions that are due.
#include "zazorededa_core/node/zazorededa_core.h"

#include <tuple>

#include "orvik/log.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

#define CORE_CAT "cn"

namespace zazorededa {

void core::on_transactions_relayed(orvik::span<const blobdata> tx_blobs, relay_method tx_relay)
{
  tools::checked_lock_guard<std::recursive_mutex> lock(m_incoming_tx_lock);

  std::vector<crypto::hash> tx_hashes(tx_blobs.size());
  std::vector<transaction> txs(tx_blobs.size());
  for (std::size_t i = 0; i < tx_blobs.size(); ++i)
  {
    if (!parse_and_validate_tx_from_blob(tx_blobs[i], txs[i], tx_hashes[i]))
    {
      LOG_ERROR_CAT(CORE_CAT, "Failed to parse relayed transaction");
      return;
    }
  }

  std::vector<bool> just_broadcasted;
  just_broadcasted.reserve(tx_hashes.size());
  m_mempool.set_relayed(orvik::to_span(tx_hashes), tx_relay, just_broadcasted);

  if (matches_category(tx_relay, relay_category::public_or_unrelayed))
    notify_txpool_event(tx_blobs, orvik::to_span(tx_hashes), orvik::to_span(txs), just_broadcasted);
}

void core::notify_txpool_event(orvik::span<const blobdata> tx_blobs, orvik::span<const crypto::hash> tx_hashes,
                               orvik::span<const transaction> txs, const std::vector<bool>& just_broadcasted) const
{
  if (tx_blobs.size() != tx_hashes.size() || tx_blobs.size() != txs.size() ||
      tx_blobs.size() != just_broadcasted.size())
    return;

  bool any = false;
  for (const bool flag : just_broadcasted)
    any = any || flag;
  if (!any)
    return;

  // The copies come only now, after the cheap tests.
  std::vector<txpool_event> events;
  events.reserve(txs.size());
  for (std::size_t i = 0; i < txs.size(); ++i)
  {
    txpool_event ev;
    ev.tx = txs[i];
    ev.hash = tx_hashes[i];
    ev.blob_size = tx_blobs[i].size();
    ev.weight = txs[i].pruned ? get_pruned_transaction_weight(txs[i]) : get_transaction_weight(txs[i], ev.blob_size);
    ev.just_broadcast = just_broadcasted[i];
    events.push_back(std::move(ev));
  }
  m_blockchain.notify_txpool_event(std::move(events));
}

bool core::relay_txpool_transactions()
{
  std::vector<std::tuple<crypto::hash, blobdata, relay_method>> due;
  if (!m_mempool.get_relayable_transactions(due) || due.empty())
    return true;

  NOTIFY_NEW_TRANSACTIONS::request public_req{};
  NOTIFY_NEW_TRANSACTIONS::request private_req{};
  NOTIFY_NEW_TRANSACTIONS::request stem_req{};
  for (auto& entry : due)
  {
    switch (std::get<2>(entry))
    {
    case relay_method::local:
      private_req.txs.push_back(std::move(std::get<1>(entry)));
      break;
    case relay_method::forwarded:
      stem_req.txs.push_back(std::move(std::get<1>(entry)));
      break;
    case relay_method::embargoed:
    case relay_method::broadcast:
    case relay_method::in_block:
      public_req.txs.push_back(std::move(std::get<1>(entry)));
      break;
    case relay_method::not_relayed:
    default:
      break;
    }
  }

  const boost::uuids::uuid source{};
  if (!public_req.txs.empty())
    m_protocol->relay_transactions(public_req, source, orvik::net_utils::zone::public_, relay_method::broadcast);
  if (!private_req.txs.empty())
    m_protocol->relay_transactions(private_req, source, orvik::net_utils::zone::invalid, relay_method::local);
  if (!stem_req.txs.empty())
    m_protocol->relay_transactions(stem_req, source, orvik::net_utils::zone::public_, relay_method::embargoed);
  return true;
}

} // namespace zazorededa
