// The Ledger key device: the account's secret keys live in the coin's application on
// the hardware wallet, and each key operation is one command APDU and its reply,
// carried in USB HID reports by device_io_hid.
//
// Secret values the device computes for the host travel as opaque 32-byte secret
// fields; while a signing run is open each is followed by a MAC the host must send
// back with it. Every command holds the recursive device lock and the command lock;
// a signing run holds the device lock from open_tx to close_tx.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "device/device.hpp"
#include "device/device_io_hid.hpp"
#include "orvik/mlocker.h"

namespace hw {
namespace ledger {

// The version text the device application checks.
extern const char* const PELLAR_VERSION;

void register_all(std::map<std::string, std::unique_ptr<device>>& registry);
// Switches the command and reply trace (header, length and status word only).
void set_apdu_verbose(bool verbose);

struct Status
{
  unsigned int code;
  const char* string;
  static const char* to_string(unsigned int status_word);
};

extern const std::vector<hw::io::hid_conn_params> known_devices;

// One secret field received during a run, and the MAC that came with it.
struct SecHMAC
{
  std::uint8_t secret[128];
  std::uint8_t mac[128];
  SecHMAC(const std::uint8_t s[32], const std::uint8_t m[32]);
};

class HMACmap
{
public:
  std::vector<SecHMAC> entries;
  void add_mac(const std::uint8_t* secret, const std::uint8_t* mac);
  // Writes the MAC of the earliest entry for secret; throws when there is none.
  void find_mac(const std::uint8_t* secret, std::uint8_t* mac);
  void clear();
};

// One output of the transaction being built.
struct ABPkeys
{
  rct::key destination_view_key;
  rct::key destination_spend_key;
  bool is_subaddress;
  bool is_change;
  bool needs_additional_key;
  std::size_t output_index;
  rct::key output_public_key;
  rct::key amount_key;
  ABPkeys(const rct::key& A, const rct::key& B, bool is_subaddr, bool is_change, bool need_additional,
          std::size_t index, const rct::key& P, const rct::key& AK);
  ABPkeys(const ABPkeys& keys);
  ABPkeys() = default;
  ABPkeys& operator=(const ABPkeys& keys);
};

class Keymap
{
public:
  std::vector<ABPkeys> entries;
  void add(const ABPkeys& keys);
  // The earliest entry for this output key; false, found untouched, when none.
  bool find(const rct::key& output_public_key, ABPkeys& found) const;
  void clear();
};

bool operator==(const crypto::key_derivation& a, const crypto::key_derivation& b);

constexpr unsigned int BUFFER_SEND_SIZE = 262;
constexpr unsigned int BUFFER_RECV_SIZE = 262;

class device_ledger : public hw::device
{
private:
  mutable std::recursive_mutex device_mutex;
  mutable std::mutex command_mutex;
  hw::io::device_io_hid hid_io;

  unsigned int command_length;
  unsigned char command_buffer[BUFFER_SEND_SIZE];
  unsigned int reply_length;
  unsigned char reply_buffer[BUFFER_RECV_SIZE];
  unsigned int status_word;
  unsigned int instance_id;
  bool transaction_open;
  Keymap output_key_map;
  HMACmap secret_mac_map;
  crypto::secret_key exported_view_key;
  bool view_key_known;
  hw::device* software_device;
  // Holds taken by open_tx and not yet given back; close_tx and a failed open_tx
  // give back exactly these.
  unsigned int run_lock_holds;

  class command_locks;

  void logCMD();
  void logRESP();
  void reset_buffer();
  int set_command_header(unsigned char ins, unsigned char p1 = 0, unsigned char p2 = 0);
  int set_command_header_noopt(unsigned char ins, unsigned char p1 = 0, unsigned char p2 = 0);
  void send_simple(unsigned char ins, unsigned char p1 = 0);
  void send_secret(const unsigned char sec[32], int& offset);
  void receive_secret(unsigned char sec[32], int& offset);
  // Fails unless `bytes` more reply bytes follow offset.
  void need_reply_bytes(int offset, unsigned int bytes) const;
  void finish_command(int offset);
  void end_run();

public:
  device_ledger();
  ~device_ledger() override;

  // Driver internals the tests reach.
  unsigned int exchange(unsigned int ok = 0x9000, unsigned int mask = 0xffff);
  unsigned int exchange_wait_on_input(unsigned int ok = 0x9000, unsigned int mask = 0xffff);
  bool reset();
  bool connected() const;
  bool is_transaction_open() const { return transaction_open; }
  bool has_view_key() const { return view_key_known; }
  std::size_t mac_entries() const { return secret_mac_map.entries.size(); }
  std::size_t output_entries() const { return output_key_map.entries.size(); }
  // The exchange helpers without a key operation around them.
  void test_send_secret(const unsigned char sec[32], int& offset);
  void test_receive_secret(unsigned char sec[32], int& offset);
  void test_set_transaction_open(bool open) { transaction_open = open; }
  void test_add_mac(const unsigned char sec[32], const unsigned char mac[32]) { secret_mac_map.add_mac(sec, mac); }
  const unsigned char* test_command_buffer() const { return command_buffer; }
  void test_send_simple(unsigned char ins, unsigned char p1) { send_simple(ins, p1); }
  unsigned int test_status_word() const { return status_word; }
  unsigned int test_reply_length() const { return reply_length; }
  void test_load_command(const unsigned char* apdu, unsigned int len);

  explicit operator bool() const override { return connected(); }
  bool set_name(const std::string& name) override;
  std::string get_name() const override;
  bool init() override;
  bool release() override;
  bool connect() override;
  bool disconnect() override;
  bool set_mode(device_mode mode) override;
  device_type get_type() const override { return device_type::LEDGER; }
  device_protocol_kind device_protocol() const override { return PROTOCOL_PROXY; }

  void lock() override;
  void unlock() override;
  bool try_lock() override;

  bool get_public_address(zazorededa::account_public_address& pubkey) override;
  bool get_secret_keys(crypto::secret_key& viewkey, crypto::secret_key& spendkey) override;
  bool generate_chacha_key(const zazorededa::account_keys& keys, crypto::chacha_key& key, std::uint64_t kdf_rounds) override;
  void display_address(const zazorededa::subaddress_index& index, const std::optional<crypto::hash8>& payment_id) override;

  bool derive_subaddress_public_key(const crypto::public_key& pub, const crypto::key_derivation& derivation, std::size_t output_index, crypto::public_key& derived_pub) override;
  crypto::public_key get_subaddress_spend_public_key(const zazorededa::account_keys& keys, const zazorededa::subaddress_index& index) override;
  std::vector<crypto::public_key> get_subaddress_spend_public_keys(const zazorededa::account_keys& keys, std::uint32_t account, std::uint32_t begin, std::uint32_t end) override;
  zazorededa::account_public_address get_subaddress(const zazorededa::account_keys& keys, const zazorededa::subaddress_index& index) override;
  crypto::secret_key get_subaddress_secret_key(const crypto::secret_key& sec, const zazorededa::subaddress_index& index) override;

  bool verify_keys(const crypto::secret_key& secret_key, const crypto::public_key& public_key) override;
  bool scalarmultKey(rct::key& aP, const rct::key& P, const rct::key& a) override;
  bool scalarmultBase(rct::key& aG, const rct::key& a) override;
  bool sc_secret_add(crypto::secret_key& r, const crypto::secret_key& a, const crypto::secret_key& b) override;
  crypto::secret_key generate_keys(crypto::public_key& pub, crypto::secret_key& sec, const crypto::secret_key& recovery_key = crypto::secret_key(), bool recover = false) override;
  bool generate_key_derivation(const crypto::public_key& pub, const crypto::secret_key& sec, crypto::key_derivation& derivation) override;
  void generate_key_derivations(const crypto::public_key* pubs, std::size_t count, const crypto::secret_key& sec, crypto::key_derivation* derivations, bool* ok) override;
  std::size_t key_derivation_group_size() const override;
  bool conceal_derivation(crypto::key_derivation& derivation, const crypto::public_key& tx_pub_key, const std::vector<crypto::public_key>& additional_tx_pub_keys, const crypto::key_derivation& main_derivation, const std::vector<crypto::key_derivation>& additional_derivations) override;
  bool derivation_to_scalar(const crypto::key_derivation& derivation, std::size_t output_index, crypto::ec_scalar& res) override;
  bool derive_secret_key(const crypto::key_derivation& derivation, std::size_t output_index, const crypto::secret_key& sec, crypto::secret_key& derived_sec) override;
  bool derive_public_key(const crypto::key_derivation& derivation, std::size_t output_index, const crypto::public_key& pub, crypto::public_key& derived_pub) override;
  bool secret_key_to_public_key(const crypto::secret_key& sec, crypto::public_key& pub) override;
  bool generate_key_image(const crypto::public_key& pub, const crypto::secret_key& sec, crypto::key_image& image) override;
  bool derive_view_tag(const crypto::key_derivation& derivation, std::size_t output_index, crypto::view_tag& view_tag) override;
  void generate_tx_proof(const crypto::hash& prefix_hash, const crypto::public_key& R, const crypto::public_key& A, const std::optional<crypto::public_key>& B, const crypto::public_key& D, const crypto::secret_key& r, crypto::signature& sig) override;

  bool open_tx(crypto::secret_key& tx_key) override;
  void get_transaction_prefix_hash(const zazorededa::transaction_prefix& tx, crypto::hash& h) override;
  bool encrypt_payment_id(crypto::hash8& payment_id, const crypto::public_key& public_key, const crypto::secret_key& secret_key) override;
  rct::key genCommitmentMask(const rct::key& amount_key) override;
  bool ecdhEncode(rct::ecdhTuple& unmasked, const rct::key& shared_sec, bool short_amount) override;
  bool ecdhDecode(rct::ecdhTuple& masked, const rct::key& shared_sec, bool short_amount) override;
  bool generate_output_ephemeral_keys(const std::size_t tx_version, const zazorededa::account_keys& sender_account_keys, const crypto::public_key& txkey_pub, const crypto::secret_key& tx_key, const zazorededa::tx_destination_entry& dst_entr, const std::optional<zazorededa::account_public_address>& change_addr, const std::size_t output_index, const bool& need_additional_txkeys, const std::vector<crypto::secret_key>& additional_tx_keys, std::vector<crypto::public_key>& additional_tx_public_keys, std::vector<rct::key>& amount_keys, crypto::public_key& out_eph_public_key, const bool use_view_tags, crypto::view_tag& view_tag) override;
  bool add_output_key_mapping(const crypto::public_key& Aout, const crypto::public_key& Bout, const bool is_subaddress, const bool is_change, const bool need_additional, const std::size_t real_output_index, const rct::key& amount_key, const crypto::public_key& out_eph_public_key);

  bool mlsag_prehash(const std::string& blob, std::size_t inputs_size, std::size_t outputs_size, const rct::keyV& hashes, const rct::ctkeyV& outPk, rct::key& prehash) override;
  bool mlsag_prepare(const rct::key& H, const rct::key& xx, rct::key& a, rct::key& aG, rct::key& aH, rct::key& rvII) override;
  bool mlsag_prepare(rct::key& a, rct::key& aG) override;
  bool mlsag_hash(const rct::keyV& long_message, rct::key& c) override;
  bool mlsag_sign(const rct::key& c, const rct::keyV& xx, const rct::keyV& alpha, const std::size_t rows, const std::size_t dsRows, rct::keyV& ss) override;
  bool clsag_prepare(const rct::key& p, const rct::key& z, rct::key& I, rct::key& D, const rct::key& H, rct::key& a, rct::key& aG, rct::key& aH) override;
  bool clsag_hash(const rct::keyV& data, rct::key& hash) override;
  bool clsag_sign(const rct::key& c, const rct::key& a, const rct::key& p, const rct::key& z, const rct::key& mu_P, const rct::key& mu_C, rct::key& s) override;
  bool close_tx() override;
};

// The driver register_all made; the registry owns it.
extern device_ledger* legder_device;
extern unsigned int device_id;

} // namespace ledger
} // namespace hw
