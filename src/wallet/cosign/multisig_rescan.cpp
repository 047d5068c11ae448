// Other signers' partial key images and nonces applied to owned outputs: by an import,
// and by the refresh for each output it adds while import data is held.
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "multisig/multisig.h"
#include "wallet/cosign/multisig_refusal.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "wallet/engine/block_undo_log.h"
#include "wallet/engine/vivero2.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/tx_extra.h"

namespace tools
{

crypto::public_key vivero2::get_tx_pub_key_from_received_outs(const transfer_details& td) const
{
  std::vector<zazorededa::tx_extra_field_variant> fields;
  // A partial parse still gives the fields before the damage.
  zazorededa::parse_tx_extra(td.m_tx.extra(), fields);

  std::vector<crypto::public_key> keys;
  for (const auto& f : fields)
    if (const auto* pk = std::get_if<zazorededa::tx_extra_pub_key>(&f))
      keys.push_back(pk->pub_key);
  WALLET_THROW_IF(keys.empty(), error::wallet_internal_error, "Public key wasn't found in the transaction extra");
  if (keys.size() == 1)
    return keys.front();

  hw::device& hwdev = m_account.get_device();
  const std::vector<zazorededa::tx_out> vout = td.m_tx.outputs();
  for (const crypto::public_key& key : keys)
  {
    // Made with the view key: wiped when the turn ends, by a return or a throw.
    scrubbed<crypto::key_derivation> derivation;
    const bool derived = hwdev.generate_key_derivation(key, m_account.get_keys().m_view_secret_key, derivation);
    WALLET_THROW_IF(!derived, error::wallet_internal_error, "Failed to generate key derivation");
    for (std::size_t i = 0; i < vout.size(); ++i)
    {
      tx_scan_info_t info;
      check_acc_out_precomp(vout[i], derivation, {}, i, info);
      if (!info.error && info.received)
        return key;
    }
  }
  // The outputs may belong to the additional keys, which this search leaves out.
  return keys.front();
}

crypto::key_image vivero2::get_multisig_composite_key_image(std::size_t n) const
{
  if (n >= m_transfers.size())
    refuse_multisig("Bad output index");
  const transfer_details& td = m_transfers[n];
  const crypto::public_key tx_key = get_tx_pub_key_from_received_outs(td);
  const std::vector<crypto::public_key> additional = zazorededa::get_additional_tx_pub_keys_from_extra(td.m_tx);
  std::vector<crypto::key_image> pkis;
  for (const multisig_info& record : td.m_multisig_info)
    pkis.insert(pkis.end(), record.m_partial_key_images.begin(), record.m_partial_key_images.end());

  crypto::key_image ki;
  const bool made = multisig::generate_multisig_composite_key_image(
    m_account.get_keys(), m_subaddresses, td.get_public_key(), tx_key, additional, td.m_internal_output_index, pkis, ki);
  WALLET_THROW_IF(!made, error::wallet_internal_error, "Failed to generate key image");
  return ki;
}

void vivero2::update_multisig_rescan_info(const std::vector<std::vector<rct::key>>& multisig_k,
                                          const std::vector<std::vector<multisig_info>>& info, std::size_t n)
{
  if (n >= m_transfers.size())
    refuse_multisig("Bad index in update_multisig_info");
  if (multisig_k.size() < m_transfers.size())
    refuse_multisig("Mismatched sizes of multisig_k and info");
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "update_multisig_rescan_info: updating index " << n);

  if (m_block_undo)
    m_block_undo->transfers.before_change(m_transfers, n);
  transfer_details& td = m_transfers[n];
  td.m_multisig_info.clear();
  for (const auto& signer_records : info)
  {
    if (n >= signer_records.size())
      refuse_multisig("Bad pi size");
    td.m_multisig_info.push_back(signer_records[n]);
  }

  // Made before the old image leaves the lookup, so a failure leaves the lookup whole.
  const crypto::key_image ki = get_multisig_composite_key_image(n);
  if (m_block_undo)
  {
    m_block_undo->key_images.before_erase(m_key_images, td.m_key_image);
    m_block_undo->key_images.before_write(m_key_images, ki);
  }
  m_key_images.erase(td.m_key_image);
  td.m_key_image = ki;
  td.m_key_image_known = true;
  td.m_key_image_request = false;
  td.m_key_image_partial = false;
  td.m_multisig_k = multisig_k[n];
  m_key_images[ki] = n;
}

void vivero2::check_held_multisig_import() const
{
  WALLET_THROW_IF(m_multisig_rescan_k.empty() && !m_multisig_rescan_info.empty(), error::wallet_internal_error,
                  "NULL m_multisig_rescan_k");
}

void vivero2::apply_held_multisig_import(std::size_t idx)
{
  check_held_multisig_import();
  if (!m_multisig_rescan_k.empty() && !m_multisig_rescan_info.empty() && idx < m_multisig_rescan_info.front().size())
    update_multisig_rescan_info(m_multisig_rescan_k, m_multisig_rescan_info, idx);
}

void vivero2::drop_held_multisig_import()
{
  std::vector<std::vector<multisig_info>>().swap(m_multisig_rescan_info);
  for (std::vector<rct::key>& k : m_multisig_rescan_k)
    if (!k.empty())
      memwipe(k.data(), k.size() * sizeof(rct::key));
  std::vector<std::vector<rct::key>>().swap(m_multisig_rescan_k);
}
} // namespace tools
