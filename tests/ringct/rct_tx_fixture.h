// Whole RingCT transactions for the signing and verification suites and the fuzz seed
// writer: random rings around real inputs, a signature of any type 1 to 6 over the
// transaction's prefix hash, and the chain side's view of it (blob parsed back, rings
// and key images put back from what the chain would know).
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "crypto/crypto.h"
#include "device/device.hpp"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace rct_tx {

struct inputs_case
{
  rct::ctkeyV inSk;                 // per input: one-time secret key, commitment mask
  rct::ctkeyM rings;                // per input: ring members (output key, commitment)
  std::vector<unsigned int> index;  // per input: real position
  std::vector<rct::qvx_amount> inamounts;
  rct::keyV images;                 // per input: key image
};

inline rct::key image_of(const rct::key& pub, const rct::key& sec)
{
  crypto::public_key p;
  crypto::secret_key s;
  std::memcpy(&p, pub.bytes, 32);
  std::memcpy(static_cast<crypto::ec_scalar*>(&s), sec.bytes, 32);
  crypto::key_image ki;
  crypto::generate_key_image(p, s, ki);
  rct::key out;
  std::memcpy(out.bytes, &ki, 32);
  return out;
}

// Rings of ring_size members; the real one sits at position (i + 1) % ring_size.
inline inputs_case make_inputs(const std::vector<rct::qvx_amount>& inamounts, std::size_t ring_size)
{
  inputs_case c;
  c.inamounts = inamounts;
  for (std::size_t i = 0; i < inamounts.size(); ++i)
  {
    rct::ctkey sk{rct::skGen(), rct::skGen()};
    const unsigned int at = static_cast<unsigned int>((i + 1) % ring_size);
    rct::ctkeyV ring(ring_size);
    for (auto& m : ring)
      m = {rct::pkGen(), rct::pkGen()};
    ring[at] = {rct::scalarmultBase(sk.dest), rct::commit(inamounts[i], sk.mask)};
    c.images.push_back(image_of(ring[at].dest, sk.dest));
    c.inSk.push_back(sk);
    c.rings.push_back(ring);
    c.index.push_back(at);
  }
  return c;
}

// The configuration that gives each simple type one padded proof (what a transaction
// carries), and Borromean proofs for type 2.
inline rct::RCTConfig config_for(int type)
{
  switch (type)
  {
  case 2: return {rct::range_proof_kinds::borromean, 0};
  case 3: return {rct::range_proof_kinds::padded_bulletproof, 1};
  case 4: return {rct::range_proof_kinds::padded_bulletproof, 2};
  case 5: return {rct::range_proof_kinds::padded_bulletproof, 3};
  default: return {rct::range_proof_kinds::padded_bulletproof, 4};
  }
}

struct signed_tx
{
  zazorededa::transaction tx;
  inputs_case in;
  rct::keyV amount_keys;
  rct::ctkeyV outSk;
};

// A version-2 transaction of the given type (1 to 6) spending in (type 1: exactly one
// input) to outamounts plus fee, signed over its prefix hash.
inline signed_tx make_tx(int type, const inputs_case& in, const std::vector<rct::qvx_amount>& outamounts,
                         rct::qvx_amount fee, hw::device& dev)
{
  signed_tx s;
  s.in = in;
  zazorededa::transaction& tx = s.tx;
  tx.version = 2;
  for (std::size_t i = 0; i < in.inSk.size(); ++i)
  {
    zazorededa::txin_to_key k;
    k.key_offsets.assign(in.rings[i].size(), 1);
    std::memcpy(&k.k_image, in.images[i].bytes, 32);
    tx.vin.push_back(k);
  }
  rct::keyV dests;
  for (std::size_t i = 0; i < outamounts.size(); ++i)
  {
    dests.push_back(rct::pkGen());
    s.amount_keys.push_back(rct::skGen());
    zazorededa::txout_to_tagged_key t;
    std::memcpy(&t.key, dests.back().bytes, 32);
    t.view_tag.data = static_cast<char>(i);
    tx.vout.push_back({0, t});
  }
  const crypto::hash prefix = zazorededa::get_transaction_prefix_hash(tx);
  rct::key message;
  std::memcpy(message.bytes, &prefix, 32);

  if (type == rct::rct_type::full)
  {
    if (in.inSk.size() != 1)
      throw std::logic_error("a full signature spends one input here");
    rct::ctkeyM members(in.rings[0].size(), rct::ctkeyV(1));
    for (std::size_t j = 0; j < members.size(); ++j)
      members[j][0] = in.rings[0][j];
    std::vector<rct::qvx_amount> amounts = outamounts;
    amounts.push_back(fee);
    tx.rct_signatures =
      rct::genRct(message, in.inSk, dests, amounts, members, s.amount_keys, in.index[0], s.outSk, {}, dev);
  }
  else
  {
    tx.rct_signatures = rct::genRctSimple(message, in.inSk, dests, in.inamounts, outamounts, fee, in.rings,
                                          s.amount_keys, in.index, s.outSk, config_for(type), dev);
  }
  return s;
}

// What the chain rebuilds before the non-semantic half: the message, the rings and the
// key images.
inline void restore_chain_view(zazorededa::transaction& tx, const rct::ctkeyM& rings)
{
  rct::rctSig& rv = tx.rct_signatures;
  const crypto::hash prefix = zazorededa::get_transaction_prefix_hash(tx);
  std::memcpy(rv.message.bytes, &prefix, 32);
  rct::keyV images;
  for (const auto& in : tx.vin)
  {
    rct::key k;
    std::memcpy(k.bytes, &std::get<zazorededa::txin_to_key>(in).k_image, 32);
    images.push_back(k);
  }
  if (rv.type == rct::rct_type::full)
  {
    rv.mixRing.assign(rings.empty() ? 0 : rings[0].size(), rct::ctkeyV(rings.size()));
    for (std::size_t i = 0; i < rings.size(); ++i)
      for (std::size_t j = 0; j < rings[i].size(); ++j)
        rv.mixRing[j][i] = rings[i][j];
    for (auto& mg : rv.p.MGs)
      mg.keyImages = images;
    return;
  }
  rv.mixRing = rings;
  for (std::size_t i = 0; i < rv.p.MGs.size() && i < images.size(); ++i)
    rv.p.MGs[i].keyImages = {images[i]};
  for (std::size_t i = 0; i < rv.p.CLSAGs.size() && i < images.size(); ++i)
    rv.p.CLSAGs[i].I = images[i];
}

// Encoded, parsed back (which expands it) and given the chain's view.
inline zazorededa::transaction chain_copy(const signed_tx& s)
{
  const zazorededa::blobdata blob = zazorededa::tx_to_blob(s.tx);
  zazorededa::transaction back;
  if (!zazorededa::parse_and_validate_tx_from_blob(blob, back))
    throw std::runtime_error("transaction did not parse back");
  restore_chain_view(back, s.in.rings);
  return back;
}

} // namespace rct_tx
