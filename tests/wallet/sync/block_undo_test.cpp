// A block that fails midway is taken back: blocks whose last transaction is refused after
// the earlier ones received outputs, marked spends, recorded payments, grew the subaddress
// table, moved a pending transaction to the confirmed ones or added background records.
// After each failure the cache body is the same, byte for byte, as before the block; the
// retry then leaves the wallet exactly as a twin wallet that never saw the failure.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "manual_chain_clock.h"
#include "scan_support.h"
#include "test_chain_builder.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using test_view = tools::vivero2::test_view;
using zazorededa::subaddress_index;

namespace
{
class failing_block_rollback : public ::testing::Test
{
public:
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  test_chain::builder chain{clock, 43};
  test_chain::test_account mine = test_chain::test_account::from_seed(511);
  test_chain::test_account other = test_chain::test_account::from_seed(512);
  std::size_t me = 0, them = 0;
  files_test::temp_dir dir;
  // The wallet that meets each failure, and its twin that gets only the good blocks.
  std::unique_ptr<tools::vivero2> w, twin;

  void SetUp() override
  {
    me = chain.txs().add_account(mine);
    them = chain.txs().add_account(other);
    w = open_wallet("failing");
    twin = open_wallet("twin");
    chain.genesis();
  }

  std::unique_ptr<tools::vivero2> open_wallet(const std::string& name)
  {
    auto wallet = engine_test::make_engine(zazorededa::TESTNET);
    wallet->m_ask_password = tools::vivero2::prompt_never;
    tools::vivero2::test_view::create_from_keys(*wallet, dir.path + "/" + name, "pw", mine.address(),
                                                 mine.keys.m_spend_secret_key, mine.keys.m_view_secret_key, true);
    // The one record that differs between the two: drawn per wallet.
    wallet->set_rpc_client_secret_key(mine.keys.m_view_secret_key);
    test_view::track_uses(*wallet) = true;
    return wallet;
  }

  struct block_input
  {
    tools::vivero2::parsed_block parsed;
    zazorededa::block_complete_entry entry;
    std::uint64_t height = 0;
  };

  block_input input_of(const test_chain::built_block& b)
  {
    block_input in;
    in.height = b.height;
    in.parsed.block = b.blk;
    in.parsed.hash = b.hash;
    in.entry.block = b.blob;
    const crypto::hash miner_id = zazorededa::get_transaction_hash(b.blk.miner_tx);
    zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::tx_output_indices miner_list;
    miner_list.indices = chain.txs().global_indices_of(b.blk.miner_tx, miner_id);
    in.parsed.o_indices.indices.push_back(miner_list);
    for (std::size_t k = 0; k < b.txs.size(); ++k)
    {
      in.entry.txs.emplace_back(b.txs[k].second, crypto::hash{});
      in.parsed.txes.push_back(b.txs[k].first);
      zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::tx_output_indices list;
      list.indices = chain.txs().global_indices_of(b.txs[k].first, b.blk.tx_hashes[k]);
      in.parsed.o_indices.indices.push_back(list);
    }
    return in;
  }

  static void process(tools::vivero2& wallet, const block_input& in, const std::vector<tools::vivero2::tx_cache_data>& prepared)
  {
    auto tracker = test_view::output_tracker(wallet);
    test_view::process_block(wallet, in.parsed, in.entry, in.height, prepared, tracker.get());
  }

  // Both wallets take the block; nothing fails.
  void feed_both(const test_chain::built_block& b)
  {
    const block_input in = input_of(b);
    const std::vector<tools::vivero2::tx_cache_data> plain(b.txs.size() + 1);
    process(*w, in, plain);
    process(*twin, in, plain);
  }

  void mine_to(std::size_t account, std::size_t n)
  {
    chain.set_miner(account);
    for (std::size_t i = 0; i < n; ++i)
      feed_both(chain.next());
  }

  std::vector<const test_chain::owned_output*> coins_of(std::size_t account)
  {
    return chain.txs().spendable(account, chain.txs().chain_height(), test_chain::tx_builder::kind::ringct);
  }

  // A transfer between two strangers to the wallet, refused by the wallet through prepared
  // data that names another transaction key.
  test_chain::signed_transaction refused_tail()
  {
    const auto coins = coins_of(them);
    return chain.txs().build_rct({coins.back()}, {{other.address(), coins.back()->amount / 3}}, 40000000);
  }
};

struct failing_block_case
{
  const char* what;
  // Builds the transactions that change the wallet before the refused one.
  std::function<std::vector<test_chain::signed_transaction>(failing_block_rollback&)> good;
  // Runs on both wallets before the block (a pool entry, background syncing).
  std::function<void(failing_block_rollback&, tools::vivero2&)> before = nullptr;
  std::function<void(tools::vivero2&)> after = nullptr;
  // What the retried block must have changed, from the body before it.
  std::function<void(tools::vivero2&)> check = nullptr;
};

TEST_F(failing_block_rollback, a_failing_block_leaves_the_cache_as_it_was)
{
  mine_to(me, 4);
  mine_to(them, 80 - chain.txs().chain_height());
  ASSERT_GE(coins_of(me).size(), 4u);
  const std::size_t owned_before_cases = test_view::transfers(*w).size();

  std::vector<test_chain::signed_transaction> pending;
  const failing_block_case cases[] = {
    {"outputs added",
     [](failing_block_rollback& t) {
       const auto coins = t.coins_of(t.them);
       return std::vector<test_chain::signed_transaction>{t.chain.txs().build_rct(
         {coins[0]}, {{t.mine.address(), coins[0]->amount / 4}, {t.mine.address(), coins[0]->amount / 5}}, 40000000)};
     }},
    {"a spend marked and its change received",
     [](failing_block_rollback& t) {
       const auto coins = t.coins_of(t.me);
       return std::vector<test_chain::signed_transaction>{
         t.chain.txs().build_rct({coins[0]}, {{t.other.address(), coins[0]->amount / 2}}, 40000000)};
     }},
    {"payments to subaddresses past the lookahead: new accounts and labels",
     [](failing_block_rollback& t) {
       const auto coins = t.coins_of(t.them);
       const std::uint64_t part = coins[0]->amount / 8;
       return std::vector<test_chain::signed_transaction>{t.chain.txs().build_rct(
         {coins[0]},
         {{t.w->get_subaddress({0, 199}), part, true},
          {t.w->get_subaddress({2, 7}), part, true},
          {t.w->get_subaddress({0, 3}), part, true}},
         40000000)};
     },
     nullptr, nullptr,
     [](tools::vivero2& w) {
       EXPECT_EQ(3u, w.get_num_subaddress_accounts());
       EXPECT_EQ(200u, w.get_num_subaddresses(0));
     }},
    {"a pending transaction moved to the confirmed ones",
     [&pending](failing_block_rollback&) { return pending; },
     [&pending](failing_block_rollback& t, tools::vivero2& wallet) {
       if (pending.empty())
       {
         const auto coins = t.coins_of(t.me);
         pending.push_back(t.chain.txs().build_rct({coins[0]}, {{t.other.address(), coins[0]->amount / 3}}, 40000000));
       }
       wallet.process_new_transaction(pending[0].hash, pending[0].tx, {}, 0, 0, 0, false, true, false,
                                      tools::vivero2::tx_cache_data{});
       ASSERT_EQ(1u, test_view::unconfirmed(wallet).count(pending[0].hash));
     },
     nullptr,
     [&pending](tools::vivero2& w) {
       EXPECT_EQ(0u, test_view::unconfirmed(w).count(pending[0].hash));
       EXPECT_EQ(1u, test_view::confirmed(w).count(pending[0].hash));
     }},
    {"background records while background syncing",
     [](failing_block_rollback& t) {
       const auto coins = t.coins_of(t.them);
       return std::vector<test_chain::signed_transaction>{
         t.chain.txs().build_rct({coins[0]}, {{t.mine.address(), coins[0]->amount / 6}}, 40000000)};
     },
     [](failing_block_rollback&, tools::vivero2& wallet) { test_view::background_syncing(wallet) = true; },
     [](tools::vivero2& wallet) { test_view::background_syncing(wallet) = false; },
     [](tools::vivero2& w) { EXPECT_EQ(1u, test_view::background_state(w).txs.size()); }},
    {"many outputs and payments in two transactions: the hashed records grow their buckets",
     [](failing_block_rollback& t) {
       const auto coins = t.coins_of(t.them);
       std::vector<test_chain::signed_transaction> txs;
       for (std::size_t n = 0; n < 2; ++n)
       {
         std::vector<test_chain::destination> dests;
         const std::uint64_t part = coins[n]->amount / 16;
         for (std::uint32_t k = 0; k < 7; ++k)
           dests.push_back({t.w->get_subaddress({0, 20 + 10 * static_cast<std::uint32_t>(n) + k}), part, true});
         txs.push_back(t.chain.txs().build_rct({coins[n]}, dests, 40000000));
       }
       return txs;
     }},
  };

  bool rehashed = false, kept_buckets = false;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    if (c.before)
    {
      c.before(*this, *w);
      c.before(*this, *twin);
    }
    std::vector<test_chain::signed_transaction> txs = c.good(*this);
    txs.push_back(refused_tail());
    const std::size_t refused = txs.size() - 1;
    const crypto::hash refused_id = txs.back().hash;
    chain.set_miner(them);
    test_chain::block_contents contents;
    contents.real_txs = txs;
    const auto& b = chain.next(contents);
    const block_input in = input_of(b);
    ASSERT_EQ(refused_id, in.parsed.block.tx_hashes[refused]);

    // The refused transaction's prepared data names a transaction key it does not carry.
    std::vector<tools::vivero2::tx_cache_data> prepared(txs.size() + 1);
    prepared[refused + 1].primary.resize(1);
    prepared[refused + 1].primary[0].pkey = mine.address().m_view_public_key;
    prepared[refused + 1].primary[0].received.resize(in.parsed.txes[refused].vout.size());

    const std::string body_before = test_view::cache_body(*w);
    const std::size_t key_image_buckets = test_view::key_images(*w).bucket_count();
    const auto tracker = test_view::output_tracker(*w);
    EXPECT_THROW(test_view::process_block(*w, in.parsed, in.entry, in.height, prepared, tracker.get()),
                 tools::error::wallet_internal_error);
    EXPECT_FALSE(test_view::undo_log_open(*w));
    const std::string body_after = test_view::cache_body(*w);
    EXPECT_TRUE(body_before == body_after) << "the cache body changed: " << body_before.size() << " bytes before, "
                                           << body_after.size() << " after";
    // The tracker the refresh goes on with names only the outputs still owned.
    EXPECT_TRUE(*tracker == *test_view::output_tracker(*w));

    // The retry goes through and ends where the twin, which never failed, ends.
    const std::vector<tools::vivero2::tx_cache_data> plain(txs.size() + 1);
    process(*w, in, plain);
    process(*twin, in, plain);
    if (c.after)
    {
      c.after(*w);
      c.after(*twin);
    }
    const std::string body_retried = test_view::cache_body(*w);
    EXPECT_FALSE(body_retried == body_before) << "the block changed nothing: it tested no rollback";
    EXPECT_TRUE(body_retried == test_view::cache_body(*twin)) << "the retried wallet differs from its twin";
    if (c.check)
      c.check(*w);
    (test_view::key_images(*w).bucket_count() != key_image_buckets ? rehashed : kept_buckets) = true;
  }
  EXPECT_TRUE(rehashed) << "no case grew the key image buckets";
  EXPECT_TRUE(kept_buckets) << "every case grew the key image buckets";
  EXPECT_GT(test_view::transfers(*w).size(), owned_before_cases + 10);
}
} // namespace
