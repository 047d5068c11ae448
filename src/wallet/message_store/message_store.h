// The multisig message store: for one wallet that is or is becoming an M-of-N multisig
// wallet, the group's signers and the messages exchanged with them, kept in an
// encrypted file beside the wallet (the wallet file name plus ".mms").
//
// Invariants:
// - A new store is inactive, with no signers, no messages and no file name; the wallet
//   engine writes the store file only while the store is active.
// - Once initialised, signer 0 is this wallet and every signer's index is its position.
// - Message ids are unique, start at 1 and are never reused; 0 is never an id.
// - The store has no lock; only m_run is touched from another thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <boost/optional/optional.hpp>
#include <string>
#include <vector>

#include "crypto/chacha.h"
#include "crypto/crypto.h"
#include "crypto/derived_key_hold.h"
#include "orvik/net/http_client.h"
#include "orvik/wipeable_string.h"
#include "wallet/message_store/message_transporter.h"
#include "zazorededa_basic/zazorededa_basic.h"
#include "zazorededa_basic/zazorededa_config.h"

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
// The numeric values are stored in the store file and travel between signers.
enum class message_type : std::uint32_t
{
  key_set = 0,
  additional_key_set,
  multisig_sync_data,
  partially_signed_tx,
  fully_signed_tx,
  note,
  signer_config,
  auto_config_data
};

enum class message_direction : std::uint32_t
{
  in = 0,
  out
};

enum class message_state : std::uint32_t
{
  ready_to_send = 0,
  sent,
  waiting,
  processed,
  cancelled
};

enum class message_processing : std::uint32_t
{
  prepare_multisig = 0,
  make_multisig,
  exchange_multisig_keys,
  create_sync_data,
  process_sync_data,
  sign_tx,
  send_tx,
  submit_tx,
  process_signer_config,
  process_auto_config_data
};

struct authorized_signer
{
  std::string label;
  std::string transport_address;
  bool pellar_address_known = false;
  zazorededa::account_public_address pellar_address{};
  bool me = false;
  std::uint32_t index = 0;
  std::string auto_config_token;
  crypto::public_key auto_config_public_key{};
  crypto::secret_key auto_config_secret_key{};
  std::string auto_config_transport_address;
  bool auto_config_running = false;
};

struct message
{
  std::uint32_t id = 0;
  message_type type = message_type::key_set;
  message_direction direction = message_direction::in;
  std::string content;
  std::uint64_t created = 0;
  std::uint64_t modified = 0;
  std::uint64_t sent = 0;
  std::uint32_t signer_index = 0;
  crypto::hash hash{};
  message_state state = message_state::ready_to_send;
  std::uint32_t wallet_height = 0;
  std::uint32_t round = 0;
  std::uint32_t signature_count = 0;
  std::string transport_id;
};

struct processing_data
{
  message_processing processing = message_processing::prepare_multisig;
  std::vector<std::uint32_t> message_ids;
  std::uint32_t receiving_signer_index = 0;
};

struct auto_config_data
{
  std::string label;
  std::string transport_address;
  zazorededa::account_public_address pellar_address{};
};

// The envelope of the store file.
struct file_data
{
  std::string magic_string;
  std::uint32_t file_version = 0;
  crypto::chacha_iv iv{};
  std::string encrypted_data;
};

// What the wallet engine hands every store operation that needs the wallet; the store
// reads it and never keeps it.
struct multisig_wallet_state
{
  zazorededa::account_public_address address{};
  zazorededa::network_type nettype = zazorededa::UNDEFINED;
  crypto::secret_key view_secret_key{};
  bool multisig = false;
  bool multisig_is_ready = false;
  bool has_multisig_partial_key_images = false;
  std::uint32_t multisig_rounds_passed = 0;
  std::size_t num_transfer_details = 0;
  std::string mms_file;
};

// Largest store file the reader takes in.
constexpr std::size_t MESSAGE_STORE_FILE_MAX_SIZE = 1000000000;

class message_store
{
public:
  explicit message_store(std::unique_ptr<orvik::net_utils::http::abstract_http_client> http_client);
  message_store(const message_store&) = delete;
  message_store& operator=(const message_store&) = delete;

  static void init_options(boost::program_options::options_description& desc_params);
  void set_options(const boost::program_options::variables_map& vm);
  void set_options(const std::string& bitmessage_address, const orvik::wipeable_string& bitmessage_login);

  // Ends a running fetch of messages before it processes what it fetched.
  void stop()
  {
    m_run.store(false);
    m_transporter.stop();
  }

  // Writes the whole store to filename; a crash part-way leaves the old or the new file.
  void write_to_file(const multisig_wallet_state& state, const std::string& filename);
  // write_to_file under the store's own file name, when it has one.
  void save(const multisig_wallet_state& state);
  // Replaces the store by the file's content when the file exists (older Boost-archive
  // forms too when load_deprecated_formats); a file of bad structure raises
  // file_read_error and leaves the store as it was, with the file and the reason kept
  // (get_unreadable_file) until a later read succeeds or init replaces the file.
  void read_from_file(const multisig_wallet_state& state, const std::string& filename, bool load_deprecated_formats);
  // The store file the last read found but could not take, and why; empty when none.
  const std::string& get_unreadable_file() const { return m_unreadable_file; }
  const std::string& get_unreadable_reason() const { return m_unreadable_reason; }

  // Signers (signer 0 is this wallet) and the signer config.
  void init(const multisig_wallet_state& state, const std::string& own_label, const std::string& own_transport_address,
            std::uint32_t num_authorized_signers, std::uint32_t num_required_signers);
  void set_signer(const multisig_wallet_state& state, std::uint32_t index, const boost::optional<std::string>& label,
                  const boost::optional<std::string>& transport_address,
                  boost::optional<zazorededa::account_public_address> pellar_address);
  const authorized_signer& get_signer(std::uint32_t index) const;
  bool get_signer_index_by_label(std::string label, std::uint32_t& index) const;
  bool get_signer_index_by_pellar_address(const zazorededa::account_public_address& pellar_address,
                                          std::uint32_t& index) const;
  bool signer_config_complete() const;
  bool signer_labels_complete() const;
  std::string get_config_checksum() const;
  static std::string get_sanitized_text(const std::string& text, std::size_t max_length);
  static std::string signer_to_string(const authorized_signer& signer, std::uint32_t max_width);
  std::string account_address_to_string(const zazorededa::account_public_address& pellar_address) const;
  // The signer list without the auto-config tokens and their keys, which stay with
  // the signer that made them.
  void get_signer_config(std::string& signer_config);
  void unpack_signer_config(const multisig_wallet_state& state, const std::string& signer_config,
                            std::vector<authorized_signer>& signers);
  // Refused before any change unless the config names every signer by a distinct
  // address and holds every address this wallet already knows, its own included.
  void process_signer_config(const multisig_wallet_state& state, const std::string& signer_config);

  // Auto-configuration.
  std::string create_auto_config_token();
  bool check_auto_config_token(const std::string& raw_token, std::string& adjusted_token) const;
  void setup_signer_for_auto_config(std::uint32_t index, const std::string token, bool receiving);
  void start_auto_config(const multisig_wallet_state& state);
  void stop_auto_config();
  std::size_t add_auto_config_data_message(const multisig_wallet_state& state, const std::string& auto_config_token);
  void process_auto_config_data_message(std::uint32_t id);

  // Messages.
  std::size_t add_message(const multisig_wallet_state& state, std::uint32_t signer_index, message_type type,
                          message_direction direction, const std::string& content);
  void process_wallet_created_data(const multisig_wallet_state& state, message_type type, const std::string& content);
  bool get_message_index_by_id(std::uint32_t id, std::size_t& index) const;
  std::size_t get_message_index_by_id(std::uint32_t id) const;
  bool get_message_by_id(std::uint32_t id, message& m) const;
  message get_message_by_id(std::uint32_t id) const;
  message& get_message_ref_by_id(std::uint32_t id);
  void set_message_processed_or_sent(std::uint32_t id);
  void set_messages_processed(const processing_data& data);
  void delete_message(std::uint32_t id);
  void delete_all_messages();
  void delete_transport_message(std::uint32_t id);
  bool any_message_of_type(message_type type, message_direction direction) const;
  bool any_message_with_hash(const crypto::hash& hash) const;
  std::uint32_t get_other_signers_id_count(const std::vector<std::uint32_t>& ids) const;
  bool message_ids_complete(const std::vector<std::uint32_t>& ids) const;

  // The multisig steps the messages and the wallet's state allow now (true, in
  // data_list), or why none can be taken (false, in wait_reason). Changes nothing.
  bool get_processable_messages(const multisig_wallet_state& state, bool force_sync,
                                std::vector<processing_data>& data_list, std::string& wait_reason);

  // Exchange with the other signers through the transporter.
  static void encrypt(crypto::public_key public_key, const std::string& plaintext, std::string& ciphertext,
                      crypto::public_key& encryption_public_key, crypto::chacha_iv& iv);
  static void decrypt(const std::string& ciphertext, const crypto::public_key& encryption_public_key,
                      const crypto::chacha_iv& iv, const crypto::secret_key& view_secret_key, std::string& plaintext);
  void send_message(const multisig_wallet_state& state, std::uint32_t id);
  bool check_for_messages(const multisig_wallet_state& state, std::vector<message>& messages);
  // check_for_messages that also gives one "Refused message <id>: <reason>" line for
  // each entry refused (left at the service), for the shell to show.
  bool check_for_messages(const multisig_wallet_state& state, std::vector<message>& messages,
                          std::vector<std::string>& refusals);
  // One fetched message through the checks; true when it was stored (and appended).
  bool take_transport_message(const multisig_wallet_state& state, const transport_message_t& received,
                              std::vector<message>& messages, std::vector<std::string>& refusals);

  static const char* tr(const char* text);
  static const char* message_type_to_string(message_type type);
  static const char* message_direction_to_string(message_direction direction);
  static const char* message_state_to_string(message_state state);

  bool get_active() const { return m_active; }
  std::uint32_t get_num_authorized_signers() const { return m_num_authorized_signers; }
  std::uint32_t get_num_required_signers() const { return m_num_required_signers; }
  bool get_auto_send() const { return m_auto_send; }
  void set_auto_send(bool auto_send) { m_auto_send = auto_send; }
  const std::vector<authorized_signer>& get_all_signers() const { return m_signers; }
  const std::vector<message>& get_all_messages() const { return m_messages; }
  const std::string& get_file_name() const { return m_filename; }
  std::uint32_t get_next_message_id() const { return m_next_message_id; }
  zazorededa::network_type get_nettype() const { return m_nettype; }
  const message_transporter& get_transporter() const { return m_transporter; }
  message_transporter& get_transporter() { return m_transporter; }

private:
  friend struct message_store_test_access;

  message make_message(const multisig_wallet_state& state, std::uint32_t signer_index, message_type type,
                       message_direction direction, const std::string& content);
  void log_added(const message& m) const;
  static void refuse_entry(const std::string& transport_id, const std::string& reason,
                           std::vector<std::string>& refusals);

  // The saves of one operation (a fetch storing several messages, data for several
  // signers) share one derivation of the file key, wiped when the operation ends. It is
  // held for the operation's state alone, which outlives the operation.
  using file_key_hold = crypto::derived_key_hold<const multisig_wallet_state*, 1>;
  class file_key_scope
  {
  public:
    file_key_scope(message_store& store, const multisig_wallet_state& state) : m_scope(store.m_file_keys, &state) {}

  private:
    file_key_hold::scope m_scope;
  };
  void file_key_for(const multisig_wallet_state& state, crypto::chacha_key& key);

  bool m_active = false;
  std::uint32_t m_num_authorized_signers = 0;
  std::uint32_t m_num_required_signers = 0;
  bool m_auto_send = false;
  zazorededa::network_type m_nettype = zazorededa::UNDEFINED;
  std::vector<authorized_signer> m_signers;
  std::vector<message> m_messages;
  std::uint32_t m_next_message_id = 1;
  std::string m_filename;
  std::string m_unreadable_file;
  std::string m_unreadable_reason;
  message_transporter m_transporter;
  std::atomic<bool> m_run{true};
  file_key_hold m_file_keys;
};

// The plaintext inside the store file: the store's persistent members in file order.
struct store_contents
{
  bool active = false;
  std::uint32_t num_authorized_signers = 0;
  zazorededa::network_type nettype = zazorededa::UNDEFINED;
  std::uint32_t num_required_signers = 0;
  std::vector<authorized_signer> signers;
  std::vector<message> messages;
  std::uint32_t next_message_id = 1;
  bool auto_send = false;
};

// The byte forms of the store file, free so that the file reader can be driven on its
// own. The parsers take only an exact record (nothing left over) and never allocate
// more than the bytes left can hold. A store payload must also hold together: bool bytes
// of 0 or 1, as many signers listed as authorized, at most one of them this wallet,
// 1 <= required <= authorized and the wallet's network; or, for a store never
// initialised, inactive and 0/0 with no signers and no messages, of no network yet
// (undefined) or the wallet's.
bool write_store_contents(const store_contents& contents, std::string& out);
bool parse_store_contents(const std::string& bytes, zazorededa::network_type wallet_nettype, store_contents& contents);
bool write_file_data(const file_data& envelope, std::string& out);
bool parse_file_data(const std::string& bytes, file_data& envelope);
// A signer config: the signer vector alone. An auto-config data payload: version 0,
// label, transport address, wallet address.
bool write_signer_config(const std::vector<authorized_signer>& signers, std::string& out);
bool parse_signer_config(const std::string& bytes, std::vector<authorized_signer>& signers);
bool write_auto_config_data(const auto_config_data& data, std::string& out);
bool parse_auto_config_data(const std::string& bytes, auto_config_data& data);
// The digits of an auto-config token, normalised, when they pass the check byte.
bool normalise_auto_config_token(const std::string& raw_token, std::string& adjusted_token);
} // namespace mms
