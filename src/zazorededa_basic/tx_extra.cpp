#include "zazorededa_basic/tx_extra.h"

#include <cstring>
#include <sstream>

#include "orvik/hex.h"
#include "orvik/log.h"

namespace zazorededa {

namespace {

std::string extra_hex(const std::vector<std::uint8_t>& extra)
{
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(extra.data(), extra.size()));
}

void append(std::vector<std::uint8_t>& extra, const std::string& bytes)
{
  extra.insert(extra.end(), bytes.begin(), bytes.end());
}

bool read_padding(binary_archive<false>& ar, tx_extra_padding& p)
{
  std::size_t size = 1;
  while (ar.bytes_left() > 0)
  {
    std::uint8_t zero = 0;
    ar.serialize_uint(zero);
    ++size;
    if (zero != 0 || size > TX_EXTRA_PADDING_MAX_COUNT)
    {
      ar.mark_failed();
      return false;
    }
  }
  p.size = size;
  return ar.good();
}

bool read_merge_mining(binary_archive<false>& ar, tx_extra_merge_mining_tag& mm)
{
  std::string body;
  if (!serialization::do_serialize(ar, body))
    return false;
  binary_archive<false> inner(body);
  inner.serialize_varint(mm.depth);
  inner.serialize_blob(&mm.merkle_root, sizeof(mm.merkle_root));
  if (!inner.good() || inner.bytes_left() != 0)
  {
    ar.mark_failed();
    return false;
  }
  return true;
}

} // namespace

bool read_tx_extra_field(binary_archive<false>& ar, tx_extra_field_variant& field)
{
  std::uint8_t tag = 0;
  ar.variant_tag(tag);
  if (!ar.good())
    return false;
  switch (tag)
  {
  case TX_EXTRA_TAG_PADDING:
  {
    tx_extra_padding p;
    if (!read_padding(ar, p))
      return false;
    field = p;
    return true;
  }
  case TX_EXTRA_TAG_PUBKEY:
  {
    tx_extra_pub_key k;
    ar.serialize_blob(&k.pub_key, sizeof(k.pub_key));
    if (!ar.good())
      return false;
    field = k;
    return true;
  }
  case TX_EXTRA_NONCE:
  {
    tx_extra_nonce n;
    if (!serialization::do_serialize(ar, n.nonce))
      return false;
    if (n.nonce.size() > TX_EXTRA_NONCE_MAX_COUNT)
    {
      ar.mark_failed();
      return false;
    }
    field = std::move(n);
    return true;
  }
  case TX_EXTRA_MERGE_MINING_TAG:
  {
    tx_extra_merge_mining_tag mm;
    if (!read_merge_mining(ar, mm))
      return false;
    field = mm;
    return true;
  }
  case TX_EXTRA_TAG_ADDITIONAL_PUBKEYS:
  {
    tx_extra_additional_pub_keys a;
    if (!serialization::do_serialize(ar, a.data))
      return false;
    field = std::move(a);
    return true;
  }
  case TX_EXTRA_MYSTERIOUS_MINERGATE_TAG:
  {
    tx_extra_mysterious_minergate m;
    if (!serialization::do_serialize(ar, m.data))
      return false;
    field = std::move(m);
    return true;
  }
  default:
    ar.mark_failed();
    return false;
  }
}

bool write_tx_extra_field(binary_archive<true>& ar, const tx_extra_field_variant& field)
{
  struct writer
  {
    binary_archive<true>& ar;
    bool operator()(const tx_extra_padding& p)
    {
      ar.variant_tag(TX_EXTRA_TAG_PADDING);
      if (p.size > TX_EXTRA_PADDING_MAX_COUNT)
        return false;
      for (std::size_t i = 1; i < p.size; ++i)
        ar.variant_tag(0);
      return true;
    }
    bool operator()(const tx_extra_pub_key& k)
    {
      ar.variant_tag(TX_EXTRA_TAG_PUBKEY);
      ar.serialize_blob(&k.pub_key, sizeof(k.pub_key));
      return true;
    }
    bool operator()(const tx_extra_nonce& n)
    {
      ar.variant_tag(TX_EXTRA_NONCE);
      serialization::do_serialize(ar, const_cast<std::string&>(n.nonce));
      return n.nonce.size() <= TX_EXTRA_NONCE_MAX_COUNT;
    }
    bool operator()(const tx_extra_merge_mining_tag& mm)
    {
      ar.variant_tag(TX_EXTRA_MERGE_MINING_TAG);
      std::ostringstream body_stream;
      binary_archive<true> body(body_stream);
      body.serialize_varint(mm.depth);
      body.serialize_blob(&mm.merkle_root, sizeof(mm.merkle_root));
      std::string bytes = body_stream.str();
      return serialization::do_serialize(ar, bytes);
    }
    bool operator()(const tx_extra_additional_pub_keys& a)
    {
      ar.variant_tag(TX_EXTRA_TAG_ADDITIONAL_PUBKEYS);
      return serialization::do_serialize(ar, const_cast<std::vector<crypto::public_key>&>(a.data));
    }
    bool operator()(const tx_extra_mysterious_minergate& m)
    {
      ar.variant_tag(TX_EXTRA_MYSTERIOUS_MINERGATE_TAG);
      return serialization::do_serialize(ar, const_cast<std::string&>(m.data));
    }
  };
  const bool ok = std::visit(writer{ar}, field);
  if (!ok)
    ar.mark_failed();
  return ok && ar.good();
}

bool parse_tx_extra(const std::vector<std::uint8_t>& extra, std::vector<tx_extra_field_variant>& fields)
{
  fields.clear();
  if (extra.empty())
    return true;
  binary_archive<false> ar(extra.data(), extra.size());
  while (ar.bytes_left() > 0)
  {
    tx_extra_field_variant f;
    if (!read_tx_extra_field(ar, f))
    {
      LOG_INFO_CAT("cn", "failed to deserialize extra field. extra = " << extra_hex(extra));
      return false;
    }
    fields.push_back(std::move(f));
  }
  if (!ar.good())
  {
    LOG_INFO_CAT("cn", "failed to deserialize extra field. extra = " << extra_hex(extra));
    return false;
  }
  return true;
}

crypto::public_key get_tx_pub_key_from_extra(const std::vector<std::uint8_t>& extra, std::size_t index)
{
  std::vector<tx_extra_field_variant> fields;
  parse_tx_extra(extra, fields);
  tx_extra_pub_key k;
  if (!find_tx_extra_field_by_type(fields, k, index))
    return crypto::null_pkey;
  return k.pub_key;
}

crypto::public_key get_tx_pub_key_from_extra(const transaction_prefix& tx, std::size_t index)
{
  return get_tx_pub_key_from_extra(tx.extra, index);
}

std::vector<crypto::public_key> get_additional_tx_pub_keys_from_extra(const std::vector<std::uint8_t>& extra)
{
  std::vector<tx_extra_field_variant> fields;
  parse_tx_extra(extra, fields);
  tx_extra_additional_pub_keys a;
  if (!find_tx_extra_field_by_type(fields, a))
    return {};
  return a.data;
}

std::vector<crypto::public_key> get_additional_tx_pub_keys_from_extra(const transaction_prefix& tx)
{
  return get_additional_tx_pub_keys_from_extra(tx.extra);
}

bool add_tx_pub_key_to_extra(std::vector<std::uint8_t>& extra, const crypto::public_key& key)
{
  extra.push_back(TX_EXTRA_TAG_PUBKEY);
  extra.insert(extra.end(), key.data, key.data + sizeof(key.data));
  return true;
}

bool add_tx_pub_key_to_extra(transaction_prefix& tx, const crypto::public_key& key)
{
  return add_tx_pub_key_to_extra(tx.extra, key);
}

bool add_extra_nonce_to_tx_extra(std::vector<std::uint8_t>& extra, const blobdata& nonce)
{
  if (nonce.size() > TX_EXTRA_NONCE_MAX_COUNT)
  {
    LOG_ERROR_CAT("cn", "extra nonce could be 255 bytes max");
    return false;
  }
  extra.push_back(TX_EXTRA_NONCE);
  if (nonce.size() > 127)
  {
    extra.push_back(static_cast<std::uint8_t>((nonce.size() & 0x7f) | 0x80));
    extra.push_back(static_cast<std::uint8_t>(nonce.size() >> 7));
  }
  else
    extra.push_back(static_cast<std::uint8_t>(nonce.size()));
  append(extra, nonce);
  return true;
}

bool add_mm_merkle_root_to_tx_extra(std::vector<std::uint8_t>& extra, const crypto::hash& root, std::uint64_t depth)
{
  if (depth >= 32)
  {
    LOG_ERROR_CAT("cn", "merge mining merkle tree depth should be less than 32");
    return false;
  }
  extra.push_back(TX_EXTRA_MERGE_MINING_TAG);
  extra.push_back(33);
  extra.push_back(static_cast<std::uint8_t>(depth));
  extra.insert(extra.end(), root.data, root.data + sizeof(root.data));
  return true;
}

bool add_additional_tx_pub_keys_to_extra(std::vector<std::uint8_t>& extra,
                                         const std::vector<crypto::public_key>& keys)
{
  std::ostringstream ss;
  binary_archive<true> ar(ss);
  if (!write_tx_extra_field(ar, tx_extra_additional_pub_keys{keys}))
  {
    LOG_INFO_CAT("cn", "failed to serialize tx extra additional tx pub keys");
    return false;
  }
  append(extra, ss.str());
  return true;
}

bool remove_field_from_tx_extra(std::vector<std::uint8_t>& extra, std::size_t kind_index)
{
  if (extra.empty())
    return true;
  std::ostringstream ss;
  binary_archive<true> out(ss);
  binary_archive<false> ar(extra.data(), extra.size());
  while (ar.bytes_left() > 0)
  {
    tx_extra_field_variant f;
    if (!read_tx_extra_field(ar, f))
    {
      LOG_INFO_CAT("cn", "failed to deserialize extra field. extra = " << extra_hex(extra));
      return false;
    }
    if (f.index() != kind_index)
      write_tx_extra_field(out, f);
  }
  if (!ar.good())
  {
    LOG_INFO_CAT("cn", "failed to deserialize extra field. extra = " << extra_hex(extra));
    return false;
  }
  const std::string bytes = ss.str();
  extra.assign(bytes.begin(), bytes.end());
  return true;
}

bool sort_tx_extra(const std::vector<std::uint8_t>& extra, std::vector<std::uint8_t>& sorted, bool allow_partial)
{
  if (extra.empty())
  {
    sorted.clear();
    return true;
  }
  std::vector<tx_extra_field_variant> fields;
  std::size_t processed = 0;
  binary_archive<false> ar(extra.data(), extra.size());
  while (ar.bytes_left() > 0)
  {
    tx_extra_field_variant f;
    if (!read_tx_extra_field(ar, f))
    {
      LOG_WARNING_CAT("cn", "failed to deserialize extra field. extra = " << extra_hex(extra));
      if (!allow_partial)
        return false;
      break;
    }
    fields.push_back(std::move(f));
    processed = ar.position();
  }
  if (!ar.good() || ar.bytes_left() != 0)
  {
    LOG_WARNING_CAT("cn", "failed to deserialize extra field. extra = " << extra_hex(extra));
    if (!allow_partial)
      return false;
  }
  LOG_TRACE_CAT("cn", "Sorted " << processed << "/" << extra.size());

  // Keys first, then additional keys, nonces, merge-mining tags, opaque fields, padding.
  static const std::size_t order[] = {1, 4, 2, 3, 5, 0};
  std::ostringstream ss;
  binary_archive<true> out(ss);
  for (std::size_t kind : order)
  {
    for (const auto& f : fields)
    {
      if (f.index() != kind)
        continue;
      if (!write_tx_extra_field(out, f))
      {
        LOG_INFO_CAT("cn", "failed to serialize tx extra field");
        return false;
      }
    }
  }
  std::string bytes = ss.str();
  if (allow_partial && processed < extra.size())
  {
    LOG_DEBUG_CAT("cn", "Appending unparsed data");
    bytes.append(reinterpret_cast<const char*>(extra.data()) + processed, extra.size() - processed);
  }
  sorted.assign(bytes.begin(), bytes.end());
  return true;
}

void set_payment_id_to_tx_extra_nonce(blobdata& nonce, const crypto::hash& payment_id)
{
  nonce.assign(1, static_cast<char>(TX_EXTRA_NONCE_PAYMENT_ID));
  nonce.append(payment_id.data, sizeof(payment_id.data));
}

void set_encrypted_payment_id_to_tx_extra_nonce(blobdata& nonce, const crypto::hash8& payment_id)
{
  nonce.assign(1, static_cast<char>(TX_EXTRA_NONCE_ENCRYPTED_PAYMENT_ID));
  nonce.append(payment_id.data, sizeof(payment_id.data));
}

bool get_payment_id_from_tx_extra_nonce(const blobdata& nonce, crypto::hash& payment_id)
{
  if (nonce.size() != 33 || nonce[0] != static_cast<char>(TX_EXTRA_NONCE_PAYMENT_ID))
    return false;
  std::memcpy(payment_id.data, nonce.data() + 1, 32);
  return true;
}

bool get_encrypted_payment_id_from_tx_extra_nonce(const blobdata& nonce, crypto::hash8& payment_id)
{
  if (nonce.size() != 9 || nonce[0] != static_cast<char>(TX_EXTRA_NONCE_ENCRYPTED_PAYMENT_ID))
    return false;
  std::memcpy(payment_id.data, nonce.data() + 1, 8);
  return true;
}

} // namespace zazorededa
