// Rescans over records put straight into the engine, spent-status and targeted-scan
// requests answered by the scripted stand-in on loopback.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "../support/engine_support.h"
#include "../support/rpc_client_rig.h"
#include "log_capture.h"
#include "../support/test_view.h"
#include "wallet/engine/vivero2.h"
#include "wallet/sync/rescan_tx.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "orvik/hex.h"

namespace
{
using test_view = tools::vivero2::test_view;
using acc = tools::vivero2::test_view;
namespace ps = orvik::serialization;
using rpc_client_test::reply;
using rpc_client_test::sections;

using rpc_client_test::plain;

crypto::hash id_of(unsigned char b)
{
  crypto::hash h{};
  h.data[0] = static_cast<char>(b);
  h.data[31] = 1;
  return h;
}

std::string hex_of_hash(const crypto::hash& h)
{
  return orvik::to_hex::string(orvik::as_byte_span(h));
}

crypto::hash genesis_id(tools::vivero2& w)
{
  zazorededa::block b;
  EXPECT_TRUE(w.generate_genesis(b));
  return zazorededa::get_block_hash(b);
}

struct rescan_fixture : ::testing::Test
{
  std::unique_ptr<daemon_standin::standin_server> server{new daemon_standin::standin_server({}, {})};
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine();

  void SetUp() override
  {
    std::string error;
    ASSERT_TRUE(server->start(error)) << error;
    w->set_subaddress_lookahead(2, 5);
    tools::vivero2::test_view::create(*w, "", orvik::wipeable_string("r"));
    ASSERT_TRUE(w->init("127.0.0.1:" + std::to_string(server->port()), boost::none, "", 0, true, plain));
    w->clear_soft(false); // the chain at its genesis id
    for (unsigned char b = 1; b <= 9; ++b)
      acc::chain(*w).push_back(id_of(100 + b));
  }
  std::vector<daemon_standin::recorded_request> requests_to(const std::string& path) const
  {
    std::vector<daemon_standin::recorded_request> out;
    for (const auto& r : server->requests())
      if (r.target == path)
        out.push_back(r);
    return out;
  }
};

// ---------------------------------------------------------------- chain rescans

TEST_F(rescan_fixture, hard_rescan_keeping_key_images_is_refused_and_changes_nothing)
{
  acc::add_indexed_output(*w, 3, id_of(1), 1);
  log_capture log("wallet.vivero2:ERROR");
  try
  {
    w->rescan_blockchain(true, true, true);
    ADD_FAILURE() << "no exception";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), "Cannot preserve key images on hard rescan");
  }
  EXPECT_TRUE(log.has("wallet.vivero2|ERROR|Cannot preserve key images on hard rescan"));
  EXPECT_EQ(acc::transfers(*w).size(), 1u);
  EXPECT_EQ(acc::chain(*w).size(), 10u);
}

TEST_F(rescan_fixture, soft_clear_keeps_what_only_the_wallet_knew_hard_drops_it)
{
  w->add_subaddress_account("savings");
  acc::tx_keys(*w)[id_of(2)] = crypto::secret_key{};
  acc::add_indexed_output(*w, 3, id_of(1), 1);
  tools::payment_details p;
  p.m_tx_hash = id_of(1);
  p.m_block_height = 3;
  acc::payments(*w).emplace(crypto::hash{}, p);
  acc::confirmed(*w)[id_of(2)].m_block_height = 4;

  w->rescan_blockchain(false, false, false);
  EXPECT_EQ(acc::chain(*w).size(), 1u);
  EXPECT_EQ(acc::chain(*w)[0], genesis_id(*w));
  EXPECT_TRUE(acc::transfers(*w).empty());
  EXPECT_TRUE(acc::key_images(*w).empty());
  EXPECT_TRUE(acc::payments(*w).empty());
  EXPECT_TRUE(acc::confirmed(*w).empty());
  EXPECT_EQ(w->get_num_subaddress_accounts(), 2u);
  EXPECT_EQ(w->get_subaddress_label({1, 0}), "savings");
  EXPECT_EQ(acc::tx_keys(*w).size(), 1u);

  w->rescan_blockchain(true, false, false);
  EXPECT_EQ(acc::chain(*w).size(), 1u);
  EXPECT_EQ(acc::chain(*w)[0], genesis_id(*w));
  EXPECT_EQ(w->get_num_subaddress_accounts(), 1u);
  EXPECT_TRUE(acc::tx_keys(*w).empty());
  // No daemon request: the caller refreshes.
  EXPECT_TRUE(requests_to("/getblocks.bin").empty());
}

TEST_F(rescan_fixture, key_images_come_back_when_the_rescan_finds_the_same_outputs)
{
  for (unsigned char b = 1; b <= 3; ++b)
    acc::add_indexed_output(*w, b, id_of(b), b);
  crypto::hash digest{};
  ASSERT_EQ(w->hash_m_transfers(boost::none, digest), 3u);
  w->rescan_blockchain(false, false, true);
  EXPECT_TRUE(acc::transfers(*w).empty());
  EXPECT_EQ(acc::key_images(*w).size(), 3u);
  // The refresh finds them again, key images not yet computed.
  for (unsigned char b = 1; b <= 3; ++b)
    acc::add_indexed_output(*w, b, id_of(b), b, false);
  w->finish_rescan_bc_keep_key_images(3, digest);
  for (std::size_t i = 0; i < 3; ++i)
  {
    EXPECT_TRUE(acc::transfers(*w)[i].m_key_image_known);
    EXPECT_EQ(acc::transfers(*w)[i].m_key_image.data[0], char(i + 1));
  }
}

TEST_F(rescan_fixture, changed_outputs_after_a_rescan_clear_the_wallet_again)
{
  for (unsigned char b = 1; b <= 3; ++b)
    acc::add_indexed_output(*w, b, id_of(b), b);
  crypto::hash digest{};
  w->hash_m_transfers(boost::none, digest);
  struct row
  {
    const char* name;
    std::vector<unsigned char> refound;
  };
  for (const row& r : {row{"one output fewer", {1, 2}}, row{"another first output", {9, 2, 3}}})
  {
    SCOPED_TRACE(r.name);
    w->clear_soft(true);
    for (unsigned char b : r.refound)
      acc::add_indexed_output(*w, b, id_of(b), b, false);
    try
    {
      w->finish_rescan_bc_keep_key_images(3, digest);
      ADD_FAILURE() << "no exception";
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      EXPECT_STREQ(e.what(), "Transfers changed during rescan, soft or hard rescan is needed");
    }
    EXPECT_TRUE(acc::transfers(*w).empty());
    EXPECT_TRUE(acc::key_images(*w).empty());
    for (unsigned char b = 1; b <= 3; ++b)
      acc::add_indexed_output(*w, b, id_of(b), b);
  }
}

TEST_F(rescan_fixture, a_key_image_index_past_the_outputs_is_refused)
{
  acc::add_indexed_output(*w, 1, id_of(1), 1);
  crypto::hash digest{};
  w->hash_m_transfers(boost::none, digest);
  acc::key_images(*w)[crypto::key_image{}] = 5;
  EXPECT_THROW(w->finish_rescan_bc_keep_key_images(1, digest), tools::error::wallet_internal_error);
}

// ---------------------------------------------------------------- spent status

std::size_t key_images_in(const std::string& body)
{
  static const std::regex hex64("\"[0-9a-f]{64}\"");
  return std::distance(std::sregex_iterator(body.begin(), body.end(), hex64), std::sregex_iterator());
}

TEST_F(rescan_fixture, spent_marks_follow_the_daemon_in_batches_of_a_thousand)
{
  for (int i = 0; i < 2500; ++i)
    acc::add_indexed_output(*w, 1, id_of(1), static_cast<unsigned char>(i % 250), i != 7);
  auto& td = acc::transfers(*w);
  td[0].m_spent = true; // the daemon says unspent
  td[0].m_spent_height = 4;
  td[7].m_spent = false; // key image unknown: left alone whatever the daemon says
  std::vector<std::uint64_t> first(1000, 0), second(1000, 0), third(500, 0);
  first[1] = 1;  // marked spent, in the chain
  first[2] = 2;  // marked spent, in the pool
  first[7] = 1;
  third[499] = 1;
  server->script().add_path_reply("/is_key_image_spent", reply({{"spent_status", rpc_client_test::u64s(first)}}));
  server->script().add_path_reply("/is_key_image_spent", reply({{"spent_status", rpc_client_test::u64s(second)}}));
  server->script().add_path_reply("/is_key_image_spent", reply({{"spent_status", rpc_client_test::u64s(third)}}));
  w->rescan_spent();

  const auto calls = requests_to("/is_key_image_spent");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(key_images_in(calls[0].body), 1000u);
  EXPECT_EQ(key_images_in(calls[1].body), 1000u);
  EXPECT_EQ(key_images_in(calls[2].body), 500u);
  EXPECT_FALSE(td[0].m_spent);
  EXPECT_EQ(td[0].m_spent_height, 0u);
  EXPECT_TRUE(td[1].m_spent);
  EXPECT_TRUE(td[2].m_spent);
  EXPECT_EQ(td[2].m_spent_height, 0u);
  EXPECT_FALSE(td[7].m_spent);
  EXPECT_TRUE(td[2499].m_spent);
  EXPECT_FALSE(td[2498].m_spent);
}

TEST_F(rescan_fixture, one_status_too_few_changes_no_mark)
{
  for (int i = 0; i < 1001; ++i)
    acc::add_indexed_output(*w, 1, id_of(1), static_cast<unsigned char>(i % 250));
  acc::transfers(*w)[0].m_spent = true;
  server->script().add_path_reply("/is_key_image_spent", reply({{"spent_status", rpc_client_test::u64s(std::vector<std::uint64_t>(1000, 0))}}));
  server->script().add_path_reply("/is_key_image_spent", reply({{"spent_status", rpc_client_test::u64s({})}}));
  try
  {
    w->rescan_spent();
    ADD_FAILURE() << "no exception";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_STREQ(e.what(), "daemon returned wrong response for is_key_image_spent, wrong amounts count = 0, expected 1");
  }
  EXPECT_TRUE(acc::transfers(*w)[0].m_spent);
}

TEST_F(rescan_fixture, spent_status_refused_by_the_daemon)
{
  acc::add_indexed_output(*w, 1, id_of(1), 1);
  server->script().add_path_reply("/is_key_image_spent", reply({}, "Failed"));
  EXPECT_THROW(w->rescan_spent(), tools::error::is_key_image_spent_error);
}

TEST_F(rescan_fixture, no_outputs_no_request)
{
  w->rescan_spent();
  EXPECT_TRUE(requests_to("/is_key_image_spent").empty());
}

// ---------------------------------------------------------------- targeted scan

// A coinbase-shaped transaction nobody in this wallet owns; seed makes it distinct.
zazorededa::transaction foreign_tx(std::uint64_t seed)
{
  zazorededa::transaction tx;
  tx.version = 2;
  tx.unlock_time = 60 + seed;
  zazorededa::txin_gen gen;
  gen.height = seed;
  tx.vin.push_back(gen);
  zazorededa::txout_to_tagged_key out;
  out.key.data[0] = static_cast<char>(seed);
  tx.vout.push_back(zazorededa::tx_out{1000, out});
  tx.rct_signatures.type = 0;
  return tx;
}

ps::section entry_of(const zazorededa::transaction& tx, std::uint64_t height, bool in_pool,
                     const std::string& claimed_id = "")
{
  ps::section s;
  s.m_entry_map["as_hex"] = orvik::to_hex::string(orvik::strspan<std::uint8_t>(zazorededa::tx_to_blob(tx)));
  s.m_entry_map["tx_hash"] = claimed_id.empty() ? hex_of_hash(zazorededa::get_transaction_hash(tx)) : claimed_id;
  s.m_entry_map["in_pool"] = in_pool;
  s.m_entry_map["block_height"] = height;
  s.m_entry_map["block_timestamp"] = std::uint64_t(1700000000);
  s.m_entry_map["output_indices"] = rpc_client_test::u64s({height * 10});
  return s;
}

TEST_F(rescan_fixture, empty_id_set_sends_nothing)
{
  w->scan_tx({});
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(rescan_fixture, daemon_replies_that_are_refused)
{
  const zazorededa::transaction a = foreign_tx(1);
  const zazorededa::transaction b = foreign_tx(2);
  const crypto::hash ida = zazorededa::get_transaction_hash(a);
  struct row
  {
    const char* name;
    std::vector<ps::section> txs;
  };
  const row rows[] = {
    {"no entry", {}},
    {"an entry for an id not asked for", {entry_of(b, 3, false)}},
    {"an entry claiming another id", {entry_of(a, 3, false, hex_of_hash(zazorededa::get_transaction_hash(b)))}},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.name);
    server->script().add_path_reply("/gettransactions", reply({{"txs", sections(r.txs)}}));
    try
    {
      w->scan_tx({ida});
      ADD_FAILURE() << "no exception";
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      EXPECT_STREQ(e.what(), "Failed to get transaction from daemon");
    }
    EXPECT_EQ(acc::chain(*w).size(), 10u);
  }
}

TEST_F(rescan_fixture, a_daemon_failure_while_fetching_the_reprocessed_leaves_the_wallet_attached)
{
  // The wallet's own output at height 6; a requested transaction at height 4 means
  // reprocessing it, and that second fetch fails.
  acc::add_indexed_output(*w, 6, id_of(6), 6);
  acc::confirmed(*w)[id_of(7)].m_block_height = 8;
  acc::confirmed(*w)[id_of(7)].m_dests.resize(2);
  w->set_trusted_daemon(true);
  const zazorededa::transaction a = foreign_tx(4);
  server->script().add_path_reply("/gettransactions", reply({{"txs", sections({entry_of(a, 4, false)})}}));
  server->script().add_path_reply("/gettransactions", reply({{"txs", sections({})}}));
  EXPECT_THROW(w->scan_tx({zazorededa::get_transaction_hash(a)}), tools::error::wallet_internal_error);
  EXPECT_EQ(acc::chain(*w).size(), 10u);
  ASSERT_EQ(acc::transfers(*w).size(), 1u);
  ASSERT_EQ(acc::confirmed(*w).count(id_of(7)), 1u);
  EXPECT_EQ(acc::confirmed(*w)[id_of(7)].m_dests.size(), 2u);
  // Both ids were asked in the second request.
  const auto calls = requests_to("/gettransactions");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[1].body.find(hex_of_hash(id_of(6))), std::string::npos);
  EXPECT_NE(calls[1].body.find(hex_of_hash(id_of(7))), std::string::npos);
}

TEST_F(rescan_fixture, an_untrusted_daemon_may_not_see_other_recent_transactions)
{
  acc::add_indexed_output(*w, 6, id_of(6), 6);
  w->set_trusted_daemon(false);
  const zazorededa::transaction a = foreign_tx(4);
  server->script().add_path_reply("/gettransactions", reply({{"txs", sections({entry_of(a, 4, false)})}}));
  EXPECT_THROW(w->scan_tx({zazorededa::get_transaction_hash(a)}),
               tools::error::wont_reprocess_recent_txs_via_untrusted_daemon);
  EXPECT_EQ(acc::chain(*w).size(), 10u);
  EXPECT_EQ(acc::transfers(*w).size(), 1u);
}

TEST_F(rescan_fixture, pool_transactions_only_no_detach_no_skip)
{
  const zazorededa::transaction a = foreign_tx(4);
  server->script().add_path_reply("/gettransactions", reply({{"txs", sections({entry_of(a, 0, true)})}}));
  server->script().add_path_reply("/getblocks_by_height.bin", reply({{"blocks", sections({})}}));
  w->scan_tx({zazorededa::get_transaction_hash(a)});
  EXPECT_EQ(acc::chain(*w).size(), 10u);
  EXPECT_EQ(w->m_skip_to_height, 0u);
  EXPECT_TRUE(requests_to("/getblocks.bin").empty());
}

TEST_F(rescan_fixture, reprocessed_entries_with_wrong_ids_are_refused_before_the_detach)
{
  acc::add_indexed_output(*w, 6, id_of(6), 6);
  acc::confirmed(*w)[id_of(7)].m_block_height = 8;
  w->set_trusted_daemon(true);
  const zazorededa::transaction a = foreign_tx(4);
  const zazorededa::transaction own6 = foreign_tx(6);
  const zazorededa::transaction own7 = foreign_tx(8);
  (void)own6;
  (void)own7;
  server->script().add_path_reply("/gettransactions", reply({{"txs", sections({entry_of(a, 4, false)})}}));
  server->script().add_path_reply("/getblocks_by_height.bin", reply({{"blocks", sections({})}}));
  // The reprocessed ones come back under the ids the wallet holds; stand-ins of their
  // data cannot give those ids, so this reply is refused and nothing is detached.
  server->script().add_path_reply("/gettransactions",
                                  reply({{"txs", sections({entry_of(foreign_tx(6), 6, false, hex_of_hash(id_of(6))),
                                                           entry_of(foreign_tx(8), 8, false, hex_of_hash(id_of(7)))})}}));
  EXPECT_THROW(w->scan_tx({zazorededa::get_transaction_hash(a)}), tools::error::wallet_internal_error);
  EXPECT_EQ(acc::chain(*w).size(), 10u);
  EXPECT_EQ(acc::transfers(*w).size(), 1u);
}

TEST_F(rescan_fixture, ordering_in_chain_order)
{
  // Two ordinary transactions of block 5 ordered by the block, a coinbase first, the pool last.
  zazorededa::transaction t1 = foreign_tx(11);
  t1.vin[0] = zazorededa::txin_to_key{};
  zazorededa::transaction t2 = foreign_tx(12);
  t2.vin[0] = zazorededa::txin_to_key{};
  const zazorededa::transaction cb = foreign_tx(13);
  const zazorededa::transaction pool = foreign_tx(14);
  zazorededa::block b5;
  b5.tx_hashes = {zazorededa::get_transaction_hash(t2), zazorededa::get_transaction_hash(t1)};
  ps::section blk;
  blk.m_entry_map["block"] = zazorededa::block_to_blob(b5);
  server->script().add_path_reply("/getblocks_by_height.bin", reply({{"blocks", sections({blk})}}));

  auto entry = [](const zazorededa::transaction& tx, std::uint64_t h, bool in_pool) {
    tools::vivero2::process_tx_entry_t e;
    e.tx = tx;
    e.tx_hash = zazorededa::get_transaction_hash(tx);
    e.tx_entry.block_height = h;
    e.tx_entry.in_pool = in_pool;
    return e;
  };
  std::vector<tools::vivero2::process_tx_entry_t> entries = {entry(pool, 0, true), entry(t1, 5, false),
                                                             entry(cb, 5, false), entry(t2, 5, false),
                                                             entry(foreign_tx(15), 2, false)};
  w->sort_scan_tx_entries(entries);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].tx_entry.block_height, 2u);
  EXPECT_EQ(entries[1].tx_hash, zazorededa::get_transaction_hash(cb));
  EXPECT_EQ(entries[2].tx_hash, zazorededa::get_transaction_hash(t2));
  EXPECT_EQ(entries[3].tx_hash, zazorededa::get_transaction_hash(t1));
  EXPECT_TRUE(entries[4].tx_entry.in_pool);
  const auto calls = requests_to("/getblocks_by_height.bin");
  ASSERT_EQ(calls.size(), 1u);
}

TEST_F(rescan_fixture, a_coinbase_and_one_other_need_no_block)
{
  zazorededa::transaction t1 = foreign_tx(11);
  t1.vin[0] = zazorededa::txin_to_key{};
  const zazorededa::transaction cb = foreign_tx(13);
  server->script().add_path_reply("/getblocks_by_height.bin", reply({{"blocks", sections({})}}));
  std::vector<tools::vivero2::process_tx_entry_t> entries(2);
  entries[0].tx = t1;
  entries[0].tx_hash = zazorededa::get_transaction_hash(t1);
  entries[0].tx_entry.block_height = 5;
  entries[1].tx = cb;
  entries[1].tx_hash = zazorededa::get_transaction_hash(cb);
  entries[1].tx_entry.block_height = 5;
  w->sort_scan_tx_entries(entries);
  EXPECT_EQ(entries[0].tx_hash, zazorededa::get_transaction_hash(cb));
  // The request still goes out, with no height.
  ASSERT_EQ(requests_to("/getblocks_by_height.bin").size(), 1u);
}

TEST_F(rescan_fixture, nonrequested_recent_records_by_kind)
{
  tools::vivero2::owned_output_list transfers(1);
  transfers[0].m_block_height = 5;
  transfers[0].m_txid = id_of(1);
  tools::vivero2::payment_container payments;
  tools::payment_details p;
  p.m_block_height = 6;
  p.m_tx_hash = id_of(2);
  payments.emplace(crypto::hash{}, p);
  std::unordered_map<crypto::hash, tools::vivero2::confirmed_transfer_details> confirmed;
  confirmed[id_of(3)].m_block_height = 7;
  using tools::has_nonrequested_tx_at_height_or_above_requested;
  EXPECT_FALSE(has_nonrequested_tx_at_height_or_above_requested(8, {}, transfers, payments, confirmed));
  EXPECT_TRUE(has_nonrequested_tx_at_height_or_above_requested(7, {}, transfers, payments, confirmed));
  EXPECT_FALSE(has_nonrequested_tx_at_height_or_above_requested(7, {id_of(3)}, transfers, payments, confirmed));
  EXPECT_TRUE(has_nonrequested_tx_at_height_or_above_requested(6, {id_of(3)}, transfers, payments, confirmed));
  EXPECT_FALSE(has_nonrequested_tx_at_height_or_above_requested(5, {id_of(1), id_of(2), id_of(3)}, transfers, payments,
                                                                confirmed));
  EXPECT_TRUE(has_nonrequested_tx_at_height_or_above_requested(0, {id_of(2), id_of(3)}, transfers, payments, confirmed));
}

TEST_F(rescan_fixture, kept_destinations_return_to_re_created_records_only)
{
  acc::kept_dests(*w)[id_of(1)].resize(2);
  acc::kept_dests(*w)[id_of(2)].resize(3);
  w->restore_detached_destinations();
  EXPECT_EQ(acc::kept_dests(*w).size(), 2u) << "no record re-created yet";
  acc::confirmed(*w)[id_of(1)].m_block_height = 4;
  w->restore_detached_destinations();
  EXPECT_EQ(acc::confirmed(*w)[id_of(1)].m_dests.size(), 2u);
  ASSERT_EQ(acc::kept_dests(*w).size(), 1u);
  EXPECT_EQ(acc::kept_dests(*w).count(id_of(2)), 1u);
}

TEST_F(rescan_fixture, background_wallets_cannot_scan)
{
  acc::background_syncing(*w) = true;
  EXPECT_THROW(w->scan_tx({id_of(1)}), tools::error::wallet_internal_error);
  EXPECT_TRUE(server->requests().empty());
}
} // namespace
