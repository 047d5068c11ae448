// Messages leaving and entering the store: encryption for the receiver, the hash and
// the view-key signature that let the receiver check who sent what, and the fetch that
// checks, decrypts and stores what came in. A fetched entry that fails a check is
// refused and left at the service; it never ends the fetch.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "common/value_format.h"
#include "crypto/hash.h"
#include "crypto/random.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "orvik/struct_init.h"
#include "wallet/message_store/message_store.h"

#include "wallet/errors/wallet_errors.h"

namespace mms
{
namespace error = ::tools::error;

namespace
{
std::uint64_t exchange_clock_seconds()
{
  return static_cast<std::uint64_t>(std::time(nullptr));
}

bool same_wallet_address(const zazorededa::account_public_address& a, const zazorededa::account_public_address& b)
{
  return a.m_spend_public_key == b.m_spend_public_key && a.m_view_public_key == b.m_view_public_key;
}

// One slow hash of the shared point is the cipher key.
void message_cipher_key(const crypto::key_derivation& derivation, crypto::chacha_key& key)
{
  crypto::generate_chacha_key(&derivation, sizeof(derivation), key, 1);
}

// The content enciphered for public_key under the given one-time secret and IV.
void encrypt_under(const crypto::public_key& public_key, const std::string& plaintext,
                   const crypto::secret_key& encryption_secret_key, const crypto::chacha_iv& iv,
                   std::string& ciphertext)
{
  crypto::key_derivation derivation;
  const bool derived = crypto::generate_key_derivation(public_key, encryption_secret_key, derivation);
  WALLET_THROW_IF(!derived, error::wallet_internal_error, "Failed to generate key derivation for message encryption");
  crypto::chacha_key key;
  message_cipher_key(derivation, key);
  memwipe(&derivation, sizeof(derivation));
  ciphertext.resize(plaintext.size());
  if (!plaintext.empty())
    crypto::chacha20(plaintext.data(), plaintext.size(), key, iv, &ciphertext[0]);
}

// A stored message's one-time secret and IV, hashed from the view secret key and what
// fixes the message (receiver key, id, creation time, type, round, content). Sending the
// message again, as after a crash that left it unmarked, gives the same ciphertext and
// so the same hash, by which every receiver knows a message it already has; outsiders,
// lacking the view key, can predict neither.
void one_time_secrets_of(const crypto::secret_key& view_secret_key, const crypto::public_key& receiver_key,
                         const message& m, crypto::secret_key& encryption_secret_key, crypto::chacha_iv& iv)
{
  const crypto::hash content_hash = crypto::cn_fast_hash(m.content.data(), m.content.size());
  static_assert(sizeof(crypto::secret_key) == 32, "a view secret key is 32 bytes");
  std::string seed;
  seed.reserve(256); // one buffer, wiped at the end: no stray copy of the key on the heap
  const auto put_u64 = [&seed](std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
      seed.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  seed.push_back('\0'); // which of the two values; set below
  seed.append("tavrel mms message key");
  seed.append(reinterpret_cast<const char*>(&view_secret_key), sizeof(view_secret_key));
  seed.append(reinterpret_cast<const char*>(&receiver_key), sizeof(receiver_key));
  put_u64(m.id);
  put_u64(m.created);
  put_u64(static_cast<std::uint32_t>(m.type));
  put_u64(m.round);
  seed.append(reinterpret_cast<const char*>(&content_hash), sizeof(content_hash));
  seed[0] = 1;
  crypto::hash_to_scalar(seed.data(), seed.size(), encryption_secret_key);
  seed[0] = 2;
  crypto::hash iv_hash = crypto::cn_fast_hash(seed.data(), seed.size());
  std::memcpy(&iv, &iv_hash, sizeof(iv));
  memwipe(&iv_hash, sizeof(iv_hash));
  memwipe(&seed[0], seed.size());
}
} // namespace

void message_store::encrypt(crypto::public_key public_key, const std::string& plaintext, std::string& ciphertext,
                            crypto::public_key& encryption_public_key, crypto::chacha_iv& iv)
{
  crypto::secret_key encryption_secret_key;
  crypto::generate_keys(encryption_public_key, encryption_secret_key);
  crypto::generate_random_bytes_thread_safe(sizeof(iv), reinterpret_cast<std::uint8_t*>(&iv));
  encrypt_under(public_key, plaintext, encryption_secret_key, iv, ciphertext);
}

void message_store::decrypt(const std::string& ciphertext, const crypto::public_key& encryption_public_key,
                            const crypto::chacha_iv& iv, const crypto::secret_key& view_secret_key,
                            std::string& plaintext)
{
  crypto::key_derivation derivation;
  const bool derived = crypto::generate_key_derivation(encryption_public_key, view_secret_key, derivation);
  WALLET_THROW_IF(!derived, error::wallet_internal_error, "Failed to generate key derivation for message decryption");
  crypto::chacha_key key;
  message_cipher_key(derivation, key);
  memwipe(&derivation, sizeof(derivation));
  plaintext.resize(ciphertext.size());
  if (!ciphertext.empty())
    crypto::chacha20(ciphertext.data(), ciphertext.size(), key, iv, &plaintext[0]);
}

void message_store::send_message(const multisig_wallet_state& state, std::uint32_t id)
{
  message& m = get_message_ref_by_id(id);
  WALLET_THROW_IF(m_signers.empty() || m.signer_index >= m_signers.size(), error::wallet_internal_error,
                  "Invalid signer index " + std::to_string(m.signer_index));
  const authorized_signer& me = m_signers[0];
  const authorized_signer& receiver = m_signers[m.signer_index];

  orvik::misc_utils::struct_init<transport_message_t> dm;
  dm.source_pellar_address = me.pellar_address;
  dm.source_transport_address = me.transport_address;
  crypto::public_key key;
  if (m.type == message_type::auto_config_data)
  {
    // Only the token's holder (the manager) can read it; no wallet address is known yet.
    dm.destination_pellar_address = zazorededa::account_public_address{};
    dm.destination_transport_address = me.auto_config_transport_address;
    key = me.auto_config_public_key;
  }
  else
  {
    dm.destination_pellar_address = receiver.pellar_address;
    dm.destination_transport_address = receiver.transport_address;
    key = receiver.pellar_address.m_view_public_key;
  }
  dm.timestamp = exchange_clock_seconds();
  dm.type = static_cast<std::uint32_t>(m.type);
  dm.subject = "MMS V0 " + tools::get_human_readable_timestamp(dm.timestamp);
  {
    crypto::secret_key encryption_secret_key;
    one_time_secrets_of(state.view_secret_key, key, m, encryption_secret_key, dm.iv);
    const bool r = crypto::secret_key_to_public_key(encryption_secret_key, dm.encryption_public_key);
    WALLET_THROW_IF(!r, error::wallet_internal_error, "Failed to generate key derivation for message encryption");
    encrypt_under(key, m.content, encryption_secret_key, dm.iv, dm.content);
  }
  dm.hash = crypto::cn_fast_hash(dm.content.data(), dm.content.size());
  crypto::generate_signature(dm.hash, me.pellar_address.m_view_public_key, state.view_secret_key, dm.signature);
  dm.round = m.round;
  dm.signature_count = 0;
  dm.transport_id.clear();

  m_transporter.send_message(dm);
  m.state = message_state::sent;
  m.sent = exchange_clock_seconds();
  // Recorded at once: a message the service took is not offered again after a crash.
  save(state);
}

void message_store::refuse_entry(const std::string& transport_id, const std::string& reason,
                                 std::vector<std::string>& refusals)
{
  LOG_WARNING_CAT(MMS_LOG_CATEGORY, "Refused message " << transport_id << ": " << reason);
  refusals.push_back("Refused message " + transport_id + ": " + reason);
}

bool message_store::check_for_messages(const multisig_wallet_state& state, std::vector<message>& messages)
{
  std::vector<std::string> refusals;
  return check_for_messages(state, messages, refusals);
}

bool message_store::check_for_messages(const multisig_wallet_state& state, std::vector<message>& messages,
                                       std::vector<std::string>& refusals)
{
  refusals.clear();
  m_run.store(true);
  std::vector<std::string> destinations;
  if (!m_signers.empty())
    destinations.push_back(m_signers[0].transport_address);
  for (std::size_t i = 1; i < m_signers.size(); ++i)
    if (m_signers[i].auto_config_running)
      destinations.push_back(m_signers[i].auto_config_transport_address);

  std::vector<orvik::misc_utils::struct_init<transport_message_t>> fetched;
  std::vector<refused_entry> unread;
  const bool fetched_ok = m_transporter.receive_messages(destinations, fetched, unread);
  for (const refused_entry& r : unread)
    refuse_entry(r.transport_id, r.reason, refusals);
  if (!fetched_ok || !m_run.load())
    return false;

  bool new_messages = false;
  const file_key_scope one_file_key(*this, state);
  for (const auto& rm : fetched)
    new_messages = take_transport_message(state, rm, messages, refusals) || new_messages;
  return new_messages;
}

bool message_store::take_transport_message(const multisig_wallet_state& state, const transport_message_t& rm,
                                           std::vector<message>& messages, std::vector<std::string>& refusals)
{
  const auto refuse = [&](const std::string& transport_id, const std::string& reason) {
    refuse_entry(transport_id, reason, refusals);
  };
  const message_type type = static_cast<message_type>(rm.type);
  std::uint32_t sender_index = 0;
  crypto::secret_key decrypt_key = state.view_secret_key;
  if (type == message_type::auto_config_data)
  {
    bool found = false;
    for (std::uint32_t i = 1; i < m_signers.size() && !found; ++i)
      if (m_signers[i].auto_config_transport_address == rm.destination_transport_address)
      {
        found = true;
        sender_index = i;
        decrypt_key = m_signers[i].auto_config_secret_key;
      }
    if (!found)
      return false;
  }
  else if (type != message_type::signer_config)
  {
    if (!get_signer_index_by_pellar_address(rm.source_pellar_address, sender_index))
    {
      refuse(rm.transport_id, "No authorized signer with Pellar address " +
                                account_address_to_string(rm.source_pellar_address));
      return false;
    }
  }
  // Several signers may share one inbox: what names another wallet is not ours.
  if (type != message_type::auto_config_data && !m_signers.empty() &&
      !same_wallet_address(rm.destination_pellar_address, m_signers[0].pellar_address))
    return false;

  const crypto::hash actual_hash = crypto::cn_fast_hash(rm.content.data(), rm.content.size());
  if (actual_hash != rm.hash)
  {
    refuse(rm.transport_id, "Message hash mismatch");
    return false;
  }
  if (!crypto::check_signature(actual_hash, rm.source_pellar_address.m_view_public_key, rm.signature))
  {
    refuse(rm.transport_id, "Message signature not valid");
    return false;
  }
  // Taken before. Checked only now, so that a forged copy of a stored message is
  // refused rather than passed over.
  if (any_message_with_hash(rm.hash))
    return false;

  std::string plaintext;
  try
  {
    decrypt(rm.content, rm.encryption_public_key, rm.iv, decrypt_key, plaintext);
  }
  catch (const error::wallet_internal_error& e)
  {
    // An ephemeral key that is no point: refused like the other bad entries.
    refuse(rm.transport_id, e.what());
    return false;
  }

  if (type == message_type::signer_config)
  {
    // A config must at least name the wallet that sent it.
    std::vector<authorized_signer> listed;
    bool lists_source = false;
    try
    {
      lists_source = parse_signer_config(plaintext, listed);
    }
    catch (const std::exception&)
    {
      lists_source = false;
    }
    lists_source = lists_source && std::any_of(listed.begin(), listed.end(), [&](const authorized_signer& s) {
                     return s.pellar_address_known && same_wallet_address(s.pellar_address, rm.source_pellar_address);
                   });
    if (!lists_source)
    {
      refuse(rm.transport_id, "Signer config does not fit this wallet");
      return false;
    }
  }

  // The received fields go in before the save, so a replay after a crash is still
  // known by its hash.
  message m = make_message(state, sender_index, type, message_direction::in, plaintext);
  m.hash = rm.hash;
  m.transport_id = rm.transport_id;
  m.sent = rm.timestamp;
  m.round = rm.round;
  m.signature_count = rm.signature_count;
  m_messages.push_back(m);
  save(state);
  log_added(m);
  messages.push_back(m);
  return true;
}
} // namespace mms
