// Signed key images between the wallet that holds the spend key and a view-only wallet of
// the same account: the export (a list, or the encrypted file), the signed import with the
// daemon's spent state and the outgoing transfers it reveals, and the same import fed by a
// cold-signing key device.
#include <algorithm>
#include <string_view>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "common/scope_timing.h"
#include "crypto/crypto.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "orvik/scope_leave_handler.h"
#include "orvik/span.h"
#include "ringct/rctOps.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/vivero2.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/exchange/key_image_payload.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
// The scanner's amount decoder (sync/scan_outputs.cpp).
std::uint64_t decodeRct(const rct::rctSig& rv, const crypto::key_derivation& derivation, unsigned int i, rct::key& mask,
                        hw::device& hwdev);

namespace
{
const char* const KEY_IMAGES_PERF_CAT = "perf.wallet.vivero2";
constexpr std::string_view KEY_IMAGE_EXPORT_MAGIC = "Pellar key image export";
constexpr char KEY_IMAGE_EXPORT_VERSION = '\x03';

struct key_image_timer : LoggingPerformanceTimer
{
  explicit key_image_timer(const char* name)
    : LoggingPerformanceTimer(name, KEY_IMAGES_PERF_CAT, 1000000, tools::performance_timer_log_level)
  {
  }
};

// The message each record signs is its own key image.
crypto::hash key_image_as_hash(const crypto::key_image& ki)
{
  crypto::hash h;
  std::memcpy(&h, &ki, sizeof(h));
  return h;
}

// Secret half of a one-time key pair, wiped however the scope ends.
struct wiped_keypair
{
  zazorededa::keypair pair{};
  ~wiped_keypair() { memwipe(&pair.sec, sizeof(pair.sec)); }
};
} // namespace

// What the signed import learns from the daemon before anything is changed: a spending
// transaction of the wallet with the change it paid back and the outputs it spent.
struct vivero2::key_image_spender
{
  crypto::hash txid{};
  zazorededa::transaction tx;
  std::uint64_t height = 0;
  std::uint64_t timestamp = 0;
  std::uint64_t spent = 0;
  std::uint64_t received = 0;
  std::uint32_t subaddr_account = std::numeric_limits<std::uint32_t>::max();
  std::set<std::uint32_t> subaddr_indices;
  // Positions in m_transfers, in input order.
  std::vector<std::size_t> spent_positions;
};

std::pair<std::size_t, std::vector<std::pair<crypto::key_image, crypto::signature>>>
vivero2::export_key_images(bool all) const
{
  key_image_timer timer("export_key_images_raw");
  std::vector<std::pair<crypto::key_image, crypto::signature>> signed_key_images;
  std::size_t offset = 0;
  if (!all)
    while (offset < m_transfers.size() && !m_transfers[offset].m_key_image_request)
      ++offset;
  signed_key_images.reserve(m_transfers.size() - offset);
  const zazorededa::subaddress_table table(m_subaddresses.begin(), m_subaddresses.end());
  hw::device& hwdev = m_account.get_device();
  for (std::size_t n = offset; n < m_transfers.size(); ++n)
  {
    const transfer_details& td = m_transfers[n];
    const crypto::public_key pkey = td.get_public_key();
    const crypto::public_key tx_pub_key = get_tx_pub_key_from_received_outs(td);
    const std::vector<crypto::public_key> additional = zazorededa::get_additional_tx_pub_keys_from_extra(td.m_tx);
    wiped_keypair in_ephemeral;
    crypto::key_image ki;
    const bool r = zazorededa::generate_key_image_helper(m_account.get_keys(), table, pkey, tx_pub_key, additional,
                                                         td.m_internal_output_index, in_ephemeral.pair, ki, hwdev);
    WALLET_THROW_IF(!r, error::wallet_internal_error, "Failed to generate key image");
    WALLET_THROW_IF(td.m_key_image_known && !td.m_key_image_partial && ki != td.m_key_image,
                    error::wallet_internal_error, "key_image generated not matched with cached key image");
    WALLET_THROW_IF(in_ephemeral.pair.pub != pkey, error::wallet_internal_error,
                    "key_image generated ephemeral public key not matched with output_key");

    crypto::signature signature;
    const crypto::public_key* ring[] = {&pkey};
    crypto::generate_ring_signature(key_image_as_hash(td.m_key_image), td.m_key_image, ring, 1, in_ephemeral.pair.sec,
                                    0, &signature);
    signed_key_images.emplace_back(td.m_key_image, signature);
  }
  return {offset, std::move(signed_key_images)};
}

bool vivero2::export_key_images(const std::string& filename, bool all) const
{
  key_image_timer timer("export_key_images");
  const auto exported = export_key_images(all);
  key_image_payload payload;
  payload.offset = exported.first;
  payload.spend_public_key = m_account.get_keys().m_account_address.m_spend_public_key;
  payload.view_public_key = m_account.get_keys().m_account_address.m_view_public_key;
  payload.records = exported.second;

  std::string plain;
  // The file holds 32 bits of offset: a cut one would land the import on other outputs.
  WALLET_THROW_IF(!write_key_image_payload(payload, plain), error::wallet_internal_error,
                  "Key image export offset does not fit the file: " + std::to_string(exported.first));
  std::string envelope;
  {
    key_image_timer encrypt_timer("export_key_images_encrypt");
    envelope = encrypt_with_view_secret_key(plain);
  }
  return save_to_file(filename, std::string(KEY_IMAGE_EXPORT_MAGIC) + KEY_IMAGE_EXPORT_VERSION + envelope);
}

std::uint64_t vivero2::import_key_images(const std::string& filename, std::uint64_t& spent, std::uint64_t& unspent)
{
  key_image_timer timer("import_key_images_fsu");
  std::string data;
  WALLET_THROW_IF(!load_from_file(filename, data, 1000000000), error::wallet_internal_error,
                  std::string(tr("failed to read file ")) + filename);
  const std::string header = std::string(KEY_IMAGE_EXPORT_MAGIC) + KEY_IMAGE_EXPORT_VERSION;
  WALLET_THROW_IF(data.size() < header.size() || data.compare(0, header.size(), header) != 0,
                  error::wallet_internal_error, std::string("Bad key image export file magic in ") + filename);

  std::string plain;
  try
  {
    key_image_timer decrypt_timer("import_key_images_decrypt");
    plain = decrypt_with_view_secret_key(data.substr(header.size()));
  }
  catch (const std::exception& e)
  {
    WALLET_THROW(error::wallet_internal_error, std::string("Failed to decrypt ") + filename + ": " + e.what());
  }

  key_image_payload payload;
  const key_image_payload_read read = read_key_image_payload(plain, payload);
  WALLET_THROW_IF(read == key_image_payload_read::too_short, error::wallet_internal_error,
                  std::string("Bad data size from file ") + filename);
  const zazorededa::account_public_address& address = m_account.get_keys().m_account_address;
  WALLET_THROW_IF(payload.spend_public_key != address.m_spend_public_key ||
                    payload.view_public_key != address.m_view_public_key,
                  error::wallet_internal_error, std::string("Key images from ") + filename + " are for a different account");
  WALLET_THROW_IF(payload.offset > m_transfers.size(), error::wallet_internal_error, "Offset larger than known outputs");
  WALLET_THROW_IF(read != key_image_payload_read::ok, error::wallet_internal_error,
                  std::string("Bad data size from file ") + filename);
  return import_key_images(payload.records, payload.offset, spent, unspent, true);
}

void vivero2::fetch_key_image_spenders(const std::vector<crypto::hash>& txids,
                                       const std::unordered_map<crypto::key_image, std::size_t>& imported,
                                       std::vector<key_image_spender>& spenders)
{
  zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response res{};
  fetch_pruned_txs(
    txids, false,
    [&](bool r, const zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response& reply) {
      throw_on_rpc_response_error(r, {}, reply.status, "gettransactions");
      WALLET_THROW_IF(reply.status != zazorededa::CORE_RPC_STATUS_OK, error::wallet_generic_rpc_error,
                      "gettransactions", reply.status);
      WALLET_THROW_IF(reply.txs.size() != txids.size(), error::wallet_internal_error,
                      "daemon returned wrong response for gettransactions, wrong count = " +
                        std::to_string(reply.txs.size()) + ", expected " + std::to_string(txids.size()));
    },
    res);

  // Where a key image points once the import is stored: its own records first.
  const auto position_of = [&](const crypto::key_image& ki) -> const std::size_t* {
    const auto mine = imported.find(ki);
    if (mine != imported.end())
      return &mine->second;
    const auto known = m_key_images.find(ki);
    return known == m_key_images.end() ? nullptr : &known->second;
  };

  hw::device& hwdev = m_account.get_device();
  spenders.clear();
  spenders.reserve(txids.size());
  for (std::size_t k = 0; k < res.txs.size(); ++k)
  {
    const zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry& e = res.txs[k];
    WALLET_THROW_IF(e.in_pool, error::wallet_internal_error, "spent tx isn't supposed to be in txpool");
    key_image_spender s;
    crypto::hash parsed_id{};
    WALLET_THROW_IF(!get_pruned_tx(e, s.tx, parsed_id), error::wallet_internal_error, "Failed to get tx from daemon");
    WALLET_THROW_IF(parsed_id != txids[k], error::wallet_internal_error, "parsed txid mismatch");
    s.txid = txids[k];
    s.height = e.block_height;
    s.timestamp = e.block_timestamp;

    // The change it paid back to this wallet. The derivations are made with the view key:
    // wiped however this transaction's turn ends.
    const crypto::public_key tx_pub_key = zazorededa::get_tx_pub_key_from_extra(s.tx);
    scrubbed<crypto::key_derivation> derivation;
    WALLET_THROW_IF(!hwdev.generate_key_derivation(tx_pub_key, m_account.get_keys().m_view_secret_key, derivation),
                    error::wallet_internal_error, "Failed to generate key derivation");
    const std::vector<crypto::public_key> additional_keys = zazorededa::get_additional_tx_pub_keys_from_extra(s.tx);
    std::vector<crypto::key_derivation> additional_derivations;
    const auto wipe_additional = orvik::misc_utils::create_scope_leave_handler([&additional_derivations]() {
      memwipe(additional_derivations.data(), additional_derivations.size() * sizeof(crypto::key_derivation));
    });
    additional_derivations.reserve(additional_keys.size()); // exact: no reallocation leaves a copy
    for (const crypto::public_key& additional : additional_keys)
    {
      additional_derivations.emplace_back();
      WALLET_THROW_IF(!hwdev.generate_key_derivation(additional, m_account.get_keys().m_view_secret_key,
                                                     additional_derivations.back()),
                      error::wallet_internal_error, "Failed to generate key derivation");
    }
    const bool miner_tx = zazorededa::is_coinbase(s.tx);
    for (std::size_t i = 0; i < s.tx.vout.size(); ++i)
    {
      tx_scan_info_t info;
      check_acc_out_precomp(s.tx.vout[i], derivation, additional_derivations, i, info);
      WALLET_THROW_IF(info.error, error::wallet_internal_error, "check_acc_out_precomp failed");
      if (!info.received)
        continue;
      std::uint64_t amount = info.money_transfered;
      if (amount == 0 && !miner_tx)
        amount = decodeRct(s.tx.rct_signatures, info.received->derivation, static_cast<unsigned int>(i), info.mask,
                           hwdev);
      WALLET_THROW_IF(s.received >= std::numeric_limits<std::uint64_t>::max() - amount, error::wallet_internal_error,
                      "Overflow in received amounts");
      s.received += amount;
    }

    // What it spent of this wallet.
    for (const zazorededa::txin_v& in : s.tx.vin)
    {
      const auto* to_key = std::get_if<zazorededa::txin_to_key>(&in);
      if (!to_key)
        continue;
      const std::size_t* found = position_of(to_key->k_image);
      if (!found)
        continue;
      const std::size_t j = *found;
      WALLET_THROW_IF(j >= m_transfers.size(), error::wallet_internal_error,
                      "Key images cache contains illegal transfer offset: " + std::to_string(j) +
                        " m_transfers.size() = " + std::to_string(m_transfers.size()));
      const transfer_details& td = m_transfers[j];
      WALLET_THROW_IF(to_key->amount != 0 && to_key->amount != td.m_amount, error::wallet_internal_error,
                      "Inconsistent amount in tx input: got " + zazorededa::print_money(to_key->amount) +
                        ", expected " + zazorededa::print_money(td.m_amount));
      s.spent += td.m_amount;
      s.spent_positions.push_back(j);
      s.subaddr_account = td.m_subaddr_index.major;
      s.subaddr_indices.insert(td.m_subaddr_index.minor);
    }
    spenders.push_back(std::move(s));
  }
}

namespace
{
using signed_key_image_list = std::vector<std::pair<crypto::key_image, crypto::signature>>;

// What the records say of the outputs they cover, worked out before anything is stored.
struct key_image_survey
{
  std::uint64_t spent = 0;
  std::uint64_t unspent = 0;
  // The wallet's transactions (with change back) that spent imported outputs, in order.
  std::vector<crypto::hash> spending_txids;
  // Imported outputs spent in the chain by no such transaction.
  std::vector<std::size_t> other_spends;
};

// Verifies each record against its output (those already known alike are taken as they
// are) and returns the daemon request for them; throws at the first refused record.
zazorededa::COMMAND_RPC_IS_KEY_IMAGE_SPENT::request verified_key_image_request(
  const owned_output_list& transfers, const signed_key_image_list& signed_key_images, std::size_t offset)
{
  key_image_timer phase("import_key_images_A");
  zazorededa::COMMAND_RPC_IS_KEY_IMAGE_SPENT::request req{};
  const std::size_t n = signed_key_images.size();
  const rct::key order = rct::curveOrder();
  const rct::key identity = rct::identity();
  for (std::size_t i = 0; i < n; ++i)
  {
    const transfer_details& td = transfers[offset + i];
    const crypto::key_image& ki = signed_key_images[i].first;
    const crypto::signature& sig = signed_key_images[i].second;
    const crypto::public_key pkey = td.get_public_key();
    if (!td.m_key_image_known || !(ki == td.m_key_image))
    {
      // A key image outside the prime-order subgroup would let one output be spent twice.
      rct::key image;
      std::memcpy(image.bytes, &ki, sizeof(image.bytes));
      const rct::key product = rct::scalarmultKey(image, order);
      if (!crypto::equal_in_constant_time(product.bytes, identity.bytes, sizeof(product.bytes)))
        WALLET_THROW(error::wallet_internal_error, "Key image out of validity domain: input " +
                                                     std::to_string(offset + i) + "/" + std::to_string(n) +
                                                     ", key image " + orvik::to_hex::bytes_of(ki));
      const crypto::public_key* ring[] = {&pkey};
      if (!crypto::check_ring_signature(key_image_as_hash(ki), ki, ring, 1, &sig))
        WALLET_THROW(error::signature_check_failed,
                     std::to_string(offset + i) + "/" + std::to_string(n) + ", key image " +
                       orvik::to_hex::bytes_of(ki) + ", signature " + orvik::to_hex::bytes_of(sig) + ", pubkey " +
                       orvik::to_hex::bytes_of(pkey));
    }
    req.key_images.push_back(orvik::to_hex::bytes_of(ki));
  }
  return req;
}

// The totals as they will be once stored (status: the daemon's answer for the records, or
// none) and the spends to look up; changes nothing.
key_image_survey survey_imported_outputs(const owned_output_list& transfers,
                                         const signed_key_image_list& signed_key_images, std::size_t offset,
                                         const std::vector<std::int32_t>* status)
{
  const std::size_t n = signed_key_images.size();
  const auto spent_after = [&](std::size_t position) {
    if (status && position >= offset && position - offset < n)
      return (*status)[position - offset] != 0;
    return transfers[position].m_spent;
  };
  // Which owned transaction shows each key image among its inputs: the spender of an
  // output this wallet received change from.
  std::unordered_map<crypto::key_image, crypto::hash> spent_by;
  {
    key_image_timer phase("import_key_images_C");
    for (const transfer_details& td : transfers)
      for (const zazorededa::txin_v& in : td.m_tx.unpack().vin)
        if (const auto* to_key = std::get_if<zazorededa::txin_to_key>(&in))
          spent_by.emplace(to_key->k_image, td.m_txid);
  }

  key_image_survey survey;
  for (std::size_t i = 0; i < offset; ++i)
  {
    const transfer_details& td = transfers[i];
    if (!td.m_frozen)
      (spent_after(i) ? survey.spent : survey.unspent) += td.m_amount;
  }
  key_image_timer phase("import_key_images_D");
  std::unordered_set<crypto::hash> seen;
  for (std::size_t i = 0; i < n; ++i)
  {
    const transfer_details& td = transfers[offset + i];
    if (td.m_frozen)
      continue;
    const bool is_spent = spent_after(offset + i);
    const crypto::key_image& ki = signed_key_images[i].first;
    (is_spent ? survey.spent : survey.unspent) += td.m_amount;
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Transfer " << i << ": " << zazorededa::print_money(td.m_amount) << " ("
                                                  << td.m_global_output_index
                                                  << "): " << (is_spent ? "spent" : "unspent") << " (key image "
                                                  << orvik::to_hex::bytes_of(ki) << ")");
    if (!status || (*status)[i] != 1)
      continue;
    const auto it = spent_by.find(ki);
    if (it == spent_by.end())
      survey.other_spends.push_back(offset + i);
    else if (seen.insert(it->second).second)
      survey.spending_txids.push_back(it->second);
  }
  return survey;
}
} // namespace

zazorededa::COMMAND_RPC_IS_KEY_IMAGE_SPENT::response
vivero2::ask_key_images_spent(zazorededa::COMMAND_RPC_IS_KEY_IMAGE_SPENT::request req)
{
  key_image_timer phase("import_key_images_RPC");
  const std::size_t n = req.key_images.size();
  zazorededa::COMMAND_RPC_IS_KEY_IMAGE_SPENT::response daemon_resp{};
  m_daemon_door.call(
    json_call{"/is_key_image_spent", "is_key_image_spent"}, req, daemon_resp,
    [&] {
      WALLET_THROW_IF(daemon_resp.status != zazorededa::CORE_RPC_STATUS_OK, error::wallet_generic_rpc_error,
                      "is_key_image_spent", daemon_resp.status);
    },
    [&] {
      WALLET_THROW_IF(daemon_resp.spent_status.size() != n, error::wallet_internal_error,
                      "daemon returned wrong response for is_key_image_spent, wrong amounts count = " +
                        std::to_string(daemon_resp.spent_status.size()) + ", expected " + std::to_string(n));
      return n * 0.01;
    });
  return daemon_resp;
}

void vivero2::store_imported_key_images(const signed_key_image_list& signed_key_images, std::size_t offset,
                                        const std::vector<std::int32_t>* status)
{
  key_image_timer phase("import_key_images_B");
  for (std::size_t i = 0; i < signed_key_images.size(); ++i)
  {
    transfer_details& td = m_transfers[offset + i];
    td.m_key_image = signed_key_images[i].first;
    m_key_images[td.m_key_image] = offset + i;
    td.m_key_image_known = true;
    td.m_key_image_request = false;
    td.m_key_image_partial = false;
    if (status)
      td.m_spent = (*status)[i] != 0;
  }
}

void vivero2::record_key_image_spenders(const std::vector<key_image_spender>& spenders)
{
  key_image_timer phase("import_key_images_F");
  for (const key_image_spender& s : spenders)
  {
    std::uint32_t account = std::numeric_limits<std::uint32_t>::max();
    for (const std::size_t j : s.spent_positions)
    {
      const transfer_details& td = m_transfers[j];
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Spent money: " << zazorededa::print_money(td.m_amount) << ", with tx: "
                                                          << "<" << orvik::to_hex::bytes_of(s.txid) << ">");
      set_spent(j, s.height);
      if (m_event_receiver)
        m_event_receiver->on_money_spent(s.height, s.txid, s.tx, td.m_amount, s.tx, td.m_subaddr_index);
      if (account != std::numeric_limits<std::uint32_t>::max() && account != td.m_subaddr_index.major)
        LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "WARNING: This tx spends outputs received by different subaddress "
                                            "accounts, which isn't supposed to happen");
      account = td.m_subaddr_index.major;
    }
    process_outgoing(s.txid, s.tx, s.height, s.timestamp, s.spent, s.received, s.subaddr_account, s.subaddr_indices);
    // The change was recorded as an incoming payment when it was scanned.
    for (auto it = m_payments.begin(); it != m_payments.end(); ++it)
      if (it->second.m_tx_hash == s.txid)
      {
        m_payments.erase(it);
        break;
      }
  }
}

std::uint64_t vivero2::import_key_images(const signed_key_image_list& signed_key_images, std::size_t offset,
                                         std::uint64_t& spent, std::uint64_t& unspent, bool check_spent)
{
  key_image_timer timer("import_key_images_lots");
  const std::size_t n = signed_key_images.size();
  WALLET_THROW_IF(offset > m_transfers.size(), error::wallet_internal_error, "Offset larger than known outputs");
  WALLET_THROW_IF(n > m_transfers.size() - offset, error::wallet_internal_error,
                  "The blockchain is out of date compared to the signed key images");
  if (n == 0 && offset == 0)
  {
    spent = 0;
    unspent = 0;
    return 0;
  }

  // Everything is checked and fetched before the first change, so that a refused record,
  // a daemon failure or a bad spending transaction leaves the wallet as it was.
  const zazorededa::COMMAND_RPC_IS_KEY_IMAGE_SPENT::request req =
    verified_key_image_request(m_transfers, signed_key_images, offset);
  zazorededa::COMMAND_RPC_IS_KEY_IMAGE_SPENT::response daemon_resp{};
  if (check_spent)
    daemon_resp = ask_key_images_spent(req);
  const std::vector<std::int32_t>* status = check_spent ? &daemon_resp.spent_status : nullptr;
  const key_image_survey survey = survey_imported_outputs(m_transfers, signed_key_images, offset, status);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Total: " << zazorededa::print_money(survey.spent) << " spent, "
                                              << zazorededa::print_money(survey.unspent) << " unspent");

  std::vector<key_image_spender> spenders;
  std::vector<found_spend> found;
  std::unordered_map<crypto::hash, std::pair<std::uint64_t, std::uint64_t>> mined;
  if (check_spent)
  {
    key_image_timer phase("import_key_images_E");
    std::unordered_map<crypto::key_image, std::size_t> imported;
    for (std::size_t i = 0; i < n; ++i)
      imported[signed_key_images[i].first] = offset + i;
    fetch_key_image_spenders(survey.spending_txids, imported, spenders);
    for (const std::size_t position : survey.other_spends)
      found.push_back({position, signed_key_images[position - offset].first, !m_transfers[position].m_spent});
    mined = find_mined_pending_spenders(found);
  }

  // Nothing below can fail on outside input.
  store_imported_key_images(signed_key_images, offset, status);
  record_key_image_spenders(spenders);
  if (!found.empty())
  {
    key_image_timer phase("import_key_images_G");
    record_found_spends(found, mined);
  }
  spent = survey.spent;
  unspent = survey.unspent;
  return m_transfers[offset + n - 1].m_block_height;
}

hw::device_cold* vivero2::cold_interface_of(hw::device& dev) const
{
  auto* cold = dynamic_cast<hw::device_cold*>(&dev);
  if (!cold)
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Device does not implement cold signing interface");
    throw std::runtime_error("Device does not implement cold signing interface");
  }
  return cold;
}

hw::cold_wallet_hooks vivero2::cold_hooks() const
{
  hw::cold_wallet_hooks hooks;
  hooks.get_tx_pub_key = [this](const transfer_details& td) { return get_tx_pub_key_from_received_outs(td); };
  return hooks;
}

std::uint64_t vivero2::cold_key_image_sync(std::uint64_t& spent, std::uint64_t& unspent)
{
  hw::device& dev = m_account.get_device();
  if (!dev.has_ki_cold_sync())
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Device does not support cold ki sync protocol");
    throw std::runtime_error("Device does not support cold ki sync protocol");
  }
  hw::device_cold* cold = cold_interface_of(dev);
  hw::cold_wallet_hooks shim = cold_hooks();
  hw::device_cold::signed_key_images key_images;
  cold->sync_key_images(&shim, m_transfers, key_images);

  const std::uint64_t height = import_key_images(key_images, 0, spent, unspent, is_trusted_daemon());
  m_device_ki_sync_time = static_cast<std::uint64_t>(std::time(nullptr));
  return height;
}

} // namespace tools
