// Transaction processing over a test chain of real coinbases and signed type-6
// transactions: receipts at subaddresses, the refresh types, spends found by key image,
// outgoing and payment records, repeated output keys, and refusals that record nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "manual_chain_clock.h"
#include "ringct/rctOps.h"
#include "scan_support.h"
#include "test_chain_builder.h"
#include "wallet/engine/keys_unlocker.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "test_paths.h"

using test_view = tools::vivero2::test_view;
using zazorededa::subaddress_index;

namespace
{
struct received_event
{
  std::uint64_t height;
  crypto::hash txid;
  std::uint64_t amount;
  std::uint64_t burnt;
  subaddress_index index;
  bool is_change;
};

struct recorder : tools::i_vivero2_callback
{
  std::vector<received_event> received;
  std::vector<std::pair<crypto::hash, std::uint64_t>> spent;
  std::vector<std::pair<crypto::hash, std::uint64_t>> unconfirmed;
  std::vector<crypto::hash> skipped;
  std::vector<std::string> password_reasons;
  boost::optional<orvik::wipeable_string> password;

  void on_money_received(std::uint64_t height, const crypto::hash& txid, const zazorededa::transaction&,
                         std::uint64_t amount, std::uint64_t burnt, const subaddress_index& index, bool is_change,
                         std::uint64_t) override
  {
    received.push_back({height, txid, amount, burnt, index, is_change});
  }
  void on_money_spent(std::uint64_t, const crypto::hash& txid, const zazorededa::transaction&, std::uint64_t amount,
                      const zazorededa::transaction&, const subaddress_index&) override
  {
    spent.emplace_back(txid, amount);
  }
  void on_unconfirmed_money_received(std::uint64_t, const crypto::hash& txid, const zazorededa::transaction&,
                                     std::uint64_t amount, const subaddress_index&) override
  {
    unconfirmed.emplace_back(txid, amount);
  }
  void on_skip_transaction(std::uint64_t, const crypto::hash& txid, const zazorededa::transaction&) override
  {
    skipped.push_back(txid);
  }
  boost::optional<orvik::wipeable_string> on_get_password(const char* reason) override
  {
    password_reasons.push_back(reason);
    return password;
  }
};

class scan_chain : public ::testing::Test
{
protected:
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  test_chain::builder chain{clock, 41};
  test_chain::test_account mine = test_chain::test_account::from_seed(501);
  test_chain::test_account other = test_chain::test_account::from_seed(502);
  std::size_t me = 0, them = 0;
  files_test::temp_dir dir;
  std::unique_ptr<tools::vivero2> w;
  recorder events;
  const tools::vivero2::tx_cache_data no_cache{};

  void SetUp() override { open_wallet(tools::vivero2::prompt_never); }

  void open_wallet(tools::vivero2::password_prompt_mode ask)
  {
    me = chain.txs().add_account(mine);
    them = chain.txs().add_account(other);
    w = engine_test::make_engine(zazorededa::TESTNET);
    w->m_ask_password = ask;
    tools::vivero2::test_view::create_from_keys(*w, dir.path + "/wallet", "pw", mine.address(),
                                                 mine.keys.m_spend_secret_key, mine.keys.m_view_secret_key, true);
    w->callback(&events);
    chain.genesis();
  }

  // An empty wallet of the same keys again.
  void start_over()
  {
    w->clear();
    tools::vivero2::test_view::add_primary_account(*w, true);
  }

  std::vector<std::uint64_t> indices_of(const zazorededa::transaction& tx, const crypto::hash& id)
  {
    return chain.txs().global_indices_of(tx, id);
  }

  void process(const zazorededa::transaction& tx, const crypto::hash& id, std::uint64_t height, bool miner,
               std::uint8_t version = 16, bool pool = false)
  {
    w->process_new_transaction(id, tx, pool ? std::vector<std::uint64_t>{} : indices_of(tx, id), pool ? 0 : height,
                               pool ? 0 : version, 1789516800 + height, miner, pool, false, no_cache);
  }

  void feed(const test_chain::built_block& b)
  {
    process(b.blk.miner_tx, zazorededa::get_transaction_hash(b.blk.miner_tx), b.height, true, b.blk.major_version);
    for (const auto& t : b.txs)
      process(t.first, zazorededa::get_transaction_hash(t.first), b.height, false, b.blk.major_version);
  }

  void mine_to(std::size_t account, std::size_t n)
  {
    chain.set_miner(account);
    for (std::size_t i = 0; i < n; ++i)
      feed(chain.next());
  }

  const test_chain::built_block& mine_with(std::vector<test_chain::signed_transaction> txs, bool fed = true)
  {
    chain.set_miner(them);
    test_chain::block_contents contents;
    contents.real_txs = std::move(txs);
    const auto& b = chain.next(contents);
    if (fed)
      feed(b);
    return b;
  }

  // Coinbases unlock after 60 blocks: mine to the other account until enough outputs
  // are old enough to spend and to serve as ring members.
  void ripen(std::uint64_t height = 80)
  {
    if (chain.txs().chain_height() < height)
      mine_to(them, height - chain.txs().chain_height());
  }

  std::vector<const test_chain::owned_output*> coins_of(std::size_t account)
  {
    return chain.txs().spendable(account, chain.txs().chain_height(), test_chain::tx_builder::kind::ringct);
  }

  const tools::owned_output_list& transfers() { return test_view::transfers(*w); }
};

TEST_F(scan_chain, coinbases_become_owned_outputs)
{
  mine_to(me, 4);
  const auto& owned = chain.txs().owned();
  ASSERT_EQ(4u, transfers().size());
  ASSERT_EQ(4u, events.received.size());
  std::size_t k = 0;
  for (const auto& o : owned)
  {
    if (o.account != me)
      continue;
    const auto& td = transfers()[k];
    EXPECT_EQ(o.amount, td.amount());
    EXPECT_EQ(o.key_image, td.m_key_image);
    EXPECT_TRUE(td.m_key_image_known);
    EXPECT_EQ(o.global_index, td.m_global_output_index);
    EXPECT_EQ(o.height, td.m_block_height);
    EXPECT_EQ(o.tx_hash, td.m_txid);
    EXPECT_EQ(o.key, td.get_public_key());
    EXPECT_TRUE(td.m_rct) << "a version-2 coinbase counts as RingCT";
    EXPECT_EQ(rct::identity(), td.m_mask);
    EXPECT_FALSE(td.m_spent);
    EXPECT_EQ(k, test_view::key_images(*w).at(o.key_image));
    EXPECT_EQ(k, test_view::pub_keys(*w).at(o.key));
    EXPECT_EQ(o.amount, events.received[k].amount);
    EXPECT_EQ(0u, events.received[k].burnt);
    EXPECT_FALSE(events.received[k].is_change);
    ++k;
  }
  ASSERT_EQ(4u, test_view::payments(*w).size());
  for (const auto& p : test_view::payments(*w))
  {
    EXPECT_EQ(crypto::null_hash, p.first);
    EXPECT_TRUE(p.second.m_coinbase);
    EXPECT_EQ(0u, p.second.m_fee);
    EXPECT_EQ(std::vector<std::uint64_t>{p.second.m_amount}, p.second.m_amounts);
  }
}

TEST_F(scan_chain, refresh_types)
{
  struct refresh_case
  {
    tools::vivero2::RefreshType type;
    std::size_t found;
  };
  const refresh_case cases[] = {
    {tools::vivero2::scan_all_outputs, 2},
    {tools::vivero2::scan_coinbase_optimized, 2},
    {tools::vivero2::scan_without_coinbase, 0},
  };
  chain.set_miner(me);
  const auto b1 = chain.next();
  const auto b2 = chain.next();
  for (const auto& c : cases)
  {
    start_over();
    w->m_refresh_type = c.type;
    feed(b1);
    feed(b2);
    EXPECT_EQ(c.found, transfers().size()) << c.type;
  }
}

// A version-1 miner transaction paying the given addresses in order, clear amounts.
zazorededa::transaction handmade_miner_tx(const std::vector<zazorededa::account_public_address>& payees,
                                          std::uint64_t amount)
{
  zazorededa::transaction tx;
  tx.version = 1;
  tx.unlock_time = 61;
  zazorededa::txin_gen gen;
  gen.height = 1;
  tx.vin.push_back(gen);
  zazorededa::keypair r;
  crypto::generate_keys(r.pub, r.sec);
  zazorededa::add_tx_pub_key_to_extra(tx, r.pub);
  for (std::size_t i = 0; i < payees.size(); ++i)
  {
    crypto::key_derivation derivation;
    crypto::generate_key_derivation(payees[i].m_view_public_key, r.sec, derivation);
    crypto::public_key key;
    crypto::derive_public_key(derivation, i, payees[i].m_spend_public_key, key);
    crypto::view_tag tag;
    crypto::derive_view_tag(derivation, i, tag);
    zazorededa::tx_out out;
    zazorededa::set_tx_out(amount, key, true, tag, out);
    tx.vout.push_back(out);
  }
  return tx;
}

TEST_F(scan_chain, optimize_coinbase_version_1_checks_first_output_only)
{
  // The first output is not ours: the rest is not looked at under optimize-coinbase, and
  // is found under full.
  const zazorededa::transaction tx = handmade_miner_tx({other.address(), mine.address()}, 7000000);
  const std::vector<std::uint64_t> indices(tx.vout.size(), 7);
  crypto::hash id{};
  id.data[0] = 1;
  w->m_refresh_type = tools::vivero2::scan_coinbase_optimized;
  w->process_new_transaction(id, tx, indices, 1, 16, 1, true, false, false, no_cache);
  EXPECT_EQ(0u, transfers().size());
  w->m_refresh_type = tools::vivero2::scan_all_outputs;
  w->process_new_transaction(id, tx, indices, 1, 16, 1, true, false, false, no_cache);
  ASSERT_EQ(1u, transfers().size());
  EXPECT_EQ(1u, transfers()[0].m_internal_output_index);
  EXPECT_EQ(7000000u, transfers()[0].amount());
  EXPECT_FALSE(transfers()[0].m_rct) << "a version-1 coinbase keeps clear amounts";
  // Ours first: every output is checked.
  start_over();
  w->m_refresh_type = tools::vivero2::scan_coinbase_optimized;
  const zazorededa::transaction both = handmade_miner_tx({mine.address(), mine.address()}, 9000000);
  id.data[0] = 2;
  w->process_new_transaction(id, both, indices, 1, 16, 1, true, false, false, no_cache);
  EXPECT_EQ(2u, transfers().size());
}

TEST_F(scan_chain, payments_to_subaddresses_found_at_their_indices)
{
  ripen();
  const subaddress_index where[] = {{0, 0}, {0, 150}, {3, 7}};
  auto coins = coins_of(them);
  ASSERT_GE(coins.size(), 2u);
  const std::uint64_t coin = coins[0]->amount, fee = coin / 100;
  const std::uint64_t amounts[] = {coin / 8 + 1, coin / 4 + 2, coin / 3 + 3};
  std::vector<test_chain::destination> dests;
  for (std::size_t k = 0; k < 3; ++k)
    dests.push_back({w->get_subaddress(where[k]), amounts[k], !where[k].is_zero()});
  const auto multi = chain.txs().build_rct({coins[0]}, dests, fee);
  ASSERT_EQ(4u, multi.additional_tx_keys.size()) << "three destinations and the change";
  mine_with({multi});
  ASSERT_EQ(3u, transfers().size());
  for (std::size_t k = 0; k < 3; ++k)
  {
    const auto& td = transfers()[k];
    EXPECT_EQ(where[k], td.m_subaddr_index) << k;
    EXPECT_EQ(amounts[k], td.amount());
    EXPECT_EQ(k, td.m_internal_output_index);
    EXPECT_TRUE(td.m_rct);
    EXPECT_EQ(multi.hash, td.m_txid);
  }
  // One payment per receiving subaddress, under the null payment id.
  ASSERT_EQ(3u, test_view::payments(*w).size());
  for (const auto& p : test_view::payments(*w))
  {
    std::size_t k = 0;
    while (k < 3 && where[k] != p.second.m_subaddr_index)
      ++k;
    ASSERT_LT(k, 3u);
    EXPECT_EQ(amounts[k], p.second.m_amount);
    EXPECT_EQ(fee, p.second.m_fee);
    EXPECT_FALSE(p.second.m_coinbase);
  }

  // One subaddress alone: R = r·D.
  coins = coins_of(them);
  const subaddress_index lone{0, 150};
  const std::uint64_t lone_amount = coins[0]->amount / 2 + 4;
  const auto single = chain.txs().build_rct({coins[0]}, {{w->get_subaddress(lone), lone_amount, true}}, fee);
  EXPECT_TRUE(single.additional_tx_keys.empty());
  mine_with({single});
  ASSERT_EQ(4u, transfers().size());
  EXPECT_EQ(lone, transfers()[3].m_subaddr_index);
  EXPECT_EQ(lone_amount, transfers()[3].amount());

  // Keys against the Python model: transaction key, output key and view tag.
  const std::string model = scan_test::run(
    std::string(TAVREL_PYTHON) + " " + test_paths::source("tests/wallet/scan_model.py") + " output " + scan_test::hex(mine.keys.m_view_secret_key) + " " +
    scan_test::hex(mine.keys.m_account_address.m_spend_public_key) + " " + scan_test::hex(single.tx_key) + " 0 150 0 1");
  std::istringstream lines(model);
  std::string r_hex, key_hex, tag_hex;
  lines >> r_hex >> key_hex >> tag_hex;
  EXPECT_EQ(r_hex, scan_test::hex(zazorededa::get_tx_pub_key_from_extra(single.tx)));
  const auto& tagged = std::get<zazorededa::txout_to_tagged_key>(single.tx.vout[0].target);
  EXPECT_EQ(key_hex, scan_test::hex(tagged.key));
  EXPECT_EQ(tag_hex, scan_test::hex(tagged.view_tag));

  const std::string model3 = scan_test::run(
    std::string(TAVREL_PYTHON) + " " + test_paths::source("tests/wallet/scan_model.py") + " output " + scan_test::hex(mine.keys.m_view_secret_key) + " " +
    scan_test::hex(mine.keys.m_account_address.m_spend_public_key) + " " +
    scan_test::hex(multi.additional_tx_keys[2]) + " 3 7 2 1");
  std::istringstream lines3(model3);
  lines3 >> r_hex >> key_hex >> tag_hex;
  const auto additional = zazorededa::get_additional_tx_pub_keys_from_extra(multi.tx);
  ASSERT_EQ(4u, additional.size());
  EXPECT_EQ(r_hex, scan_test::hex(additional[2]));
  const auto& tagged3 = std::get<zazorededa::txout_to_tagged_key>(multi.tx.vout[2].target);
  EXPECT_EQ(key_hex, scan_test::hex(tagged3.key));
  EXPECT_EQ(tag_hex, scan_test::hex(tagged3.view_tag));
}

TEST_F(scan_chain, spend_in_pool_then_mined)
{
  mine_to(me, 3);
  ripen();
  const auto coins = coins_of(me);
  ASSERT_FALSE(coins.empty());
  const std::uint64_t input = coins[0]->amount;
  const std::uint64_t fee = 40000000, sent = 1000000;
  const auto spend = chain.txs().build_rct({coins[0]}, {{other.address(), sent}}, fee);
  std::size_t spent_index = 0;
  while (transfers()[spent_index].m_key_image != coins[0]->key_image)
    ++spent_index;
  const std::size_t before = transfers().size();

  process(spend.tx, spend.hash, 0, false, 0, true);
  EXPECT_TRUE(w->is_spent(spent_index, false));
  EXPECT_FALSE(w->is_spent(spent_index, true));
  EXPECT_EQ(before, transfers().size()) << "a pool transaction records no owned output";
  ASSERT_EQ(1u, test_view::unconfirmed(*w).count(spend.hash));
  const auto& u = test_view::unconfirmed(*w).at(spend.hash);
  EXPECT_EQ(input, u.m_amount_in);
  EXPECT_EQ(input - fee, u.m_amount_out);
  EXPECT_EQ(input - fee - sent, u.m_change);
  EXPECT_TRUE(u.m_dests.empty());
  EXPECT_EQ(crypto::null_hash, u.m_payment_id);
  EXPECT_TRUE(test_view::pool_payments(*w).empty()) << "change is no incoming payment";
  EXPECT_TRUE(events.spent.empty()) << "pool spends raise no spent event";

  const auto& b = mine_with({spend});
  EXPECT_TRUE(w->is_spent(spent_index, true));
  EXPECT_EQ(b.height, transfers()[spent_index].m_spent_height);
  EXPECT_EQ(0u, test_view::unconfirmed(*w).count(spend.hash));
  ASSERT_EQ(1u, test_view::confirmed(*w).count(spend.hash));
  const auto& c = test_view::confirmed(*w).at(spend.hash);
  EXPECT_EQ(b.height, c.m_block_height);
  EXPECT_EQ(input, c.m_amount_in);
  EXPECT_EQ(input - fee - sent, c.m_change);
  ASSERT_EQ(1u, c.m_rings.size());
  EXPECT_EQ(coins[0]->key_image, c.m_rings[0].first);
  ASSERT_EQ(1u, events.spent.size());
  EXPECT_EQ(input, events.spent[0].second);
  // The change came back as an owned output, reported as change, and is no payment.
  ASSERT_EQ(before + 1, transfers().size());
  EXPECT_EQ(input - fee - sent, transfers().back().amount());
  EXPECT_TRUE(events.received.back().is_change);
  for (const auto& p : test_view::payments(*w))
    EXPECT_NE(spend.hash, p.second.m_tx_hash);
}

TEST_F(scan_chain, spend_back_to_self_sets_change)
{
  mine_to(me, 3);
  ripen();
  const auto coins = coins_of(me);
  const std::uint64_t fee = 40000000;
  const auto spend = chain.txs().build_rct({coins[0]}, {}, fee);
  mine_with({spend});
  const auto& c = test_view::confirmed(*w).at(spend.hash);
  EXPECT_EQ(coins[0]->amount - fee, c.m_change);
  EXPECT_EQ(coins[0]->amount - fee, c.m_amount_out);
}

TEST_F(scan_chain, output_key_seen_before)
{
  struct seen_case
  {
    const char* name;
    std::int64_t delta;   // new amount minus the owned one
    bool owned_spent;
    bool pool;
    bool replaced;
  };
  const seen_case cases[] = {
    {"same amount", 0, false, false, false},
    {"smaller", -1, false, false, false},
    {"larger", 5, false, false, true},
    {"larger but owned spent", 5, true, false, false},
    {"larger in the pool", 5, false, true, false},
  };
  chain.set_miner(me);
  const auto b = chain.next();
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    start_over();
    events = recorder();
    feed(b);
    ASSERT_EQ(1u, transfers().size());
    const std::uint64_t owned = transfers()[0].amount();
    if (c.owned_spent)
      w->set_spent(0, 1);
    zazorededa::transaction again = b.blk.miner_tx;
    again.vout[0].amount = owned + c.delta;
    crypto::hash id{};
    id.data[0] = 0x42;
    log_capture log("wallet.vivero2:ERROR");
    w->process_new_transaction(id, again, c.pool ? std::vector<std::uint64_t>{} : std::vector<std::uint64_t>{9}, 2, 16,
                               2, true, c.pool, false, no_cache);
    EXPECT_EQ(1u, transfers().size());
    if (c.replaced)
    {
      EXPECT_EQ(owned + c.delta, transfers()[0].amount());
      EXPECT_EQ(id, transfers()[0].m_txid);
      EXPECT_EQ(9u, transfers()[0].m_global_output_index);
      ASSERT_EQ(2u, events.received.size());
      EXPECT_EQ(owned + c.delta, events.received[1].amount);
      EXPECT_EQ(owned, events.received[1].burnt);
      EXPECT_TRUE(log.has(", replacing with new output")) << log.text();
    }
    else
    {
      EXPECT_EQ(owned, transfers()[0].amount());
      EXPECT_EQ(zazorededa::get_transaction_hash(b.blk.miner_tx), transfers()[0].m_txid);
      EXPECT_EQ(1u, events.received.size());
      if (!c.pool)
      {
        EXPECT_TRUE(log.has(std::string("output already exists with ") + (c.owned_spent ? "spent" : "unspent")))
            << log.text();
      }
    }
  }
}

TEST_F(scan_chain, wrong_index_count_records_nothing)
{
  mine_to(me, 3);
  ripen();
  const auto coins = coins_of(me);
  const auto spend = chain.txs().build_rct({coins[0]}, {{other.address(), 1000000}}, 40000000);
  // Seen in the pool first: an unconfirmed outgoing record exists.
  process(spend.tx, spend.hash, 0, false, 0, true);
  ASSERT_EQ(1u, test_view::unconfirmed(*w).count(spend.hash));
  for (auto& td : test_view::transfers(*w))
    if (td.m_spent)
      w->set_unspent(&td - &test_view::transfers(*w)[0]);
  const auto& b = mine_with({spend}, false);
  process(b.blk.miner_tx, zazorededa::get_transaction_hash(b.blk.miner_tx), b.height, true);
  const auto transfers_before = transfers();
  const std::size_t payments_before = test_view::payments(*w).size();
  events = recorder();
  try
  {
    w->process_new_transaction(spend.hash, spend.tx, {}, b.height, 16, 5, false, false, false, no_cache);
    FAIL() << "no refusal";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_NE(std::string::npos,
              std::string(e.what()).find("transactions outputs size=2 not match with daemon response size=0"))
      << e.what();
  }
  // The spend was not marked and nothing was recorded.
  ASSERT_EQ(transfers_before.size(), transfers().size());
  for (std::size_t i = 0; i < transfers().size(); ++i)
    EXPECT_FALSE(transfers()[i].m_spent);
  EXPECT_EQ(payments_before, test_view::payments(*w).size());
  EXPECT_TRUE(test_view::confirmed(*w).empty());
  EXPECT_EQ(1u, test_view::unconfirmed(*w).count(spend.hash)) << "the outgoing record is still pending";
  EXPECT_TRUE(events.received.empty());
  EXPECT_TRUE(events.spent.empty());
  // The same transaction with its indices goes through once.
  process(spend.tx, spend.hash, b.height, false);
  EXPECT_EQ(transfers_before.size() + 1, transfers().size());
  EXPECT_EQ(1u, events.spent.size());
}

TEST_F(scan_chain, input_amount_unlike_the_owned_one_keeps_the_owned)
{
  mine_to(me, 1);
  const auto owned = transfers()[0];
  zazorededa::transaction tx;
  tx.version = 1;
  zazorededa::txin_to_key in;
  in.amount = owned.amount() + 1000;
  in.k_image = owned.m_key_image;
  in.key_offsets = {0};
  tx.vin.push_back(in);
  crypto::hash id{};
  id.data[3] = 3;
  log_capture log("wallet.vivero2:ERROR");
  w->process_new_transaction(id, tx, {}, 2, 16, 2, false, false, false, no_cache);
  EXPECT_EQ(owned.amount(), transfers()[0].amount());
  EXPECT_TRUE(transfers()[0].m_spent);
  EXPECT_TRUE(log.has("Inconsistent amount in tx input: got " + zazorededa::print_money(owned.amount() + 1000) +
                      ", expected " + zazorededa::print_money(owned.amount())))
    << log.text();
  ASSERT_EQ(1u, events.spent.size());
  EXPECT_EQ(owned.amount(), events.spent[0].second);
}

TEST_F(scan_chain, stake_output_is_never_received)
{
  chain.set_miner(me);
  const auto b = chain.next();
  zazorededa::transaction tx = b.blk.miner_tx;
  const auto& tagged = std::get<zazorededa::txout_to_tagged_key>(tx.vout[0].target);
  zazorededa::txout_to_stake stake;
  stake.key = tagged.key;
  stake.view_tag = tagged.view_tag;
  stake.principal = tx.vout[0].amount;
  tx.vout[0].target = stake;
  w->process_new_transaction(zazorededa::get_transaction_hash(tx), tx, {5}, 1, 16, 1, true, false, false, no_cache);
  EXPECT_TRUE(transfers().empty());
  EXPECT_TRUE(events.received.empty());

  tools::vivero2::tx_scan_info_t info;
  bool seen = false;
  crypto::key_derivation derivation{};
  w->check_acc_out_precomp_once(tx.vout[0], derivation, {}, 0, nullptr, info, seen);
  EXPECT_FALSE(info.error);
  EXPECT_FALSE(info.received);
  EXPECT_FALSE(seen);
}

TEST_F(scan_chain, no_public_key_skips_once)
{
  chain.set_miner(me);
  const auto b = chain.next();
  zazorededa::transaction tx = b.blk.miner_tx;
  tx.extra.clear();
  crypto::hash id{};
  id.data[1] = 1;
  w->process_new_transaction(id, tx, {1}, 1, 16, 1, true, false, false, no_cache);
  EXPECT_TRUE(transfers().empty());
  ASSERT_EQ(1u, events.skipped.size());
  EXPECT_EQ(id, events.skipped[0]);
}

TEST_F(scan_chain, precomputed_match_is_used_and_checked)
{
  chain.set_miner(me);
  const auto b = chain.next();
  const zazorededa::transaction& tx = b.blk.miner_tx;
  const crypto::hash id = zazorededa::get_transaction_hash(tx);
  // A cache that says "not ours" is believed: nothing is recomputed.
  tools::vivero2::tx_cache_data cache;
  zazorededa::parse_tx_extra(tx.extra, cache.tx_extra_fields);
  tools::vivero2::is_out_data primary;
  primary.pkey = zazorededa::get_tx_pub_key_from_extra(tx);
  crypto::generate_key_derivation(primary.pkey, mine.keys.m_view_secret_key, primary.derivation);
  primary.received.assign(tx.vout.size(), std::nullopt);
  cache.primary.push_back(primary);
  w->process_new_transaction(id, tx, indices_of(tx, id), 1, 16, 1, true, false, false, cache);
  EXPECT_TRUE(transfers().empty());
  // An empty match list falls back to the full check.
  cache.primary[0].received.clear();
  w->process_new_transaction(id, tx, indices_of(tx, id), 1, 16, 1, true, false, false, cache);
  EXPECT_EQ(1u, transfers().size());
  // A cache for another key is refused.
  cache.primary[0].pkey.data[0] ^= 1;
  EXPECT_THROW(w->process_new_transaction(id, tx, indices_of(tx, id), 1, 16, 1, true, false, false, cache),
               tools::error::wallet_internal_error);
}

TEST_F(scan_chain, payment_ids)
{
  ripen();
  struct pid_case
  {
    const char* name;
    bool encrypted;
    std::uint8_t block_version;
    bool kept;
  };
  const pid_case cases[] = {
    {"plain, old block", false, 11, true},
    {"plain, version 12", false, 12, false},
    {"encrypted", true, 16, true},
  };
  auto coins = coins_of(them);
  const std::uint64_t paid_amount = coins[0]->amount / 2 + 5;
  const auto paid = chain.txs().build_rct({coins[0]}, {{mine.address(), paid_amount}}, coins[0]->amount / 100);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    start_over();
    zazorededa::transaction tx = paid.tx;
    crypto::hash expected{};
    zazorededa::blobdata nonce;
    if (c.encrypted)
    {
      crypto::hash8 short_id{};
      std::memcpy(short_id.data, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
      std::memcpy(expected.data, short_id.data, 8);
      hw::get_device("default").encrypt_payment_id(short_id, mine.keys.m_account_address.m_view_public_key,
                                                   paid.tx_key);
      zazorededa::set_encrypted_payment_id_to_tx_extra_nonce(nonce, short_id);
    }
    else
    {
      for (int k = 0; k < 32; ++k)
        expected.data[k] = static_cast<char>(0xa0 + k);
      zazorededa::set_payment_id_to_tx_extra_nonce(nonce, expected);
    }
    zazorededa::add_extra_nonce_to_tx_extra(tx.extra, nonce);
    w->process_new_transaction(paid.hash, tx, {1, 2}, 30, c.block_version, 30, false, false, false, no_cache);
    ASSERT_EQ(1u, test_view::payments(*w).size());
    EXPECT_EQ(c.kept ? expected : crypto::null_hash, test_view::payments(*w).begin()->first);
    EXPECT_EQ(paid_amount, test_view::payments(*w).begin()->second.m_amount);
  }
}

TEST_F(scan_chain, pool_payment_seen_twice_is_replaced)
{
  ripen();
  auto coins = coins_of(them);
  const std::uint64_t paid_amount = coins[0]->amount / 2 + 5;
  const auto paid = chain.txs().build_rct({coins[0]}, {{mine.address(), paid_amount}}, coins[0]->amount / 100);
  process(paid.tx, paid.hash, 0, false, 0, true);
  process(paid.tx, paid.hash, 0, false, 0, true);
  ASSERT_EQ(1u, test_view::pool_payments(*w).size());
  EXPECT_EQ(paid_amount, test_view::pool_payments(*w).begin()->second.m_pd.m_amount);
  EXPECT_EQ(2u, events.unconfirmed.size()) << "raised on every pass";
  EXPECT_TRUE(transfers().empty());
}

TEST_F(scan_chain, watch_only_and_cold_key_images)
{
  chain.set_miner(me);
  const auto b1 = chain.next();
  const auto b2 = chain.next();
  test_view::watch_only(*w) = true;
  crypto::key_image cold{};
  cold.data[0] = 0x33;
  const auto& owned = chain.txs().owned();
  test_view::cold_key_images(*w)[owned[1].key] = cold;
  feed(b1);
  feed(b2);
  ASSERT_EQ(2u, transfers().size());
  EXPECT_FALSE(transfers()[0].m_key_image_known);
  EXPECT_TRUE(transfers()[0].m_key_image_request);
  EXPECT_TRUE(transfers()[1].m_key_image_known);
  EXPECT_EQ(cold, transfers()[1].m_key_image);
  EXPECT_EQ(1u, test_view::key_images(*w).size());
}

TEST_F(scan_chain, background_sync_records_null_keys)
{
  chain.set_miner(me);
  const auto b = chain.next();
  test_view::background_syncing(*w) = true;
  w->m_ask_password = tools::vivero2::prompt_and_keep_keys_encrypted;
  feed(b);
  ASSERT_EQ(1u, transfers().size());
  EXPECT_EQ(crypto::key_image{}, transfers()[0].m_key_image);
  EXPECT_FALSE(transfers()[0].m_key_image_known);
  EXPECT_TRUE(events.password_reasons.empty());
  EXPECT_EQ(1u, test_view::background_state(*w).txs.size());
}

class scan_password : public scan_chain
{
protected:
  void SetUp() override { open_wallet(tools::vivero2::prompt_and_keep_keys_encrypted); }
};

TEST_F(scan_password, asked_once_per_refresh)
{
  chain.set_miner(me);
  const auto b1 = chain.next();
  const auto b2 = chain.next();
  ASSERT_TRUE(w->keys_encrypted());
  // No password: refused, nothing recorded.
  try
  {
    feed(b1);
    FAIL();
  }
  catch (const tools::error::password_needed& e)
  {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("Password is needed to compute key image for incoming pellar"));
  }
  EXPECT_TRUE(transfers().empty());
  events.password = orvik::wipeable_string("wrong");
  EXPECT_THROW(feed(b1), tools::error::password_needed);
  events.password = orvik::wipeable_string("pw");
  events.password_reasons.clear();
  feed(b1);
  feed(b2);
  ASSERT_EQ(2u, transfers().size());
  EXPECT_EQ(std::vector<std::string>{"output received"}, events.password_reasons);
  EXPECT_EQ(chain.txs().owned()[0].key_image, transfers()[0].m_key_image);
  test_view::unlock_scope(*w).reset();
  EXPECT_TRUE(w->keys_encrypted()) << "the keys are protected again when the scope ends";
}
} // namespace

namespace
{
// Waits up to ten seconds for a file written by a started program.
std::string wait_for_file(const std::string& path, std::size_t lines)
{
  for (int i = 0; i < 1000; ++i)
  {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines)
      return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

TEST_F(scan_chain, notification_command_per_new_payment)
{
  const std::string script = dir.path + "/notify.sh";
  const std::string seen = dir.path + "/seen.txt";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\necho \"$1\" >> " << seen << "\n";
  }
  ::chmod(script.c_str(), 0700);
  w->set_tx_notify(std::make_shared<tools::Notify>((script + " %s").c_str()));
  ripen();
  auto coins = coins_of(them);
  const auto paid = chain.txs().build_rct({coins[0]}, {{mine.address(), coins[0]->amount / 2}}, coins[0]->amount / 100);
  process(paid.tx, paid.hash, 0, false, 0, true);
  EXPECT_EQ(scan_test::hex(paid.hash) + "\n", wait_for_file(seen, 1));
  // The same pool transaction again, payments unchanged: no second run.
  process(paid.tx, paid.hash, 0, false, 0, true);
  mine_with({paid});
  const std::string text = wait_for_file(seen, 2);
  EXPECT_EQ(scan_test::hex(paid.hash) + "\n" + scan_test::hex(paid.hash) + "\n", text);
  w->set_tx_notify(nullptr);
}

TEST_F(scan_chain, ring_member_uses_are_tracked)
{
  mine_to(me, 2);
  const std::uint64_t global = transfers()[1].m_global_output_index;
  ASSERT_TRUE(transfers()[1].m_rct);
  w->m_track_uses = true;
  // Foreign inputs: one RingCT ring that holds our output, one of a clear amount that
  // names the same index.
  zazorededa::transaction tx;
  tx.version = 2;
  zazorededa::txin_to_key ringct_in;
  ringct_in.amount = 0;
  ringct_in.key_offsets = {global, 100}; // absolute ring {global, global + 100}
  ringct_in.k_image.data[0] = 0x51;
  zazorededa::txin_to_key clear_in = ringct_in;
  clear_in.amount = 5;
  clear_in.k_image.data[0] = 0x52;
  tx.vin = {ringct_in, clear_in};
  crypto::hash id{};
  id.data[2] = 9;
  w->process_new_transaction(id, tx, {}, 9, 16, 9, false, false, false, no_cache);
  ASSERT_EQ(1u, transfers()[1].m_uses.size());
  EXPECT_EQ(9u, transfers()[1].m_uses[0].first);
  EXPECT_EQ(id, transfers()[1].m_uses[0].second);
  EXPECT_TRUE(transfers()[0].m_uses.empty());

  // The same through a tracker cache.
  tools::vivero2::output_tracker_map cache;
  cache[{0, global}] = 1;
  id.data[2] = 10;
  w->process_new_transaction(id, tx, {}, 10, 16, 10, false, false, false, no_cache, &cache);
  ASSERT_EQ(2u, transfers()[1].m_uses.size());
  EXPECT_EQ(id, transfers()[1].m_uses[1].second);
  // A cache entry past the owned outputs is refused.
  cache[{0, global}] = 99;
  EXPECT_THROW(w->process_new_transaction(id, tx, {}, 10, 16, 10, false, false, false, no_cache, &cache),
               tools::error::wallet_internal_error);
}

TEST_F(scan_chain, second_public_key_does_not_match_again)
{
  chain.set_miner(me);
  const auto b = chain.next();
  zazorededa::transaction tx = b.blk.miner_tx;
  zazorededa::add_tx_pub_key_to_extra(tx, zazorededa::get_tx_pub_key_from_extra(tx));
  const crypto::hash id = zazorededa::get_transaction_hash(b.blk.miner_tx);
  log_capture log("wallet.vivero2:ERROR");
  w->process_new_transaction(id, tx, indices_of(b.blk.miner_tx, id), 1, 16, 1, true, false, false, no_cache);
  ASSERT_EQ(1u, transfers().size());
  EXPECT_EQ(0u, transfers()[0].m_pk_index);
  ASSERT_EQ(1u, test_view::payments(*w).size());
  EXPECT_EQ(transfers()[0].amount(), test_view::payments(*w).begin()->second.m_amount);
  EXPECT_FALSE(log.has("already exists")) << log.text();
}
// Owned outputs of one batch have their amount commitments made together: a wrong
// commitment among many good ones is refused alone, wherever it stands, and every
// receipt equals the one the processing makes on its own.
TEST_F(scan_chain, wrong_commitment_among_many_is_refused_alone)
{
  std::vector<test_chain::built_block> blocks{chain.top()};
  chain.set_miner(them);
  for (int i = 0; i < 80; ++i)
    blocks.push_back(chain.next());
  std::vector<test_chain::destination> dests;
  std::multiset<std::uint64_t> paid;
  for (std::uint64_t k = 0; k < 12; ++k)
  {
    dests.push_back({mine.address(), 1000000 + 7919 * k});
    paid.insert(1000000 + 7919 * k);
  }
  const auto spend = chain.txs().build_rct({coins_of(them)[0]}, dests, 40000000);
  test_chain::block_contents contents;
  contents.real_txs = {spend};
  blocks.push_back(chain.next(contents));
  ASSERT_EQ(1u, blocks.back().txs.size());

  struct receipt
  {
    std::size_t out_index;
    std::uint64_t amount;
    std::string image, mask;
    bool operator<(const receipt& o) const { return out_index < o.out_index; }
    bool operator==(const receipt& o) const
    {
      return out_index == o.out_index && amount == o.amount && image == o.image && mask == o.mask;
    }
  };
  const auto receipts_of = [](const tools::vivero2& wallet) {
    std::vector<receipt> r;
    for (const auto& td : test_view::transfers(wallet))
      r.push_back({td.m_internal_output_index, td.amount(), orvik::to_hex::bytes_of(td.m_key_image),
                   orvik::to_hex::bytes_of(td.m_mask)});
    std::sort(r.begin(), r.end());
    return r;
  };
  // The whole chain as one batch, the paying transaction as given.
  const auto through_batch = [&](const zazorededa::transaction& paying) {
    std::vector<zazorededa::block_complete_entry> entries;
    std::vector<tools::vivero2::parsed_block> parsed;
    for (const auto& b : blocks)
    {
      zazorededa::block_complete_entry e;
      e.block = b.blob;
      tools::vivero2::parsed_block p;
      p.block = b.blk;
      p.hash = b.hash;
      zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::tx_output_indices list;
      list.indices = indices_of(b.blk.miner_tx, zazorededa::get_transaction_hash(b.blk.miner_tx));
      p.o_indices.indices.push_back(list);
      for (std::size_t j = 0; j < b.txs.size(); ++j)
      {
        e.txs.emplace_back(b.txs[j].second, crypto::hash{});
        list.indices = indices_of(b.txs[j].first, b.blk.tx_hashes[j]);
        p.o_indices.indices.push_back(list);
        p.txes.push_back(&b == &blocks.back() ? paying : b.txs[j].first);
      }
      entries.push_back(std::move(e));
      parsed.push_back(std::move(p));
    }
    auto wallet = engine_test::make_engine(zazorededa::TESTNET);
    test_view::create_on_genesis(*wallet, mine.keys, blocks.front().hash);
    std::uint64_t added = 0;
    test_view::process_parsed_blocks(*wallet, 0, entries, parsed, added);
    EXPECT_EQ(blocks.size() - 1, added);
    return receipts_of(*wallet);
  };
  // The paying transaction alone, processed without anything prepared.
  const auto one_at_a_time = [&](const zazorededa::transaction& paying) {
    auto wallet = engine_test::make_engine(zazorededa::TESTNET);
    test_view::create_on_genesis(*wallet, mine.keys, blocks.front().hash);
    wallet->process_new_transaction(blocks.back().blk.tx_hashes[0], paying,
                                    indices_of(spend.tx, blocks.back().blk.tx_hashes[0]), blocks.back().height, 16,
                                    1789516800, false, false, false, no_cache);
    return receipts_of(*wallet);
  };

  const std::vector<receipt> all = through_batch(spend.tx);
  ASSERT_EQ(paid.size(), all.size());
  std::multiset<std::uint64_t> found;
  for (const auto& r : all)
    found.insert(r.amount);
  EXPECT_EQ(paid, found);
  EXPECT_EQ(one_at_a_time(spend.tx), all);

  // Ranks among the owned outputs whose commitments are replaced by another output's.
  const std::vector<std::vector<std::size_t>> wrong_cases = {{0}, {5}, {11}, {2, 9}};
  for (const auto& wrong : wrong_cases)
  {
    SCOPED_TRACE(::testing::PrintToString(wrong));
    zazorededa::transaction tampered = spend.tx;
    auto& out_pk = tampered.rct_signatures.outPk;
    std::set<std::size_t> refused;
    for (std::size_t rank : wrong)
    {
      const std::size_t o = all[rank].out_index;
      out_pk[o].mask = out_pk[(o + 1) % out_pk.size()].mask;
      refused.insert(o);
    }
    std::vector<receipt> expected;
    for (const auto& r : all)
      if (!refused.count(r.out_index))
        expected.push_back(r);
    EXPECT_EQ(expected, through_batch(tampered));
    EXPECT_EQ(expected, one_at_a_time(tampered));
  }
}

} // namespace
