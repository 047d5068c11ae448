// The suites' one door to the engine's private state: references to its members, its private
// steps run one at a time, and engines set up the way the creation operations leave them.
// Test code only; the engine declares the view and grants it nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "wallet/engine/vivero2.h"
#include "wallet/files/wallet_cache_record.h"

namespace tools
{
struct vivero2::test_view
{
  // ---- keys, account and settings
  static zazorededa::account_base& account(vivero2& w) { return w.m_account; }
  static auto& address(vivero2& w) { return w.m_account_public_address; }
  static auto& nettype(vivero2& w) { return w.m_nettype; }
  static auto& rpc_secret(vivero2& w) { return w.m_rpc_client_secret; }
  static bool& initialized(vivero2& w) { return w.m_is_initialized; }
  static bool& watch_only(vivero2& w) { return w.m_watch_only; }
  static bool& keys_encrypted(vivero2& w) { return w.m_keys_encrypted; }
  static bool& unattended(vivero2& w) { return w.m_unattended; }
  static auto& ask_password(vivero2& w) { return w.m_ask_password; }
  static crypto::chacha_key& cache_key(vivero2& w) { return w.m_cache_key; }
  // The cached ring key without deriving one; none while the cache is empty.
  static boost::optional<crypto::chacha_key> ring_key(vivero2& w)
  {
    if (!w.m_ringdb_key_cache.has_key())
      return boost::none;
    return w.m_ringdb_key_cache.get({});
  }
  static auto& seed_language(vivero2& w) { return w.seed_language; }
  static bool& tolerate_mismatch(vivero2& w) { return w.m_tolerate_version_mismatch; }
  static std::uint64_t kdf_rounds(vivero2& w) { return w.m_kdf_rounds; }
  static const std::string& proxy(vivero2& w) { return w.m_proxy_endpoint; }
  static const std::string& keys_file(vivero2& w) { return w.m_keys_file; }
  static bool& track_uses(vivero2& w) { return w.m_track_uses; }
  static auto& refresh_type(vivero2& w) { return w.m_refresh_type; }
  static auto& refresh_from(vivero2& w) { return w.m_refresh_from_block_height; }
  static auto& skip_to_height(vivero2& w) { return w.m_skip_to_height; }
  static auto& keep_running(vivero2& w) { return w.m_keep_running; }
  static std::uint64_t& weight_limit(vivero2& w) { return w.m_tx_weight_limit_override; }
  static std::uint64_t& light_wallet_fee_per_kb(vivero2& w) { return w.m_light_wallet_fee_per_kb; }

  // ---- user data and subaddresses
  static auto& notes(vivero2& w) { return w.m_tx_note_texts; }
  static auto& attributes(vivero2& w) { return w.m_attribute_values; }
  static auto& tags(vivero2& w) { return w.m_account_tags; }
  static auto& address_book(vivero2& w) { return w.m_address_book_rows; }
  static auto& subaddresses(vivero2& w) { return w.m_subaddresses; }
  static auto& labels(vivero2& w) { return w.m_subaddress_labels; }

  // ---- owned outputs, payments and transfers
  static owned_output_list& transfers(vivero2& w) { return w.m_transfers; }
  static const owned_output_list& transfers(const vivero2& w) { return w.m_transfers; }
  static auto& key_images(vivero2& w) { return w.m_key_images; }
  static auto& pub_keys(vivero2& w) { return w.m_pub_keys; }
  static auto& cold_key_images(vivero2& w) { return w.m_device_key_images; }
  static auto& payments(vivero2& w) { return w.m_payments; }
  static auto& pool_payments(vivero2& w) { return w.m_pool_payments; }
  static auto& confirmed(vivero2& w) { return w.m_confirmed_txs; }
  static auto& unconfirmed(vivero2& w) { return w.m_unconfirmed_txs; }
  static auto& tx_keys(vivero2& w) { return w.m_tx_secret_keys; }
  static auto& additional_tx_keys(vivero2& w) { return w.m_additional_tx_secret_keys; }
  static auto& device_aux(vivero2& w) { return w.m_device_tx_aux; }
  static auto& kept_dests(vivero2& w) { return w.m_kept_detached_dests; }
  static void set_multisig(vivero2& w, bool multisig) { w.m_multisig = multisig; }
  // The server's figures, as the light-wallet history leaves them.
  static void light_wallet(vivero2& w, std::uint64_t balance, std::uint64_t unlocked)
  {
    w.m_light_wallet_balance_total = balance;
    w.m_light_wallet_balance_unlocked = unlocked;
  }

  // ---- chain view, pool view and refresh
  static hashchain& chain(vivero2& w) { return w.m_blockchain; }
  static std::size_t chain_size(vivero2& w) { return w.m_blockchain.size(); }
  static void set_chain_height(vivero2& w, std::uint64_t height) { w.m_blockchain.reset(height, crypto::null_hash, {}); }
  static auto& checkpoints(vivero2& w) { return w.m_chain_checkpoints; }
  static bool& hot(vivero2& w) { return w.m_has_ever_refreshed_from_node; }
  static bool& ring_scan_done(vivero2& w) { return w.m_ring_scan_done; }
  static std::uint64_t last_block_reward(vivero2& w) { return w.m_latest_block_reward; }
  static auto& seen_pool_txids(vivero2& w) { return w.m_seen_pool_txids; }
  static auto& pending_pool_txs(vivero2& w) { return w.m_pending_pool_txs; }
  static auto& pool_time(vivero2& w) { return w.m_pool_snapshot_time; }
  static auto& unlock_scope(vivero2& w) { return w.m_scan_unlock_scope; }
  static bool undo_log_open(const vivero2& w) { return w.m_block_undo != nullptr; }
  static void remark_inputs(vivero2& w, const unconfirmed_transfer_details& r, bool spent)
  {
    w.reset_unconfirmed_inputs(r, spent);
  }
  // One block through the pipeline's per-block step, its transactions' prepared data given.
  static void process_block(vivero2& w, const vivero2::parsed_block& parsed, const zazorededa::block_complete_entry& entry,
                            std::uint64_t height, const std::vector<vivero2::tx_cache_data>& prepared,
                            vivero2::output_tracker_map* tracker)
  {
    w.process_new_blockchain_entry(parsed.block, entry, parsed, parsed.hash, height, prepared, 0, tracker);
  }
  static std::shared_ptr<vivero2::output_tracker_map> output_tracker(const vivero2& w)
  {
    return w.create_output_tracker_cache();
  }
  static void process_parsed_blocks(vivero2& w, std::uint64_t start_height,
                                    const std::vector<zazorededa::block_complete_entry>& blocks,
                                    const std::vector<vivero2::parsed_block>& parsed, std::uint64_t& added)
  {
    w.process_parsed_blocks(start_height, blocks, parsed, added, nullptr);
  }
  // The cache file's plain body, as a store would write it now.
  static std::string cache_body(const vivero2& w)
  {
    std::string out;
    if (!dump_wallet_cache(w.make_cache_record(), out))
      throw std::runtime_error("the cache record does not serialize");
    return out;
  }
  // The hash chain of a new wallet: the genesis block alone.
  static void start_chain(vivero2& w) { w.setup_new_blockchain(); }

  // ---- background syncing
  static bool& background_syncing(vivero2& w) { return w.m_background_syncing; }
  static auto& background_type(vivero2& w) { return w.m_background_sync_type; }
  static auto& background_state(vivero2& w) { return w.m_background_sync_state; }
  static auto& custom_background_key(vivero2& w) { return w.m_custom_background_key; }
  static bool& is_background_wallet(vivero2& w) { return w.m_is_background_wallet; }
  static bool& original_keys_available(vivero2& w) { return w.m_original_keys_available; }
  static bool& applying(vivero2& w) { return w.m_applying_background_cache; }

  // ---- multisig
  static bool& multisig(vivero2& w) { return w.m_multisig; }
  static auto& multisig_threshold(vivero2& w) { return w.m_multisig_threshold; }
  static auto& signers(vivero2& w) { return w.m_multisig_signers; }
  static auto& rounds_passed(vivero2& w) { return w.m_multisig_rounds_passed; }
  static auto& derivations(vivero2& w) { return w.m_multisig_derivations; }
  static auto& rescan_info(vivero2& w) { return w.m_multisig_rescan_info; }
  static auto& rescan_k(vivero2& w) { return w.m_multisig_rescan_k; }
  static auto& original_address(vivero2& w) { return w.m_original_address; }
  static auto& original_view_key(vivero2& w) { return w.m_original_view_secret_key; }
  static std::uint64_t key_shares(std::uint32_t m, std::uint32_t n) { return vivero2::multisig_keys_per_signer(m, n); }
  static void drop_held_import(vivero2& w) { w.drop_held_multisig_import(); }
  // Turns the engine, made on the group's address, into signer A of the group.
  static void make_signer(vivero2& w, const crypto::secret_key& own_spend, const crypto::secret_key& view,
                          const crypto::public_key& group_spend, const std::vector<crypto::secret_key>& shares)
  {
    w.m_account.make_multisig(view, own_spend, group_spend, shares);
    w.m_multisig = true;
    w.m_multisig_threshold = 2;
  }
  // The proposer's transaction over the given rings, one per selected output.
  static pending_tx propose(vivero2& w, const std::vector<zazorededa::tx_destination_entry>& dsts,
                            const std::vector<std::uint64_t>& selected,
                            std::vector<std::vector<ring_member_entry>> rings, std::uint64_t fee)
  {
    vivero2::checked_key_set checked;
    zazorededa::transaction tx;
    pending_tx ptx;
    w.transfer_selected_rct(dsts, selected, rings.at(0).size() - 1, rings, checked, fee, {}, tx, ptx,
                            {rct::range_proof_kinds::padded_bulletproof, 4}, true);
    return ptx;
  }
  // The signer's key images of the outputs of a signed transaction that come back to it.
  static void collect_new_output_key_images(vivero2& w, const pending_tx& signed_entry, const pending_tx& with_keys,
                                            signed_tx_set& signed_txes)
  {
    w.collect_new_output_key_images(signed_entry, with_keys, signed_txes);
  }

  // ---- records put in as the scanner leaves them
  // An owned output: its key in the transaction's output, its key image and key in the two
  // lookup maps.
  static std::size_t add_output(vivero2& w, std::uint64_t height, const crypto::hash& txid, unsigned char key_byte,
                                bool key_image_known = true, bool partial = false)
  {
    transfer_details td;
    td.m_block_height = height;
    td.m_txid = txid;
    zazorededa::txout_to_tagged_key out;
    out.key.data[0] = static_cast<char>(key_byte);
    out.key.data[1] = 1;
    td.m_tx.edit([&](zazorededa::transaction_prefix& p) { p.vout.push_back(zazorededa::tx_out{0, out}); });
    td.m_internal_output_index = 0;
    td.m_key_image.data[0] = static_cast<char>(key_byte);
    td.m_key_image.data[1] = 2;
    td.m_key_image_known = key_image_known;
    td.m_key_image_partial = partial;
    td.m_amount = 1000 + key_byte;
    const std::size_t idx = w.m_transfers.size();
    w.m_transfers.push_back(td);
    if (key_image_known && !partial)
      w.m_key_images[td.m_key_image] = idx;
    w.m_pub_keys[out.key] = idx;
    return idx;
  }
  // The same with its global index set to key_byte.
  static void add_indexed_output(vivero2& w, std::uint64_t height, const crypto::hash& txid, unsigned char key_byte,
                                 bool key_image_known = true)
  {
    transfer_details td;
    td.m_block_height = height;
    td.m_txid = txid;
    zazorededa::txout_to_tagged_key out;
    out.key.data[0] = static_cast<char>(key_byte);
    td.m_tx.edit([&](zazorededa::transaction_prefix& p) { p.vout.push_back(zazorededa::tx_out{0, out}); });
    td.m_internal_output_index = 0;
    td.m_global_output_index = key_byte;
    td.m_key_image.data[0] = static_cast<char>(key_byte);
    td.m_key_image.data[1] = 7;
    td.m_key_image_known = key_image_known;
    td.m_amount = 1000 + key_byte;
    const std::size_t idx = w.m_transfers.size();
    w.m_transfers.push_back(td);
    if (key_image_known)
      w.m_key_images[td.m_key_image] = idx;
    w.m_pub_keys[out.key] = idx;
  }

  // ---- engines set up without the creation operations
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
  // A wallet without files on an account of known keys, its chain at the genesis block.
  static void create_in_memory(vivero2& w, const zazorededa::account_keys& keys)
  {
    w.clear();
    w.m_account.create_from_keys(keys.m_account_address, keys.m_spend_secret_key, keys.m_view_secret_key);
    w.m_account_public_address = keys.m_account_address;
    // No files to check a password against: the secret keys stay open in memory.
    w.m_ask_password = vivero2::prompt_never;
    w.setup_keys(orvik::wipeable_string("pw"));
    // The subaddress table follows from the keys: derived once per process for each account.
    with_derived_subaddresses(w, [&w] { w.setup_new_blockchain(); });
  }
  // The same, its table derived afresh and its chain the given genesis block alone.
  static void create_on_genesis(vivero2& w, const zazorededa::account_keys& keys, const crypto::hash& genesis)
  {
    w.clear();
    w.m_account.create_from_keys(keys.m_account_address, keys.m_spend_secret_key, keys.m_view_secret_key);
    w.m_account_public_address = keys.m_account_address;
    w.m_ask_password = vivero2::prompt_never;
    w.setup_keys(orvik::wipeable_string("pw"));
    w.setup_new_blockchain();
    // The test chain has a genesis block of its own.
    w.m_blockchain.clear();
    w.m_blockchain.push_back(genesis);
  }
  // A wallet on known keys with its keys file at path (one that can set up background syncing).
  static void create_file_wallet(vivero2& w, const std::string& path, const orvik::wipeable_string& password,
                                 const zazorededa::account_keys& keys)
  {
    create_from_keys(w, path, password, keys.m_account_address, keys.m_spend_secret_key, keys.m_view_secret_key);
    w.setup_new_blockchain();
  }
  // The same on a fresh account, without files.
  static void create_new(vivero2& w)
  {
    zazorededa::account_base account;
    account.generate();
    create_in_memory(w, account.get_keys());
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
