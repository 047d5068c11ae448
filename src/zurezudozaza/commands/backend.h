// The shell's backend over the open wallet: it owns the engine, implements shell_backend,
// and holds the routines and state the command units share. Each command's handler is a
// free function of its unit under commands/.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/password.h"
#include "wallet/engine/vivero2.h"
#include "wallet/message_store/message_store.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/commands/prompt_daemon_view.h"
#include "zurezudozaza/shell_backend.h"
#include "zurezudozaza/lines/transfer_history_lines.h"

namespace zazorededa {

struct sweep_word_rules;
class file_write_step;

// The shell's one password prompt: never echoed; "failed to read password" when nothing
// could be read.
std::optional<tools::password_container> password_prompter(const char* prompt, bool verify);

// A date typed as YYYY-MM-DD; prints why it refuses. Month and day ranges are left to
// the height lookup.
bool datestr_to_int(const std::string& date, std::uint16_t& year, std::uint8_t& month, std::uint8_t& day);

// A failed connection check that took its whole wait: the seconds the daemon let pass
// without an answer. Nothing for one that failed sooner (refused, closed).
std::optional<std::uint64_t> check_ran_out_of_time(std::chrono::steady_clock::duration took);

// The words from position from on, joined with single blanks (empty when there are none).
std::string words_from(const std::vector<std::string>& words, std::size_t from);

// The error text of a daemon call: empty for success.
std::string interpret_rpc_response(bool ok, const std::string& status);

// What every command says when the daemon link was lost.
std::string no_daemon_connection_text();

// The question asked before a loaded set of count transactions is signed or relayed, or
// empty with the refusal line when the set's change or sums do not add up.
std::string loaded_set_summary(network_type nettype, std::size_t count,
                               const std::function<const tools::tx_construction_data&(std::size_t)>& record,
                               const std::string& extra_message, std::string& refusal);
// The words of an export to a file: an optional leading "all", then exactly one file
// name (a lone word is always the name); false when they do not fit.
bool read_export_file_words(const std::vector<std::string>& args, bool& all, std::string& filename);
// The proof and exchange-file commands work with the keys in memory: a key device is
// refused with the shell's line, and true is returned.
bool refused_on_key_device(const tools::vivero2& w);
// The four multisig-disabled lines while enable-multisig-experimental is off; true then.
bool multisig_disabled_refusal(const tools::vivero2& w);
// Prints "usage: " and the command's usage text; true, for a handler to return.
bool print_export_usage(const char* usage);

// The raw hex files signing writes beside signed_file for count transactions, joined by ", ".
std::string raw_file_names(const std::string& signed_file, std::size_t count);

// Copies of words that may carry a secret (a round-1 key-exchange message holds a private
// key), each wiped as the holder dies.
struct wiped_words
{
  std::vector<std::string> words;

  wiped_words() = default;
  wiped_words(const wiped_words&) = delete;
  wiped_words& operator=(const wiped_words&) = delete;
  ~wiped_words();
};

class wallet_backend : public shell_backend
{
public:
  typedef std::vector<std::string> args_t;
  typedef std::function<std::optional<tools::password_container>(const char*, bool)> prompter_t;

  wallet_backend();
  ~wallet_backend() override;

  // Takes an engine that is already open on wallet_file.
  void adopt(std::unique_ptr<tools::vivero2> wallet, const std::string& wallet_file, shell_context* shell);
  tools::vivero2* engine() const { return m_wallet.get(); }
  // Where passwords come from; password_prompter unless replaced.
  void set_password_prompter(prompter_t prompter) { m_prompter = std::move(prompter); }
  void set_use_english_language_names(bool english) { m_use_english_language_names = english; }

  // shell_backend
  bool init(const boost::program_options::variables_map& vm, orvik::wipeable_string& electrum_seed,
            shell_context& shell) override;
  bool has_wallet() const override { return bool(m_wallet); }
  bool close() override;
  bool try_connect_to_daemon(bool silent) override { return try_connect_to_daemon(silent, nullptr); }
  void initial_refresh() override;
  void check_refresh() override;
  void check_mms() override;
  void check_rpc_payment() override;
  void stop() override;
  void interrupt_refresh() override;
  void resume_daemon_requests() override;
  void abort_daemon_requests() override;
  void abandon_daemon_requests() override;
  bool daemon_abandoned() const override { return m_daemon_abandoned.load(); }
  void set_daemon_link_wait_handler(std::function<void()> handler) override;
  std::string address_text(std::uint32_t account) override;
  bool check_connection() override;
  bool is_synced() override;
  bool offline() const override;
  bool auto_refresh() const override;
  std::uint32_t inactivity_lock_timeout() const override;
  bool show_wallet_name_when_locked() const override;
  bool is_background_wallet() const override;
  tools::vivero2::BackgroundSyncType background_sync() const override;
  bool is_background_syncing() const override;
  network_type nettype() const override;
  std::string wallet_file() const override { return m_wallet_file; }
  void start_background_sync() override;
  void stop_background_sync(const orvik::wipeable_string& password) override;
  password_answer get_and_verify_password() override;
  std::optional<orvik::wipeable_string> one_shot_password() const override { return m_one_shot_password; }
  std::uint64_t bytes_sent() const override;
  std::uint64_t bytes_received() const override;
  bool run_command(const std::string& name, const args_t& args) override;
  // run_command once the record is found: its gates, then its handler.
  bool run_record(const shell_command& command, const args_t& args);

  // quiet_when, when given and set by the time the link fails, keeps the failure unsaid.
  bool try_connect_to_daemon(bool silent, std::uint32_t* version, const std::atomic<bool>* quiet_when = nullptr);
  std::uint64_t get_daemon_blockchain_height(std::string& err) override;
  bool decrypt_payment_id(crypto::hash8& payment_id, const crypto::public_key& tx_pub_key) override;
  bool check_daemon_rpc_prices(const std::string& daemon_url, std::uint32_t& actual, std::uint32_t& claimed);

  // Refresh and rescans. reset says what the refresh forgets first.
  enum ResetType
  {
    reset_none = 0,
    reset_soft = 1,
    reset_hard = 2,
    reset_soft_keep_key_images = 3,
  };
  // Always true; is_init (start-up and rescans) keeps the connection check quiet and
  // lists the accounts after the refresh.
  bool refresh_main(std::uint64_t start_height, ResetType reset, bool is_init = false);
  void on_refresh_finished(std::uint64_t start_height, std::uint64_t fetched_blocks, bool is_init,
                           bool received_money);

  // Passwords.
  std::optional<tools::password_container> verified_password();
  // The same, also handing back the password key the check derived (none for a
  // background keys file), for the unlock scope of this command only.
  std::optional<tools::password_container> verified_password(boost::optional<crypto::chacha_key>& password_key);

  // Seeds and keys.
  bool print_seed(bool encrypted);
  void print_seed(const orvik::wipeable_string& seed);
  std::string get_mnemonic_language();
  bool seed_set_language(const args_t& args);

  // Mining.
  void start_background_mining();
  void stop_background_mining();
  // After a wallet is opened or created; the password rewrites the keys file.
  void check_background_mining(const orvik::wipeable_string& password);

  // Key devices.
  // One key-image sync with the device and its outcome lines; never throws.
  void key_images_sync_intern();

  // Balances, the account table and the account subcommands.
  bool show_balance_unlocked(bool detailed = false);
  bool account_new(const args_t& label_words);
  bool account_switch(const std::string& index_text);
  bool account_label(const args_t& args);
  // An empty tag untags the accounts.
  bool account_tag(const std::string& tag, const args_t& index_texts);
  bool account_tag_description(const args_t& args);
  void print_accounts();
  void print_accounts(const std::string& tag);

  // Spending: handing built transactions over, and the one report of every error thrown
  // on a spending road.
  bool transfer_main(const args_t& args, bool from_message_store);
  // Relays the transactions, last first, or with do_not_relay writes each as a raw hex
  // file; the list loses each one once it is done. Relay errors propagate.
  void commit_or_save(std::vector<tools::pending_tx>& ptx_vector, bool do_not_relay);
  // Stores the wallet with a send's record, before its request leaves and again after a
  // refusal; false (the failure shown) when it could not.
  bool store_sent_record();
  // spend_step was made before the road's try: an error after a file could not be written
  // (the message store's, a set's) is shown also after a Ctrl-C.
  void handle_transfer_exception(const std::exception_ptr& e, bool trusted_daemon, const file_write_step& spend_step);
  // Appends where each ring's members come from, and the linkage warnings, to text;
  // false after an error line. The heights are those the plan's facts hold: the node's
  // answer when the rings were chosen.
  bool process_ring_members(const std::vector<tools::pending_tx>& ptx_vector, const tools::plan_facts& facts,
                            std::ostream& text, bool verbose);
  // Asks before spending several very old outputs in one transaction (ages from the plan's
  // facts); true: go on.
  bool prompt_if_old(const std::vector<tools::pending_tx>& ptx_vector, const tools::plan_facts& facts);
  // The transfer history: rows chosen by the words at the front of words (those it takes
  // are removed), appended to rows and sorted; false after an error line.
  bool get_transfers(args_t& words, std::vector<transfer_view>& rows);
  // Before an export replaces path: a name ending in ".keys" is refused always, any other
  // existing file only when the user declines (asked while confirm-export-overwrite is on).
  bool check_file_overwrite(const std::string& path);
  // Sweeps all unlocked money of an account (or below a threshold) to one address.
  bool sweep_main(std::uint32_t account, std::uint64_t below, const args_t& args);
  bool do_not_relay() const { return m_do_not_relay; }
  void set_do_not_relay(bool on) { m_do_not_relay = on; }
  // Set when the daemon asked for payment; the next idle check then earns credits.
  bool rpc_payment_needed() const { return m_rpc_payment_needed.load(); }

  // Offline signing: the summary question over a loaded set (true: go on), and signing on
  // a key device that signs whole sets itself. answer, when given, tells a caller whose
  // load then fails whether the user said no, gave no answer, or was never asked.
  enum class loaded_set_answer
  {
    not_asked,
    accepted,
    declined,
    no_answer
  };
  bool accept_loaded_tx(const std::function<std::size_t()>& get_num_txes,
                        const std::function<const tools::tx_construction_data&(std::size_t)>& get_tx,
                        const std::string& extra_message, loaded_set_answer* answer = nullptr);
  bool accept_loaded_tx(const tools::unsigned_tx_set& txs);
  bool accept_loaded_tx(const tools::signed_tx_set& txs, loaded_set_answer* answer = nullptr);
  bool accept_loaded_tx(const tools::multisig_tx_set& txs);
  bool cold_sign_tx(const std::vector<tools::pending_tx>& ptx_vector, tools::signed_tx_set& exported_txs,
                    const std::vector<address_parse_info>& dsts_info,
                    const std::function<bool(const tools::signed_tx_set&)>& accept_func);
  // The transfer's hand-over on such a device: sign there, then relay or save; false after
  // the error line. Errors thrown go to the caller's error scope.
  bool sign_on_device_and_commit(std::vector<tools::pending_tx>& ptx_vector,
                                 const std::vector<address_parse_info>& dsts_info);
  // The end of the spend and reserve proof commands: the daemon, the password, then the
  // proof made and saved to file; an engine error is printed as its text alone.
  void make_proof_file(const std::function<std::string()>& make, const char* file);
  // The shared end of the two exports to a file: the words, the overwrite question, the
  // keys, then write(file name, all flag); false from it is a failed save, a throw is
  // printed after error_text. done_text and the file name follow a written file.
  bool write_export_file(const args_t& args, const char* usage,
                         const std::function<bool(const std::string&, bool)>& write,
                         const char* error_text, const char* done_text);

  // Multisig set-up, sync info, signing and submission (multisig_*.cpp). The *_main routines
  // are what the message store's driver runs with called_by_mms: the words are then
  // message contents, and what a step produces also goes to the store; they return true
  // exactly when the step was done.
  bool prepare_multisig_main(const args_t& args, bool called_by_mms);
  bool make_multisig_main(const args_t& args, bool called_by_mms);
  bool exchange_multisig_keys_main(const args_t& args, bool force_update, bool called_by_mms);
  // The message store's form of the round: never forced.
  bool exchange_multisig_keys_by_mms(const args_t& args, bool called_by_mms);
  bool export_multisig_main(const args_t& args, bool called_by_mms);
  bool import_multisig_main(const args_t& args, bool called_by_mms);
  bool sign_multisig_main(const args_t& args, bool called_by_mms);
  bool submit_multisig_main(const args_t& args, bool called_by_mms);
  // The auto-configuration subcommands of mms (multisig_auto_config.cpp), given the
  // words after the subcommand's name; the dispatcher has checked multisig and the store.
  void mms_start_auto_config(const args_t& args);
  void mms_auto_config(const args_t& args);
  void mms_stop_auto_config(const args_t& args);
  void mms_config_checksum(const args_t& args);
  void mms_send_signer_config(const args_t& args);

  // The subcommands of mms (mms*.cpp) and what they share.
  // Every store access runs inside the shell's idle pause scope.
  void mms_init(const args_t& args);
  void mms_info(const args_t& args);
  void mms_signer(const args_t& args);
  void mms_help(const args_t& args);
  void mms_list(const args_t& args);
  void mms_show(const args_t& args);
  void mms_note(const args_t& args);
  void mms_delete(const args_t& args);
  void mms_export(const args_t& args);
  void mms_send(const args_t& args);
  void mms_receive(const args_t& args);
  void mms_sync(const args_t& args);
  void mms_set(const args_t& args);
  bool mms_transfer(const args_t& args);
  void mms_next(const args_t& args);
  void list_signers(const std::vector<mms::authorized_signer>& signers);
  void list_mms_messages(const std::vector<mms::message>& messages);
  // A note shown counts as read: it becomes processed (or sent, when it was going out).
  void show_message(const mms::message& m);
  // false after "Invalid message id".
  bool get_message_from_arg(const std::string& arg, mms::message& m);
  // Lists the messages ready to send and sends them (after a question unless auto-send
  // is on). The caller holds the idle pause scope.
  // False when the user declined to send the ready messages.
  bool ask_send_all_ready_messages();
  // The idle thread's poll; prints only when something new came, never an error.
  void check_for_messages();
  bool choose_mms_processing(const std::vector<mms::processing_data>& data_list, std::uint32_t& choice);
  bool user_confirms_auto_config();
  // Queues the signer config for every other signer; the caller holds the idle pause scope.
  void add_signer_config_messages();
  // Decimal digits after an optional "+"; a "-" is refused (it would wrap around). The
  // number is stored whenever it converts; true when it lies within the bounds.
  static bool get_number_from_arg(const std::string& arg, std::uint32_t& number, std::uint32_t lower_bound,
                                  std::uint32_t upper_bound);

  // The names set accepts after "seed", in the order they are tried.
  static std::vector<std::string> setting_names();

  // Helpers and state the command units share.
  sweep_word_rules sweep_rules();
  // Relays or saves built sweep transactions; false for a multisig wallet whose
  // multisig support is off.
  bool hand_over_sweep(std::vector<tools::pending_tx>& ptx_vector, const address_parse_info* destination);
  // Unlocks the keys for body (false from the unlock: stop quietly) and reports once what
  // it throws; body's result otherwise.
  bool spend_with_unlocked_keys(const std::function<bool(tools::vivero2&)>& body);
  bool set_ring_from_file(const std::string& path);
  bool blackball_from_file(const args_t& args);

  // Multisig command checks; each prints its refusal and returns true when it applies.
  bool multisig_command_refused();
  bool multisig_ready_refusal(const char* not_multisig_text);
  // The start of every command on a finalized group: multisig on, no key device, a
  // finalized wallet, and (with a usage text) exactly one argument.
  bool finalized_multisig_refusal(const char* not_multisig_text);
  bool finalized_multisig_refusal(const char* not_multisig_text, const args_t& args, const char* usage);
  bool unused_wallet_refusal();
  bool used_wallet_refusal();
  // Gives data this wallet produced to the message store as outgoing messages.
  void hand_to_message_store(mms::message_type type, const std::string& data);

  void list_settings();
  std::string primary_address() const;
  std::string m_wallet_file;
  prompter_t m_prompter;
  bool m_do_not_relay = false;
  std::unordered_map<std::string, std::uint32_t> m_claimed_credits_per_hash;
  bool m_rpc_payment_notice_shown = false;
  bool m_rpc_mining_requested = false;
  std::atomic<bool> m_rpc_payment_needed{false};
  std::uint32_t m_rpc_mining_threads = 0;
  std::uint64_t m_rpc_mining_last_progress = 0;
  float m_rpc_mining_hash_rate = -1.0f;

private:
  // What the prompt's questions last heard from the daemon.
  prompt_daemon_view m_prompt_view;

  // The context's shared helpers reach the refusal and unlock routines below.
  friend class command_context;

  // A refusal line for a background wallet or one that is background syncing, with
  // ending; false when neither applies.
  bool refuse_in_background(const char* ending);
  void rewrite_keys(const tools::password_container& password);
  // The key a setting's password check derived (verified_password(m_rewrite_key)), for the
  // rewrite_keys of the same command; run_command clears it as the command ends.
  boost::optional<crypto::chacha_key> m_rewrite_key;

  // Start-up.
  tools::password_prompt_fn engine_prompter();
  bool handle_command_line(const boost::program_options::variables_map& vm);
  bool ask_wallet_create_if_needed();
  std::optional<orvik::wipeable_string> open_wallet(const boost::program_options::variables_map& vm);
  bool make_new_engine(const boost::program_options::variables_map& vm, std::optional<orvik::wipeable_string>& password);
  // The seed's own language, else "mnemonic-language" when it names a native list.
  std::string language_or_option(const std::string& seed_language) const;
  std::optional<orvik::wipeable_string> new_wallet(const boost::program_options::variables_map& vm,
                                                   const crypto::secret_key& secret, bool recover,
                                                   bool non_deterministic, const std::string& seed_language);
  std::optional<orvik::wipeable_string> new_wallet(const boost::program_options::variables_map& vm,
                                                   const zazorededa::account_public_address& address,
                                                   const boost::optional<crypto::secret_key>& spend_key,
                                                   const crypto::secret_key& view_key);
  std::optional<orvik::wipeable_string> new_wallet(const boost::program_options::variables_map& vm);
  std::optional<orvik::wipeable_string> new_wallet(const boost::program_options::variables_map& vm,
                                                   const orvik::wipeable_string& multisig_keys,
                                                   const orvik::wipeable_string& seed_passphrase,
                                                   const std::string& seed_language);
  bool read_seed_input();
  bool read_address(const char* prompt, bool refuse_subaddress, zazorededa::address_parse_info& info);
  bool read_secret_key(const char* prompt, const char* parse_error, crypto::secret_key& key);
  std::optional<orvik::wipeable_string> restore_from_view_key(const boost::program_options::variables_map& vm);
  std::optional<orvik::wipeable_string> restore_from_keys(const boost::program_options::variables_map& vm);
  std::optional<orvik::wipeable_string> restore_from_multisig_keys(const boost::program_options::variables_map& vm);
  bool settle_restore_height(const boost::program_options::variables_map& vm);
  bool confirm_device_start_height();
  void print_untrusted_daemon_warnings();

  std::unique_ptr<tools::vivero2> m_wallet;
  network_type m_nettype = MAINNET;
  std::string m_generate_new_wallet;
  std::string m_generate_from_device;
  std::string m_generate_from_view_key;
  std::string m_generate_from_spend_key;
  std::string m_generate_from_keys;
  std::string m_generate_from_multisig_keys;
  std::string m_generate_from_json;
  std::string m_mnemonic_language;
  orvik::wipeable_string m_electrum_seed;
  bool m_restore_deterministic_wallet = false;
  bool m_restore_multisig_wallet = false;
  bool m_non_deterministic = false;
  std::uint64_t m_restore_height = 0;
  std::string m_restore_date;
  std::string m_subaddress_lookahead;
  bool m_restoring_wallet = false;
  crypto::secret_key m_restore_secret{};
  std::string m_seed_language;
  orvik::wipeable_string m_multisig_keys;
  orvik::wipeable_string m_seed_passphrase;
  // Kept only when a one-shot command is run (the process ends with it).
  std::optional<orvik::wipeable_string> m_one_shot_password;
  shell_context* m_shell = nullptr;
  bool m_use_english_language_names = false;
  // Set by interrupt_refresh() (Ctrl-C); cleared when a command refresh begins.
  std::atomic<bool> m_refresh_interrupted{false};
  // Set for good by abandon_daemon_requests(): the shell is ending.
  std::atomic<bool> m_daemon_abandoned{false};
};

} // namespace zazorededa
