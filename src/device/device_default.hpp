// The software key device: every key operation computed on the host. It keeps nothing
// but its name and mode, so the one shared instance serves any number of threads.
#pragma once

#include "device/device.hpp"

namespace hw {
namespace core {

class device_default : public hw::device
{
public:
  device_default();
  ~device_default() override;

  explicit operator bool() const override;
  bool set_name(const std::string& name) override;
  std::string get_name() const override;
  bool init() override;
  bool release() override;
  bool connect() override;
  bool disconnect() override;
  bool set_mode(device_mode mode) override;
  device_type get_type() const override;
  bool signs_on_any_thread() const override;
  void lock() override;
  void unlock() override;
  bool try_lock() override;
  bool get_public_address(zazorededa::account_public_address& pubkey) override;
  bool get_secret_keys(crypto::secret_key& viewkey, crypto::secret_key& spendkey) override;
  bool generate_chacha_key(const zazorededa::account_keys& keys, crypto::chacha_key& key, std::uint64_t kdf_rounds) override;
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
  void generate_key_derivations(const crypto::public_key* pubs, std::size_t count, const crypto::secret_key& sec,
                                crypto::key_derivation* derivations, bool* ok) override;
  std::size_t key_derivation_group_size() const override;
  bool conceal_derivation(crypto::key_derivation& derivation, const crypto::public_key& tx_pub_key, const std::vector<crypto::public_key>& additional_tx_pub_keys, const crypto::key_derivation& main_derivation, const std::vector<crypto::key_derivation>& additional_derivations) override;
  bool derivation_to_scalar(const crypto::key_derivation& derivation, std::size_t output_index, crypto::ec_scalar& res) override;
  bool derive_secret_key(const crypto::key_derivation& derivation, std::size_t output_index, const crypto::secret_key& sec, crypto::secret_key& derived_sec) override;
  bool derive_public_key(const crypto::key_derivation& derivation, std::size_t output_index, const crypto::public_key& pub, crypto::public_key& derived_pub) override;
  bool secret_key_to_public_key(const crypto::secret_key& sec, crypto::public_key& pub) override;
  bool generate_key_image(const crypto::public_key& pub, const crypto::secret_key& sec, crypto::key_image& image) override;
  void public_keys_and_key_images(const crypto::secret_key* secs, const crypto::public_key* out_keys,
                                  std::size_t count, crypto::public_key* pubs, crypto::key_image* images,
                                  bool* ok) override;
  bool derive_view_tag(const crypto::key_derivation& derivation, std::size_t output_index, crypto::view_tag& view_tag) override;
  void generate_tx_proof(const crypto::hash& prefix_hash, const crypto::public_key& R, const crypto::public_key& A, const std::optional<crypto::public_key>& B, const crypto::public_key& D, const crypto::secret_key& r, crypto::signature& sig) override;
  bool open_tx(crypto::secret_key& tx_key) override;
  void get_transaction_prefix_hash(const zazorededa::transaction_prefix& tx, crypto::hash& h) override;
  bool encrypt_payment_id(crypto::hash8& payment_id, const crypto::public_key& public_key, const crypto::secret_key& secret_key) override;
  rct::key genCommitmentMask(const rct::key& amount_key) override;
  bool ecdhEncode(rct::ecdhTuple& unmasked, const rct::key& shared_sec, bool short_amount) override;
  bool ecdhDecode(rct::ecdhTuple& masked, const rct::key& shared_sec, bool short_amount) override;
  bool generate_output_ephemeral_keys( const std::size_t tx_version, const zazorededa::account_keys& sender_account_keys, const crypto::public_key& txkey_pub, const crypto::secret_key& tx_key, const zazorededa::tx_destination_entry& dst_entr, const std::optional<zazorededa::account_public_address>& change_addr, const std::size_t output_index, const bool& need_additional_txkeys, const std::vector<crypto::secret_key>& additional_tx_keys, std::vector<crypto::public_key>& additional_tx_public_keys, std::vector<rct::key>& amount_keys, crypto::public_key& out_eph_public_key, const bool use_view_tags, crypto::view_tag& view_tag) override;
  // A build's derivation of one destination's view key with its transaction key: made
  // once for the payment id and taken again by the output keys of that view key, which
  // would otherwise make it a second time.
  struct destination_derivation
  {
    crypto::public_key view_key{};
    crypto::key_derivation derivation{};
  };
  bool encrypt_payment_id_with(crypto::hash8& payment_id, const destination_derivation& made);
  bool generate_output_ephemeral_keys_with(const destination_derivation* made, const std::size_t tx_version, const zazorededa::account_keys& sender_account_keys, const crypto::public_key& txkey_pub, const crypto::secret_key& tx_key, const zazorededa::tx_destination_entry& dst_entr, const std::optional<zazorededa::account_public_address>& change_addr, const std::size_t output_index, const bool& need_additional_txkeys, const std::vector<crypto::secret_key>& additional_tx_keys, std::vector<crypto::public_key>& additional_tx_public_keys, std::vector<rct::key>& amount_keys, crypto::public_key& out_eph_public_key, const bool use_view_tags, crypto::view_tag& view_tag);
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

// Creates the one software device on the first call and registers it as "default".
void register_all(std::map<std::string, std::unique_ptr<device>>& registry);

} // namespace core
} // namespace hw
