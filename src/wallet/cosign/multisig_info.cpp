// Multisig info exchange: this signer's partial key images and fresh nonce pairs for every
// owned output, written into a file sealed under the group's view key, and the import of
// the other signers' files, which completes the key images of the outputs.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/combinator.h"
#include "multisig/multisig.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "ringct/rctOps.h"
#include "wallet/cosign/multisig_refusal.h"
#include "wallet/engine/vivero2.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/legacy/legacy_exchange.h"
#include "wallet/multisig/multisig_info_file.h"

namespace tools
{
namespace
{
void wipe_nonces(std::vector<rct::key>& nonces)
{
  if (!nonces.empty())
    memwipe(nonces.data(), nonces.size() * sizeof(rct::key));
  nonces.clear();
}
} // namespace

zazorededa::blobdata vivero2::export_multisig()
{
  const crypto::public_key signer = get_multisig_signer_public_key();
  const zazorededa::account_keys& keys = m_account.get_keys();
  const std::uint64_t pairs =
    2 * tools::combinations_count(static_cast<std::uint32_t>(m_multisig_signers.size()) - m_multisig_threshold,
                                  static_cast<std::uint32_t>(m_multisig_signers.size()) - 1);

  multisig_info_plaintext plaintext;
  plaintext.spend_public_key = keys.m_account_address.m_spend_public_key;
  plaintext.view_public_key = keys.m_account_address.m_view_public_key;
  plaintext.signer = signer;
  plaintext.records.resize(m_transfers.size());
  for (std::size_t n = 0; n < m_transfers.size(); ++n)
  {
    transfer_details& td = m_transfers[n];
    multisig_info& record = plaintext.records[n];
    // Earlier pairs become useless: their nonces are gone.
    wipe_nonces(td.m_multisig_k);
    const crypto::public_key out_key = td.get_public_key();
    for (std::size_t i = 0; i < keys.m_multisig_keys.size(); ++i)
    {
      crypto::key_image image;
      if (!multisig::generate_multisig_key_image(keys, i, out_key, image))
        refuse_multisig("Failed to generate key image");
      record.m_partial_key_images.push_back(image);
    }
    for (std::uint64_t j = 0; j < pairs; ++j)
    {
      rct::key k = rct::skGen();
      td.m_multisig_k.push_back(k);
      const rct::multisig_kLRki kLRki = get_multisig_kLRki(n, k);
      record.m_LR.push_back({kLRki.L, kLRki.R});
      memwipe(&k, sizeof(k));
      memwipe(const_cast<rct::key*>(&kLRki.k), sizeof(kLRki.k));
    }
    record.m_signer = signer;
  }

  std::string body;
  if (!write_multisig_info_plaintext(plaintext, body))
    refuse_multisig("Failed to serialize multisig data");
  return MULTISIG_EXPORT_FILE_MAGIC + encrypt_with_view_secret_key(body, true);
}

std::string vivero2::multisig_info_plaintext_of(const zazorededa::blobdata& blob) const
{
  WALLET_THROW_IF(blob.size() < MULTISIG_EXPORT_FILE_MAGIC.size() ||
                    blob.compare(0, MULTISIG_EXPORT_FILE_MAGIC.size(), MULTISIG_EXPORT_FILE_MAGIC) != 0,
                  error::wallet_internal_error, "Bad multisig info file magic in ");
  return decrypt_with_view_secret_key(blob.substr(MULTISIG_EXPORT_FILE_MAGIC.size()), true);
}

std::size_t vivero2::import_multisig(std::vector<zazorededa::blobdata> blobs, bool refresh_after)
{
  if (!m_multisig)
    refuse_multisig("Wallet is not multisig");
  if (!m_multisig_rescan_k.empty() && !m_multisig_rescan_info.empty())
    refresh(false);

  const std::size_t info_before = m_multisig_rescan_info.size();
  const std::size_t k_before = m_multisig_rescan_k.size();
  const crypto::public_key own_signer = get_multisig_signer_public_key();
  const zazorededa::account_keys& keys = m_account.get_keys();
  std::size_t n = m_transfers.size();
  try
  {
    std::unordered_set<crypto::public_key> seen;
    // One derivation of the envelope key for all the files.
    const view_envelope_scope envelope_key(*this);
    for (zazorededa::blobdata& blob : blobs)
    {
      blob = multisig_info_plaintext_of(blob);

      multisig_info_plaintext info;
      const std::string header_refusal = read_multisig_info_header(blob, info);
      WALLET_THROW_IF(!header_refusal.empty(), error::wallet_internal_error, header_refusal);
      WALLET_THROW_IF(!(info.spend_public_key == keys.m_account_address.m_spend_public_key) ||
                        !(info.view_public_key == keys.m_account_address.m_view_public_key),
                      error::wallet_internal_error, "Multisig info is for a different account");
      if (info.signer == own_signer)
      {
        LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Multisig info from this wallet ignored");
        continue;
      }
      if (seen.find(info.signer) != seen.end())
      {
        LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Duplicate multisig info ignored");
        continue;
      }
      seen.insert(info.signer);

      if (!read_multisig_info_records(blob, info.records))
      {
        if (!m_load_deprecated_formats)
          refuse_multisig("Failed to load output data");
        info.records.clear();
        legacy::read_legacy_payload(blob.substr(96), info.records);
      }
      const std::string refusal = check_multisig_info_records(info);
      if (!refusal.empty())
        refuse_multisig(refusal);
      // Records naming another signer than the header would let one signer's data count
      // twice toward the threshold under two keys.
      for (const multisig_info& record : info.records)
      {
        if (std::find(m_multisig_signers.begin(), m_multisig_signers.end(), record.m_signer) == m_multisig_signers.end())
          refuse_multisig("Signer is not a member of this multisig wallet");
        if (!(record.m_signer == info.signer))
          refuse_multisig("Mismatched signers in imported multisig info");
      }
      LOG_INFO_CAT(WALLET_LOG_CATEGORY, info.records.size() << " outputs found");
      m_multisig_rescan_info.push_back(std::move(info.records));
    }

    const std::size_t sources = m_multisig_rescan_info.size();
    if (!(sources + 1 <= m_multisig_signers.size() && sources + 1 >= m_multisig_threshold))
      refuse_multisig("Wrong number of multisig sources");

    for (const transfer_details& td : m_transfers)
      m_multisig_rescan_k.push_back(td.m_multisig_k);

    for (const auto& list : m_multisig_rescan_info)
      n = std::min(n, list.size());
    if (n == 0)
      return 0;
    for (const auto& list : m_multisig_rescan_info)
    {
      const crypto::public_key& first = list[0].m_signer;
      if (std::find(m_multisig_signers.begin(), m_multisig_signers.end(), first) == m_multisig_signers.end())
        refuse_multisig("Signer is not a member of this multisig wallet");
      for (std::size_t i = 1; i < n; ++i)
        if (!(list[i].m_signer == first))
          refuse_multisig("Mismatched signers in imported multisig info");
    }
    for (auto& list : m_multisig_rescan_info)
      list.resize(n);
    std::sort(m_multisig_rescan_info.begin(), m_multisig_rescan_info.end(),
              [](const std::vector<multisig_info>& a, const std::vector<multisig_info>& b) {
                return std::memcmp(&a[0].m_signer, &b[0].m_signer, sizeof(crypto::public_key)) < 0;
              });
  }
  catch (...)
  {
    // What this call added goes; earlier held data stays as it was.
    for (std::size_t i = k_before; i < m_multisig_rescan_k.size(); ++i)
      wipe_nonces(m_multisig_rescan_k[i]);
    m_multisig_rescan_k.resize(std::min(m_multisig_rescan_k.size(), k_before));
    m_multisig_rescan_info.resize(std::min(m_multisig_rescan_info.size(), info_before));
    throw;
  }

  for (std::size_t i = 0; i < n; ++i)
  {
    if (m_transfers[i].m_key_image_partial)
    {
      LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Multisig info importing from block height " << m_transfers[i].m_block_height);
      handle_reorg(m_transfers[i].m_block_height);
      break;
    }
  }
  for (std::size_t i = 0; i < n && i < m_transfers.size(); ++i)
    update_multisig_rescan_info(m_multisig_rescan_k, m_multisig_rescan_info, i);
  if (refresh_after)
    refresh(false);
  return n;
}
} // namespace tools
