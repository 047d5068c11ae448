// A received transport message through the store's intake checks. The input is the
// message's JSON text; the first byte picks whether it is taken as it came, or first
// given the right hash and a signature by a known signer (so that decryption, the
// config check and storing are reached). Nothing may raise or crash, an entry is kept
// only when it passed, and a second intake of it keeps nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "crypto/hash.h"
#include "fuzz_log_levels.h"
#include "net/http.h"
#include "orvik/serialization/keyvalue_serialization.h"
#include "orvik/struct_init.h"
#include "wallet/message_store/message_store.h"

namespace
{
struct fixture
{
  mms::multisig_wallet_state state;
  zazorededa::account_public_address sender{};
  crypto::secret_key sender_view;
  std::unique_ptr<mms::message_store> store;

  fixture()
  {
    crypto::secret_key unused;
    crypto::generate_keys(state.address.m_spend_public_key, unused);
    crypto::generate_keys(state.address.m_view_public_key, state.view_secret_key);
    crypto::generate_keys(sender.m_spend_public_key, unused);
    crypto::generate_keys(sender.m_view_public_key, sender_view);
    state.nettype = zazorededa::MAINNET;
  }
  void reset()
  {
    // No file name: nothing is written.
    store = std::make_unique<mms::message_store>(std::make_unique<net::http::client>());
    store->init(state, "me", "BM-me", 2, 2);
    store->set_signer(state, 1, std::string("other"), std::string("BM-other"), sender);
  }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  static fixture f;
  if (size == 0)
    return 0;
  const std::string json(reinterpret_cast<const char*>(data) + 1, size - 1);
  orvik::misc_utils::struct_init<mms::transport_message_t> received;
  if (!orvik::serialization::load_t_from_json(received, json))
    return 0;
  if (data[0] & 1)
  {
    received.source_pellar_address = f.sender;
    if (data[0] & 2)
      received.destination_pellar_address = f.state.address;
    received.hash = crypto::cn_fast_hash(received.content.data(), received.content.size());
    crypto::generate_signature(received.hash, f.sender.m_view_public_key, f.sender_view, received.signature);
  }
  f.reset();
  std::vector<mms::message> got;
  std::vector<std::string> refusals;
  const bool stored = f.store->take_transport_message(f.state, received, got, refusals);
  if (stored != (got.size() == 1) || (stored && !refusals.empty()) || refusals.size() > 1 ||
      f.store->get_all_messages().size() != got.size())
    std::abort();
  if (stored && f.store->take_transport_message(f.state, received, got, refusals))
    std::abort();
  return 0;
}
