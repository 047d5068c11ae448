// Builds real deposits for the staking suites: RingCT type 6 with one CLSAG of 16 members
// per input and one Bulletproof+ proof, stake outputs committed with mask 1, over ring
// members kept in an in-memory ledger.
#pragma once

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "crypto/crypto.h"
#include "device/device.hpp"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "staking/tvrl_staking.h"
#include "zazorededa_basic/staking_rules.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace deposit_test {

using namespace zazorededa;
using namespace zazorededa::tvrl_staking;

struct member_book
{
  std::map<std::uint64_t, funding_output> outputs;
  std::set<crypto::key_image> spent;
  std::uint64_t next_index = 1000;
  funding_ledger ledger()
  {
    funding_ledger l;
    l.output = [this](std::uint64_t i, funding_output& out) {
      auto it = outputs.find(i);
      if (it == outputs.end())
        return false;
      out = it->second;
      return true;
    };
    l.key_image_spent = [this](const crypto::key_image& k) { return spent.count(k) > 0; };
    return l;
  }
};

struct stake_spec
{
  std::uint64_t principal;
  std::uint16_t term;
  bool public_mask = true; // false: blinded like an ordinary output
};

struct deposit_plan
{
  std::size_t inputs = 1;
  std::vector<stake_spec> stakes = {{10000, 30}};
  std::size_t change_outputs = 1;
  std::uint64_t fee = 5000;
  std::size_t extra_padding = 0; // bytes added to extra, to reach a given blob size
};

inline crypto::public_key to_pk(const rct::key& k)
{
  crypto::public_key p;
  std::memcpy(&p, k.bytes, 32);
  return p;
}

// One input of a deposit: its ring (absolute global indices and members) and the real
// member's secrets.
struct ring_input
{
  std::vector<std::uint64_t> ring;
  rct::ctkeyV members;
  unsigned real = 0;
  rct::key x, mask;
  std::uint64_t amount = 0;
  crypto::key_image image{};
};

struct built_outputs
{
  std::vector<rct::key> stake_secrets; // owner secrets of the stake outputs, in order
};

// A deposit spending the given inputs into the plan's stake and change outputs; change
// takes what the stakes and the fee leave.
inline transaction build_deposit_from(std::vector<ring_input> ins, const deposit_plan& plan,
                                      built_outputs* secrets = nullptr)
{
  for (auto& in : ins)
  {
    crypto::generate_key_image(to_pk(rct::scalarmultBase(in.x)), rct::rct2sk(in.x), in.image);
  }
  std::sort(ins.begin(), ins.end(), [](const ring_input& a, const ring_input& b) { return b.image < a.image; });
  std::uint64_t total_in = 0, principals = 0;
  for (const auto& in : ins)
    total_in += in.amount;
  for (const auto& s : plan.stakes)
    principals += s.principal;
  const std::uint64_t change_total = total_in - principals - plan.fee;

  transaction tx;
  tx.version = 2;
  tx.extra = {0x01, 0xaa};
  tx.extra.resize(tx.extra.size() + plan.extra_padding, 0);
  for (const auto& in : ins)
  {
    txin_to_key k;
    k.amount = 0;
    k.k_image = in.image;
    k.key_offsets = absolute_output_offsets_to_relative(in.ring);
    tx.vin.push_back(k);
  }
  rct::keyV destinations;
  std::vector<rct::qvx_amount> outamounts;
  std::vector<bool> public_outputs;
  for (const auto& s : plan.stakes)
  {
    rct::key owner_secret, owner;
    rct::skpkGen(owner_secret, owner);
    if (secrets)
      secrets->stake_secrets.push_back(owner_secret);
    txout_to_stake t;
    t.key = to_pk(owner);
    t.view_tag.data = 0x11;
    t.principal = s.principal;
    t.term_days = s.term;
    tx.vout.push_back(tx_out{0, t});
    destinations.push_back(owner);
    outamounts.push_back(s.principal);
    public_outputs.push_back(s.public_mask);
  }
  for (std::size_t c = 0; c < plan.change_outputs; ++c)
  {
    txout_to_tagged_key t;
    t.key = to_pk(rct::pkGen());
    t.view_tag.data = 0x22;
    tx.vout.push_back(tx_out{0, t});
    destinations.push_back(rct::pk2rct(t.key));
    const std::uint64_t share = c + 1 == plan.change_outputs ? change_total - (change_total / plan.change_outputs) * c
                                                              : change_total / plan.change_outputs;
    outamounts.push_back(share);
    public_outputs.push_back(false);
  }
  rct::ctkeyV inSk;
  std::vector<rct::qvx_amount> inamounts;
  rct::ctkeyM mixRing;
  std::vector<unsigned> index;
  for (const auto& in : ins)
  {
    inSk.push_back(rct::ctkey{in.x, in.mask});
    inamounts.push_back(in.amount);
    mixRing.push_back(in.members);
    index.push_back(in.real);
  }
  rct::keyV amount_keys;
  for (std::size_t o = 0; o < tx.vout.size(); ++o)
    amount_keys.push_back(rct::skGen());
  const crypto::hash prefix_hash = get_transaction_prefix_hash(tx);
  rct::key message;
  std::memcpy(message.bytes, prefix_hash.data, 32);
  rct::ctkeyV outSk;
  const rct::RCTConfig config{rct::range_proof_kinds::padded_bulletproof, 4};
  if (std::find(public_outputs.begin(), public_outputs.end(), true) != public_outputs.end())
    tx.rct_signatures = rct::genRctSimpleWithPublicOutputs(message, inSk, destinations, inamounts, outamounts, plan.fee,
                                                           mixRing, amount_keys, index, outSk, config,
                                                           hw::get_device("default"), public_outputs);
  else
    tx.rct_signatures = rct::genRctSimple(message, inSk, destinations, inamounts, outamounts, plan.fee, mixRing,
                                          amount_keys, index, outSk, config, hw::get_device("default"));
  // As the chain would hand it over: encoded and parsed back.
  transaction parsed;
  if (!parse_and_validate_tx_from_blob(tx_to_blob(tx), parsed))
    throw std::runtime_error("deposit does not round-trip");
  return parsed;
}

// A deposit over fresh ring members that are added to the in-memory ledger.
inline transaction build_deposit(member_book& book, const deposit_plan& plan, std::uint64_t seed = 1)
{
  std::mt19937_64 rng(seed);
  std::uint64_t principals = 0;
  for (const auto& s : plan.stakes)
    principals += s.principal;
  const std::uint64_t total_in = principals + plan.fee + (plan.change_outputs ? 3000000 : 0);
  std::uint64_t left = total_in;
  std::vector<ring_input> ins(plan.inputs);
  for (std::size_t i = 0; i < ins.size(); ++i)
  {
    ring_input& in = ins[i];
    in.amount = i + 1 == ins.size() ? left : left / (ins.size() - i);
    left -= in.amount;
    rct::key P;
    rct::skpkGen(in.x, P);
    in.mask = rct::skGen();
    const rct::key C = rct::commit(in.amount, in.mask);
    in.real = static_cast<unsigned>(rng() % DEPOSIT_RING_SIZE);
    for (unsigned m = 0; m < DEPOSIT_RING_SIZE; ++m)
    {
      const std::uint64_t gi = book.next_index++;
      in.ring.push_back(gi);
      funding_output fo;
      fo.unlocked = true;
      if (m == in.real)
      {
        fo.key = to_pk(P);
        fo.commitment = C;
      }
      else
      {
        fo.key = to_pk(rct::pkGen());
        fo.commitment = rct::commit(rng() % 1000000, rct::skGen());
      }
      book.outputs[gi] = fo;
      in.members.push_back(rct::ctkey{rct::pk2rct(fo.key), fo.commitment});
    }
  }
  return build_deposit_from(std::move(ins), plan);
}

} // namespace deposit_test
