// Binary forms of the small shared records that wallet files carry.
#pragma once

#include "ringct/rct_encoding.h"
#include "serialization/serialization.h"
#include "zazorededa_basic/subaddress_index.h"
#include "zazorededa_basic/tx_destination_entry.h"
#include "zazorededa_basic/tx_source_entry.h"
#include "zazorededa_basic/zazorededa_basic.h"

namespace zazorededa {

template <bool W> bool do_serialize(binary_archive<W>& ar, subaddress_index& v)
{
  TAVREL_UINT_FIELD(ar, v.major);
  TAVREL_UINT_FIELD(ar, v.minor);
  return true;
}

template <bool W> bool do_serialize(binary_archive<W>& ar, account_public_address& v)
{
  TAVREL_FIELD(ar, v.m_spend_public_key);
  TAVREL_FIELD(ar, v.m_view_public_key);
  return true;
}

template <bool W> bool do_serialize(binary_archive<W>& ar, tx_destination_entry& v)
{
  TAVREL_FIELD(ar, v.address_text);
  TAVREL_VARINT_FIELD(ar, v.amount);
  TAVREL_FIELD(ar, v.addr);
  TAVREL_FIELD(ar, v.is_subaddress);
  TAVREL_FIELD(ar, v.is_integrated);
  return true;
}

// The spent output must be one of the ring; the writer checks after writing.
template <bool W> bool do_serialize(binary_archive<W>& ar, tx_source_entry& v)
{
  TAVREL_FIELD(ar, v.outputs);
  TAVREL_UINT_FIELD(ar, v.real_output);
  TAVREL_FIELD(ar, v.real_output_tx_key);
  TAVREL_FIELD(ar, v.real_output_additional_tx_keys);
  TAVREL_UINT_FIELD(ar, v.real_output_in_tx_index);
  TAVREL_UINT_FIELD(ar, v.amount);
  TAVREL_FIELD(ar, v.is_rct);
  TAVREL_FIELD(ar, v.mask);
  TAVREL_FIELD(ar, v.multisig_data);
  return v.real_output < v.outputs.size();
}

} // namespace zazorededa
