// Submission of built transactions to the daemon (or the light-wallet server) and their
// record: the unconfirmed outgoing transfer, the transaction keys, the spent marks. The
// record is made and stored before anything is sent, so an accepted transaction is never
// left unrecorded; a refused one is taken back. A transaction the daemon got whole but
// never answered for (or answered without a status) stays recorded as pending.
#include <cstring>
#include <functional>
#include <string>
#include <variant>

#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/daemon/light_wallet.h"
#include "wallet/engine/vivero2.h"
#include "wallet/spend/send_records.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
namespace
{
using zazorededa::CORE_RPC_STATUS_OK;
// What a submission is expected to cost in credits.
constexpr double submit_cost = 100;

void add_reason(std::string& text, const char* reason)
{
  if (!text.empty())
    text += ", ";
  text += reason;
}

std::string rejection_reasons(const zazorededa::COMMAND_RPC_SEND_RAW_TX::response& res)
{
  std::string text;
  const std::pair<bool, const char*> reasons[] = {
    {res.low_mixin, "bad ring size"},         {res.double_spend, "double spend"},
    {res.invalid_input, "invalid input"},     {res.invalid_output, "invalid output"},
    {res.too_few_outputs, "too few outputs"}, {res.too_big, "too big"},
    {res.overspend, "overspend"},             {res.fee_too_low, "fee too low"},
    {res.sanity_check_failed, "tx sanity check failed"}, {res.not_relayed, "tx was not relayed"},
  };
  for (const auto& r : reasons)
    if (r.first)
      add_reason(text, r.second);
  return text;
}

std::string hex_of_blob(const std::string& blob)
{
  return orvik::to_hex::string(
    orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()));
}

// Reads every byte, whatever it finds, so the time says nothing about the key.
bool is_zero_key(const crypto::secret_key& key)
{
  const auto* bytes = reinterpret_cast<const unsigned char*>(&key);
  unsigned char any = 0;
  for (std::size_t i = 0; i < sizeof(key); ++i)
    any |= bytes[i];
  return any == 0;
}

// The scalar 1 a signed set carries in place of each transaction's secret key.
bool is_set_placeholder_key(const crypto::secret_key& key)
{
  const auto* bytes = reinterpret_cast<const unsigned char*>(&key);
  unsigned char rest = 0;
  for (std::size_t i = 1; i < sizeof(key); ++i)
    rest |= bytes[i];
  return bytes[0] == 1 && rest == 0;
}

std::string id_text(const crypto::hash& id)
{
  return "<" + orvik::to_hex::string(orvik::as_byte_span(id)) + ">";
}
} // namespace

crypto::hash vivero2::get_payment_id(const pending_tx& ptx) const
{
  std::vector<zazorededa::tx_extra_field_variant> fields;
  // A parse that stops early still gives the fields before the fault.
  zazorededa::parse_tx_extra(ptx.tx.extra, fields);
  crypto::hash payment_id = crypto::null_hash;
  zazorededa::tx_extra_nonce nonce;
  if (!zazorededa::find_tx_extra_field_by_type(fields, nonce))
    return payment_id;
  crypto::hash8 short_id;
  if (zazorededa::get_encrypted_payment_id_from_tx_extra_nonce(nonce.nonce, short_id))
  {
    const auto& dests = ptx.construction_data.destinations;
    if (dests.empty())
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Encrypted payment id found, but no destinations public key, cannot decrypt");
      return payment_id;
    }
    if (is_set_placeholder_key(ptx.tx_key))
    {
      // A signed set has no key to decrypt with; the watch-only wallet that wrote the set
      // left the id in the clear in its construction record (zero for the dummy id).
      std::vector<zazorededa::tx_extra_field_variant> clear_fields;
      zazorededa::parse_tx_extra(ptx.construction_data.extra, clear_fields);
      zazorededa::tx_extra_nonce clear_nonce;
      if (zazorededa::find_tx_extra_field_by_type(clear_fields, clear_nonce) &&
          zazorededa::get_encrypted_payment_id_from_tx_extra_nonce(clear_nonce.nonce, short_id))
        std::memcpy(payment_id.data, short_id.data, sizeof(short_id.data));
      return payment_id;
    }
    if (m_account.get_device().decrypt_payment_id(short_id, dests[0].addr.m_view_public_key, ptx.tx_key))
      std::memcpy(payment_id.data, short_id.data, sizeof(short_id.data));
    return payment_id;
  }
  if (zazorededa::get_payment_id_from_tx_extra_nonce(nonce.nonce, payment_id))
    return payment_id;
  return crypto::null_hash;
}

vivero2::sent_record_undo::~sent_record_undo()
{
  for (std::vector<rct::key>& k : nonces)
    if (!k.empty())
      memwipe(k.data(), k.size() * sizeof(rct::key));
}

void vivero2::record_sent_tx(const pending_tx& ptx, sent_record_undo& undo)
{
  const crypto::hash txid = zazorededa::get_transaction_hash(ptx.tx);
  undo.txid = txid;
  if (const auto it = m_unconfirmed_txs.find(txid); it != m_unconfirmed_txs.end())
    undo.entry_before = it->second;
  if (const auto it = m_tx_secret_keys.find(txid); it != m_tx_secret_keys.end())
    undo.key_before = it->second;
  if (const auto it = m_additional_tx_secret_keys.find(txid); it != m_additional_tx_secret_keys.end())
    undo.additional_keys_before = it->second;

  crypto::hash payment_id = crypto::null_hash;
  std::vector<zazorededa::tx_destination_entry> dests;
  std::uint64_t amount_in = 0;
  if (m_store_tx_info)
  {
    payment_id = get_payment_id(ptx);
    dests = ptx.construction_data.destinations;
    for (std::uint64_t idx : ptx.selected_transfers)
      amount_in += m_transfers[idx].amount();
  }
  add_unconfirmed_tx(txid, ptx.tx, amount_in, dests, payment_id, ptx.change_dts.amount,
                     ptx.construction_data.subaddr_account, ptx.construction_data.subaddr_indices);
  if (m_store_tx_info && !is_zero_key(ptx.tx_key) && !is_set_placeholder_key(ptx.tx_key))
  {
    m_tx_secret_keys[txid] = ptx.tx_key;
    m_additional_tx_secret_keys[txid] = ptx.additional_tx_keys;
  }
  for (std::uint64_t idx : ptx.selected_transfers)
  {
    undo.spent_before.emplace_back(m_transfers[idx].m_spent, m_transfers[idx].m_spent_height);
    set_spent(idx, 0);
  }
  // Nonces that signed a transaction which may be out must never sign again.
  for (std::uint64_t idx : ptx.selected_transfers)
  {
    undo.nonces.emplace_back();
    undo.nonces.back().swap(m_transfers[idx].m_multisig_k);
  }
}

void vivero2::unrecord_sent_tx(const pending_tx& ptx, sent_record_undo& undo)
{
  if (undo.entry_before)
    m_unconfirmed_txs[undo.txid] = *undo.entry_before;
  else
    m_unconfirmed_txs.erase(undo.txid);
  if (undo.key_before)
    m_tx_secret_keys[undo.txid] = *undo.key_before;
  else
    m_tx_secret_keys.erase(undo.txid);
  if (undo.additional_keys_before)
    m_additional_tx_secret_keys[undo.txid] = *undo.additional_keys_before;
  else
    m_additional_tx_secret_keys.erase(undo.txid);
  // In reverse, so an input listed twice ends as it began.
  for (std::size_t i = ptx.selected_transfers.size(); i-- > 0;)
  {
    const std::uint64_t idx = ptx.selected_transfers[i];
    if (i < undo.nonces.size())
      undo.nonces[i].swap(m_transfers[idx].m_multisig_k);
    if (i >= undo.spent_before.size())
      continue;
    if (undo.spent_before[i].first)
      set_spent(idx, undo.spent_before[i].second);
    else
      set_unspent(idx);
  }
}

bool vivero2::relay_tx(const pending_tx& ptx)
{
  const std::string tx_hex = hex_of_blob(zazorededa::tx_to_blob(ptx.tx));
  bool reply_lost = false;
  if (m_light_wallet_enabled)
  {
    zazorededa::COMMAND_RPC_SUBMIT_RAW_TX::response ores{};
    const daemon_outcome outcome = m_light_wallet->light_wallet_submit_raw_tx(tx_hex, ores);
    const bool r = outcome.sent;
    // As with the daemon: a server that got the whole request may have relayed it.
    if (outcome.reply_lost || (r && ores.status.empty()))
      return true;
    WALLET_THROW_IF(!r, error::no_connection_to_daemon, "submit_raw_tx");
    WALLET_THROW_IF(ores.status != "OK" && ores.status != "success", error::tx_rejected, ptx.tx,
                    get_rpc_status(ores.status), ores.error);
    return false;
  }
  zazorededa::COMMAND_RPC_SEND_RAW_TX::request req{};
  zazorededa::COMMAND_RPC_SEND_RAW_TX::response daemon_send_resp{};
  req.tx_as_hex = tx_hex;
  req.do_not_relay = false;
  req.do_sanity_checks = true;
  m_daemon_door.call_judged(
    json_call{"/sendrawtransaction", "sendrawtransaction"}, req, daemon_send_resp,
    [&](const daemon_outcome& outcome) {
      const bool r = outcome.sent;
      // The daemon may have taken a transaction whose reply was lost; forgetting it would
      // lose its keys and leave its inputs looking unspent to a retry. A reply read whole
      // that holds no status (a proxy's empty answer) says no more of what the daemon did.
      reply_lost = outcome.reply_lost || (r && daemon_send_resp.status.empty());
      if (reply_lost)
        return false;
      throw_on_rpc_response_error(r, {}, daemon_send_resp.status, "sendrawtransaction");
      WALLET_THROW_IF(daemon_send_resp.status != CORE_RPC_STATUS_OK, error::tx_rejected, ptx.tx,
                      get_rpc_status(daemon_send_resp.status), rejection_reasons(daemon_send_resp));
      return true;
    },
    submit_cost);
  return reply_lost;
}

void vivero2::commit_tx(const pending_tx& ptx)
{
  // A wallet without a file has nothing to store.
  commit_tx(ptx, [this] { store(); });
}

void vivero2::commit_tx(const pending_tx& ptx, const std::function<void()>& store_record)
{
  // Every relay stores its record first: a send with nothing to store it is refused.
  WALLET_THROW_IF(!store_record, error::wallet_internal_error, "a send needs a store for its record");
  // The record needs every spent output; it is made before anything is sent.
  for (std::uint64_t idx : ptx.selected_transfers)
    WALLET_THROW_IF(idx >= m_transfers.size(), error::wallet_internal_error,
                    "Bad output index in selected transfers: " + std::to_string(idx));

  const crypto::hash txid = zazorededa::get_transaction_hash(ptx.tx);
  // The keys and destinations exist nowhere else: they are on disk before the request
  // leaves, so a crash after it cannot lose what proves the payment. A crash before it
  // leaves a pending entry that the pool check fails later, freeing its inputs.
  sent_record_undo undo;
  record_sent_tx(ptx, undo);
  bool reply_lost = false;
  bool stored = false;
  try
  {
    store_record();
    stored = true;
    reply_lost = relay_tx(ptx);
  }
  catch (...)
  {
    unrecord_sent_tx(ptx, undo);
    // A store that failed left the file as it was.
    if (stored)
    {
      try
      {
        store_record();
      }
      catch (...)
      {
        // The file keeps the entry as pending; the pool check fails it later.
        LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "could not store the wallet after a refused send");
      }
    }
    throw;
  }

  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "transaction " << id_text(txid) << " generated ok and sent to daemon, key_images: ["
                                                    << ptx.key_image_list << "]");
  if (reply_lost)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "transaction " << id_text(txid) << " sent, but the daemon's reply was lost; "
                                                        << "kept as pending");
    WALLET_THROW(error::submit_reply_lost, m_light_wallet_enabled ? "submit_raw_tx" : "sendrawtransaction", txid);
  }

  LOG_INFO_CAT(WALLET_LOG_CATEGORY,
               "Transaction successfully sent. <" << id_text(txid) << ">" << "\n"
                 << "Commission: " << zazorededa::print_money(ptx.fee)
                 << " (dust sent to dust addr: " << zazorededa::print_money(ptx.dust_in_fee ? 0 : ptx.dust) << ")\n"
                 << "Balance: " << zazorededa::print_money(balance(ptx.construction_data.subaddr_account, false))
                 << "\n"
                 << "Unlocked: "
                 << zazorededa::print_money(unlocked_balance(ptx.construction_data.subaddr_account, false)) << "\n"
                 << "Please, wait for confirmation for your balance to be unlocked.");
}

void vivero2::commit_tx(const std::vector<pending_tx>& ptx_vector)
{
  for (const pending_tx& ptx : ptx_vector)
    commit_tx(ptx);
}
} // namespace tools
