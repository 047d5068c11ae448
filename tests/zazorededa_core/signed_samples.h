// Transactions with real CLSAG signatures over real rings, in the form a node receives
// them: message, mix ring and key images of the signatures left out.
#pragma once

#include <vector>

#include "crypto/crypto.h"
#include "device/device.hpp"
#include "ringct/rctSigs.h"
#include "tx_samples.h"
#include "zazorededa_basic/zazorededa_format_utils_basic.h"

namespace tx_samples {

struct signed_tx
{
  transaction tx;
  rct::ctkeyM rings; // as the chain would return them
};

inline signed_tx signed_clsag_tx(std::size_t n_in, std::size_t ring_size,
                                 std::uint8_t type = rct::rct_type::bulletproof_plus)
{
  hw::device& dev = hw::get_device("default");
  const std::uint64_t amount = 1000;
  signed_tx s;
  s.tx = v2_tx(n_in, 2, type, type == rct::rct_type::bulletproof_plus);
  std::vector<rct::ctkey> secrets(n_in);
  std::vector<rct::key> pseudo_masks(n_in);
  std::vector<unsigned> real_at(n_in);
  rct::rctSig& rv = s.tx.rct_signatures;
  rv.p.pseudoOuts.resize(n_in);
  for (std::size_t n = 0; n < n_in; ++n)
  {
    rct::ctkeyV ring;
    for (std::size_t m = 0; m < ring_size; ++m)
      ring.push_back({rct::pkGen(), rct::pkGen()});
    real_at[n] = static_cast<unsigned>(n % ring_size);
    secrets[n] = {rct::skGen(), rct::skGen()};
    ring[real_at[n]] = {rct::scalarmultBase(secrets[n].dest), rct::commit(amount, secrets[n].mask)};
    crypto::key_image image;
    crypto::generate_key_image(rct::rct2pk(ring[real_at[n]].dest), rct::rct2sk(secrets[n].dest), image);
    std::vector<std::uint64_t> offsets(ring_size, 1);
    offsets[0] = 100 + 50 * n;
    s.tx.vin[n] = txin_to_key{0, offsets, image};
    pseudo_masks[n] = rct::skGen();
    rv.p.pseudoOuts[n] = rct::commit(amount, pseudo_masks[n]);
    s.rings.push_back(ring);
  }
  rv.message = rct::to_key(get_transaction_prefix_hash(s.tx));
  rv.mixRing = s.rings;
  const rct::key message = rct::get_pre_mlsag_hash(rv, dev);
  rv.p.CLSAGs.resize(n_in);
  for (std::size_t n = 0; n < n_in; ++n)
    rv.p.CLSAGs[n] = rct::proveRctCLSAGSimple(message, s.rings[n], secrets[n], pseudo_masks[n], rv.p.pseudoOuts[n],
                                              real_at[n], dev);
  // What the encoding does not carry.
  rv.message = rct::key{};
  rv.mixRing.clear();
  for (auto& c : rv.p.CLSAGs)
    c.I = rct::key{};
  s.tx.forget_cached_hashes();
  return s;
}

} // namespace tx_samples
