// Shared helpers of the engine suites: a fresh engine on the real HTTP client, and
// read access to the engine's private state.
#pragma once

#include <memory>
#include <string>

#include "net/http.h"
#include "wallet/engine/vivero2.h"

namespace tools
{
struct vivero2_test_access
{
  static zazorededa::account_base& account(vivero2& w) { return w.m_account; }
  static owned_output_list& transfers(vivero2& w) { return w.m_transfers; }
  static auto& confirmed(vivero2& w) { return w.m_confirmed_txs; }
  static auto& unconfirmed(vivero2& w) { return w.m_unconfirmed_txs; }
  static auto& notes(vivero2& w) { return w.m_tx_note_texts; }
  static auto& attributes(vivero2& w) { return w.m_attribute_values; }
  static auto& tags(vivero2& w) { return w.m_account_tags; }
  static auto& subaddresses(vivero2& w) { return w.m_subaddresses; }
  static auto& labels(vivero2& w) { return w.m_subaddress_labels; }
  static auto& tx_keys(vivero2& w) { return w.m_tx_secret_keys; }
  static auto& rpc_secret(vivero2& w) { return w.m_rpc_client_secret; }
  static bool& initialized(vivero2& w) { return w.m_is_initialized; }
  static bool& watch_only(vivero2& w) { return w.m_watch_only; }
  static bool& unattended(vivero2& w) { return w.m_unattended_mode; }
  static bool& background_syncing(vivero2& w) { return w.m_background_syncing; }
  static auto& background_type(vivero2& w) { return w.m_background_sync_type; }
  static auto& custom_background_key(vivero2& w) { return w.m_custom_background_key; }
  static crypto::chacha_key& cache_key(vivero2& w) { return w.m_cache_key; }
  static auto& ring_key(vivero2& w) { return w.m_ring_store_key; }
  static auto& skip_to_height(vivero2& w) { return w.m_skip_to_height; }
  static auto& rounds_passed(vivero2& w) { return w.multisig_rounds_passed; }
  static bool& multisig(vivero2& w) { return w.m_multisig; }
  static auto& multisig_threshold(vivero2& w) { return w.m_multisig_threshold; }
  static auto& signers(vivero2& w) { return w.multisig_signers; }
  static auto& seed_language(vivero2& w) { return w.seed_language; }
  static bool& is_background_wallet(vivero2& w) { return w.m_is_background_wallet; }
  static bool& original_keys_available(vivero2& w) { return w.m_original_keys_available; }
  static bool& tolerate_mismatch(vivero2& w) { return w.m_tolerate_version_mismatch; }
  static auto& address_book(vivero2& w) { return w.m_address_book_rows; }
  static std::uint64_t kdf_rounds(vivero2& w) { return w.m_kdf_round_count; }
  static const std::string& proxy(vivero2& w) { return w.m_proxy_endpoint; }

  // A new software wallet under path (empty: no files) holding a fresh account, its keys
  // set up under password the way the creation operations leave them.
  static void create(vivero2& w, const std::string& path, const orvik::wipeable_string& password,
                     bool watch_only = false)
  {
    w.clear();
    if (!path.empty())
      w.prepare_file_names(path);
    w.m_account.generate();
    w.m_account_public_address = w.m_account.get_keys().m_account_address;
    w.m_watch_only = watch_only;
    if (watch_only)
      w.m_account.forget_spend_key();
    w.setup_keys(password);
    w.create_keys_file(path, watch_only, password, !path.empty());
    w.add_subaddress_account("Primary account");
    w.lock_keys_file();
    w.m_account_public_address = w.m_account.get_keys().m_account_address;
  }
  // The same for an account of known keys.
  static void create_from_keys(vivero2& w, const std::string& path, const orvik::wipeable_string& password,
                               const zazorededa::account_public_address& address, const crypto::secret_key& spend,
                               const crypto::secret_key& view)
  {
    w.clear();
    w.prepare_file_names(path);
    w.m_account.create_from_keys(address, spend, view);
    w.m_account_public_address = address;
    w.setup_keys(password);
    w.create_keys_file(path, false, password, true);
    w.add_subaddress_account("Primary account");
    w.lock_keys_file();
  }
};
} // namespace tools

namespace engine_test
{
inline std::unique_ptr<tools::vivero2> make_engine(zazorededa::network_type nettype = zazorededa::MAINNET,
                                                   std::uint64_t kdf_rounds = 1, bool unattended = false,
                                                   bool light_wallet_mode = false)
{
  return std::unique_ptr<tools::vivero2>(new tools::vivero2(
    nettype, kdf_rounds, unattended, std::make_unique<net::http::client_factory>(), light_wallet_mode));
}
} // namespace engine_test
