#include "wallet/files/wallet_cache_record.h"

#include <cstring>
#include <sstream>

#include "serialization/serialization.h"
#include "zazorededa_basic/record_serialization.h"

namespace tools
{
template <bool W>
bool do_serialize(binary_archive<W>& ar, wallet_cache_record& v)
{
  char magic[WALLET_CACHE_MAGIC_SIZE];
  std::memcpy(magic, WALLET_CACHE_MAGIC, sizeof(magic));
  ar.serialize_blob(magic, sizeof(magic));
  if (!ar.good())
    return false;
  if constexpr (!W)
  {
    if (std::memcmp(magic, WALLET_CACHE_MAGIC, sizeof(magic)) != 0)
    {
      ar.mark_failed();
      return false;
    }
  }
  std::uint32_t version = WALLET_CACHE_VERSION;
  ar.serialize_varint(version);
  if (!ar.good())
    return false;

  TAVREL_FIELD(ar, v.m_blockchain);
  TAVREL_FIELD(ar, v.m_transfers);
  TAVREL_FIELD(ar, v.m_account_public_address);
  TAVREL_FIELD(ar, v.m_key_images);
  TAVREL_FIELD(ar, v.m_unconfirmed_txs);
  TAVREL_FIELD(ar, v.m_payments);
  TAVREL_FIELD(ar, v.m_tx_keys);
  TAVREL_FIELD(ar, v.m_confirmed_txs);
  TAVREL_FIELD(ar, v.m_tx_notes);
  TAVREL_FIELD(ar, v.m_unconfirmed_payments);
  TAVREL_FIELD(ar, v.m_pub_keys);
  TAVREL_FIELD(ar, v.m_address_book);
  TAVREL_FIELD(ar, v.m_scanned_pool_txs[0]);
  TAVREL_FIELD(ar, v.m_scanned_pool_txs[1]);
  TAVREL_FIELD(ar, v.m_subaddresses);
  TAVREL_FIELD(ar, v.m_subaddress_labels);
  TAVREL_FIELD(ar, v.m_additional_tx_keys);
  TAVREL_FIELD(ar, v.m_attributes);
  TAVREL_FIELD(ar, v.m_account_tags);
  TAVREL_FIELD(ar, v.m_ring_history_saved);
  TAVREL_UINT_FIELD(ar, v.m_last_block_reward);
  TAVREL_FIELD(ar, v.m_tx_device_aux);
  TAVREL_UINT_FIELD(ar, v.m_device_last_key_image_sync);
  TAVREL_FIELD(ar, v.m_cold_key_images);
  TAVREL_FIELD(ar, v.m_rpc_client_secret_key);
  if (version == 0)
  {
    if constexpr (!W)
      v.m_has_ever_refreshed_from_node = false;
    return true;
  }
  TAVREL_FIELD(ar, v.m_has_ever_refreshed_from_node);
  if (version == 1)
  {
    if constexpr (!W)
      v.m_background_sync_data.reset();
    return true;
  }
  TAVREL_FIELD(ar, v.m_background_sync_data);
  return true;
}

template bool do_serialize(binary_archive<true>&, wallet_cache_record&);
template bool do_serialize(binary_archive<false>&, wallet_cache_record&);

bool dump_wallet_cache(const wallet_cache_record& record, std::string& out)
{
  return serialization::dump_binary(record, out);
}

bool parse_wallet_cache(const void* data, std::size_t size, wallet_cache_record& record)
{
  binary_archive<false> ar(data, size);
  if (!do_serialize(ar, record) || !ar.good() || ar.bytes_left() != 0)
    return false;
  // The archive takes a varint that the input cuts short as complete. A record of
  // version 2 or above ends with a varint, whose last byte never has the top bit set:
  // such a byte at the end is a truncated record.
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint32_t version = 0;
  {
    binary_archive<false> head(bytes + WALLET_CACHE_MAGIC_SIZE, size - WALLET_CACHE_MAGIC_SIZE);
    head.serialize_varint(version);
  }
  if (version >= 2 && (bytes[size - 1] & 0x80) != 0)
    return false;
  return true;
}

template <bool W>
bool do_serialize(binary_archive<W>& ar, cache_file_data& v)
{
  ar.serialize_blob(v.iv.data, sizeof(v.iv.data));
  if (!ar.good())
    return false;
  TAVREL_FIELD(ar, v.cache_data);
  return true;
}

template bool do_serialize(binary_archive<true>&, cache_file_data&);
template bool do_serialize(binary_archive<false>&, cache_file_data&);

bool dump_cache_file_data(const cache_file_data& envelope, std::string& out)
{
  return serialization::dump_binary(envelope, out);
}

bool parse_cache_file_data(const std::string& bytes, cache_file_data& envelope)
{
  return serialization::parse_binary(bytes, envelope);
}
} // namespace tools
