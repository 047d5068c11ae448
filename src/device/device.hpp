// The key device: every operation on the wallet's secret keys runs through hw::device,
// whether the keys live on the host (the software device) or on hardware. Devices are
// kept by name in one process-wide registry that hands out references.
//
// Operations answer false where the computation cannot be done (an invalid point); an
// operation a device does not support throws std::runtime_error beginning
// "device function not supported: ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/chacha.h"
#include "crypto/crypto.h"
#include "orvik/wipeable_string.h"
#include "ringct/rctTypes.h"

namespace zazorededa {
struct account_public_address;
struct account_keys;
struct subaddress_index;
struct keypair;
struct tx_destination_entry;
struct transaction_prefix;
struct address_parse_info;
enum network_type : std::uint8_t;
} // namespace zazorededa

namespace tools {
struct transfer_details;
struct unsigned_tx_set;
struct signed_tx_set;
} // namespace tools

namespace hw {

// Progress of a long device operation; no device here reports any.
struct device_progress
{
};

// The device's way back to the wallet.
class i_device_callback
{
public:
  virtual void on_button_request(std::uint64_t code = 0) {}
  virtual void on_button_pressed() {}
  virtual std::optional<orvik::wipeable_string> on_pin_request() { return std::nullopt; }
  virtual std::optional<orvik::wipeable_string> on_passphrase_request(bool& on_device)
  {
    on_device = true;
    return std::nullopt;
  }
  virtual void on_progress(const device_progress& event) {}
  virtual ~i_device_callback() = default;
};

class device
{
protected:
  std::string name;

public:
  device() : name(), mode(NONE) {}
  device(const device&) = delete;
  device& operator=(const device&) = delete;
  virtual ~device() = default;

  enum device_mode : std::uint32_t
  {
    NONE = 0,
    TRANSACTION_CREATE_REAL = 1,
    TRANSACTION_CREATE_FAKE = 2,
    TRANSACTION_PARSE = 3,
  };
  enum device_type
  {
    SOFTWARE = 0,
    LEDGER = 1,
    TREZOR = 2,
  };
  enum device_protocol_kind
  {
    PROTOCOL_DEFAULT = 0,
    PROTOCOL_PROXY = 1,
    PROTOCOL_COLD = 2,
  };

  // Set-up and connection.
  virtual explicit operator bool() const = 0;
  virtual bool set_name(const std::string& name) = 0;
  virtual std::string get_name() const = 0;
  virtual bool init() = 0;
  virtual bool release() = 0;
  virtual bool connect() = 0;
  virtual bool disconnect() = 0;

  virtual bool set_mode(device_mode m)
  {
    mode = m;
    return true;
  }
  virtual device_mode get_mode() const { return mode; }
  virtual device_type get_type() const = 0;
  virtual device_protocol_kind device_protocol() const { return PROTOCOL_DEFAULT; }
  virtual void set_callback(i_device_callback* callback) {}
  virtual void set_derivation_path(const std::string& derivation_path) {}
  virtual void set_pin(const orvik::wipeable_string& pin) {}
  virtual void set_passphrase(const orvik::wipeable_string& passphrase) {}

  // Exclusive use of the device by one thread for a sequence of operations.
  virtual void lock() = 0;
  virtual void unlock() = 0;
  virtual bool try_lock() = 0;

  // Keys kept by the device.
  virtual bool get_public_address(zazorededa::account_public_address& pubkey) = 0;
  virtual bool get_secret_keys(crypto::secret_key& viewkey, crypto::secret_key& spendkey) = 0;
  virtual bool generate_chacha_key(const zazorededa::account_keys& keys, crypto::chacha_key& key,
                                   std::uint64_t kdf_rounds) = 0;

  // Subaddresses.
  virtual bool derive_subaddress_public_key(const crypto::public_key& pub, const crypto::key_derivation& derivation,
                                            std::size_t output_index, crypto::public_key& derived_pub) = 0;
  virtual crypto::public_key get_subaddress_spend_public_key(const zazorededa::account_keys& keys,
                                                             const zazorededa::subaddress_index& index) = 0;
  virtual std::vector<crypto::public_key> get_subaddress_spend_public_keys(const zazorededa::account_keys& keys,
                                                                           std::uint32_t account,
                                                                           std::uint32_t begin,
                                                                           std::uint32_t end) = 0;
  virtual zazorededa::account_public_address get_subaddress(const zazorededa::account_keys& keys,
                                                            const zazorededa::subaddress_index& index) = 0;
  virtual crypto::secret_key get_subaddress_secret_key(const crypto::secret_key& sec,
                                                       const zazorededa::subaddress_index& index) = 0;

  // Key arithmetic.
  virtual bool verify_keys(const crypto::secret_key& secret_key, const crypto::public_key& public_key) = 0;
  virtual bool scalarmultKey(rct::key& aP, const rct::key& P, const rct::key& a) = 0;
  virtual bool scalarmultBase(rct::key& aG, const rct::key& a) = 0;
  virtual bool sc_secret_add(crypto::secret_key& r, const crypto::secret_key& a, const crypto::secret_key& b) = 0;
  virtual crypto::secret_key generate_keys(crypto::public_key& pub, crypto::secret_key& sec,
                                           const crypto::secret_key& recovery_key = crypto::secret_key(),
                                           bool recover = false) = 0;
  virtual bool generate_key_derivation(const crypto::public_key& pub, const crypto::secret_key& sec,
                                       crypto::key_derivation& derivation) = 0;
  // For every i < count: ok[i] = generate_key_derivation(pubs[i], sec, derivations[i]).
  // A device that derives several keys at once overrides it; the others go key by key.
  // A class that overrides the single derivation overrides this and the group size too,
  // or a base class's batch would derive around it.
  virtual void generate_key_derivations(const crypto::public_key* pubs, std::size_t count,
                                        const crypto::secret_key& sec, crypto::key_derivation* derivations,
                                        bool* ok)
  {
    for (std::size_t i = 0; i < count; ++i)
      ok[i] = generate_key_derivation(pubs[i], sec, derivations[i]);
  }
  // How many keys a generate_key_derivations call is best given at once.
  virtual std::size_t key_derivation_group_size() const { return 1; }
  virtual bool conceal_derivation(crypto::key_derivation& derivation, const crypto::public_key& tx_pub_key,
                                  const std::vector<crypto::public_key>& additional_tx_pub_keys,
                                  const crypto::key_derivation& main_derivation,
                                  const std::vector<crypto::key_derivation>& additional_derivations) = 0;
  virtual bool derivation_to_scalar(const crypto::key_derivation& derivation, std::size_t output_index,
                                    crypto::ec_scalar& res) = 0;
  virtual bool derive_secret_key(const crypto::key_derivation& derivation, std::size_t output_index,
                                 const crypto::secret_key& sec, crypto::secret_key& derived_sec) = 0;
  virtual bool derive_public_key(const crypto::key_derivation& derivation, std::size_t output_index,
                                 const crypto::public_key& pub, crypto::public_key& derived_pub) = 0;
  virtual bool secret_key_to_public_key(const crypto::secret_key& sec, crypto::public_key& pub) = 0;
  virtual bool generate_key_image(const crypto::public_key& pub, const crypto::secret_key& sec,
                                  crypto::key_image& image) = 0;
  virtual bool derive_view_tag(const crypto::key_derivation& derivation, std::size_t output_index,
                               crypto::view_tag& view_tag) = 0;
  // For i < count: ok[i] = secret_key_to_public_key(secs[i], pubs[i]) and, where ok[i] and
  // pubs[i] == out_keys[i], images[i] = the image generate_key_image(pubs[i], secs[i])
  // makes; other images are not to be read. A device may compute them together.
  virtual void public_keys_and_key_images(const crypto::secret_key* secs, const crypto::public_key* out_keys,
                                          std::size_t count, crypto::public_key* pubs, crypto::key_image* images,
                                          bool* ok)
  {
    for (std::size_t i = 0; i < count; ++i)
    {
      ok[i] = secret_key_to_public_key(secs[i], pubs[i]);
      if (ok[i] && pubs[i] == out_keys[i])
        generate_key_image(pubs[i], secs[i], images[i]);
    }
  }
  virtual void generate_tx_proof(const crypto::hash& prefix_hash, const crypto::public_key& R,
                                 const crypto::public_key& A, const std::optional<crypto::public_key>& B,
                                 const crypto::public_key& D, const crypto::secret_key& r,
                                 crypto::signature& sig) = 0;

  // Transaction building.
  virtual bool open_tx(crypto::secret_key& tx_key) = 0;
  virtual void get_transaction_prefix_hash(const zazorededa::transaction_prefix& tx, crypto::hash& h) = 0;
  virtual bool encrypt_payment_id(crypto::hash8& payment_id, const crypto::public_key& public_key,
                                  const crypto::secret_key& secret_key) = 0;
  bool decrypt_payment_id(crypto::hash8& payment_id, const crypto::public_key& public_key,
                          const crypto::secret_key& secret_key)
  {
    return encrypt_payment_id(payment_id, public_key, secret_key);
  }
  virtual rct::key genCommitmentMask(const rct::key& amount_key) = 0;
  virtual bool ecdhEncode(rct::ecdhTuple& unmasked, const rct::key& shared_sec, bool short_amount) = 0;
  virtual bool ecdhDecode(rct::ecdhTuple& masked, const rct::key& shared_sec, bool short_amount) = 0;
  virtual bool generate_output_ephemeral_keys(
      const std::size_t tx_version, const zazorededa::account_keys& sender_account_keys,
      const crypto::public_key& txkey_pub, const crypto::secret_key& tx_key,
      const zazorededa::tx_destination_entry& dst_entr,
      const std::optional<zazorededa::account_public_address>& change_addr, const std::size_t output_index,
      const bool& need_additional_txkeys, const std::vector<crypto::secret_key>& additional_tx_keys,
      std::vector<crypto::public_key>& additional_tx_public_keys, std::vector<rct::key>& amount_keys,
      crypto::public_key& out_eph_public_key, const bool use_view_tags, crypto::view_tag& view_tag) = 0;

  // Ring signatures.
  virtual bool mlsag_prehash(const std::string& blob, std::size_t inputs_size, std::size_t outputs_size,
                             const rct::keyV& hashes, const rct::ctkeyV& outPk, rct::key& prehash) = 0;
  virtual bool mlsag_prepare(const rct::key& H, const rct::key& xx, rct::key& a, rct::key& aG, rct::key& aH,
                             rct::key& rvII) = 0;
  virtual bool mlsag_prepare(rct::key& a, rct::key& aG) = 0;
  virtual bool mlsag_hash(const rct::keyV& long_message, rct::key& c) = 0;
  virtual bool mlsag_sign(const rct::key& c, const rct::keyV& xx, const rct::keyV& alpha, const std::size_t rows,
                          const std::size_t dsRows, rct::keyV& ss) = 0;
  virtual bool clsag_prepare(const rct::key& p, const rct::key& z, rct::key& I, rct::key& D, const rct::key& H,
                             rct::key& a, rct::key& aG, rct::key& aH) = 0;
  virtual bool clsag_hash(const rct::keyV& data, rct::key& hash) = 0;
  virtual bool clsag_sign(const rct::key& c, const rct::key& a, const rct::key& p, const rct::key& z,
                          const rct::key& mu_P, const rct::key& mu_C, rct::key& s) = 0;
  virtual bool close_tx() = 0;
  // Whether the signing calls above may come from threads other than the caller's, several
  // at once. A device that holds one conversation with hardware keeps them on the calling
  // thread, in order.
  virtual bool signs_on_any_thread() const { return false; }

  // Key images.
  virtual bool has_ki_cold_sync() const { return false; }
  virtual bool has_tx_cold_sign() const { return false; }
  virtual bool has_ki_live_refresh() const { return true; }
  // false: the device did not do it, the caller computes the pair and the image itself.
  virtual bool compute_key_image(const zazorededa::account_keys& ack, const crypto::public_key& out_key,
                                 const crypto::key_derivation& recv_derivation, std::size_t real_output_index,
                                 const zazorededa::subaddress_index& received_index,
                                 zazorededa::keypair& in_ephemeral, crypto::key_image& ki)
  {
    return false;
  }
  virtual void computing_key_images(bool started) {}
  virtual void set_network_type(zazorededa::network_type network_type) {}
  virtual void display_address(const zazorededa::subaddress_index& index,
                               const std::optional<crypto::hash8>& payment_id)
  {
  }

protected:
  device_mode mode;
};

// What a cold device may ask of the wallet while it works.
struct cold_wallet_hooks
{
  std::function<crypto::public_key(const tools::transfer_details&)> get_tx_pub_key;
};

// Handed to a device that signs a whole transaction set, and filled by it.
struct cold_sign_aux
{
  // One string per signed transaction, from the device.
  std::vector<std::string> device_aux;
  std::vector<zazorededa::address_parse_info> recipients;
  std::optional<int> range_proof_version;
  std::optional<std::uint32_t> reserved_for_device;
  std::optional<std::uint8_t> hard_fork;
};

// Devices that sign whole transaction sets and sync key images themselves. No device
// of this program implements it.
class device_cold
{
public:
  using signed_key_images = std::vector<std::pair<crypto::key_image, crypto::signature>>;

  virtual ~device_cold() = default;
  // One signed key image per transfer, in order from the first.
  virtual void sync_key_images(cold_wallet_hooks* wallet, const std::vector<tools::transfer_details>& transfers,
                               signed_key_images& key_images) = 0;
  // Fills the signed set and aux.device_aux, or throws.
  virtual void sign_transaction_set(cold_wallet_hooks* wallet, const tools::unsigned_tx_set& unsigned_set,
                                    tools::signed_tx_set& signed_set, cold_sign_aux& aux) = 0;
  virtual bool is_get_tx_key_supported() const { return false; }
  virtual bool get_public_address_with_no_passphrase(zazorededa::account_public_address& pubkey) = 0;
};

// Devices by name, byte-wise ordered.
class device_registry
{
private:
  std::map<std::string, std::unique_ptr<device>> registry;

public:
  device_registry();
  // false, the caller keeping the device, when the name is taken.
  bool register_device(const std::string& device_name, device* hw_device);
  // The key is the descriptor up to its first ':'; throws std::runtime_error when unknown.
  device& get_device(const std::string& device_descriptor);
};

device& get_device(const std::string& device_descriptor);
bool register_device(const std::string& device_name, device* hw_device);
void clear_device_registry();

namespace trezor {
void register_all(std::map<std::string, std::unique_ptr<device>>& registry);
void register_all();
} // namespace trezor

} // namespace hw
