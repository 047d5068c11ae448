// The engine members the light-wallet client reaches, over any HTTP client and event
// sink: the client suites use a real HTTP client on loopback, the reply fuzz target one
// that answers every request itself. Kept apart from light_wallet_support.h, whose
// stand-in server the fuzz target does not link.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "wallet/daemon/light_wallet.h"

namespace lw_test
{
template <typename http_client_type, typename events_type = tools::i_vivero2_callback>
struct engine_members
{
  tools::light_wallet_engine refs()
  {
    return tools::light_wallet_engine{client,        lock,          offline,          address,
                                      ssl,           account,       nettype,          watch_only,
                                      multisig,      callback,      transfers,        key_images,
                                      pub_keys,      payments,      unconfirmed_txs,  confirmed_txs,
                                      pool_payments, link_up,       fee_per_kb,       server_scanned_height,
                                      server_chain_height, balance_total, balance_unlocked, address_txs,
                                      key_image_cache};
  }

  http_client_type client;
  boost::recursive_mutex lock;
  bool offline = false;
  // What the engine was told about its server; the HTTP client stays where it was
  // pointed whatever this says.
  std::string address = "127.0.0.1:1";
  orvik::net_utils::ssl_options_t ssl{orvik::net_utils::ssl_support_t::autodetect};
  zazorededa::account_base account;
  zazorededa::network_type nettype = zazorededa::MAINNET;
  bool watch_only = false;
  bool multisig = false;
  events_type events;
  tools::i_vivero2_callback* callback = &events;
  tools::owned_output_list transfers;
  std::unordered_map<crypto::key_image, std::size_t> key_images;
  std::unordered_map<crypto::public_key, std::size_t> pub_keys;
  tools::payment_container payments;
  std::unordered_map<crypto::hash, tools::unconfirmed_transfer_details> unconfirmed_txs;
  std::unordered_map<crypto::hash, tools::confirmed_transfer_details> confirmed_txs;
  tools::pool_payment_container pool_payments;
  bool link_up = false;
  std::uint64_t fee_per_kb = tools::light_wallet::initial_fee_per_kb;
  std::uint64_t server_scanned_height = 0;
  std::uint64_t server_chain_height = 0;
  std::uint64_t balance_total = 0;
  std::uint64_t balance_unlocked = 0;
  std::unordered_map<crypto::hash, tools::address_tx> address_txs;
  tools::light_wallet_key_image_map key_image_cache;
};
} // namespace lw_test
