// Binary forms of the RingCT records.
//
// Transaction form (serialize_rctsig_base / serialize_rctsig_prunable): consensus bytes,
// hashed into transaction ids. Counts that follow from the transaction (inputs, outputs,
// ring size) are given by the caller and never written; every list must have exactly the
// implied size. Writers fail on any other size; readers size a list only after checking
// that the bytes left can hold it, so a forged count allocates nothing.
//
// Record form (do_serialize, and the proofs' do_serialize_object): self-describing, every list with its own count, used inside
// wallet files. No type is checked there.
//
// Neither form writes message, mixRing, V, keyImages or I: they are rebuilt by whoever
// signs, verifies or expands.
#pragma once

#include <cstdint>

#include "ringct/rctTypes.h"
#include "serialization/serialization.h"

namespace serialization {
template <> struct is_blob_type<rct::key> : std::true_type {};
template <> struct is_blob_type<rct::ctkey> : std::true_type {};
template <> struct is_blob_type<rct::ecdhTuple> : std::true_type {};
template <> struct is_blob_type<rct::rangeSig> : std::true_type {};
template <> struct is_blob_type<rct::multisig_kLRki> : std::true_type {};
} // namespace serialization

namespace rct {

static_assert(sizeof(key) == 32 && sizeof(ctkey) == 64 && sizeof(ecdhTuple) == 64, "packed keys");
static_assert(sizeof(rangeSig) == 6176, "packed Borromean proof");
static_assert(sizeof(multisig_kLRki) == 128, "packed multisig nonce record");

// Input, output and mixin counts at or above this are refused by the prunable part
// (in every form that renders it).
constexpr std::uint64_t RCT_COUNT_LIMIT = 0xffffffffull;

// A proof's inner-product rounds: at least one, and as many L as R.
template <typename Proof>
bool proof_shape_ok(const Proof& p)
{
  return !p.L.empty() && p.L.size() == p.R.size();
}

namespace detail {

// Smallest encodings of one proof: the fixed keys and two one-byte counts.
constexpr std::uint64_t BULLETPROOF_MIN_BYTES = 9 * 32 + 2;
constexpr std::uint64_t BULLETPROOF_PLUS_MIN_BYTES = 6 * 32 + 2;

inline bool fits(const binary_archive<true>&, std::uint64_t, std::uint64_t) { return true; }
// count items of item_bytes each are still there to read; never overflows.
inline bool fits(binary_archive<false>& ar, std::uint64_t count, std::uint64_t item_bytes)
{
  if (item_bytes != 0 && count > ar.bytes_left() / item_bytes)
  {
    ar.mark_failed();
    return false;
  }
  return true;
}

// A list of exactly n entries: the writer checks the size, the reader checks the bytes
// left and then sizes it.
template <bool W, typename V>
bool expect_size(binary_archive<W>& ar, V& v, std::uint64_t n, std::uint64_t item_bytes)
{
  if constexpr (W)
    return v.size() == n;
  else
  {
    if (!fits(ar, n, item_bytes))
      return false;
    v.resize(static_cast<std::size_t>(n));
    return true;
  }
}

template <bool W>
bool keys(binary_archive<W>& ar, keyV& v, std::uint64_t n)
{
  if (!expect_size(ar, v, n, sizeof(key)))
    return false;
  for (key& k : v)
  {
    ar.serialize_blob(k.bytes, sizeof(k.bytes));
    if (!ar.good())
      return false;
  }
  return true;
}

template <bool W>
bool one_key(binary_archive<W>& ar, key& k)
{
  ar.serialize_blob(k.bytes, sizeof(k.bytes));
  return ar.good();
}

} // namespace detail

// Bulletproof object: V is not encoded (the reader leaves it empty).
template <bool W>
bool Bulletproof::do_serialize_object(binary_archive<W>& ar)
{
  Bulletproof& p = *this;
  if constexpr (!W)
    p.V.clear();
  for (key* k : {&p.A, &p.S, &p.T1, &p.T2, &p.taux, &p.mu})
    if (!detail::one_key(ar, *k))
      return false;
  TAVREL_FIELD(ar, p.L);
  TAVREL_FIELD(ar, p.R);
  for (key* k : {&p.a, &p.b, &p.t})
    if (!detail::one_key(ar, *k))
      return false;
  return proof_shape_ok(p);
}

template <bool W>
bool BulletproofPlus::do_serialize_object(binary_archive<W>& ar)
{
  BulletproofPlus& p = *this;
  if constexpr (!W)
    p.V.clear();
  for (key* k : {&p.A, &p.A1, &p.B, &p.r1, &p.s1, &p.d1})
    if (!detail::one_key(ar, *k))
      return false;
  TAVREL_FIELD(ar, p.L);
  TAVREL_FIELD(ar, p.R);
  return proof_shape_ok(p);
}

template <bool W>
bool do_serialize(binary_archive<W>& ar, Bulletproof& p) { return p.do_serialize_object(ar); }
template <bool W>
bool do_serialize(binary_archive<W>& ar, BulletproofPlus& p) { return p.do_serialize_object(ar); }

// Record form of the signatures: ss as a key matrix and cc; keyImages stays in memory.
template <bool W>
bool do_serialize(binary_archive<W>& ar, mgSig& v)
{
  TAVREL_FIELD(ar, v.ss);
  TAVREL_FIELD(ar, v.cc);
  return true;
}

template <bool W>
bool do_serialize(binary_archive<W>& ar, clsag& v)
{
  TAVREL_FIELD(ar, v.s);
  TAVREL_FIELD(ar, v.c1);
  TAVREL_FIELD(ar, v.D);
  return true;
}

// Record form of a whole signature.
template <bool W>
bool do_serialize(binary_archive<W>& ar, rctSig& v)
{
  TAVREL_UINT_FIELD(ar, v.type);
  TAVREL_FIELD(ar, v.message);
  TAVREL_FIELD(ar, v.mixRing);
  TAVREL_FIELD(ar, v.pseudoOuts);
  TAVREL_FIELD(ar, v.ecdhInfo);
  TAVREL_FIELD(ar, v.outPk);
  TAVREL_VARINT_FIELD(ar, v.txnFee);
  TAVREL_FIELD(ar, v.p.rangeSigs);
  TAVREL_FIELD(ar, v.p.bulletproofs);
  TAVREL_FIELD(ar, v.p.bulletproofs_plus);
  TAVREL_FIELD(ar, v.p.MGs);
  TAVREL_FIELD(ar, v.p.CLSAGs);
  TAVREL_FIELD(ar, v.p.pseudoOuts);
  return true;
}

template <bool W>
bool rctSigBase::serialize_rctsig_base(binary_archive<W>& ar, std::uint64_t inputs, std::uint64_t outputs)
{
  // The writer puts the type down before judging it.
  ar.serialize_uint(type);
  if (!ar.good())
    return false;
  if (type == rct_type::null)
    return ar.good();
  if (type > rct_type::bulletproof_plus)
    return false;
  ar.serialize_varint(txnFee);
  if (!ar.good())
    return false;
  if (type == rct_type::simple && !detail::keys(ar, pseudoOuts, inputs))
    return false;

  const bool compact = type == rct_type::bulletproof2 || type == rct_type::clsag || type == rct_type::bulletproof_plus;
  if (!detail::expect_size(ar, ecdhInfo, outputs, compact ? 8 : 64))
    return false;
  for (ecdhTuple& e : ecdhInfo)
  {
    if (compact)
    {
      if constexpr (!W)
        std::memset(e.amount.bytes, 0, sizeof(e.amount.bytes));
      ar.serialize_blob(e.amount.bytes, 8);
    }
    else
    {
      ar.serialize_blob(e.mask.bytes, 32);
      ar.serialize_blob(e.amount.bytes, 32);
    }
    if (!ar.good())
      return false;
  }

  // Only the commitments; the output keys come from the outputs.
  if (!detail::expect_size(ar, outPk, outputs, 32))
    return false;
  for (ctkey& c : outPk)
    if (!detail::one_key(ar, c.mask))
      return false;
  return ar.good();
}

template <bool W>
bool rctSigPrunable::serialize_rctsig_prunable(binary_archive<W>& ar, std::uint8_t type, std::uint64_t inputs,
                                               std::uint64_t outputs, std::uint64_t mixin)
{
  if (inputs >= RCT_COUNT_LIMIT || outputs >= RCT_COUNT_LIMIT || mixin >= RCT_COUNT_LIMIT)
    return false;
  if (type == rct_type::null)
    return ar.good();
  if (type > rct_type::bulletproof_plus)
    return false;

  if (is_rct_borromean(type))
  {
    if (!detail::expect_size(ar, rangeSigs, outputs, sizeof(rangeSig)))
      return false;
    for (rangeSig& r : rangeSigs)
    {
      ar.serialize_blob(&r, sizeof(r));
      if (!ar.good())
        return false;
    }
  }
  else if (is_rct_bulletproof_plus(type))
  {
    std::uint32_t n = static_cast<std::uint32_t>(bulletproofs_plus.size());
    if constexpr (W)
      if (bulletproofs_plus.size() > outputs)
        return false;
    ar.serialize_varint(n);
    if (!ar.good() || n > outputs)
      return false;
    if (!detail::expect_size(ar, bulletproofs_plus, n, detail::BULLETPROOF_PLUS_MIN_BYTES))
      return false;
    for (BulletproofPlus& p : bulletproofs_plus)
      if (!do_serialize(ar, p) || !ar.good())
        return false;
    if (n_bulletproof_plus_max_amounts(bulletproofs_plus) < outputs)
      return false;
  }
  else
  {
    std::uint32_t n = static_cast<std::uint32_t>(bulletproofs.size());
    if constexpr (W)
      if (bulletproofs.size() > outputs)
        return false;
    if (type == rct_type::bulletproof)
      ar.serialize_uint(n);
    else
      ar.serialize_varint(n);
    if (!ar.good() || n > outputs)
      return false;
    if (!detail::expect_size(ar, bulletproofs, n, detail::BULLETPROOF_MIN_BYTES))
      return false;
    for (Bulletproof& p : bulletproofs)
      if (!do_serialize(ar, p) || !ar.good())
        return false;
    if (n_bulletproof_max_amounts(bulletproofs) < outputs)
      return false;
  }

  const std::uint64_t ring = mixin + 1;
  if (is_rct_clsag(type))
  {
    if (!detail::expect_size(ar, CLSAGs, inputs, 32 * ring + 64))
      return false;
    for (clsag& c : CLSAGs)
    {
      if (!detail::keys(ar, c.s, ring) || !detail::one_key(ar, c.c1) || !detail::one_key(ar, c.D))
        return false;
    }
  }
  else
  {
    const std::uint64_t count = type == rct_type::full ? 1 : inputs;
    const std::uint64_t cols = type == rct_type::full ? inputs + 1 : 2;
    const std::uint64_t row_bytes = 32 * cols;
    if constexpr (!W)
      if (!detail::fits(ar, ring, row_bytes))
        return false;
    if (!detail::expect_size(ar, MGs, count, ring * row_bytes + 32))
      return false;
    for (mgSig& m : MGs)
    {
      if (!detail::expect_size(ar, m.ss, ring, row_bytes))
        return false;
      for (keyV& row : m.ss)
        if (!detail::keys(ar, row, cols))
          return false;
      if (!detail::one_key(ar, m.cc))
        return false;
    }
  }

  if (type >= rct_type::bulletproof && !detail::keys(ar, pseudoOuts, inputs))
    return false;
  return ar.good();
}

// Compiled once, in the ringct library.
extern template bool rctSigBase::serialize_rctsig_base(binary_archive<true>&, std::uint64_t, std::uint64_t);
extern template bool rctSigBase::serialize_rctsig_base(binary_archive<false>&, std::uint64_t, std::uint64_t);
extern template bool rctSigPrunable::serialize_rctsig_prunable(binary_archive<true>&, std::uint8_t, std::uint64_t,
                                                               std::uint64_t, std::uint64_t);
extern template bool rctSigPrunable::serialize_rctsig_prunable(binary_archive<false>&, std::uint8_t, std::uint64_t,
                                                               std::uint64_t, std::uint64_t);

} // namespace rct
