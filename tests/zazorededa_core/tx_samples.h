// Small builders of transactions for the chain-side check suites.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "orvik/hex.h"
#include "ringct/rctOps.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tx_samples {

using namespace zazorededa;

// A fresh point of the prime-order subgroup, as a key image.
inline crypto::key_image fresh_key_image() { return rct::to_key_image(rct::pkGen()); }

inline txin_v key_input(std::uint64_t amount, std::vector<std::uint64_t> offsets = {7, 1, 2},
                        crypto::key_image image = fresh_key_image())
{
  return txin_to_key{amount, std::move(offsets), image};
}

inline tx_out key_output(std::uint64_t amount) { return tx_out{amount, txout_to_key{rct::rct2pk(rct::pkGen())}}; }

inline tx_out tagged_output(std::uint64_t amount)
{
  return tx_out{amount, txout_to_tagged_key{rct::rct2pk(rct::pkGen()), crypto::view_tag{'\x2a'}}};
}

// One version-1 signature per ring member of each input, so that the transaction encodes.
inline void shape_v1_signatures(transaction& tx)
{
  tx.signatures.resize(tx.vin.size());
  for (std::size_t i = 0; i < tx.vin.size(); ++i)
    tx.signatures[i].resize(get_signature_size(tx.vin[i]));
}

// Version 1 with public amounts: the inputs pay fee more than the outputs.
inline transaction v1_tx(std::uint64_t in_amount, std::vector<std::uint64_t> out_amounts)
{
  transaction tx;
  tx.version = 1;
  tx.vin.push_back(key_input(in_amount));
  for (auto a : out_amounts)
    tx.vout.push_back(key_output(a));
  shape_v1_signatures(tx);
  return tx;
}

inline rct::keyV some_keys(std::size_t n)
{
  rct::keyV v;
  for (std::size_t i = 0; i < n; ++i)
    v.push_back(rct::pkGen());
  return v;
}

// Gives a version-2 transaction's signature the sizes its type, inputs and outputs
// imply, with arbitrary keys, so that it encodes and has an id. Proofs already present
// are resized, not added.
inline void shape_signature(transaction& tx)
{
  rct::rctSig& rv = tx.rct_signatures;
  const std::size_t ins = tx.vin.size();
  const std::size_t outs = tx.vout.size();
  std::size_t ring = 1;
  if (!tx.vin.empty())
    if (const auto* k = std::get_if<txin_to_key>(&tx.vin[0]))
      ring = k->key_offsets.size();
  rv.ecdhInfo.assign(outs, rct::ecdhTuple{});
  rv.pseudoOuts = rv.type == rct::rct_type::simple ? some_keys(ins) : rct::keyV{};
  std::size_t rounds = 6;
  while ((std::size_t(1) << (rounds - 6)) < outs)
    ++rounds;
  if (rv.type == rct::rct_type::full || rv.type == rct::rct_type::simple)
    rv.p.rangeSigs.assign(outs, rct::rangeSig{});
  if (rv.type >= rct::rct_type::bulletproof && rv.type <= rct::rct_type::clsag)
  {
    rv.p.bulletproofs.resize(1);
    rv.p.bulletproofs[0].L = rv.p.bulletproofs[0].R = some_keys(rounds);
    rv.p.bulletproofs[0].V = some_keys(outs);
  }
  if (rv.type == rct::rct_type::bulletproof_plus)
  {
    rv.p.bulletproofs_plus.resize(1);
    rv.p.bulletproofs_plus[0].L = rv.p.bulletproofs_plus[0].R = some_keys(rounds);
    rv.p.bulletproofs_plus[0].V = some_keys(outs);
  }
  if (rct::is_rct_clsag(rv.type))
  {
    rv.p.CLSAGs.assign(ins, rct::clsag{});
    for (auto& c : rv.p.CLSAGs)
      c.s = some_keys(ring);
  }
  else if (rv.type != rct::rct_type::null)
  {
    const std::size_t cols = rv.type == rct::rct_type::full ? ins + 1 : 2;
    rv.p.MGs.assign(rv.type == rct::rct_type::full ? 1 : ins, rct::mgSig{});
    for (auto& m : rv.p.MGs)
      m.ss.assign(ring, some_keys(cols));
  }
  rv.p.pseudoOuts = rv.type >= rct::rct_type::bulletproof ? some_keys(ins) : rct::keyV{};
}

// Version 2 with hidden amounts and one commitment per output.
inline transaction v2_tx(std::size_t n_in, std::size_t n_out, std::uint8_t rct_type = rct::rct_type::clsag,
                         bool tagged = false)
{
  transaction tx;
  tx.version = 2;
  for (std::size_t i = 0; i < n_in; ++i)
    tx.vin.push_back(key_input(0));
  for (std::size_t i = 0; i < n_out; ++i)
  {
    tx.vout.push_back(tagged ? tagged_output(0) : key_output(0));
    crypto::public_key key;
    get_output_public_key(tx.vout.back(), key);
    tx.rct_signatures.outPk.push_back({rct::pk2rct(key), rct::pkGen()});
  }
  tx.rct_signatures.type = rct_type;
  if (rct_type <= rct::rct_type::bulletproof_plus)
    shape_signature(tx);
  return tx;
}

inline std::string id_text(const transaction& tx)
{
  std::ostringstream s;
  orvik::to_hex::formatted(s, orvik::as_byte_span(get_transaction_hash(tx)));
  return s.str();
}

} // namespace tx_samples
