// The wallet's incoming payments and confirmed outgoing transfers as whole collections,
// for callers that keep the history elsewhere. No file and no daemon is touched.
#include "wallet/engine/vivero2.h"

namespace tools {

vivero2::payment_container vivero2::export_payments() const
{
  return m_payments;
}

// Both imports build the new collection aside and swap it in, so a failed copy leaves
// the old one whole.
void vivero2::import_payments(const payment_container& payments)
{
  payment_container imported;
  imported.reserve(payments.size());
  for (const auto& entry : payments)
    imported.emplace(entry.first, entry.second);
  m_payments.swap(imported);
}

void vivero2::import_payments_out(
  const std::list<std::pair<crypto::hash, confirmed_transfer_details>>& confirmed_payments)
{
  decltype(m_confirmed_txs) imported;
  // emplace leaves an existing key alone, so the first record of a repeated txid stays.
  for (const auto& entry : confirmed_payments)
    imported.emplace(entry.first, entry.second);
  m_confirmed_txs.swap(imported);
}

} // namespace tools
