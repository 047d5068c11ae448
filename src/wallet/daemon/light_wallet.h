// Client of a light-wallet server: the engine asks it for the account's
// summary, history, unspent outputs and ring members instead of scanning
// blocks. It keeps no state of its own: the light-wallet state and everything
// else it reads or rebuilds belong to the engine and are reached through
// light_wallet_engine, so the engine's balance, height and connection checks
// see what the client wrote.
//
// Every request carries the secret view key, so requests go out only over TLS
// or to a loopback server; anything else counts as no connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/thread/recursive_mutex.hpp>

#include "crypto/crypto.h"
#include "orvik/net/net_ssl.h"
#include "ringct/rctTypes.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/wallet_callback.h"
#include "wallet/daemon/wallet_light_rpc.h"
#include "wallet/files/wallet_records.h"
#include "zazorededa_basic/account.h"

namespace orvik
{
namespace net_utils
{
namespace http
{
  class abstract_http_client;
}
} // namespace net_utils
} // namespace orvik

namespace tools
{
// Overwrites a text holding key material (the hex view key of a request)
// when the scope ends, so it does not linger in freed memory.
struct key_text_wiper
{
  std::string& text;
  ~key_text_wiper();
};

// The engine state the client works on. The engine owns every member and
// outlives the client; the client reads and writes them on the engine's thread.
struct light_wallet_engine
{
  orvik::net_utils::http::abstract_http_client& http_client;
  boost::recursive_mutex& daemon_lock;
  const bool& offline;
  // The address the HTTP client was last pointed at and its TLS settings: the
  // host the view key would go to is read from them at every request.
  const std::string& server_address;
  const orvik::net_utils::ssl_options_t& server_ssl;
  const zazorededa::account_base& account;
  const zazorededa::network_type& nettype;
  const bool& watch_only;
  const bool& multisig;
  i_vivero2_callback* const& callback;
  owned_output_list& transfers;
  std::unordered_map<crypto::key_image, std::size_t>& key_images;
  std::unordered_map<crypto::public_key, std::size_t>& pub_keys;
  payment_container& payments;
  std::unordered_map<crypto::hash, unconfirmed_transfer_details>& unconfirmed_txs;
  std::unordered_map<crypto::hash, confirmed_transfer_details>& confirmed_txs;
  pool_payment_container& unconfirmed_payments;
  // The light-wallet state.
  bool& link_up;
  std::uint64_t& fee_per_kb;
  std::uint64_t& server_scanned_height;
  std::uint64_t& server_chain_height;
  std::uint64_t& balance_total;
  std::uint64_t& balance_unlocked;
  std::unordered_map<crypto::hash, address_tx>& address_txs;
  light_wallet_key_image_map& key_image_cache;
};

class light_wallet
{
public:
  static constexpr std::uint64_t dust_threshold = 200000;
  static constexpr std::uint64_t initial_fee_per_kb = 200000;

  explicit light_wallet(const light_wallet_engine& engine) : m_engine(engine) {}

  bool light_wallet_login(bool& new_address);
  bool light_wallet_import_wallet_request(COMMAND_RPC_IMPORT_WALLET_REQUEST::response& response);
  bool light_wallet_get_address_info(COMMAND_RPC_GET_ADDRESS_INFO::response& response);
  // The engine's refresh in light-wallet mode: summary, heights, new-block
  // event, link flag, then the history.
  void refresh();

  void light_wallet_get_unspent_outs();
  bool light_wallet_parse_rct_str(const std::string& rct_string, const crypto::public_key& tx_pub_key,
                                  std::uint64_t internal_output_index, rct::key& decrypted_mask,
                                  rct::key& rct_commit, bool decrypt) const;
  bool light_wallet_key_image_is_ours(const crypto::key_image& key_image, const crypto::public_key& tx_public_key,
                                      std::uint64_t out_index);

  void light_wallet_get_outs(std::vector<std::vector<ring_member_entry>>& outs,
                             const std::vector<std::size_t>& selected_transfers, std::size_t fake_outputs_count);

  void light_wallet_get_address_txs();
  // Hands a transaction blob (hex) to the server; false when nothing usable came back.
  bool light_wallet_submit_raw_tx(const std::string& tx_hex, zazorededa::COMMAND_RPC_SUBMIT_RAW_TX::response& response);

private:
  // The key image of output out_index of a transaction with key tx_public_key,
  // computed from the account's keys (and cached); false when the keys cannot
  // derive it.
  bool own_key_image(const crypto::public_key& tx_public_key, std::uint64_t out_index, crypto::key_image& image);
  // Sends one request; false when nothing usable came back or nothing may be sent.
  template <typename request_type, typename response_type>
  bool call(const char* path, request_type& request, response_type& response);
  // The same for a request that names the account: fills its address and view
  // key, and wipes the key text afterwards.
  template <typename request_type, typename response_type>
  bool account_call(const char* path, request_type& request, response_type& response);
  bool may_send_view_key() const;
  std::string view_key_text() const;

  const light_wallet_engine m_engine;
};
} // namespace tools
