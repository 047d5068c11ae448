// Owned outputs whose transaction prefixes take each shape the chain and the wallet give
// them: rings of 16 with tagged outputs, coinbases, staking, script inputs, the bare
// prefixes the light-wallet and output imports build, and the default one. The committed
// record tests/data/wallet/owned_outputs.hex holds these written by the earlier decoded form.
#pragma once

#include <cstdint>
#include <vector>

#include "wallet/files/wallet_records.h"
#include "wallet_file_samples.h"
#include "zazorededa_basic/tx_extra.h"

namespace prefix_shapes
{
using wallet_file_samples::counting;

inline zazorededa::txin_to_key ring_input(unsigned char seed)
{
  zazorededa::txin_to_key in;
  in.key_offsets.push_back(98765432 + seed);
  for (std::uint64_t m = 1; m < 16; ++m)
    in.key_offsets.push_back(m * 997 + seed);
  in.k_image = counting<crypto::key_image>(seed);
  return in;
}

inline std::vector<zazorededa::transaction_prefix> prefixes()
{
  std::vector<zazorededa::transaction_prefix> all;
  all.emplace_back(); // the default

  zazorededa::transaction_prefix rct;
  rct.version = 2;
  rct.vin = {ring_input(1), ring_input(40)};
  rct.vout.push_back({0, zazorededa::txout_to_tagged_key{counting<crypto::public_key>(80), {0x5a}}});
  rct.vout.push_back({0, zazorededa::txout_to_tagged_key{counting<crypto::public_key>(120), {0x25}}});
  zazorededa::add_tx_pub_key_to_extra(rct, counting<crypto::public_key>(160));
  zazorededa::blobdata nonce;
  zazorededa::set_encrypted_payment_id_to_tx_extra_nonce(nonce, counting<crypto::hash8>(200));
  zazorededa::add_extra_nonce_to_tx_extra(rct.extra, nonce);
  all.push_back(rct);

  zazorededa::transaction_prefix coinbase;
  coinbase.version = 2;
  coinbase.unlock_time = 1234567 + 60;
  coinbase.vin.push_back(zazorededa::txin_gen{1234567});
  coinbase.vout.push_back({600000000000ULL, zazorededa::txout_to_key{counting<crypto::public_key>(3)}});
  zazorededa::add_tx_pub_key_to_extra(coinbase, counting<crypto::public_key>(4));
  zazorededa::add_additional_tx_pub_keys_to_extra(coinbase.extra, {counting<crypto::public_key>(5), counting<crypto::public_key>(6)});
  all.push_back(coinbase);

  zazorededa::transaction_prefix stake;
  stake.version = 3;
  stake.staking_fee = 4000000;
  stake.vin.push_back(zazorededa::txin_from_stake{counting<crypto::hash>(7), 3, counting<crypto::signature>(8)});
  stake.vout.push_back({0, zazorededa::txout_to_stake{counting<crypto::public_key>(9), {0x11}, 5000000000000ULL, 365}});
  stake.vout.push_back({0, zazorededa::txout_to_tagged_key{counting<crypto::public_key>(10), {0x22}}});
  zazorededa::add_tx_pub_key_to_extra(stake, counting<crypto::public_key>(11));
  all.push_back(stake);

  zazorededa::transaction_prefix old;
  old.version = 1;
  old.unlock_time = ~std::uint64_t{0};
  old.vin.push_back(zazorededa::txin_to_script{counting<crypto::hash>(12), 9, {1, 2, 3}});
  zazorededa::txin_to_scripthash sh{counting<crypto::hash>(13), 10, {{counting<crypto::public_key>(14)}, {4, 5}}, {6}};
  old.vin.push_back(sh);
  zazorededa::txin_to_key mixin = ring_input(15);
  mixin.amount = 70000;
  old.vin.push_back(mixin);
  for (unsigned char i = 0; i < 20; ++i)
    old.vout.push_back({1000u + i, zazorededa::txout_to_key{counting<crypto::public_key>(static_cast<unsigned char>(16 + i))}});
  old.vout.push_back({5, zazorededa::txout_to_scripthash{counting<crypto::hash>(40)}});
  old.vout.push_back({6, zazorededa::txout_to_script{{counting<crypto::public_key>(41)}, {7, 8}}});
  old.extra.assign(300, 0x00); // padding only: a two-byte length
  all.push_back(old);

  // What the light-wallet and output imports build: outputs before the owned one left empty.
  zazorededa::transaction_prefix bare;
  bare.unlock_time = 77;
  bare.vout.resize(3);
  bare.vout[2] = {123, zazorededa::txout_to_key{counting<crypto::public_key>(42)}};
  zazorededa::add_tx_pub_key_to_extra(bare, counting<crypto::public_key>(43));
  all.push_back(bare);
  return all;
}

// One owned output per prefix, each naming its last output.
inline tools::owned_output_list transfers()
{
  tools::owned_output_list list;
  unsigned char seed = 50;
  for (const zazorededa::transaction_prefix& p : prefixes())
  {
    tools::transfer_details td = wallet_file_samples::sample_transfer(seed++);
    td.m_tx = p;
    td.m_internal_output_index = p.vout.empty() ? 0 : p.vout.size() - 1;
    list.push_back(td);
  }
  return list;
}
} // namespace prefix_shapes
