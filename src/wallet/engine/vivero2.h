// The wallet engine: one object per open wallet. It holds the account and its keys, the
// names and locks of the wallet's files, the view of the chain, the user's settings, the
// daemon link with the service objects that carry it, and the background-sync state.
//
// Invariants:
// - m_wallet_file, m_keys_file and m_mms_file are always set together.
// - m_keys_encrypted says whether the secret keys in m_account are enciphered right now;
//   nothing guesses that from settings.
// - An engine is used by one thread at a time; only m_keep_running is written from others.
//
// The engine's own units are in this folder; the units of each job it does are in the
// folders beside it, and each heading below names the units that define its members.
#pragma once

#include <atomic>
#include <chrono>
#include <limits>
#include <list>
#include <cstdint>
#include <ctime>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <limits>
#include <set>
#include <unordered_set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/optional.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/locks.hpp>

#include "checkpoints/checkpoints.h"
#include "common/notify.h"
#include "common/password.h"
#include "common/system.h"
#include "crypto/chacha.h"
#include "crypto/crypto.h"
#include "hardforks/hardforks.h"
#include "orvik/net/http_client.h"
#include "orvik/net/jsonrpc_structs.h"
#include "orvik/span.h"
#include "orvik/wipeable_string.h"
#include "wallet/daemon/engine_links.h"
#include "wallet/daemon/wallet_light_rpc.h"
#include "wallet/daemon/node_rpc_proxy.h"
#include "wallet/files/hashchain.h"
#include "wallet/files/wallet_cache_record.h"
#include "wallet/engine/background_sync_type.h"
#include "wallet/engine/message_signature_type.h"
#include "wallet/engine/refresh_type.h"
#include "wallet/engine/wallet_callback.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/exchange/exchange_records.h"
#include "wallet/engine/scan_types.h"
#include "wallet/engine/subaddress_key_table.h"
#include "wallet/engine/tx_split.h"
#include "wallet/files/wallet_records.h"
#include "wallet/rings/ringdb_access.h"
#include "wallet/daemon/wallet_rpc_helpers.h"
#include "wallet/daemon/wallet_rpc_payments.h"
#include "zazorededa_basic/account.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/subaddress_index.h"
#include "zazorededa_basic/tx_block.h"

namespace boost
{
namespace program_options
{
class options_description;
class variables_map;
} // namespace program_options
} // namespace boost

namespace mms
{
class message_store;
struct multisig_wallet_state;
} // namespace mms

namespace zazorededa
{
class spent_output_keys;
} // namespace zazorededa

namespace tools
{
// Asks for a password: prompt text and whether to ask twice and compare. Nothing means
// nothing was entered; an empty function means no prompt is possible.
using password_prompt_fn = std::function<boost::optional<tools::password_container>(const char*, bool)>;

// One-byte tags that keep the keys hashed from one password key apart (the software
// device uses 0x8c for its own).
constexpr std::uint8_t CACHE_KEY_TAG = 0x8d;
constexpr std::uint8_t BACKGROUND_CACHE_KEY_TAG = 0x8e;
constexpr std::uint8_t CUSTOM_BACKGROUND_KEY_TAG = 0x8f;

// Keccak-256 of key followed by tag.
crypto::chacha_key derive_cache_key(const crypto::chacha_key& key, std::uint8_t tag);
void get_custom_background_key(const orvik::wipeable_string& password, crypto::chacha_key& key,
                               std::uint64_t kdf_rounds);

extern const std::string ASCII_OUTPUT_MAGIC;
extern const std::string MULTISIG_SIGNATURE_MAGIC;
// "Pellar multisig export" and the version byte 0x01.
extern const std::string MULTISIG_EXPORT_FILE_MAGIC;
extern const std::string BACKGROUND_WALLET_SUFFIX;

// Throws wallet_internal_error when a background sync of this type, with or without a
// background password, is not allowed for such a wallet.
void validate_background_cache_password_usage(int type, const boost::optional<orvik::wipeable_string>& background_cache_password,
                                              bool multisig, bool watch_only, bool key_on_device);

// The most subaddress keys a lookahead may ask for (accounts times addresses).
constexpr std::uint64_t MAX_SUBADDRESS_LOOKAHEAD_KEYS = std::uint64_t(1) << 24;

class vivero2;
class light_wallet;
class wallet_keys_unlocker;
class ringdb;
struct block_undo_log;

// What the questions between planning and committing need, read from the daemon while
// the plan is made: the shell then asks the daemon nothing more before the commit, and
// the ring display shows the members the transactions hold, at the heights the node gave
// when the rings were chosen.
struct plan_facts
{
  // Set by the caller: also estimate the backlog at the plan's worst fee per byte.
  bool want_backlog = false;

  // check_connection at the end of the plan.
  bool connected = false;
  std::uint32_t rpc_version = 0;
  // get_daemon_blockchain_height at the end of the plan: the height, or its error text;
  // asked of the daemon afresh when a ring member is not below the cached height.
  std::uint64_t chain_height = 0;
  std::string chain_height_error;
  // Per transaction, each spent output's age in selected_transfers order: the chain
  // height less the output's block height, unsigned. Empty when the height failed.
  std::vector<std::vector<std::uint64_t>> input_ages;
  // With want_backlog: estimate_backlog of one (rate, rate) level, or what it threw.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> backlog;
  bool backlog_failed = false;
  std::string backlog_error;
  // Per transaction, per input: each ring member's block height in ring order. Empty for
  // an input that spends no ring, or whose members' heights were not all given.
  std::vector<std::vector<std::vector<std::uint64_t>>> ring_heights;
};
// Block height of each ring candidate the node gave while planning, by (amount, index).
using ring_height_map = std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t>;

// The wallet's own fork table for a network: pointer to the first entry and the count.
std::pair<const hardfork_t*, std::size_t> wallet_validation_forks(zazorededa::network_type nettype);

// Hands the events of a key device to the engine that made it.
class wallet_device_callback : public hw::i_device_callback
{
public:
  explicit wallet_device_callback(vivero2* engine) : m_engine(engine) {}
  void on_button_request(std::uint64_t code = 0) override;
  void on_button_pressed() override;
  std::optional<orvik::wipeable_string> on_pin_request() override;
  std::optional<orvik::wipeable_string> on_passphrase_request(bool& on_device) override;
  void on_progress(const hw::device_progress& event) override;

private:
  vivero2* m_engine;
};

class vivero2
{
public:
  using RefreshType = tools::RefreshType;
  static constexpr RefreshType scan_all_outputs = tools::scan_all_outputs;
  static constexpr RefreshType scan_coinbase_optimized = tools::scan_coinbase_optimized;
  static constexpr RefreshType scan_without_coinbase = tools::scan_without_coinbase;
  static constexpr RefreshType default_refresh_type = tools::default_refresh_type;

  enum password_prompt_mode : std::int32_t
  {
    prompt_never = 0,
    prompt_before_actions = 1,
    prompt_and_keep_keys_encrypted = 2,
  };

  enum background_mining_choice : std::int32_t
  {
    mining_choice_not_made = 0,
    mining_choice_yes = 1,
    mining_choice_no = 2,
  };

  using BackgroundSyncType = tools::BackgroundSyncType;
  static constexpr BackgroundSyncType BackgroundSyncOff = tools::BackgroundSyncOff;
  static constexpr BackgroundSyncType BackgroundSyncReusePassword = tools::BackgroundSyncReusePassword;
  static constexpr BackgroundSyncType BackgroundSyncCustomPassword = tools::BackgroundSyncCustomPassword;

  // How long a daemon call waits for its reply: the door's one constant.
  static constexpr std::chrono::milliseconds rpc_timeout = daemon_door::daemon_rpc_timeout;

  enum ExportFormat : std::int32_t
  {
    Binary = 0,
    Ascii = 1,
  };

  // The keys file: the IV and the enciphered settings document.
  struct keys_file_data
  {
    crypto::chacha_iv iv{};
    std::string account_data;
  };

  using cache_file_data = tools::cache_file_data;
  using address_book_row = tools::address_book_row;
  using background_sync_data_t = tools::background_sync_data_t;
  using background_synced_tx_t = tools::background_synced_tx_t;
  using transfer_details = tools::transfer_details;
  using payment_details = tools::payment_details;
  using pool_payment_details = tools::pool_payment_details;
  using unconfirmed_transfer_details = tools::unconfirmed_transfer_details;
  using confirmed_transfer_details = tools::confirmed_transfer_details;
  using owned_output_list = tools::owned_output_list;
  using payment_container = tools::payment_container;
  using multisig_tx_set = tools::multisig_tx_set;

  // Light-wallet mode is fixed here for the engine's life: the engine then asks the
  // light-wallet server at its daemon address instead of the daemon. Nothing in the
  // program passes true.
  vivero2(zazorededa::network_type nettype, std::uint64_t kdf_rounds, bool unattended,
          std::unique_ptr<orvik::net_utils::http::http_client_factory> http_client_factory,
          bool light_wallet_mode = false);
  ~vivero2();
  vivero2(const vivero2&) = delete;
  vivero2& operator=(const vivero2&) = delete;

  // The members come in blocks by the folder whose units define them: the engine's own,
  // then spend/, sync/, proofs/, offline/, cosign/ and lifecycle/. A member's comment opens
  // with its contract line. Common to all of them:
  // - no member needs a lock of the caller: the engine is used by one thread at a time, and
  //   a daemon call takes the daemon lock itself for that call;
  // - "Daemon": asks the daemon (or, in light-wallet mode, its server) through the door or
  //   the node proxy, whose answers may come from its cache ("cached"). "judged": through
  //   the door's judged call: offline nothing is sent, and a failed call, a busy daemon or
  //   an unpaid call raise error::no_connection_to_daemon, error::daemon_busy or
  //   error::payment_required ("the door's errors") unless the caller judges it itself;
  //   "unjudged": the carrying-only entrance, which maps none of them;
  // - "Local": asks nothing, except that writing the cache may ask for one block id to
  //   mend an empty hash chain (a failure there is ignored);
  // - failures throw the tools::error classes (wallet_errors.h) unless the line names
  //   another; "raises nothing of its own": neither its body nor the engine members it
  //   calls throw.

  // ======== engine/: the object itself

  // ---- settings and plain reads
  // Local, as every plain read and setting of this block.
  // Whether the restore height was chosen rather than left at its default.
  bool refresh_height_given_by_user() const { return explicit_refresh_height; }
  void refresh_height_given_by_user(bool is_explicit) { explicit_refresh_height = is_explicit; }
  // Whether name lookups may use DNS; later lookups must honour it.
  bool dns_allowed() const { return m_dns_allowed; }
  void set_dns_allowed(bool allowed) { m_dns_allowed = allowed; }
  void set_tx_notify(const std::shared_ptr<tools::Notify>& notify) { m_tx_notifier = notify; }
  const std::shared_ptr<tools::Notify>& get_tx_notify() const { return m_tx_notifier; }
  std::uint64_t get_last_block_reward() const { return m_latest_block_reward; }

  // ---- the engine's lifecycle and plain reads (engine/vivero2.cpp)
  // Local; raises nothing of its own. clear_user_data, deinit and tr too.
  bool clear();
  void clear_user_data();
  bool deinit();
  static const char* tr(const char* text);

  std::string path() const { return m_wallet_file; }
  std::string get_wallet_file() const { return m_wallet_file; }
  std::string get_keys_file() const { return m_keys_file; }
  bool is_deprecated() const { return m_keys_from_legacy_format; }
  std::string get_seed_language() const { return seed_language; }
  void set_seed_language(const std::string& language) { seed_language = language; }

  zazorededa::network_type nettype() const { return m_nettype; }
  const zazorededa::account_base& get_account() const { return m_account; }
  zazorededa::account_base& get_account() { return m_account; }
  bool watch_only() const { return m_watch_only; }
  bool multisig() const { return m_multisig; }
  bool is_initialized() const { return m_is_initialized; }
  // Also ends a running message fetch of the message store.
  void stop();
  mms::message_store& get_message_store() { return *m_mms_store; }
  const mms::message_store& get_message_store() const { return *m_mms_store; }

  // ---- callbacks and devices (engine/callbacks.cpp)
  // Local, as the device hooks below.
  void callback(i_vivero2_callback* receiver) { m_event_receiver = receiver; }
  i_vivero2_callback* callback() const { return m_event_receiver; }
  wallet_device_callback* get_device_callback();
  hw::device& lookup_device(const std::string& descriptor);
  static void register_devices();
  void on_device_button_request(std::uint64_t code);
  void on_device_button_pressed();
  boost::optional<orvik::wipeable_string> on_device_pin_request();
  boost::optional<orvik::wipeable_string> on_device_passphrase_request(bool& on_device);
  void on_device_progress(const hw::device_progress& event);

  // ---- subaddresses and lookahead (engine/subaddresses.cpp)
  // Local; add_subaddress, set_subaddress_lookahead and set_subaddress_label throw for a bad index or size.
  zazorededa::account_public_address get_subaddress(const zazorededa::subaddress_index& index) const;
  crypto::public_key get_subaddress_spend_public_key(const zazorededa::subaddress_index& index) const;
  boost::optional<zazorededa::subaddress_index> get_subaddress_index(const zazorededa::account_public_address& address) const;
  std::string get_subaddress_as_str(const zazorededa::subaddress_index& index) const;
  std::string get_integrated_address_as_str(const crypto::hash8& payment_id) const;
  bool should_expand(const zazorededa::subaddress_index& index) const;
  void expand_subaddresses(const zazorededa::subaddress_index& index);
  void add_subaddress_account(const std::string& label);
  void add_subaddress(std::uint32_t index_major, const std::string& label);
  void set_subaddress_lookahead(std::uint64_t major, std::uint64_t minor);
  void create_one_off_subaddress(const zazorededa::subaddress_index& index);
  std::string get_subaddress_label(const zazorededa::subaddress_index& index) const;
  void set_subaddress_label(const zazorededa::subaddress_index& index, const std::string& label);
  std::size_t get_num_subaddresses(std::uint32_t index_major) const
  {
    return index_major < m_subaddress_labels.size() ? m_subaddress_labels[index_major].size() : 0;
  }
  const std::unordered_map<crypto::public_key, zazorededa::subaddress_index>& subaddress_table() const
  {
    return m_subaddresses;
  }

  // ---- address book, notes, tags and attributes (engine/user_data.cpp)
  // Local; set_account_tag and set_account_tag_description throw for a bad tag or account.
  bool add_address_book_row(const zazorededa::account_public_address& address, const crypto::hash8* payment_id,
                            const std::string& description, bool is_subaddress);
  bool set_address_book_row(std::size_t row_id, const zazorededa::account_public_address& address,
                            const crypto::hash8* payment_id, const std::string& description, bool is_subaddress);
  bool delete_address_book_row(std::size_t row_id);
  const std::vector<address_book_row>& get_address_book() const { return m_address_book_rows; }
  std::string get_tx_note(const crypto::hash& txid) const;
  void set_tx_note(const crypto::hash& txid, const std::string& note);
  std::string get_tx_device_aux(const crypto::hash& txid) const;
  void set_tx_device_aux(const crypto::hash& txid, const std::string& aux);
  bool get_attribute(const std::string& key, std::string& value) const;
  void set_attribute(const std::string& key, const std::string& value);
  std::string get_description() const;
  void set_description(const std::string& description);
  std::size_t get_num_subaddress_accounts() const { return m_subaddress_labels.size(); }
  const std::pair<std::map<std::string, std::string>, std::vector<std::string>>& get_account_tags();
  void set_account_tag(const std::set<std::uint32_t>& account_indices, const std::string& tag);
  void set_account_tag_description(const std::string& tag, const std::string& description);
  static bool parse_long_payment_id(const std::string& payment_id_str, crypto::hash& payment_id);
  static bool parse_short_payment_id(const std::string& payment_id_str, crypto::hash8& payment_id);
  static bool parse_payment_id(const std::string& payment_id_str, crypto::hash& payment_id);

  // Payment URIs ("tavrel:<address>?key=value&..."), for this wallet's network. make_uri
  // returns an empty text with error set when it refuses; parse_uri leaves what the URI
  // does not mention as the caller set it and appends unknown parameters whole.
  std::string make_uri(const std::string& address, const std::string& payment_id, std::uint64_t amount,
                       const std::string& tx_description, const std::string& recipient_name, std::string& error) const;
  bool parse_uri(const std::string& uri, std::string& address, std::string& payment_id, std::uint64_t& amount,
                 std::string& tx_description, std::string& recipient_name, std::vector<std::string>& unknown_parameters,
                 std::string& error) const;

  // ---- daemon link (engine/daemon_link.cpp)
  // Local: the link set up, nothing asked; set_daemon and set_offline take the daemon lock.
  bool init(std::string daemon_address, boost::optional<orvik::net_utils::http::login> daemon_login = boost::none,
            const std::string& proxy = "", std::uint64_t upper_transaction_weight_limit = 0,
            bool trusted_daemon = true,
            orvik::net_utils::ssl_options_t ssl_options = orvik::net_utils::ssl_support_t::autodetect);
  bool set_daemon(std::string daemon_address, boost::optional<orvik::net_utils::http::login> daemon_login = boost::none,
                  bool trusted_daemon = true,
                  orvik::net_utils::ssl_options_t ssl_options = orvik::net_utils::ssl_support_t::autodetect,
                  const std::string& proxy = "");
  bool set_proxy(const std::string& address);
  void set_offline(bool offline = true);
  // Any thread, while another may wait on the daemon: the request in flight ends (its
  // connection closed) and every later one fails at once, until resume_daemon_requests().
  void abort_daemon_requests();
  void resume_daemon_requests();
  // The daemon lock, held if it comes free within `wait`: a caller that must not queue behind
  // a request in flight on a stalled link (the prompt) gives up instead.
  std::unique_lock<daemon_link_mutex> daemon_lock_within(std::chrono::milliseconds wait);
  // Run by a thread that finds the daemon lock held by another, before it waits for it.
  void set_daemon_lock_wait_handler(daemon_link_mutex::wait_handler handler)
  {
    m_daemon_lock.set_wait_handler(std::move(handler));
  }
  bool is_offline() const { return m_offline_mode; }
  bool is_trusted_daemon() const { return m_daemon_is_trusted; }
  void set_trusted_daemon(bool trusted) { m_daemon_is_trusted = trusted; }
  void allow_mismatched_daemon_version(bool allow) { m_tolerate_version_mismatch = allow; }
  // Daemon (connects under the daemon lock, then the version, cached): false when unreachable;
  // wallet_not_initialized before init.
  bool check_connection(std::uint32_t* version = nullptr, bool* ssl = nullptr,
                        std::uint32_t timeout = daemon_door::daemon_connect_timeout.count(),
                        bool* wallet_is_outdated = nullptr, bool* daemon_is_outdated = nullptr);
  // Daemon (the version, cached): false when it cannot be had. check_hard_fork_version too.
  bool check_version(std::uint32_t* version, bool* wallet_is_outdated, bool* daemon_is_outdated);
  bool check_hard_fork_version(zazorededa::network_type nettype,
                               const std::vector<std::pair<std::uint8_t, std::uint64_t>>& daemon_hard_forks,
                               std::uint64_t height, std::uint64_t target_height, bool* wallet_is_outdated,
                               bool* daemon_is_outdated);
  // Daemon (cached); raises nothing of its own.
  void get_hard_fork_info(std::uint8_t version, std::uint64_t& earliest_height);
  // Daemon (height and fork heights, cached); wallet_internal_error when they cannot be had.
  bool use_fork_rules(std::uint8_t version, std::int64_t early_blocks = 0);
  // Daemon (unjudged): 0 offline; no_connection_to_daemon, daemon_busy or a generic RPC error.
  std::uint8_t get_current_hard_fork();
  // Local, as the counters and reads below.
  std::string get_rpc_status(const std::string& s) const;
  std::uint64_t get_bytes_sent() const;
  std::uint64_t get_bytes_received() const;
  // Why the last connection refused the daemon's TLS certificate; empty when it did not.
  std::string get_daemon_certificate_refusal() const;
  std::string get_daemon_address() const { return m_daemon_endpoint; }
  boost::optional<orvik::net_utils::http::login> get_daemon_login() const { return m_daemon_credentials; }
  // Daemon (cached): 0 with err set on failure, raises nothing of its own. The target height and is_synced
  // too.
  std::uint64_t get_daemon_blockchain_height(std::string& err);
  std::uint64_t get_daemon_blockchain_target_height(std::string& err);
  // Local: the height the clock gives. estimate_blockchain_height asks the daemon as the two above.
  std::uint64_t get_approximate_blockchain_height() const;
  std::uint64_t estimate_blockchain_height();
  bool is_synced();
  // is_synced's answer, or nothing when the daemon gave no height to compare with.
  std::optional<bool> synced_if_known();
  // Daemon (judged).
  std::vector<zazorededa::public_node> get_public_nodes(bool white_only = true);
  // Seconds since the epoch for the height estimate and the answers' cache; the system
  // clock unless a test injects another.
  void set_clock(std::function<std::time_t()> clock);

  // ---- light-wallet server (engine/vivero2.cpp, over daemon/light_wallet.cpp); the state they fill is the engine's
  // The light-wallet client's calls, forwarded (daemon/light_wallet.h says which ask the server).
  bool light_wallet_login(bool& new_address);
  bool light_wallet_import_wallet_request(COMMAND_RPC_IMPORT_WALLET_REQUEST::response& response);
  bool light_wallet_get_address_info(COMMAND_RPC_GET_ADDRESS_INFO::response& response);
  void light_wallet_get_unspent_outs();
  bool light_wallet_parse_rct_str(const std::string& rct_string, const crypto::public_key& tx_pub_key,
                                  std::uint64_t internal_output_index, rct::key& decrypted_mask, rct::key& rct_commit,
                                  bool decrypt) const;
  bool light_wallet_key_image_is_ours(const crypto::key_image& key_image, const crypto::public_key& tx_public_key,
                                      std::uint64_t out_index);
  void light_wallet_get_outs(std::vector<std::vector<ring_member_entry>>& outs,
                             const std::vector<std::size_t>& selected_transfers, std::size_t fake_outputs_count);
  void light_wallet_get_address_txs();

  // ---- daemon answers
  // Local: throws the door's errors for a failed reply.
  void throw_on_rpc_response_error(bool r, const orvik::json_rpc::error& error, const std::string& status,
                                   const char* method) const;

  // ---- read access for the console shell
  // Local, as the reads of this group; the payment calls go to rpc_payments (daemon/wallet_rpc_payments.h).
  bool is_unattended() const { return m_unattended; }
  bool is_mismatched_daemon_version_allowed() const { return m_tolerate_version_mismatch; }
  // Blocks the wallet has scanned: its hash chain with the trimmed offset.
  std::uint64_t get_blockchain_current_height() const { return current_chain_height(); }
  bool has_proxy_option() const { return !m_proxy_endpoint.empty(); }
  // The TLS options of the last daemon set; a daemon change keeps them.
  const orvik::net_utils::ssl_options_t& get_daemon_ssl_options() const { return m_daemon_ssl_options; }
  bool get_rpc_payment_info(bool mining, bool& payment_required, std::uint64_t& credits, std::uint64_t& diff,
                            std::uint64_t& credits_per_hash_found, zazorededa::blobdata& hashing_blob,
                            std::uint64_t& height, std::uint64_t& seed_height, crypto::hash& seed_hash,
                            crypto::hash& next_seed_hash, std::uint32_t& cookie)
  {
    return m_rpc_payments->get_rpc_payment_info(mining, payment_required, credits, diff, credits_per_hash_found,
                                                hashing_blob, height, seed_height, seed_hash, next_seed_hash, cookie);
  }
  bool daemon_requires_payment() { return m_rpc_payments->daemon_requires_payment(); }
  bool search_for_rpc_payment(std::uint64_t credits_target, std::uint32_t thread_count,
                              const std::function<bool(std::uint64_t, std::uint64_t)>& startfunc,
                              const std::function<bool(std::uint32_t)>& contfunc,
                              const std::function<bool(std::uint64_t)>& foundfunc,
                              const std::function<void(const std::string&)>& errorfunc)
  {
    return m_rpc_payments->search_for_rpc_payment(credits_target, thread_count, startfunc, contfunc, foundfunc,
                                                  errorfunc);
  }
  const rpc_payment_state_t& get_rpc_payment_state() const { return m_credit_state; }
  // The key that signs paid calls; shown only as its public key.
  const crypto::secret_key& get_rpc_client_secret_key() const { return m_rpc_client_secret; }

  // ---- daemon mining calls for the console shell (engine/mining_calls.cpp): one JSON
  // Daemon (unjudged), as the four below.
  // POST each under the daemon lock; false when offline or the call failed.
  bool daemon_start_mining(const std::string& miner_address, std::uint64_t threads_count, bool do_background_mining,
                           bool ignore_battery, std::string& status);
  bool daemon_stop_mining(std::string& status);
  bool daemon_save_bc(std::string& status);
  bool daemon_mining_status(std::string& status, bool& active, bool& is_background_mining_enabled);
  // "/get_info": whether the daemon runs, or ever ran, in bootstrap mode.
  bool daemon_bootstrap_in_use(bool& bootstrap, std::string& status);
  void set_rpc_client_secret_key(const crypto::secret_key& key)
  {
    m_rpc_client_secret = key;
    m_daemon_cache.set_client_secret_key(key);
  }

  // ---- the process-wide default daemon address
  static std::string default_daemon_address;
  static std::mutex default_daemon_address_lock;

  const std::string description_attribute = "vivero2.description";

  // ======== spend/: choosing outputs, planning, fees, rings, building and sending

  // ---- choosing owned outputs to spend, and frozen outputs (spend/input_selection.cpp, spend/frozen_outputs.cpp)
  // Local: the frozen mark set, cleared or read.
  // An output is available when it is not spent (pool spends count), not frozen and
  // unlocked; where stated, it must also hold no partial multisig key image.
  // The index forms throw std::runtime_error("Invalid transfer_details index") past the
  // end; the key-image forms throw what get_transfer_details(key image) throws.
  void freeze(std::size_t idx);
  void thaw(std::size_t idx);
  bool frozen(std::size_t idx) const;
  void freeze(const crypto::key_image& ki);
  void thaw(const crypto::key_image& ki);
  bool frozen(const crypto::key_image& ki) const;
  bool frozen(const transfer_details& td) const;
  // Local.
  // Whether the set spends a frozen output of ours under either key image of an input;
  // std::runtime_error for a set whose sources and inputs do not match.
  bool frozen(const multisig_tx_set& txs) const;
  // Daemon only for time-locked candidates (local clock when it fails): the preferred inputs, maybe none.
  // The first available RingCT output of the account and minor indices that covers
  // needed_money alone, else the least related pair of one subaddress covering it, else
  // nothing. Amounts outside [m_ignore_outputs_below, m_ignore_outputs_above] are passed over.
  std::vector<std::size_t> pick_preferred_rct_inputs(std::uint64_t needed_money, std::uint32_t subaddr_account,
                                                     const std::set<std::uint32_t>& subaddr_indices);
  // Local; raises nothing of its own: how related two owned outputs are.
  // 1.0 same transaction, 0.9 same block, 0.8 adjacent blocks, 0.2 under 10 blocks apart, else 0.0.
  float get_output_relatedness(const transfer_details& td0, const transfer_details& td1) const;
  // Local: the popped index.
  // Removes from unused_indices, and returns, the candidate least related to the selected
  // transfers: among equals the smallest amount (the first of equals) with smallest, else
  // one drawn uniformly from the process random source.
  // REQUIRES: unused_indices not empty (else wallet_internal_error).
  std::size_t pop_best_value_from(const owned_output_list& transfers, std::vector<std::size_t>& unused_indices,
                                  const std::vector<std::size_t>& selected_transfers, bool smallest = false) const;
  std::size_t pop_best_value(std::vector<std::size_t>& unused_indices,
                             const std::vector<std::size_t>& selected_transfers, bool smallest = false) const;
  // Local; raises nothing of its own.
  // Appends the least related candidates until their total reaches needed_money or none
  // are left; returns the total, which may fall short.
  std::uint64_t select_transfers(std::uint64_t needed_money, std::vector<std::size_t> unused_transfers_indices,
                                 std::vector<std::size_t>& selected_transfers) const;
  // Local; raises nothing of its own: with RingCT and at most one input chosen, whether either list holds a
  // RingCT output.
  bool should_pick_a_second_output(bool use_rct, std::size_t n_transfers,
                                   const std::vector<std::size_t>& unused_transfers_indices,
                                   const std::vector<std::size_t>& unused_dust_indices) const;
  // Local; raises nothing of its own.
  // The RingCT entries of the first list, then those of the second.
  std::vector<std::size_t> get_only_rct(const std::vector<std::size_t>& unused_dust_indices,
                                        const std::vector<std::size_t>& unused_transfers_indices) const;
  // Local; raises nothing of its own.
  // Over unspent, unfrozen outputs: 0 for RingCT, else the amount; distinct, ascending.
  std::vector<std::uint64_t> get_unspent_amounts_vector(bool strict) const;
  // Daemon only for time-locked outputs (local clock when it fails); raises nothing of its own for that.
  // Ascending indices of the available outputs without a partial key image that f accepts.
  std::vector<std::size_t> select_available_outputs(const std::function<bool(const transfer_details& td)>& f);
  // Daemon (the output histogram, judged).
  // Available outputs whose amount key (0 for RingCT) the daemon's histogram lists as
  // having at least count outputs (atleast) or not (!atleast); RingCT only with allow_rct.
  // Throws the daemon errors, and error::get_histogram_error for a status other than OK.
  std::vector<std::size_t> select_available_outputs_from_histogram(std::uint64_t count, bool atleast, bool unlocked,
                                                                   bool allow_rct, bool always_send_amounts);
  // Daemon (fork rules and histogram); throws as select_available_outputs_from_histogram.
  // Pre-RingCT outputs too rare on the chain to fill a ring of the smallest size, and the
  // outputs that can; the unmixable ones are frozen by discard_unmixable_outputs.
  std::vector<std::size_t> select_available_unmixable_outputs();
  std::vector<std::size_t> select_available_mixable_outputs();
  // Daemon as above: freezes the unmixable outputs.
  void discard_unmixable_outputs();

  // ---- the check of built transactions and submission (spend/sanity_check.cpp, spend/submit.cpp)
  // Positions in the destination list that pay the fee.
  using unique_index_container = std::set<std::uint32_t>;
  // Local (proofs from the built transactions): true, or throws wallet_internal_error.
  // Proves, with the transactions' own keys, that every destination and the change receive
  // what they should; every failed check throws.
  bool sanity_check(const std::vector<pending_tx>& ptx_vector,
                    const std::vector<zazorededa::tx_destination_entry>& dsts,
                    const unique_index_container& subtract_fee_from_outputs) const;
  // Daemon (the submission, judged): records, stores, then relays; throws tx_rejected, the door's errors,
  // a save error or submit_reply_lost.
  // Records one transaction as pending, stores the wallet (store()), then submits it; a
  // refused one leaves the wallet unchanged. One sent whole whose reply was lost, or answered
  // without a status, stays pending, then error::submit_reply_lost.
  void commit_tx(const pending_tx& ptx);
  // As above, with store_record (which throws when it cannot) in place of store(): the record
  // is durable before the request leaves; after a refusal it runs again so the file forgets
  // the send too. An empty store_record is refused (wallet_internal_error) before anything.
  void commit_tx(const pending_tx& ptx, const std::function<void()>& store_record);
  // In order; the first failure stops, the earlier ones stay submitted and recorded.
  void commit_tx(const std::vector<pending_tx>& ptx_vector);
  // Local; raises nothing of its own.
  // The all-zero hash when the transaction has none or it cannot be decrypted.
  crypto::hash get_payment_id(const pending_tx& ptx) const;


  // ---- planning transactions (spend/transfer_planner.cpp, spend/sweep_planner.cpp)
  // Daemon (fork rules, fees, rings, weight limit; with facts the last questions); throws tools::error.
  // Built, signed transactions paying dsts from one account, not yet sent: as few
  // transactions as the weight limit allows, each sized and priced by trial builds with
  // the device in fake mode and built a last time for real. subaddr_indices empty: every
  // subaddress of the account with a balance. subtract_fee_from_outputs: positions in dsts
  // whose destinations pay the fee. Empty when no owned output survives the filters
  // that the balances do not apply; every failure throws a tools::error class.
  std::vector<pending_tx> create_transactions_2(std::vector<zazorededa::tx_destination_entry> dsts,
                                                std::size_t fake_outputs_count, std::uint32_t priority,
                                                const std::vector<std::uint8_t>& extra, std::uint32_t subaddr_account,
                                                std::set<std::uint32_t> subaddr_indices,
                                                const unique_index_container& subtract_fee_from_outputs = {},
                                                plan_facts* facts = nullptr);
  // Daemon as create_transactions_2; throws tools::error.
  // Sweeps: every spendable output chosen is spent whole, what is left after the fees
  // going to address in outputs equal shares per transaction (differing by at most 1).
  // below 0: no limit. subaddr_indices empty: one subaddress of the account at random,
  // preferring any over subaddress 0.
  std::vector<pending_tx> create_transactions_all(std::uint64_t below, const zazorededa::account_public_address& address,
                                                  bool is_subaddress, std::size_t outputs,
                                                  std::size_t fake_outputs_count, std::uint32_t priority,
                                                  const std::vector<std::uint8_t>& extra, std::uint32_t subaddr_account,
                                                  std::set<std::uint32_t> subaddr_indices, plan_facts* facts = nullptr);
  // Daemon as create_transactions_2; throws tools::error.
  // The one spendable output with key image ki, of any account; empty when there is none.
  std::vector<pending_tx> create_transactions_single(const crypto::key_image& ki,
                                                     const zazorededa::account_public_address& address,
                                                     bool is_subaddress, std::size_t outputs,
                                                     std::size_t fake_outputs_count, std::uint32_t priority,
                                                     const std::vector<std::uint8_t>& extra,
                                                     plan_facts* facts = nullptr);
  // Daemon (histogram, fees, rings); throws tools::error.
  // The outputs too rare on the chain to hide in a ring, back to the main address.
  std::vector<pending_tx> create_unmixable_sweep_transactions();
  // Daemon as create_transactions_2; throws tools::error.
  // The sweep planner behind the three above. rct_without_decoys: RingCT even at 0 decoys.
  std::vector<pending_tx> create_transactions_from(const zazorededa::account_public_address& address,
                                                   bool is_subaddress, std::size_t outputs,
                                                   std::vector<std::size_t> unused_transfers_indices,
                                                   std::vector<std::size_t> unused_dust_indices,
                                                   std::size_t fake_outputs_count, std::uint32_t priority,
                                                   const std::vector<std::uint8_t>& extra, bool rct_without_decoys,
                                                   plan_facts* facts = nullptr);
  // Daemon (connection, height, with want_backlog the pool backlog): fills facts, each failure kept as text.
  // Fills facts for the plan's transactions (its want_backlog as given), the rings' heights
  // from heights: a plan's last daemon questions.
  void note_plan_facts(const std::vector<pending_tx>& ptx_vector, const ring_height_map& heights, plan_facts& facts);
  // While set, get_outs notes there every candidate height the node gives.
  ring_height_map* m_ring_height_record = nullptr;
  // While set, the builders take each input's one-time secret and key image from there,
  // or keep them there: a plan's trial builds and its real build spend the same outputs.
  zazorededa::spent_output_keys* m_plan_spent_keys = nullptr;
  // While set, the builders take each real input's commitment from there, by transfer
  // index, or keep it there; only a plan whose builds run one after another sets it.
  std::map<std::size_t, rct::key>* m_plan_commitments = nullptr;

  // ---- fees, weights, ring sizes and priority (spend/fees.cpp; size estimates in tx_size_estimate.h)
  // Daemon (fork rules, cached); wallet_internal_error when the node proxy cannot answer.
  // Fee algorithm 0 to 3 of the fork rules in force.
  int get_fee_algorithm();
  // Daemon (fork rules, cached); throws error::invalid_priority for a bad algorithm.
  // Priority 0 means the default priority, or 1 (algorithms 0, 1) or 2 (2, 3) when none
  // is set; a priority the algorithm does not define gives 1. fee_algorithm -1: current.
  std::uint64_t get_fee_multiplier(std::uint32_t priority, int fee_algorithm = -1);
  // Daemon (fee estimate, cached); falls back to the fixed fee, so raises nothing of its own for the
  // estimate.
  // The daemon's base fee estimate; 30 per byte or 200000 per kB when it cannot answer.
  std::uint64_t get_dynamic_base_fee_estimate();
  // Daemon (fork rules and fee estimates, cached); wallet_internal_error when the node proxy cannot answer.
  // Per kB before fork 8, per byte from it.
  std::uint64_t get_base_fee();
  // From fork 15 the daemon's level for the priority; when the daemon lists fewer levels
  // its highest one, so no priority pays less than priority 1.
  std::uint64_t get_base_fee(std::uint32_t priority);
  // Daemon (fork rules and the mask, cached).
  // At least 1.
  std::uint64_t get_fee_quantization_mask();
  // Local; raises nothing of its own: the fee of such a transaction.
  static std::uint64_t estimate_fee(bool use_per_byte_fee, bool use_rct, int n_inputs, int mixin, int n_outputs,
                                    std::size_t extra_size, bool bulletproof, bool clsag, bool bulletproof_plus,
                                    bool use_view_tags, std::uint64_t base_fee, std::uint64_t fee_quantization_mask);
  // Daemon (fork rules, cached); throws wallet_internal_error for bad counts.
  // (size, weight) under the current fork rules; ring_size 0 takes the smallest allowed,
  // and one output is estimated as two. Throws wallet_internal_error for bad counts.
  std::pair<std::uint64_t, std::uint64_t> estimate_tx_size_and_weight(bool use_rct, int n_inputs, int ring_size,
                                                                      int n_outputs, std::size_t extra_size);
  // Daemon (fork rules and block weight limit, cached); wallet_internal_error when the node proxy cannot
  // answer.
  std::uint64_t get_upper_transaction_weight_limit();
  // Daemon (fork rules, cached); wallet_internal_error when the node proxy cannot answer.
  // Ring sizes of the fork rules in force; 0 when there is no limit.
  std::uint64_t get_min_ring_size();
  std::uint64_t get_max_ring_size();
  // Daemon (fork rules, cached): the clamped decoy count.
  // Decoys per ring clamped to the allowed ring sizes, with a warning when clamped.
  std::uint64_t adjust_mixin(std::uint64_t mixin);
  // Local; wallet_internal_error off mainnet when segregation is on.
  std::uint64_t get_segregation_fork_height() const;
  // Per (lower, higher) fee per byte: (blocks at the higher fee, blocks at the lower fee)
  // of pool weight that pays at least that much, in blocks of the full reward zone.
  std::vector<std::pair<std::uint64_t, std::uint64_t>>
  // Daemon (pool stats, judged); throws wallet_internal_error for bad levels, get_tx_pool_error and the
  // door's errors.
  estimate_backlog(const std::vector<std::pair<double, double>>& fee_levels);
  // The same for each fee spread over transaction weights from min to max.
  std::vector<std::pair<std::uint64_t, std::uint64_t>>
  estimate_backlog(std::uint64_t min_tx_weight, std::uint64_t max_tx_weight, const std::vector<std::uint64_t>& fees);
  // Daemon (fork rules, fees, pool backlog, block headers); raises nothing of its own.
  // A nonzero priority unchanged; else 1 when the user allows it and neither the pool nor
  // the last blocks are busy, 2 when they are, 0 (default rules) otherwise. Never throws.
  std::uint32_t adjust_priority(std::uint32_t priority);

  // ---- the ring store (spend/rings.cpp)
  // Local: false when the store cannot be opened (then none is open).
  // Closes the open ring store and opens the one in directory (none when empty).
  bool set_ring_database(const std::string& directory);
  std::string get_ring_database() const { return m_ringdb_dir; }
  ringdb* ring_store() const { return m_shared_ringdb.get(); }
  // Local; wallet_internal_error while the secret keys are encrypted: the key of the ring store, cached.
  crypto::chacha_key get_ringdb_key();

  // ---- rings, known-spent outputs and RingCT output counts (spend/rings.cpp, spend/output_distribution.cpp)
  using ringdb_output = ringdb_access::output;
  using keyed_ring = ringdb_access::keyed_ring;
  // Local, except unset_ring of a transaction id below.
  // Ring calls answer false, never throw, with no database open or when it or the key
  // derivation fails. Forms without a key use the cached one; rings read back are absolute.
  bool add_rings(const zazorededa::transaction_prefix& tx);
  bool add_rings(const crypto::chacha_key& key, const zazorededa::transaction_prefix& tx);
  bool remove_rings(const zazorededa::transaction_prefix& tx);
  bool get_ring(const crypto::key_image& key_image, std::vector<std::uint64_t>& outs);
  bool get_ring(const crypto::chacha_key& key, const crypto::key_image& key_image, std::vector<std::uint64_t>& outs);
  bool get_rings(const crypto::chacha_key& key, const std::vector<crypto::key_image>& key_images,
                 std::vector<std::vector<std::uint64_t>>& outs);
  bool set_ring(const crypto::key_image& key_image, const std::vector<std::uint64_t>& outs, bool relative);
  bool set_rings(const std::vector<keyed_ring>& rings, bool relative);
  bool unset_ring(const std::vector<crypto::key_image>& key_images);
  // The rings of a transaction this wallet sent, from its own records; appends to outs.
  bool get_rings(const crypto::hash& txid, std::vector<keyed_ring>& outs);
  // Daemon (the transaction, unjudged); throws wallet_internal_error when it cannot deliver it.
  // Fetches the transaction from the daemon and forgets its inputs' rings. Throws
  // wallet_internal_error when the daemon cannot deliver that transaction.
  bool unset_ring(const crypto::hash& txid);
  bool blackball_output(const ringdb_output& output);
  // add false: the list replaces every mark.
  bool set_blackballed_outputs(const std::vector<ringdb_output>& outputs, bool add = false);
  bool unblackball_output(const ringdb_output& output);
  bool is_output_blackballed(const ringdb_output& output) const;
  // Local; raises nothing of its own: rings are recorded while scanning, so this only marks the scan done
  // (false with force).
  bool find_and_save_rings(bool force = true);
  // Daemon (the output distribution, judged).
  // The daemon's RingCT outputs as running totals per block from start_height; false,
  // outputs untouched, on any failure.
  bool get_rct_distribution(std::uint64_t& start_height, std::vector<std::uint64_t>& distribution);
  // Daemon (the output histogram, judged); throws the door's errors.
  // The chain's RingCT output count; throws the wallet's daemon errors.
  std::uint64_t get_num_rct_outputs();

  // ---- ring members for the inputs of a new transaction (spend/ring_members.cpp)
  using checked_key_set = std::unordered_set<crypto::public_key>;
  // One ring per selected transfer, same order: the real output and fake_outputs_count
  // decoys, sorted by global index. With rct the rings must pass the statistical check,
  // with up to three attempts. Throws wallet exceptions; records nothing when it throws.
  void get_outs(std::vector<std::vector<ring_member_entry>>& outs, const std::vector<std::size_t>& selected_transfers,
  // Daemon (or the light-wallet server; judged): the rings; throws tools::error.
                std::size_t fake_outputs_count, bool rct, checked_key_set& valid_public_keys_cache);
  // One attempt; fills rct_offsets when it is empty and a RingCT input needs it.
  void get_outs(std::vector<std::vector<ring_member_entry>>& outs, const std::vector<std::size_t>& selected_transfers,
                std::size_t fake_outputs_count, std::vector<std::uint64_t>& rct_offsets,
                checked_key_set& valid_public_keys_cache);
  // Local; raises nothing of its own.
  // Offers one candidate to the last ring of outs; false when it is locked, the real one,
  // already there, or has a key or commitment outside the main subgroup.
  bool tx_add_fake_output(std::vector<std::vector<ring_member_entry>>& outs, std::uint64_t global_index,
                          const crypto::public_key& output_public_key, const rct::key& mask, std::uint64_t real_index,
                          bool unlocked, checked_key_set& valid_public_keys_cache) const;

  // ---- building one transaction from chosen outputs (spend/transfer_selected.cpp)
  // Daemon (fork rules, weight limit, and the rings when outs is empty); throws tools::error.
  // One RingCT transaction spending selected_transfers (indices into m_transfers) to dsts
  // with the change back to the spending account; rings are fetched into outs when it is
  // empty and used as given otherwise. ptx is written only when everything succeeded;
  // every failure throws a tools::error class.
  void transfer_selected_rct(std::vector<zazorededa::tx_destination_entry> dsts,
                             const std::vector<std::uint64_t>& selected_transfers, std::size_t fake_outputs_count,
                             std::vector<std::vector<ring_member_entry>>& outs,
                             checked_key_set& valid_public_keys_cache, std::uint64_t fee,
                             const std::vector<std::uint8_t>& extra, zazorededa::transaction& tx, pending_tx& ptx,
                             const rct::RCTConfig& rct_config, bool use_view_tags);
  // The same for outputs with public amounts: version 1 ring signatures, amounts split
  // into decimal digits by destination_split_strategy, change dust handled by dust_policy.
  // Only the instance over detail::split_strategy_fn exists.
  template <typename T>
  // Daemon as transfer_selected_rct; throws tools::error.
  void transfer_selected(const std::vector<zazorededa::tx_destination_entry>& dsts,
                         const std::vector<std::uint64_t>& selected_transfers, std::size_t fake_outputs_count,
                         std::vector<std::vector<ring_member_entry>>& outs,
                         checked_key_set& valid_public_keys_cache, std::uint64_t fee,
                         const std::vector<std::uint8_t>& extra, T destination_split_strategy,
                         const tx_dust_policy& dust_policy, zazorededa::transaction& tx, pending_tx& ptx,
                         bool use_view_tags);

private:
  // ---- sending (spend/submit.cpp)
  // What recording a send changed, so that a refused send can be taken back whole.
  // (spend/send_records.h)
  struct sent_record_undo;
  // Local; raises nothing of its own.
  // Records ptx in memory as a pending outgoing transfer: the entry, its keys, the spent
  // marks of its inputs (their nonces moved out); what it replaced goes into undo.
  void record_sent_tx(const pending_tx& ptx, sent_record_undo& undo);
  // Local; raises nothing of its own.
  // Puts back what record_sent_tx changed.
  void unrecord_sent_tx(const pending_tx& ptx, sent_record_undo& undo);
  // Daemon (or the light-wallet server), the submission itself.
  // Sends ptx to the daemon or light-wallet server; true when the request went out whole
  // and no answer of the daemon came back. Throws on a refusal or a failed connection.
  bool relay_tx(const pending_tx& ptx);
  // ---- the key images of a built transaction (spend/transfer_selected.cpp)
  // Local.
  // "<key image> " per input, in input order; refuses an input that spends no output.
  static std::string key_image_list_of(const zazorededa::transaction& tx);


public:
  // ======== sync/: following the chain

  // ---- the restore height by date (sync/restore_date.cpp)
  // Daemon (connection, height and block headers, judged).
  // The height of a block near the start of the given local day, found by bisection over
  // the daemon's chain. Throws std::runtime_error with a message for the user.
  std::uint64_t get_blockchain_height_by_date(std::uint16_t year, std::uint8_t month, std::uint8_t day);

  // ---- background synchronisation (sync/background_sync.cpp)
  // Local: the type set, its keys file and cache written; throws tools::error.
  void setup_background_sync(BackgroundSyncType type, const orvik::wipeable_string& wallet_password,
                             const boost::optional<orvik::wipeable_string>& background_cache_password);
  void write_background_sync_wallet(const orvik::wipeable_string& wallet_password,
                                    const orvik::wipeable_string& background_cache_password);
  // Local; throws tools::error.
  void start_background_sync();
  // Local: the full wallet back, the background cache applied; throws tools::error.
  // An all-zero spend key means none was given.
  void stop_background_sync(const orvik::wipeable_string& wallet_password,
                            const crypto::secret_key& spend_secret_key = crypto::null_skey);
  // Local; raises nothing of its own.
  void reset_background_sync_data(background_sync_data_t& background_sync_data) const;
  // Local; throws a save error or wallet_internal_error when the file cannot be written.
  void store_background_keys(const crypto::chacha_key& custom_background_key);
  void store_background_cache(const crypto::chacha_key& custom_background_key, bool do_reset_background_sync_data);
  // Local; throws tools::error. process_background_cache too.
  void process_background_cache_on_open();
  void process_background_cache(const background_sync_data_t& background_sync_data,
                                const hashchain& background_synced_chain, std::uint64_t last_block_reward);
  BackgroundSyncType background_sync_type() const { return m_background_sync_type; }
  bool is_background_syncing() const { return m_background_syncing; }
  bool is_background_wallet() const { return m_is_background_wallet; }
  const background_sync_data_t& background_sync_state() const { return m_background_sync_state; }

  // ---- spent state, output scanning and transaction processing (sync/scan.cpp, sync/scan_outputs.cpp,
  // sync/scan_process.cpp)
  using tx_scan_info_t = scan_records::tx_scan_info_t;
  using is_out_data = scan_records::is_out_data;
  using tx_cache_data = scan_records::tx_cache_data;
  // (amount class, global output index) -> index into the owned outputs.
  using output_tracker_map = std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t>;

  // Local; throws on failure, leaving nothing recorded for the transaction.
  // Learns what one transaction means for the wallet: received outputs, spends, outgoing
  // and payment records. Throws on failure; a failed transaction has recorded nothing.
  void process_new_transaction(const crypto::hash& txid, const zazorededa::transaction& tx,
                               const std::vector<std::uint64_t>& o_indices, std::uint64_t height,
                               std::uint8_t block_version, std::uint64_t timestamp, bool miner_tx, bool pool,
                               bool double_spend_seen, const tx_cache_data& tx_cache_data,
                               output_tracker_map* output_tracker_cache = nullptr, bool ignore_callbacks = false);

  // Local; the rest of this group too.
  // Spent state of owned outputs (sync/scan.cpp). Strict: a spend seen only in the
  // pool (height 0) does not count. The index forms throw std::runtime_error past the end.
  bool is_spent(const transfer_details& td, bool strict = true) const;
  bool is_spent(std::uint64_t idx, bool strict = true) const;
  void set_spent(std::uint64_t idx, std::uint64_t height);
  void set_unspent(std::uint64_t idx);
  bool spends_one_of_ours(const zazorededa::transaction& tx) const;
  bool should_skip_block(const zazorededa::block& b, std::uint64_t height) const;
  bool has_unknown_key_images() const;
  // Digest of the owned outputs (all, or the first count), by which a rescan checks that
  // they did not change meanwhile; returns how many were hashed.
  void hash_m_transfer(const transfer_details& td, crypto::hash& hash) const;
  std::uint64_t hash_m_transfers(boost::optional<std::uint64_t> count, crypto::hash& hash) const;

  // Output scanning (sync/scan_outputs.cpp).
  void check_acc_out_precomp(const zazorededa::tx_out& o, const crypto::key_derivation& derivation,
                             const std::vector<crypto::key_derivation>& additional_derivations, std::size_t i,
                             tx_scan_info_t& tx_scan_info) const;
  void check_acc_out_precomp(const zazorededa::tx_out& o, const crypto::key_derivation& derivation,
                             const std::vector<crypto::key_derivation>& additional_derivations, std::size_t i,
                             const is_out_data* is_out_data, tx_scan_info_t& tx_scan_info) const;
  void check_acc_out_precomp_once(const zazorededa::tx_out& o, const crypto::key_derivation& derivation,
                                  const std::vector<crypto::key_derivation>& additional_derivations, std::size_t i,
                                  const is_out_data* is_out_data, tx_scan_info_t& tx_scan_info,
                                  bool& already_seen) const;
  // Local, but may ask the receiver for the password; throws password_needed, or wallet_internal_error on a
  // bad output.
  void scan_output(const zazorededa::transaction& tx, bool miner_tx, const crypto::public_key& tx_pub_key,
                   std::size_t i, tx_scan_info_t& tx_scan_info, int& received_count,
                   scan_records::subaddress_amounts& tx_money_got_in_outs,
                   std::vector<std::size_t>& outs, bool pool,
                   const std::vector<scan_records::owned_output_keys>* owned = nullptr);
  // Local; raises nothing of its own.
  // Records or refreshes the confirmed outgoing transfer txid.
  void process_outgoing(const crypto::hash& txid, const zazorededa::transaction& tx, std::uint64_t height,
                        std::uint64_t timestamp, std::uint64_t spent, std::uint64_t received,
                        std::uint32_t subaddr_account, const std::set<std::uint32_t>& subaddr_indices);

  // ---- pool view, unconfirmed transfers, entry decoding and queries (sync/pool_entries.cpp,
  // Local; raises nothing of its own.
  // sync/pool_unconfirmed.cpp, sync/pool_queries.cpp, sync/pool_tracking.cpp, sync/pool_processing.cpp)
  // One "/gettransactions" entry as a transaction and its id, from any of the daemon's
  // three hex forms; false (with an error line unless the entry holds nothing usable)
  // when it cannot be decoded or claims an id other than its data gives.
  static bool get_pruned_tx(const zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry& entry, zazorededa::transaction& tx,
                            crypto::hash& tx_hash);
  // The same, also refusing (with an error line) an entry whose id is not among those
  // asked for: a daemon must not slip in a transaction nobody requested.
  static bool get_pruned_tx(const zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry& entry,
                            const std::unordered_set<crypto::hash>& asked, zazorededa::transaction& tx,
                            crypto::hash& tx_hash);

  // Local; raises nothing of its own. The two below too.
  // Unconfirmed outgoing transfers: recorded when sent (or found spending ours in the
  // pool), moved between pending, in pool and failed by the pool updates, and turned into
  // confirmed transfers when mined.
  void add_unconfirmed_tx(const crypto::hash& txid, const zazorededa::transaction& tx, std::uint64_t inputs_amount,
                          const std::vector<zazorededa::tx_destination_entry>& destinations,
                          const crypto::hash& payment_id, std::uint64_t change, std::uint32_t subaddr_account,
                          const std::set<std::uint32_t>& subaddr_indices);
  // after_refresh: the chain was just brought up to date, so a transfer long missing from
  // the pool may be judged failed.
  void process_unconfirmed_transfer(bool is_incremental, const crypto::hash& txid,
                                    unconfirmed_transfer_details& record, bool is_in_pool,
                                    std::chrono::system_clock::time_point now, bool after_refresh);
  void process_unconfirmed(const crypto::hash& txid, const zazorededa::transaction& tx, std::uint64_t height);

  // Local; raises nothing of its own. The queries below too, but get_transfer_details.
  // Queries. The list forms append copies in the container's order; heights pass when
  // min < height <= max; an account, when given, must match; a non-empty set of minor
  // indices must meet the record's.
  void get_payments(const crypto::hash& payment_id, std::list<payment_details>& payments, std::uint64_t min_height = 0,
                    const boost::optional<std::uint32_t>& subaddr_account = boost::none,
                    const std::set<std::uint32_t>& subaddr_indices = {}) const;
  void get_payments(std::list<std::pair<crypto::hash, payment_details>>& payments, std::uint64_t min_height,
                    std::uint64_t max_height = std::numeric_limits<std::uint64_t>::max(),
                    const boost::optional<std::uint32_t>& subaddr_account = boost::none,
                    const std::set<std::uint32_t>& subaddr_indices = {}) const;
  void get_payments_out(std::list<std::pair<crypto::hash, confirmed_transfer_details>>& confirmed_payments,
                        std::uint64_t min_height, std::uint64_t max_height = std::numeric_limits<std::uint64_t>::max(),
                        const boost::optional<std::uint32_t>& subaddr_account = boost::none,
                        const std::set<std::uint32_t>& subaddr_indices = {}) const;
  void get_unconfirmed_payments_out(std::list<std::pair<crypto::hash, unconfirmed_transfer_details>>& unconfirmed_payments,
                                    const boost::optional<std::uint32_t>& subaddr_account = boost::none,
                                    const std::set<std::uint32_t>& subaddr_indices = {}) const;
  void get_unconfirmed_payments(std::list<std::pair<crypto::hash, pool_payment_details>>& unconfirmed_payments,
                                const boost::optional<std::uint32_t>& subaddr_account = boost::none,
                                const std::set<std::uint32_t>& subaddr_indices = {}) const;
  void get_transfers(owned_output_list& incoming_transfers) const;
  // Local; wallet_internal_error past the end; by key image std::runtime_error when absent.
  const transfer_details& get_transfer_details(std::size_t idx) const;
  std::size_t get_transfer_details(const crypto::key_image& ki) const;

  // Daemon (the pool and its transactions, judged); throws the door's errors.
  // Pool tracking. A pool transaction travels as (transaction, id, double spend seen as
  // the daemon reports it). after_refresh: as for the unconfirmed transfers, and only
  // then may payments that left the pool be dropped.
  void update_pool_state(std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>>& out_txs,
                         bool after_refresh = false, bool allow_incremental = false);
  // Daemon as update_pool_state.
  void update_pool_state_by_pool_query(std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>>& out_txs,
                                       bool after_refresh = false);
  // Daemon (the added transactions).
  // For a reply whose pool_info_extent is not 0.
  void process_pool_info_extent(const zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::response& res,
                                std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>>& out_txs,
                                bool after_refresh);
  void update_pool_state_from_pool_data(
    bool is_incremental, const std::vector<crypto::hash>& removed_pool_txids,
    const std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>>& added_pool_txs,
    std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>>& out_txs, bool after_refresh);
  // Local; raises nothing of its own. The two below too.
  // Whether a pool transaction is new to us and worth fetching and processing.
  bool accept_pool_tx_for_processing(const crypto::hash& txid,
                                     const std::unordered_set<crypto::hash>& pool_payment_txids);
  // Drops the pool payments of the listed transactions (remove_listed) or of all others.
  void remove_obsolete_pool_txs(const std::unordered_set<crypto::hash>& txids, bool remove_listed);
  void remove_obsolete_pool_txs(const std::vector<crypto::hash>& txids, bool remove_listed);
  // Local; throws as process_new_transaction.
  void process_pool_state(const std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>>& txs);
  // Local; raises nothing of its own.
  // Records a pool payment, replacing the one of the same transaction and subaddress;
  // true when it is new. For the transaction processing too.
  static bool emplace_or_replace(pool_payment_container& container, const crypto::hash& payment_id,
                                 const pool_payment_details& pd);

  // ---- hash chain, reorganisation, fast sync and block download (sync/chain_genesis.cpp,
  // sync/chain_genesis_scan.cpp, sync/chain_reorg.cpp, sync/chain_fast_sync.cpp, sync/chain_download.cpp)
  // One downloaded block after parsing, parallel to the batch's block entries.
  struct parsed_block
  {
    crypto::hash hash{};
    zazorededa::block block;
    // Unprunable parts only, in the order of the entry's blobs.
    std::vector<zazorededa::transaction> txes;
    // One index list per transaction, the miner transaction's first.
    zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::block_output_indices o_indices;
    bool error = false;
  };

  // What undoing the blocks above a height removed.
  struct detached_blockchain_data
  {
    // The removed ids in height order from index 0; its genesis id is the first removed.
    hashchain detached_blockchain;
    std::uint64_t original_chain_size = 0;
    std::unordered_set<crypto::hash> detached_tx_hashes;
    std::unordered_map<crypto::hash, std::vector<zazorededa::tx_destination_entry>> detached_confirmed_txs_dests;
  };

  // Local; throws as process_new_transaction.
  void scan_genesis_transaction_if_owned();
  // Local; raises nothing of its own.
  exported_hashchain export_blockchain() const;
  // Local; throws what check_genesis throws for another network's chain, keeping its own.
  // Checks the genesis id before anything of the chain is replaced.
  void import_blockchain(const exported_hashchain& bc);

  // Local; wallet_internal_error when its indexes miss a detached output.
  detached_blockchain_data detach_blockchain(std::uint64_t height, output_tracker_map* output_tracker_cache = nullptr);
  void handle_reorg(std::uint64_t height, output_tracker_map* output_tracker_cache = nullptr);

  // Local; raises nothing of its own.
  // Sparse history newest first, the genesis id last. granularity must not be 0.
  void get_short_chain_history(std::list<crypto::hash>& short_chain_history, std::uint64_t granularity = 1) const;
  // Daemon (the blocks, judged); throws the door's errors.
  void pull_blocks(bool first, bool incremental_pool_info, std::uint64_t start_height,
                   std::uint64_t& blocks_start_height, const std::list<crypto::hash>& short_chain_history,
                   std::vector<zazorededa::block_complete_entry>& blocks,
                   std::vector<zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::block_output_indices>& o_indices,
                   std::uint64_t& node_height);
  // Daemon as pull_blocks; failures come back in error and exception.
  // Runs on the compute pool; never throws: failures set error, a caught exception lands in exception.
  void pull_and_parse_next_blocks(bool first, bool incremental_pool_info, std::uint64_t start_height,
                                  std::uint64_t& blocks_start_height, std::list<crypto::hash>& short_chain_history,
                                  const std::vector<zazorededa::block_complete_entry>& prev_blocks,
                                  const std::vector<parsed_block>& prev_parsed_blocks,
                                  std::vector<zazorededa::block_complete_entry>& blocks,
                                  std::vector<parsed_block>& parsed_blocks, bool& last, bool& error,
                                  std::exception_ptr& exception);
  // Local; raises nothing of its own.
  static void parse_block_round(const zazorededa::blobdata& blob, zazorededa::block& bl, crypto::hash& bl_id,
                                bool& error);
  // Daemon (block ids, judged); throws the door's errors.
  void fast_refresh(std::uint64_t stop_height, std::uint64_t& blocks_start_height,
                    std::list<crypto::hash>& short_chain_history, bool force = false);
  // Daemon (block ids, judged); throws the door's errors.
  void pull_hashes(std::uint64_t start_height, std::uint64_t& blocks_start_height,
                   const std::list<crypto::hash>& short_chain_history, std::vector<crypto::hash>& hashes);

  // ---- balances and unlock rules (sync/balance.cpp)
  // Unlocked amount with (blocks to unlock, seconds to unlock), per minor index.
  using unlocked_entry = std::pair<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>>;
  // Daemon (cached).
  // The network time the daemon reports; throws wallet_internal_error when it gives none.
  std::uint64_t get_daemon_adjusted_time();
  // Daemon only for a timestamp (local clock when it fails); raises nothing of its own. is_transfer_unlocked
  // too.
  // Unlock times below 500000000 are heights, the rest Unix timestamps; a timestamp is
  // asked of the daemon, with the local clock when that fails. block_height is unused.
  bool is_tx_spendtime_unlocked(std::uint64_t unlock_time, std::uint64_t block_height);
  // The spend-time test, then at least 10 blocks on top of block_height.
  bool is_transfer_unlocked(std::uint64_t unlock_time, std::uint64_t block_height);
  bool is_transfer_unlocked(const transfer_details& td);
  // Local; raises nothing of its own. balance and balance_all too.
  // Strict: a spend counts only once mined, and nothing in the pool is added. Not strict:
  // pool spends count, and pending change, payments to ourselves and pool payments add.
  std::map<std::uint32_t, std::uint64_t> balance_per_subaddress(std::uint32_t index_major, bool strict) const;
  std::uint64_t balance(std::uint32_t index_major, bool strict) const;
  std::uint64_t balance_all(bool strict) const;
  // Daemon only for timestamps, as is_tx_spendtime_unlocked; raises nothing of its own.
  // Owned outputs only, never the pool; the waits are the largest of each kind. Null
  // out-parameters are skipped.
  std::map<std::uint32_t, unlocked_entry> unlocked_balance_per_subaddress(std::uint32_t index_major, bool strict);
  std::uint64_t unlocked_balance(std::uint32_t index_major, bool strict, std::uint64_t* blocks_to_unlock = nullptr,
                                 std::uint64_t* time_to_unlock = nullptr);
  std::uint64_t unlocked_balance_all(bool strict, std::uint64_t* blocks_to_unlock = nullptr,
                                     std::uint64_t* time_to_unlock = nullptr);
  // Local; raises nothing of its own.
  // A multisig wallet with an output whose key image still needs the co-signers' part.
  bool has_multisig_partial_key_images() const;

  // ---- payment history handed whole between engines (sync/payment_history.cpp)
  // Local; raises nothing of its own. The two imports too.
  // The records move as they are: nothing is checked against the owned outputs, and the
  // caller saves the wallet afterwards if it wants them kept.
  payment_container export_payments() const;
  // Replaces every incoming payment; several under one id all stay.
  void import_payments(const payment_container& payments);
  // Replaces every confirmed outgoing transfer; a txid met again later keeps its first record.
  void import_payments_out(const std::list<std::pair<crypto::hash, confirmed_transfer_details>>& confirmed_payments);

  // ---- refresh pipeline and driver (sync/refresh_pipeline.cpp, sync/refresh.cpp)
  // Daemon (block ids, blocks, pool, judged); throws the door's and the processing's errors.
  // Brings the wallet up to the daemon's top: block ids only below the scan start, then
  // batches downloaded while the previous one is scanned, then the pool. blocks_received
  // counts the blocks appended to the hash chain; the loop stops once it reaches
  // block_limit. Throws what ended the refresh; what was scanned before stays.
  void refresh(bool trusted_daemon, std::uint64_t start_height, std::uint64_t& blocks_received, bool& money_received,
               bool process_pool = true, bool incremental_pool_info = true,
               std::uint64_t block_limit = std::numeric_limits<std::uint64_t>::max());
  void refresh(bool trusted_daemon, std::uint64_t start_height, std::uint64_t& blocks_received);
  void refresh(bool trusted_daemon);
  // Never throws: ok (and the result) false when the refresh failed.
  bool refresh(bool trusted_daemon, std::uint64_t& blocks_received, bool& money_received, bool& ok);

  // ---- rescans and targeted scan (sync/rescan.cpp, sync/rescan_tx.cpp)
  // Daemon through refresh when refresh is true; throws what refresh throws.
  // Scans the chain again from the genesis block. hard also drops what only the wallet
  // knew (sent transactions' keys, subaddress labels); keep_key_images puts the known key
  // images back when the rescan found the same outputs. Without refresh the caller
  // refreshes and then calls finish_rescan_bc_keep_key_images itself.
  void rescan_blockchain(bool hard, bool refresh = true, bool keep_key_images = false);
  // Local.
  void clear_soft(bool keep_key_images = false);
  // Local; wallet_internal_error when the outputs changed meanwhile.
  void finish_rescan_bc_keep_key_images(std::uint64_t transfer_height, const crypto::hash& hash);
  // Daemon (spent key images, judged); throws the door's errors before any mark changes.
  // Corrects the spent marks of outputs with known key images from the daemon's view;
  // every batch is asked before any mark changes.
  void rescan_spent();
  std::size_t get_num_transfer_details() const { return m_transfers.size(); }

  // One transaction fetched by id, with the id its data gives.
  struct process_tx_entry_t
  {
    zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry tx_entry;
    zazorededa::transaction tx;
    crypto::hash tx_hash{};
  };
  // Fetched transactions (sync/rescan_tx.h).
  struct tx_entry_data;
  // Daemon (the transactions, headers, maybe a refresh; judged); throws tools::error.
  // Processes the given transactions in chain order, with the wallet's own from the
  // lowest of them up; above the wallet's chain it moves the scan start past them and
  // refreshes.
  void scan_tx(const std::unordered_set<crypto::hash>& txids);
  // Daemon (the transactions, judged); throws the door's errors.
  tx_entry_data get_tx_entries(const std::unordered_set<crypto::hash>& txids);
  // Daemon (block headers of the mined ones, judged); throws the door's errors.
  void sort_scan_tx_entries(std::vector<process_tx_entry_t>& unsorted_tx_entries);
  // Local; throws as process_new_transaction.
  void process_scan_txs(const tx_entry_data& txs_to_scan, const tx_entry_data& txs_to_reprocess,
                        const std::unordered_set<crypto::hash>& tx_hashes_to_reprocess, detached_blockchain_data& dbd);
  // Local; raises nothing of its own.
  // Gives confirmed outgoing transfers re-created since a failed targeted scan the
  // destinations that scan had to take off them.
  void restore_detached_destinations();

private:
  // ---- spent state, scanning and processing (sync/scan_process.cpp)
  // Local.
  // Stores the rings of a mined spend in the ring database; failures only warn.
  void record_rings(const zazorededa::transaction& tx);
  // The steps of process_new_transaction (sync/scan_process.cpp), over the state of one
  // transaction. Every step before record_receipts only reads the wallet.
  struct new_tx_scan;
  struct tx_key_scan;
  // Local, as every step of process_new_transaction below; they throw what it throws.
  // The outputs paid with the pk_index-th transaction key, matched and decided; false when
  // the transaction has no such key.
  bool scan_outputs_of_tx_key(new_tx_scan& s, std::size_t pk_index);
  // The derivations of the current transaction key (and, for the first, the additional keys).
  void derive_tx_key(new_tx_scan& s, tx_key_scan& k, std::size_t pk_index);
  // Tests the outputs against the key's derivations and scans those that are ours; throws on a failed lookup.
  void match_tx_key_outputs(new_tx_scan& s, tx_key_scan& k);
  // Decides what output o adds: a new owned output, a replacement or nothing (a duplicate key).
  void decide_receipt(new_tx_scan& s, std::size_t pk_index, std::size_t o);
  // The inputs that spend owned outputs, and the ring members to track; marks nothing.
  void find_owned_spends(new_tx_scan& s);
  // The fee, the change back to the spending account and the payments left over.
  void work_out_fee_and_payments(new_tx_scan& s);
  // The payment id in the extra nonce, decrypted or dropped as the block version says.
  void find_payment_id(new_tx_scan& s);
  // Throws when the receipts and the payments with the change do not add up.
  void check_amounts_received(const new_tx_scan& s) const;
  // Keeps the transaction for the full wallet's later look, once.
  void add_background_record(new_tx_scan& s, const char* what);
  // Writes the decided receipts into the owned outputs, in order.
  void record_receipts(new_tx_scan& s);
  // Adds the n-th receipt as a new owned output; returns its index.
  std::size_t record_new_output(new_tx_scan& s, std::size_t n, bool rct_flag);
  // Writes the n-th receipt over the owned output idx it replaces.
  void record_replaced_output(new_tx_scan& s, std::size_t n, bool rct_flag, std::size_t idx);
  // Marks the found spends and the tracked ring uses, input by input.
  void record_spends_and_uses(new_tx_scan& s);
  // The outgoing record of a transaction that spends owned outputs: unconfirmed in the pool, else confirmed.
  void record_outgoing(new_tx_scan& s);
  // The incoming payment records; a pool transaction whose payments were all known notifies nobody.
  void record_payments(new_tx_scan& s);

  // ---- pool view and unconfirmed transfers (sync/pool_unconfirmed.cpp, sync/pool_tracking.cpp)
  // Local, as the two below.
  // The time the pool updates judge against: the injected clock when there is one, else
  // the system clock at its full precision.
  std::chrono::system_clock::time_point pool_clock_now() const;
  // Marks the owned outputs that the record's key inputs spend as spent in the pool or
  // as unspent, logging each one that changes.
  void reset_unconfirmed_inputs(const unconfirmed_transfer_details& record, bool spent);
  // Daemon (node proxy); raises nothing of its own.
  // Fetches pool transactions by id, 100 to a request, appending what each answer gives.
  void fetch_pool_txs(const std::vector<crypto::hash>& txids,
                      std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>>& txs);
  // added_ids: the ids the daemon listed as added (for a full extent, the whole pool).
  void update_pool_state_from_pool_data(
    bool is_incremental, const std::vector<crypto::hash>& removed_pool_txids,
    const std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>>& added_pool_txs,
    const std::unordered_set<crypto::hash>& added_ids,
    std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>>& out_txs, bool after_refresh);

  // ---- hash chain, reorganisation and download (sync/chain_genesis_scan.cpp, sync/chain_download.cpp)
  // Local; throws as process_new_transaction.
  // The genesis miner transaction through the transaction processing.
  void scan_genesis_miner_tx(const zazorededa::block& genesis);
  // Daemon only when the reply held no pool changes (a pool query).
  // The pool changes of a first download: to the pool view, or a pool query when the daemon sent none.
  void take_download_pool_info(const zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::response& res);

  // ---- refresh pipeline and driver (sync/refresh_pipeline.cpp, sync/refresh.cpp)
  // Local, as every step of a batch below (the pool tasks too); the block steps throw as
  // process_new_transaction.
  // One batch: caches filled on the compute pool, then block by block on this thread.
  void process_parsed_blocks(std::uint64_t start_height, const std::vector<zazorededa::block_complete_entry>& blocks,
                             const std::vector<parsed_block>& parsed_blocks, std::uint64_t& blocks_added,
                             output_tracker_map* output_tracker_cache);
  // The steps of process_parsed_blocks (sync/refresh_pipeline.cpp), over the state of one batch.
  struct block_batch_scan;
  // First stage: every transaction's extra fields and keys into its cache, on the pool.
  void cache_batch_tx_extras(block_batch_scan& b);
  // Third stage: every output of the batch tested against the subaddress table, on the pool.
  void match_batch_outputs(block_batch_scan& b);
  // The outputs of blocks from version 15 on, matched a batch of transactions per task.
  void match_outputs_in_batches(block_batch_scan& b, const zazorededa::subaddress_table& subaddresses);
  // Fourth stage: the one-time keys of the matched outputs, where the wallet may make them now.
  void make_batch_output_keys(block_batch_scan& b);
  // The sequential pass: each new block processed, a split handled, on this thread.
  void apply_batch_blocks(block_batch_scan& b, std::uint64_t& blocks_added);
  // Matches the blocks after block again when it widened the subaddress table.
  void rematch_after_block(block_batch_scan& b, std::size_t block, std::size_t& matched_table_size);
  // One block; tx_cache_data_offset is the number of its miner transaction in the batch.
  void process_new_blockchain_entry(const zazorededa::block& b, const zazorededa::block_complete_entry& bche,
                                    const parsed_block& parsed_block, const crypto::hash& bl_id, std::uint64_t height,
                                    const std::vector<tx_cache_data>& tx_cache_data, std::size_t tx_cache_data_offset,
                                    output_tracker_map* output_tracker_cache);
  void cache_tx_data(const zazorededa::transaction& tx, const crypto::hash& txid, tx_cache_data& tx_cache_data) const;
  // Tests outputs 0 .. n_vouts - 1 against the subaddress table; writes only entry's slots.
  void match_tx_outputs(const zazorededa::transaction& tx, std::size_t n_vouts, tx_cache_data& entry,
                        const zazorededa::subaddress_table& subaddresses) const;
  // Every count of a block the processing relies on, before any transaction is processed.
  void check_block_counts(const zazorededa::block& b, const zazorededa::block_complete_entry& bche,
                          const parsed_block& parsed_block) const;
  // False only when no transaction of the block can touch the wallet's records.
  bool block_may_change_wallet(const zazorededa::block& b, const parsed_block& parsed_block,
                               const std::vector<tx_cache_data>& tx_cache_data, std::size_t tx_cache_data_offset) const;
  // Starts noting what the block changes (m_block_undo points at the log until it goes).
  std::unique_ptr<block_undo_log> start_block_undo_log();
  // Takes back every change the log noted: the records are as they were before the block.
  void undo_block(block_undo_log& log, output_tracker_map* output_tracker_cache);
  // (amount class, global index) of every owned output; the class is 0 for RingCT outputs.
  std::shared_ptr<output_tracker_map> create_output_tracker_cache() const;
  // Daemon (block ids, judged); always throws.
  // The daemon's batch starts outside the hash chain: ids below its offset fetched again,
  // the held ones put back; always ends by throwing, which costs the refresh one retry.
  [[noreturn]] void rebuild_hashchain_for_refresh(std::uint64_t& blocks_start_height,
                                                  std::list<crypto::hash>& short_chain_history);
  // Local.
  // The steps of refresh (sync/refresh.cpp).
  // A first refresh of this object starts from an empty pool view.
  void reset_pool_view_for_first_refresh();
  // Daemon (block ids, judged).
  // A start above the hash chain: the ids up to it fetched without their blocks, the history made again.
  void skip_to_refresh_start(std::uint64_t start_height, std::uint64_t granularity,
                             std::uint64_t& blocks_start_height, std::list<crypto::hash>& short_chain_history);
  // Local but for the time-locked outputs of the closing balance line.
  // After the downloads: the pending pool transactions, the first-refresh marks, the closing log line.
  void finish_refresh(bool process_pool, std::uint64_t blocks_received);
  // Whether a refresh of this object ran to its end; the first one resets the pool view.
  bool m_refreshed_once = false;

  // ---- spent state from the daemon, for rescan_spent and the key image import (sync/rescan.cpp)
  // An output the daemon reports spent in the chain, by the key image it has once stored;
  // newly_counted when the wallet counted it unspent until now.
  struct found_spend
  {
    std::size_t position = 0;
    crypto::key_image key_image{};
    bool newly_counted = false;
  };
  // Daemon (the spending transactions, judged).
  // Block height and time of each of the wallet's pending transactions that spend found
  // outputs and are mined; asks the daemon, changes nothing, throws on a failed request.
  std::unordered_map<crypto::hash, std::pair<std::uint64_t, std::uint64_t>>
  find_mined_pending_spenders(const std::vector<found_spend>& found);
  // Gives every found spend no history row covers one: a mined pending transaction becomes
  // confirmed at its block, under its id; a newly counted spend with no known spender goes
  // to the one row under the all-zero id. Cannot fail.
  void record_found_spends(const std::vector<found_spend>& found,
                           const std::unordered_map<crypto::hash, std::pair<std::uint64_t, std::uint64_t>>& mined);

  // ---- rescans and targeted scan (sync/rescan_tx.cpp)
  // Local; raises nothing of its own.
  // The ids of the transactions detach_blockchain(height) would remove.
  std::unordered_set<crypto::hash> tx_hashes_detached_at(std::uint64_t height) const;
  // Daemon (block headers, judged, as sort_scan_tx_entries).
  std::vector<process_tx_entry_t> ordered_scan_entries(const tx_entry_data& txs_to_scan,
                                                       const tx_entry_data& txs_to_reprocess);
  // Local; throws as process_new_transaction.
  void process_ordered_scan_txs(const std::vector<process_tx_entry_t>& ordered, std::size_t reprocess_count,
                                const std::unordered_set<crypto::hash>& tx_hashes_to_reprocess,
                                detached_blockchain_data& dbd);
  // Destinations of confirmed outgoing transfers that a failed targeted scan detached,
  // waiting for their records to be re-created (only the wallet knew them).
  std::unordered_map<crypto::hash, std::vector<zazorededa::tx_destination_entry>> m_kept_detached_dests;

  // ---- background synchronisation (sync/background_sync.cpp)
  // Local; raises nothing of its own. verify_spend_key too.
  std::uint64_t current_chain_height() const;
  bool verify_spend_key(const crypto::secret_key& spend_key) const;

public:
  // ======== proofs/: signatures, transaction keys and proofs

  // ---- message signatures (proofs/message_signatures.cpp)
  using message_signature_type_t = tools::message_signature_type_t;
  static constexpr message_signature_type_t sign_with_spend_key = tools::sign_with_spend_key;
  static constexpr message_signature_type_t sign_with_view_key = tools::sign_with_view_key;
  // The value-initialised record means not valid.
  struct message_signature_result_t
  {
    bool valid = false;
    std::uint32_t version = 0;
    bool legacy = false;
    message_signature_type_t type = sign_with_spend_key;
  };
  // Local.
  // A "SigV2" text by the chosen key of the main address (0, 0) or of a subaddress; the
  // caller keeps the keys readable. Throws std::runtime_error on any other type.
  std::string sign(const std::string& message, message_signature_type_t type,
                   zazorededa::subaddress_index index = {0, 0}) const;
  // Local; raises nothing of its own.
  // Never throws on a malformed text: it gives the not-valid record.
  message_signature_result_t verify(const std::string& message, const zazorededa::account_public_address& address,
                                    const std::string& signature) const;
  // Local; raises nothing of its own.
  // A "SigMultisigPkV1" text against one key.
  bool verify_with_public_key(const std::string& message, const crypto::public_key& public_key,
                              const std::string& signature) const;

  // ---- transaction keys (proofs/tx_keys.cpp)
  // Local; raises nothing of its own.
  // The keys of a transaction the wallet sent, from its tables; false when absent or the
  // stored key is all zero.
  bool get_tx_key_cached(const crypto::hash& txid, crypto::secret_key& tx_key,
                         std::vector<crypto::secret_key>& additional_tx_keys) const;
  // Daemon only for a cold device's record that lacks the prefix hash (the transaction, judged).
  // The same, then a cold-signing device's own record of the transaction.
  bool get_tx_key(const crypto::hash& txid, crypto::secret_key& tx_key,
                  std::vector<crypto::secret_key>& additional_tx_keys);
  // Daemon (the transaction, judged).
  // Stores keys of a transaction sent elsewhere once the chain's copy agrees with them;
  // throws, leaving both tables unchanged, on any mismatch.
  void set_tx_key(const crypto::hash& txid, const crypto::secret_key& tx_key,
                  const std::vector<crypto::secret_key>& additional_tx_keys,
                  const boost::optional<zazorededa::account_public_address>& single_destination_subaddress = boost::none);
  // Daemon (the transaction, connection and height, judged).
  // What address received in the daemon's transaction txid under the keys, with its pool
  // state and depth.
  void check_tx_key(const crypto::hash& txid, const crypto::secret_key& tx_key,
                    const std::vector<crypto::secret_key>& additional_tx_keys,
                    const zazorededa::account_public_address& address, std::uint64_t& received, bool& in_pool,
                    std::uint64_t& confirmations);
  void check_tx_key_helper(const crypto::hash& txid, const crypto::key_derivation& derivation,
                           const std::vector<crypto::key_derivation>& additional_derivations,
                           const zazorededa::account_public_address& address, std::uint64_t& received, bool& in_pool,
                           std::uint64_t& confirmations);
  // Which time-out and failure texts one transaction fetched by id has: those of the proofs
  // and key checks, of the key import, or of making and of checking a spend proof.
  // The enumerators are in proofs/tx_fetch_texts.h.
  enum class single_tx_fetch;
  // Daemon (judged by check): holds the daemon lock for the call.
  // The pruned binary forms of txids from the daemon (proofs/tx_keys.cpp), under the daemon
  // lock: check sees whether the call went through and its response before the credit check
  // and throws what the caller reports. quick: with the short timeout.
  void fetch_pruned_txs(
    const std::vector<crypto::hash>& txids, bool quick,
    const std::function<void(bool, const zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response&)>& check,
    zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response& res);
  // Daemon as fetch_pruned_txs.
  // One transaction by id from the daemon, its entry and parsed form; throws on failure.
  void fetch_single_tx(const crypto::hash& txid, single_tx_fetch texts,
                       zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry& entry, zazorededa::transaction& tx);

  // ---- transaction proofs (proofs/tx_proofs.cpp)
  // Local.
  // What address received in tx under the derivations (proofs/tx_keys.cpp); additional_derivations is empty
  // or holds one entry per output. Amounts that do not decode count 0.
  void check_tx_key_helper(const zazorededa::transaction& tx, const crypto::key_derivation& derivation,
                           const std::vector<crypto::key_derivation>& additional_derivations,
                           const zazorededa::account_public_address& address, std::uint64_t& received) const;
  // Local; wallet_internal_error when a key cannot be derived.
  // Whether output i with output_key pays address under the derivation or the i-th
  // additional one; the matched derivation is written when it does.
  bool is_out_to_acc(const zazorededa::account_public_address& address, const crypto::public_key& output_key,
                     const crypto::key_derivation& derivation,
                     const std::vector<crypto::key_derivation>& additional_derivations, std::size_t output_index,
                     const std::optional<crypto::view_tag>& view_tag, crypto::key_derivation& matched) const;
  // Local. The two below with a transaction: Local too.
  // An out proof from the transaction's secret keys, or an in proof when the address is
  // one of ours; throws when the address received nothing.
  std::string get_tx_proof(const zazorededa::transaction& tx, const crypto::secret_key& tx_key,
                           const std::vector<crypto::secret_key>& additional_tx_keys,
                           const zazorededa::account_public_address& address, bool is_subaddress,
                           const std::string& message) const;
  // False when no signature of the proof holds (received untouched); throws on a
  // malformed text.
  bool check_tx_proof(const zazorededa::transaction& tx, const zazorededa::account_public_address& address,
                      bool is_subaddress, const std::string& message, const std::string& sig_str,
                      std::uint64_t& received) const;
  // Daemon (the transaction, judged). check_tx_proof by id: also the height.
  // By transaction id, from the daemon's copy: an out proof with the stored keys of a sent
  // transaction, or an in proof for one of our addresses.
  std::string get_tx_proof(const crypto::hash& txid, const zazorededa::account_public_address& address,
                           bool is_subaddress, const std::string& message);
  // As above, with the pool state and depth when the proof holds.
  bool check_tx_proof(const crypto::hash& txid, const zazorededa::account_public_address& address, bool is_subaddress,
                      const std::string& message, const std::string& sig_str, std::uint64_t& received, bool& in_pool,
                      std::uint64_t& confirmations);
  // ---- spend proofs (proofs/spend_proofs.cpp)
  // Daemon (the transaction and its rings, judged). check_spend_proof too.
  // One ring signature per key input over its chain ring; needs the spend key.
  std::string get_spend_proof(const crypto::hash& txid, const std::string& message);
  // False for a wrong length or a failing signature; throws on a bad header or text and on
  // daemon failures.
  bool check_spend_proof(const crypto::hash& txid, const std::string& message, const std::string& sig_str);
  std::vector<crypto::public_key> fetch_spend_proof_ring(const zazorededa::txin_to_key& in, bool making);
  // ---- reserve proofs (proofs/reserve_proofs.cpp)
  // Local.
  // Every unspent, unfrozen output, or with (account, amount) the fewest of that account's
  // that reach the amount; needs the spend key, asks no daemon.
  std::string get_reserve_proof(const boost::optional<std::pair<std::uint32_t, std::uint64_t>>& account_minreserve,
                                const std::string& message);
  // Daemon (the outputs' transactions and spent key images, judged).
  // Against the owner's standard address: what the proof's outputs hold and how much of it
  // the daemon reports spent. False for a failing signature (the sums then cover the
  // entries before it); throws on every other failure.
  bool check_reserve_proof(const zazorededa::account_public_address& address, const std::string& message,
                           const std::string& sig_str, std::uint64_t& total, std::uint64_t& spent);

  // ======== offline/: key images, outputs and transaction sets handed between wallets

  // ---- signed key images: export, import, a cold-signing device (offline/key_images.cpp)
  // Daemon as the signed import below, checking spends only with a trusted daemon.
  // Returns the height of the last output covered, 0 when nothing was imported; throws
  // std::runtime_error when the device cannot sync.
  std::uint64_t cold_key_image_sync(std::uint64_t& spent, std::uint64_t& unspent);
  // Daemon with check_spent (spent states and spending transactions, judged), else Local.
  // Records i belongs to output offset + i. Checks every record and, with check_spent,
  // asks the daemon for the spent state and the wallet's spending transactions before
  // anything is stored: a failure leaves the wallet as it was.
  std::uint64_t import_key_images(const std::vector<std::pair<crypto::key_image, crypto::signature>>& signed_key_images,
                                  std::size_t offset, std::uint64_t& spent, std::uint64_t& unspent,
                                  bool check_spent = true);
  // Local.
  std::uint64_t device_key_image_sync_time() const { return m_device_ki_sync_time; }
  // The key images of the owned outputs from the first one the other wallet asked for (all:
  // from the first), each signed with its output's one-time key; the position of the first.
  std::pair<std::size_t, std::vector<std::pair<crypto::key_image, crypto::signature>>>
  // Local; throws when the keys do not give the known key images.
  export_key_images(bool all = false) const;
  // The same, encrypted with the view key into the key-image export file; false when the
  // file cannot be written. Throws when the keys do not give the known key images.
  bool export_key_images(const std::string& filename, bool all = false) const;
  // Daemon as the signed import; wallet_internal_error for a file that cannot be read or checked.
  // Reads such a file and imports it in signed form asking the daemon; the height of the
  // last output covered. Throws on any fault of the file, before anything is changed.
  std::uint64_t import_key_images(const std::string& filename, std::uint64_t& spent, std::uint64_t& unspent);

  // ---- owned outputs handed to a wallet of the same account (offline/outputs_exchange.cpp)
  // Local.
  exported_outputs_t export_outputs(bool all = false, std::uint32_t start = 0,
                                    std::uint32_t count = 0xffffffff) const;
  // Local.
  // The output export file: magic, version byte and the view-key envelope of the account's
  // public keys followed by the exported outputs.
  std::string export_outputs_to_str(bool all = false, std::uint32_t start = 0,
                                    std::uint32_t count = 0xffffffff) const;
  // Local.
  // The number of owned outputs afterwards, 0 when the body holds no record of a known
  // form; every failure is a wallet_internal_error and changes nothing.
  std::size_t import_outputs_from_str(const std::string& outputs_st);
  // Local.
  // Both forms import all records or none: a failing record leaves the wallet as it was.
  std::size_t import_outputs(const exported_outputs_t& outputs);
  std::size_t import_outputs(const legacy_outputs_t& outputs);
  // Local: false, nothing changed, on a refusal.
  // Unchecked key images by position from offset; false (nothing changed) when they reach
  // past the owned outputs or would replace a complete key image the wallet knows. All-zero
  // entries stand for images the sender does not know and are skipped.
  bool import_key_images(std::vector<crypto::key_image> key_images, std::size_t offset = 0,
                         boost::optional<std::unordered_set<std::size_t>> selected_transfers = boost::none);
  bool import_key_images(signed_tx_set& signed_tx, std::size_t offset = 0, bool only_selected_transfers = false);

  // ---- unsigned and signed transaction sets (offline/tx_sets.cpp)
  // Local. The loaders below: Local, false on a bad or unreadable set.
  std::string dump_tx_to_str(const std::vector<pending_tx>& ptx_vector) const;
  bool save_tx(const std::vector<pending_tx>& ptx_vector, const std::string& filename) const;
  bool parse_unsigned_tx_from_str(const std::string& unsigned_tx_st, unsigned_tx_set& exported_txs) const;
  bool load_unsigned_tx(const std::string& unsigned_filename, unsigned_tx_set& exported_txs) const;
  // Local (no daemon while signing offline); throws tools::error.
  // Imports the set's outputs, then builds and signs every record; throws on failure.
  bool sign_tx(unsigned_tx_set& exported_txs, std::vector<pending_tx>& ptx, signed_tx_set& signed_txes);
  std::string sign_tx_dump_to_str(unsigned_tx_set& exported_txs, std::vector<pending_tx>& ptx,
                                  signed_tx_set& signed_txes);
  bool sign_tx(unsigned_tx_set& exported_txs, const std::string& signed_filename, std::vector<pending_tx>& ptx,
               bool export_raw = false);
  bool sign_tx(const std::string& unsigned_filename, const std::string& signed_filename, std::vector<pending_tx>& ptx,
               std::function<bool(const unsigned_tx_set&)> accept_func = {}, bool export_raw = false);
  // Local; false on a bad set or one accept_func refuses. load_tx too.
  bool parse_tx_from_str(const std::string& signed_tx_st, std::vector<pending_tx>& ptx,
                         std::function<bool(const signed_tx_set&)> accept_func);
  bool load_tx(const std::string& signed_filename, std::vector<pending_tx>& ptx,
               std::function<bool(const signed_tx_set&)> accept_func = {});
  // Daemon (fork rules, cached); throws what the device throws.
  // Hands the pending transactions and every owned output to a device that signs them
  // itself; throws when the device cannot, or passes on what the device threw.
  void cold_sign_tx(const std::vector<pending_tx>& ptx_vector, signed_tx_set& exported_txs,
                    const std::vector<zazorededa::address_parse_info>& dsts_info, std::vector<std::string>& tx_device_aux);
  // Local.
  // Keeps the device's string for each transaction under its id; throws on a count mismatch.
  void cold_tx_aux_import(const std::vector<pending_tx>& ptx, const std::vector<std::string>& tx_device_aux);

private:
  struct key_image_spender;
  // The daemon's spent state of the listed key images; throws on a failed or short answer.
  zazorededa::COMMAND_RPC_IS_KEY_IMAGE_SPENT::response
  // Daemon (judged).
  ask_key_images_spent(zazorededa::COMMAND_RPC_IS_KEY_IMAGE_SPENT::request req);
  // Local; raises nothing of its own.
  // Stores checked records from offset, with the spent marks of status when given.
  void store_imported_key_images(const std::vector<std::pair<crypto::key_image, crypto::signature>>& signed_key_images,
                                 std::size_t offset, const std::vector<std::int32_t>* status);
  // Local; raises nothing of its own.
  // Marks what each fetched spender spent and records it as an outgoing transfer.
  void record_key_image_spenders(const std::vector<key_image_spender>& spenders);
  // Daemon (the transactions, judged by their fetch).
  // Fetches and reads the wallet's transactions that spent imported key images (imported:
  // their positions once stored), changing nothing; throws on any fault of the daemon's
  // answer.
  void fetch_key_image_spenders(const std::vector<crypto::hash>& txids,
                                const std::unordered_map<crypto::key_image, std::size_t>& imported,
                                std::vector<key_image_spender>& spenders);
  // Local.
  // The device's set-signing side; a device claiming it without the interface is refused.
  hw::device_cold* cold_interface_of(hw::device& dev) const;
  // What a cold device may ask of this wallet.
  hw::cold_wallet_hooks cold_hooks() const;
  struct outputs_import_snapshot;
  template <typename F> std::size_t import_outputs_all_or_nothing(F&& import_records);
  // Local.
  // Grows or cuts the owned outputs for an import after its checks; placeholders is what
  // the records' rebuilt prefixes would hold together.
  void check_outputs_import(std::uint64_t offset, std::uint64_t total, std::size_t count, const char* omitted_text,
                            std::uint64_t placeholders);
  // Local; raises nothing of its own.
  // Drops the key-image and public-key entries that point at the output at position.
  void forget_output_keys_at(std::size_t position);
  void compute_imported_key_image(transfer_details& td, std::size_t position, const crypto::public_key& output_key,
                                  const crypto::public_key& tx_pub_key,
                                  const std::vector<crypto::public_key>& additional_tx_pub_keys,
                                  zazorededa::subaddress_table& table);
  // Local.
  // The signed form of one construction record, and the key images of its outputs that
  // come back to this wallet.
  void sign_construction_record(const tx_construction_data& sd, std::size_t n, std::vector<pending_tx>& ptx,
                                signed_tx_set& signed_txes);
  void collect_new_output_key_images(const pending_tx& signed_entry, const pending_tx& with_keys,
                                     signed_tx_set& signed_txes);

public:
  // ======== cosign/: multisig

  // ---- multisig state (cosign/multisig_state.cpp)
  // Local, as every member of this block but import_multisig with refresh_after.
  // Whether the wallet is multisig; only then are the wanted values filled: ready once
  // every set-up round is done, the threshold M and the signer count N.
  bool multisig(bool* ready, std::uint32_t* threshold, std::uint32_t* total) const;
  // Local.
  // The snapshot every message-store operation receives.
  mms::multisig_wallet_state get_multisig_wallet_state() const;
  // This signer's identity key (public key of the account's spend secret key).
  crypto::public_key get_multisig_signer_public_key() const;
  // The public key of a key share, given or by its index in the account's shares.
  crypto::public_key get_multisig_signing_public_key(const crypto::secret_key& msk) const;
  crypto::public_key get_multisig_signing_public_key(std::size_t idx) const;
  // "SigMultisigPkV1" text over data under the signer key.
  std::string sign_multisig_participant(const std::string& data) const;
  // The group's keys as hex, encrypted under the passphrase when one is given; false (and
  // a line on standard output) for a wallet that is not multisig or not finished.
  bool get_multisig_seed(orvik::wipeable_string& seed, const orvik::wipeable_string& passphrase) const;
  // Nonce record of k for owned output n: L = k*G, R = k*Hp(P), the stored key image.
  rct::multisig_kLRki get_multisig_kLRki(std::size_t n, const rct::key& k) const;
  // A fresh own nonce plus one unused pair of each co-signer not in ignore.
  rct::multisig_kLRki get_multisig_composite_kLRki(std::size_t n, const std::unordered_set<crypto::public_key>& ignore,
                                                   std::unordered_set<rct::key>& used_L,
                                                   std::unordered_set<rct::key>& new_used_L) const;
  // Hands out (and zeroes) the own nonce of output n whose L is in used_L.
  void get_multisig_k(std::size_t n, const std::unordered_set<rct::key>& used_L, rct::key& k);
  // ---- multisig info exchange (cosign/multisig_info.cpp)
  // Local; throws tools::error.
  // This signer's partial key images and fresh nonce pairs for every owned output, sealed
  // under the view key; the old nonces of every output are wiped.
  zazorededa::blobdata export_multisig();
  // Daemon with refresh_after (a refresh, as refresh throws), else Local.
  // Other signers' exports applied to the owned outputs; the number of outputs updated.
  std::size_t import_multisig(std::vector<zazorededa::blobdata> blobs, bool refresh_after = true);
  // The plaintext of one export: its magic checked and its view-key envelope opened; throws
  // tools::error::wallet_internal_error when either fails. Any engine of the group's view
  // key opens it, a multisig one or not.
  std::string multisig_info_plaintext_of(const zazorededa::blobdata& blob) const;
  // ---- multisig set-up (cosign/multisig_setup.cpp)
  // The round-1 message for the other signers (it carries a private key). The secret keys
  // must be in clear.
  std::string get_multisig_first_kex_msg() const;
  // Local: writes the keys file and cache; throws tools::error on a refused round.
  // Converts the wallet with the other signers' round-1 messages; the next message.
  std::string make_multisig(const orvik::wipeable_string& password, const std::vector<std::string>& initial_kex_msgs,
                            std::uint32_t threshold);
  // Processes one more round; the next message (after the last, the verification one).
  std::string exchange_multisig_keys(const orvik::wipeable_string& password,
                                     const std::vector<std::string>& kex_messages,
                                     bool force_update_use_with_caution = false);
  // Local; raises nothing of its own.
  // Whether every text is a valid message of the set-up round this wallet completed last,
  // from a signer of its group: that round repeated (after a stop before its reply was
  // seen), which make_multisig and exchange_multisig_keys answer with the reply again.
  bool repeats_last_multisig_round(const std::vector<std::string>& kex_messages) const;
  // Local; throws tools::error.
  // Imported partial key images and nonces (cosign/multisig_rescan.cpp).
  // The full key image of owned output n from the account's shares and the partial images
  // of its m_multisig_info records.
  crypto::key_image get_multisig_composite_key_image(std::size_t n) const;
  // Gives owned output n element n of every signer's list in info, its composite key
  // image (known, no longer partial) and the nonces multisig_k[n].
  void update_multisig_rescan_info(const std::vector<std::vector<rct::key>>& multisig_k,
                                   const std::vector<std::vector<multisig_info>>& info, std::size_t n);
  // The transaction public key that produced the output: with several in the extra, the
  // first one under which an output of the transaction is the wallet's.
  crypto::public_key get_tx_pub_key_from_received_outs(const transfer_details& td) const;

  // ---- multisig transaction sets and co-signing (cosign/multisig_tx_sets.cpp)
  // Local; raises nothing of its own.
  // The proposer's transactions as a set: its own shares count as applied to every
  // attempt and its signer key is the first of m_signers.
  multisig_tx_set make_multisig_tx_set(const std::vector<pending_tx>& ptx_vector) const;
  // Local: may store the wallet.
  // The set file's bytes (magic, version 0x01, view-key envelope); empty when it cannot
  // be written. Every nonce k is zeroed first, and the nonces of the spent outputs are
  // wiped in this wallet (which is stored when any was left).
  std::string save_multisig_tx(multisig_tx_set txs);
  bool save_multisig_tx(const multisig_tx_set& txs, const std::string& filename);
  std::string save_multisig_tx(const std::vector<pending_tx>& ptx_vector);
  bool save_multisig_tx(const std::vector<pending_tx>& ptx_vector, const std::string& filename);
  // Local: false on a bad set. The loaders too, false also when accept_func refuses.
  // Reads and checks a set file's bytes against this wallet; false after a log line.
  bool parse_multisig_tx_from_str(std::string multisig_tx_st, multisig_tx_set& exported_txs) const;
  bool load_multisig_tx(zazorededa::blobdata s, multisig_tx_set& exported_txs,
                        std::function<bool(const multisig_tx_set&)> accept_func = {});
  bool load_multisig_tx_from_file(const std::string& filename, multisig_tx_set& exported_txs,
                                  std::function<bool(const multisig_tx_set&)> accept_func = {});
  // Local; throws tools::error. The file forms too.
  // Adds this signer's partial signatures; the one that reaches the threshold finalizes
  // and gets the completed ids. Throws tools::error on a refusal; the set and txids are
  // changed only on success.
  bool sign_multisig_tx(multisig_tx_set& exported_txs, std::vector<crypto::hash>& txids);
  bool sign_multisig_tx_to_file(multisig_tx_set& exported_txs, const std::string& filename,
                                std::vector<crypto::hash>& txids);
  bool sign_multisig_tx_from_file(const std::string& filename, std::vector<crypto::hash>& txids,
                                  std::function<bool(const multisig_tx_set&)> accept_func);
  // Local.
  // Wipes the remaining nonces of every output the set spends; stores the wallet when any
  // was left.
  void clear_multisig_k_and_store(const multisig_tx_set& txs);

private:
  // ---- multisig set-up and held imports (cosign/multisig_state.cpp, cosign/multisig_setup.cpp)
  // Local; raises nothing of its own.
  // Secret keys each signer holds after an M-of-N set-up.
  static std::uint64_t multisig_keys_per_signer(std::uint32_t threshold, std::uint32_t total);

  // Multisig set-up rounds (cosign/multisig_setup.cpp): what a failed round puts back.
  struct multisig_setup_backup;
  // Local: the round's keys file and cache; throws a save error.
  void write_multisig_round_files(const orvik::wipeable_string& password, bool new_chain,
                                  multisig_setup_backup& backup);
  // Local.
  // The message the next set-up round needs from this wallet, made again from what the keys
  // file holds; nothing is written.
  std::string current_multisig_round_msg(const orvik::wipeable_string& password);
  // Called at load with the cache just read: a set-up round cut between its keys file and
  // its cache left a cache one round behind, which is brought to what the round would have
  // written (the address, and the chain state or subaddress tables the round resets).
  void finish_cut_multisig_round();
  // 10. Multisig import data held for the refresh (cosign/multisig_rescan.cpp)
  // Other signers' records from the last import, one list per signer indexed like
  // m_transfers; in memory only, filled with m_multisig_rescan_k and dropped with it when
  // a refresh completes.
  std::vector<std::vector<multisig_info>> m_multisig_rescan_info;
  // Local; throws tools::error.
  // Held import records without nonce lists are refused before a receipt is recorded.
  void check_held_multisig_import() const;
  // Applies the held import to owned output idx when the import covers it.
  void apply_held_multisig_import(std::size_t idx);
  // Local; raises nothing of its own.
  // The import data serves one refresh: records released, nonces wiped, then released.
  void drop_held_multisig_import();

public:
  // ======== lifecycle/: factories, keys, files and generation

  // ---- options and factories (lifecycle/factories.cpp, lifecycle/json_description.cpp)
  // Local; raises nothing of its own, as the option readers below.
  static void init_options(boost::program_options::options_description& desc_params);
  static bool has_testnet_option(const boost::program_options::variables_map& vm);
  static bool has_stagenet_option(const boost::program_options::variables_map& vm);
  static std::string device_name_option(const boost::program_options::variables_map& vm);
  static std::string device_derivation_path_option(const boost::program_options::variables_map& vm);
  // A configured engine without a wallet, and the new wallet's password (asked twice).
  static std::pair<std::unique_ptr<vivero2>, password_container>
  // Local; throws tools::error for bad options. The other factories too.
  make_new(const boost::program_options::variables_map& vm, bool unattended, const password_prompt_fn& password_prompter);
  // A configured engine with wallet_file loaded (nothing loaded for an empty name).
  static std::pair<std::unique_ptr<vivero2>, password_container>
  make_from_file(const boost::program_options::variables_map& vm, bool unattended, const std::string& wallet_file,
                 const password_prompt_fn& password_prompter);
  static std::unique_ptr<vivero2> make_dummy(const boost::program_options::variables_map& vm, bool unattended,
                                             const password_prompt_fn& password_prompter);
  // Creates the wallet a JSON file describes; an empty engine when the file was refused.
  static std::pair<std::unique_ptr<vivero2>, password_container>
  make_from_json(const boost::program_options::variables_map& vm, bool unattended, const std::string& json_file,
                 const password_prompt_fn& password_prompter);

  // ---- key protection (lifecycle/keys.cpp)
  // Local, as every member of the key protection below; verify_password_with_cached_key throws
  // error::invalid_password for a wrong password.
  void generate_chacha_key_from_password(const orvik::wipeable_string& password, crypto::chacha_key& key) const;
  bool generate_chacha_key_from_secret_keys(crypto::chacha_key& key) const;
  crypto::chacha_key get_cache_key();
  void setup_keys(const orvik::wipeable_string& password);
  // setup_keys for a password key already derived in the same operation.
  void setup_keys(const crypto::chacha_key& password_key);
  void encrypt_keys(const crypto::chacha_key& key);
  void encrypt_keys(const orvik::wipeable_string& password);
  void decrypt_keys(const crypto::chacha_key& key);
  void decrypt_keys(const orvik::wipeable_string& password);
  void verify_password_with_cached_key(const crypto::chacha_key& key);
  void verify_password_with_cached_key(const orvik::wipeable_string& password);
  bool keys_encrypted() const { return m_keys_encrypted; }
  // Whether the settings keep the spend key encrypted while no scope needs it.
  bool keeps_keys_encrypted() const;
  std::size_t unlock_scope_count() const;

  std::string encrypt(const char* plaintext, std::size_t len, const crypto::secret_key& skey,
                      bool authenticated = true) const;
  std::string encrypt(const orvik::span<char>& span, const crypto::secret_key& skey, bool authenticated = true) const;
  std::string encrypt(const std::string& plaintext, const crypto::secret_key& skey, bool authenticated = true) const;
  std::string encrypt(const orvik::wipeable_string& plaintext, const crypto::secret_key& skey,
                      bool authenticated = true) const;
  std::string encrypt_with_view_secret_key(const std::string& plaintext, bool authenticated = true) const;
  template <typename T = std::string>
  T decrypt(const std::string& ciphertext, const crypto::secret_key& skey, bool authenticated = true) const;
  std::string decrypt_with_view_secret_key(const std::string& ciphertext, bool authenticated = true) const;
  // While one lives, envelopes under the view key are opened with a cipher key derived once,
  // at the first opening, rather than at every one: for a caller that reads many of them.
  // REQUIRES: the account and m_kdf_rounds stay as they are while one lives.
  class view_envelope_scope
  {
  public:
    explicit view_envelope_scope(const vivero2& w);
    ~view_envelope_scope();
    view_envelope_scope(const view_envelope_scope&) = delete;
    view_envelope_scope& operator=(const view_envelope_scope&) = delete;

  private:
    const vivero2& m_wallet;
  };

  // ---- file names, locks and whole files (lifecycle/wallet_files.cpp)
  // Local, as the file helpers below; false or an empty name where they refuse.
  bool prepare_file_names(const std::string& file_path);
  static void wallet_exists(const std::string& file_path, bool& keys_file_exists, bool& wallet_file_exists);
  static bool wallet_valid_path_format(const std::string& file_path);
  static std::string make_background_wallet_file_name(const std::string& wallet_file);
  static std::string make_background_keys_file_name(const std::string& wallet_file);
  bool lock_keys_file();
  bool unlock_keys_file();
  bool is_keys_file_locked() const;
  bool lock_background_keys_file(const std::string& background_keys_file);
  bool unlock_background_keys_file();
  bool is_background_keys_file_locked() const;
  static bool load_from_file(const std::string& path_to_file, std::string& target_str,
                             std::size_t max_size = 1000000000);
  bool save_to_file(const std::string& path_to_file, const std::string& binary, bool is_printable = false) const;

  // ---- the keys file (lifecycle/keys_file_io.cpp)
  // Local; the keys file forms throw tools::error (a save error, invalid_password).
  boost::optional<keys_file_data> get_keys_file_data(const crypto::chacha_key& key, bool watch_only,
                                                     bool background_keys_file);
  boost::optional<keys_file_data> get_keys_file_data(const orvik::wipeable_string& password, bool watch_only);
  bool store_keys(const std::string& keys_file_name, const crypto::chacha_key& key, bool watch_only,
                  bool background_keys_file);
  bool store_keys(const std::string& keys_file_name, const orvik::wipeable_string& password, bool watch_only);
  bool store_keys_file_data(const std::string& keys_file_name, const keys_file_data& keys_file_data,
                            bool background_keys_file = false);
  void create_keys_file(const std::string& wallet_, bool watch_only, const orvik::wipeable_string& password,
                        bool create_address_file);
  // The same for the password key that setup_keys was given, so a new wallet derives it once.
  void create_keys_file(const std::string& wallet_, bool watch_only, const crypto::chacha_key& password_key,
                        bool create_address_file);
  void write_watch_only_wallet(const std::string& wallet_name, const orvik::wipeable_string& password,
                               std::string& new_keys_filename);
  bool load_keys(const std::string& keys_file_name, const orvik::wipeable_string& password);
  bool load_keys_buf(const std::string& keys_buf, const orvik::wipeable_string& password);
  bool load_keys_buf(const std::string& keys_buf, const orvik::wipeable_string& password,
                     boost::optional<crypto::chacha_key>& keys_to_encrypt);
  // The same two, handing back the password key they derived (none for a background keys
  // file), so the rest of one open derives it no second time.
  bool load_keys(const std::string& keys_file_name, const orvik::wipeable_string& password,
                 boost::optional<crypto::chacha_key>& password_key);
  bool load_keys_buf(const std::string& keys_buf, const orvik::wipeable_string& password,
                     boost::optional<crypto::chacha_key>& keys_to_encrypt,
                     boost::optional<crypto::chacha_key>& password_key);
  // Local; false for a wrong password, raises nothing of its own. verify_password too.
  // verify_password against the keys file, also handing back the password key when the
  // file is the wallet's own (not a background keys file).
  bool verify_password_for_key(const orvik::wipeable_string& password, boost::optional<crypto::chacha_key>& password_key);
  static bool verify_password(const std::string& keys_file_name, const orvik::wipeable_string& password,
                              bool no_spend_key, hw::device& hwdev, std::uint64_t kdf_rounds,
                              crypto::secret_key& spend_key_out);
  bool verify_password(const orvik::wipeable_string& password, crypto::secret_key& spend_key_out);
  bool verify_password(const orvik::wipeable_string& password);
  // Local; wallet_internal_error while background syncing, invalid_password for a wrong one, or a save error.
  // Rewrites the keys and cache files under a new password; both ".new" files are written
  // before either replaces its old file.
  void change_password(const std::string& filename, const orvik::wipeable_string& original_password,
                       const orvik::wipeable_string& new_password);
  // ---- the cache file (lifecycle/cache_file.cpp)
  // Local, as the cache writers and readers below; store, store_to and rewrite throw a save error.
  // The cache body: the writer writes the engine's state as the cache record (magic, version
  // 2, ...); the reader reads a record of any accepted version and takes it into the engine
  // only when the whole record was read. false, or a failed archive, otherwise.
  template <bool W> bool do_serialize_object(binary_archive<W>& ar);
  boost::optional<cache_file_data> get_cache_file_data();
  void store();
  void store_to(const std::string& path, const orvik::wipeable_string& password, bool rewrite_keys = false);
  // The same under the key the password derives, for a caller that already holds it.
  void store_to(const std::string& path, const crypto::chacha_key& password_key, bool rewrite_keys);
  void rewrite(const std::string& wallet_name, const orvik::wipeable_string& password);
  void rewrite(const std::string& wallet_name, const crypto::chacha_key& password_key);
  void load(const std::string& wallet_name, const orvik::wipeable_string& password,
            const std::string& keys_buf = "", const std::string& cache_buffer = "");
  void load_wallet_cache(bool use_fs, const std::string& cache_buffer = "");
  void load_older_cache(bool use_fs, const std::string& file_bytes, const crypto::chacha_key& cache_key,
                        wallet_cache_record& record);
  const hashchain& blockchain() const { return m_blockchain; }
  // The one cache step that may ask the daemon: the id below the trimmed offset when the held chain is empty
  // (failures ignored).
  void trim_hashchain();

  // ---- generation, devices and the new chain (lifecycle/generate.cpp)
  // Daemon only for a new (not recovered) wallet without a restore height: the chain height, failures
  // ignored. Throws tools::error.
  crypto::secret_key generate(const std::string& wallet_, const orvik::wipeable_string& password,
                              const crypto::secret_key& recovery_param = crypto::secret_key(), bool recover = false,
                              bool two_random = false, bool create_address_file = false);
  void generate(const std::string& wallet_, const orvik::wipeable_string& password,
                const zazorededa::account_public_address& account_public_address,
                const crypto::secret_key& viewkey = crypto::secret_key(), bool create_address_file = false);
  void generate(const std::string& wallet_, const orvik::wipeable_string& password,
                const zazorededa::account_public_address& account_public_address, const crypto::secret_key& spendkey,
                const crypto::secret_key& viewkey, bool create_address_file = false);
  void generate(const std::string& wallet_, const orvik::wipeable_string& password,
                const orvik::wipeable_string& multisig_data, bool create_address_file = false);
  // Local (the device); throws tools::error.
  void restore(const std::string& wallet_, const orvik::wipeable_string& password, const std::string& device_name,
               bool create_address_file = false);
  // Local, as the device helpers below.
  void init_type(hw::device::device_type device_type);
  bool reconnect_device();
  void device_show_address(std::uint32_t account_index, std::uint32_t address_index,
                           const boost::optional<crypto::hash8>& payment_id);
  static bool query_device(hw::device::device_type& device_type, const std::string& keys_file_name,
                           const orvik::wipeable_string& password, std::uint64_t kdf_rounds = 1);
  bool is_deterministic() const;
  bool get_seed(orvik::wipeable_string& electrum_words,
                const orvik::wipeable_string& passphrase = orvik::wipeable_string()) const;
  hw::device::device_type get_device_type() const { return key_on_device; }
  std::uint32_t multisig_threshold() const { return m_multisig_threshold; }
  const std::vector<crypto::public_key>& get_multisig_signers() const { return m_multisig_signers; }

  // Local; raises nothing of its own.
  bool generate_genesis(zazorededa::block& b) const;
  // Local; check_genesis throws wallet_internal_error for another genesis.
  // The chain of a new wallet: the genesis id and the primary account.
  void setup_new_blockchain();
  void check_genesis(const crypto::hash& genesis_hash) const;

private:
  // ---- keys file reading: the steps of load_keys_buf (lifecycle/keys_file_io.cpp)
  // The JSON fields of a keys file, the reader over them and what the steps take out.
  struct keys_file_fields;
  // Local, as every step of the keys file reading below.
  // The settings of the old keys file form, which held the account record alone.
  void set_legacy_keys_defaults();
  // The account record and the multisig set-up; false on a malformed field.
  bool read_keys_file_account(keys_file_fields& f);
  // The user's settings, each at its default when absent; throws on another network's wallet.
  void read_keys_file_preferences(keys_file_fields& f);
  // The device names and the original keys of a wallet made from another; false on a malformed field.
  bool read_keys_file_device_settings(keys_file_fields& f);
  // The payment and background settings and the custom background key; false on a malformed field.
  bool read_keys_file_background_settings(keys_file_fields& f);
  // Opens the key device the file names and checks that it holds the wallet's address.
  void connect_keys_file_device();
  // Throws when the loaded secret keys do not give the wallet's public keys.
  void verify_loaded_keys();

  // ---- new wallets and whole-file writes (lifecycle/generate.cpp, lifecycle/cache_file.cpp,
  // lifecycle/keys_file_io.cpp)
  // Local; throws tools::error when the files exist or cannot be named.
  void new_wallet_prologue(const std::string& wallet_);
  bool address_file_wanted(bool create_address_file) const;
  // One password derivation for the keys' protection and the new keys file; after_keys_file
  // runs between the keys file and the new chain.
  void new_wallet_epilogue(const std::string& wallet_, const orvik::wipeable_string& password, bool watch_only,
                           bool create_address_file, const std::function<void()>& after_keys_file = {});
  // Local (the cache repair aside); throws a save error.
  // The cache and keys file writers behind both forms of store_to and rewrite; write_keys
  // writes the keys file of the name it is given.
  void store_files(const std::string& path, bool rewrite_keys,
                   const std::function<bool(const std::string&)>& write_keys);
  void rewrite_files(const std::string& wallet_name, const std::function<bool(const std::string&)>& write_keys);
  bool store_keys_checked(const std::string& keys_file_name, const crypto::chacha_key& password_key);

  // ---- the cache record (lifecycle/cache_file.cpp)
  // Local; raises nothing of its own. take_cache_record too.
  wallet_cache_record make_cache_record() const;
  void take_cache_record(wallet_cache_record&& record);

  // ======== engine/: friends and state

  friend class wallet_keys_unlocker;
  friend class wallet_device_callback;
  // The steps of one ring member fetch (spend/ring_members.cpp).
  friend class ring_member_selection;

  // 1. Account and keys
  zazorededa::account_base m_account;
  zazorededa::account_public_address m_account_public_address{};
  hw::device::device_type key_on_device = hw::device::SOFTWARE;
  zazorededa::network_type m_nettype;
  std::uint64_t m_kdf_rounds;
  std::string seed_language;
  bool m_watch_only = false;
  bool m_multisig = false;
  std::uint32_t m_multisig_threshold = 0;
  std::vector<crypto::public_key> m_multisig_signers;
  std::vector<crypto::public_key> m_multisig_derivations;
  std::uint32_t m_multisig_rounds_passed = 0;
  bool m_original_keys_available = false;
  zazorededa::account_public_address m_original_address{};
  crypto::secret_key m_original_view_secret_key{};
  crypto::chacha_key m_cache_key{};
  boost::optional<crypto::chacha_key> m_custom_background_key;
  bool m_unattended;
  bool m_keys_from_legacy_format = false;
  // Whether the secret keys in m_account are enciphered under m_encryption_iv right now.
  bool m_keys_encrypted = false;
  // Live unlock scopes of this engine; the keys go back to their protected form at the last.
  std::size_t m_unlock_scope_count = 0;
  // The password key a scope decrypted with, held until the engine's last scope ends.
  boost::optional<crypto::chacha_key> m_scope_key;
  // Live view envelope scopes, and the cipher key and view public key they open with once
  // derived; dropped at the last scope's end.
  mutable std::size_t m_view_envelope_scopes = 0;
  mutable boost::optional<std::pair<crypto::chacha_key, crypto::public_key>> m_view_envelope_key;

  // 2. Files and locks
  std::string m_daemon_endpoint;
  boost::optional<orvik::net_utils::http::login> m_daemon_credentials;
  std::string m_proxy_endpoint;
  orvik::net_utils::ssl_options_t m_daemon_ssl_options{orvik::net_utils::ssl_support_t::autodetect};
  std::string m_wallet_file;
  std::string m_keys_file;
  std::string m_mms_file;
  std::unique_ptr<tools::file_locker> m_keys_file_lock;
  std::unique_ptr<tools::file_locker> m_background_keys_file_lock;
  std::string m_ringdb_dir;
  ringdb_access::key_cache m_ringdb_key_cache;

  // 3. Chain view and transfers
  std::unique_ptr<orvik::net_utils::http::abstract_http_client> m_daemon_client;
  hashchain m_blockchain;
  std::vector<address_book_row> m_address_book_rows;
  owned_output_list m_transfers;
  std::unordered_map<crypto::key_image, std::size_t> m_key_images;
  std::unordered_map<crypto::public_key, std::size_t> m_pub_keys;
  payment_container m_payments;
  pool_payment_container m_pool_payments;
  std::unordered_map<crypto::hash, unconfirmed_transfer_details> m_unconfirmed_txs;
  std::unordered_map<crypto::hash, confirmed_transfer_details> m_confirmed_txs;
  std::unordered_map<crypto::hash, crypto::secret_key> m_tx_secret_keys;
  std::unordered_map<crypto::hash, std::vector<crypto::secret_key>> m_additional_tx_secret_keys;
  std::unordered_map<crypto::public_key, crypto::key_image> m_device_key_images;
  subaddress_key_table m_subaddresses;
  std::vector<std::vector<std::string>> m_subaddress_labels;
  // While a block that may change the wallet is processed: where each change is noted
  // before it is made, so a failing block can be taken back. Null otherwise.
  block_undo_log* m_block_undo = nullptr;
  std::unordered_map<crypto::hash, std::string> m_tx_note_texts;
  std::unordered_map<std::string, std::string> m_attribute_values;
  std::pair<std::map<std::string, std::string>, std::vector<std::string>> m_account_tags;
  std::unordered_map<crypto::hash, std::string> m_device_tx_aux;
  std::vector<std::vector<rct::key>> m_multisig_rescan_k;
  std::unordered_set<crypto::hash> m_seen_pool_txids[2];
  std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>> m_pending_pool_txs;
  std::uint64_t m_pool_snapshot_time = 0;
  std::uint64_t m_latest_block_reward = 0;
  std::uint64_t m_device_ki_sync_time = 0;
  bool m_ring_scan_done = true;
  bool m_has_ever_refreshed_from_node = false;
  bool m_first_scan_complete = false;
  bool explicit_refresh_height = true;

  // 4. Settings kept in the keys file (named by their keys-file entries)
  std::atomic<bool> m_keep_running{true};
  daemon_link_mutex m_daemon_lock;
  bool m_daemon_is_trusted = false;
  i_vivero2_callback* m_event_receiver = nullptr;

public:
  bool m_always_confirm_transfers = true;
  bool m_print_ring_members = false;
  bool m_store_tx_info = true;
  std::uint32_t m_default_mixin = 0;
  std::uint32_t m_default_priority = 0;
  bool m_auto_refresh = true;
  RefreshType m_refresh_type = scan_coinbase_optimized;
  std::uint64_t m_refresh_from_block_height = 0;
  std::uint64_t m_skip_to_height = 0;
  bool m_confirm_non_default_ring_size = true;
  password_prompt_mode m_ask_password = prompt_and_keep_keys_encrypted;
  std::uint64_t m_max_reorg_depth = 100;
  std::uint32_t m_min_output_count = 0;
  std::uint64_t m_min_output_value = 0;
  bool m_merge_destinations = false;
  bool m_confirm_backlog = true;
  std::uint32_t m_confirm_backlog_threshold = 0;
  bool m_confirm_export_overwrite = true;
  bool m_auto_low_priority = true;
  bool m_segregate_pre_fork_outputs = true;
  bool m_key_reuse_mitigation2 = true;
  std::uint64_t m_segregation_height = 0;
  bool m_ignore_fractional_outputs = true;
  std::uint64_t m_ignore_outputs_above = 10000000000000000ull;
  std::uint64_t m_ignore_outputs_below = 0;
  bool m_track_uses = false;
  BackgroundSyncType m_background_sync_type = BackgroundSyncOff;
  bool m_show_wallet_name_when_locked = false;
  std::uint32_t m_inactivity_lock_timeout = 90;
  background_mining_choice m_setup_background_mining = mining_choice_not_made;
  std::uint64_t m_subaddress_lookahead_major = 50;
  std::uint64_t m_subaddress_lookahead_minor = 200;
  ExportFormat m_export_format = Binary;
  bool m_load_deprecated_formats = false;
  std::string m_device_name;
  std::string m_device_derivation_path;
  bool m_persistent_rpc_client_id = false;
  float m_auto_mine_for_rpc_payment_threshold = -1.0f;
  std::uint64_t m_credits_target = 0;
  bool m_enable_multisig = false;

private:
  // 5. Daemon link
  bool m_offline_mode = false;
  bool m_is_initialized = false;
  std::uint32_t m_daemon_rpc_version = 0;
  bool m_tolerate_version_mismatch = false;
  bool m_dns_allowed = true;
  std::uint64_t m_tx_weight_limit_override = 0;
  rpc_payment_state_t m_credit_state;
  NodeRPCProxy m_daemon_cache;
  crypto::secret_key m_rpc_client_secret{};
  // Every daemon call of the engine goes through it.
  daemon_door m_daemon_door;

  // 5a. Daemon link, generation and ring store
  zazorededa::checkpoints m_chain_checkpoints;
  std::function<std::time_t()> m_clock;
  std::unique_ptr<ringdb> m_shared_ringdb;
  std::time_t now() const;

  // 6. Owned service objects and receivers
  // The multisig message store, with a connection of its own (never the daemon's).
  std::unique_ptr<mms::message_store> m_mms_store;
  std::unique_ptr<wallet_device_callback> m_device_event_adapter;
  std::shared_ptr<tools::Notify> m_tx_notifier;
  std::shared_ptr<wallet_keys_unlocker> m_scan_unlock_scope;
  bool devices_registered = false;

  // 8. Light-wallet state: one copy, written by the light-wallet client (m_light_wallet)
  // and read by the refresh, balances, heights, fork rules and connection check. None
  // of it is stored in the wallet files.
  const bool m_light_wallet_enabled;
  bool m_light_wallet_link_up = false;
  // light_wallet::initial_fee_per_kb, set by the constructor.
  std::uint64_t m_light_wallet_fee_per_kb;
  std::uint64_t m_light_wallet_server_scanned_height = 0;
  std::uint64_t m_light_wallet_server_chain_height = 0;
  std::uint64_t m_light_wallet_balance_total = 0;
  std::uint64_t m_light_wallet_balance_unlocked = 0;
  std::unordered_map<crypto::hash, address_tx> m_light_wallet_address_txs;
  light_wallet_key_image_map m_light_wallet_key_image_cache;

  // 9. Background synchronisation
  bool m_background_syncing = false;
  bool m_is_background_wallet = false;
  bool m_applying_background_cache = false;
  background_sync_data_t m_background_sync_state;


  // Services that borrow engine state; built last, after what they refer to.
  // The light-wallet client reaches the engine through the link (light_wallet_link.h).
  class light_wallet_link;
  std::unique_ptr<light_wallet_link> m_light_wallet_link;
  std::unique_ptr<light_wallet> m_light_wallet;
  std::unique_ptr<rpc_payments> m_rpc_payments;

public:
  // For tests only: their one way to private state (tests/wallet/support/test_view.h).
  struct test_view;
};

extern template void vivero2::transfer_selected<detail::split_strategy_fn>(
  const std::vector<zazorededa::tx_destination_entry>&, const std::vector<std::uint64_t>&, std::size_t,
  std::vector<std::vector<ring_member_entry>>&, vivero2::checked_key_set&, std::uint64_t, const std::vector<std::uint8_t>&,
  detail::split_strategy_fn, const tx_dust_policy&, zazorededa::transaction&, pending_tx&, bool);

} // namespace tools
