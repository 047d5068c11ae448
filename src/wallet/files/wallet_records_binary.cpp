// Binary forms of the wallet's records, as the wallet cache stores them.
#include "wallet/files/wallet_records.h"

#include "ringct/rct_encoding.h"
#include "serialization/serialization.h"
#include "zazorededa_basic/record_serialization.h"

namespace tools
{
namespace
{
// A record version: a 32-bit varint; the writer puts down the given constant.
template <bool W>
bool record_version(binary_archive<W>& ar, std::uint32_t written, std::uint32_t& version)
{
  version = written;
  ar.serialize_varint(version);
  return ar.good();
}
} // namespace

template <bool W>
bool packed_tx_prefix::do_serialize_object(binary_archive<W>& ar)
{
  if constexpr (W)
  {
    if (m_unencodable)
    {
      auto& p = const_cast<zazorededa::transaction_prefix&>(*m_unencodable);
      return serialization::serialize_element(ar, p) && ar.good();
    }
    ar.serialize_blob(m_bytes.data(), m_bytes.size());
    return ar.good();
  }
  else
  {
    // Read decoded, which checks it as before, and kept in the form it stores back as.
    zazorededa::transaction_prefix tx;
    if (!serialization::serialize_element(ar, tx) || !ar.good())
      return false;
    *this = tx;
    return true;
  }
}

template <bool W> bool do_serialize(binary_archive<W>& ar, packed_tx_prefix& v) { return v.do_serialize_object(ar); }

template <bool W>
bool transfer_details::do_serialize_object(binary_archive<W>& ar)
{
  transfer_details& v = *this;
  TAVREL_UINT_FIELD(ar, v.m_block_height);
  TAVREL_FIELD(ar, v.m_tx);
  TAVREL_FIELD(ar, v.m_txid);
  TAVREL_UINT_FIELD(ar, v.m_internal_output_index);
  TAVREL_UINT_FIELD(ar, v.m_global_output_index);
  TAVREL_FIELD(ar, v.m_spent);
  TAVREL_FIELD(ar, v.m_frozen);
  TAVREL_UINT_FIELD(ar, v.m_spent_height);
  TAVREL_FIELD(ar, v.m_key_image);
  TAVREL_FIELD(ar, v.m_mask);
  TAVREL_UINT_FIELD(ar, v.m_amount);
  TAVREL_FIELD(ar, v.m_rct);
  TAVREL_FIELD(ar, v.m_key_image_known);
  TAVREL_FIELD(ar, v.m_key_image_request);
  TAVREL_UINT_FIELD(ar, v.m_pk_index);
  TAVREL_FIELD(ar, v.m_subaddr_index);
  TAVREL_FIELD(ar, v.m_key_image_partial);
  TAVREL_FIELD(ar, v.m_multisig_k);
  TAVREL_FIELD(ar, v.m_multisig_info);
  TAVREL_FIELD(ar, v.m_uses);
  return true;
}

template <bool W>
bool payment_details::do_serialize_object(binary_archive<W>& ar)
{
  payment_details& v = *this;
  std::uint32_t version = 0;
  if (!record_version(ar, 0, version))
    return false;
  TAVREL_FIELD(ar, v.m_tx_hash);
  TAVREL_VARINT_FIELD(ar, v.m_amount);
  TAVREL_FIELD(ar, v.m_amounts);
  TAVREL_VARINT_FIELD(ar, v.m_fee);
  TAVREL_VARINT_FIELD(ar, v.m_block_height);
  TAVREL_VARINT_FIELD(ar, v.m_unlock_time);
  TAVREL_VARINT_FIELD(ar, v.m_timestamp);
  TAVREL_FIELD(ar, v.m_coinbase);
  TAVREL_FIELD(ar, v.m_subaddr_index);
  return true;
}

template <bool W>
bool do_serialize(binary_archive<W>& ar, pool_payment_details& v)
{
  std::uint32_t version = 0;
  if (!record_version(ar, 0, version))
    return false;
  TAVREL_FIELD(ar, v.m_pd);
  TAVREL_FIELD(ar, v.m_double_spend_seen);
  return true;
}

template <bool W>
bool do_serialize(binary_archive<W>& ar, unconfirmed_transfer_details& v)
{
  std::uint32_t version = 0;
  if (!record_version(ar, 1, version))
    return false;
  TAVREL_FIELD(ar, v.m_tx);
  TAVREL_VARINT_FIELD(ar, v.m_amount_in);
  TAVREL_VARINT_FIELD(ar, v.m_amount_out);
  TAVREL_VARINT_FIELD(ar, v.m_change);
  TAVREL_VARINT_FIELD(ar, v.m_sent_time);
  TAVREL_FIELD(ar, v.m_dests);
  TAVREL_FIELD(ar, v.m_payment_id);
  if (version != 0)
  {
    std::uint32_t state = static_cast<std::uint32_t>(v.m_state);
    TAVREL_VARINT_FIELD(ar, state);
    if constexpr (!W)
      v.m_state = static_cast<unconfirmed_transfer_details::state_t>(state);
  }
  else if constexpr (!W)
    v.m_state = unconfirmed_transfer_details::pending;
  TAVREL_VARINT_FIELD(ar, v.m_timestamp);
  TAVREL_VARINT_FIELD(ar, v.m_subaddr_account);
  TAVREL_FIELD(ar, v.m_subaddr_indices);
  TAVREL_FIELD(ar, v.m_rings);
  return true;
}

template <bool W>
bool do_serialize(binary_archive<W>& ar, confirmed_transfer_details& v)
{
  std::uint32_t version = 0;
  if (!record_version(ar, 1, version))
    return false;
  // Version 0 stored no prefix; the record keeps the default one.
  if (version != 0)
    TAVREL_FIELD(ar, v.m_tx);
  TAVREL_VARINT_FIELD(ar, v.m_amount_in);
  TAVREL_VARINT_FIELD(ar, v.m_amount_out);
  TAVREL_VARINT_FIELD(ar, v.m_change);
  TAVREL_VARINT_FIELD(ar, v.m_block_height);
  TAVREL_FIELD(ar, v.m_dests);
  TAVREL_FIELD(ar, v.m_payment_id);
  TAVREL_VARINT_FIELD(ar, v.m_timestamp);
  TAVREL_VARINT_FIELD(ar, v.m_unlock_time);
  TAVREL_VARINT_FIELD(ar, v.m_subaddr_account);
  TAVREL_FIELD(ar, v.m_subaddr_indices);
  TAVREL_FIELD(ar, v.m_rings);
  return true;
}

template <bool W>
bool do_serialize(binary_archive<W>& ar, address_book_row& v)
{
  std::uint32_t version = 0;
  if (!record_version(ar, 0, version))
    return false;
  TAVREL_FIELD(ar, v.m_address);
  TAVREL_FIELD(ar, v.m_payment_id);
  TAVREL_FIELD(ar, v.m_description);
  TAVREL_FIELD(ar, v.m_is_subaddress);
  TAVREL_FIELD(ar, v.m_has_payment_id);
  return true;
}

template <bool W>
bool do_serialize(binary_archive<W>& ar, background_synced_tx_t& v)
{
  std::uint32_t version = 0;
  if (!record_version(ar, 0, version))
    return false;
  TAVREL_VARINT_FIELD(ar, v.sync_index);
  if constexpr (W)
  {
    if (!v.tx.serialize_base(ar) || !ar.good())
      return false;
  }
  else
  {
    // Marked before reading so that no prunable part is looked for, and after, since
    // only the pruned form is held.
    v.tx.pruned = true;
    if (!serialization::serialize_element(ar, v.tx) || !ar.good())
      return false;
    v.tx.pruned = true;
  }
  TAVREL_FIELD(ar, v.output_indices);
  TAVREL_VARINT_FIELD(ar, v.height);
  TAVREL_VARINT_FIELD(ar, v.block_timestamp);
  TAVREL_FIELD(ar, v.double_spend_seen);
  return true;
}

template <bool W>
bool background_sync_data_t::do_serialize_object(binary_archive<W>& ar)
{
  background_sync_data_t& v = *this;
  std::uint32_t version = 0;
  if (!record_version(ar, 0, version))
    return false;
  TAVREL_FIELD(ar, v.first_refresh_done);
  TAVREL_UINT_FIELD(ar, v.start_height);
  TAVREL_FIELD(ar, v.txs);
  TAVREL_UINT_FIELD(ar, v.refresh_from_block_height);
  TAVREL_VARINT_FIELD(ar, v.subaddress_lookahead_major);
  TAVREL_VARINT_FIELD(ar, v.subaddress_lookahead_minor);
  TAVREL_VARINT_FIELD(ar, v.refresh_type);
  return true;
}

#define TAVREL_WALLET_RECORD_FORMS(T)                        \
  template bool do_serialize(binary_archive<true>&, T&);     \
  template bool do_serialize(binary_archive<false>&, T&);
template bool packed_tx_prefix::do_serialize_object(binary_archive<true>&);
template bool packed_tx_prefix::do_serialize_object(binary_archive<false>&);
template bool transfer_details::do_serialize_object(binary_archive<true>&);
template bool transfer_details::do_serialize_object(binary_archive<false>&);
template bool payment_details::do_serialize_object(binary_archive<true>&);
template bool payment_details::do_serialize_object(binary_archive<false>&);
TAVREL_WALLET_RECORD_FORMS(pool_payment_details)
TAVREL_WALLET_RECORD_FORMS(unconfirmed_transfer_details)
TAVREL_WALLET_RECORD_FORMS(confirmed_transfer_details)
TAVREL_WALLET_RECORD_FORMS(address_book_row)
TAVREL_WALLET_RECORD_FORMS(background_synced_tx_t)
template bool background_sync_data_t::do_serialize_object(binary_archive<true>&);
template bool background_sync_data_t::do_serialize_object(binary_archive<false>&);
#undef TAVREL_WALLET_RECORD_FORMS
} // namespace tools
