#include "wallet/files/wallet_records.h"

#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/tx_checks.h"

namespace tools
{
namespace
{
std::size_t varint_size(std::uint64_t v)
{
  std::size_t n = 1;
  for (; v >= 0x80; v >>= 7)
    ++n;
  return n;
}
} // namespace

// The default prefix's form: version 1, no unlock time, no inputs, outputs or extra.
packed_tx_prefix::packed_tx_prefix() : m_bytes("\x01\x00\x00\x00\x00", 5), m_outputs_at(3), m_extra_at(4) {}

packed_tx_prefix& packed_tx_prefix::operator=(const zazorededa::transaction_prefix& tx)
{
  std::string bytes;
  std::string outputs;
  binary_archive<true> ar(bytes);
  binary_archive<true> outputs_ar(outputs);
  auto& p = const_cast<zazorededa::transaction_prefix&>(tx);
  if (!serialization::serialize_element(ar, p) || !ar.good() ||
      !serialization::serialize_element(outputs_ar, p.vout) || !outputs_ar.good())
  {
    m_unencodable = std::make_shared<const zazorededa::transaction_prefix>(tx);
    m_bytes.clear();
    m_outputs_at = m_extra_at = 0;
    return *this;
  }
  m_unencodable.reset();
  m_extra_at = static_cast<std::uint32_t>(bytes.size() - tx.extra.size() - varint_size(tx.extra.size()));
  m_outputs_at = static_cast<std::uint32_t>(m_extra_at - outputs.size());
  bytes.shrink_to_fit();
  m_bytes = std::move(bytes);
  return *this;
}

zazorededa::transaction_prefix packed_tx_prefix::unpack() const
{
  if (m_unencodable)
    return *m_unencodable;
  zazorededa::transaction_prefix tx;
  WALLET_THROW_IF(!serialization::parse_binary(m_bytes, tx), error::wallet_internal_error,
                  "stored transaction prefix does not read");
  return tx;
}

std::uint64_t packed_tx_prefix::unlock_time() const
{
  if (m_unencodable)
    return m_unencodable->unlock_time;
  binary_archive<false> ar(m_bytes);
  std::uint64_t version = 0, unlock_time = 0;
  ar.serialize_varint(version);
  ar.serialize_varint(unlock_time);
  WALLET_THROW_IF(!ar.good(), error::wallet_internal_error, "stored transaction prefix does not read");
  return unlock_time;
}

std::vector<zazorededa::tx_out> packed_tx_prefix::outputs() const
{
  if (m_unencodable)
    return m_unencodable->vout;
  std::vector<zazorededa::tx_out> vout;
  binary_archive<false> ar(m_bytes.data() + m_outputs_at, m_extra_at - m_outputs_at);
  WALLET_THROW_IF(!serialization::serialize_element(ar, vout) || !ar.good(), error::wallet_internal_error,
                  "stored transaction prefix does not read");
  return vout;
}

std::size_t packed_tx_prefix::output_count() const
{
  if (m_unencodable)
    return m_unencodable->vout.size();
  binary_archive<false> ar(m_bytes.data() + m_outputs_at, m_extra_at - m_outputs_at);
  std::uint64_t count = 0;
  ar.serialize_uvarint(count);
  WALLET_THROW_IF(!ar.good(), error::wallet_internal_error, "stored transaction prefix does not read");
  return static_cast<std::size_t>(count);
}

bool packed_tx_prefix::output(std::size_t index, zazorededa::tx_out& out) const
{
  if (m_unencodable)
  {
    if (index >= m_unencodable->vout.size())
      return false;
    out = m_unencodable->vout[index];
    return true;
  }
  binary_archive<false> ar(m_bytes.data() + m_outputs_at, m_extra_at - m_outputs_at);
  std::uint64_t count = 0;
  ar.serialize_uvarint(count);
  WALLET_THROW_IF(!ar.good(), error::wallet_internal_error, "stored transaction prefix does not read");
  if (index >= count)
    return false;
  for (std::size_t i = 0; i <= index; ++i)
    WALLET_THROW_IF(!serialization::serialize_element(ar, out) || !ar.good(), error::wallet_internal_error,
                    "stored transaction prefix does not read");
  return true;
}

std::vector<std::uint8_t> packed_tx_prefix::extra() const
{
  if (m_unencodable)
    return m_unencodable->extra;
  std::vector<std::uint8_t> extra;
  binary_archive<false> ar(m_bytes.data() + m_extra_at, m_bytes.size() - m_extra_at);
  WALLET_THROW_IF(!serialization::serialize_element(ar, extra) || !ar.good(), error::wallet_internal_error,
                  "stored transaction prefix does not read");
  return extra;
}

crypto::public_key transfer_details::get_public_key() const
{
  // The prefix is stored packed; the records name the checks as on the decoded outputs.
  zazorededa::tx_out out;
  WALLET_THROW_IF_LOGGED_AS(!m_tx.output(static_cast<std::size_t>(m_internal_output_index), out),
                            "m_tx.vout.size() <= m_internal_output_index", error::wallet_internal_error,
                            "Too few outputs, outputs may be corrupted");
  crypto::public_key output_public_key;
  WALLET_THROW_IF_LOGGED_AS(!zazorededa::get_output_public_key(out, output_public_key),
                            "!get_output_public_key(m_tx.vout[m_internal_output_index], output_public_key)",
                            error::wallet_internal_error, "Unable to get output public key from output");
  return output_public_key;
}
} // namespace tools
