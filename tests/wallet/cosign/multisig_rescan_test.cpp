// A multisig signer's engine scanning real signed transactions of a test chain while
// other signers' import data is held: the outputs the import covers get the full key
// image, the others stay partial; import records without nonce lists are refused before
// anything is recorded. Also the import's own steps and the transaction-key lookup.
#include <gtest/gtest.h>

#include "../support/engine_support.h"
#include "../support/files_support.h"
#include "freed_memory_check.h"
#include "log_capture.h"
#include "manual_chain_clock.h"
#include "multisig_rescan_support.h"
#include "test_chain_builder.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using multisig_rescan_test::hex;
using test_view = tools::vivero2::test_view;

namespace
{
class multisig_scan : public ::testing::Test
{
protected:
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  test_chain::builder chain{clock, 43};
  test_chain::test_account other = test_chain::test_account::from_seed(612);
  std::size_t them = 0;
  multisig_rescan_test::group_keys group;
  files_test::temp_dir dir;
  std::unique_ptr<tools::vivero2> w;
  const tools::vivero2::tx_cache_data no_cache{};

  void SetUp() override
  {
    them = chain.txs().add_account(other);
    w = engine_test::make_engine(zazorededa::TESTNET);
    w->m_ask_password = tools::vivero2::prompt_never;
    tools::vivero2::test_view::create_from_keys(*w, dir.path + "/wallet", "pw", group.address, group.own_spend,
                                                 group.view);
    group.make_signer_a(*w);
    chain.genesis();
  }

  std::vector<std::uint64_t> indices_of(const zazorededa::transaction& tx, const crypto::hash& id)
  {
    return chain.txs().global_indices_of(tx, id);
  }

  void feed(const test_chain::built_block& b)
  {
    auto one = [&](const zazorededa::transaction& tx, bool miner) {
      const crypto::hash id = zazorededa::get_transaction_hash(tx);
      w->process_new_transaction(id, tx, indices_of(tx, id), b.height, b.blk.major_version, 1789516800 + b.height,
                                 miner, false, false, no_cache);
    };
    one(b.blk.miner_tx, true);
    for (const auto& t : b.txs)
      one(t.first, false);
  }

  // A block (not yet fed) whose one transaction pays the group twice, and change to them.
  const test_chain::built_block& payment_block()
  {
    chain.set_miner(them);
    while (chain.txs().chain_height() < 80)
      chain.next();
    const auto coins = chain.txs().spendable(them, chain.txs().chain_height(), test_chain::tx_builder::kind::ringct);
    EXPECT_FALSE(coins.empty());
    const std::uint64_t coin = coins[0]->amount;
    const auto tx = chain.txs().build_rct({coins[0]}, {{group.address, coin / 5, false}, {group.address, coin / 3, false}},
                                          coin / 100);
    EXPECT_TRUE(tx.additional_tx_keys.empty());
    test_chain::block_contents contents;
    contents.real_txs = {tx};
    return chain.next(contents);
  }

  tools::owned_output_list& transfers() { return test_view::transfers(*w); }
  auto& key_images() { return test_view::key_images(*w); }
};

TEST_F(multisig_scan, held_import_completes_the_key_images_it_covers)
{
  const auto& b = payment_block();
  const zazorededa::transaction& tx = b.txs.at(0).first;
  feed(b);
  ASSERT_EQ(2u, transfers().size());
  std::vector<crypto::public_key> keys;
  for (const auto& td : transfers())
  {
    EXPECT_TRUE(td.m_key_image_partial) << "received by a multisig wallet";
    EXPECT_FALSE(td.m_key_image_known);
    EXPECT_EQ(0u, key_images().count(td.m_key_image));
    keys.push_back(td.get_public_key());
  }

  // The import covers output 0 only; the nonce lists cover both.
  const std::vector<rct::key> nonces0 = {rct::skGen(), rct::skGen()}, nonces1 = {rct::skGen()};
  w->clear();
  w->add_subaddress_account("Primary account");
  test_view::rescan_info(*w) = {{group.record_of_b(keys[0])}};
  test_view::rescan_k(*w) = {nonces0, nonces1};
  feed(b);
  ASSERT_EQ(2u, transfers().size());

  const auto& full = transfers()[0];
  const auto model = group.model_image(zazorededa::get_tx_pub_key_from_extra(tx), full.m_internal_output_index);
  ASSERT_EQ(2u, model.size());
  EXPECT_EQ(model[0], hex(full.get_public_key()));
  EXPECT_EQ(model[1], hex(full.m_key_image)) << "(x + a + b + c) Hp(P): B's share a counted once";
  EXPECT_TRUE(full.m_key_image_known);
  EXPECT_FALSE(full.m_key_image_partial);
  EXPECT_FALSE(full.m_key_image_request);
  EXPECT_EQ(nonces0, full.m_multisig_k);
  ASSERT_EQ(1u, full.m_multisig_info.size());
  EXPECT_EQ(group.record_of_b(keys[0]).m_partial_key_images, full.m_multisig_info[0].m_partial_key_images);
  ASSERT_EQ(1u, key_images().count(full.m_key_image));
  EXPECT_EQ(0u, key_images().at(full.m_key_image));

  const auto& partial = transfers()[1];
  EXPECT_TRUE(partial.m_key_image_partial) << "beyond what the import covers";
  EXPECT_FALSE(partial.m_key_image_known);
  EXPECT_TRUE(partial.m_multisig_info.empty());
  EXPECT_TRUE(partial.m_multisig_k.empty());
  EXPECT_EQ(1u, key_images().size());
  // Only a completed refresh drops the held data.
  EXPECT_EQ(1u, test_view::rescan_info(*w).size());
  EXPECT_EQ(2u, test_view::rescan_k(*w).size());
}

TEST_F(multisig_scan, import_records_without_nonce_lists_are_refused_before_recording)
{
  const auto& b = payment_block();
  const zazorededa::transaction& tx = b.txs.at(0).first;
  tools::multisig_info record;
  record.m_partial_key_images = {group.partial(group.c, crypto::public_key{})};
  test_view::rescan_info(*w) = {{record}};

  // A transaction that pays the wallet nothing is not refused.
  feed(chain.next());
  EXPECT_TRUE(transfers().empty());

  log_capture logs("wallet.vivero2:ERROR");
  const crypto::hash id = zazorededa::get_transaction_hash(tx);
  try
  {
    w->process_new_transaction(id, tx, indices_of(tx, id), b.height, b.blk.major_version, 1789516800, false, false,
                               false, no_cache);
    FAIL() << "held records without nonce lists were accepted";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("NULL m_multisig_rescan_k")) << e.what();
  }
  EXPECT_TRUE(logs.has("m_multisig_rescan_k.empty() && !m_multisig_rescan_info.empty()"));
  EXPECT_TRUE(transfers().empty()) << "nothing recorded";
  EXPECT_TRUE(key_images().empty());
  EXPECT_EQ(0u, w->balance_all(false));
}

TEST_F(multisig_scan, import_steps_refuse_bad_indices_and_sizes)
{
  feed(payment_block());
  ASSERT_EQ(2u, transfers().size());
  const std::vector<std::vector<rct::key>> k2 = {{rct::skGen()}, {rct::skGen()}};
  const std::vector<std::vector<tools::multisig_info>> info2 = {
    {group.record_of_b(transfers()[0].get_public_key()), group.record_of_b(transfers()[1].get_public_key())}};
  struct refusal
  {
    std::size_t n;
    std::vector<std::vector<rct::key>> k;
    std::vector<std::vector<tools::multisig_info>> info;
    const char* text;
  };
  const refusal refusals[] = {
    {2, k2, info2, "Bad index in update_multisig_info"},
    {0, {k2[0]}, info2, "Mismatched sizes of multisig_k and info"},
    {1, k2, {info2[0], {info2[0][0]}}, "Bad pi size"},
  };
  for (const auto& r : refusals)
  {
    log_capture logs("wallet.vivero2:ERROR");
    try
    {
      w->update_multisig_rescan_info(r.k, r.info, r.n);
      ADD_FAILURE() << r.text << " not refused";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ(r.text, e.what());
    }
    EXPECT_TRUE(logs.has(std::string("wallet.vivero2|ERROR|") + r.text)) << r.text;
    EXPECT_FALSE(transfers()[r.n < 2 ? r.n : 1].m_key_image_known) << r.text;
  }
  EXPECT_THROW(w->get_multisig_composite_key_image(2), std::runtime_error);

  // Received under a key the account cannot derive with: the old image stays in the lookup.
  auto& td = transfers()[1];
  key_images()[td.m_key_image] = 1;
  const crypto::key_image old = td.m_key_image;
  const std::vector<std::uint8_t> extra = td.m_tx.extra();
  td.m_tx.edit([&](zazorededa::transaction_prefix& p) {
    p.extra.clear();
    zazorededa::add_tx_pub_key_to_extra(p, rct::rct2pk(rct::pkGen()));
  });
  EXPECT_THROW(w->update_multisig_rescan_info(k2, info2, 1), tools::error::wallet_internal_error);
  EXPECT_EQ(1u, key_images().count(old));
  EXPECT_EQ(old, td.m_key_image);
  EXPECT_TRUE(td.m_key_image_partial);
  td.m_tx.edit([&](zazorededa::transaction_prefix& p) { p.extra = extra; });

  // Applied directly, with the old image in the lookup replaced.
  w->update_multisig_rescan_info(k2, info2, 1);
  EXPECT_EQ(0u, key_images().count(old));
  EXPECT_EQ(1u, key_images().at(td.m_key_image));
  EXPECT_FALSE(td.m_key_image_partial);
  EXPECT_EQ(w->get_multisig_composite_key_image(1), td.m_key_image);
}

TEST_F(multisig_scan, dropped_import_data_leaves_no_nonce_in_freed_memory)
{
  // Nonces of a recognisable pattern, one list per output.
  std::vector<std::vector<rct::key>> lists(3);
  std::vector<std::string> needles;
  for (std::size_t i = 0; i < lists.size(); ++i)
  {
    rct::key k;
    for (std::size_t j = 0; j < 32; ++j)
      k.bytes[j] = static_cast<unsigned char>(0xa0 + i + j);
    lists[i] = {k, k};
    needles.emplace_back(reinterpret_cast<const char*>(k.bytes), 32);
  }
  const std::vector<std::vector<tools::multisig_info>> info = {{tools::multisig_info{}, tools::multisig_info{}}};

  // The check sees nonces that are released unwiped.
  auto plain = std::make_unique<std::vector<std::vector<rct::key>>>(lists);
  EXPECT_GT(freed_memory_check::during(needles, [&] { plain.reset(); }).holding, 0);

  test_view::rescan_k(*w) = lists;
  test_view::rescan_info(*w) = info;
  const auto r = freed_memory_check::during(needles, [&] { test_view::drop_held_import(*w); });
  EXPECT_GT(r.freed, 0);
  EXPECT_EQ(0, r.holding);
  EXPECT_TRUE(test_view::rescan_k(*w).empty());
  EXPECT_EQ(0u, test_view::rescan_k(*w).capacity());
  EXPECT_TRUE(test_view::rescan_info(*w).empty());
  EXPECT_EQ(0u, test_view::rescan_info(*w).capacity());
}

// A transaction with the given public keys in its extra and one output paid under pay_key.
zazorededa::transaction two_key_tx(const std::vector<crypto::public_key>& extra_keys, const crypto::secret_key& r,
                                   const zazorededa::account_public_address& to)
{
  zazorededa::transaction tx;
  tx.version = 2;
  for (const auto& k : extra_keys)
    zazorededa::add_tx_pub_key_to_extra(tx, k);
  crypto::key_derivation derivation;
  crypto::crypto_ops::generate_key_derivation(to.m_view_public_key, r, derivation);
  crypto::public_key key;
  crypto::crypto_ops::derive_public_key(derivation, 0, to.m_spend_public_key, key);
  crypto::view_tag tag;
  crypto::crypto_ops::derive_view_tag(derivation, 0, tag);
  zazorededa::tx_out out;
  zazorededa::set_tx_out(0, key, true, tag, out);
  tx.vout.push_back(out);
  return tx;
}

TEST_F(multisig_scan, transaction_key_of_a_received_output)
{
  const crypto::secret_key r = rct::rct2sk(rct::skGen());
  crypto::public_key R, junk1, junk2;
  crypto::crypto_ops::secret_key_to_public_key(r, R);
  junk1 = rct::rct2pk(rct::pkGen());
  junk2 = rct::rct2pk(rct::pkGen());
  const zazorededa::account_public_address elsewhere = other.address();
  struct key_case
  {
    const char* name;
    std::vector<crypto::public_key> extra;
    bool ours;
    crypto::public_key expected;
  };
  const key_case cases[] = {
    {"second key yields", {junk1, R}, true, R},
    {"first key yields", {R, junk1}, true, R},
    {"neither yields", {junk1, junk2}, true, junk1},
    {"one key, not ours", {junk2}, false, junk2},
  };
  for (const auto& c : cases)
  {
    tools::transfer_details td;
    td.m_tx = two_key_tx(c.extra, r, c.ours ? group.address : elsewhere);
    EXPECT_EQ(hex(c.expected), hex(w->get_tx_pub_key_from_received_outs(td))) << c.name;
  }
  tools::transfer_details none;
  none.m_tx = two_key_tx({}, r, group.address);
  try
  {
    w->get_tx_pub_key_from_received_outs(none);
    FAIL() << "no key in the extra";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("Public key wasn't found in the transaction extra"));
  }
}
} // namespace
