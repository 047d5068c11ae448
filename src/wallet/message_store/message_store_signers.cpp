// The signer list of the store: set-up, lookups, the config checksum, the clean-up of
// text from other signers, the signer config and auto-configuration.
//
// Everything a signer config or an auto-config payload carries comes from someone else:
// it is sanitized, and a config that does not describe this wallet's group is refused
// before it changes anything.
#include <algorithm>
#include <cstring>

#include "crypto/crypto.h"
#include "crypto/hash.h"
#include "crypto/random.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "wallet/message_store/message_store.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

#include "wallet/errors/wallet_errors.h"

namespace mms
{
namespace error = ::tools::error;

namespace
{
constexpr std::size_t LABEL_MAX = 50;
constexpr std::size_t TRANSPORT_ADDRESS_MAX = 200;
constexpr std::size_t TOKEN_MAX = 20;
constexpr std::size_t TOKEN_DIGITS = 10;

void add_hash(crypto::hash& sum, const crypto::hash& summand)
{
  for (std::size_t i = 0; i < sizeof(sum.data); ++i)
    sum.data[i] = static_cast<char>(static_cast<unsigned char>(sum.data[i]) + static_cast<unsigned char>(summand.data[i]));
}

crypto::hash hash_of(const void* data, std::size_t size)
{
  return crypto::cn_fast_hash(data, size);
}

crypto::hash hash_of_u32(std::uint32_t value)
{
  const unsigned char le[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                               static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  return hash_of(le, sizeof(le));
}

bool same_signer_address(const zazorededa::account_public_address& a, const zazorededa::account_public_address& b)
{
  return a.m_spend_public_key == b.m_spend_public_key && a.m_view_public_key == b.m_view_public_key;
}

void append_utf8(std::string& out, std::uint32_t cp)
{
  if (cp < 0x80)
    out.push_back(static_cast<char>(cp));
  else if (cp < 0x800)
  {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  else if (cp < 0x10000)
  {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  else
  {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void clear_auto_config(authorized_signer& s)
{
  if (!s.auto_config_token.empty())
    memwipe(&s.auto_config_token[0], s.auto_config_token.size());
  s.auto_config_token.clear();
  s.auto_config_public_key = crypto::public_key{};
  s.auto_config_secret_key = crypto::null_skey;
  s.auto_config_transport_address.clear();
}
} // namespace

bool normalise_auto_config_token(const std::string& raw_token, std::string& adjusted_token)
{
  std::string digits;
  if (raw_token.size() == 3 + TOKEN_DIGITS)
  {
    std::string prefix = raw_token.substr(0, 3);
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    if (prefix != "mms")
      return false;
    digits = raw_token.substr(3);
  }
  else if (raw_token.size() == TOKEN_DIGITS)
    digits = raw_token;
  else
    return false;
  for (char& c : digits)
  {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c == 'o')
      c = '0';
    else if (c == 'i' || c == 'l')
      c = '1';
  }
  std::string bytes;
  if (!orvik::from_hex::to_string(bytes, digits) || bytes.size() != 5)
    return false;
  const crypto::hash check = hash_of(bytes.data(), 4);
  if (check.data[0] != bytes[4])
    return false;
  adjusted_token = "mms" + digits;
  return true;
}

void message_store::init(const multisig_wallet_state& state, const std::string& own_label,
                         const std::string& own_transport_address, std::uint32_t num_authorized_signers,
                         std::uint32_t num_required_signers)
{
  m_num_authorized_signers = num_authorized_signers;
  m_num_required_signers = num_required_signers;
  m_signers.clear();
  m_messages.clear();
  m_next_message_id = 1;
  m_signers.resize(num_authorized_signers);
  for (std::uint32_t i = 0; i < num_authorized_signers; ++i)
  {
    m_signers[i].index = i;
    m_signers[i].me = i == 0;
  }
  m_active = true;
  m_nettype = state.nettype;
  m_filename = state.mms_file;
  m_unreadable_file.clear();
  m_unreadable_reason.clear();
  set_signer(state, 0, own_label, own_transport_address, state.address);
}

void message_store::set_signer(const multisig_wallet_state& state, std::uint32_t index,
                               const boost::optional<std::string>& label,
                               const boost::optional<std::string>& transport_address,
                               boost::optional<zazorededa::account_public_address> pellar_address)
{
  WALLET_THROW_IF(index >= m_num_authorized_signers || index >= m_signers.size(), error::wallet_internal_error,
                  "Invalid signer index " + std::to_string(index));
  authorized_signer& s = m_signers[index];
  if (label)
    s.label = get_sanitized_text(*label, LABEL_MAX);
  if (transport_address)
    s.transport_address = get_sanitized_text(*transport_address, TRANSPORT_ADDRESS_MAX);
  if (pellar_address)
  {
    s.pellar_address = *pellar_address;
    s.pellar_address_known = true;
  }
  save(state);
}

const authorized_signer& message_store::get_signer(std::uint32_t index) const
{
  WALLET_THROW_IF(index >= m_num_authorized_signers || index >= m_signers.size(), error::wallet_internal_error,
                  "Invalid signer index " + std::to_string(index));
  return m_signers[index];
}

bool message_store::get_signer_index_by_label(std::string label, std::uint32_t& index) const
{
  for (const authorized_signer& s : m_signers)
    if (s.label == label)
    {
      index = s.index;
      return true;
    }
  LOG_WARNING_CAT(MMS_LOG_CATEGORY, "No authorized signer with label " << label);
  return false;
}

bool message_store::get_signer_index_by_pellar_address(const zazorededa::account_public_address& pellar_address,
                                                        std::uint32_t& index) const
{
  for (const authorized_signer& s : m_signers)
    if (same_signer_address(s.pellar_address, pellar_address))
    {
      index = s.index;
      return true;
    }
  LOG_WARNING_CAT(MMS_LOG_CATEGORY, "No authorized signer with Pellar address " << account_address_to_string(pellar_address));
  return false;
}

bool message_store::signer_config_complete() const
{
  for (const authorized_signer& s : m_signers)
    if (s.label.empty() || s.transport_address.empty() || !s.pellar_address_known)
      return false;
  return true;
}

bool message_store::signer_labels_complete() const
{
  for (const authorized_signer& s : m_signers)
    if (s.label.empty())
      return false;
  return true;
}

std::string message_store::get_config_checksum() const
{
  crypto::hash sum{};
  add_hash(sum, hash_of_u32(m_num_authorized_signers));
  add_hash(sum, hash_of_u32(m_num_required_signers));
  for (const authorized_signer& s : m_signers)
  {
    add_hash(sum, hash_of(s.transport_address.data(), s.transport_address.size()));
    if (s.pellar_address_known)
    {
      add_hash(sum, hash_of(&s.pellar_address.m_spend_public_key, sizeof(crypto::public_key)));
      add_hash(sum, hash_of(&s.pellar_address.m_view_public_key, sizeof(crypto::public_key)));
    }
  }
  return orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(sum.data), 4});
}

std::string message_store::get_sanitized_text(const std::string& text, std::size_t max_length)
{
  const std::string cut = text.substr(0, max_length);
  const std::string illegal = "(Illegal UTF-8 string)";
  std::string out;
  for (std::size_t i = 0; i < cut.size();)
  {
    const unsigned char lead = static_cast<unsigned char>(cut[i]);
    std::size_t more = 0;
    std::uint32_t cp = 0;
    if (lead < 0x80)
      cp = lead;
    else if (lead >= 0xC0 && lead <= 0xDF)
    {
      more = 1;
      cp = lead & 0x1F;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
      more = 2;
      cp = lead & 0x0F;
    }
    else if (lead >= 0xF0 && lead <= 0xF7)
    {
      more = 3;
      cp = lead & 0x07;
    }
    else
      return illegal;
    if (i + more >= cut.size() && more > 0)
      return illegal;
    for (std::size_t k = 1; k <= more; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(cut[i + k]) & 0x3F);
    if (cp > 0x10FFFF)
      return illegal;
    i += 1 + more;
    if (cp < 32 || (cp >= 127 && cp <= 159) || cp == '<' || cp == '>')
      out.push_back('?');
    else
      append_utf8(out, cp);
  }
  return out;
}

std::string message_store::signer_to_string(const authorized_signer& signer, std::uint32_t max_width)
{
  const std::size_t width = max_width;
  if (signer.label.size() > width)
    return signer.label.substr(0, width >= 2 ? width - 2 : 0) + "..";
  std::string out = signer.label;
  const std::size_t remaining = width - signer.label.size();
  if (!signer.transport_address.empty() && remaining > 10)
  {
    out += ": ";
    if (signer.transport_address.size() > remaining - 2)
      out += signer.transport_address.substr(0, remaining - 4) + "..";
    else
      out += signer.transport_address;
  }
  return out;
}

std::string message_store::account_address_to_string(const zazorededa::account_public_address& pellar_address) const
{
  return zazorededa::get_account_address_as_str(m_nettype, false, pellar_address);
}

void message_store::get_signer_config(std::string& signer_config)
{
  std::vector<authorized_signer> signers = m_signers;
  for (authorized_signer& s : signers)
    clear_auto_config(s);
  const bool r = write_signer_config(signers, signer_config);
  WALLET_THROW_IF(!r, error::wallet_internal_error, "Failed to serialize signer config");
}

void message_store::unpack_signer_config(const multisig_wallet_state& state, const std::string& signer_config,
                                         std::vector<authorized_signer>& signers)
{
  (void)state;
  bool r = false;
  std::vector<authorized_signer> read;
  try
  {
    r = parse_signer_config(signer_config, read);
  }
  catch (const std::exception&)
  {
    r = false;
  }
  WALLET_THROW_IF(!r, error::wallet_internal_error, "Invalid structure of signer config");
  WALLET_THROW_IF(read.size() != m_num_authorized_signers, error::wallet_internal_error,
                  "Wrong number of signers in config: " + std::to_string(read.size()));
  for (authorized_signer& s : read)
  {
    s.label = get_sanitized_text(s.label, LABEL_MAX);
    s.transport_address = get_sanitized_text(s.transport_address, TRANSPORT_ADDRESS_MAX);
    s.auto_config_token = get_sanitized_text(s.auto_config_token, TOKEN_MAX);
  }
  signers = std::move(read);
}

void message_store::process_signer_config(const multisig_wallet_state& state, const std::string& signer_config)
{
  std::vector<authorized_signer> received;
  unpack_signer_config(state, signer_config, received);

  // Every received signer needs an address of its own, the addresses must differ, and
  // every address this wallet knows (its own first) must be among them: otherwise an
  // unknown signer would take the place of a known one.
  bool fits = true;
  for (std::size_t i = 0; i < received.size() && fits; ++i)
  {
    fits = received[i].pellar_address_known;
    for (std::size_t j = 0; j < i && fits; ++j)
      fits = !same_signer_address(received[i].pellar_address, received[j].pellar_address);
  }
  for (const authorized_signer& own : m_signers)
  {
    if (!fits)
      break;
    if (!own.pellar_address_known && !own.me)
      continue;
    const zazorededa::account_public_address& wanted = own.me ? state.address : own.pellar_address;
    fits = std::any_of(received.begin(), received.end(),
                       [&](const authorized_signer& r) { return same_signer_address(r.pellar_address, wanted); });
  }
  WALLET_THROW_IF(!fits, error::wallet_internal_error, "Signer config does not fit this wallet");

  // Signers matched by address keep their place; the others fill, in config order, the
  // places whose address no received signer has.
  std::vector<bool> matched(m_signers.size(), false);
  std::vector<int> target(received.size(), -1);
  for (std::size_t i = 0; i < received.size(); ++i)
  {
    std::uint32_t index = 0;
    if (get_signer_index_by_pellar_address(received[i].pellar_address, index) && index < m_signers.size() &&
        !matched[index])
    {
      matched[index] = true;
      target[i] = static_cast<int>(index);
    }
  }
  std::size_t next_free = 1;
  for (std::size_t i = 0; i < received.size(); ++i)
  {
    if (target[i] >= 0)
      continue;
    while (next_free < m_signers.size() && matched[next_free])
      ++next_free;
    WALLET_THROW_IF(next_free >= m_signers.size(), error::wallet_internal_error,
                    "Signer config does not fit this wallet");
    matched[next_free] = true;
    target[i] = static_cast<int>(next_free);
  }

  for (std::size_t i = 0; i < received.size(); ++i)
  {
    authorized_signer& t = m_signers[static_cast<std::size_t>(target[i])];
    const authorized_signer& r = received[i];
    t.label = get_sanitized_text(r.label, LABEL_MAX);
    if (!t.me)
    {
      t.transport_address = get_sanitized_text(r.transport_address, TRANSPORT_ADDRESS_MAX);
      t.pellar_address_known = r.pellar_address_known;
      if (r.pellar_address_known)
        t.pellar_address = r.pellar_address;
    }
  }
  save(state);
}

std::string message_store::create_auto_config_token()
{
  unsigned char bytes[5];
  crypto::generate_random_bytes_thread_safe(4, bytes);
  const crypto::hash check = hash_of(bytes, 4);
  bytes[4] = static_cast<unsigned char>(check.data[0]);
  return "mms" + orvik::to_hex::string({bytes, sizeof(bytes)});
}

bool message_store::check_auto_config_token(const std::string& raw_token, std::string& adjusted_token) const
{
  return normalise_auto_config_token(raw_token, adjusted_token);
}

void message_store::setup_signer_for_auto_config(std::uint32_t index, const std::string token, bool receiving)
{
  (void)receiving;
  WALLET_THROW_IF(index >= m_num_authorized_signers || index >= m_signers.size(), error::wallet_internal_error,
                  "Invalid signer index " + std::to_string(index));
  authorized_signer& s = m_signers[index];
  s.auto_config_token = token;
  crypto::hash_to_scalar(token.data(), token.size(), s.auto_config_secret_key);
  crypto::secret_key_to_public_key(s.auto_config_secret_key, s.auto_config_public_key);
  s.auto_config_transport_address = m_transporter.derive_transport_address(token);
}

void message_store::start_auto_config(const multisig_wallet_state& state)
{
  for (std::uint32_t i = 0; i < m_signers.size(); ++i)
    if (!m_signers[i].me)
      setup_signer_for_auto_config(i, create_auto_config_token(), true);
  for (authorized_signer& s : m_signers)
    s.auto_config_running = true;
  save(state);
}

void message_store::stop_auto_config()
{
  for (authorized_signer& s : m_signers)
  {
    if (!s.auto_config_transport_address.empty())
      m_transporter.delete_transport_address(s.auto_config_transport_address);
    clear_auto_config(s);
    s.auto_config_running = false;
  }
}

std::size_t message_store::add_auto_config_data_message(const multisig_wallet_state& state,
                                                        const std::string& auto_config_token)
{
  WALLET_THROW_IF(m_signers.empty(), error::wallet_internal_error, "Invalid signer index 0");
  m_signers[0].auto_config_token = auto_config_token;
  setup_signer_for_auto_config(0, auto_config_token, false);
  m_signers[0].auto_config_running = true;

  auto_config_data data;
  data.label = m_signers[0].label;
  data.transport_address = m_signers[0].transport_address;
  data.pellar_address = m_signers[0].pellar_address;
  std::string payload;
  const bool r = write_auto_config_data(data, payload);
  WALLET_THROW_IF(!r, error::wallet_internal_error, "Failed to serialize auto config data");
  return add_message(state, 0, message_type::auto_config_data, message_direction::out, payload);
}

void message_store::process_auto_config_data_message(std::uint32_t id)
{
  const std::size_t position = get_message_index_by_id(id);
  const message& m = m_messages[position];
  auto_config_data data;
  bool r = false;
  try
  {
    r = parse_auto_config_data(m.content, data);
  }
  catch (const std::exception&)
  {
    r = false;
  }
  WALLET_THROW_IF(!r, error::wallet_internal_error, "Invalid structure of auto config data");
  WALLET_THROW_IF(m.signer_index >= m_signers.size(), error::wallet_internal_error,
                  "Invalid signer index " + std::to_string(m.signer_index));
  authorized_signer& s = m_signers[m.signer_index];
  // The address comes from another wallet: held to the same limit as one typed here.
  s.transport_address = get_sanitized_text(data.transport_address, TRANSPORT_ADDRESS_MAX);
  s.pellar_address = data.pellar_address;
  s.pellar_address_known = true;
  s.auto_config_running = false;
}
} // namespace mms
