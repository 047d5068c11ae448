// The test transaction builder over a real LMDB store: coinbases to known accounts,
// RingCT type-6 spends with rings of 16 and version-1 ring-signature spends, each read
// back from the store and judged by the node's own checks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "crypto/crypto.h"
#include "manual_chain_clock.h"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "store_test_support.h"
#include "test_chain_builder.h"
#include "device/device.hpp"
#include "zazorededa_basic/subaddress_index.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/tx_verification_utils.h"
#include "zazorededa_core/node/zazorededa_core.h"

using namespace zazorededa;

namespace {

struct chain_fixture
{
  store_test::temp_dir dir;
  std::unique_ptr<DeradizeraRADI> db;
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  test_chain::builder chain{clock};
  std::size_t miner = 0, other = 0;

  explicit chain_fixture(std::uint8_t version)
  {
    clock->set_wall_us(1789516800ull * 1000000);
    db.reset(new DeradizeraRADI(true));
    db->open(dir.path, STORE_OPEN_FAST);
    chain.set_versions([version](std::uint64_t h) {
      return h == 0 ? std::make_pair<std::uint8_t, std::uint8_t>(1, 1) : std::make_pair(version, version);
    });
    miner = chain.txs().add_account(test_chain::test_account::from_seed(1));
    other = chain.txs().add_account(test_chain::test_account::from_seed(2));
    chain.set_miner(miner);
  }
  ~chain_fixture() { db->close(); }

  void mine(std::size_t n, const test_chain::block_contents& contents = {})
  {
    for (std::size_t i = 0; i < n; ++i)
    {
      const auto& b = chain.next(i == 0 ? contents : test_chain::block_contents{});
      db_wtxn_guard guard(db.get());
      test_chain::builder::add_to(*db, b);
    }
  }

  // The rings as the node reads them back from the store.
  rct::ctkeyM rings_from_store(const transaction& tx) const
  {
    rct::ctkeyM rings;
    for (const auto& in : tx.vin)
    {
      const auto& k = std::get<txin_to_key>(in);
      rct::ctkeyV ring;
      for (std::uint64_t index : relative_output_offsets_to_absolute(k.key_offsets))
      {
        const output_data_t o = db->get_output_key(k.amount, index);
        ring.push_back({rct::pk2rct(o.pubkey), o.commitment});
      }
      rings.push_back(ring);
    }
    return rings;
  }

  // Everything the node checks without spend-time rules: semantics, non-input
  // consensus, then the signatures against the store's ring members.
  void expect_valid(const test_chain::signed_transaction& s, std::uint8_t hf)
  {
    transaction tx = s.tx;
    tx_verification_context tvc{};
    EXPECT_TRUE(core::check_tx_semantic(tx, tvc, hf));
    EXPECT_TRUE(ver_non_input_consensus(tx, tvc, hf));
    EXPECT_FALSE(tvc.m_verification_failed);
    const rct::ctkeyM rings = rings_from_store(tx);
    ASSERT_EQ(rings.size(), s.rings.size());
    for (std::size_t i = 0; i < rings.size(); ++i)
      for (std::size_t j = 0; j < rings[i].size(); ++j)
        EXPECT_EQ(rings[i][j].dest, s.rings[i][j].dest);
    if (tx.version == 1)
    {
      const crypto::hash prefix = get_transaction_prefix_hash(tx);
      for (std::size_t i = 0; i < tx.vin.size(); ++i)
      {
        std::vector<crypto::public_key> keys;
        for (const auto& m : rings[i])
          keys.push_back(rct::rct2pk(m.dest));
        std::vector<const crypto::public_key*> ptrs;
        for (const auto& k : keys)
          ptrs.push_back(&k);
        EXPECT_TRUE(crypto::check_ring_signature(prefix, std::get<txin_to_key>(tx.vin[i]).k_image, ptrs.data(),
                                                 ptrs.size(), tx.signatures[i].data()))
          << i;
      }
      return;
    }
    ASSERT_TRUE(Blockchain::expand_transaction_2(tx, get_transaction_prefix_hash(tx), rings));
    EXPECT_TRUE(rct::verRctSemanticsSimple(tx.rct_signatures));
    EXPECT_TRUE(rct::verRctNonSemanticsSimple(tx.rct_signatures));
  }
};

constexpr auto rct_only = test_chain::tx_builder::kind::ringct;

} // namespace

TEST(tx_builder, coinbases_are_owned_and_match_the_store)
{
  chain_fixture f(16);
  f.mine(1);  // genesis
  f.mine(30);
  const auto& txs = f.chain.txs();
  const auto owned = txs.unspent(f.miner);
  // The genesis pays 1.5e15 in two outputs, every later block 2e9 in one.
  ASSERT_EQ(owned.size(), 32u);
  for (std::size_t h = 1; h <= 30; ++h)
  {
    const auto* o = owned[h + 1];
    EXPECT_EQ(o->height, h);
    EXPECT_TRUE(o->coinbase);
    EXPECT_EQ(o->unlock_time, h + 60);
    EXPECT_EQ(o->stored_amount, 0u);
    EXPECT_EQ(o->amount, f.chain.chain()[h].blk.miner_tx.vout[0].amount);
    // The store numbers it the same way and holds the same key and commitment.
    const output_data_t d = f.db->get_output_key(0, o->global_index);
    EXPECT_EQ(d.pubkey, o->key);
    EXPECT_EQ(d.commitment, rct::commit(o->amount, o->mask));
    crypto::public_key from_secret;
    ASSERT_TRUE(crypto::secret_key_to_public_key(o->secret, from_secret));
    EXPECT_EQ(from_secret, o->key);
  }
  EXPECT_TRUE(txs.unspent(f.other).empty());
  // The genesis coinbase is version 1: its outputs are stored by amount.
  EXPECT_EQ(owned[0]->stored_amount, 500000000000000u);
  EXPECT_EQ(owned[1]->stored_amount, 1000000000000000u);
}

TEST(tx_builder, rct_spend_with_rings_of_16_passes_the_node_checks)
{
  chain_fixture f(16);
  f.mine(1);
  f.mine(80);
  auto& txs = f.chain.txs();
  auto inputs = txs.spendable(f.miner, f.chain.chain().size(), rct_only);
  ASSERT_GE(inputs.size(), 2u);
  inputs.resize(2);
  const std::uint64_t fee = 30000000;
  const std::size_t spendable_before = txs.spendable(f.miner, f.chain.chain().size(), rct_only).size();
  auto s = txs.build_rct(inputs, {{txs.account(f.other).address(), 1000000000}}, fee);
  EXPECT_EQ(s.tx.version, 2u);
  EXPECT_EQ(s.tx.rct_signatures.type, rct::rct_type::bulletproof_plus);
  EXPECT_EQ(s.tx.vin.size(), 2u);
  EXPECT_EQ(s.tx.vout.size(), 2u); // payment and change
  for (const auto& in : s.tx.vin)
    EXPECT_EQ(std::get<txin_to_key>(in).key_offsets.size(), 16u);
  // Key images descend.
  EXPECT_GT(std::memcmp(&std::get<txin_to_key>(s.tx.vin[0]).k_image, &std::get<txin_to_key>(s.tx.vin[1]).k_image, 32), 0);
  f.expect_valid(s, 16);

  // Reserved until mined; then the payment and the change are owned with their amounts.
  EXPECT_EQ(txs.spendable(f.miner, f.chain.chain().size(), rct_only).size(), spendable_before - 2);
  test_chain::block_contents c;
  c.real_txs.push_back(s);
  f.mine(1, c);
  EXPECT_TRUE(f.db->tx_exists(s.hash));
  for (const auto& spent : s.spent)
    EXPECT_TRUE(f.db->has_key_image(spent.key_image));
  const auto received = txs.unspent(f.other);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]->amount, 1000000000u);
  EXPECT_FALSE(received[0]->coinbase);
  EXPECT_EQ(f.db->get_output_key(0, received[0]->global_index).commitment,
            rct::commit(received[0]->amount, received[0]->mask));
  const auto& top_coinbase = f.chain.top().blk.miner_tx;
  std::uint64_t coinbase_total = 0;
  for (const auto& o : top_coinbase.vout)
    coinbase_total += o.amount;
  EXPECT_EQ(coinbase_total, 2000000000u + fee); // the fee reaches the coinbase

  // The receiver spends its RingCT output (a real mask, not 1) ten blocks later.
  f.mine(10);
  auto mine = txs.spendable(f.other, f.chain.chain().size(), rct_only);
  ASSERT_EQ(mine.size(), 1u);
  auto back = txs.build_rct(mine, {{txs.account(f.miner).address(), 500000000}}, fee);
  f.expect_valid(back, 16);
}

TEST(tx_builder, a_changed_signature_or_ring_fails)
{
  chain_fixture f(16);
  f.mine(1);
  f.mine(80);
  auto& txs = f.chain.txs();
  auto inputs = txs.spendable(f.miner, f.chain.chain().size(), rct_only);
  inputs.resize(1);
  auto s = txs.build_rct(inputs, {{txs.account(f.other).address(), 1000}}, 30000000);
  {
    transaction tx = s.tx;
    tx.rct_signatures.p.CLSAGs[0].s[3].bytes[0] ^= 1;
    ASSERT_TRUE(Blockchain::expand_transaction_2(tx, get_transaction_prefix_hash(tx), f.rings_from_store(tx)));
    EXPECT_FALSE(rct::verRctNonSemanticsSimple(tx.rct_signatures));
  }
  {
    // A ring member swapped for another output of the chain.
    transaction tx = s.tx;
    rct::ctkeyM rings = f.rings_from_store(tx);
    const output_data_t other = f.db->get_output_key(0, 0);
    rings[0][(s.ring_indices[0][0] == 0) ? 1 : 0] = {rct::pk2rct(other.pubkey), other.commitment};
    ASSERT_TRUE(Blockchain::expand_transaction_2(tx, get_transaction_prefix_hash(tx), rings));
    EXPECT_FALSE(rct::verRctNonSemanticsSimple(tx.rct_signatures));
  }
}

TEST(tx_builder, too_few_ring_members_is_refused)
{
  chain_fixture f(16);
  f.mine(1);
  f.mine(10);
  auto& txs = f.chain.txs();
  const auto inputs = txs.unspent(f.miner);
  const test_chain::owned_output real = *inputs[2]; // the block at height 1
  test_chain::spend_options opts;
  opts.min_member_age = 0;
  opts.spend_height = 100;
  // Ten RingCT outputs: nine others for the ring.
  EXPECT_THROW(txs.build_rct({&real}, {}, 1000, opts), std::runtime_error);
  opts.ring_size = 11;
  EXPECT_THROW(txs.build_rct({&real}, {}, 1000, opts), std::runtime_error);
  opts.ring_size = 10;
  EXPECT_NO_THROW(txs.build_rct({&real}, {}, 1000, opts));
}

TEST(tx_builder, version_1_ring_signatures_below_fork_4)
{
  chain_fixture f(3);
  f.mine(1);
  f.mine(80);
  auto& txs = f.chain.txs();
  test_chain::spend_options opts;
  opts.ring_size = 5;
  opts.hf_version = 3;
  auto inputs = txs.spendable(f.miner, f.chain.chain().size(), test_chain::tx_builder::kind::clear);
  ASSERT_GE(inputs.size(), 2u);
  // Outputs of one clear amount; every version-3 coinbase pays 2e9 in one output.
  std::vector<const test_chain::owned_output*> same;
  for (auto* o : inputs)
    if (o->stored_amount == 2000000000u && same.size() < 2)
      same.push_back(o);
  ASSERT_EQ(same.size(), 2u);
  auto s = txs.build_v1(same, {{txs.account(f.other).address(), 1234567}}, 100000000, opts);
  EXPECT_EQ(s.tx.version, 1u);
  EXPECT_EQ(s.tx.signatures.size(), 2u);
  for (const auto& o : s.tx.vout)
    EXPECT_TRUE(std::holds_alternative<txout_to_key>(o.target));
  f.expect_valid(s, 3);

  test_chain::block_contents c;
  c.real_txs.push_back(s);
  f.mine(1, c);
  std::uint64_t received = 0;
  for (auto* o : txs.unspent(f.other))
    received += o->amount;
  EXPECT_EQ(received, 1234567u);
  // A changed signature fails.
  transaction bad = s.tx;
  bad.signatures[1][2].c.data[0] ^= 1;
  const rct::ctkeyM rings = f.rings_from_store(bad);
  std::vector<crypto::public_key> keys;
  for (const auto& m : rings[1])
    keys.push_back(rct::rct2pk(m.dest));
  std::vector<const crypto::public_key*> ptrs;
  for (const auto& k : keys)
    ptrs.push_back(&k);
  EXPECT_FALSE(crypto::check_ring_signature(get_transaction_prefix_hash(bad), std::get<txin_to_key>(bad.vin[1]).k_image,
                                            ptrs.data(), ptrs.size(), bad.signatures[1].data()));
}

TEST(tx_builder, a_branch_forgets_what_it_dropped)
{
  chain_fixture f(16);
  f.mine(1);
  f.mine(80);
  auto& txs = f.chain.txs();
  auto inputs = txs.spendable(f.miner, f.chain.chain().size(), rct_only);
  inputs.resize(1);
  auto s = txs.build_rct(inputs, {{txs.account(f.other).address(), 777}}, 30000000);
  test_chain::block_contents c;
  c.real_txs.push_back(s);
  f.chain.next(c);
  EXPECT_EQ(txs.unspent(f.other).size(), 1u);
  EXPECT_TRUE(txs.is_spent_on_chain(s.spent[0].key_image));
  f.chain.branch_at(80);
  EXPECT_TRUE(txs.unspent(f.other).empty());
  EXPECT_FALSE(txs.is_spent_on_chain(s.spent[0].key_image));
  EXPECT_EQ(txs.chain_height(), 81u);
  // Mined, its reservation ended: the dropped spend leaves the output free again.
  bool free_again = false;
  for (auto* o : txs.unspent(f.miner))
    free_again |= o->key_image == s.spent[0].key_image;
  EXPECT_TRUE(free_again);
  // A built transaction never mined reserves its inputs until released.
  auto more = txs.spendable(f.miner, f.chain.chain().size(), rct_only);
  const std::size_t before = more.size();
  txs.build_rct({more[0]}, {}, 30000000);
  EXPECT_EQ(txs.spendable(f.miner, f.chain.chain().size(), rct_only).size(), before - 1);
  txs.release_reservations();
  EXPECT_EQ(txs.spendable(f.miner, f.chain.chain().size(), rct_only).size(), before);
}

TEST(tx_builder, subaddress_destinations_pass_the_node_checks)
{
  chain_fixture f(16);
  f.mine(81);
  auto& txs = f.chain.txs();
  hw::device& dev = hw::get_device("default");
  zazorededa::subaddress_index where;
  where.major = 2;
  where.minor = 5;
  const zazorededa::account_public_address sub = dev.get_subaddress(txs.account(f.other).keys, where);
  const std::uint64_t fee = 30000000;

  // One subaddress alone: no additional keys; the change is still found.
  auto inputs = txs.spendable(f.miner, f.chain.chain().size(), rct_only);
  ASSERT_GE(inputs.size(), 2u);
  auto lone = txs.build_rct({inputs[0]}, {{sub, 1000000, true}}, fee);
  EXPECT_TRUE(lone.additional_tx_keys.empty());
  f.expect_valid(lone, 16);
  // Beside a main address: one additional key per output.
  auto mixed = txs.build_rct({inputs[1]}, {{sub, 2000000, true}, {txs.account(f.other).address(), 3000000}}, fee);
  EXPECT_EQ(3u, mixed.additional_tx_keys.size());
  EXPECT_EQ(3u, get_additional_tx_pub_keys_from_extra(mixed.tx).size());
  f.expect_valid(mixed, 16);

  test_chain::block_contents c;
  c.real_txs = {lone, mixed};
  f.mine(1, c);
  // The builder recognises main addresses only: each change, and the main-address payment.
  std::size_t from_lone = 0, from_mixed = 0;
  for (const auto& o : txs.owned())
  {
    from_lone += o.tx_hash == lone.hash;
    from_mixed += o.tx_hash == mixed.hash;
  }
  EXPECT_EQ(1u, from_lone);
  EXPECT_EQ(2u, from_mixed);
}
