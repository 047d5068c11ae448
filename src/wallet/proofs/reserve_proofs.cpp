// Reserve proofs: for each proven output, the shared secret of its transaction key with the
// owner's view key and a transaction proof binding it to the view public key, the output's
// key image with a one-member ring signature, and one spend-key signature per receiving
// subaddress, all over one hash of the message, the owner's address and the key images.
// Making one needs the spend key and no daemon; checking one needs only a daemon, which
// supplies the transactions and which key images are spent.
#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/base58.h"
#include "crypto/crypto-ops.h"
#include "crypto/hash.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "ringct/rctOps.h"
#include "ringct/rctTypes.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/vivero2.h"
#include "wallet/legacy/legacy_exchange.h"
#include "wallet/proofs/point_times.h"
#include "wallet/proofs/reserve_proof_text.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
// The scanner's amount decoder (sync/scan_outputs.cpp).
std::uint64_t decodeRct(const rct::rctSig& rv, const crypto::key_derivation& derivation, unsigned int i,
                        rct::key& mask, hw::device& hwdev);

namespace reserveproof
{
constexpr std::string_view header_v1 = "ReserveProofV1";
constexpr std::string_view header_v2 = "ReserveProofV2";
constexpr std::uint32_t oldest_rpc_version = 1u << 16;

// Keccak of the message, the address (spend key, then view key) and the key images.
crypto::hash message_hash(const std::string& message, const zazorededa::account_public_address& address,
                          const std::vector<crypto::key_image>& key_images)
{
  std::string data = message;
  data.append(reinterpret_cast<const char*>(&address.m_spend_public_key), sizeof(address.m_spend_public_key));
  data.append(reinterpret_cast<const char*>(&address.m_view_public_key), sizeof(address.m_view_public_key));
  for (const crypto::key_image& ki : key_images)
    data.append(reinterpret_cast<const char*>(&ki), sizeof(ki));
  crypto::hash h;
  crypto::cn_fast_hash(data.data(), data.size(), h);
  return h;
}

// 8·P through the derivation with the scalar one.
bool derivation_of(const crypto::public_key& shared_secret, crypto::key_derivation& derivation)
{
  return crypto::generate_key_derivation(shared_secret, rct::rct2sk(rct::I), derivation);
}

// The spend key of the subaddress that output_key pays under the shared secret; the
// derivation too, for the amount.
crypto::public_key receiving_spend_key(const crypto::public_key& shared_secret, const crypto::public_key& output_key,
                                       std::uint64_t index_in_tx, crypto::key_derivation& derivation)
{
  WALLET_THROW_IF(!derivation_of(shared_secret, derivation), error::wallet_internal_error,
                  "Failed to generate key derivation");
  crypto::public_key subaddress_spendkey;
  WALLET_THROW_IF(!crypto::derive_subaddress_public_key(output_key, derivation, index_in_tx, subaddress_spendkey),
                  error::wallet_internal_error, "Failed to derive subaddress public key");
  return subaddress_spendkey;
}

bool index_less(const zazorededa::subaddress_index& a, const zazorededa::subaddress_index& b)
{
  return a.major != b.major ? a.major < b.major : a.minor < b.minor;
}

// The outputs to prove, as positions in the owned-output list: all of them, or the single
// smallest one that covers the amount, else the largest ones until they reach it.
std::vector<std::size_t> covering(std::vector<std::size_t> selected, const std::vector<transfer_details>& transfers,
                                  std::uint64_t amount)
{
  std::stable_sort(selected.begin(), selected.end(), [&](std::size_t a, std::size_t b) {
    return transfers[a].amount() > transfers[b].amount();
  });
  while (selected.size() >= 2 && transfers[selected[1]].amount() >= amount)
    selected.erase(selected.begin());
  std::uint64_t sum = 0;
  std::size_t n = 0;
  while (n < selected.size() && sum < amount)
    sum += transfers[selected[n++]].amount();
  selected.resize(n);
  return selected;
}
} // namespace reserveproof

void read_reserve_proof_text(const std::string& sig_str, bool load_deprecated, reserve_proof_payload& payload,
                             int& version)
{
  using reserveproof::header_v1;
  using reserveproof::header_v2;
  const bool v1 = sig_str.compare(0, header_v1.size(), header_v1) == 0;
  const bool v2 = sig_str.compare(0, header_v2.size(), header_v2) == 0;
  WALLET_THROW_IF(!v1 && !v2, error::wallet_internal_error, "Signature header check error");
  version = v1 ? 1 : 2;

  std::string sig_decoded;
  WALLET_THROW_IF(!tools::base58::decode(sig_str.substr(header_v1.size()), sig_decoded),
                  error::wallet_internal_error, "Signature decoding error");

  reserve_proof_payload read;
  bool loaded = false;
  try
  {
    loaded = read_exchange_payload(sig_decoded, read);
  }
  catch (const std::exception&)
  {
    loaded = false;
  }
  if (!loaded && load_deprecated)
  {
    read = reserve_proof_payload{};
    try
    {
      legacy::read_legacy_payload(sig_decoded, read);
      loaded = true;
    }
    catch (const std::exception&)
    {
      loaded = false;
    }
  }
  WALLET_THROW_IF(!loaded, error::wallet_internal_error, "Failed to parse reserve proof signature data");

  std::set<crypto::key_image> seen_key_images;
  std::set<std::pair<crypto::hash, std::uint64_t>> seen_outputs;
  for (const reserve_proof_entry& proof : read.proofs)
  {
    WALLET_THROW_IF(!seen_key_images.insert(proof.key_image).second, error::wallet_internal_error,
                    "Duplicate key image in reserve proof");
    WALLET_THROW_IF(!seen_outputs.emplace(proof.txid, proof.index_in_tx).second, error::wallet_internal_error,
                    "Duplicate output in reserve proof");
  }
  payload = std::move(read);
}

std::string vivero2::get_reserve_proof(const boost::optional<std::pair<std::uint32_t, std::uint64_t>>& account_minreserve,
                                       const std::string& message)
{
  WALLET_THROW_IF(m_watch_only || m_multisig, error::wallet_internal_error,
                  "Reserve proof can only be generated by a full wallet");
  WALLET_THROW_IF(balance_all(true) == 0, error::wallet_internal_error, "Zero balance");
  WALLET_THROW_IF(account_minreserve && balance(account_minreserve->first, true) < account_minreserve->second,
                  error::wallet_internal_error,
                  "Not enough balance in this account for the requested minimum reserve amount");

  std::vector<std::size_t> selected;
  for (std::size_t i = 0; i < m_transfers.size(); ++i)
  {
    const transfer_details& td = m_transfers[i];
    if (!is_spent(td, true) && !td.m_frozen &&
        (!account_minreserve || account_minreserve->first == td.m_subaddr_index.major))
      selected.push_back(i);
  }
  if (account_minreserve)
  {
    WALLET_THROW_IF(account_minreserve->second == 0, error::wallet_internal_error,
                    "Proved amount must be greater than 0");
    selected = reserveproof::covering(std::move(selected), m_transfers, account_minreserve->second);
  }

  std::vector<crypto::key_image> key_images;
  for (const std::size_t i : selected)
    key_images.push_back(m_transfers[i].m_key_image);
  const zazorededa::account_keys& keys = m_account.get_keys();
  const crypto::hash prefix_hash = reserveproof::message_hash(message, keys.m_account_address, key_images);
  hw::device& hwdev = m_account.get_device();
  const zazorededa::subaddress_table subaddresses(m_subaddresses.begin(), m_subaddresses.end());

  reserve_proof_payload payload;
  std::vector<zazorededa::subaddress_index> receiving{{0, 0}};
  for (const std::size_t i : selected)
  {
    const transfer_details& td = m_transfers[i];
    reserve_proof_entry proof;
    proof.txid = td.m_txid;
    proof.index_in_tx = td.m_internal_output_index;
    proof.key_image = td.m_key_image;
    if (std::none_of(receiving.begin(), receiving.end(),
                     [&](const zazorededa::subaddress_index& s) { return s == td.m_subaddr_index; }))
      receiving.push_back(td.m_subaddr_index);

    const crypto::public_key tx_pub_key = zazorededa::get_tx_pub_key_from_extra(td.m_tx, td.m_pk_index);
    WALLET_THROW_IF(tx_pub_key == crypto::null_pkey, error::wallet_internal_error, "The tx public key isn't found");
    const std::vector<crypto::public_key> additional_tx_pub_keys =
      zazorededa::get_additional_tx_pub_keys_from_extra(td.m_tx);

    const crypto::public_key output_key = td.get_public_key();
    crypto::public_key creating_key = tx_pub_key;
    for (int i_pass = 0; i_pass < 2; ++i_pass)
    {
      proof.shared_secret = txkeys::times_point(keys.m_view_secret_key, creating_key);
      crypto::key_derivation derivation;
      if (m_subaddresses.count(
            reserveproof::receiving_spend_key(proof.shared_secret, output_key, proof.index_in_tx, derivation)) == 1)
        break;
      WALLET_THROW_IF(additional_tx_pub_keys.empty(), error::wallet_internal_error,
                      "Normal tx pub key doesn't derive the expected output, while the additional tx pub keys are "
                      "empty");
      // The scanner records only outputs one of the keys derives; a list without a key at
      // this position cannot be the creating one either.
      WALLET_THROW_IF(i_pass == 1 || proof.index_in_tx >= additional_tx_pub_keys.size(), error::wallet_internal_error,
                      "Neither normal tx pub key nor additional tx pub key derive the expected output key");
      creating_key = additional_tx_pub_keys[proof.index_in_tx];
    }

    crypto::generate_tx_proof(prefix_hash, keys.m_account_address.m_view_public_key, creating_key, std::nullopt,
                              proof.shared_secret, keys.m_view_secret_key, proof.shared_secret_signature);

    zazorededa::keypair ephemeral;
    crypto::key_image ki;
    const bool r = zazorededa::generate_key_image_helper(keys, subaddresses, output_key, tx_pub_key,
                                                         additional_tx_pub_keys, td.m_internal_output_index,
                                                         ephemeral, ki, hwdev);
    if (!r || ephemeral.pub != output_key)
      memwipe(&ephemeral.sec, sizeof(ephemeral.sec));
    WALLET_THROW_IF(!r, error::wallet_internal_error, "Failed to generate key image");
    WALLET_THROW_IF(ephemeral.pub != output_key, error::wallet_internal_error,
                    "Derived public key doesn't agree with the stored one");
    const crypto::public_key* ring[] = {&ephemeral.pub};
    crypto::generate_ring_signature(prefix_hash, proof.key_image, ring, 1, ephemeral.sec, 0,
                                    &proof.key_image_signature);
    memwipe(&ephemeral.sec, sizeof(ephemeral.sec));
    payload.proofs.push_back(proof);
  }

  std::sort(receiving.begin(), receiving.end(), reserveproof::index_less);
  for (const zazorededa::subaddress_index& index : receiving)
  {
    crypto::secret_key spend_secret = keys.m_spend_secret_key;
    if (!index.is_zero())
    {
      crypto::secret_key m = hwdev.get_subaddress_secret_key(keys.m_view_secret_key, index);
      sc_add(reinterpret_cast<unsigned char*>(&spend_secret), reinterpret_cast<const unsigned char*>(&keys.m_spend_secret_key),
             reinterpret_cast<const unsigned char*>(&m));
      memwipe(&m, sizeof(m));
    }
    crypto::public_key spend_public;
    crypto::secret_key_to_public_key(spend_secret, spend_public);
    crypto::signature sig;
    crypto::generate_signature(prefix_hash, spend_public, spend_secret, sig);
    memwipe(&spend_secret, sizeof(spend_secret));
    payload.subaddr_spendkeys.emplace(spend_public, sig);
  }

  std::string blob;
  WALLET_THROW_IF(!write_exchange_payload(payload, blob), error::wallet_internal_error, "Failed to serialize proof");
  return std::string(reserveproof::header_v2) + tools::base58::encode(blob);
}

bool vivero2::check_reserve_proof(const zazorededa::account_public_address& address, const std::string& message,
                                  const std::string& sig_str, std::uint64_t& total, std::uint64_t& spent)
{
  using zazorededa::COMMAND_RPC_GET_TRANSACTIONS;
  using zazorededa::COMMAND_RPC_IS_KEY_IMAGE_SPENT;
  std::uint32_t rpc_version = 0;
  WALLET_THROW_IF(!check_connection(&rpc_version, nullptr, daemon_door::daemon_connect_timeout.count()), error::wallet_internal_error,
                  "Failed to connect to daemon: " + get_daemon_address());
  WALLET_THROW_IF(rpc_version < reserveproof::oldest_rpc_version, error::wallet_internal_error,
                  "Daemon RPC version is too old");

  reserve_proof_payload payload;
  int version = 2;
  read_reserve_proof_text(sig_str, m_load_deprecated_formats, payload, version);
  const std::vector<reserve_proof_entry>& proofs = payload.proofs;
  const auto& subaddr_spendkeys = payload.subaddr_spendkeys;
  WALLET_THROW_IF(subaddr_spendkeys.count(address.m_spend_public_key) == 0, error::wallet_internal_error,
                  "The given address isn't found in the proof");

  std::vector<crypto::key_image> key_images;
  for (const reserve_proof_entry& proof : proofs)
    key_images.push_back(proof.key_image);
  const crypto::hash prefix_hash = reserveproof::message_hash(message, address, key_images);

  // Only the transport and the answer's count are tested.
  const auto ask = [&](const json_call& call, auto& req, auto& res, const auto& answered_of, const char* refusal,
                       double cost) {
    m_daemon_door.call_judged(
      call, req, res,
      [&](const daemon_outcome& outcome) {
        const bool ok = outcome.sent;
        WALLET_THROW_IF(!ok || answered_of(res) != proofs.size(), error::wallet_internal_error, refusal);
        return true;
      },
      cost);
  };

  COMMAND_RPC_GET_TRANSACTIONS::request gettx_req{};
  COMMAND_RPC_GET_TRANSACTIONS::response gettx_res{};
  for (const reserve_proof_entry& proof : proofs)
    gettx_req.txs_hashes.push_back(orvik::to_hex::bytes_of(proof.txid));
  gettx_req.decode_as_json = false;
  gettx_req.prune = true;
  gettx_req.split = false;
  ask(json_call{"/gettransactions", "gettransactions", nullptr, true}, gettx_req, gettx_res,
      [](const COMMAND_RPC_GET_TRANSACTIONS::response& r) { return r.txs.size(); },
      "Failed to get transaction from daemon", proofs.size() * 0.5);

  COMMAND_RPC_IS_KEY_IMAGE_SPENT::request kispent_req{};
  COMMAND_RPC_IS_KEY_IMAGE_SPENT::response kispent_res{};
  for (const reserve_proof_entry& proof : proofs)
    kispent_req.key_images.push_back(orvik::to_hex::bytes_of(proof.key_image));
  ask(json_call{"/is_key_image_spent", "is_key_image_spent"}, kispent_req, kispent_res,
      [](const COMMAND_RPC_IS_KEY_IMAGE_SPENT::response& r) { return r.spent_status.size(); },
      "Failed to get key image spent status from daemon", proofs.size() * 0.01);

  total = 0;
  spent = 0;
  for (std::size_t i = 0; i < proofs.size(); ++i)
  {
    const reserve_proof_entry& proof = proofs[i];
    WALLET_THROW_IF(gettx_res.txs[i].in_pool, error::wallet_internal_error, "Tx is unconfirmed");
    zazorededa::transaction tx;
    crypto::hash tx_hash{};
    const bool ok = get_pruned_tx(gettx_res.txs[i], tx, tx_hash);
    WALLET_THROW_IF(!ok, error::wallet_internal_error, "Failed to parse transaction from daemon");
    WALLET_THROW_IF(tx_hash != proof.txid, error::wallet_internal_error,
                    "Failed to get the right transaction from daemon");
    WALLET_THROW_IF(proof.index_in_tx >= tx.vout.size(), error::wallet_internal_error, "index_in_tx is out of bound");
    crypto::public_key output_public_key;
    WALLET_THROW_IF(!zazorededa::get_output_public_key(tx.vout[proof.index_in_tx], output_public_key),
                    error::wallet_internal_error, "Output key wasn't found");

    const crypto::public_key tx_pub_key = zazorededa::get_tx_pub_key_from_extra(tx);
    WALLET_THROW_IF(tx_pub_key == crypto::null_pkey, error::wallet_internal_error, "The tx public key isn't found");
    const std::vector<crypto::public_key> additional_tx_pub_keys = zazorededa::get_additional_tx_pub_keys_from_extra(tx);

    bool held = crypto::check_tx_proof(prefix_hash, address.m_view_public_key, tx_pub_key, std::nullopt,
                                       proof.shared_secret, proof.shared_secret_signature, version);
    if (!held && additional_tx_pub_keys.size() == tx.vout.size())
      held = crypto::check_tx_proof(prefix_hash, address.m_view_public_key, additional_tx_pub_keys[proof.index_in_tx],
                                    std::nullopt, proof.shared_secret, proof.shared_secret_signature, version);
    if (!held)
      return false;

    const crypto::public_key* ring[] = {&output_public_key};
    if (!crypto::check_ring_signature(prefix_hash, proof.key_image, ring, 1, &proof.key_image_signature))
      return false;

    crypto::key_derivation derivation;
    const crypto::public_key subaddr_spendkey =
      reserveproof::receiving_spend_key(proof.shared_secret, output_public_key, proof.index_in_tx, derivation);
    WALLET_THROW_IF(subaddr_spendkeys.count(subaddr_spendkey) == 0, error::wallet_internal_error,
                    "The address doesn't seem to have received the fund");

    std::uint64_t amount = tx.vout[proof.index_in_tx].amount;
    if (amount == 0)
    {
      rct::key mask;
      amount = decodeRct(tx.rct_signatures, derivation, static_cast<unsigned int>(proof.index_in_tx), mask,
                         hw::get_device("default"));
    }
    total += amount;
    if (kispent_res.spent_status[i] != 0)
      spent += amount;
  }

  for (const auto& pair : subaddr_spendkeys)
    if (!crypto::check_signature(prefix_hash, pair.first, pair.second))
      return false;
  return true;
}
} // namespace tools
