#include "zazorededa_core/tx_verification_utils.h"

#include <sodium/crypto_verify_32.h>

#include <sstream>
#include <string>
#include <variant>

#include "orvik/hex.h"
#include "orvik/log.h"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_basic/zazorededa_format_utils_basic.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/node/zazorededa_core.h"

namespace zazorededa {

namespace {

void append_varint(std::string& out, std::uint64_t v)
{
  while (v >= 0x80)
  {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

void append_key(std::string& out, const rct::key& k) { out.append(reinterpret_cast<const char*>(k.bytes), 32); }

bool fail(tx_verification_context& tvc, bool tx_verification_context::*flag)
{
  tvc.m_verification_failed = true;
  tvc.*flag = true;
  return false;
}

// Everything of the non-input checks but the RingCT semantics, which a supplement
// batches over all its transactions.
bool ver_non_input_consensus_without_rct(const transaction& tx, tx_verification_context& tvc,
                                         std::uint8_t hf_version)
{
  const std::uint64_t max_tx_version = hf_version > 3 ? 2 : 1;
  const std::size_t weight_limit = get_transaction_weight_limit(hf_version);

  const std::uint64_t blob_size = get_transaction_blob_size(tx);
  if (blob_size > get_max_tx_size())
    return fail(tvc, &tx_verification_context::m_too_big);

  if (tx.version == 0 || tx.version > max_tx_version)
  {
    tvc.m_verification_failed = true;
    return false;
  }

  // Below version 8 the weight limit was not a consensus rule.
  if (hf_version > 7 && get_transaction_weight(tx, blob_size) > weight_limit)
    return fail(tvc, &tx_verification_context::m_too_big);

  if (!core::check_tx_semantic(tx, tvc, hf_version))
    return false;
  if (!Blockchain::check_tx_outputs(tx, tvc, hf_version))
    return false;
  // A check may have flagged a failure without refusing; it still counts.
  if (tvc.m_verification_failed)
    return false;
  return true;
}

template <typename Proof>
bool has_canonical_layout(const std::vector<Proof>& proofs)
{
  return proofs.size() == 1 && !proofs[0].V.empty() && proofs[0].V.size() <= BULLETPROOF_MAX_OUTPUTS;
}

bool expand_tx_and_ver_rct_non_sem(transaction& tx, const rct::ctkeyM& mix_ring)
{
  if (tx.pruned)
  {
    LOG_ERROR_CAT("blockchain", "Pruned transaction will not pass verRctNonSemanticsSimple");
    return false;
  }

  const crypto::hash prefix_hash = get_transaction_prefix_hash(tx);
  if (!Blockchain::expand_transaction_2(tx, prefix_hash, mix_ring))
  {
    LOG_ERROR_CAT("blockchain", "Failed to expand rct signatures!");
    return false;
  }

  const rct::rctSig& rv = tx.rct_signatures;

  bool same_ring = rv.mixRing.size() == mix_ring.size();
  for (std::size_t i = 0; same_ring && i < mix_ring.size(); ++i)
  {
    same_ring = rv.mixRing[i].size() == mix_ring[i].size();
    for (std::size_t j = 0; same_ring && j < mix_ring[i].size(); ++j)
      same_ring = crypto_verify_32(rv.mixRing[i][j].dest.bytes, mix_ring[i][j].dest.bytes) == 0 &&
                  crypto_verify_32(rv.mixRing[i][j].mask.bytes, mix_ring[i][j].mask.bytes) == 0;
  }
  if (!same_ring)
  {
    LOG_ERROR_CAT("blockchain", "Failed to check ringct signatures: mismatched pubkeys/mixRing");
    return false;
  }

  const bool clsag = rct::is_rct_clsag(rv.type);
  const std::size_t n_sigs = clsag ? rv.p.CLSAGs.size() : rv.p.MGs.size();
  if (n_sigs != tx.vin.size())
  {
    LOG_ERROR_CAT("blockchain", "Failed to check ringct signatures: mismatched input sigs/vin sizes");
    return false;
  }

  for (std::size_t n = 0; n < tx.vin.size(); ++n)
  {
    const rct::key image = rct::to_key(std::get<txin_to_key>(tx.vin[n]).k_image);
    if (clsag)
    {
      if (!(rv.p.CLSAGs[n].I == image))
      {
        LOG_ERROR_CAT("blockchain", "Failed to check ringct signatures: mismatched CLSAG key image");
        return false;
      }
    }
    else
    {
      if (rv.p.MGs[n].keyImages.empty())
      {
        LOG_ERROR_CAT("blockchain", "Failed to check ringct signatures: missing MLSAG key image");
        return false;
      }
      if (!(rv.p.MGs[n].keyImages[0] == image))
      {
        LOG_ERROR_CAT("blockchain", "Failed to check ringct signatures: mismatched MLSAG key image");
        return false;
      }
    }
  }

  return rct::verRctNonSemanticsSimple(rv);
}

} // namespace

std::size_t get_transaction_weight_limit(std::uint8_t hf_version)
{
  const std::size_t min_block_weight = get_min_block_weight(hf_version);
  if (hf_version < 8)
    return min_block_weight - 600;
  return min_block_weight / 2 - 600;
}

bool ver_non_input_consensus(const transaction& tx, tx_verification_context& tvc, std::uint8_t hf_version)
{
  if (!ver_non_input_consensus_without_rct(tx, tvc, hf_version))
    return false;

  std::vector<const rct::rctSig*> rvv;
  if (tx.version >= 2)
    rvv.push_back(&tx.rct_signatures);
  if (!ver_mixed_rct_semantics(std::move(rvv)))
    return fail(tvc, &tx_verification_context::m_invalid_input);
  return true;
}

bool ver_non_input_consensus(const pool_supplement& ps, tx_verification_context& tvc, std::uint8_t hf_version)
{
  if (ps.verified_hf_version == hf_version)
    return true;

  std::vector<const rct::rctSig*> rvv;
  rvv.reserve(ps.txs_by_id.size());
  for (const auto& entry : ps.txs_by_id)
  {
    const transaction& tx = entry.second.first;
    if (!ver_non_input_consensus_without_rct(tx, tvc, hf_version))
      return false;
    if (tx.version >= 2)
      rvv.push_back(&tx.rct_signatures);
  }

  // One call, so the range proofs of every supplied transaction share one batch.
  if (!ver_mixed_rct_semantics(std::move(rvv)))
    return fail(tvc, &tx_verification_context::m_invalid_input);

  ps.verified_hf_version = hf_version;
  return true;
}

bool ver_mixed_rct_semantics(std::vector<const rct::rctSig*> rvv)
{
  std::size_t batch_end = 0;
  for (std::size_t i = 0; i < rvv.size(); ++i)
  {
    const rct::rctSig* rv = rvv[i];
    switch (rv->type)
    {
    case rct::rct_type::null:
      LOG_ERROR_CAT("blockchain", "Unexpected Null rctSig type");
      return false;
    case rct::rct_type::full:
      if (!rct::verRct(*rv, true))
      {
        LOG_ERROR_CAT("blockchain", "rct signature semantics check failed: type full");
        return false;
      }
      break;
    case rct::rct_type::simple:
      if (!rct::verRctSemanticsSimple(*rv))
      {
        LOG_ERROR_CAT("blockchain", "rct signature semantics check failed: type simple");
        return false;
      }
      break;
    case rct::rct_type::bulletproof:
    case rct::rct_type::bulletproof2:
    case rct::rct_type::clsag:
      if (!has_canonical_layout(rv->p.bulletproofs))
      {
        LOG_ERROR_CAT("blockchain", "Bulletproof does not have canonical form");
        return false;
      }
      rvv[batch_end++] = rv;
      break;
    case rct::rct_type::bulletproof_plus:
      if (!has_canonical_layout(rv->p.bulletproofs_plus))
      {
        LOG_ERROR_CAT("blockchain", "Bulletproof_plus does not have canonical form");
        return false;
      }
      rvv[batch_end++] = rv;
      break;
    default:
      LOG_ERROR_CAT("blockchain", "Unknown rct type: " << static_cast<char>(rv->type));
      return false;
    }
  }

  if (batch_end > 0)
  {
    rvv.resize(batch_end);
    if (!rct::verRctSemanticsSimple(rvv))
    {
      LOG_ERROR_CAT("blockchain", "rct signature semantics check failed: simple-style batch verification failed");
      return false;
    }
  }
  return true;
}

crypto::hash calc_tx_mixring_hash(const transaction& tx, const rct::ctkeyM& mix_ring)
{
  std::string data(config::HASH_KEY_TXHASH_AND_MIXRING, sizeof(config::HASH_KEY_TXHASH_AND_MIXRING) - 1);
  const crypto::hash id = get_transaction_hash(tx);
  data.append(id.data, sizeof(id.data));
  append_varint(data, mix_ring.size());
  for (const auto& ring : mix_ring)
  {
    append_varint(data, ring.size());
    for (const auto& member : ring)
    {
      append_key(data, member.dest);
      append_key(data, member.mask);
    }
  }
  return get_blob_hash(data);
}

bool ver_rct_non_semantics_simple_cached(transaction& tx, const rct::ctkeyM& mix_ring, rct_ver_cache_t& cache,
                                         std::uint8_t rct_type_to_cache)
{
  // The key covers the id and the rings only: sound for these versions and types,
  // where the id commits to every signature byte.
  if (tx.version > 2 || tx.rct_signatures.type > rct::rct_type::bulletproof_plus)
  {
    LOG_ERROR_CAT("blockchain", "Unknown TX type. Make sure RCT cache works correctly with this type and then "
                                "enable it in the code here.");
    return false;
  }

  if (tx.rct_signatures.type != rct_type_to_cache)
  {
    LOG_DEBUG_CAT("blockchain", "RCT cache: tx " << tx_id_text(tx) << " skipped");
    return expand_tx_and_ver_rct_non_sem(tx, mix_ring);
  }

  const crypto::hash key = calc_tx_mixring_hash(tx, mix_ring);
  if (cache.contains(key))
  {
    LOG_DEBUG_CAT("blockchain", "RCT cache: tx " << tx_id_text(tx) << " hit");
    return true;
  }

  LOG_DEBUG_CAT("blockchain", "RCT cache: tx " << tx_id_text(tx) << " missed");
  if (!expand_tx_and_ver_rct_non_sem(tx, mix_ring))
    return false;
  cache.insert(key);
  return true;
}

} // namespace zazorededa
