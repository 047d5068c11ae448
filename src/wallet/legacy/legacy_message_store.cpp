// The older message store layout: every record a class object of the portable archive,
// signers of class version 0 without the auto-config fields.
#include "wallet/legacy/legacy_message_store.h"

#include "wallet/legacy/legacy_archive.h"
#include "wallet/legacy/legacy_readers.h"
#include "wallet/legacy/legacy_values.h"

namespace tools
{
namespace legacy
{
namespace
{
void read_signer(legacy_archive& ar, mms::authorized_signer& s)
{
  std::uint32_t version = 0;
  if (!begin(ar, "mms::authorized_signer", version))
    return;
  s.label = ar.read_string();
  s.transport_address = ar.read_string();
  s.pellar_address_known = ar.read_bool();
  read_account_address(ar, s.pellar_address);
  s.me = ar.read_bool();
  s.index = ar.read_u32();
  // Version 0 signers keep the fresh auto-config values.
  if (version < 1)
    return;
  s.auto_config_token = ar.read_string();
  read_public_key(ar, s.auto_config_public_key);
  read_secret_key(ar, s.auto_config_secret_key);
  s.auto_config_transport_address = ar.read_string();
  s.auto_config_running = ar.read_bool();
}

void read_message(legacy_archive& ar, mms::message& m)
{
  if (!begin(ar, "mms::message"))
    return;
  m.id = ar.read_u32();
  m.type = static_cast<mms::message_type>(ar.read_u32());
  m.direction = static_cast<mms::message_direction>(ar.read_u32());
  m.content = ar.read_string();
  m.created = ar.read_u64();
  m.modified = ar.read_u64();
  m.sent = ar.read_u64();
  m.signer_index = ar.read_u32();
  read_hash(ar, m.hash);
  m.state = static_cast<mms::message_state>(ar.read_u32());
  m.wallet_height = ar.read_u32();
  m.round = ar.read_u32();
  m.signature_count = ar.read_u32();
  m.transport_id = ar.read_string();
}
} // namespace

void read_message_store_envelope(const std::string& bytes, mms::file_data& out)
{
  legacy_archive ar(bytes.data(), bytes.size(), archive_kind::portable);
  if (!begin(ar, "mms::file_data"))
    throw legacy_archive_error(legacy_archive_error::malformed_data, "no message store envelope");
  out.magic_string = ar.read_string();
  out.file_version = ar.read_u32();
  // The IV array: at most its 8 bytes.
  const std::uint64_t count = ar.read_collection_count(1);
  if (count > sizeof(out.iv))
    throw legacy_archive_error(legacy_archive_error::array_size_too_short, "array size too short");
  out.iv = crypto::chacha_iv{};
  for (std::uint64_t i = 0; i < count; ++i)
    reinterpret_cast<std::uint8_t*>(&out.iv)[i] = ar.read_byte();
  out.encrypted_data = ar.read_string();
}

void read_message_store_contents(const std::string& bytes, mms::store_contents& out)
{
  legacy_archive ar(bytes.data(), bytes.size(), archive_kind::portable);
  if (!begin(ar, "mms::message_store"))
    throw legacy_archive_error(legacy_archive_error::malformed_data, "no message store");
  out.active = ar.read_bool();
  out.num_authorized_signers = ar.read_u32();
  // Stored as an integer; the network is its low byte.
  out.nettype = static_cast<zazorededa::network_type>(static_cast<std::uint8_t>(ar.read_signed(4)));
  out.num_required_signers = ar.read_u32();
  read_record_vector(ar, "std::vector<mms::authorized_signer>", out.signers, read_signer);
  read_record_vector(ar, "std::vector<mms::message>", out.messages, read_message);
  out.next_message_id = ar.read_u32();
  out.auto_send = ar.read_bool();
}
} // namespace legacy
} // namespace tools
