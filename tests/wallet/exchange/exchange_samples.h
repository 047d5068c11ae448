// Sample exchange payloads with every field distinct, for the payload suite and the
// fuzz seeds.
#pragma once

#include <cstdint>

#include "wallet/exchange/exchange_records.h"
#include "../files/wallet_file_samples.h"

namespace exchange_samples
{
using namespace wallet_file_samples;

inline tools::exported_transfer_details sample_exported(unsigned char seed, std::uint32_t minor = 200)
{
  tools::exported_transfer_details e;
  e.m_pubkey = counting<crypto::public_key>(seed);
  e.m_internal_output_index = 2;
  e.m_global_output_index = 300;
  e.m_tx_pubkey = counting<crypto::public_key>(seed + 1);
  e.m_flags = 0x0D;
  e.m_amount = 1000000;
  e.m_additional_tx_keys = {counting<crypto::public_key>(seed + 2)};
  e.m_subaddr_index_major = 1;
  e.m_subaddr_index_minor = minor;
  return e;
}

inline tools::tx_construction_data sample_construction(unsigned char seed)
{
  tools::tx_construction_data c;
  zazorededa::tx_source_entry src;
  src.outputs = {{5, rct::ctkey{counting<rct::key>(seed), counting<rct::key>(seed + 1)}},
                 {9, rct::ctkey{counting<rct::key>(seed + 2), counting<rct::key>(seed + 3)}}};
  src.real_output = 1;
  src.real_output_tx_key = counting<crypto::public_key>(seed + 4);
  src.real_output_in_tx_index = 1;
  src.amount = 5000;
  src.is_rct = true;
  src.mask = counting<rct::key>(seed + 5);
  c.sources = {src};
  c.change_dts = sample_destination(seed);
  c.splitted_dsts = {sample_destination(seed + 1), c.change_dts};
  c.selected_transfers = {3, 400};
  c.extra = {0x01, 0x02, 0x03};
  c.unlock_time = 0;
  c.use_rct = true;
  c.rct_config = {3, 4};
  c.tagged_outputs = true;
  c.destinations = {sample_destination(seed + 1)};
  c.subaddr_account = 0;
  c.subaddr_indices = {0, 5, 200};
  return c;
}

inline zazorededa::transaction sample_tx(unsigned char seed)
{
  zazorededa::transaction tx;
  static_cast<zazorededa::transaction_prefix&>(tx) = sample_prefix(2, seed);
  return tx;
}

inline tools::pending_tx sample_pending(unsigned char seed)
{
  tools::pending_tx p;
  p.tx = sample_tx(seed);
  p.dust = 7;
  p.fee = 30000;
  p.dust_in_fee = true;
  p.change_dts = sample_destination(seed);
  p.selected_transfers = {1, 2};
  p.key_image_list = "ki list";
  p.tx_key = counting<crypto::secret_key>(seed + 10);
  p.additional_tx_keys = {counting<crypto::secret_key>(seed + 11)};
  p.user_dests = {sample_destination(seed + 2)};
  p.construction_data = sample_construction(seed);
  p.multisig_sigs.resize(1);
  p.multisig_sigs[0].c_0 = {counting<rct::key>(seed + 12)};
  p.multisig_tx_key_entropy = counting<crypto::secret_key>(seed + 13);
  return p;
}

inline tools::exported_outputs_t sample_outputs()
{
  return tools::exported_outputs_t{4, 9, {sample_exported(1), sample_exported(2, 300)}};
}

inline tools::unsigned_tx_set sample_unsigned()
{
  tools::unsigned_tx_set u;
  u.construction_list = {sample_construction(1)};
  u.exported_outputs = sample_outputs();
  return u;
}

inline tools::signed_tx_set sample_signed()
{
  tools::signed_tx_set s;
  s.pending_txs = {sample_pending(1)};
  s.all_key_images = {counting<crypto::key_image>(40), counting<crypto::key_image>(41)};
  s.output_key_images = {{counting<crypto::public_key>(42), counting<crypto::key_image>(43)}};
  return s;
}

inline tools::multisig_tx_set sample_multisig_set()
{
  tools::multisig_tx_set m;
  m.m_ptx = {sample_pending(1), sample_pending(2)};
  m.m_signers = {counting<crypto::public_key>(50)};
  return m;
}

inline tools::reserve_proof_payload sample_reserve()
{
  tools::reserve_proof_payload r;
  tools::reserve_proof_entry e;
  e.txid = counting<crypto::hash>(1);
  e.index_in_tx = 300;
  e.shared_secret = counting<crypto::public_key>(2);
  e.key_image = counting<crypto::key_image>(3);
  e.shared_secret_signature = counting<crypto::signature>(4);
  e.key_image_signature = counting<crypto::signature>(5);
  r.proofs = {e, e};
  r.proofs[1].index_in_tx = 0;
  r.subaddr_spendkeys = {{counting<crypto::public_key>(6), counting<crypto::signature>(7)}};
  return r;
}
} // namespace exchange_samples
