// The message store file: an envelope ("MMS", a version, an IV) around the store's
// members, enciphered with ChaCha20 under a key hashed from the wallet's view secret key.
//
// There is no authentication tag: a wrong key or damaged bytes show only as a payload
// that does not parse, so the parsers take exact records and nothing else, and a store
// read must hold together as the code writes it. Files of
// older versions (Boost archives, for the envelope, the store or both) are read only
// when the wallet allows older formats.
#include <algorithm>
#include <cstring>
#include <sstream>

#include <boost/filesystem.hpp>

#include "common/crash_safe_file.h"
#include "crypto/chacha.h"
#include "crypto/random.h"
#include "orvik/file_io_utils.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "serialization/binary_archive.h"
#include "wallet/legacy/legacy_message_store.h"
#include "wallet/message_store/message_store.h"
#include "wallet/errors/wallet_errors.h"

namespace mms
{
namespace error = ::tools::error;

namespace
{
const char* const FILE_MAGIC = "MMS";

// The plaintext holds the signers' auto-config secret keys: wipe it when it goes.
struct wiped_text
{
  std::string bytes;
  ~wiped_text()
  {
    if (!bytes.empty())
      memwipe(&bytes[0], bytes.size());
  }
};

// How a bool byte other than 0 and 1 reads. The store file takes only what the writer
// writes; a signer config from another signer keeps the archive's rule, any non-zero
// byte true.
enum class bool_bytes
{
  any_nonzero_true,
  zero_or_one
};

// One field each, for the writer and the reader alike. The reader fails on a varint
// that does not fit its field, a length or count beyond the bytes left, or a short blob.
template <bool W>
bool field_bool(binary_archive<W>& ar, bool& v, bool_bytes rule = bool_bytes::zero_or_one)
{
  std::uint8_t byte = v ? 1 : 0;
  ar.serialize_blob(&byte, 1);
  if constexpr (!W)
  {
    if (rule == bool_bytes::zero_or_one && byte > 1)
      ar.mark_failed();
    v = byte != 0;
  }
  return ar.good();
}

template <bool W, typename T>
bool field_varint(binary_archive<W>& ar, T& v)
{
  ar.serialize_uvarint(v);
  return ar.good();
}

template <bool W, typename E>
bool field_enum(binary_archive<W>& ar, E& v)
{
  std::uint32_t raw = static_cast<std::uint32_t>(v);
  if (!field_varint(ar, raw))
    return false;
  v = static_cast<E>(raw);
  return true;
}

template <bool W, typename T>
bool field_blob(binary_archive<W>& ar, T& v)
{
  ar.serialize_blob(&v, sizeof(T));
  return ar.good();
}

template <bool W>
bool field_string(binary_archive<W>& ar, std::string& s)
{
  std::uint64_t n = s.size();
  ar.serialize_uvarint(n);
  if constexpr (!W)
  {
    if (!ar.good() || n > ar.bytes_left())
    {
      ar.mark_failed();
      return false;
    }
    s.assign(static_cast<std::size_t>(n), '\0');
  }
  if (n)
    ar.serialize_blob(&s[0], s.size());
  return ar.good();
}

// The record version: written as 0, read and not checked.
template <bool W>
bool field_version(binary_archive<W>& ar)
{
  std::uint32_t version = 0;
  return field_varint(ar, version);
}

template <bool W>
bool record(binary_archive<W>& ar, authorized_signer& s, bool_bytes rule)
{
  return field_version(ar) && field_string(ar, s.label) && field_string(ar, s.transport_address) &&
         field_bool(ar, s.pellar_address_known, rule) && field_blob(ar, s.pellar_address.m_spend_public_key) &&
         field_blob(ar, s.pellar_address.m_view_public_key) && field_bool(ar, s.me, rule) &&
         field_varint(ar, s.index) && field_string(ar, s.auto_config_token) &&
         field_blob(ar, s.auto_config_public_key) && field_blob(ar, s.auto_config_secret_key) &&
         field_string(ar, s.auto_config_transport_address) && field_bool(ar, s.auto_config_running, rule);
}

template <bool W>
bool record(binary_archive<W>& ar, message& m)
{
  return field_version(ar) && field_varint(ar, m.id) && field_enum(ar, m.type) && field_enum(ar, m.direction) &&
         field_string(ar, m.content) && field_varint(ar, m.created) && field_varint(ar, m.modified) &&
         field_varint(ar, m.sent) && field_varint(ar, m.signer_index) && field_blob(ar, m.hash) &&
         field_enum(ar, m.state) && field_varint(ar, m.wallet_height) && field_varint(ar, m.round) &&
         field_varint(ar, m.signature_count) && field_string(ar, m.transport_id);
}

template <bool W, typename T, typename... Rule>
bool field_records(binary_archive<W>& ar, std::vector<T>& v, Rule... rule)
{
  std::uint64_t count = v.size();
  ar.serialize_uvarint(count);
  if (!ar.good())
    return false;
  if constexpr (W)
  {
    for (T& e : v)
      if (!record(ar, e, rule...))
        return false;
  }
  else
  {
    // Every record takes at least one byte; elements grow only as bytes are read.
    if (count > ar.bytes_left())
    {
      ar.mark_failed();
      return false;
    }
    v.clear();
    for (std::uint64_t i = 0; i < count; ++i)
    {
      v.emplace_back();
      if (!record(ar, v.back(), rule...))
        return false;
    }
  }
  return true;
}

template <bool W>
bool record(binary_archive<W>& ar, store_contents& c)
{
  std::uint8_t nettype = static_cast<std::uint8_t>(c.nettype);
  const bool ok = field_version(ar) && field_bool(ar, c.active) && field_varint(ar, c.num_authorized_signers) &&
                  field_varint(ar, nettype) && field_varint(ar, c.num_required_signers) &&
                  field_records(ar, c.signers, bool_bytes::zero_or_one) && field_records(ar, c.messages) &&
                  field_varint(ar, c.next_message_id) && field_bool(ar, c.auto_send);
  c.nettype = static_cast<zazorededa::network_type>(nettype);
  return ok;
}

template <bool W>
bool record(binary_archive<W>& ar, file_data& f)
{
  // The envelope has no version of its own; the file version is four fixed bytes.
  if (!field_string(ar, f.magic_string))
    return false;
  ar.serialize_uint(f.file_version);
  return ar.good() && field_blob(ar, f.iv) && field_string(ar, f.encrypted_data);
}

template <bool W>
bool record(binary_archive<W>& ar, auto_config_data& d)
{
  return field_version(ar) && field_string(ar, d.label) && field_string(ar, d.transport_address) &&
         field_blob(ar, d.pellar_address.m_spend_public_key) && field_blob(ar, d.pellar_address.m_view_public_key);
}

// A signer vector alone, as a signer config carries it.
struct signer_list
{
  std::vector<authorized_signer> signers;
};

template <bool W>
bool record(binary_archive<W>& ar, signer_list& l)
{
  return field_records(ar, l.signers, bool_bytes::any_nonzero_true);
}

bool known_network(zazorededa::network_type nettype)
{
  return nettype == zazorededa::MAINNET || nettype == zazorededa::TESTNET || nettype == zazorededa::STAGENET ||
         nettype == zazorededa::FAKECHAIN || nettype == zazorededa::UNDEFINED;
}

// A flipped cipher bit flips the same plain bit: one changed count still parses, and a
// changed varint shifts the rest of the record by a byte, which parses often enough.
// What parses must also be a store the code could have written: one listed signer per
// authorized signer, at most one of them this wallet, and 1 <= M <= N, or 0/0 for a
// store never initialised. Only "mms init" makes a store active, and it sets the
// store's network from the wallet's: an inactive store holds nothing and has no network
// yet, an active one has the wallet's.
bool contents_hold_together(const store_contents& c, zazorededa::network_type wallet_nettype)
{
  if (c.signers.size() != c.num_authorized_signers || !known_network(c.nettype))
    return false;
  if (!c.active)
    return c.num_authorized_signers == 0 && c.num_required_signers == 0 && c.messages.empty() &&
           (c.nettype == zazorededa::UNDEFINED || c.nettype == wallet_nettype);
  const auto own = std::count_if(c.signers.begin(), c.signers.end(), [](const authorized_signer& s) { return s.me; });
  return c.nettype == wallet_nettype && own <= 1 && c.num_required_signers >= 1 &&
         c.num_required_signers <= c.num_authorized_signers;
}

template <typename T>
bool write_record(const T& value, std::string& out)
{
  std::ostringstream stream;
  binary_archive<true> ar(stream);
  if (!record(ar, const_cast<T&>(value)) || !stream.good())
    return false;
  out = stream.str();
  return true;
}

template <typename T>
bool parse_record(const std::string& bytes, T& value)
{
  binary_archive<false> ar(bytes);
  return record(ar, value) && ar.good() && ar.bytes_left() == 0;
}

void make_file_key(const crypto::secret_key& view_secret_key, crypto::chacha_key& key)
{
  crypto::generate_chacha_key(&view_secret_key, sizeof(view_secret_key), key, 1);
}

bool file_is_present(const std::string& filename)
{
  boost::system::error_code ec;
  const boost::filesystem::file_status status = boost::filesystem::status(filename, ec);
  return !ec && boost::filesystem::exists(status);
}

} // namespace

bool write_store_contents(const store_contents& contents, std::string& out)
{
  return write_record(contents, out);
}

bool parse_store_contents(const std::string& bytes, zazorededa::network_type wallet_nettype, store_contents& contents)
{
  return parse_record(bytes, contents) && contents_hold_together(contents, wallet_nettype);
}

bool write_file_data(const file_data& envelope, std::string& out)
{
  return write_record(envelope, out);
}

bool parse_file_data(const std::string& bytes, file_data& envelope)
{
  return parse_record(bytes, envelope);
}

bool write_signer_config(const std::vector<authorized_signer>& signers, std::string& out)
{
  signer_list list{signers};
  return write_record(list, out);
}

bool parse_signer_config(const std::string& bytes, std::vector<authorized_signer>& signers)
{
  signer_list list;
  if (!parse_record(bytes, list))
    return false;
  signers = std::move(list.signers);
  return true;
}

bool write_auto_config_data(const auto_config_data& data, std::string& out)
{
  return write_record(data, out);
}

bool parse_auto_config_data(const std::string& bytes, auto_config_data& data)
{
  return parse_record(bytes, data);
}

// Inside a scope for this state the key is derived at the first save only; elsewhere for
// this save alone.
void message_store::file_key_for(const multisig_wallet_state& state, crypto::chacha_key& key)
{
  m_file_keys.find_or_derive(&state, key,
                             [&state](crypto::chacha_key& out) { make_file_key(state.view_secret_key, out); });
}

void message_store::write_to_file(const multisig_wallet_state& state, const std::string& filename)
{
  store_contents contents;
  contents.active = m_active;
  contents.num_authorized_signers = m_num_authorized_signers;
  contents.nettype = m_nettype;
  contents.num_required_signers = m_num_required_signers;
  contents.signers = m_signers;
  contents.messages = m_messages;
  contents.next_message_id = m_next_message_id;
  contents.auto_send = m_auto_send;

  wiped_text plain;
  const bool serialized = write_store_contents(contents, plain.bytes);
  WALLET_THROW_IF(!serialized, error::wallet_internal_error, "Failed to serialize MMS state");

  crypto::chacha_key key;
  file_key_for(state, key);
  file_data envelope;
  envelope.magic_string = FILE_MAGIC;
  envelope.file_version = 0;
  crypto::generate_random_bytes_thread_safe(sizeof(envelope.iv), reinterpret_cast<std::uint8_t*>(&envelope.iv));
  envelope.encrypted_data.resize(plain.bytes.size());
  if (!plain.bytes.empty())
    crypto::chacha20(plain.bytes.data(), plain.bytes.size(), key, envelope.iv, &envelope.encrypted_data[0]);

  std::string file_bytes;
  WALLET_THROW_IF(!write_file_data(envelope, file_bytes), error::wallet_internal_error,
                  "Failed to serialize MMS state");
  // The wallet files' one writer replaces the file by a rename: a crash leaves the old or
  // the new store, and the file is owner-only whatever the file-creation mask.
  const std::error_code written = tools::write_file_crash_safe(filename, file_bytes);
  WALLET_THROW_IF(written, error::file_save_error, filename, written);
}

void message_store::save(const multisig_wallet_state& state)
{
  if (!m_filename.empty())
    write_to_file(state, m_filename);
}

void message_store::read_from_file(const multisig_wallet_state& state, const std::string& filename,
                                   bool load_deprecated_formats)
{
  m_unreadable_file.clear();
  m_unreadable_reason.clear();
  if (!file_is_present(filename))
  {
    LOG_INFO_CAT(MMS_LOG_CATEGORY, "No message store file found: " << filename);
    return;
  }

  // Kept for the shell: a file that is there but unreadable must not pass for no store,
  // or "mms init" would replace it unasked.
  const auto refuse = [&](const std::string& reason) {
    m_unreadable_file = filename;
    m_unreadable_reason = reason;
    WALLET_THROW(error::file_read_error, filename);
  };

  std::string file_bytes;
  if (!orvik::file_io_utils::load_file_to_string(filename, file_bytes, MESSAGE_STORE_FILE_MAX_SIZE))
    refuse("it could not be read");

  file_data envelope;
  if (!parse_file_data(file_bytes, envelope))
  {
    if (!load_deprecated_formats)
    {
      LOG_ERROR_CAT(MMS_LOG_CATEGORY, "MMS file " << filename << " has bad structure <iv,encrypted_data>");
      refuse("its envelope <iv,encrypted_data> is malformed");
    }
    // Older versions wrote Boost archives.
    try
    {
      tools::legacy::read_message_store_envelope(file_bytes, envelope);
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT(MMS_LOG_CATEGORY, "MMS file " << filename << " has bad structure <iv,encrypted_data>: " << e.what());
      refuse("its envelope <iv,encrypted_data> is malformed");
    }
  }

  crypto::chacha_key key;
  make_file_key(state.view_secret_key, key);
  wiped_text plain;
  plain.bytes.resize(envelope.encrypted_data.size());
  if (!plain.bytes.empty())
    crypto::chacha20(envelope.encrypted_data.data(), envelope.encrypted_data.size(), key, envelope.iv, &plain.bytes[0]);

  // Read into a scratch copy: a file that fails part-way leaves the store as it was.
  // Without a tag, damaged bytes and another wallet's key look the same here.
  const auto refuse_content = [&](const std::string& detail) {
    LOG_ERROR_CAT(MMS_LOG_CATEGORY, "MMS file " << filename << " has bad structure" << detail);
    refuse("its content does not decrypt to a message store under this wallet's key");
  };
  store_contents contents;
  if (!parse_store_contents(plain.bytes, state.nettype, contents))
  {
    if (!load_deprecated_formats)
      refuse_content("");
    try
    {
      contents = store_contents();
      tools::legacy::read_message_store_contents(plain.bytes, contents);
    }
    catch (const std::exception& e)
    {
      refuse_content(std::string(": ") + e.what());
    }
    if (!contents_hold_together(contents, state.nettype))
      refuse_content(": its counts, signers or network do not hold together");
  }

  m_active = contents.active;
  m_num_authorized_signers = contents.num_authorized_signers;
  m_nettype = contents.nettype;
  m_num_required_signers = contents.num_required_signers;
  m_signers = contents.signers;
  m_messages = std::move(contents.messages);
  m_next_message_id = contents.next_message_id;
  m_auto_send = contents.auto_send;
  m_filename = filename;
}
} // namespace mms
