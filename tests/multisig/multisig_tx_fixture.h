// A multisig group made directly from the key primitives, outputs paid to it, rings
// around them, and the steps of a signing round: nonces per signer, the proposer's
// build and share, each co-signer's rebuild and share, and the finished transaction's
// build.
#pragma once

#include <cstring>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "device/device.hpp"
#include "multisig/multisig.h"
#include "multisig/multisig_tx_builder_ringct.h"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "zazorededa_basic/account.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_basic/zazorededa_format_utils_basic.h"

namespace multisig_tx_test {

// Set-up steps that cannot fail unless the fixture itself is wrong.
inline void require(bool ok, const char* what)
{
  if (!ok)
    throw std::runtime_error(std::string("fixture: ") + what);
}

inline crypto::secret_key random_secret() { return rct::rct2sk(rct::skGen()); }

inline rct::key sk_key(const crypto::secret_key& k) { return rct::to_key(k); }

inline crypto::secret_key add_secrets(const crypto::secret_key& a, const crypto::secret_key& b)
{
  crypto::secret_key r;
  sc_add(reinterpret_cast<unsigned char*>(&r), reinterpret_cast<const unsigned char*>(&a),
         reinterpret_cast<const unsigned char*>(&b));
  return r;
}

// An M-of-N group: one share per set of N − M + 1 signers, held by each of them; the
// group's spend key is the sum of all shares times G.
struct group
{
  std::size_t threshold = 0;
  std::vector<crypto::secret_key> shares;
  std::vector<std::vector<std::size_t>> holders; // per share, the signers that hold it
  std::vector<zazorededa::account_keys> signers;
  zazorededa::account_public_address address{};
  crypto::secret_key spend_total;

  group(std::size_t m, std::size_t n)
  {
    threshold = m;
    const std::size_t size = n - m + 1;
    for (unsigned mask = 0; mask < (1u << n); ++mask)
    {
      if (static_cast<std::size_t>(__builtin_popcount(mask)) != size)
        continue;
      std::vector<std::size_t> who;
      for (std::size_t j = 0; j < n; ++j)
        if (mask & (1u << j))
          who.push_back(j);
      holders.push_back(who);
      shares.push_back(multisig::get_multisig_blinded_secret_key(random_secret()));
    }
    const crypto::secret_key view = multisig::get_multisig_blinded_secret_key(random_secret());
    spend_total = crypto::secret_key();
    for (const auto& s : shares)
      spend_total = add_secrets(spend_total, s);
    crypto::secret_key_to_public_key(spend_total, address.m_spend_public_key);
    crypto::secret_key_to_public_key(view, address.m_view_public_key);
    signers.resize(n);
    for (std::size_t j = 0; j < n; ++j)
    {
      auto& keys = signers[j];
      keys.m_account_address = address;
      keys.m_view_secret_key = view;
      keys.m_spend_secret_key = crypto::secret_key();
      for (std::size_t s = 0; s < shares.size(); ++s)
        for (std::size_t h : holders[s])
          if (h == j)
          {
            keys.m_multisig_keys.push_back(shares[s]);
            keys.m_spend_secret_key = add_secrets(keys.m_spend_secret_key, shares[s]);
          }
    }
  }

  // The sum of the signer's shares that no earlier signer of the order holds.
  rct::key uncontributed(const std::vector<std::size_t>& order, std::size_t position) const
  {
    crypto::secret_key x;
    const std::size_t me = order[position];
    for (std::size_t s = 0; s < shares.size(); ++s)
    {
      bool mine = false, earlier = false;
      for (std::size_t h : holders[s])
      {
        mine = mine || h == me;
        for (std::size_t p = 0; p < position; ++p)
          earlier = earlier || h == order[p];
      }
      if (mine && !earlier)
        x = add_secrets(x, shares[s]);
    }
    return sk_key(x);
  }
};

// An output paid to an address's main key in a transaction of its own.
struct owned_output
{
  crypto::public_key tx_pub;
  std::size_t index_in_tx = 0;
  crypto::public_key key;
  rct::key mask;
  std::uint64_t amount = 0;
  rct::key commitment;
};

inline owned_output pay_to(const zazorededa::account_public_address& to, std::uint64_t amount, std::size_t index)
{
  owned_output o;
  const crypto::secret_key r = random_secret();
  crypto::secret_key_to_public_key(r, o.tx_pub);
  crypto::key_derivation derivation;
  require(crypto::generate_key_derivation(to.m_view_public_key, r, derivation), "derivation");
  require(crypto::derive_public_key(derivation, index, to.m_spend_public_key, o.key), "output key");
  o.index_in_tx = index;
  o.amount = amount;
  o.mask = rct::skGen();
  rct::genC(o.commitment, o.mask, amount);
  return o;
}

// The full key image: the first signer's own part plus the partial images of every
// other signer's shares, through the composite-image primitive.
inline rct::key full_key_image(const group& g, const owned_output& o)
{
  std::vector<crypto::key_image> partial;
  for (std::size_t j = 1; j < g.signers.size(); ++j)
    for (std::size_t k = 0; k < g.signers[j].m_multisig_keys.size(); ++k)
    {
      crypto::key_image ki;
      require(multisig::generate_multisig_key_image(g.signers[j], k, o.key, ki), "partial image");
      partial.push_back(ki);
    }
  std::unordered_map<crypto::public_key, zazorededa::subaddress_index> subaddresses;
  subaddresses[g.address.m_spend_public_key] = {0, 0};
  crypto::key_image ki;
  require(multisig::generate_multisig_composite_key_image(g.signers[0], subaddresses, o.key, o.tx_pub, {},
                                                           o.index_in_tx, partial, ki),
          "composite image");
  return rct::to_key(ki);
}

// A ring of n members with the output at position real; global indices ascending.
inline zazorededa::tx_source_entry source_for(const group& g, const owned_output& o, std::size_t n, std::size_t real)
{
  zazorededa::tx_source_entry src;
  std::uint64_t global = 1000 + 37 * (rct::skGen().bytes[0]);
  for (std::size_t i = 0; i < n; ++i)
  {
    global += 1 + rct::skGen().bytes[1];
    rct::ctkey member;
    if (i == real)
      member = {rct::pk2rct(o.key), o.commitment};
    else
      member = {rct::pkGen(), rct::pkGen()};
    src.outputs.push_back({global, member});
  }
  src.real_output = real;
  src.real_output_tx_key = o.tx_pub;
  src.real_output_in_tx_index = o.index_in_tx;
  src.amount = o.amount;
  src.is_rct = true;
  src.mask = o.mask;
  src.multisig_data.ki = full_key_image(g, o);
  return src;
}

inline zazorededa::account_public_address random_address()
{
  zazorededa::account_base a;
  a.generate();
  return a.get_keys().m_account_address;
}

inline zazorededa::tx_destination_entry destination(const zazorededa::account_public_address& a, std::uint64_t amount,
                                                    bool subaddress = false)
{
  zazorededa::tx_destination_entry d;
  d.amount = amount;
  d.addr = a;
  d.is_subaddress = subaddress;
  return d;
}

// What the proposer stores for its co-signers.
struct construction
{
  std::vector<std::uint8_t> extra;
  std::vector<zazorededa::tx_source_entry> sources;
  std::vector<zazorededa::tx_destination_entry> dsts;
  zazorededa::tx_destination_entry change;
  rct::RCTConfig config{rct::range_proof_kinds::padded_bulletproof, 4};
  crypto::secret_key tx_key;
  std::vector<crypto::secret_key> additional_tx_keys;
  crypto::secret_key entropy;
  zazorededa::transaction tx;
};

inline bool propose(multisig::signing::tx_builder_ringct_t& builder, const zazorededa::account_keys& keys,
                    construction& c)
{
  return builder.init(keys, c.extra, 0, {0}, c.sources, c.dsts, c.change, c.config, true, false, c.tx_key,
                      c.additional_tx_keys, c.entropy, c.tx);
}

// A co-signer's rebuild on copies of the stored data; tx receives the rebuilt one.
inline bool rebuild(multisig::signing::tx_builder_ringct_t& builder, const zazorededa::account_keys& keys,
                    const construction& c, zazorededa::transaction& tx)
{
  auto sources = c.sources;
  auto dsts = c.dsts;
  crypto::secret_key tx_key = c.tx_key, entropy = c.entropy;
  auto additional = c.additional_tx_keys;
  tx = c.tx;
  return builder.init(keys, c.extra, 0, {0}, sources, dsts, c.change, c.config, true, true, tx_key, additional,
                      entropy, tx);
}

// A spend of the given outputs from the group: one payment and the change.
inline construction spend(const group& g, const std::vector<owned_output>& outs, std::size_t ring_size,
                          const std::vector<std::size_t>& real_positions, std::uint64_t fee = 30000)
{
  construction c;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < outs.size(); ++i)
  {
    c.sources.push_back(source_for(g, outs[i], ring_size, real_positions[i]));
    total += outs[i].amount;
  }
  const std::uint64_t pay = total / 3;
  c.dsts.push_back(destination(random_address(), pay));
  c.change = destination(g.address, total - pay - fee);
  c.dsts.push_back(c.change);
  return c;
}

// One signer's two nonces per input and their images.
struct nonces
{
  rct::keyM alpha; // [input][slot]
};

inline nonces draw_nonces(std::size_t inputs)
{
  nonces n;
  n.alpha.assign(inputs, rct::keyV(2));
  for (auto& per_input : n.alpha)
    for (auto& a : per_input)
      a = rct::skGen();
  return n;
}

// Group totals Σ α·G and Σ α·Hp(P[l]) per input and slot, made by the nonce-pair primitive.
inline void totals(const std::vector<zazorededa::tx_source_entry>& sorted, const std::vector<nonces>& signers,
                   rct::keyM& total_G, rct::keyM& total_H)
{
  total_G.assign(sorted.size(), rct::keyV(2, rct::identity()));
  total_H.assign(sorted.size(), rct::keyV(2, rct::identity()));
  for (std::size_t i = 0; i < sorted.size(); ++i)
  {
    const crypto::public_key real = rct::rct2pk(sorted[i].outputs[sorted[i].real_output].second.dest);
    for (const nonces& n : signers)
      for (std::size_t j = 0; j < 2; ++j)
      {
        crypto::public_key L, R;
        multisig::generate_multisig_LR(real, rct::rct2sk(n.alpha[i][j]), L, R);
        rct::addKeys(total_G[i][j], total_G[i][j], rct::pk2rct(L));
        rct::addKeys(total_H[i][j], total_H[i][j], rct::pk2rct(R));
      }
  }
}

// A whole signing round by the signers of order (order[0] proposes). Returns the
// finished transaction in c.tx; false at the first refused step.
inline bool sign_round(const group& g, construction& c, const std::vector<std::size_t>& order)
{
  multisig::signing::tx_builder_ringct_t proposer;
  if (!propose(proposer, g.signers[order[0]], c))
    return false;
  std::vector<nonces> all;
  for (std::size_t k = 0; k < order.size(); ++k)
    all.push_back(draw_nonces(c.sources.size()));
  rct::keyM total_G, total_H;
  totals(c.sources, all, total_G, total_H);
  rct::keyV c_0(c.sources.size()), s(c.sources.size());
  for (std::size_t i = 0; i < c.sources.size(); ++i)
    if (!proposer.first_partial_sign(i, total_G[i], total_H[i], all[0].alpha[i], c_0[i], s[i]))
      return false;
  for (std::size_t k = 1; k < order.size(); ++k)
  {
    multisig::signing::tx_builder_ringct_t cosigner;
    zazorededa::transaction rebuilt;
    if (!rebuild(cosigner, g.signers[order[k]], c, rebuilt))
      return false;
    if (zazorededa::tx_to_blob(rebuilt) != zazorededa::tx_to_blob(c.tx))
      return false;
    rct::keyV c_0_mine(c.sources.size());
    if (!cosigner.next_partial_sign(total_G, total_H, all[k].alpha, g.uncontributed(order, k), c_0_mine, s))
      return false;
    for (std::size_t i = 0; i < c_0.size(); ++i)
      if (!rct::equalKeys(c_0[i], c_0_mine[i]))
        return false;
  }
  return multisig::signing::tx_builder_ringct_t::finalize_tx(c.sources, c_0, s, c.tx);
}

} // namespace multisig_tx_test
