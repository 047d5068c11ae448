// Spend proofs: one ring signature per key input of a transaction, over the ring that
// input references on the chain and with its own key image, but signing the transaction
// id and a message. The sender makes them with the spent outputs' secret keys; anyone
// checks them against the daemon's copy of the transaction and rings.
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/base58.h"
#include "crypto/hash.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/vivero2.h"
#include "wallet/proofs/tx_fetch_texts.h"
#include "wallet/proofs/spend_proof_text.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
namespace spendproof
{
constexpr std::string_view header = "SpendProofV1";

crypto::hash signed_hash(const crypto::hash& txid, const std::string& message)
{
  std::string data(txid.data, sizeof(txid.data));
  data += message;
  crypto::hash h;
  crypto::cn_fast_hash(data.data(), data.size(), h);
  return h;
}

std::size_t signature_text_size()
{
  const crypto::signature zero{};
  return tools::base58::encode(std::string(reinterpret_cast<const char*>(&zero), sizeof(zero))).size();
}

bool has_key_input(const zazorededa::transaction& tx)
{
  for (const auto& in : tx.vin)
    if (std::holds_alternative<zazorededa::txin_to_key>(in))
      return true;
  return false;
}
} // namespace spendproof

std::vector<crypto::public_key> vivero2::fetch_spend_proof_ring(const zazorededa::txin_to_key& in, bool making)
{
  using zazorededa::CORE_RPC_STATUS_OK;
  const std::vector<std::uint64_t> absolute = zazorededa::relative_output_offsets_to_absolute(in.key_offsets);
  WALLET_THROW_IF(making && absolute.size() != in.key_offsets.size(), error::wallet_internal_error,
                  "absolute offsets size is wrong");
  zazorededa::COMMAND_RPC_GET_OUTPUTS_BIN::request req{};
  zazorededa::COMMAND_RPC_GET_OUTPUTS_BIN::response res{};
  for (const std::uint64_t index : absolute)
    req.outputs.push_back({in.amount, index});
  req.get_txid = false;
  m_daemon_door.call(
    bin_call{"/get_outs.bin", "get_outs.bin"}, req, res,
    [&] { WALLET_THROW_IF(res.status != CORE_RPC_STATUS_OK, error::get_outs_error, res.status); },
    [&] {
      WALLET_THROW_IF(res.outs.size() != req.outputs.size(), error::wallet_internal_error,
                      "daemon returned wrong response for get_outs.bin, wrong amounts count = " +
                        std::to_string(res.outs.size()) + ", expected " + std::to_string(req.outputs.size()));
      return req.outputs.size();
    });
  std::vector<crypto::public_key> ring;
  ring.reserve(res.outs.size());
  for (const auto& out : res.outs)
    ring.push_back(out.key);
  return ring;
}

bool decode_spend_proof(const std::string& sig_str, const std::vector<std::size_t>& ring_sizes,
                        std::vector<std::vector<crypto::signature>>& groups)
{
  const std::size_t header_len = spendproof::header.size();
  WALLET_THROW_IF(sig_str.size() < header_len || sig_str.substr(0, header_len) != spendproof::header,
                  error::wallet_internal_error, "Signature header check error");
  const std::size_t sig_len = spendproof::signature_text_size();
  std::size_t num_sigs = 0;
  for (const std::size_t n : ring_sizes)
    num_sigs += n;
  // Counted so that no product can wrap around.
  if ((sig_str.size() - header_len) / sig_len != num_sigs || (sig_str.size() - header_len) % sig_len != 0)
    return false;
  groups.clear();
  std::size_t offset = header_len;
  for (const std::size_t n : ring_sizes)
  {
    groups.emplace_back(n);
    for (crypto::signature& sig : groups.back())
    {
      std::string sig_decoded;
      WALLET_THROW_IF(!tools::base58::decode(sig_str.substr(offset, sig_len), sig_decoded),
                      error::wallet_internal_error, "Signature decoding error");
      WALLET_THROW_IF(sizeof(crypto::signature) != sig_decoded.size(), error::wallet_internal_error,
                      "Signature decoding error");
      std::memcpy(&sig, sig_decoded.data(), sizeof(sig));
      offset += sig_len;
    }
  }
  return true;
}

std::string vivero2::get_spend_proof(const crypto::hash& txid, const std::string& message)
{
  WALLET_THROW_IF(m_watch_only, error::wallet_internal_error,
                  "get_spend_proof requires spend secret key and is not available for a watch-only wallet");
  zazorededa::transaction tx;
  {
    zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry entry;
    fetch_single_tx(txid, single_tx_fetch::spend_proof_making, entry, tx);
  }
  // A bare header would prove nothing and yet check.
  WALLET_THROW_IF(!spendproof::has_key_input(tx), error::wallet_internal_error, "This tx has no inputs to prove");

  const crypto::hash prefix_hash = spendproof::signed_hash(txid, message);
  const zazorededa::subaddress_table subaddresses(m_subaddresses.begin(), m_subaddresses.end());
  std::string proof(spendproof::header);
  for (std::size_t i = 0; i < tx.vin.size(); ++i)
  {
    const auto* in_key = std::get_if<zazorededa::txin_to_key>(&tx.vin[i]);
    if (!in_key)
      continue;
    const auto found = m_key_images.find(in_key->k_image);
    if (found == m_key_images.end())
    {
      WALLET_THROW_IF(i > 0, error::wallet_internal_error, "subset of key images belong to us, very weird!");
      WALLET_THROW_IF(true, error::wallet_internal_error, "This tx wasn't generated by this wallet!");
    }
    const transfer_details& in_td = m_transfers[found->second];
    const crypto::public_key in_tx_out_pkey = in_td.get_public_key();
    const crypto::public_key in_tx_pub_key = zazorededa::get_tx_pub_key_from_extra(in_td.m_tx, in_td.m_pk_index);
    const std::vector<crypto::public_key> in_additional_tx_pub_keys =
      zazorededa::get_additional_tx_pub_keys_from_extra(in_td.m_tx);
    zazorededa::keypair in_ephemeral;
    crypto::key_image in_img;
    WALLET_THROW_IF(!zazorededa::generate_key_image_helper(m_account.get_keys(), subaddresses, in_tx_out_pkey,
                                                           in_tx_pub_key, in_additional_tx_pub_keys,
                                                           in_td.m_internal_output_index, in_ephemeral, in_img,
                                                           m_account.get_device()),
                    error::wallet_internal_error, "failed to generate key image");
    WALLET_THROW_IF(in_key->k_image != in_img, error::wallet_internal_error, "key image mismatch");

    const std::size_t ring_size = in_key->key_offsets.size();
    const std::vector<crypto::public_key> ring = fetch_spend_proof_ring(*in_key, true);
    WALLET_THROW_IF(ring.size() != ring_size, error::wallet_internal_error,
                    "daemon returned wrong response for get_outs.bin, wrong amounts count = " +
                      std::to_string(ring.size()) + ", expected " + std::to_string(ring_size));
    std::size_t sec_index = 0;
    while (sec_index < ring_size && ring[sec_index] != in_ephemeral.pub)
      ++sec_index;
    WALLET_THROW_IF(sec_index >= ring_size, error::wallet_internal_error, "secret index not found");

    // The signer stops the process on a ring key that is no point; a daemon's answer must
    // not be able to do that.
    std::vector<const crypto::public_key*> pointers;
    for (const crypto::public_key& k : ring)
    {
      WALLET_THROW_IF(!crypto::check_key(k), error::wallet_internal_error,
                      "daemon returned a ring member key that is not a valid point");
      pointers.push_back(&k);
    }
    std::vector<crypto::signature> sigs(ring_size);
    crypto::generate_ring_signature(prefix_hash, in_key->k_image, pointers.data(), ring_size, in_ephemeral.sec,
                                    sec_index, sigs.data());
    for (const crypto::signature& s : sigs)
      proof += tools::base58::encode(std::string(reinterpret_cast<const char*>(&s), sizeof(s)));
  }
  return proof;
}

bool vivero2::check_spend_proof(const crypto::hash& txid, const std::string& message, const std::string& sig_str)
{
  const std::size_t header_len = spendproof::header.size();
  WALLET_THROW_IF(sig_str.size() < header_len || sig_str.substr(0, header_len) != spendproof::header,
                  error::wallet_internal_error, "Signature header check error");
  zazorededa::transaction tx;
  {
    zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry entry;
    fetch_single_tx(txid, single_tx_fetch::spend_proof_checking, entry, tx);
  }
  // Nothing to check is no proof.
  if (!spendproof::has_key_input(tx))
    return false;

  std::vector<std::size_t> ring_sizes;
  for (const auto& in : tx.vin)
    if (const auto* in_key = std::get_if<zazorededa::txin_to_key>(&in))
      ring_sizes.push_back(in_key->key_offsets.size());
  std::vector<std::vector<crypto::signature>> signatures;
  if (!decode_spend_proof(sig_str, ring_sizes, signatures))
    return false;

  const crypto::hash prefix_hash = spendproof::signed_hash(txid, message);
  auto sig_iter = signatures.cbegin();
  for (const auto& in : tx.vin)
  {
    const auto* in_key = std::get_if<zazorededa::txin_to_key>(&in);
    if (!in_key)
      continue;
    const std::vector<crypto::public_key> ring = fetch_spend_proof_ring(*in_key, false);
    std::vector<const crypto::public_key*> pointers;
    for (const crypto::public_key& k : ring)
      pointers.push_back(&k);
    WALLET_THROW_IF(sig_iter == signatures.cend() || sig_iter->size() != ring.size(), error::wallet_internal_error,
                    "Signature iterator didn't reach the end");
    if (!crypto::check_ring_signature(prefix_hash, in_key->k_image, pointers.data(), pointers.size(),
                                      sig_iter->data()))
      return false;
    ++sig_iter;
  }
  WALLET_THROW_IF(sig_iter != signatures.cend(), error::wallet_internal_error,
                  "Signature iterator didn't reach the end");
  return true;
}
} // namespace tools
