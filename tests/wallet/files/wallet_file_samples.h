// Sample wallet records with every field set to something distinct, for the record and
// cache suites, the fuzz seeds and the cache-file driver.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "wallet/files/wallet_cache_record.h"

namespace wallet_file_samples
{
// 32 bytes of n, n+1, ...: easy to spot in a hex dump.
template <typename T>
T counting(unsigned char n)
{
  T v;
  static_assert(sizeof(T) % 8 == 0, "key-sized");
  unsigned char bytes[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i)
    bytes[i] = static_cast<unsigned char>(n + i);
  std::memcpy(static_cast<void*>(&v), bytes, sizeof(T));
  return v;
}

inline zazorededa::transaction_prefix sample_prefix(std::uint64_t version, unsigned char seed)
{
  zazorededa::transaction_prefix p;
  p.version = version;
  p.unlock_time = 10 + seed;
  zazorededa::txin_to_key in;
  in.amount = 0;
  in.key_offsets = {5, 300, 2};
  in.k_image = counting<crypto::key_image>(seed);
  p.vin.push_back(in);
  zazorededa::tx_out out;
  out.amount = 0;
  out.target = zazorededa::txout_to_key{counting<crypto::public_key>(static_cast<unsigned char>(seed + 1))};
  p.vout.push_back(out);
  p.extra = {0x01, seed, 0x02};
  return p;
}

inline tools::multisig_info sample_multisig_info(unsigned char seed)
{
  tools::multisig_info mi;
  mi.m_signer = counting<crypto::public_key>(seed);
  mi.m_LR.push_back({counting<rct::key>(seed + 1), counting<rct::key>(seed + 2)});
  mi.m_partial_key_images.push_back(counting<crypto::key_image>(seed + 3));
  return mi;
}

inline tools::transfer_details sample_transfer(unsigned char seed)
{
  tools::transfer_details td;
  td.m_block_height = 1000 + seed;
  td.m_tx = sample_prefix(2, seed);
  td.m_txid = counting<crypto::hash>(seed);
  td.m_internal_output_index = 0;
  td.m_global_output_index = 123456 + seed;
  td.m_spent = true;
  td.m_frozen = true;
  td.m_spent_height = 2000 + seed;
  td.m_key_image = counting<crypto::key_image>(seed + 4);
  td.m_mask = counting<rct::key>(seed + 5);
  td.m_amount = 1234567890123ull + seed;
  td.m_rct = true;
  td.m_key_image_known = true;
  td.m_key_image_request = true;
  td.m_pk_index = 1;
  td.m_subaddr_index = {3, 7};
  td.m_key_image_partial = true;
  td.m_multisig_k = {counting<rct::key>(seed + 6)};
  td.m_multisig_info = {sample_multisig_info(seed)};
  td.m_uses = {{1500, counting<crypto::hash>(seed + 7)}};
  return td;
}

inline tools::payment_details sample_payment(unsigned char seed)
{
  tools::payment_details pd;
  pd.m_tx_hash = counting<crypto::hash>(seed);
  pd.m_amount = 500000 + seed;
  pd.m_amounts = {200000, 300000u + seed};
  pd.m_fee = 300;
  pd.m_block_height = 1001;
  pd.m_unlock_time = 0;
  pd.m_timestamp = 1700000000;
  pd.m_coinbase = seed % 2 == 0;
  pd.m_subaddr_index = {1, 2};
  return pd;
}

inline zazorededa::tx_destination_entry sample_destination(unsigned char seed)
{
  zazorededa::tx_destination_entry d;
  d.address_text = "Tv1sample" + std::to_string(seed);
  d.amount = 777 + seed;
  d.addr.m_spend_public_key = counting<crypto::public_key>(seed);
  d.addr.m_view_public_key = counting<crypto::public_key>(seed + 1);
  d.is_subaddress = true;
  d.is_integrated = false;
  return d;
}

inline tools::unconfirmed_transfer_details sample_unconfirmed(unsigned char seed)
{
  tools::unconfirmed_transfer_details u;
  u.m_tx = sample_prefix(2, seed);
  u.m_amount_in = 1000;
  u.m_amount_out = 900;
  u.m_change = 50;
  u.m_sent_time = 1700000100;
  u.m_dests = {sample_destination(seed)};
  u.m_payment_id = counting<crypto::hash>(seed + 2);
  u.m_state = tools::unconfirmed_transfer_details::pending_in_pool;
  u.m_timestamp = 1700000200;
  u.m_subaddr_account = 2;
  u.m_subaddr_indices = {0, 4, 200};
  u.m_rings = {{counting<crypto::key_image>(seed + 3), {1, 2, 300}}};
  return u;
}

inline tools::confirmed_transfer_details sample_confirmed(unsigned char seed)
{
  tools::confirmed_transfer_details c(sample_unconfirmed(seed), 1200);
  c.m_unlock_time = 5;
  return c;
}

inline tools::background_synced_tx_t sample_synced_tx(unsigned char seed)
{
  tools::background_synced_tx_t b;
  b.sync_index = seed;
  static_cast<zazorededa::transaction_prefix&>(b.tx) = sample_prefix(2, seed);
  b.tx.rct_signatures.type = rct::rct_type::clsag;
  b.tx.rct_signatures.txnFee = 4000;
  b.tx.rct_signatures.ecdhInfo.resize(1);
  b.tx.rct_signatures.ecdhInfo[0].amount = counting<rct::key>(seed);
  std::memset(b.tx.rct_signatures.ecdhInfo[0].amount.bytes + 8, 0, 24);
  b.tx.rct_signatures.outPk.resize(1);
  b.tx.rct_signatures.outPk[0].mask = counting<rct::key>(seed + 9);
  b.tx.pruned = true;
  b.output_indices = {99, 100};
  b.height = 1300;
  b.block_timestamp = 1700000300;
  b.double_spend_seen = true;
  return b;
}

// A record whose every container holds one entry (so that its bytes do not depend on
// iteration order) and every number is non-zero.
inline tools::wallet_cache_record sample_cache(std::uint32_t refresh_type = 2)
{
  tools::wallet_cache_record r;
  r.m_blockchain.push_back(counting<crypto::hash>(0x10));
  r.m_blockchain.push_back(counting<crypto::hash>(0x11));
  r.m_transfers = {sample_transfer(0x20)};
  r.m_account_public_address = {counting<crypto::public_key>(0x30), counting<crypto::public_key>(0x31)};
  r.m_key_images.emplace(counting<crypto::key_image>(0x24), 0);
  r.m_unconfirmed_txs.emplace(counting<crypto::hash>(0x40), sample_unconfirmed(0x41));
  r.m_payments.emplace(counting<crypto::hash>(0x42), sample_payment(0x43));
  r.m_tx_keys.emplace(counting<crypto::hash>(0x45), counting<crypto::secret_key>(0x46));
  r.m_confirmed_txs.emplace(counting<crypto::hash>(0x47), sample_confirmed(0x48));
  r.m_tx_notes.emplace(counting<crypto::hash>(0x49), "rent for march");
  r.m_unconfirmed_payments.emplace(counting<crypto::hash>(0x4a), tools::pool_payment_details{sample_payment(0x4b), true});
  r.m_pub_keys.emplace(counting<crypto::public_key>(0x21), 0);
  tools::address_book_row row;
  row.m_address = {counting<crypto::public_key>(0x50), counting<crypto::public_key>(0x51)};
  row.m_payment_id = counting<crypto::hash8>(0x52);
  row.m_description = "landlord";
  row.m_is_subaddress = false;
  row.m_has_payment_id = true;
  r.m_address_book = {row};
  r.m_scanned_pool_txs[0].insert(counting<crypto::hash>(0x53));
  r.m_scanned_pool_txs[1].insert(counting<crypto::hash>(0x54));
  r.m_subaddresses.emplace(counting<crypto::public_key>(0x55), zazorededa::subaddress_index{0, 1});
  r.m_subaddress_labels = {{"Primary account", "savings"}};
  r.m_additional_tx_keys.emplace(counting<crypto::hash>(0x57),
                                 std::vector<crypto::secret_key>{counting<crypto::secret_key>(0x58)});
  r.m_attributes.emplace("vivero2.description", "test wallet");
  r.m_account_tags.first.emplace("work", "work accounts");
  r.m_account_tags.second = {"work"};
  r.m_ring_history_saved = true;
  r.m_last_block_reward = 17592186044415ull;
  r.m_tx_device_aux.emplace(counting<crypto::hash>(0x59), std::string("\x00\x01opaque", 8));
  r.m_device_last_key_image_sync = 1700000400;
  r.m_cold_key_images.emplace(counting<crypto::public_key>(0x5a), counting<crypto::key_image>(0x5b));
  r.m_rpc_client_secret_key = counting<crypto::secret_key>(0x5c);
  r.m_has_ever_refreshed_from_node = true;
  r.m_background_sync_data.first_refresh_done = true;
  r.m_background_sync_data.start_height = 1250;
  r.m_background_sync_data.txs.emplace(counting<crypto::hash>(0x5d), sample_synced_tx(0x5e));
  r.m_background_sync_data.refresh_from_block_height = 900;
  r.m_background_sync_data.subaddress_lookahead_major = 50;
  r.m_background_sync_data.subaddress_lookahead_minor = 200;
  r.m_background_sync_data.refresh_type = refresh_type;
  return r;
}
} // namespace wallet_file_samples
