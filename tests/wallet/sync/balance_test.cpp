// Balances and unlock rules: owned outputs, pending outgoing transfers and pool payments
// put straight into the engine, the chain height set by the hash chain's size, the local
// clock injected; the daemon's network time comes from the scripted stand-in.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../support/test_view.h"
#include "../support/engine_support.h"
#include "../support/log_support.h"
#include "../support/rpc_client_rig.h"

namespace
{
using test_view = tools::vivero2::test_view;
using access = test_view;
using unlocked_map = std::map<std::uint32_t, tools::vivero2::unlocked_entry>;
constexpr std::uint64_t TIMESTAMP_FROM = 500000000;
// Local clock of the fixture: far past every timestamp lock used unless a case moves it.
constexpr std::time_t START_TIME = 1800000000;

crypto::hash tx_id_of(std::uint64_t n)
{
  crypto::hash h{};
  for (int i = 0; i < 8; ++i)
    h.data[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  h.data[31] = 1;
  return h;
}

struct balances : ::testing::Test
{
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine();
  std::time_t clock_now = START_TIME;

  void SetUp() override
  {
    w->set_subaddress_lookahead(4, 20);
    tools::vivero2::test_view::create(*w, "", orvik::wipeable_string("b"));
    w->add_subaddress_account("second");
    w->add_subaddress_account("third");
    w->set_offline(true);
    w->set_clock([this] { return clock_now; });
  }

  // An owned output of amount at (major, minor), received in the block at height.
  tools::transfer_details& receive(std::uint64_t amount, std::uint64_t height, std::uint64_t unlock_time = 0,
                                   zazorededa::subaddress_index index = {0, 0})
  {
    auto& ts = access::transfers(*w);
    ts.emplace_back();
    tools::transfer_details& td = ts.back();
    td.m_amount = amount;
    td.m_block_height = height;
    td.m_tx.edit([&](zazorededa::transaction_prefix& p) { p.unlock_time = unlock_time; });
    td.m_subaddr_index = index;
    td.m_txid = tx_id_of(ts.size());
    return td;
  }
  void height(std::uint64_t h) { access::set_chain_height(*w, h); }
  tools::unconfirmed_transfer_details& pending(std::uint32_t account, std::uint64_t change,
                                                tools::unconfirmed_transfer_details::state_t state =
                                                  tools::unconfirmed_transfer_details::pending)
  {
    auto& u = access::unconfirmed(*w)[tx_id_of(1000 + access::unconfirmed(*w).size())];
    u.m_subaddr_account = account;
    u.m_change = change;
    u.m_state = state;
    return u;
  }
  void pool_payment(std::uint64_t amount, zazorededa::subaddress_index index)
  {
    tools::pool_payment_details p;
    p.m_pd.m_amount = amount;
    p.m_pd.m_subaddr_index = index;
    p.m_pd.m_tx_hash = tx_id_of(2000 + access::pool_payments(*w).size());
    access::pool_payments(*w).emplace(p.m_pd.m_tx_hash, p);
  }
  zazorededa::tx_destination_entry dest(std::uint64_t amount, const zazorededa::account_public_address& addr)
  {
    zazorededa::tx_destination_entry d;
    d.amount = amount;
    d.addr = addr;
    return d;
  }
};

TEST_F(balances, unlock_rules_by_height_and_timestamp)
{
  struct row
  {
    const char* what;
    std::uint64_t unlock_time, block_height, chain_height;
    std::time_t local_clock;
    bool spendtime_open, transfer_open;
  } rows[] = {
    {"young output, one block short", 0, 100, 109, START_TIME, true, false},
    {"ten blocks on top", 0, 100, 110, START_TIME, true, true},
    {"height lock not reached", 1000, 100, 999, START_TIME, false, false},
    {"height lock reached", 1000, 100, 1000, START_TIME, true, true},
    {"height lock reached, output too young", 1000, 995, 1000, START_TIME, true, false},
    {"499999999 is still a height", 499999999, 0, 400000000, std::time_t(TIMESTAMP_FROM) * 3, false, false},
    {"500000000 is a timestamp", TIMESTAMP_FROM, 0, 20, std::time_t(TIMESTAMP_FROM), true, true},
    {"timestamp 60 s ahead opens", TIMESTAMP_FROM + 1000, 0, 20, std::time_t(TIMESTAMP_FROM + 940), true, true},
    {"timestamp 61 s ahead stays shut", TIMESTAMP_FROM + 1000, 0, 20, std::time_t(TIMESTAMP_FROM + 939), false, false},
    {"open timestamp, output too young", TIMESTAMP_FROM, 15, 20, std::time_t(TIMESTAMP_FROM), true, false},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.what);
    height(r.chain_height);
    clock_now = r.local_clock;
    EXPECT_EQ(r.spendtime_open, w->is_tx_spendtime_unlocked(r.unlock_time, r.block_height));
    EXPECT_EQ(r.transfer_open, w->is_transfer_unlocked(r.unlock_time, r.block_height));
    tools::transfer_details td;
    td.m_tx.edit([&](zazorededa::transaction_prefix& p) { p.unlock_time = r.unlock_time; });
    td.m_block_height = r.block_height;
    EXPECT_EQ(r.transfer_open, w->is_transfer_unlocked(td));
    // The block height takes no part in the spend-time test.
    EXPECT_EQ(r.spendtime_open, w->is_tx_spendtime_unlocked(r.unlock_time, 0));
    EXPECT_EQ(r.spendtime_open, w->is_tx_spendtime_unlocked(r.unlock_time, 1u << 30));
  }
}

TEST_F(balances, eighty_coinbases_at_height_81_unlock_up_to_height_21)
{
  std::uint64_t total = 0;
  std::map<std::uint64_t, std::uint64_t> amount_at;
  for (std::uint64_t h = 1; h <= 80; ++h)
  {
    amount_at[h] = 17592186044415ull - h * 12345678901ull;
    receive(amount_at[h], h, h + 60);
    total += amount_at[h];
  }
  auto unlocked_sum = [&](std::uint64_t up_to) {
    std::uint64_t s = 0;
    for (std::uint64_t h = 1; h <= up_to; ++h)
      s += amount_at[h];
    return s;
  };

  height(81);
  std::uint64_t blocks = 7, seconds = 7;
  EXPECT_EQ(total, w->balance(0, false));
  EXPECT_EQ(total, w->balance_all(true));
  EXPECT_EQ(unlocked_sum(21), w->unlocked_balance(0, false, &blocks, &seconds));
  EXPECT_EQ(59u, blocks) << "the top coinbase unlocks at 140";
  EXPECT_EQ(0u, seconds);
  EXPECT_EQ(unlocked_sum(21), w->unlocked_balance_all(false, &blocks, &seconds));
  EXPECT_EQ(59u, blocks);

  height(82);
  EXPECT_EQ(unlocked_sum(22), w->unlocked_balance(0, false, &blocks, &seconds));
  EXPECT_EQ(58u, blocks);
  EXPECT_EQ(total, w->balance(0, false));

  height(140);
  EXPECT_EQ(total, w->unlocked_balance(0, true, &blocks, &seconds));
  EXPECT_EQ(0u, blocks);
  EXPECT_EQ(0u, seconds);
}

TEST_F(balances, waits_of_locked_outputs)
{
  struct row
  {
    const char* what;
    std::uint64_t unlock_time, block_height, chain_height;
    std::uint64_t unlocked, blocks, seconds;
  } rows[] = {
    {"received at 100, H 105", 0, 100, 105, 0, 5, 0},
    {"received at 100, H 109", 0, 100, 109, 0, 1, 0},
    {"received at 100, H 110", 0, 100, 110, 77, 0, 0},
    {"height lock 1000 from 100, H 500", 1000, 100, 500, 0, 500, 0},
    {"height lock 1000 from 100, H 999", 1000, 100, 999, 0, 1, 0},
    {"height lock below the spendable age", 103, 100, 105, 0, 5, 0},
    {"timestamp an hour ahead, old output", START_TIME + 3600, 100, 200, 0, 0, 3600},
    {"timestamp an hour ahead, young output", START_TIME + 3600, 100, 104, 0, 6, 3600},
    // Opened by the 60 s allowance while the seconds use the clock without it.
    {"timestamp 30 s ahead", START_TIME + 30, 100, 200, 77, 0, 0},
    {"timestamp passed, young output", START_TIME - 5, 100, 101, 0, 9, 0},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.what);
    access::transfers(*w).clear();
    receive(77, r.block_height, r.unlock_time, {1, 4});
    height(r.chain_height);
    const unlocked_map m = w->unlocked_balance_per_subaddress(1, false);
    ASSERT_EQ(1u, m.size());
    ASSERT_EQ(1u, m.count(4));
    EXPECT_EQ(r.unlocked, m.at(4).first);
    EXPECT_EQ(r.blocks, m.at(4).second.first);
    EXPECT_EQ(r.seconds, m.at(4).second.second);
    std::uint64_t blocks = 99, seconds = 99;
    EXPECT_EQ(r.unlocked, w->unlocked_balance(1, false, &blocks, &seconds));
    EXPECT_EQ(r.blocks, blocks);
    EXPECT_EQ(r.seconds, seconds);
    EXPECT_EQ(77u, w->balance(1, false));
    EXPECT_TRUE(w->unlocked_balance_per_subaddress(0, false).empty());
  }
}

TEST_F(balances, per_subaddress_entries_merge_amounts_and_keep_the_longest_waits)
{
  height(1000);
  receive(5, 100, 0, {0, 2});                    // unlocked
  receive(7, 995, 0, {0, 2});                    // 5 blocks
  receive(11, 100, START_TIME + 50000, {0, 2});  // 50000 s
  receive(13, 999, 0, {0, 2});                   // 9 blocks
  receive(17, 100, 0, {0, 9});
  receive(19, 100, 0, {1, 2});
  const unlocked_map m = w->unlocked_balance_per_subaddress(0, true);
  ASSERT_EQ((std::vector<std::uint32_t>{2, 9}), (std::vector<std::uint32_t>{m.begin()->first, m.rbegin()->first}));
  ASSERT_EQ(2u, m.size());
  EXPECT_EQ(5u, m.at(2).first);
  EXPECT_EQ(9u, m.at(2).second.first);
  EXPECT_EQ(50000u, m.at(2).second.second);
  EXPECT_EQ((tools::vivero2::unlocked_entry{17, {0, 0}}), m.at(9));
  const std::map<std::uint32_t, std::uint64_t> b = w->balance_per_subaddress(0, true);
  EXPECT_EQ((std::map<std::uint32_t, std::uint64_t>{{2, 36}, {9, 17}}), b);
  EXPECT_EQ(53u, w->balance(0, true));
  EXPECT_EQ(72u, w->balance_all(true));

  // Across accounts the whole-wallet waits are the largest any account reported.
  receive(23, 990, START_TIME + 70000, {2, 0});
  std::uint64_t blocks = 0, seconds = 0;
  EXPECT_EQ(5u + 17u + 19u, w->unlocked_balance_all(false, &blocks, &seconds));
  EXPECT_EQ(9u, blocks);
  EXPECT_EQ(70000u, seconds);
  EXPECT_EQ(5u + 17u + 19u, w->unlocked_balance_all(false, nullptr, nullptr));
  EXPECT_EQ(5u + 17u + 19u, w->unlocked_balance_all(false, &blocks, nullptr));
  EXPECT_EQ(9u, blocks);
}

TEST_F(balances, spent_and_frozen_outputs)
{
  height(1000);
  receive(1, 10, 0, {0, 0});                      // unspent
  receive(2, 10, 0, {0, 0}).m_spent = true;       // spend still in the pool
  auto& mined = receive(4, 10, 0, {0, 0});
  mined.m_spent = true;
  mined.m_spent_height = 500;
  receive(8, 10, 0, {0, 0}).m_frozen = true;
  // A spent height without the flag is not a spend.
  receive(16, 10, 0, {0, 0}).m_spent_height = 600;

  EXPECT_EQ(1u + 16u, w->balance(0, false));
  EXPECT_EQ(1u + 2u + 16u, w->balance(0, true));
  EXPECT_EQ(1u + 16u, w->unlocked_balance(0, false));
  EXPECT_EQ(1u + 2u + 16u, w->unlocked_balance(0, true));
  EXPECT_EQ(1u + 16u, w->balance_all(false));
  EXPECT_EQ(1u + 2u + 16u, w->unlocked_balance_all(true));
}

TEST_F(balances, pending_transfers_and_pool_payments_only_in_the_non_strict_balance)
{
  using state = tools::unconfirmed_transfer_details;
  height(1000);
  receive(1000, 10, 0, {1, 0});

  pending(1, 5);
  pending(1, 300, state::failed);
  auto& to_self = pending(1, 0, state::pending_in_pool);
  to_self.m_dests.push_back(dest(40, w->get_subaddress({1, 3})));
  to_self.m_dests.push_back(dest(50, w->get_subaddress({0, 6})));  // ours, another account
  zazorededa::account_base stranger;
  stranger.generate();
  to_self.m_dests.push_back(dest(60, stranger.get_keys().m_account_address));
  pending(2, 0);

  pool_payment(700, {0, 3});
  pool_payment(800, {1, 3});

  using amounts = std::map<std::uint32_t, std::uint64_t>;
  EXPECT_EQ((amounts{{0, 1005}, {3, 840}}), w->balance_per_subaddress(1, false));
  EXPECT_EQ((amounts{{0, 1000}}), w->balance_per_subaddress(1, true));
  EXPECT_EQ((amounts{{3, 700}}), w->balance_per_subaddress(0, false));
  EXPECT_TRUE(w->balance_per_subaddress(0, true).empty());
  // Change 0 still makes the entry of the main address.
  EXPECT_EQ((amounts{{0, 0}}), w->balance_per_subaddress(2, false));
  EXPECT_TRUE(w->balance_per_subaddress(2, true).empty());
  EXPECT_EQ(1845u, w->balance(1, false));
  EXPECT_EQ(1000u + 840u + 5u + 700u, w->balance_all(false));
  EXPECT_EQ(1000u, w->balance_all(true));

  // Never in the unlocked balance, whatever the flag.
  for (bool strict : {false, true})
  {
    const unlocked_map m = w->unlocked_balance_per_subaddress(1, strict);
    EXPECT_EQ((unlocked_map{{0, {1000, {0, 0}}}}), m);
    EXPECT_TRUE(w->unlocked_balance_per_subaddress(0, strict).empty());
    EXPECT_EQ(1000u, w->unlocked_balance_all(strict));
  }
}

TEST_F(balances, a_wallet_without_accounts_and_light_wallet_figures)
{
  height(1000);
  receive(9, 10);
  access::labels(*w).clear();
  std::uint64_t blocks = 5, seconds = 5;
  EXPECT_EQ(0u, w->balance_all(false));
  EXPECT_EQ(0u, w->unlocked_balance_all(false, &blocks, &seconds));
  EXPECT_EQ(0u, blocks);
  EXPECT_EQ(0u, seconds);

  // Figures on an engine without the mode are not its balance: its owned output is.
  access::light_wallet(*w, 123456, 7890);
  EXPECT_EQ(9u, w->balance(0, false));
  EXPECT_EQ(9u, w->unlocked_balance(0, false));

  // An engine in light-wallet mode answers the server's figures.
  w = engine_test::make_engine(zazorededa::MAINNET, 1, false, true);
  SetUp();
  height(1000);
  receive(1, 999);
  receive(9, 10);
  access::light_wallet(*w, 123456, 7890);
  for (std::uint32_t account : {0u, 1u, 40u})
  {
    blocks = seconds = 5;
    EXPECT_EQ(123456u, w->balance(account, false));
    EXPECT_EQ(7890u, w->unlocked_balance(account, true, &blocks, &seconds));
    EXPECT_EQ(0u, blocks);
    EXPECT_EQ(0u, seconds);
  }
}

TEST_F(balances, nothing_changes_in_the_records)
{
  height(1000);
  receive(3, 995, START_TIME + 10, {0, 1}).m_spent = true;
  receive(4, 10, 0, {0, 1});
  pending(0, 5);
  pool_payment(6, {0, 2});
  const auto before_transfers = access::transfers(*w).size();
  const auto labels_before = access::labels(*w);
  w->balance_all(false);
  w->unlocked_balance_all(false);
  w->unlocked_balance_per_subaddress(0, true);
  EXPECT_EQ(before_transfers, access::transfers(*w).size());
  EXPECT_TRUE(access::transfers(*w)[0].m_spent);
  EXPECT_EQ(0u, access::transfers(*w)[0].m_spent_height);
  EXPECT_EQ(1u, access::unconfirmed(*w).size());
  EXPECT_EQ(1u, access::pool_payments(*w).size());
  EXPECT_EQ(labels_before, access::labels(*w));
}

TEST_F(balances, partial_key_images_count_only_in_a_multisig_wallet)
{
  receive(1, 10).m_key_image_partial = false;
  EXPECT_FALSE(w->has_multisig_partial_key_images());
  receive(2, 10).m_key_image_partial = true;
  EXPECT_FALSE(w->has_multisig_partial_key_images());
  access::set_multisig(*w, true);
  EXPECT_TRUE(w->has_multisig_partial_key_images());
  access::transfers(*w).back().m_key_image_partial = false;
  EXPECT_FALSE(w->has_multisig_partial_key_images());
}

// ---------------------------------------------------------------- the daemon's time

using rpc_client_test::plain;

struct balances_on_standin : ::testing::Test
{
  std::unique_ptr<daemon_standin::standin_server> server{new daemon_standin::standin_server({}, {})};
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine();
  std::time_t clock_now = START_TIME;

  void SetUp() override
  {
    std::string error;
    ASSERT_TRUE(server->start(error)) << error;
    w->set_subaddress_lookahead(2, 5);
    tools::vivero2::test_view::create(*w, "", orvik::wipeable_string("b"));
    w->set_clock([this] { return clock_now; });
    ASSERT_TRUE(w->init("127.0.0.1:" + std::to_string(server->port()), boost::none, "", 0, true, plain));
  }
  void daemon_time(std::uint64_t t)
  {
    server->script().add_method_reply("get_info", rpc_client_test::reply({{"adjusted_time", t}, {"height", std::uint64_t(50)}}));
  }
  std::size_t info_calls() const
  {
    std::size_t n = 0;
    for (const auto& r : server->requests())
      if (r.target == "/json_rpc" && r.body.find("get_info") != std::string::npos)
        ++n;
    return n;
  }
};

TEST_F(balances_on_standin, a_timestamp_lock_opens_by_the_daemons_time)
{
  const std::uint64_t u = 2000000000;
  daemon_time(u - 60);
  EXPECT_EQ(u - 60, w->get_daemon_adjusted_time());
  EXPECT_TRUE(w->is_tx_spendtime_unlocked(u, 0)) << "local clock far behind, daemon's time counts";
  EXPECT_FALSE(w->is_tx_spendtime_unlocked(u + 1, 0));
}

TEST_F(balances_on_standin, the_lock_is_asked_of_the_daemon_even_for_a_young_output)
{
  daemon_time(START_TIME);
  test_view::set_chain_height(*w, 20);
  EXPECT_EQ(0u, info_calls());
  EXPECT_FALSE(w->is_transfer_unlocked(START_TIME, 15));
  EXPECT_EQ(1u, info_calls());
}

TEST_F(balances_on_standin, without_the_daemon_the_local_clock_decides)
{
  log_test::capture log("wallet.vivero2:ERROR");
  w->set_offline(true);
  try
  {
    w->get_daemon_adjusted_time();
    ADD_FAILURE() << "no throw";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_STREQ("Invalid adjusted time from daemon", e.what());
  }
  EXPECT_TRUE(log.has("result. THROW EXCEPTION: error::wallet_internal_error")) << log.text();
  clock_now = std::time_t(TIMESTAMP_FROM + 1000 - 60);
  EXPECT_TRUE(w->is_tx_spendtime_unlocked(TIMESTAMP_FROM + 1000, 0));
  clock_now -= 1;
  EXPECT_FALSE(w->is_tx_spendtime_unlocked(TIMESTAMP_FROM + 1000, 0));

  // A daemon that cannot be reached: the same fallback, and the balances still answer.
  auto gone = engine_test::make_engine();
  tools::vivero2::test_view::create(*gone, "", orvik::wipeable_string("c"));
  std::time_t t = START_TIME;
  gone->set_clock([&t] { return t; });
  ASSERT_TRUE(gone->init("127.0.0.1:1", boost::none, "", 0, true, plain));
  EXPECT_THROW(gone->get_daemon_adjusted_time(), std::exception);
  EXPECT_TRUE(gone->is_tx_spendtime_unlocked(START_TIME + 60, 0));
  EXPECT_FALSE(gone->is_tx_spendtime_unlocked(START_TIME + 61, 0));
  test_view::set_chain_height(*gone, 100);
  auto& ts = test_view::transfers(*gone);
  ts.emplace_back();
  ts.back().m_amount = 5;
  ts.back().m_tx.edit([&](zazorededa::transaction_prefix& p) { p.unlock_time = START_TIME + 3600; });
  std::uint64_t blocks = 1, seconds = 1;
  EXPECT_EQ(0u, gone->unlocked_balance_all(false, &blocks, &seconds));
  EXPECT_EQ(0u, blocks);
  EXPECT_EQ(3600u, seconds);
  EXPECT_EQ(5u, gone->balance_all(false));
}
} // namespace
