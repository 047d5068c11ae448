// Transaction keys: the secret keys of the transactions the wallet sent, looked
// up from its tables (or from a cold-signing device), imported for transactions
// sent elsewhere once the chain agrees with them, and checked against an
// address: what that address received, whether the transaction is still in the
// pool and how deep it lies.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <sodium/crypto_verify_32.h>

#include "device/cold_tx_keys.hpp"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "ringct/rctOps.h"
#include "ringct/rctTypes.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/vivero2.h"
#include "wallet/proofs/tx_fetch_texts.h"
#include "wallet/proofs/point_times.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
// The scanner's amount decoder (sync/scan_outputs.cpp).
std::uint64_t decodeRct(const rct::rctSig& rv, const crypto::key_derivation& derivation, unsigned int i, rct::key& mask,
                        hw::device& hwdev);

namespace txkeys
{
constexpr std::uint32_t rpc_version_with_confirmations = (3u << 16) | 7u;

std::string id_text(const crypto::hash& txid)
{
  return "<" + orvik::to_hex::bytes_of(txid) + ">";
}

bool is_zero(const crypto::secret_key& key)
{
  static const unsigned char zero[32] = {};
  return crypto_verify_32(reinterpret_cast<const unsigned char*>(&key), zero) == 0;
}

void wipe_all(std::vector<crypto::secret_key>& keys)
{
  for (crypto::secret_key& k : keys)
    memwipe(&k, sizeof(k));
  keys.clear();
}

crypto::public_key times_base(const crypto::secret_key& k)
{
  crypto::public_key p;
  crypto::secret_key_to_public_key(k, p);
  return p;
}

crypto::public_key times_point(const crypto::secret_key& k, const crypto::public_key& point)
{
  rct::key scalar;
  std::memcpy(scalar.bytes, &k, sizeof(scalar.bytes));
  const rct::key product = rct::scalarmultKey(rct::pk2rct(point), scalar);
  memwipe(&scalar, sizeof(scalar));
  return rct::rct2pk(product);
}
} // namespace txkeys

void vivero2::fetch_pruned_txs(
  const std::vector<crypto::hash>& txids, bool quick,
  const std::function<void(bool, const zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response&)>& check,
  zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response& res)
{
  zazorededa::COMMAND_RPC_GET_TRANSACTIONS::request req{};
  for (const crypto::hash& id : txids)
    req.txs_hashes.push_back(orvik::to_hex::bytes_of(id));
  req.decode_as_json = false;
  req.prune = true;
  req.split = false;
  m_daemon_door.call_judged(
    json_call{"/gettransactions", "gettransactions", nullptr, quick}, req, res,
    [&](const daemon_outcome& outcome) {
      check(outcome.sent, res);
      return true;
    },
    txids.size() * 0.5);
}

void vivero2::fetch_single_tx(const crypto::hash& txid, single_tx_fetch texts,
                              zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry& entry, zazorededa::transaction& tx)
{
  using zazorededa::CORE_RPC_STATUS_OK;
  const bool key_import = texts == single_tx_fetch::key_import;
  const bool spend_proof = texts == single_tx_fetch::spend_proof_making || texts == single_tx_fetch::spend_proof_checking;
  zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response res{};
  const auto check = [&](bool r, const zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response& reply) {
    if (key_import || spend_proof)
    {
      // The spend proof names the method without its slash.
      const char* method = key_import ? "/gettransactions" : "gettransactions";
      throw_on_rpc_response_error(r, {}, reply.status, method);
      WALLET_THROW_IF(reply.status != CORE_RPC_STATUS_OK, error::wallet_generic_rpc_error, method, reply.status);
      WALLET_THROW_IF(reply.txs.size() != 1, error::wallet_internal_error,
                      "daemon returned wrong response for gettransactions, "
                      "wrong txs count = " +
                        std::to_string(reply.txs.size()) + ", expected 1");
    }
    else
    {
      WALLET_THROW_IF(!r || reply.status != CORE_RPC_STATUS_OK || reply.txs.size() != 1, error::wallet_internal_error,
                      "Failed to get transaction from daemon");
    }
  };
  fetch_pruned_txs({txid}, !(key_import || spend_proof), check, res);
  const char* unparsed = "Failed to parse transaction from daemon";
  if (key_import)
    unparsed = "Failed to get transaction from daemon";
  else if (texts == single_tx_fetch::spend_proof_making)
    unparsed = "Failed to get tx from daemon";
  else if (texts == single_tx_fetch::spend_proof_checking)
    unparsed = "failed to get tx from daemon";
  crypto::hash tx_hash{};
  WALLET_THROW_IF(!get_pruned_tx(res.txs.front(), tx, tx_hash), error::wallet_internal_error, unparsed);
  WALLET_THROW_IF(tx_hash != txid, error::wallet_internal_error,
                  key_import ? "txid mismatch" : "Failed to get the right transaction from daemon");
  entry = std::move(res.txs.front());
}

bool vivero2::get_tx_key_cached(const crypto::hash& txid, crypto::secret_key& tx_key,
                                std::vector<crypto::secret_key>& additional_tx_keys) const
{
  txkeys::wipe_all(additional_tx_keys);
  const auto found = m_tx_secret_keys.find(txid);
  if (found == m_tx_secret_keys.end())
    return false;
  tx_key = found->second;
  if (txkeys::is_zero(tx_key))
    return false;
  const auto additional = m_additional_tx_secret_keys.find(txid);
  if (additional != m_additional_tx_secret_keys.end())
    additional_tx_keys = additional->second;
  return true;
}

bool vivero2::get_tx_key(const crypto::hash& txid, crypto::secret_key& tx_key,
                         std::vector<crypto::secret_key>& additional_tx_keys)
{
  if (get_tx_key_cached(txid, tx_key, additional_tx_keys))
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "tx key cached for txid: " << txkeys::id_text(txid));
    return true;
  }
  hw::device& dev = m_account.get_device();
  if (dev.device_protocol() != hw::device::PROTOCOL_COLD)
    return false;

  const auto aux = m_device_tx_aux.find(txid);
  if (aux == m_device_tx_aux.end())
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Aux data not found for txid: " << txkeys::id_text(txid));
    return false;
  }
  hw::device_cold* cold = cold_interface_of(dev);
  if (!cold->is_get_tx_key_supported())
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "get_tx_key not supported by the device");
    return false;
  }
  auto* source = dynamic_cast<hw::cold_tx_key_source*>(&dev);
  if (!source)
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "get_tx_key not supported by the device");
    return false;
  }
  hw::tx_key_record record;
  source->load_tx_key_record(record, aux->second);
  if (record.tx_prefix_hash.empty())
  {
    zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry entry;
    zazorededa::transaction tx;
    fetch_single_tx(txid, single_tx_fetch::proofs, entry, tx);
    const crypto::hash prefix_hash = zazorededa::get_transaction_prefix_hash(tx);
    record.tx_prefix_hash.assign(reinterpret_cast<const char*>(prefix_hash.data), sizeof(prefix_hash.data));
  }
  std::vector<crypto::secret_key> keys;
  source->compute_tx_keys(keys, record, m_account.get_keys().m_view_secret_key);
  if (keys.empty())
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Empty tx keys for txid: " << txkeys::id_text(txid));
    return false;
  }
  if (txkeys::is_zero(keys.front()))
  {
    txkeys::wipe_all(keys);
    return false;
  }
  tx_key = keys.front();
  additional_tx_keys.assign(keys.begin() + 1, keys.end());
  txkeys::wipe_all(keys);
  return true;
}

void vivero2::set_tx_key(const crypto::hash& txid, const crypto::secret_key& tx_key,
                         const std::vector<crypto::secret_key>& additional_tx_keys,
                         const boost::optional<zazorededa::account_public_address>& single_destination_subaddress)
{
  zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry entry;
  zazorededa::transaction tx;
  fetch_single_tx(txid, single_tx_fetch::key_import, entry, tx);

  std::vector<zazorededa::tx_extra_field_variant> fields;
  WALLET_THROW_IF(!zazorededa::parse_tx_extra(tx.extra, fields), error::wallet_internal_error,
                  "Transaction extra has unsupported format");

  const crypto::public_key tx_key_base = txkeys::times_base(tx_key);
  for (std::size_t i = 0;; ++i)
  {
    zazorededa::tx_extra_pub_key field;
    WALLET_THROW_IF(!zazorededa::find_tx_extra_field_by_type(fields, field, i), error::wallet_internal_error,
                    "Given tx secret key doesn't agree with the tx public key "
                    "in the blockchain");
    if (field.pub_key == tx_key_base)
      break;
    if (single_destination_subaddress &&
        field.pub_key == txkeys::times_point(tx_key, single_destination_subaddress->m_spend_public_key))
      break;
  }

  zazorededa::tx_extra_additional_pub_keys additional;
  if (!zazorededa::find_tx_extra_field_by_type(fields, additional))
    additional.data.clear();
  WALLET_THROW_IF(additional_tx_keys.size() != additional.data.size(), error::wallet_internal_error,
                  "The number of additional tx secret keys doesn't agree with "
                  "the number of additional tx public "
                  "keys in the blockchain");
  // With the destination subaddress named each additional key can be checked at
  // its own output: k·G for the change and other main addresses, k·D for the
  // subaddress.
  if (single_destination_subaddress)
    for (std::size_t i = 0; i < additional_tx_keys.size(); ++i)
    {
      const crypto::secret_key& k = additional_tx_keys[i];
      const bool agrees =
        additional.data[i] == txkeys::times_base(k) ||
        additional.data[i] == txkeys::times_point(k, single_destination_subaddress->m_spend_public_key);
      WALLET_THROW_IF(!agrees, error::wallet_internal_error,
                      "Given additional tx secret key " + std::to_string(i) +
                        " doesn't agree with the additional tx public key in "
                        "the blockchain");
    }

  m_tx_secret_keys[txid] = tx_key;
  m_additional_tx_secret_keys[txid] = additional_tx_keys;
}

void vivero2::check_tx_key(const crypto::hash& txid, const crypto::secret_key& tx_key,
                           const std::vector<crypto::secret_key>& additional_tx_keys,
                           const zazorededa::account_public_address& address, std::uint64_t& received, bool& in_pool,
                           std::uint64_t& confirmations)
{
  crypto::key_derivation derivation;
  WALLET_THROW_IF(!crypto::generate_key_derivation(address.m_view_public_key, tx_key, derivation),
                  error::wallet_internal_error, "Failed to generate key derivation from supplied parameters");
  std::vector<crypto::key_derivation> additional_derivations;
  additional_derivations.resize(additional_tx_keys.size());
  for (std::size_t i = 0; i < additional_tx_keys.size(); ++i)
    WALLET_THROW_IF(
      !crypto::generate_key_derivation(address.m_view_public_key, additional_tx_keys[i], additional_derivations[i]),
      error::wallet_internal_error, "Failed to generate key derivation from supplied parameters");
  check_tx_key_helper(txid, derivation, additional_derivations, address, received, in_pool, confirmations);
}

void vivero2::check_tx_key_helper(const crypto::hash& txid, const crypto::key_derivation& derivation,
                                  const std::vector<crypto::key_derivation>& additional_derivations,
                                  const zazorededa::account_public_address& address, std::uint64_t& received,
                                  bool& in_pool, std::uint64_t& confirmations)
{
  std::uint32_t rpc_version = 0;
  WALLET_THROW_IF(!check_connection(&rpc_version, nullptr, daemon_door::daemon_connect_timeout.count()), error::wallet_internal_error,
                  "Failed to connect to daemon: " + get_daemon_address());
  zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry entry;
  zazorededa::transaction tx;
  fetch_single_tx(txid, single_tx_fetch::proofs, entry, tx);
  WALLET_THROW_IF(!additional_derivations.empty() && additional_derivations.size() != tx.vout.size(),
                  error::wallet_internal_error, "The size of additional derivations is wrong");
  check_tx_key_helper(tx, derivation, additional_derivations, address, received);

  in_pool = entry.in_pool;
  confirmations = 0;
  if (in_pool)
    return;
  if (rpc_version < txkeys::rpc_version_with_confirmations)
  {
    std::string err;
    const std::uint64_t height = get_daemon_blockchain_height(err);
    if (err.empty() && entry.block_height < height)
      confirmations = height - entry.block_height;
  }
  else
    confirmations = entry.confirmations;
}

bool vivero2::is_out_to_acc(const zazorededa::account_public_address& address, const crypto::public_key& output_key,
                            const crypto::key_derivation& derivation,
                            const std::vector<crypto::key_derivation>& additional_derivations, std::size_t output_index,
                            const std::optional<crypto::view_tag>& view_tag, crypto::key_derivation& matched) const
{
  crypto::public_key derived;
  if (zazorededa::out_can_be_to_acc(view_tag, derivation, output_index))
  {
    WALLET_THROW_IF(!crypto::derive_public_key(derivation, output_index, address.m_spend_public_key, derived),
                    error::wallet_internal_error, "Failed to derive public key");
    if (derived == output_key)
    {
      matched = derivation;
      return true;
    }
  }
  if (additional_derivations.empty())
    return false;
  const crypto::key_derivation& additional = additional_derivations.at(output_index);
  if (!zazorededa::out_can_be_to_acc(view_tag, additional, output_index))
    return false;
  WALLET_THROW_IF(!crypto::derive_public_key(additional, output_index, address.m_spend_public_key, derived),
                  error::wallet_internal_error, "Failed to derive public key");
  if (derived != output_key)
    return false;
  matched = additional;
  return true;
}

void vivero2::check_tx_key_helper(const zazorededa::transaction& tx, const crypto::key_derivation& derivation,
                                  const std::vector<crypto::key_derivation>& additional_derivations,
                                  const zazorededa::account_public_address& address, std::uint64_t& received) const
{
  // One derivation per output or none: anything else would read past the list.
  WALLET_THROW_IF(!additional_derivations.empty() && additional_derivations.size() != tx.vout.size(),
                  error::wallet_internal_error, "The size of additional derivations is wrong");
  received = 0;
  hw::device& software = hw::get_device("default");
  for (std::size_t i = 0; i < tx.vout.size(); ++i)
  {
    crypto::public_key output_key;
    if (!zazorededa::get_output_public_key(tx.vout[i], output_key))
      continue;
    const std::optional<crypto::view_tag> view_tag = zazorededa::get_output_view_tag(tx.vout[i]);
    crypto::key_derivation matched;
    if (!is_out_to_acc(address, output_key, derivation, additional_derivations, i, view_tag, matched))
      continue;
    if (tx.version == 1 || tx.rct_signatures.type == rct::rct_type::null)
    {
      received += tx.vout[i].amount;
    }
    else
    {
      rct::key mask;
      received += decodeRct(tx.rct_signatures, matched, static_cast<unsigned int>(i), mask, software);
    }
  }
}
} // namespace tools
