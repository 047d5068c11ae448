// Transaction proofs: a header naming kind and version, then one (shared secret,
// signature) pair per transaction public key in base58. An out proof is made with the
// transaction's secret keys, an in proof with the wallet's view key; both bind a message
// through the prefix hash, and both report what the address received.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/base58.h"
#include "crypto/crypto-ops.h"
#include "crypto/hash.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "ringct/rctOps.h"
#include "ringct/rctTypes.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/vivero2.h"
#include "wallet/proofs/tx_fetch_texts.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
// The scanner's amount decoder (sync/scan_outputs.cpp).
std::uint64_t decodeRct(const rct::rctSig& rv, const crypto::key_derivation& derivation, unsigned int i,
                        rct::key& mask, hw::device& hwdev);

namespace
{
constexpr std::size_t proof_key_text_size = 44;       // base58 of 32 bytes
constexpr std::size_t proof_signature_text_size = 88; // base58 of 64 bytes

crypto::hash proof_prefix_hash(const crypto::hash& txid, const std::string& message)
{
  std::string data(txid.data, sizeof(txid.data));
  data += message;
  crypto::hash h;
  crypto::cn_fast_hash(data.data(), data.size(), h);
  return h;
}

template <typename T>
std::string base58_of(const T& pod)
{
  return tools::base58::encode(std::string(reinterpret_cast<const char*>(&pod), sizeof(pod)));
}

template <typename T>
bool from_base58(const std::string& text, T& pod)
{
  std::string bytes;
  if (!tools::base58::decode(text, bytes) || bytes.size() != sizeof(pod))
    return false;
  std::memcpy(&pod, bytes.data(), sizeof(pod));
  return true;
}

// 8·P, what the derivation with the scalar one gives, by three doublings instead of a
// multiplication.
bool derivation_of(const crypto::public_key& shared_secret, crypto::key_derivation& derivation)
{
  ge_p3 point;
  if (ge_frombytes_vartime(&point, reinterpret_cast<const unsigned char*>(&shared_secret)) != 0)
    return false;
  ge_p2 p2;
  ge_p3_to_p2(&p2, &point);
  ge_p1p1 times8;
  ge_mul8(&times8, &p2);
  ge_p1p1_to_p2(&p2, &times8);
  ge_tobytes(reinterpret_cast<unsigned char*>(&derivation), &p2);
  return true;
}

crypto::public_key times(hw::device& hwdev, const crypto::public_key& point, const crypto::secret_key& scalar)
{
  rct::key secret;
  std::memcpy(secret.bytes, &scalar, sizeof(secret.bytes));
  rct::key out;
  hwdev.scalarmultKey(out, rct::pk2rct(point), secret);
  memwipe(&secret, sizeof(secret));
  return rct::rct2pk(out);
}
} // namespace

std::string vivero2::get_tx_proof(const zazorededa::transaction& tx, const crypto::secret_key& tx_key,
                                  const std::vector<crypto::secret_key>& additional_tx_keys,
                                  const zazorededa::account_public_address& address, bool is_subaddress,
                                  const std::string& message) const
{
  hw::device& hwdev = m_account.get_device();
  const bool in_proof = m_subaddresses.count(address.m_spend_public_key) != 0;
  const crypto::hash prefix_hash = proof_prefix_hash(zazorededa::get_transaction_hash(tx), message);
  const std::optional<crypto::public_key> spend_key =
    is_subaddress ? std::optional<crypto::public_key>(address.m_spend_public_key) : std::nullopt;

  std::vector<crypto::public_key> shared_secrets;
  std::vector<crypto::signature> signatures;
  std::string header;
  if (!in_proof)
  {
    const auto sign_with = [&](const crypto::secret_key& r) {
      const crypto::public_key shared = times(hwdev, address.m_view_public_key, r);
      crypto::public_key R;
      if (is_subaddress)
        R = times(hwdev, address.m_spend_public_key, r);
      else
        hwdev.secret_key_to_public_key(r, R);
      crypto::signature sig;
      hwdev.generate_tx_proof(prefix_hash, R, address.m_view_public_key, spend_key, shared, r, sig);
      shared_secrets.push_back(shared);
      signatures.push_back(sig);
    };
    sign_with(tx_key);
    for (const crypto::secret_key& k : additional_tx_keys)
      sign_with(k);
    header = "OutProofV2";
  }
  else
  {
    const crypto::public_key R = zazorededa::get_tx_pub_key_from_extra(tx);
    WALLET_THROW_IF(R == crypto::null_pkey, error::wallet_internal_error, "Tx pubkey was not found");
    const std::vector<crypto::public_key> additional = zazorededa::get_additional_tx_pub_keys_from_extra(tx);
    const crypto::secret_key& a = m_account.get_keys().m_view_secret_key;
    const auto sign_for = [&](const crypto::public_key& tx_pub) {
      const crypto::public_key shared = times(hwdev, tx_pub, a);
      crypto::signature sig;
      // The address's view key stands where an out proof has the transaction key.
      hwdev.generate_tx_proof(prefix_hash, address.m_view_public_key, tx_pub, spend_key, shared, a, sig);
      shared_secrets.push_back(shared);
      signatures.push_back(sig);
    };
    sign_for(R);
    for (const crypto::public_key& k : additional)
      sign_for(k);
    header = "InProofV2";
  }

  crypto::key_derivation derivation;
  WALLET_THROW_IF(!derivation_of(shared_secrets[0], derivation), error::wallet_internal_error,
                  "Failed to generate key derivation");
  std::vector<crypto::key_derivation> additional_derivations(shared_secrets.size() - 1);
  for (std::size_t i = 1; i < shared_secrets.size(); ++i)
    WALLET_THROW_IF(!derivation_of(shared_secrets[i], additional_derivations[i - 1]), error::wallet_internal_error,
                    "Failed to generate key derivation");
  std::uint64_t received = 0;
  check_tx_key_helper(tx, derivation, additional_derivations, address, received);
  WALLET_THROW_IF(received == 0, error::wallet_internal_error, tr("No funds received in this tx."));

  std::string proof = header;
  for (std::size_t i = 0; i < shared_secrets.size(); ++i)
    proof += base58_of(shared_secrets[i]) + base58_of(signatures[i]);
  return proof;
}

bool vivero2::check_tx_proof(const zazorededa::transaction& tx, const zazorededa::account_public_address& address,
                             bool is_subaddress, const std::string& message, const std::string& sig_str,
                             std::uint64_t& received) const
{
  const bool out_proof = sig_str.compare(0, 3, "Out") == 0;
  const std::size_t header_len = std::min<std::size_t>(sig_str.size(), out_proof ? 10 : 9);
  // substr throws std::out_of_range for a text too short to hold the version.
  const int version = sig_str.substr(out_proof ? 8 : 7, 2) == "V1" ? 1 : 2;
  // Only the headers this program writes, and their version-1 forms.
  const std::string header = sig_str.substr(0, header_len);
  WALLET_THROW_IF(header != "OutProofV1" && header != "OutProofV2" && header != "InProofV1" && header != "InProofV2",
                  error::wallet_internal_error, "Signature header check error");

  const std::size_t pair_size = proof_key_text_size + proof_signature_text_size;
  WALLET_THROW_IF((sig_str.size() - header_len) % pair_size != 0, error::wallet_internal_error,
                  "Wrong signature size");
  const std::size_t num_sigs = (sig_str.size() - header_len) / pair_size;
  std::vector<crypto::public_key> shared_secrets(num_sigs);
  std::vector<crypto::signature> signatures(num_sigs);
  for (std::size_t i = 0; i < num_sigs; ++i)
  {
    const std::size_t at = header_len + pair_size * i;
    const bool decoded = from_base58(sig_str.substr(at, proof_key_text_size), shared_secrets[i]) &&
                         from_base58(sig_str.substr(at + proof_key_text_size, proof_signature_text_size), signatures[i]);
    WALLET_THROW_IF(!decoded, error::wallet_internal_error, "Signature decoding error");
  }

  const crypto::public_key R = zazorededa::get_tx_pub_key_from_extra(tx);
  WALLET_THROW_IF(R == crypto::null_pkey, error::wallet_internal_error, "Tx pubkey was not found");
  const std::vector<crypto::public_key> additional = zazorededa::get_additional_tx_pub_keys_from_extra(tx);
  WALLET_THROW_IF(additional.size() + 1 != num_sigs, error::wallet_internal_error,
                  "Signature size mismatch with additional tx pubkeys");

  const crypto::hash prefix_hash = proof_prefix_hash(zazorededa::get_transaction_hash(tx), message);
  const std::optional<crypto::public_key> spend_key =
    is_subaddress ? std::optional<crypto::public_key>(address.m_spend_public_key) : std::nullopt;
  std::vector<bool> valid(num_sigs, false);
  bool any_valid = false;
  for (std::size_t i = 0; i < num_sigs; ++i)
  {
    const crypto::public_key& tx_pub = i == 0 ? R : additional[i - 1];
    valid[i] = out_proof ? crypto::check_tx_proof(prefix_hash, tx_pub, address.m_view_public_key, spend_key,
                                                  shared_secrets[i], signatures[i], version)
                         : crypto::check_tx_proof(prefix_hash, address.m_view_public_key, tx_pub, spend_key,
                                                  shared_secrets[i], signatures[i], version);
    any_valid = any_valid || valid[i];
  }
  if (!any_valid)
    return false;

  crypto::key_derivation derivation{};
  if (valid[0])
    WALLET_THROW_IF(!derivation_of(shared_secrets[0], derivation), error::wallet_internal_error,
                    "Failed to generate key derivation");
  std::vector<crypto::key_derivation> additional_derivations(num_sigs - 1);
  for (std::size_t i = 1; i < num_sigs; ++i)
    if (valid[i])
      WALLET_THROW_IF(!derivation_of(shared_secrets[i], additional_derivations[i - 1]), error::wallet_internal_error,
                      "Failed to generate key derivation");
  check_tx_key_helper(tx, derivation, additional_derivations, address, received);
  return true;
}

std::string vivero2::get_tx_proof(const crypto::hash& txid, const zazorededa::account_public_address& address,
                                  bool is_subaddress, const std::string& message)
{
  zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry entry;
  zazorededa::transaction tx;
  fetch_single_tx(txid, single_tx_fetch::proofs, entry, tx);
  crypto::secret_key tx_key = crypto::null_skey;
  std::vector<crypto::secret_key> additional_tx_keys;
  if (m_subaddresses.count(address.m_spend_public_key) == 0)
    WALLET_THROW_IF(!get_tx_key(txid, tx_key, additional_tx_keys), error::wallet_internal_error,
                    "Tx secret key wasn't found in the wallet file.");
  return get_tx_proof(tx, tx_key, additional_tx_keys, address, is_subaddress, message);
}

bool vivero2::check_tx_proof(const crypto::hash& txid, const zazorededa::account_public_address& address,
                             bool is_subaddress, const std::string& message, const std::string& sig_str,
                             std::uint64_t& received, bool& in_pool, std::uint64_t& confirmations)
{
  zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry entry;
  zazorededa::transaction tx;
  fetch_single_tx(txid, single_tx_fetch::proofs, entry, tx);
  if (!check_tx_proof(tx, address, is_subaddress, message, sig_str, received))
    return false;
  in_pool = entry.in_pool;
  confirmations = 0;
  if (in_pool)
    return true;
  std::string err;
  const std::uint64_t height = get_daemon_blockchain_height(err);
  if (err.empty() && entry.block_height < height)
    confirmations = height - entry.block_height;
  return true;
}
} // namespace tools
