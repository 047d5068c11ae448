// Shared helpers of the engine suites: a fresh engine on the real HTTP client, and
// read access to the engine's private state.
#pragma once

#include <functional>
#include <map>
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
  static bool& keys_encrypted(vivero2& w) { return w.m_keys_encrypted; }
  static bool& ring_scan_done(vivero2& w) { return w.m_ring_scan_done; }
  static bool& unattended(vivero2& w) { return w.m_unattended; }
  static bool& background_syncing(vivero2& w) { return w.m_background_syncing; }
  static auto& background_type(vivero2& w) { return w.m_background_sync_type; }
  static auto& custom_background_key(vivero2& w) { return w.m_custom_background_key; }
  static crypto::chacha_key& cache_key(vivero2& w) { return w.m_cache_key; }
  // The cached ring key without deriving one; none while the cache is empty.
  static boost::optional<crypto::chacha_key> ring_key(vivero2& w)
  {
    if (!w.m_ringdb_key_cache.has_key())
      return boost::none;
    return w.m_ringdb_key_cache.get({});
  }
  static auto& skip_to_height(vivero2& w) { return w.m_skip_to_height; }
  static auto& rounds_passed(vivero2& w) { return w.m_multisig_rounds_passed; }
  static bool& multisig(vivero2& w) { return w.m_multisig; }
  static auto& multisig_threshold(vivero2& w) { return w.m_multisig_threshold; }
  static auto& signers(vivero2& w) { return w.m_multisig_signers; }
  static auto& seed_language(vivero2& w) { return w.seed_language; }
  static bool& is_background_wallet(vivero2& w) { return w.m_is_background_wallet; }
  static bool& original_keys_available(vivero2& w) { return w.m_original_keys_available; }
  static bool& tolerate_mismatch(vivero2& w) { return w.m_tolerate_version_mismatch; }
  static auto& address_book(vivero2& w) { return w.m_address_book_rows; }
  static std::uint64_t kdf_rounds(vivero2& w) { return w.m_kdf_rounds; }
  static const std::string& proxy(vivero2& w) { return w.m_proxy_endpoint; }
  // The signer's key images of the outputs of a signed transaction that come back to it.
  static void collect_new_output_key_images(vivero2& w, const pending_tx& signed_entry, const pending_tx& with_keys,
                                            signed_tx_set& signed_txes)
  {
    w.collect_new_output_key_images(signed_entry, with_keys, signed_txes);
  }

  // A new software wallet under path (empty: no files) holding a fresh account, its keys
  // set up under password the way the creation operations leave them. Given an account,
  // the wallet holds a copy of it instead, and reuses its subaddress table.
  static void create(vivero2& w, const std::string& path, const orvik::wipeable_string& password,
                     bool watch_only = false, const zazorededa::account_base* account = nullptr)
  {
    w.clear();
    if (!path.empty())
      w.prepare_file_names(path);
    if (account)
      w.m_account = *account;
    else
      w.m_account.generate();
    w.m_account_public_address = w.m_account.get_keys().m_account_address;
    w.m_watch_only = watch_only;
    if (watch_only)
      w.m_account.forget_spend_key();
    crypto::chacha_key key;
    w.generate_chacha_key_from_password(password, key);
    w.setup_keys(key);
    w.create_keys_file(path, watch_only, key, !path.empty());
    add_primary_account(w, account != nullptr);
    w.lock_keys_file();
    w.m_account_public_address = w.m_account.get_keys().m_account_address;
  }
  // The same for an account of known keys.
  static void create_from_keys(vivero2& w, const std::string& path, const orvik::wipeable_string& password,
                               const zazorededa::account_public_address& address, const crypto::secret_key& spend,
                               const crypto::secret_key& view, bool reuse_subaddress_table = false)
  {
    w.clear();
    w.prepare_file_names(path);
    w.m_account.create_from_keys(address, spend, view);
    w.m_account_public_address = address;
    crypto::chacha_key key;
    w.generate_chacha_key_from_password(password, key);
    w.setup_keys(key);
    w.create_keys_file(path, false, key, true);
    add_primary_account(w, reuse_subaddress_table);
    w.lock_keys_file();
  }

  // The primary account of a new wallet. The subaddress table follows from the keys and
  // the lookahead alone, and deriving its 10000 keys is most of what a new wallet costs:
  // with reuse, a table derived for the same keys earlier in the process is handed over,
  // and the account's own expansion derives only what is missing from it.
  static void add_primary_account(vivero2& w, bool reuse)
  {
    if (!reuse)
    {
      w.add_subaddress_account("Primary account");
      return;
    }
    with_derived_subaddresses(w, [&w] { w.add_subaddress_account("Primary account"); });
  }

  // Runs add_account (which adds the primary account) with the table derived for the same
  // keys and lookahead earlier in the process handed to w first, and keeps the table it
  // leaves for the next wallet of those keys.
  static void with_derived_subaddresses(vivero2& w, const std::function<void()>& add_account)
  {
    static std::map<std::string, decltype(vivero2::m_subaddresses)> derived;
    const auto& keys = w.m_account.get_keys();
    const std::string id = std::string(keys.m_account_address.m_spend_public_key.data, 32) +
                           std::string(keys.m_account_address.m_view_public_key.data, 32) + " " +
                           std::to_string(w.m_subaddress_lookahead_major) + " " +
                           std::to_string(w.m_subaddress_lookahead_minor);
    const auto known = derived.find(id);
    if (known != derived.end())
      w.m_subaddresses = known->second;
    add_account();
    if (known == derived.end())
      derived.emplace(id, w.m_subaddresses);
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

// One generated account for the cases of a process that need no account of their own, so
// its subaddress table is derived once; each case still writes and opens its own files.
inline const zazorededa::account_base& shared_account()
{
  static const zazorededa::account_base account = [] {
    zazorededa::account_base a;
    a.generate();
    return a;
  }();
  return account;
}
} // namespace engine_test
