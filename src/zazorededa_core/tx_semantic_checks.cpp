#include "zazorededa_core/node/zazorededa_core.h"

#include <sodium/crypto_verify_32.h>

#include <sstream>
#include <string>
#include <typeinfo>
#include <unordered_set>
#include <variant>

#include "orvik/hex.h"
#include "orvik/log.h"
#include "ringct/rctOps.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/staking_native_features.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace zazorededa {

namespace {

// The order l of the prime-order subgroup, little-endian.
constexpr rct::key SUBGROUP_ORDER = {{0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                      0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}};
// The encoding of the group identity.
constexpr rct::key IDENTITY = {{0x01}};

// Every sub-check walks key inputs only; another kind ends it (step 3 of the semantic
// check refuses such inputs first, so this guards direct callers).
const txin_to_key* key_input(const txin_v& in)
{
  const auto* k = std::get_if<txin_to_key>(&in);
  if (!k)
  {
    const char* name = std::visit([](const auto& v) { return typeid(v).name(); }, in);
    LOG_ERROR_CAT("cn", "wrong variant type: " << name << ", expected " << typeid(txin_to_key).name());
  }
  return k;
}

bool reject(tx_verification_context& tvc, bool tx_verification_context::*flag)
{
  tvc.m_verification_failed = true;
  tvc.*flag = true;
  return false;
}

} // namespace

bool core::check_tx_semantic(const transaction& tx, tx_verification_context& tvc, std::uint8_t hf_version)
{
  using ctx = tx_verification_context;

  if (tvrl_staking::has_native_features(tx))
    return reject(tvc, &ctx::m_invalid_input);

  if (tx.vin.empty())
  {
    LOG_ERROR_CAT("verify", "tx with empty inputs, rejected for tx id= " << tx_id_text(tx));
    return reject(tvc, &ctx::m_invalid_input);
  }

  if (!check_inputs_types_supported(tx))
  {
    LOG_ERROR_CAT("verify", "unsupported input types for tx id= " << tx_id_text(tx));
    return reject(tvc, &ctx::m_invalid_input);
  }

  if (!check_outs_valid(tx))
  {
    LOG_ERROR_CAT("verify", "tx with invalid outputs, rejected for tx id= " << tx_id_text(tx));
    return reject(tvc, &ctx::m_invalid_output);
  }

  if (tx.version > 1 && tx.rct_signatures.outPk.size() != tx.vout.size())
  {
    LOG_ERROR_CAT("verify", "tx with mismatched vout/outPk count, rejected for tx id= " << tx_id_text(tx));
    return reject(tvc, &ctx::m_invalid_output);
  }

  if (!check_money_overflow(tx))
  {
    LOG_ERROR_CAT("verify", "tx has money overflow, rejected for tx id= " << tx_id_text(tx));
    return reject(tvc, &ctx::m_overspend);
  }

  // Version 2 and above hide amounts; the RingCT checks prove the balance instead.
  if (tx.version == 1)
  {
    std::uint64_t amount_in = 0;
    get_inputs_money_amount(tx, amount_in);
    const std::uint64_t amount_out = get_outs_money_amount(tx);
    if (amount_in <= amount_out)
    {
      LOG_ERROR_CAT("verify", "tx with wrong amounts: ins " << amount_in << ", outs " << amount_out
                                                            << ", rejected for tx id= " << tx_id_text(tx));
      return reject(tvc, &ctx::m_overspend);
    }
  }

  if (!check_tx_inputs_keyimages_diff(tx))
  {
    LOG_ERROR_CAT("verify", "tx uses a single key image more than once");
    return reject(tvc, &ctx::m_invalid_input);
  }

  if (!check_tx_inputs_ring_members_diff(tx, hf_version))
  {
    LOG_ERROR_CAT("verify", "tx uses duplicate ring members");
    return reject(tvc, &ctx::m_invalid_input);
  }

  if (!check_tx_inputs_keyimages_domain(tx))
  {
    LOG_ERROR_CAT("verify", "tx uses key image not in the valid domain");
    return reject(tvc, &ctx::m_invalid_input);
  }

  if (!check_output_types(tx, hf_version))
  {
    LOG_ERROR_CAT("verify", "tx does not use valid output type(s)");
    return reject(tvc, &ctx::m_invalid_output);
  }

  return true;
}

bool core::check_tx_inputs_keyimages_diff(const transaction& tx)
{
  std::unordered_set<crypto::key_image> seen;
  for (const auto& in : tx.vin)
  {
    const txin_to_key* k = key_input(in);
    if (!k)
      return false;
    if (!seen.insert(k->k_image).second)
      return false;
  }
  return true;
}

bool core::check_tx_inputs_ring_members_diff(const transaction& tx, std::uint8_t hf_version)
{
  if (hf_version < 6)
    return true;
  for (const auto& in : tx.vin)
  {
    const txin_to_key* k = key_input(in);
    if (!k)
      return false;
    // Offsets after the first are relative to the previous member: 0 repeats it.
    for (std::size_t n = 1; n < k->key_offsets.size(); ++n)
      if (k->key_offsets[n] == 0)
        return false;
  }
  return true;
}

bool core::check_tx_inputs_keyimages_domain(const transaction& tx)
{
  for (const auto& in : tx.vin)
  {
    const txin_to_key* k = key_input(in);
    if (!k)
      return false;
    const rct::key image = rct::to_key(k->k_image);
    if (crypto_verify_32(image.bytes, IDENTITY.bytes) == 0)
      return false;
    // A point outside the subgroup keeps a component of small order, so l times it is
    // not the identity. Throws when the bytes are no point at all.
    const rct::key multiple = rct::scalarmultKey(image, SUBGROUP_ORDER);
    if (crypto_verify_32(multiple.bytes, IDENTITY.bytes) != 0)
      return false;
  }
  return true;
}

} // namespace zazorededa
