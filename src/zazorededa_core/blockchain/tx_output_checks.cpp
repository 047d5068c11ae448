#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/blockchain/tx_output_rules.h"

#include <algorithm>
#include <sstream>
#include <string>

#include "orvik/hex.h"
#include "orvik/log.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/staking_native_features.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace zazorededa {

namespace {

// Transactions of the older Bulletproof type that stay valid after that type was
// retired. This chain has none: both entries are 64 zero hex digits, which no
// transaction id matches, so the exception never applies here.
const crypto::hash GRANDFATHERED_TX_IDS[2] = {crypto::hash{}, crypto::hash{}};

bool is_bulletproof_type(std::uint8_t type)
{
  return type == rct::rct_type::bulletproof || type == rct::rct_type::bulletproof2 || type == rct::rct_type::clsag;
}

bool is_borromean_type(std::uint8_t type) { return type == rct::rct_type::full || type == rct::rct_type::simple; }

bool refuse(tx_verification_context& tvc)
{
  tvc.m_invalid_output = true;
  return false;
}

} // namespace

bool check_tx_outputs_grandfathering(const transaction& tx, tx_verification_context& tvc, std::uint8_t hf,
                                     orvik::span<const crypto::hash> grandfathered)
{
  // Staking transactions have their outputs judged by the staking rules.
  if (tvrl_staking::has_native_features(tx))
    return refuse(tvc);

  LOG_TRACE_CAT("blockchain", "Blockchain::check_tx_outputs");

  if (hf >= 2 && tx.version == 1)
    for (const auto& o : tx.vout)
      if (!is_valid_decomposed_amount(o.amount))
        return refuse(tvc);

  if (hf >= 3 && tx.version >= 2)
    for (const auto& o : tx.vout)
      if (o.amount != 0)
        return refuse(tvc);

  if (tx.version >= 2)
  {
    const rct::rctSig& rv = tx.rct_signatures;
    const unsigned type = rv.type;

    if (hf < 8 && (is_bulletproof_type(rv.type) || !rv.p.bulletproofs.empty()))
    {
      LOG_ERROR_CAT("verify", "Bulletproofs are not allowed before v8");
      return refuse(tvc);
    }
    if (hf >= 9 && is_borromean_type(rv.type))
    {
      LOG_ERROR_CAT("verify", "Borromean range proofs are not allowed after v8");
      return refuse(tvc);
    }
    if (hf >= 11 && rv.type == rct::rct_type::bulletproof)
    {
      LOG_ERROR_CAT("verify", "Ringct type " << unsigned(rct::rct_type::bulletproof) << " is not allowed from v" << 11);
      return refuse(tvc);
    }
    if (hf < 10 && rv.type == rct::rct_type::bulletproof2)
    {
      LOG_ERROR_CAT("verify", "Ringct type " << unsigned(rct::rct_type::bulletproof2) << " is not allowed before v" << 10);
      return refuse(tvc);
    }
    if (hf < 13 && rv.type == rct::rct_type::clsag)
    {
      LOG_ERROR_CAT("verify", "Ringct type " << unsigned(rct::rct_type::clsag) << " is not allowed before v" << 13);
      return refuse(tvc);
    }
    if (hf >= 14 && rv.type <= rct::rct_type::bulletproof2)
    {
      const crypto::hash id = get_transaction_hash(tx);
      if (std::find(grandfathered.begin(), grandfathered.end(), id) == grandfathered.end())
      {
        LOG_ERROR_CAT("verify", "Ringct type " << type << " is not allowed from v" << 14);
        return refuse(tvc);
      }
      std::ostringstream text;
      orvik::to_hex::formatted(text, orvik::as_byte_span(id));
      LOG_DEBUG_CAT("blockchain", "Grandfathering " << text.str() << " in");
    }
    if (hf < 15 && (rv.type == rct::rct_type::bulletproof_plus || !rv.p.bulletproofs_plus.empty()))
    {
      LOG_ERROR_CAT("verify", "Bulletproofs plus are not allowed before v" << "15");
      return refuse(tvc);
    }
    if (hf >= 16 && is_bulletproof_type(rv.type))
    {
      LOG_ERROR_CAT("verify", "Bulletproof range proofs are not allowed after v" << "15");
      return refuse(tvc);
    }
  }

  if (!check_output_types(tx, hf))
    return refuse(tvc);
  return true;
}

bool Blockchain::check_tx_outputs(const transaction& tx, tx_verification_context& tvc, std::uint8_t hf)
{
  return check_tx_outputs_grandfathering(tx, tvc, hf, orvik::span<const crypto::hash>(GRANDFATHERED_TX_IDS));
}

} // namespace zazorededa
