// Binary forms of the exchange-file payloads.
#include "wallet/exchange/exchange_records.h"

#include <limits>
#include <sstream>

#include "ringct/rct_encoding.h"
#include "serialization/serialization.h"
#include "zazorededa_basic/record_serialization.h"
#include "zazorededa_basic/tx_extra.h"

namespace tools
{
namespace
{
// A record or payload version: a varint of at most 32 bits.
template <bool W>
bool version_field(binary_archive<W>& ar, std::uint32_t written, std::uint32_t& version)
{
  if constexpr (W)
    version = written;
  ar.serialize_varint(version);
  return ar.good();
}

// The count in front of a pair or tuple; a reader refuses any other.
template <bool W>
bool member_count(binary_archive<W>& ar, std::uint64_t expected)
{
  std::uint64_t count = expected;
  ar.start_array(count);
  if (!ar.good())
    return false;
  if (count != expected)
  {
    ar.mark_failed();
    return false;
  }
  return true;
}

bool fail(binary_archive<false>& ar)
{
  ar.mark_failed();
  return false;
}

// offset plus count, refused when it does not fit: no sender holds that many outputs.
bool end_of_range(std::uint64_t offset, std::size_t count, std::uint64_t& end)
{
  if (count > std::numeric_limits<std::uint64_t>::max() - offset)
    return false;
  end = offset + count;
  return true;
}
} // namespace

std::uint8_t exported_flag_bits(const transfer_details& td)
{
  std::uint8_t bits = 0;
  if (td.m_spent) bits |= exported_transfer_details::flag_spent;
  if (td.m_frozen) bits |= exported_transfer_details::flag_frozen;
  if (td.m_rct) bits |= exported_transfer_details::flag_rct;
  if (td.m_key_image_known) bits |= exported_transfer_details::flag_key_image_known;
  if (td.m_key_image_request) bits |= exported_transfer_details::flag_key_image_request;
  if (td.m_key_image_partial) bits |= exported_transfer_details::flag_key_image_partial;
  return bits & exported_transfer_details::flag_mask;
}

exported_transfer_details export_transfer(const transfer_details& td)
{
  exported_transfer_details e;
  e.m_pubkey = td.get_public_key();
  e.m_tx_pubkey = zazorededa::get_tx_pub_key_from_extra(td.m_tx, static_cast<std::size_t>(td.m_pk_index));
  e.m_additional_tx_keys = zazorededa::get_additional_tx_pub_keys_from_extra(td.m_tx);
  e.m_internal_output_index = td.m_internal_output_index;
  e.m_global_output_index = td.m_global_output_index;
  e.m_amount = td.m_amount;
  e.m_subaddr_index_major = td.m_subaddr_index.major;
  e.m_subaddr_index_minor = td.m_subaddr_index.minor;
  e.m_flags = exported_flag_bits(td);
  return e;
}

template <bool W>
bool do_serialize(binary_archive<W>& ar, exported_transfer_details& v)
{
  std::uint32_t version = 0;
  if (!version_field(ar, 1, version))
    return false;
  if constexpr (!W)
    if (version == 0)
      return fail(ar);
  TAVREL_FIELD(ar, v.m_pubkey);
  TAVREL_VARINT_FIELD(ar, v.m_internal_output_index);
  TAVREL_VARINT_FIELD(ar, v.m_global_output_index);
  TAVREL_FIELD(ar, v.m_tx_pubkey);
  std::uint8_t flags = v.m_flags & exported_transfer_details::flag_mask;
  TAVREL_UINT_FIELD(ar, flags);
  if constexpr (!W)
    v.m_flags = flags & exported_transfer_details::flag_mask;
  TAVREL_VARINT_FIELD(ar, v.m_amount);
  TAVREL_FIELD(ar, v.m_additional_tx_keys);
  TAVREL_VARINT_FIELD(ar, v.m_subaddr_index_major);
  TAVREL_VARINT_FIELD(ar, v.m_subaddr_index_minor);
  return true;
}

namespace
{
// (offset, total, records), whichever the records are.
template <bool W, typename Tuple>
bool outputs_tuple(binary_archive<W>& ar, Tuple& v)
{
  if (!member_count(ar, 3))
    return false;
  TAVREL_VARINT_FIELD(ar, std::get<0>(v));
  TAVREL_VARINT_FIELD(ar, std::get<1>(v));
  TAVREL_FIELD(ar, std::get<2>(v));
  return true;
}
} // namespace

template <bool W>
bool do_serialize(binary_archive<W>& ar, exported_outputs_t& v)
{
  return outputs_tuple(ar, v);
}

// The oldest output export: whole owned-output records in the same tuple.
template <bool W>
bool do_serialize(binary_archive<W>& ar, legacy_outputs_t& v)
{
  return outputs_tuple(ar, v);
}

template <bool W>
bool do_serialize(binary_archive<W>& ar, reserve_proof_entry& v)
{
  // Written as 0; nothing depends on it yet.
  std::uint32_t version = 0;
  if (!version_field(ar, 0, version))
    return false;
  TAVREL_FIELD(ar, v.txid);
  TAVREL_VARINT_FIELD(ar, v.index_in_tx);
  TAVREL_FIELD(ar, v.shared_secret);
  TAVREL_FIELD(ar, v.key_image);
  TAVREL_FIELD(ar, v.shared_secret_signature);
  TAVREL_FIELD(ar, v.key_image_signature);
  return true;
}

template <bool W>
bool do_serialize(binary_archive<W>& ar, reserve_proof_payload& v)
{
  TAVREL_FIELD(ar, v.proofs);
  TAVREL_FIELD(ar, v.subaddr_spendkeys);
  return true;
}

template <bool W>
bool tx_construction_data::do_serialize_object(binary_archive<W>& ar)
{
  tx_construction_data& v = *this;
  // Each source checks that its spent output is one of its ring, both ways.
  TAVREL_FIELD(ar, v.sources);
  TAVREL_FIELD(ar, v.change_dts);
  TAVREL_FIELD(ar, v.splitted_dsts);
  TAVREL_FIELD(ar, v.selected_transfers);
  TAVREL_FIELD(ar, v.extra);
  TAVREL_UINT_FIELD(ar, v.unlock_time);
  if constexpr (W)
  {
    std::uint8_t flags = v.use_rct ? 1 : 0;
    if (v.tagged_outputs)
      flags ^= 2;
    v.build_flags = flags;
  }
  TAVREL_UINT_FIELD(ar, v.build_flags);
  if constexpr (!W)
  {
    v.use_rct = (v.build_flags & 1) != 0;
    v.tagged_outputs = (v.build_flags & 2) != 0;
  }
  // The configuration's own version: always 0 on writing, whatever it is on reading.
  std::uint32_t config_version = 0;
  if (!version_field(ar, 0, config_version))
    return false;
  TAVREL_VARINT_FIELD(ar, v.rct_config.range_proof_kind);
  TAVREL_VARINT_FIELD(ar, v.rct_config.bulletproof_version);
  TAVREL_FIELD(ar, v.destinations);
  TAVREL_UINT_FIELD(ar, v.subaddr_account);
  TAVREL_FIELD(ar, v.subaddr_indices);
  return true;
}

pending_tx::pending_tx() = default;

template <bool W>
bool do_serialize(binary_archive<W>& ar, pending_tx& v)
{
  std::uint32_t version = 0;
  if (!version_field(ar, 1, version))
    return false;
  TAVREL_FIELD(ar, v.tx);
  TAVREL_UINT_FIELD(ar, v.dust);
  TAVREL_UINT_FIELD(ar, v.fee);
  TAVREL_FIELD(ar, v.dust_in_fee);
  TAVREL_FIELD(ar, v.change_dts);
  TAVREL_FIELD(ar, v.selected_transfers);
  TAVREL_FIELD(ar, v.key_image_list);
  TAVREL_FIELD(ar, v.tx_key);
  TAVREL_FIELD(ar, v.additional_tx_keys);
  TAVREL_FIELD(ar, v.user_dests);
  TAVREL_FIELD(ar, v.construction_data);
  TAVREL_FIELD(ar, v.multisig_sigs);
  if (version == 0)
  {
    // Records from before multisig entropy existed.
    v.multisig_tx_key_entropy = crypto::secret_key{};
    return true;
  }
  TAVREL_FIELD(ar, v.multisig_tx_key_entropy);
  return true;
}

template <bool W>
bool do_serialize(binary_archive<W>& ar, unsigned_tx_set& v)
{
  std::uint32_t version = 0;
  if (!version_field(ar, 2, version))
    return false;
  TAVREL_FIELD(ar, v.construction_list);
  if constexpr (W)
  {
    return do_serialize(ar, v.exported_outputs);
  }
  else
  {
    v.exported_outputs = exported_outputs_t{};
    v.legacy_outputs = legacy_outputs_t{};
    if (version >= 2)
      return do_serialize(ar, v.exported_outputs);
    if (!member_count(ar, 2))
      return false;
    std::uint64_t offset = 0;
    TAVREL_VARINT_FIELD(ar, offset);
    std::uint64_t end = 0;
    if (version == 0)
    {
      auto& list = std::get<2>(v.legacy_outputs);
      TAVREL_FIELD(ar, list);
      if (!end_of_range(offset, list.size(), end))
        return fail(ar);
      std::get<0>(v.legacy_outputs) = offset;
      std::get<1>(v.legacy_outputs) = end;
      return true;
    }
    auto& list = std::get<2>(v.exported_outputs);
    TAVREL_FIELD(ar, list);
    if (!end_of_range(offset, list.size(), end))
      return fail(ar);
    std::get<0>(v.exported_outputs) = offset;
    std::get<1>(v.exported_outputs) = end;
    return true;
  }
}

template <bool W>
bool do_serialize(binary_archive<W>& ar, signed_tx_set& v)
{
  // Written as 0 and ignored on reading.
  std::uint32_t version = 0;
  if (!version_field(ar, 0, version))
    return false;
  TAVREL_FIELD(ar, v.pending_txs);
  TAVREL_FIELD(ar, v.all_key_images);
  TAVREL_FIELD(ar, v.output_key_images);
  return true;
}

template <bool W>
bool do_serialize(binary_archive<W>& ar, multisig_tx_set& v)
{
  TAVREL_FIELD(ar, v.m_ptx);
  TAVREL_FIELD(ar, v.m_signers);
  return true;
}

#define TAVREL_EXCHANGE_INSTANTIATE(T)                      \
  template bool do_serialize(binary_archive<true>&, T&);     \
  template bool do_serialize(binary_archive<false>&, T&);
TAVREL_EXCHANGE_INSTANTIATE(exported_transfer_details)
TAVREL_EXCHANGE_INSTANTIATE(exported_outputs_t)
TAVREL_EXCHANGE_INSTANTIATE(legacy_outputs_t)
TAVREL_EXCHANGE_INSTANTIATE(reserve_proof_entry)
TAVREL_EXCHANGE_INSTANTIATE(reserve_proof_payload)
template bool tx_construction_data::do_serialize_object(binary_archive<true>&);
template bool tx_construction_data::do_serialize_object(binary_archive<false>&);
TAVREL_EXCHANGE_INSTANTIATE(pending_tx)
TAVREL_EXCHANGE_INSTANTIATE(unsigned_tx_set)
TAVREL_EXCHANGE_INSTANTIATE(signed_tx_set)
TAVREL_EXCHANGE_INSTANTIATE(multisig_tx_set)
#undef TAVREL_EXCHANGE_INSTANTIATE

namespace
{
template <typename T>
bool read_whole(const std::string& blob, T& v)
{
  // The archive takes a varint that the end of input cuts short as complete. One zero
  // byte past the end turns such a varint into a non-minimal one, which it refuses; a
  // payload that reaches into that byte is short, one that leaves more is long.
  std::string padded;
  padded.reserve(blob.size() + 1);
  padded.append(blob);
  padded.push_back('\0');
  binary_archive<false> ar(padded);
  return do_serialize(ar, v) && ar.good() && ar.bytes_left() == 1;
}

template <typename T>
bool write_whole(const T& v, std::string& blob)
{
  std::ostringstream ss;
  binary_archive<true> ar(ss);
  if (!do_serialize(ar, const_cast<T&>(v)) || !ar.good())
  {
    blob.clear();
    return false;
  }
  blob = ss.str();
  return true;
}
} // namespace

bool read_exchange_payload(const std::string& blob, exported_outputs_t& v) { return read_whole(blob, v); }
bool read_exchange_payload(const std::string& blob, legacy_outputs_t& v) { return read_whole(blob, v); }
bool read_exchange_payload(const std::string& blob, reserve_proof_payload& v) { return read_whole(blob, v); }
bool read_exchange_payload(const std::string& blob, unsigned_tx_set& v) { return read_whole(blob, v); }
bool read_exchange_payload(const std::string& blob, signed_tx_set& v) { return read_whole(blob, v); }
bool read_exchange_payload(const std::string& blob, multisig_tx_set& v) { return read_whole(blob, v); }
bool write_exchange_payload(const exported_outputs_t& v, std::string& blob) { return write_whole(v, blob); }
bool write_exchange_payload(const legacy_outputs_t& v, std::string& blob) { return write_whole(v, blob); }
bool write_exchange_payload(const reserve_proof_payload& v, std::string& blob) { return write_whole(v, blob); }
bool write_exchange_payload(const unsigned_tx_set& v, std::string& blob) { return write_whole(v, blob); }
bool write_exchange_payload(const signed_tx_set& v, std::string& blob) { return write_whole(v, blob); }
bool write_exchange_payload(const multisig_tx_set& v, std::string& blob) { return write_whole(v, blob); }
} // namespace tools
