// Multisig transaction sets: the proposer's transactions travel between the co-signers in
// a file sealed under the group's view key; each signer adds its partial signatures in
// turn and the one that reaches the threshold finalizes the transactions.
//
// A signer's secret nonces never leave its wallet: every k in a written set is zero, and
// a nonce handed out for a signature is wiped at once (then the whole list of the spent
// outputs, and the wallet is stored), so no nonce ever signs two messages.
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "crypto/crypto-ops.h"
#include "multisig/multisig_tx_builder_ringct.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "wallet/engine/vivero2.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/legacy/legacy_exchange.h"
#include "wallet/offline/tx_set_files.h"
#include "zazorededa_basic/json_form.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
namespace
{
// The magic and the version byte 0x01: the file's first 32 bytes.
constexpr std::string_view MULTISIG_TX_SET_HEAD{"Pellar multisig unsigned tx set\x01", 32};

void wipe_string(std::string& s)
{
  if (!s.empty())
    memwipe(&s[0], s.size());
}

void zero_nonces(std::vector<zazorededa::tx_source_entry>& sources)
{
  for (auto& src : sources)
    memwipe(&src.multisig_data.k, sizeof(src.multisig_data.k));
}

// Wipes the nonces and summed key of one signing attempt on every way out of it.
struct attempt_secrets
{
  rct::keyM alpha;
  rct::key key = rct::Z;
  ~attempt_secrets()
  {
    for (auto& v : alpha)
      if (!v.empty())
        memwipe(v.data(), v.size() * sizeof(rct::key));
    memwipe(&key, sizeof(key));
  }
};

// Every check a set read from outside must pass before anything indexes with it; the
// first failure's text, or nullptr.
const char* set_fault(const multisig_tx_set& txs, std::size_t transfer_count)
{
  for (const pending_tx& ptx : txs.m_ptx)
  {
    const std::size_t n = ptx.tx.vin.size();
    if (ptx.selected_transfers.size() != n)
      return "Mismatched selected_transfers/vin sizes";
    for (const std::uint64_t idx : ptx.selected_transfers)
      if (idx >= transfer_count)
        return "Transfer index out of range";
    if (ptx.construction_data.selected_transfers.size() != n)
      return "Mismatched cd selected_transfers/vin sizes";
    for (const std::uint64_t idx : ptx.construction_data.selected_transfers)
      if (idx >= transfer_count)
        return "Transfer index out of range";
    if (ptx.construction_data.sources.size() != n)
      return "Mismatched sources/vin sizes";
    if (n == 0)
      return "Multisig tx has no inputs";
  }
  return nullptr;
}
} // namespace

multisig_tx_set vivero2::make_multisig_tx_set(const std::vector<pending_tx>& ptx_vector) const
{
  multisig_tx_set txs;
  txs.m_ptx = ptx_vector;
  for (const crypto::secret_key& msk : get_account().get_keys().m_multisig_keys)
  {
    const crypto::public_key pkey = get_multisig_signing_public_key(msk);
    for (auto& ptx : txs.m_ptx)
      for (auto& sig : ptx.multisig_sigs)
        sig.signing_keys.insert(pkey);
  }
  txs.m_signers.insert(get_multisig_signer_public_key());
  return txs;
}

std::string vivero2::save_multisig_tx(multisig_tx_set txs)
{
  LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "saving " << txs.m_ptx.size() << " multisig transactions");
  for (auto& ptx : txs.m_ptx)
  {
    zero_nonces(ptx.construction_data.sources);
    ptx.construction_data = detail::get_construction_data_with_decrypted_short_payment_id(ptx, m_account.get_device());
    zero_nonces(ptx.construction_data.sources);
  }

  std::string body;
  try
  {
    if (!write_exchange_payload(txs, body))
      return std::string();
  }
  catch (...)
  {
    wipe_string(body);
    return std::string();
  }
  std::string envelope;
  try
  {
    envelope = encrypt_with_view_secret_key(body, true);
  }
  catch (...)
  {
    wipe_string(body);
    throw;
  }
  wipe_string(body);
  clear_multisig_k_and_store(txs);
  return std::string(MULTISIG_TX_SET_HEAD) + envelope;
}

bool vivero2::save_multisig_tx(const multisig_tx_set& txs, const std::string& filename)
{
  const std::string text = save_multisig_tx(txs);
  if (text.empty())
    return false;
  return save_to_file(filename, text, false);
}

std::string vivero2::save_multisig_tx(const std::vector<pending_tx>& ptx_vector)
{
  return save_multisig_tx(make_multisig_tx_set(ptx_vector));
}

bool vivero2::save_multisig_tx(const std::vector<pending_tx>& ptx_vector, const std::string& filename)
{
  const std::string text = save_multisig_tx(ptx_vector);
  if (text.empty())
    return false;
  return save_to_file(filename, text, false);
}

bool vivero2::parse_multisig_tx_from_str(std::string multisig_tx_st, multisig_tx_set& exported_txs) const
{
  if (multisig_tx_st.size() < MULTISIG_TX_SET_HEAD.size() ||
      multisig_tx_st.compare(0, MULTISIG_TX_SET_HEAD.size(), MULTISIG_TX_SET_HEAD) != 0)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Bad magic from multisig tx data");
    return false;
  }
  std::string plain;
  try
  {
    plain = decrypt_with_view_secret_key(multisig_tx_st.substr(MULTISIG_TX_SET_HEAD.size()), true);
  }
  catch (const std::exception& e)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to decrypt multisig tx data: " << e.what());
    return false;
  }

  multisig_tx_set txs;
  bool read = false;
  try
  {
    read = read_exchange_payload(plain, txs);
  }
  catch (...)
  {
    read = false;
  }
  if (!read && m_load_deprecated_formats)
  {
    txs = multisig_tx_set();
    try
    {
      legacy::read_legacy_payload(plain, txs);
      read = true;
    }
    catch (...)
    {
      read = false;
    }
  }
  wipe_string(plain);
  if (!read)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to parse multisig tx data");
    return false;
  }
  if (const char* fault = set_fault(txs, m_transfers.size()))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, fault);
    return false;
  }
  exported_txs = std::move(txs);
  return true;
}

bool vivero2::load_multisig_tx(zazorededa::blobdata s, multisig_tx_set& exported_txs,
                               std::function<bool(const multisig_tx_set&)> accept_func)
{
  multisig_tx_set txs;
  if (!parse_multisig_tx_from_str(std::move(s), txs))
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to parse multisig transaction from string");
    return false;
  }
  LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Loaded multisig tx unsigned data from binary: " << txs.m_ptx.size() << " transactions");
  for (const pending_tx& ptx : txs.m_ptx)
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, zazorededa::obj_to_json_str(ptx.tx));
  if (accept_func && !accept_func(txs))
  {
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Transactions rejected by callback");
    return false;
  }
  // A complete set is about to be sent: keep its keys for the transaction proofs.
  if (txs.m_signers.size() >= m_multisig_threshold && m_store_tx_info)
    for (const pending_tx& ptx : txs.m_ptx)
    {
      const crypto::hash txid = zazorededa::get_transaction_hash(ptx.tx);
      m_tx_secret_keys[txid] = ptx.tx_key;
      m_additional_tx_secret_keys[txid] = ptx.additional_tx_keys;
    }
  exported_txs = std::move(txs);
  return true;
}

bool vivero2::load_multisig_tx_from_file(const std::string& filename, multisig_tx_set& exported_txs,
                                         std::function<bool(const multisig_tx_set&)> accept_func)
{
  std::string s;
  if (!detail::read_set_file(filename, s))
    return false;
  if (!load_multisig_tx(std::move(s), exported_txs, std::move(accept_func)))
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to parse multisig tx data from " << filename);
    return false;
  }
  return true;
}

bool vivero2::sign_multisig_tx(multisig_tx_set& exported_txs, std::vector<crypto::hash>& txids)
{
  multisig_tx_set txs = exported_txs;
  WALLET_THROW_IF(txs.m_ptx.empty(), error::wallet_internal_error, "No tx found");
  const crypto::public_key local_signer = get_multisig_signer_public_key();
  WALLET_THROW_IF(txs.m_signers.find(local_signer) != txs.m_signers.end(), error::wallet_internal_error,
                  "Transaction already signed by this private key");
  WALLET_THROW_IF(txs.m_signers.size() > m_multisig_threshold, error::wallet_internal_error,
                  "Transaction was signed by too many signers");
  WALLET_THROW_IF(txs.m_signers.size() == m_multisig_threshold, error::wallet_internal_error,
                  "Transaction is already fully signed");
  WALLET_THROW_IF(frozen(txs), error::wallet_internal_error, "Will not sign multisig tx containing frozen outputs");

  const zazorededa::account_keys& keys = m_account.get_keys();
  const bool completes = txs.m_signers.size() + 1 >= m_multisig_threshold;
  std::vector<crypto::hash> completed_ids;
  std::vector<std::size_t> completed_positions;
  for (std::size_t n = 0; n < txs.m_ptx.size(); ++n)
  {
    pending_tx& ptx = txs.m_ptx[n];
    tx_construction_data& cd = ptx.construction_data;
    WALLET_THROW_IF(ptx.multisig_sigs.empty(), error::wallet_internal_error, "No signatures found in multisig tx");
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, " " << (n + 1) << ": " << cd.sources.size() << " inputs, ring size "
                                      << (cd.sources.empty() ? 0 : cd.sources[0].outputs.size()) << ", signed by "
                                      << txs.m_signers.size() << "/" << m_multisig_threshold);

    // The builder sorts its copy of the sources into the transaction's input order, the
    // order in which the partial responses and the final values are indexed.
    multisig::signing::tx_builder_ringct_t builder;
    std::vector<zazorededa::tx_source_entry> sources = cd.sources;
    std::vector<zazorededa::tx_destination_entry> splitted_dsts = cd.splitted_dsts;
    crypto::secret_key tx_key = ptx.tx_key;
    std::vector<crypto::secret_key> additional_tx_keys = ptx.additional_tx_keys;
    crypto::secret_key entropy = ptx.multisig_tx_key_entropy;
    zazorededa::transaction tx = ptx.tx;
    WALLET_THROW_IF(!builder.init(keys, cd.extra, cd.subaddr_account, cd.subaddr_indices, sources, splitted_dsts,
                                  cd.change_dts, cd.rct_config, cd.use_rct, true, tx_key, additional_tx_keys, entropy,
                                  tx),
                    error::wallet_internal_error, "error: multisig::signing::tx_builder_ringct_t::init");

    for (multisig_sig& sig : ptx.multisig_sigs)
    {
      if (sig.ignore.find(local_signer) != sig.ignore.end())
        continue;
      attempt_secrets secrets;
      secrets.alpha.assign(cd.selected_transfers.size(), rct::keyV(2, rct::Z));
      for (std::size_t i = 0; i < cd.selected_transfers.size(); ++i)
        for (rct::key& nonce : secrets.alpha[i])
          get_multisig_k(cd.selected_transfers[i], sig.used_L, nonce);
      for (const crypto::secret_key& msk : keys.m_multisig_keys)
      {
        const crypto::public_key pkey = get_multisig_signing_public_key(msk);
        if (sig.signing_keys.find(pkey) != sig.signing_keys.end())
          continue;
        sc_add(secrets.key.bytes, secrets.key.bytes, reinterpret_cast<const unsigned char*>(msk.data));
        sig.signing_keys.insert(pkey);
      }
      WALLET_THROW_IF(!builder.next_partial_sign(sig.total_alpha_G, sig.total_alpha_H, secrets.alpha, secrets.key,
                                                 sig.c_0, sig.s),
                      error::wallet_internal_error, "error: multisig::signing::tx_builder_ringct_t::next_partial_sign");
    }

    if (completes)
    {
      bool finalized = false;
      for (const multisig_sig& sig : ptx.multisig_sigs)
      {
        if (sig.ignore.find(local_signer) != sig.ignore.end())
          continue;
        bool leaves_out_a_signer = false;
        for (const crypto::public_key& signer : txs.m_signers)
          leaves_out_a_signer = leaves_out_a_signer || sig.ignore.find(signer) != sig.ignore.end();
        if (leaves_out_a_signer)
          continue;
        WALLET_THROW_IF(finalized, error::wallet_internal_error, "More than one transaction is final");
        WALLET_THROW_IF(!multisig::signing::tx_builder_ringct_t::finalize_tx(sources, sig.c_0, sig.s, tx),
                        error::wallet_internal_error, "error: multisig::signing::tx_builder_ringct_t::finalize_tx");
        finalized = true;
      }
      WALLET_THROW_IF(!finalized, error::wallet_internal_error,
                      "Unable to finalize the transaction: the ignore sets for these tx attempts seem to be malformed.");
      ptx.tx = tx;
      completed_ids.push_back(zazorededa::get_transaction_hash(ptx.tx));
      if (m_store_tx_info)
        completed_positions.push_back(n);
    }
  }

  txs.m_signers.insert(local_signer);
  clear_multisig_k_and_store(txs);
  for (std::size_t i = 0; i < completed_positions.size(); ++i)
  {
    const pending_tx& ptx = txs.m_ptx[completed_positions[i]];
    const crypto::hash txid = zazorededa::get_transaction_hash(ptx.tx);
    m_tx_secret_keys[txid] = ptx.tx_key;
    m_additional_tx_secret_keys[txid] = ptx.additional_tx_keys;
  }
  exported_txs = std::move(txs);
  txids = std::move(completed_ids);
  return true;
}

bool vivero2::sign_multisig_tx_to_file(multisig_tx_set& exported_txs, const std::string& filename,
                                       std::vector<crypto::hash>& txids)
{
  if (!sign_multisig_tx(exported_txs, txids))
    return false;
  return save_multisig_tx(exported_txs, filename);
}

bool vivero2::sign_multisig_tx_from_file(const std::string& filename, std::vector<crypto::hash>& txids,
                                         std::function<bool(const multisig_tx_set&)> accept_func)
{
  multisig_tx_set exported_txs;
  if (!load_multisig_tx_from_file(filename, exported_txs, {}))
    return false;
  if (accept_func && !accept_func(exported_txs))
  {
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Transactions rejected by callback");
    return false;
  }
  return sign_multisig_tx_to_file(exported_txs, filename, txids);
}

void vivero2::clear_multisig_k_and_store(const multisig_tx_set& txs)
{
  bool changed = false;
  for (const pending_tx& ptx : txs.m_ptx)
    for (const std::uint64_t idx : ptx.construction_data.selected_transfers)
    {
      WALLET_THROW_IF(idx >= m_transfers.size(), error::wallet_internal_error, "Transfer index out of range");
      std::vector<rct::key>& nonces = m_transfers[idx].m_multisig_k;
      if (nonces.empty())
        continue;
      memwipe(nonces.data(), nonces.size() * sizeof(rct::key));
      nonces.clear();
      changed = true;
    }
  if (changed)
    store();
}
} // namespace tools
