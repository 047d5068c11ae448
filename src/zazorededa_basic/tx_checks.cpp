#include "zazorededa_basic/tx_checks.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "crypto/crypto.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "ringct/rctOps.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace zazorededa {

namespace {

template <typename V>
const char* kind_name(const V& v)
{
  return std::visit([](const auto& x) { return typeid(x).name(); }, v);
}

std::size_t log2_ceil(std::size_t n)
{
  std::size_t k = 0;
  while ((std::size_t(1) << k) < n)
    ++k;
  return k;
}

} // namespace

std::string tx_id_text(const transaction& tx)
{
  crypto::hash id{};
  get_transaction_hash(tx, id);
  return "<" + orvik::to_hex::string(orvik::as_byte_span(id)) + ">";
}

bool get_output_public_key(const tx_out& out, crypto::public_key& key)
{
  if (const auto* k = std::get_if<txout_to_key>(&out.target))
    key = k->key;
  else if (const auto* t = std::get_if<txout_to_tagged_key>(&out.target))
    key = t->key;
  else if (const auto* s = std::get_if<txout_to_stake>(&out.target))
    key = s->key;
  else
  {
    LOG_ERROR_CAT("cn", "Unexpected output target type found: " << kind_name(out.target));
    return false;
  }
  return true;
}

std::optional<crypto::view_tag> get_output_view_tag(const tx_out& out)
{
  if (const auto* t = std::get_if<txout_to_tagged_key>(&out.target))
    return t->view_tag;
  return std::nullopt;
}

std::vector<std::uint64_t> relative_output_offsets_to_absolute(const std::vector<std::uint64_t>& offsets)
{
  std::vector<std::uint64_t> r = offsets;
  for (std::size_t i = 1; i < r.size(); ++i)
    r[i] += r[i - 1];
  return r;
}

std::vector<std::uint64_t> absolute_output_offsets_to_relative(const std::vector<std::uint64_t>& offsets)
{
  std::vector<std::uint64_t> r = offsets;
  if (r.empty())
    return r;
  std::sort(r.begin(), r.end());
  for (std::size_t i = r.size() - 1; i != 0; --i)
    r[i] -= r[i - 1];
  return r;
}

// The commitments of a proof are stored divided by 8. Without fill, V stays empty and
// each commitment is only decoded, which refuses exactly what the multiplication would.
template <typename Proof>
bool fill_proof_commitments(transaction& tx, Proof& proof, bool fill)
{
  rct::rctSig& rv = tx.rct_signatures;
  if (tx.vout.size() != rv.outPk.size())
  {
    LOG_ERROR_CAT("cn", "Internal error filling out V");
    return false;
  }
  if (!fill)
  {
    proof.V.clear();
    for (std::size_t i = 0; i < tx.vout.size(); ++i)
    {
      if (!crypto::check_key(rct::rct2pk(rv.outPk[i].mask)))
      {
        LOG_INFO_CAT("cn", "Failed to parse transaction from blob, commitment " << i << " is not a point in tx "
                                                                             << tx_id_text(tx));
        return false;
      }
    }
    return true;
  }
  proof.V.resize(tx.vout.size());
  for (std::size_t i = 0; i < tx.vout.size(); ++i)
    proof.V[i] = rct::scalarmultKey(rv.outPk[i].mask, rct::INV_EIGHT);
  return true;
}

static bool expand_transaction(transaction& tx, bool base_only, bool fill_commitments)
{
  rct::rctSig& rv = tx.rct_signatures;
  if (tx.version <= 1 || is_coinbase(tx) || rv.type == rct::rct_type::null)
    return true;
  if (rv.outPk.size() != tx.vout.size())
  {
    LOG_INFO_CAT("cn", "Failed to parse transaction from blob, bad outPk size in tx " << tx_id_text(tx));
    return false;
  }
  for (std::size_t n = 0; n < tx.vout.size(); ++n)
  {
    crypto::public_key key;
    if (!get_output_public_key(tx.vout[n], key))
    {
      LOG_INFO_CAT("cn", "Failed to get output public key for output " << n << " in tx " << tx_id_text(tx));
      return false;
    }
    std::memcpy(rv.outPk[n].dest.bytes, &key, sizeof(key));
  }
  if (base_only)
    return true;
  if (rct::is_rct_bulletproof_plus(rv.type))
  {
    if (rv.p.bulletproofs_plus.size() != 1)
    {
      LOG_INFO_CAT("cn", "Failed to parse transaction from blob, bad bulletproofs_plus size in tx " << tx_id_text(tx));
      return false;
    }
    if (rv.p.bulletproofs_plus[0].L.size() < 6)
    {
      LOG_INFO_CAT("cn", "Failed to parse transaction from blob, bad bulletproofs_plus L size in tx " << tx_id_text(tx));
      return false;
    }
    if (rct::n_bulletproof_plus_max_amounts(rv.p.bulletproofs_plus[0]) < tx.vout.size())
    {
      LOG_INFO_CAT("cn", "Failed to parse transaction from blob, bad bulletproofs_plus max outputs in tx " << tx_id_text(tx));
      return false;
    }
    return fill_proof_commitments(tx, rv.p.bulletproofs_plus[0], fill_commitments);
  }
  if (rct::is_rct_bulletproof(rv.type))
  {
    if (rv.p.bulletproofs.size() != 1)
    {
      LOG_INFO_CAT("cn", "Failed to parse transaction from blob, bad bulletproofs size in tx " << tx_id_text(tx));
      return false;
    }
    const std::size_t nl = rv.p.bulletproofs[0].L.size();
    if (nl < 6)
    {
      LOG_INFO_CAT("cn", "Failed to parse transaction from blob, bad bulletproofs L size in tx " << tx_id_text(tx));
      return false;
    }
    // L beyond 63 rounds would shift past the width; it can never cover fewer outputs.
    const std::uint64_t max_outputs = nl - 6 >= 63 ? ~std::uint64_t(0) : std::uint64_t(1) << (nl - 6);
    if (max_outputs < tx.vout.size())
    {
      LOG_INFO_CAT("cn", "Failed to parse transaction from blob, bad bulletproofs max outputs in tx " << tx_id_text(tx));
      return false;
    }
    return fill_proof_commitments(tx, rv.p.bulletproofs[0], fill_commitments);
  }
  return true;
}

bool expand_transaction_1(transaction& tx, bool base_only) { return expand_transaction(tx, base_only, true); }

bool expand_transaction_1_for_storage(transaction& tx) { return expand_transaction(tx, false, false); }

bool check_inputs_types_supported(const transaction& tx)
{
  for (const auto& in : tx.vin)
  {
    if (!std::holds_alternative<txin_to_key>(in))
    {
      LOG_ERROR_CAT("cn", "wrong variant type: " << kind_name(in) << ", expected " << typeid(txin_to_key).name()
                                           << ", in transaction id=" << tx_id_text(tx));
      return false;
    }
  }
  return true;
}

bool check_outs_valid(const transaction& tx)
{
  for (const auto& out : tx.vout)
  {
    crypto::public_key key;
    if (!get_output_public_key(out, key))
    {
      LOG_ERROR_CAT("cn", "Failed to get output public key (output type: " << kind_name(out.target)
                                                                     << "), in transaction id=" << tx_id_text(tx));
      return false;
    }
    if (tx.version == 1 && out.amount == 0)
    {
      LOG_WARNING_CAT("cn", "zero amount output in transaction id=" << tx_id_text(tx));
      return false;
    }
    if (!crypto::check_key(key))
      return false;
  }
  return true;
}

bool check_output_types(const transaction& tx, std::uint8_t hf_version)
{
  for (const auto& out : tx.vout)
  {
    const bool tagged = std::holds_alternative<txout_to_tagged_key>(out.target);
    const bool plain = std::holds_alternative<txout_to_key>(out.target);
    if (hf_version > 15)
    {
      if (!tagged)
      {
        LOG_ERROR_CAT("cn", "wrong variant type: " << kind_name(out.target)
                                             << ", expected txout_to_tagged_key in transaction id=" << tx_id_text(tx));
        return false;
      }
    }
    else if (hf_version < 15)
    {
      if (!plain)
      {
        LOG_ERROR_CAT("cn", "wrong variant type: " << kind_name(out.target)
                                             << ", expected txout_to_key in transaction id=" << tx_id_text(tx));
        return false;
      }
    }
    else
    {
      if (!tagged && !plain)
      {
        LOG_ERROR_CAT("cn", "wrong variant type: " << kind_name(out.target)
                                             << ", expected txout_to_key or txout_to_tagged_key in transaction id="
                                             << tx_id_text(tx));
        return false;
      }
      if (out.target.index() != tx.vout[0].target.index())
      {
        LOG_ERROR_CAT("cn", "non-matching variant types: " << kind_name(out.target) << " and "
                                                     << kind_name(tx.vout[0].target) << ", "
                                                     << "expected matching variant types in transaction id="
                                                     << tx_id_text(tx));
        return false;
      }
    }
  }
  return true;
}

bool check_inputs_overflow(const transaction& tx)
{
  std::uint64_t money = 0;
  for (const auto& in : tx.vin)
  {
    const auto* k = std::get_if<txin_to_key>(&in);
    if (!k)
    {
      LOG_ERROR_CAT("cn", "wrong variant type: " << kind_name(in) << ", expected " << typeid(txin_to_key).name());
      return false;
    }
    if (money > money + k->amount)
      return false;
    money += k->amount;
  }
  return true;
}

bool check_outs_overflow(const transaction& tx)
{
  std::uint64_t money = 0;
  for (const auto& o : tx.vout)
  {
    if (money > money + o.amount)
      return false;
    money += o.amount;
  }
  return true;
}

bool check_money_overflow(const transaction& tx) { return check_inputs_overflow(tx) && check_outs_overflow(tx); }

std::uint64_t get_transaction_weight_clawback(const transaction& tx, std::size_t n_padded_outputs)
{
  const std::size_t n = n_padded_outputs;
  if (n <= 2)
    return 0;
  const std::uint64_t nlr = log2_ceil(n) + 6;
  if (tx.vout.size() > BULLETPROOF_MAX_OUTPUTS)
  {
    const std::string msg = "maximum number of outputs is " + std::to_string(BULLETPROOF_MAX_OUTPUTS) + " per transaction";
    LOG_WARNING_CAT("cn", msg);
    throw std::runtime_error(msg);
  }
  const bool plus = rct::is_rct_bulletproof_plus(tx.rct_signatures.type);
  const std::uint64_t bp_base = plus ? 32 * (6 + 7 * 2) / 2 : 32 * (9 + 7 * 2) / 2;
  const std::uint64_t bp_size = plus ? 32 * (6 + 2 * nlr) : 32 * (9 + 2 * nlr);
  if (bp_base * n < bp_size)
  {
    const std::string msg = "Invalid bulletproof clawback: bp_base " + std::to_string(bp_base) + ", n_padded_outputs " +
                            std::to_string(n) + ", bp_size " + std::to_string(bp_size);
    LOG_WARNING_CAT("cn", msg);
    throw std::runtime_error(msg);
  }
  return (bp_base * n - bp_size) * 4 / 5;
}

std::uint64_t get_transaction_weight(const transaction& tx, std::size_t blob_size)
{
  if (tx.pruned)
  {
    LOG_ERROR_CAT("cn", "get_transaction_weight does not support pruned txes");
    return WEIGHT_REFUSED;
  }
  const rct::rctSig& rv = tx.rct_signatures;
  const bool plus = rct::is_rct_bulletproof_plus(rv.type);
  if (tx.version < 2 || !(rct::is_rct_bulletproof(rv.type) || plus))
    return blob_size;
  const std::uint64_t n_padded = plus ? rct::n_bulletproof_plus_max_amounts(rv.p.bulletproofs_plus)
                                      : rct::n_bulletproof_max_amounts(rv.p.bulletproofs);
  const std::uint64_t clawback = get_transaction_weight_clawback(tx, n_padded);
  if (blob_size > WEIGHT_REFUSED - clawback)
  {
    LOG_WARNING_CAT("cn", "Weight overflow");
    throw std::runtime_error("Weight overflow");
  }
  return blob_size + clawback;
}

std::uint64_t get_transaction_weight(const transaction& tx)
{
  std::size_t size = 0;
  if (tx.cached_blob_size_valid)
    size = tx.cached_blob_size;
  else
    size = tx_to_blob(tx).size();
  return get_transaction_weight(tx, size);
}

std::uint64_t get_pruned_transaction_weight(const transaction& tx)
{
  if (!tx.pruned)
  {
    LOG_ERROR_CAT("cn", "get_pruned_transaction_weight does not support non pruned txes");
    return WEIGHT_REFUSED;
  }
  if (tx.version < 2)
  {
    LOG_ERROR_CAT("cn", "get_pruned_transaction_weight does not support v1 txes");
    return WEIGHT_REFUSED;
  }
  const std::uint8_t type = tx.rct_signatures.type;
  if (type != 4 && type != 5 && type != 6)
  {
    LOG_ERROR_CAT("cn", "Unsupported rct_signatures type in get_pruned_transaction_weight");
    return WEIGHT_REFUSED;
  }
  if (tx.vin.empty() || !std::holds_alternative<txin_to_key>(tx.vin[0]))
  {
    LOG_ERROR_CAT("cn", "empty vin");
    return WEIGHT_REFUSED;
  }
  std::uint64_t w = tx_to_blob(tx).size() + 1;
  const std::size_t k = log2_ceil(tx.vout.size());
  const std::uint64_t nrl = k + 6;
  const std::size_t n_padded = std::size_t(1) << k;
  w += (type == 6 ? 32 * (6 + 2 * nrl) : 32 * (9 + 2 * nrl)) + 2;
  const std::uint64_t ring = std::get<txin_to_key>(tx.vin[0]).key_offsets.size();
  const std::uint64_t inputs = tx.vin.size();
  if (type == 5 || type == 6)
    w += inputs * (ring + 2) * 32;
  else
    w += inputs * (ring * 64 + 32);
  w += 32 * inputs;
  const std::uint64_t clawback = get_transaction_weight_clawback(tx, n_padded);
  if (w > WEIGHT_REFUSED - clawback)
  {
    LOG_WARNING_CAT("cn", "Weight overflow");
    throw std::runtime_error("Weight overflow");
  }
  return w + clawback;
}

} // namespace zazorededa
