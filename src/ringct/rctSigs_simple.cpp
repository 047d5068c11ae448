// Range-proof adapters, simple RingCT signature generation and signature verification.
#include <cstdint>
#include <deque>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/scope_timing.h"
#include "common/threadpool.h"
#include "crypto/crypto-ops.h"
#include "device/device.hpp"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "orvik/mlocker.h"
#include "orvik/scope_leave_handler.h"
#include "ringct/bulletproofs.h"
#include "ringct/bulletproofs_plus.h"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "ringct/rct_sigs_internal.h"

namespace rct {

namespace {

using sigs_detail::CAT;
using sigs_detail::fail;
const char* const PERF_CAT = "perf.ringct";
using timer = tools::LoggingPerformanceTimer;

bool refuse(const std::string& text)
{
  LOG_ERROR_CAT(CAT, text);
  return false;
}

// ------------------------------------------------------------------ placeholder proofs

// Inner-product rounds of a real proof over n amounts: 6 + ceil(log2 n), at least 6.
std::size_t placeholder_rounds(std::size_t n)
{
  std::size_t k = 0;
  while ((std::size_t(1) << k) < n)
    ++k;
  return 6 + k;
}

// Commitments with mask 1, as the outputs carry them (a real proof's V holds them times
// 1/8): G + amount·H straight from the table, in constant time.
void placeholder_commitments(const std::vector<std::uint64_t>& amounts, keyV& C, keyV& masks)
{
  C.resize(amounts.size());
  masks.resize(amounts.size());
  for (std::size_t i = 0; i < amounts.size(); ++i)
  {
    masks[i] = I;
    C[i] = zero_commit_from_table(amounts[i]);
  }
}

Bulletproof make_dummy_bulletproof(const std::vector<std::uint64_t>& outamounts, keyV& C, keyV& masks)
{
  const std::size_t n = outamounts.size();
  const std::size_t rounds = placeholder_rounds(n);
  placeholder_commitments(outamounts, C, masks);
  Bulletproof p;
  p.V.assign(n, I);
  p.A = p.S = p.T1 = p.T2 = I;
  p.taux = p.mu = I;
  p.L.assign(rounds, I);
  p.R.assign(rounds, I);
  p.a = p.b = p.t = I;
  return p;
}

BulletproofPlus make_dummy_bulletproof_plus(const std::vector<std::uint64_t>& outamounts, keyV& C, keyV& masks)
{
  const std::size_t n = outamounts.size();
  const std::size_t rounds = placeholder_rounds(n);
  placeholder_commitments(outamounts, C, masks);
  BulletproofPlus p;
  p.V.assign(n, I);
  p.A = p.A1 = p.B = I;
  p.r1 = p.s1 = p.d1 = I;
  p.L.assign(rounds, I);
  p.R.assign(rounds, I);
  return p;
}

template <typename Proof, typename Prove>
Proof prove_with_device_masks(keyV& C, keyV& masks, const std::vector<std::uint64_t>& amounts,
                              orvik::span<const key> sk, hw::device& hwdev, Prove prove)
{
  if (amounts.size() != sk.size())
    fail("Invalid amounts/sk sizes");
  masks.resize(amounts.size());
  for (std::size_t i = 0; i < masks.size(); ++i)
    masks[i] = hwdev.genCommitmentMask(sk[i]);
  Proof proof = prove(amounts, masks);
  if (proof.V.size() != amounts.size())
    fail("V does not have the expected size");
  C = proof.V;
  return proof;
}

int type_for_config(const RCTConfig& config)
{
  if (config.range_proof_kind <= range_proof_kinds::borromean)
    return rct_type::simple;
  switch (config.bulletproof_version)
  {
  case 1:
    return rct_type::bulletproof;
  case 2:
    return rct_type::bulletproof2;
  case 3:
    return rct_type::clsag;
  case 0:
  case 4:
    return rct_type::bulletproof_plus;
  default:
    fail("Unsupported BP version: " + std::to_string(config.bulletproof_version));
  }
}

// Largest power of two not above 16 that still fits in what is left to prove.
std::size_t batch_size(std::size_t left)
{
  std::size_t b = 16;
  while (b > left)
    b >>= 1;
  return b;
}

key fee_commitment(qvx_amount fee) { return scalarmultH(d2h(fee)); }

const keyV& simple_pseudo_outs(const rctSig& rv)
{
  return is_rct_bulletproof(rv.type) || is_rct_bulletproof_plus(rv.type) ? rv.p.pseudoOuts : rv.pseudoOuts;
}

} // namespace

// --------------------------------------------------------------------- range-proof adapters

Bulletproof proveRangeBulletproof(keyV& C, keyV& masks, const std::vector<std::uint64_t>& amounts,
                                  orvik::span<const key> sk, hw::device& hwdev)
{
  return prove_with_device_masks<Bulletproof>(
    C, masks, amounts, sk, hwdev,
    [](const std::vector<std::uint64_t>& v, const keyV& gamma) { return bulletproof_PROVE(v, gamma); });
}

BulletproofPlus proveRangeBulletproofPlus(keyV& C, keyV& masks, const std::vector<std::uint64_t>& amounts,
                                          orvik::span<const key> sk, hw::device& hwdev)
{
  return prove_with_device_masks<BulletproofPlus>(
    C, masks, amounts, sk, hwdev,
    [](const std::vector<std::uint64_t>& v, const keyV& gamma) { return bulletproof_plus_PROVE(v, gamma); });
}

bool verBulletproof(const Bulletproof& proof)
{
  try
  {
    return bulletproof_VERIFY(proof);
  }
  catch (...)
  {
    return false;
  }
}

bool verBulletproof(const std::vector<const Bulletproof*>& proofs)
{
  try
  {
    return bulletproof_VERIFY(proofs);
  }
  catch (...)
  {
    return false;
  }
}

bool verBulletproofPlus(const BulletproofPlus& proof)
{
  try
  {
    return bulletproof_plus_VERIFY(proof);
  }
  catch (...)
  {
    return false;
  }
}

bool verBulletproofPlus(const std::vector<const BulletproofPlus*>& proofs)
{
  try
  {
    return bulletproof_plus_VERIFY(proofs);
  }
  catch (...)
  {
    return false;
  }
}

// ------------------------------------------------------------------- simple RingCT signing

namespace {

// Every input's CLSAG on the software device. The draws are made here, input after input,
// in the order one-by-one signing makes them, so the bytes do not depend on how wide the
// compute pool is; the rest of each signature runs on the pool and writes only its own
// slot. The signing secrets and nonces stay in one locked buffer, wiped on every exit.
void sign_clsags_on_pool(const key& message, rctSig& rv, const ctkeyV& inSk, const keyV& a, const keyV& pseudoOuts,
                         const std::vector<unsigned int>& index, hw::device& hwdev)
{
  const std::size_t m = inSk.size();
  std::vector<key> secrets(3 * m); // per input: p, z, the nonce
  orvik::mlocker locked(secrets.data(), secrets.size() * sizeof(key));
  auto wipe = orvik::misc_utils::create_scope_leave_handler(
    [&] { memwipe(secrets.data(), secrets.size() * sizeof(key)); });
  std::vector<sigs_detail::clsag_draws> drawn(m);
  for (std::size_t i = 0; i < m; ++i)
  {
    if (rv.mixRing[i].empty())
      fail("Empty pubs");
    key& p = secrets[3 * i];
    key& z = secrets[3 * i + 1];
    p = inSk[i].dest;
    sc_sub(z.bytes, inSk[i].mask.bytes, a[i].bytes);
    drawn[i] = sigs_detail::clsag_draw(rv.mixRing[i].size(), rv.mixRing[i][index[i]].dest, p, z, index[i],
                                       secrets[3 * i + 2], hwdev);
  }

  // The first failing input's error is the caller's, as when the inputs are signed in turn.
  std::vector<std::exception_ptr> errors(m);
  tools::threadpool& pool = tools::threadpool::getInstanceForCompute();
  tools::threadpool::waiter waiter(pool);
  for (std::size_t i = 0; i < m; ++i)
    pool.submit(&waiter, [&, i] {
      try
      {
        keyV P, Cd, Cn;
        sigs_detail::split_ring(rv.mixRing[i], pseudoOuts[i], P, Cd, Cn);
        rv.p.CLSAGs[i] = sigs_detail::clsag_complete(message, P, secrets[3 * i], Cd, secrets[3 * i + 1], Cn,
                                                     pseudoOuts[i], index[i], std::move(drawn[i]),
                                                     secrets[3 * i + 2], hwdev);
      }
      catch (...)
      {
        errors[i] = std::current_exception();
      }
    }, true);
  const bool finished = waiter.wait();
  for (const std::exception_ptr& error : errors)
    if (error)
      std::rethrow_exception(error);
  if (!finished)
    fail("CLSAG signing failed");
}

} // namespace

rctSig genRctSimpleImpl(const key& message, const ctkeyV& inSk, const keyV& destinations,
                        const std::vector<qvx_amount>& inamounts, const std::vector<qvx_amount>& outamounts,
                        qvx_amount txnFee, const ctkeyM& mixRing, const keyV& amount_keys,
                        const std::vector<unsigned int>& index, ctkeyV& outSk, const RCTConfig& rct_config,
                        hw::device& hwdev, const std::vector<bool>* public_outputs)
{
  const bool estimating = hwdev.get_mode() == hw::device::TRANSACTION_CREATE_FAKE;
  if (public_outputs)
  {
    if (public_outputs->size() != outamounts.size())
      fail("Public output mask count mismatch");
    bool any = false;
    for (bool flag : *public_outputs)
      any = any || flag;
    if (!any)
      fail("No public output requested");
    if (rct_config.range_proof_kind != range_proof_kinds::padded_bulletproof || rct_config.bulletproof_version != 4)
      fail("Public outputs require padded BulletproofPlus");
    if (hwdev.get_type() != hw::device::SOFTWARE || estimating)
      fail("Public output construction requires real software signing");
  }
  if (inamounts.empty())
    fail("Empty inamounts");
  if (inamounts.size() != inSk.size())
    fail("Different number of inamounts/inSk");
  if (outamounts.size() != destinations.size())
    fail("Different number of amounts/destinations");
  if (amount_keys.size() != destinations.size())
    fail("Different number of amount_keys/destinations");
  if (index.size() != inSk.size())
    fail("Different number of index/inSk");
  if (mixRing.size() != inSk.size())
    fail("Different number of mixRing/inSk");
  for (std::size_t n = 0; n < mixRing.size(); ++n)
    if (index[n] >= mixRing[n].size())
      fail("Bad index into mixRing");

  const int type = type_for_config(rct_config);
  const std::size_t k = destinations.size();
  const std::size_t m = inamounts.size();

  rctSig rv;
  rv.type = static_cast<std::uint8_t>(type);
  rv.message = message;
  rv.outPk.resize(k);
  rv.ecdhInfo.resize(k);
  outSk.resize(k);
  if (type == rct_type::simple)
    rv.p.rangeSigs.resize(k);

  for (std::size_t i = 0; i < k; ++i)
  {
    rv.outPk[i].dest = destinations[i];
    if (type == rct_type::simple)
      rv.p.rangeSigs[i] = proveRange(rv.outPk[i].mask, outSk[i].mask, outamounts[i]);
  }

  rv.p.bulletproofs.clear();
  rv.p.bulletproofs_plus.clear();
  if (type != rct_type::simple)
  {
    const bool plus = type == rct_type::bulletproof_plus;
    // Proves outputs [first, first + count) and places their commitments and masks.
    auto prove_batch = [&](std::size_t first, std::size_t count) {
      const std::vector<std::uint64_t> amounts(outamounts.begin() + first, outamounts.begin() + first + count);
      const orvik::span<const key> keys(amount_keys.data() + first, count);
      keyV C, masks;
      auto wipe = orvik::misc_utils::create_scope_leave_handler(
        [&] { memwipe(masks.data(), masks.size() * sizeof(key)); });
      if (plus)
        rv.p.bulletproofs_plus.push_back(estimating ? make_dummy_bulletproof_plus(amounts, C, masks)
                                                    : proveRangeBulletproofPlus(C, masks, amounts, keys, hwdev));
      else
        rv.p.bulletproofs.push_back(estimating ? make_dummy_bulletproof(amounts, C, masks)
                                               : proveRangeBulletproof(C, masks, amounts, keys, hwdev));
      for (std::size_t j = 0; j < count; ++j)
      {
        rv.outPk[first + j].mask = estimating ? C[j] : scalarmult8(C[j]);
        outSk[first + j].mask = masks[j];
      }
    };

    if (rct_config.range_proof_kind == range_proof_kinds::padded_bulletproof)
    {
      if (public_outputs)
      {
        keyV masks(k);
        auto wipe = orvik::misc_utils::create_scope_leave_handler(
          [&] { memwipe(masks.data(), masks.size() * sizeof(key)); });
        for (std::size_t i = 0; i < k; ++i)
          masks[i] = (*public_outputs)[i] ? I : hwdev.genCommitmentMask(amount_keys[i]);
        rv.p.bulletproofs_plus.push_back(bulletproof_plus_PROVE(outamounts, masks));
        const BulletproofPlus& proof = rv.p.bulletproofs_plus.back();
        if (proof.V.size() != k)
          fail("Public BP+ commitment count mismatch");
        for (std::size_t i = 0; i < k; ++i)
        {
          rv.outPk[i].mask = scalarmult8(proof.V[i]);
          outSk[i].mask = masks[i];
        }
      }
      else
      {
        prove_batch(0, k);
      }
    }
    else if (rct_config.range_proof_kind == range_proof_kinds::multi_output_bulletproof)
    {
      for (std::size_t done = 0; done < k;)
      {
        const std::size_t b = batch_size(k - done);
        prove_batch(done, b);
        done += b;
      }
    }
    else
    {
      for (std::size_t i = 0; i < k; ++i)
        prove_batch(i, 1);
    }
  }

  key sumout = Z;
  for (std::size_t i = 0; i < k; ++i)
    sc_add(sumout.bytes, outSk[i].mask.bytes, sumout.bytes);
  const bool compact = type == rct_type::bulletproof2 || type == rct_type::clsag || type == rct_type::bulletproof_plus;
  for (std::size_t i = 0; i < k; ++i)
  {
    rv.ecdhInfo[i].mask = outSk[i].mask;
    rv.ecdhInfo[i].amount = d2h(outamounts[i]);
    hwdev.ecdhEncode(rv.ecdhInfo[i], amount_keys[i], compact);
  }

  rv.txnFee = txnFee;
  rv.mixRing = mixRing;

  keyV& pseudoOuts = type == rct_type::simple ? rv.pseudoOuts : rv.p.pseudoOuts;
  pseudoOuts.resize(m);
  const bool clsag_type = is_rct_clsag(type);
  if (clsag_type)
    rv.p.CLSAGs.resize(m);
  else
    rv.p.MGs.resize(m);

  keyV a(m);
  auto wipe_a = orvik::misc_utils::create_scope_leave_handler(
    [&] { memwipe(a.data(), a.size() * sizeof(key)); memwipe(sumout.bytes, sizeof(sumout.bytes)); });
  key sumpouts = Z;
  for (std::size_t i = 0; i + 1 < m; ++i)
  {
    skGen(a[i]);
    sc_add(sumpouts.bytes, a[i].bytes, sumpouts.bytes);
    genC(pseudoOuts[i], a[i], inamounts[i]);
  }
  sc_sub(a[m - 1].bytes, sumout.bytes, sumpouts.bytes);
  memwipe(sumpouts.bytes, sizeof(sumpouts.bytes));
  genC(pseudoOuts[m - 1], a[m - 1], inamounts[m - 1]);

  const key full_message = get_pre_mlsag_hash(rv, hwdev);

  if (clsag_type && !estimating && hwdev.signs_on_any_thread())
  {
    sign_clsags_on_pool(full_message, rv, inSk, a, pseudoOuts, index, hwdev);
    return rv;
  }
  for (std::size_t i = 0; i < m; ++i)
  {
    if (clsag_type)
    {
      if (estimating)
      {
        clsag& c = rv.p.CLSAGs[i];
        c.s.assign(rv.mixRing[i].size(), I);
        c.c1 = c.I = c.D = I;
      }
      else
      {
        rv.p.CLSAGs[i] =
          proveRctCLSAGSimple(full_message, rv.mixRing[i], inSk[i], a[i], pseudoOuts[i], index[i], hwdev);
      }
    }
    else
    {
      rv.p.MGs[i] = proveRctMGSimple(full_message, rv.mixRing[i], inSk[i], a[i], pseudoOuts[i], index[i], hwdev);
    }
  }
  return rv;
}

rctSig genRctSimple(const key& message, const ctkeyV& inSk, const keyV& destinations,
                    const std::vector<qvx_amount>& inamounts, const std::vector<qvx_amount>& outamounts,
                    qvx_amount txnFee, const ctkeyM& mixRing, const keyV& amount_keys,
                    const std::vector<unsigned int>& index, ctkeyV& outSk, const RCTConfig& rct_config,
                    hw::device& hwdev)
{
  return genRctSimpleImpl(message, inSk, destinations, inamounts, outamounts, txnFee, mixRing, amount_keys, index,
                          outSk, rct_config, hwdev, nullptr);
}

rctSig genRctSimpleWithPublicOutputs(const key& message, const ctkeyV& inSk, const keyV& destinations,
                                     const std::vector<qvx_amount>& inamounts,
                                     const std::vector<qvx_amount>& outamounts, qvx_amount txnFee,
                                     const ctkeyM& mixRing, const keyV& amount_keys,
                                     const std::vector<unsigned int>& index, ctkeyV& outSk,
                                     const RCTConfig& rct_config, hw::device& hwdev,
                                     const std::vector<bool>& public_outputs)
{
  return genRctSimpleImpl(message, inSk, destinations, inamounts, outamounts, txnFee, mixRing, amount_keys, index,
                          outSk, rct_config, hwdev, &public_outputs);
}

rctSig genRctSimple(const key& message, const ctkeyV& inSk, const ctkeyV& inPk, const keyV& destinations,
                    const std::vector<qvx_amount>& inamounts, const std::vector<qvx_amount>& outamounts,
                    const keyV& amount_keys, qvx_amount txnFee, unsigned int mixin,
                    const RCTConfig& rct_config, hw::device& hwdev)
{
  std::vector<unsigned int> index(inPk.size());
  ctkeyM mixRing(inPk.size());
  for (std::size_t i = 0; i < inPk.size(); ++i)
  {
    mixRing[i].resize(static_cast<std::size_t>(mixin) + 1);
    index[i] = static_cast<unsigned int>(populateFromBlockchainSimple(mixRing[i], inPk[i], static_cast<int>(mixin)));
  }
  ctkeyV outSk;
  auto wipe = orvik::misc_utils::create_scope_leave_handler(
    [&] { memwipe(outSk.data(), outSk.size() * sizeof(ctkey)); });
  return genRctSimple(message, inSk, destinations, inamounts, outamounts, txnFee, mixRing, amount_keys, index, outSk,
                      rct_config, hwdev);
}

// ----------------------------------------------------------------------------- verification

bool verRct(const rctSig& rv, bool semantics)
{
  timer t("verRct", PERF_CAT, 1000000, tools::performance_timer_log_level);
  tools::threadpool& tpool = tools::threadpool::getInstanceForCompute();
  // Declared before the waiter: the flags outlive every task that writes them.
  std::deque<std::uint8_t> results;
  tools::threadpool::waiter waiter(tpool);
  try
  {
    if (rv.type != rct_type::full)
      return refuse("verRct called on non-full rctSig");
    if (semantics)
    {
      if (rv.outPk.size() != rv.p.rangeSigs.size())
        return refuse("Mismatched sizes of outPk and rv.p.rangeSigs");
      if (rv.outPk.size() != rv.ecdhInfo.size())
        return refuse("Mismatched sizes of outPk and rv.ecdhInfo");
      if (rv.p.MGs.size() != 1)
        return refuse("full rctSig has not one MG");

      results.assign(rv.outPk.size(), 0);
      for (std::size_t i = 0; i < rv.outPk.size(); ++i)
        tpool.submit(&waiter, [&rv, &results, i] { results[i] = verRange(rv.outPk[i].mask, rv.p.rangeSigs[i]); });
      if (!waiter.wait())
        return false;
      for (std::size_t i = 0; i < results.size(); ++i)
      {
        if (!results[i])
        {
          LOG_INFO_CAT(CAT, "Range proof verified failed for proof " << i);
          return false;
        }
      }
      return true;
    }

    // Called on a signature that would fail the semantic half, there may be no MG at all.
    if (rv.p.MGs.empty())
      return refuse("full rctSig has no MG");
    const key txnFeeKey = fee_commitment(rv.txnFee);
    const key message = get_pre_mlsag_hash(rv, hw::get_device("default"));
    const bool mgVerd = verRctMG(rv.p.MGs[0], rv.mixRing, rv.outPk, txnFeeKey, message);
    if (!mgVerd)
      LOG_INFO_CAT(CAT, "MG signature verification failed");
    return mgVerd;
  }
  catch (const std::exception& e)
  {
    waiter.wait();
    LOG_INFO_CAT(CAT, "Error in verRct: " << e.what());
    return false;
  }
  catch (...)
  {
    waiter.wait();
    LOG_INFO_CAT(CAT, "Error in verRct, but not an actual exception");
    return false;
  }
}

bool verRctSemanticsSimple(const std::vector<const rctSig*>& rvv)
{
  timer t("verRctSemanticsSimple", PERF_CAT, 1000000, tools::performance_timer_log_level);
  tools::threadpool& tpool = tools::threadpool::getInstanceForCompute();
  std::deque<std::uint8_t> results;
  tools::threadpool::waiter waiter(tpool);
  try
  {
    std::vector<const Bulletproof*> proofs;
    std::vector<const BulletproofPlus*> proofs_plus;
    std::size_t max_non_bp_proofs = 0;

    for (const rctSig* rvp : rvv)
    {
      if (!rvp)
        return refuse("rctSig pointer is NULL");
      const rctSig& rv = *rvp;
      if (!is_rct_simple(rv.type))
        return refuse("verRctSemanticsSimple called on non simple rctSig");
      const bool bulletproof = is_rct_bulletproof(rv.type);
      const bool bulletproof_plus = is_rct_bulletproof_plus(rv.type);
      if (bulletproof || bulletproof_plus)
      {
        if (bulletproof_plus)
        {
          if (rv.outPk.size() != n_bulletproof_plus_amounts(rv.p.bulletproofs_plus))
            return refuse("Mismatched sizes of outPk and bulletproofs_plus");
        }
        else if (rv.outPk.size() != n_bulletproof_amounts(rv.p.bulletproofs))
        {
          return refuse("Mismatched sizes of outPk and bulletproofs");
        }
        if (is_rct_clsag(rv.type))
        {
          if (!rv.p.MGs.empty())
            return refuse("MGs are not empty for CLSAG");
          if (rv.p.pseudoOuts.size() != rv.p.CLSAGs.size())
            return refuse("Mismatched sizes of rv.p.pseudoOuts and rv.p.CLSAGs");
        }
        else
        {
          if (!rv.p.CLSAGs.empty())
            return refuse("CLSAGs are not empty for MLSAG");
          if (rv.p.pseudoOuts.size() != rv.p.MGs.size())
            return refuse("Mismatched sizes of rv.p.pseudoOuts and rv.p.MGs");
        }
        if (!rv.pseudoOuts.empty())
          return refuse("rv.pseudoOuts is not empty");
      }
      else
      {
        if (rv.outPk.size() != rv.p.rangeSigs.size())
          return refuse("Mismatched sizes of outPk and rv.p.rangeSigs");
        if (rv.pseudoOuts.size() != rv.p.MGs.size())
          return refuse("Mismatched sizes of rv.pseudoOuts and rv.p.MGs");
        if (!rv.p.pseudoOuts.empty())
          return refuse("rv.p.pseudoOuts is not empty");
      }
      if (rv.outPk.size() != rv.ecdhInfo.size())
        return refuse("Mismatched sizes of outPk and rv.ecdhInfo");
      if (!bulletproof && !bulletproof_plus)
        max_non_bp_proofs += rv.p.rangeSigs.size();
    }

    results.assign(max_non_bp_proofs, 0);
    std::size_t offset = 0;
    for (const rctSig* rvp : rvv)
    {
      const rctSig& rv = *rvp;
      const keyV& pseudoOuts = simple_pseudo_outs(rv);
      keyV masks(rv.outPk.size());
      for (std::size_t i = 0; i < rv.outPk.size(); ++i)
        masks[i] = rv.outPk[i].mask;
      const key sumOutpks = addKeys(addKeys(masks), fee_commitment(rv.txnFee));
      const key sumPseudoOuts = addKeys(pseudoOuts);
      if (!equalKeys(sumPseudoOuts, sumOutpks))
      {
        LOG_INFO_CAT(CAT, "Sum check failed");
        waiter.wait();
        return false;
      }

      if (is_rct_bulletproof_plus(rv.type))
      {
        for (const BulletproofPlus& proof : rv.p.bulletproofs_plus)
          proofs_plus.push_back(&proof);
      }
      else if (is_rct_bulletproof(rv.type))
      {
        for (const Bulletproof& proof : rv.p.bulletproofs)
          proofs.push_back(&proof);
      }
      else
      {
        for (std::size_t i = 0; i < rv.p.rangeSigs.size(); ++i)
          tpool.submit(&waiter, [&rv, &results, offset, i] {
            results[offset + i] = verRange(rv.outPk[i].mask, rv.p.rangeSigs[i]);
          });
        offset += rv.p.rangeSigs.size();
      }
    }
    if (!proofs_plus.empty() && !verBulletproofPlus(proofs_plus))
    {
      LOG_INFO_CAT(CAT, "Aggregate range proof verified failed");
      waiter.wait();
      return false;
    }
    if (!proofs.empty() && !verBulletproof(proofs))
    {
      LOG_INFO_CAT(CAT, "Aggregate range proof verified failed");
      waiter.wait();
      return false;
    }

    if (!waiter.wait())
      return false;
    for (std::size_t i = 0; i < results.size(); ++i)
    {
      if (!results[i])
      {
        LOG_INFO_CAT(CAT, "Range proof verified failed for proof " << i);
        return false;
      }
    }
    return true;
  }
  catch (const std::exception& e)
  {
    waiter.wait();
    LOG_INFO_CAT(CAT, "Error in verRctSemanticsSimple: " << e.what());
    return false;
  }
  catch (...)
  {
    waiter.wait();
    LOG_INFO_CAT(CAT, "Error in verRctSemanticsSimple, but not an actual exception");
    return false;
  }
}

bool verRctSemanticsSimple(const rctSig& rv) { return verRctSemanticsSimple(std::vector<const rctSig*>(1, &rv)); }

bool verRctNonSemanticsSimple(const rctSig& rv)
{
  timer t("verRctNonSemanticsSimple", PERF_CAT, 1000000, tools::performance_timer_log_level);
  tools::threadpool& tpool = tools::threadpool::getInstanceForCompute();
  // Everything a task reads lives outside the try, so it outlives a task left queued
  // when the body ends by an exception.
  std::deque<std::uint8_t> results;
  key message;
  tools::threadpool::waiter waiter(tpool);
  try
  {
    if (!is_rct_simple(rv.type))
      return refuse("verRctNonSemanticsSimple called on non simple rctSig");
    const bool bulletproof = is_rct_bulletproof(rv.type) || is_rct_bulletproof_plus(rv.type);
    const keyV& pseudoOuts = simple_pseudo_outs(rv);
    if (pseudoOuts.size() != rv.mixRing.size())
      return refuse(bulletproof ? "Mismatched sizes of rv.p.pseudoOuts and mixRing"
                                : "Mismatched sizes of rv.pseudoOuts and mixRing");
    const bool clsag_type = is_rct_clsag(rv.type);
    // Called on a signature that would fail the semantic half, the signature counts may
    // not match the rings.
    if (clsag_type && rv.p.CLSAGs.size() != rv.mixRing.size())
      return refuse("Mismatched sizes of rv.p.CLSAGs and mixRing");
    if (!clsag_type && rv.p.MGs.size() != rv.mixRing.size())
      return refuse("Mismatched sizes of rv.p.MGs and mixRing");

    message = get_pre_mlsag_hash(rv, hw::get_device("default"));
    results.assign(rv.mixRing.size(), 0);
    for (std::size_t i = 0; i < rv.mixRing.size(); ++i)
    {
      if (clsag_type)
        tpool.submit(&waiter, [&rv, &results, &pseudoOuts, &message, i] {
          results[i] = verRctCLSAGSimple(message, rv.p.CLSAGs[i], rv.mixRing[i], pseudoOuts[i]);
        });
      else
        tpool.submit(&waiter, [&rv, &results, &pseudoOuts, &message, i] {
          results[i] = verRctMGSimple(message, rv.p.MGs[i], rv.mixRing[i], pseudoOuts[i]);
        });
    }
    if (!waiter.wait())
      return false;
    for (std::size_t i = 0; i < results.size(); ++i)
    {
      if (!results[i])
      {
        LOG_INFO_CAT(CAT, "verRctMGSimple/verRctCLSAGSimple failed for input " << i);
        return false;
      }
    }
    return true;
  }
  catch (const std::exception& e)
  {
    waiter.wait();
    LOG_INFO_CAT(CAT, "Error in verRctNonSemanticsSimple: " << e.what());
    return false;
  }
  catch (...)
  {
    waiter.wait();
    LOG_INFO_CAT(CAT, "Error in verRctNonSemanticsSimple, but not an actual exception");
    return false;
  }
}

} // namespace rct
