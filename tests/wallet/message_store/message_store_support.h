// Shared helpers of the message store suites: filling a store's members, random wallet
// addresses, a sample store of three signers and two messages, and the file key vectors of
// the independent model.
#pragma once

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "crypto/crypto.h"
#include "crypto/random.h"
#include "orvik/hex.h"
#include "wallet/message_store/message_store.h"
#include "test_paths.h"

namespace mms
{
struct message_store_test_access
{
  static void fill(message_store& s, const store_contents& c)
  {
    s.m_active = c.active;
    s.m_num_authorized_signers = c.num_authorized_signers;
    s.m_nettype = c.nettype;
    s.m_num_required_signers = c.num_required_signers;
    s.m_signers = c.signers;
    s.m_messages = c.messages;
    s.m_next_message_id = c.next_message_id;
    s.m_auto_send = c.auto_send;
  }
  static store_contents contents(const message_store& s)
  {
    store_contents c;
    c.active = s.m_active;
    c.num_authorized_signers = s.m_num_authorized_signers;
    c.nettype = s.m_nettype;
    c.num_required_signers = s.m_num_required_signers;
    c.signers = s.m_signers;
    c.messages = s.m_messages;
    c.next_message_id = s.m_next_message_id;
    c.auto_send = s.m_auto_send;
    return c;
  }
};
} // namespace mms

namespace mms_test
{
template <typename T>
T random_bytes()
{
  T v;
  crypto::generate_random_bytes_thread_safe(sizeof(v), reinterpret_cast<std::uint8_t*>(&v));
  return v;
}

// A wallet address of fresh keys.
inline zazorededa::account_public_address random_address()
{
  zazorededa::account_public_address a;
  crypto::secret_key unused;
  crypto::generate_keys(a.m_spend_public_key, unused);
  crypto::generate_keys(a.m_view_public_key, unused);
  return a;
}

inline mms::store_contents sample_contents(std::uint32_t signers = 3)
{
  mms::store_contents c;
  c.active = true;
  c.num_authorized_signers = signers;
  c.nettype = zazorededa::TESTNET;
  c.num_required_signers = 2;
  for (std::uint32_t i = 0; i < signers; ++i)
  {
    mms::authorized_signer s;
    s.label = "signer " + std::to_string(i);
    s.transport_address = "BM-transport-" + std::to_string(i);
    s.pellar_address_known = i != 2;
    crypto::secret_key k;
    crypto::generate_keys(s.pellar_address.m_spend_public_key, k);
    crypto::generate_keys(s.pellar_address.m_view_public_key, k);
    s.me = i == 0;
    s.index = i;
    s.auto_config_token = i == 1 ? "mms0123456789abcdef" : "";
    crypto::generate_keys(s.auto_config_public_key, s.auto_config_secret_key);
    s.auto_config_transport_address = i == 1 ? "BM-chan" : "";
    s.auto_config_running = i == 1;
    c.signers.push_back(s);
  }
  mms::message m;
  m.id = 1;
  m.type = mms::message_type::key_set;
  m.direction = mms::message_direction::out;
  m.content = std::string("key set\0\x01\xff bytes", 17);
  m.created = 0x123456789aULL;
  m.modified = 0xfedcba9876543210ULL;
  m.sent = 0;
  m.signer_index = 1;
  m.state = mms::message_state::ready_to_send;
  m.wallet_height = 7;
  c.messages.push_back(m);
  m.id = 300;
  m.type = mms::message_type::additional_key_set;
  m.direction = mms::message_direction::in;
  m.content = std::string(300, 'x');
  m.created = 1800000000;
  m.modified = 1800000001;
  m.sent = 1799999999;
  m.signer_index = 2;
  m.hash = random_bytes<crypto::hash>();
  m.state = mms::message_state::waiting;
  m.wallet_height = 0x80000000u;
  m.round = 2;
  m.signature_count = 1;
  m.transport_id = "msgid-01";
  c.messages.push_back(m);
  c.next_message_id = 301;
  c.auto_send = true;
  return c;
}

inline bool same_signer(const mms::authorized_signer& a, const mms::authorized_signer& b)
{
  return a.label == b.label && a.transport_address == b.transport_address &&
         a.pellar_address_known == b.pellar_address_known &&
         a.pellar_address.m_spend_public_key == b.pellar_address.m_spend_public_key &&
         a.pellar_address.m_view_public_key == b.pellar_address.m_view_public_key && a.me == b.me &&
         a.index == b.index && a.auto_config_token == b.auto_config_token &&
         a.auto_config_public_key == b.auto_config_public_key && a.auto_config_secret_key == b.auto_config_secret_key &&
         a.auto_config_transport_address == b.auto_config_transport_address &&
         a.auto_config_running == b.auto_config_running;
}

inline bool same_message(const mms::message& a, const mms::message& b)
{
  return a.id == b.id && a.type == b.type && a.direction == b.direction && a.content == b.content &&
         a.created == b.created && a.modified == b.modified && a.sent == b.sent && a.signer_index == b.signer_index &&
         a.hash == b.hash && a.state == b.state && a.wallet_height == b.wallet_height && a.round == b.round &&
         a.signature_count == b.signature_count && a.transport_id == b.transport_id;
}

inline bool same_contents(const mms::store_contents& a, const mms::store_contents& b)
{
  if (a.active != b.active || a.num_authorized_signers != b.num_authorized_signers || a.nettype != b.nettype ||
      a.num_required_signers != b.num_required_signers || a.next_message_id != b.next_message_id ||
      a.auto_send != b.auto_send || a.signers.size() != b.signers.size() || a.messages.size() != b.messages.size())
    return false;
  for (std::size_t i = 0; i < a.signers.size(); ++i)
    if (!same_signer(a.signers[i], b.signers[i]))
      return false;
  for (std::size_t i = 0; i < a.messages.size(); ++i)
    if (!same_message(a.messages[i], b.messages[i]))
      return false;
  return true;
}

// (view secret key, file key) pairs from the independent CryptoNight model.
inline std::vector<std::pair<std::string, std::string>> file_key_vectors()
{
  std::vector<std::pair<std::string, std::string>> out;
  std::ifstream in(test_paths::test_data() + "/wallet/mms_keys.txt");
  std::string view, key;
  while (in >> view >> key)
    out.emplace_back(view, key);
  return out;
}

inline crypto::secret_key secret_from_hex(const std::string& hex)
{
  crypto::secret_key k;
  orvik::from_hex::to_buffer(orvik::as_mut_byte_span(k), hex);
  return k;
}

// A testnet wallet's state, the network of the sample store and of the older fixtures.
inline mms::multisig_wallet_state state_for(const crypto::secret_key& view)
{
  mms::multisig_wallet_state st;
  st.nettype = zazorededa::TESTNET;
  st.view_secret_key = view;
  return st;
}
} // namespace mms_test
