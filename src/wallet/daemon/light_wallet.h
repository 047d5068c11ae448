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

#include "crypto/crypto.h"
#include "orvik/net/net_ssl.h"
#include "ringct/rctTypes.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/daemon/engine_links.h"
#include "wallet/daemon/wallet_light_rpc.h"
#include "wallet/engine/wallet_callback.h"
#include "wallet/files/wallet_records.h"
#include "zazorededa_basic/account.h"

namespace tools
{
// Overwrites a text holding key material (the hex view key of a request)
// when the scope ends, so it does not linger in freed memory.
struct key_text_wiper
{
  std::string& text;
  ~key_text_wiper();
};

// What the client needs of the engine: the account, a door to the server, and
// the edits it makes to the engine's records and light-wallet summary. The
// engine implements it over its own state and outlives the client; the client
// calls it on the engine's thread.
class light_wallet_engine
{
public:
  virtual ~light_wallet_engine() = default;

  // The account's keys, and its address as the server knows it.
  virtual const zazorededa::account_keys& account_keys() const = 0;
  virtual std::string account_address() const = 0;
  virtual bool watch_only() const = 0;
  virtual bool multisig() const = 0;
  // The door that carries requests to the server: the engine's connection,
  // daemon lock and offline flag.
  virtual daemon_door server_door() = 0;
  // The address the HTTP client was last pointed at and its TLS settings: the
  // host the view key would go to is read from them at every request.
  virtual const std::string& server_address() const = 0;
  virtual const orvik::net_utils::ssl_options_t& server_ssl() const = 0;
  // Null when nobody listens.
  virtual i_vivero2_callback* callback() const = 0;

  // Owned outputs: one read by position (out of range throws), and the whole
  // list replaced with its key-image and public-key indexes.
  virtual const transfer_details& owned_output(std::size_t index) const = 0;
  virtual void replace_owned_outputs(owned_output_list&& outputs,
                                     std::unordered_map<crypto::key_image, std::size_t>&& key_images,
                                     std::unordered_map<crypto::public_key, std::size_t>&& pub_keys) = 0;

  // Incoming payments, confirmed and in the pool.
  virtual std::unordered_set<crypto::hash> payment_txids() const = 0;
  virtual void add_payment(const crypto::hash& txid, const payment_details& payment) = 0;
  virtual std::unordered_set<crypto::hash> pool_payment_txids() const = 0;
  // Replaces the entry of the same transaction and subaddress, or adds one.
  virtual void record_pool_payment(const crypto::hash& payment_id, const pool_payment_details& payment) = 0;
  // Drops the pool payments whose transaction is not among these.
  virtual void keep_pool_payments_of(const std::unordered_set<crypto::hash>& txids) = 0;

  // Outgoing transfers; a record call sets the transfer, a find gives null when absent.
  virtual const unconfirmed_transfer_details* unconfirmed_transfer(const crypto::hash& txid) const = 0;
  virtual void record_unconfirmed_transfer(const crypto::hash& txid, const unconfirmed_transfer_details& transfer) = 0;
  virtual void forget_unconfirmed_transfer(const crypto::hash& txid) = 0;
  virtual const confirmed_transfer_details* confirmed_transfer(const crypto::hash& txid) const = 0;
  virtual void record_confirmed_transfer(const crypto::hash& txid, const confirmed_transfer_details& transfer) = 0;

  // The light-wallet summary the engine's balance, height and connection checks read.
  virtual void set_link_up(bool up) = 0;
  virtual void set_fee_per_kb(std::uint64_t fee) = 0;
  virtual std::uint64_t server_chain_height() const = 0;
  virtual void set_server_heights(std::uint64_t scanned, std::uint64_t chain) = 0;
  virtual void set_balances(std::uint64_t total, std::uint64_t unlocked) = 0;

  // The server's history, one entry per transaction: an add keeps an entry
  // already there; a find gives null when absent.
  virtual void add_address_tx(const crypto::hash& txid, const address_tx& tx) = 0;
  virtual const address_tx* find_address_tx(const crypto::hash& txid) const = 0;

  // Key images of own outputs computed before, by transaction key and output index.
  virtual bool cached_key_image(const crypto::public_key& tx_public_key, std::uint64_t out_index,
                                crypto::key_image& image) const = 0;
  virtual void cache_key_image(const crypto::public_key& tx_public_key, std::uint64_t out_index,
                               const crypto::key_image& image) = 0;
};

// The pool-payment edits both sides of light_wallet_engine make the same way:
// replace the entry of the same transaction and subaddress or add one; drop
// the entries whose transaction is not among txids.
void replace_or_add_pool_payment(pool_payment_container& payments, const crypto::hash& payment_id,
                                 const pool_payment_details& payment);
void drop_pool_payments_outside(pool_payment_container& payments, const std::unordered_set<crypto::hash>& txids);

class light_wallet
{
public:
  static constexpr std::uint64_t dust_threshold = 200000;
  static constexpr std::uint64_t initial_fee_per_kb = 200000;

  explicit light_wallet(light_wallet_engine& engine) : m_engine(engine) {}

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
  // Hands a transaction blob (hex) to the server. The outcome tells a request that never
  // left (nothing may be sent, no connection) from one that went out whole and whose reply
  // was lost, after which the server may have relayed the transaction.
  daemon_outcome light_wallet_submit_raw_tx(const std::string& tx_hex,
                                            zazorededa::COMMAND_RPC_SUBMIT_RAW_TX::response& response);

private:
  // The key image of output out_index of a transaction with key tx_public_key,
  // computed from the account's keys (and cached); false when the keys cannot
  // derive it.
  bool own_key_image(const crypto::public_key& tx_public_key, std::uint64_t out_index, crypto::key_image& image);
  // Sends one request; false when nothing usable came back or nothing may be sent.
  // outcome, if given, receives how the request went (nothing attempted when nothing may be sent).
  template <typename request_type, typename response_type>
  bool call(const char* path, request_type& request, response_type& response, daemon_outcome* outcome = nullptr);
  // The same for a request that names the account: fills its address and view
  // key, and wipes the key text afterwards.
  template <typename request_type, typename response_type>
  bool account_call(const char* path, request_type& request, response_type& response,
                    daemon_outcome* outcome = nullptr);
  bool may_send_view_key() const;
  std::string view_key_text() const;

  light_wallet_engine& m_engine;
};
} // namespace tools
