// A software device that counts every key operation made through it and keeps the
// order of the calls, so that a test can show that code runs its key operations through
// the device it was given, in the expected sequence, and not around it. Bind an
// account's keys to one and compare counts before and after.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device/device_default.hpp"
#include "zazorededa_basic/account.h"
#include "zazorededa_basic/subaddress_index.h"
#include "zazorededa_basic/tx_destination_entry.h"

namespace device_test {

class recording_device : public hw::core::device_default
{
public:
  recording_device() { set_name("recording"); }

  // Calls of one operation. The two mlsag_prepare forms have names of their own:
  // "mlsag_prepare" for the key-image form, "mlsag_prepare_nonce" for the nonce-only one.
  std::size_t calls(const std::string& op) const
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_calls.find(op);
    return it == m_calls.end() ? 0 : it->second;
  }
  std::size_t total() const
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::size_t n = 0;
    for (const auto& c : m_calls)
      n += c.second;
    return n;
  }
  // Every call since the last reset, in order.
  std::vector<std::string> sequence() const
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_sequence;
  }
  void reset()
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.clear();
    m_sequence.clear();
  }

  bool get_public_address(zazorededa::account_public_address& pubkey) override
  {
    note("get_public_address");
    return device_default::get_public_address(pubkey);
  }
  bool get_secret_keys(crypto::secret_key& viewkey, crypto::secret_key& spendkey) override
  {
    note("get_secret_keys");
    return device_default::get_secret_keys(viewkey, spendkey);
  }
  bool generate_chacha_key(const zazorededa::account_keys& keys, crypto::chacha_key& key, std::uint64_t kdf_rounds) override
  {
    note("generate_chacha_key");
    return device_default::generate_chacha_key(keys, key, kdf_rounds);
  }
  bool derive_subaddress_public_key(const crypto::public_key& pub, const crypto::key_derivation& derivation, std::size_t output_index, crypto::public_key& derived_pub) override
  {
    note("derive_subaddress_public_key");
    return device_default::derive_subaddress_public_key(pub, derivation, output_index, derived_pub);
  }
  crypto::public_key get_subaddress_spend_public_key(const zazorededa::account_keys& keys, const zazorededa::subaddress_index& index) override
  {
    note("get_subaddress_spend_public_key");
    return device_default::get_subaddress_spend_public_key(keys, index);
  }
  std::vector<crypto::public_key> get_subaddress_spend_public_keys(const zazorededa::account_keys& keys, std::uint32_t account, std::uint32_t begin, std::uint32_t end) override
  {
    note("get_subaddress_spend_public_keys");
    return device_default::get_subaddress_spend_public_keys(keys, account, begin, end);
  }
  zazorededa::account_public_address get_subaddress(const zazorededa::account_keys& keys, const zazorededa::subaddress_index& index) override
  {
    note("get_subaddress");
    return device_default::get_subaddress(keys, index);
  }
  crypto::secret_key get_subaddress_secret_key(const crypto::secret_key& sec, const zazorededa::subaddress_index& index) override
  {
    note("get_subaddress_secret_key");
    return device_default::get_subaddress_secret_key(sec, index);
  }
  bool verify_keys(const crypto::secret_key& secret_key, const crypto::public_key& public_key) override
  {
    note("verify_keys");
    return device_default::verify_keys(secret_key, public_key);
  }
  bool scalarmultKey(rct::key& aP, const rct::key& P, const rct::key& a) override
  {
    note("scalarmultKey");
    return device_default::scalarmultKey(aP, P, a);
  }
  bool scalarmultBase(rct::key& aG, const rct::key& a) override
  {
    note("scalarmultBase");
    return device_default::scalarmultBase(aG, a);
  }
  bool sc_secret_add(crypto::secret_key& r, const crypto::secret_key& a, const crypto::secret_key& b) override
  {
    note("sc_secret_add");
    return device_default::sc_secret_add(r, a, b);
  }
  crypto::secret_key generate_keys(crypto::public_key& pub, crypto::secret_key& sec, const crypto::secret_key& recovery_key, bool recover) override
  {
    note("generate_keys");
    return device_default::generate_keys(pub, sec, recovery_key, recover);
  }
  bool generate_key_derivation(const crypto::public_key& pub, const crypto::secret_key& sec, crypto::key_derivation& derivation) override
  {
    note("generate_key_derivation");
    return device_default::generate_key_derivation(pub, sec, derivation);
  }
  // Key by key through the recorded single derivation, so every key is counted.
  void generate_key_derivations(const crypto::public_key* pubs, std::size_t count, const crypto::secret_key& sec, crypto::key_derivation* derivations, bool* ok) override
  {
    hw::device::generate_key_derivations(pubs, count, sec, derivations, ok);
  }
  std::size_t key_derivation_group_size() const override { return 1; }
  bool conceal_derivation(crypto::key_derivation& derivation, const crypto::public_key& tx_pub_key, const std::vector<crypto::public_key>& additional_tx_pub_keys, const crypto::key_derivation& main_derivation, const std::vector<crypto::key_derivation>& additional_derivations) override
  {
    note("conceal_derivation");
    return device_default::conceal_derivation(derivation, tx_pub_key, additional_tx_pub_keys, main_derivation, additional_derivations);
  }
  bool derivation_to_scalar(const crypto::key_derivation& derivation, std::size_t output_index, crypto::ec_scalar& res) override
  {
    note("derivation_to_scalar");
    return device_default::derivation_to_scalar(derivation, output_index, res);
  }
  bool derive_secret_key(const crypto::key_derivation& derivation, std::size_t output_index, const crypto::secret_key& sec, crypto::secret_key& derived_sec) override
  {
    note("derive_secret_key");
    return device_default::derive_secret_key(derivation, output_index, sec, derived_sec);
  }
  bool derive_public_key(const crypto::key_derivation& derivation, std::size_t output_index, const crypto::public_key& pub, crypto::public_key& derived_pub) override
  {
    note("derive_public_key");
    return device_default::derive_public_key(derivation, output_index, pub, derived_pub);
  }
  bool secret_key_to_public_key(const crypto::secret_key& sec, crypto::public_key& pub) override
  {
    note("secret_key_to_public_key");
    return device_default::secret_key_to_public_key(sec, pub);
  }
  bool generate_key_image(const crypto::public_key& pub, const crypto::secret_key& sec, crypto::key_image& image) override
  {
    note("generate_key_image");
    return device_default::generate_key_image(pub, sec, image);
  }
  // Pair by pair through the recorded single operations, so every one is counted.
  void public_keys_and_key_images(const crypto::secret_key* secs, const crypto::public_key* out_keys, std::size_t count, crypto::public_key* pubs, crypto::key_image* images, bool* ok) override
  {
    hw::device::public_keys_and_key_images(secs, out_keys, count, pubs, images, ok);
  }
  bool derive_view_tag(const crypto::key_derivation& derivation, std::size_t output_index, crypto::view_tag& view_tag) override
  {
    note("derive_view_tag");
    return device_default::derive_view_tag(derivation, output_index, view_tag);
  }
  void generate_tx_proof(const crypto::hash& prefix_hash, const crypto::public_key& R, const crypto::public_key& A, const std::optional<crypto::public_key>& B, const crypto::public_key& D, const crypto::secret_key& r, crypto::signature& sig) override
  {
    note("generate_tx_proof");
    device_default::generate_tx_proof(prefix_hash, R, A, B, D, r, sig);
  }
  bool open_tx(crypto::secret_key& tx_key) override
  {
    note("open_tx");
    return device_default::open_tx(tx_key);
  }
  void get_transaction_prefix_hash(const zazorededa::transaction_prefix& tx, crypto::hash& h) override
  {
    note("get_transaction_prefix_hash");
    device_default::get_transaction_prefix_hash(tx, h);
  }
  bool encrypt_payment_id(crypto::hash8& payment_id, const crypto::public_key& public_key, const crypto::secret_key& secret_key) override
  {
    note("encrypt_payment_id");
    return device_default::encrypt_payment_id(payment_id, public_key, secret_key);
  }
  rct::key genCommitmentMask(const rct::key& amount_key) override
  {
    note("genCommitmentMask");
    return device_default::genCommitmentMask(amount_key);
  }
  bool ecdhEncode(rct::ecdhTuple& unmasked, const rct::key& shared_sec, bool short_amount) override
  {
    note("ecdhEncode");
    return device_default::ecdhEncode(unmasked, shared_sec, short_amount);
  }
  bool ecdhDecode(rct::ecdhTuple& masked, const rct::key& shared_sec, bool short_amount) override
  {
    note("ecdhDecode");
    return device_default::ecdhDecode(masked, shared_sec, short_amount);
  }
  bool generate_output_ephemeral_keys(const std::size_t tx_version, const zazorededa::account_keys& sender_account_keys, const crypto::public_key& txkey_pub, const crypto::secret_key& tx_key, const zazorededa::tx_destination_entry& dst_entr, const std::optional<zazorededa::account_public_address>& change_addr, const std::size_t output_index, const bool& need_additional_txkeys, const std::vector<crypto::secret_key>& additional_tx_keys, std::vector<crypto::public_key>& additional_tx_public_keys, std::vector<rct::key>& amount_keys, crypto::public_key& out_eph_public_key, const bool use_view_tags, crypto::view_tag& view_tag) override
  {
    note("generate_output_ephemeral_keys");
    return device_default::generate_output_ephemeral_keys(tx_version, sender_account_keys, txkey_pub, tx_key, dst_entr, change_addr, output_index, need_additional_txkeys, additional_tx_keys, additional_tx_public_keys, amount_keys, out_eph_public_key, use_view_tags, view_tag);
  }
  bool mlsag_prehash(const std::string& blob, std::size_t inputs_size, std::size_t outputs_size, const rct::keyV& hashes, const rct::ctkeyV& outPk, rct::key& prehash) override
  {
    note("mlsag_prehash");
    return device_default::mlsag_prehash(blob, inputs_size, outputs_size, hashes, outPk, prehash);
  }
  bool mlsag_prepare(const rct::key& H, const rct::key& xx, rct::key& a, rct::key& aG, rct::key& aH, rct::key& rvII) override
  {
    note("mlsag_prepare");
    return device_default::mlsag_prepare(H, xx, a, aG, aH, rvII);
  }
  bool mlsag_prepare(rct::key& a, rct::key& aG) override
  {
    note("mlsag_prepare_nonce");
    return device_default::mlsag_prepare(a, aG);
  }
  bool mlsag_hash(const rct::keyV& long_message, rct::key& c) override
  {
    note("mlsag_hash");
    return device_default::mlsag_hash(long_message, c);
  }
  bool mlsag_sign(const rct::key& c, const rct::keyV& xx, const rct::keyV& alpha, const std::size_t rows, const std::size_t dsRows, rct::keyV& ss) override
  {
    note("mlsag_sign");
    return device_default::mlsag_sign(c, xx, alpha, rows, dsRows, ss);
  }
  bool clsag_prepare(const rct::key& p, const rct::key& z, rct::key& I, rct::key& D, const rct::key& H, rct::key& a, rct::key& aG, rct::key& aH) override
  {
    note("clsag_prepare");
    return device_default::clsag_prepare(p, z, I, D, H, a, aG, aH);
  }
  bool clsag_hash(const rct::keyV& data, rct::key& hash) override
  {
    note("clsag_hash");
    return device_default::clsag_hash(data, hash);
  }
  bool clsag_sign(const rct::key& c, const rct::key& a, const rct::key& p, const rct::key& z, const rct::key& mu_P, const rct::key& mu_C, rct::key& s) override
  {
    note("clsag_sign");
    return device_default::clsag_sign(c, a, p, z, mu_P, mu_C, s);
  }
  bool close_tx() override
  {
    note("close_tx");
    return device_default::close_tx();
  }
private:
  void note(const char* op)
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_calls[op];
    m_sequence.emplace_back(op);
  }

  mutable std::mutex m_mutex;
  std::map<std::string, std::size_t> m_calls;
  std::vector<std::string> m_sequence;
};

} // namespace device_test
