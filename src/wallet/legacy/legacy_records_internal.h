// Record readers shared by the legacy wallet-record and wallet-cache units.
#pragma once

#include "wallet/files/hashchain.h"
#include "wallet/legacy/legacy_archive.h"
#include "wallet/files/wallet_records.h"

namespace tools
{
namespace legacy
{
void read_transfer(legacy_archive& ar, transfer_details& v);
void read_unconfirmed_transfer(legacy_archive& ar, unconfirmed_transfer_details& v);
void read_confirmed_transfer(legacy_archive& ar, confirmed_transfer_details& v);
void read_payment(legacy_archive& ar, payment_details& v);
void read_pool_payment(legacy_archive& ar, pool_payment_details& v);
void read_address_book_row(legacy_archive& ar, address_book_row& v);
void read_hashchain(legacy_archive& ar, hashchain& v);
void read_background_synced_tx(legacy_archive& ar, background_synced_tx_t& v);
void read_background_sync_data(legacy_archive& ar, background_sync_data_t& v);
// The cache's map of outgoing pool transactions (a repeated id keeps its first record).
void read_unconfirmed_transfers(legacy_archive& ar,
                                std::unordered_map<crypto::hash, unconfirmed_transfer_details>& v);
} // namespace legacy
} // namespace tools
