// The engine's ring database calls: false instead of exceptions without a database, with a
// failing one or a failing key derivation; the key cache; moving the database; the rings
// of the wallet's own transfers; and what lands on disk, read by the independent reader.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../support/engine_support.h"
#include "../support/files_support.h"
#include "log_capture.h"
#include "orvik/hex.h"
#include "orvik/span.h"
#include "test_paths.h"
#include "wallet/engine/vivero2.h"
#include "wallet/rings/ringdb.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace {

using tools::vivero2;
using test_view = tools::vivero2::test_view;
using u64s = std::vector<std::uint64_t>;
const orvik::wipeable_string password("rings");

crypto::key_image filled_image(std::uint8_t n)
{
  crypto::key_image ki;
  std::memset(&ki, n, sizeof(ki));
  return ki;
}

template <typename T>
std::string hex(const T& pod)
{
  return orvik::to_hex::string(orvik::as_byte_span(pod));
}

std::string key_hex(const crypto::chacha_key& key) { return orvik::to_hex::string({key.data(), key.size()}); }

std::string chain_of(vivero2& w)
{
  zazorededa::block b;
  EXPECT_TRUE(w.generate_genesis(b));
  return hex(zazorededa::get_block_hash(b));
}

// The independent reader's view of the files.
std::string reader(const std::string& args)
{
  return files_test::run(std::string(TAVREL_PYTHON) + " " +
                         files_test::quote(test_paths::source("tests/functional/wallet/ringdb_files.py")) + " " + args);
}

std::string ring_on_disk(const std::string& dir, vivero2& w, const crypto::key_image& ki)
{
  return reader("ring " + files_test::quote(dir) + " " + chain_of(w) + " " + key_hex(w.get_ringdb_key()) + " " +
                hex(ki));
}

std::string marks_on_disk(const std::string& dir, vivero2& w)
{
  return reader("marks " + files_test::quote(dir) + " " + chain_of(w));
}

// An engine with a wallet (no files), its keys in clear and its ring key cached.
std::unique_ptr<vivero2> wallet_engine()
{
  auto w = engine_test::make_engine();
  w->m_ask_password = vivero2::prompt_never;
  test_view::create(*w, "", password, false, &engine_test::shared_account());
  return w;
}

zazorededa::transaction_prefix spend_of(const std::vector<std::pair<crypto::key_image, u64s>>& rings)
{
  zazorededa::transaction_prefix tx;
  tx.version = 2;
  tx.vin.push_back(zazorededa::txin_gen{3}); // not a key input: no ring
  for (const auto& r : rings)
    tx.vin.push_back(zazorededa::txin_to_key{0, r.second, r.first});
  return tx;
}

TEST(engine_rings, no_database_answers_false)
{
  {
    // The read form derives the key first, even without a database.
    auto w = engine_test::make_engine();
    log_capture logs("wallet.vivero2:INFO");
    u64s ring = {9};
    EXPECT_FALSE(w->get_ring(filled_image(1), ring));
    EXPECT_EQ(u64s{9}, ring);
    EXPECT_TRUE(test_view::ring_key(*w));
    EXPECT_EQ(1u, logs.count("caching ringdb key")) << logs.text();
  }
  auto w = engine_test::make_engine();
  crypto::hash txid;
  std::memset(&txid, 3, sizeof(txid));
  const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
    {"set_ring", [&] { return w->set_ring(filled_image(1), {1, 2}, false); }},
    {"set_rings", [&] { return w->set_rings({{filled_image(1), {1, 2}}}, false); }},
    {"unset_ring of key images", [&] { return w->unset_ring(std::vector<crypto::key_image>{filled_image(1)}); }},
    {"unset_ring of a transaction", [&] { return w->unset_ring(txid); }},
    {"remove_rings", [&] { return w->remove_rings(spend_of({{filled_image(1), {1, 2}}})); }},
    {"blackball_output", [&] { return w->blackball_output({0, 5}); }},
    {"set_blackballed_outputs", [&] { return w->set_blackballed_outputs({{0, 5}}, false); }},
    {"unblackball_output", [&] { return w->unblackball_output({0, 5}); }},
    {"is_output_blackballed", [&] { return w->is_output_blackballed({0, 5}); }},
  };
  for (const auto& c : calls)
  {
    SCOPED_TRACE(c.first);
    EXPECT_FALSE(c.second());
    EXPECT_FALSE(test_view::ring_key(*w)) << "no key derived without a database";
  }
  u64s ring;
  crypto::chacha_key key{};
  EXPECT_FALSE(w->get_ring(key, filled_image(1), ring));
  std::vector<u64s> rings;
  EXPECT_FALSE(w->get_rings(key, {filled_image(1)}, rings));
  EXPECT_FALSE(w->add_rings(key, spend_of({{filled_image(1), {1, 2}}})));
  EXPECT_FALSE(w->add_rings(spend_of({{filled_image(1), {1, 2}}})));
  EXPECT_TRUE(test_view::ring_key(*w)) << "add_rings derives before it looks for a database";
}

TEST(engine_rings, opening_moving_and_what_lands_on_disk)
{
  files_test::temp_dir dir;
  const std::string first = dir.path + "/first", second = dir.path + "/second";
  auto w = wallet_engine();
  {
    log_capture logs("wallet.vivero2:INFO");
    EXPECT_TRUE(w->set_ring_database(""));
    EXPECT_EQ(nullptr, w->ring_store());
    EXPECT_TRUE(logs.has("ringdb path set to ")) << logs.text();
  }
  ASSERT_TRUE(w->set_ring_database(first));

  // Absolute rings are stored relative and read back sorted; relative ones as given.
  ASSERT_TRUE(w->set_ring(filled_image(1), {30, 10, 20}, false));
  ASSERT_TRUE(w->set_rings({{filled_image(2), {5, 3, 2}}, {filled_image(3), {7}}}, true));
  ASSERT_TRUE(w->add_rings(spend_of({{filled_image(4), {100, 1, 1}}, {filled_image(5), {40, 2}}})));
  const std::vector<std::pair<std::uint8_t, std::string>> expected = {
    {1, "10 20 30"}, {2, "5 8 10"}, {3, "7"}, {4, "100 101 102"}, {5, "40 42"}, {6, "none"}};
  for (const auto& e : expected)
  {
    SCOPED_TRACE(int(e.first));
    EXPECT_EQ(e.second, ring_on_disk(first, *w, filled_image(e.first)));
  }
  u64s ring;
  ASSERT_TRUE(w->get_ring(filled_image(1), ring));
  EXPECT_EQ((u64s{10, 20, 30}), ring);
  std::vector<u64s> rings;
  ASSERT_TRUE(w->get_rings(w->get_ringdb_key(), {filled_image(2), filled_image(4)}, rings));
  EXPECT_EQ((std::vector<u64s>{{5, 8, 10}, {100, 101, 102}}), rings);

  // Removing by key images (one without a ring) and by a transaction's inputs.
  EXPECT_TRUE(w->unset_ring(std::vector<crypto::key_image>{filled_image(2), filled_image(6)}));
  EXPECT_TRUE(w->remove_rings(spend_of({{filled_image(5), {40, 2}}})));
  EXPECT_EQ("none", ring_on_disk(first, *w, filled_image(2)));
  EXPECT_EQ("none", ring_on_disk(first, *w, filled_image(5)));
  EXPECT_EQ("100 101 102", ring_on_disk(first, *w, filled_image(4)));

  // Known-spent marks: added to, replaced, removed.
  EXPECT_TRUE(w->blackball_output({0, 9}));
  EXPECT_TRUE(w->set_blackballed_outputs({{0, 5}, {3, 1}}, true));
  EXPECT_EQ("0/5\n0/9\n3/1", marks_on_disk(first, *w));
  EXPECT_TRUE(w->set_blackballed_outputs({{0, 7}, {2, 2}}, false));
  EXPECT_EQ("0/7\n2/2", marks_on_disk(first, *w));
  EXPECT_TRUE(w->is_output_blackballed({2, 2}));
  EXPECT_FALSE(w->is_output_blackballed({0, 5}));
  EXPECT_TRUE(w->unblackball_output({2, 2}));
  EXPECT_FALSE(w->is_output_blackballed({2, 2}));
  EXPECT_EQ("0/7", marks_on_disk(first, *w));

  // Moved: only the new database answers, and moving back finds the old ring.
  ASSERT_TRUE(w->set_ring_database(second));
  EXPECT_EQ(second, w->get_ring_database());
  ring = {1};
  EXPECT_FALSE(w->get_ring(filled_image(1), ring));
  EXPECT_EQ(u64s{1}, ring);
  EXPECT_FALSE(w->is_output_blackballed({0, 7}));
  ASSERT_TRUE(w->set_ring_database(first));
  EXPECT_TRUE(w->get_ring(filled_image(1), ring));

  // A directory that cannot be made leaves none open.
  std::ofstream(dir.path + "/plain") << "file";
  log_capture logs("wallet.vivero2:ERROR");
  EXPECT_FALSE(w->set_ring_database(dir.path + "/plain/sub"));
  EXPECT_EQ(nullptr, w->ring_store());
  EXPECT_TRUE(logs.has("Failed to initialize ringdb: ")) << logs.text();
  EXPECT_FALSE(w->set_ring(filled_image(1), {1}, false));
}

TEST(engine_rings, failures_of_the_database_and_the_key_are_answers)
{
  files_test::temp_dir dir;
  {
    auto w = wallet_engine();
    ASSERT_TRUE(w->set_ring_database(dir.path + "/db"));
    // A fresh map must grow first; with no room every call fails inside the database.
    tools::ringdb_testing::set_free_space_query([](const std::string&) { return std::uint64_t(0); });
    u64s ring = {3};
    EXPECT_FALSE(w->set_ring(filled_image(1), {4, 5}, false));
    EXPECT_FALSE(w->add_rings(spend_of({{filled_image(2), {1}}})));
    EXPECT_FALSE(w->blackball_output({0, 1}));
    EXPECT_FALSE(w->set_blackballed_outputs({{0, 1}}, false));
    EXPECT_FALSE(w->is_output_blackballed({0, 1}));
    EXPECT_FALSE(w->get_ring(filled_image(1), ring));
    EXPECT_EQ(u64s{3}, ring);
    tools::ringdb_testing::set_free_space_query(nullptr);
    ASSERT_TRUE(w->set_ring(filled_image(1), {4, 5}, false));
    EXPECT_TRUE(w->get_ring(filled_image(1), ring));
    EXPECT_EQ((u64s{4, 5}), ring);
  }
  // Keys still protected and no key cached: the derivation refuses, the calls answer false.
  auto w = engine_test::make_engine();
  ASSERT_TRUE(w->set_ring_database(dir.path + "/db"));
  test_view::keys_encrypted(*w) = true;
  u64s ring;
  EXPECT_FALSE(w->get_ring(filled_image(1), ring));
  EXPECT_FALSE(w->set_ring(filled_image(1), {1}, false));
  EXPECT_FALSE(w->add_rings(spend_of({{filled_image(7), {1}}})));
  EXPECT_FALSE(test_view::ring_key(*w));
  EXPECT_THROW(w->get_ringdb_key(), tools::error::wallet_internal_error);
  test_view::keys_encrypted(*w) = false;
}

TEST(engine_rings, rings_of_the_wallets_own_transfers)
{
  auto w = engine_test::make_engine();
  crypto::hash sent, mined, both, never;
  std::memset(&sent, 1, 32);
  std::memset(&mined, 2, 32);
  std::memset(&both, 3, 32);
  std::memset(&never, 4, 32);
  tools::unconfirmed_transfer_details pending;
  pending.m_rings = {{filled_image(1), {5, 3, 2}}, {filled_image(2), {100, 1}}};
  tools::confirmed_transfer_details confirmed;
  confirmed.m_rings = {{filled_image(9), {7, 7}}};
  test_view::unconfirmed(*w)[sent] = pending;
  test_view::unconfirmed(*w)[both] = pending;
  test_view::confirmed(*w)[mined] = confirmed;
  test_view::confirmed(*w)[both] = confirmed;

  std::vector<vivero2::keyed_ring> out;
  ASSERT_TRUE(w->get_rings(sent, out));
  ASSERT_TRUE(w->get_rings(sent, out));
  const std::vector<vivero2::keyed_ring> twice = {{filled_image(1), {5, 8, 10}}, {filled_image(2), {100, 101}},
                                                  {filled_image(1), {5, 8, 10}}, {filled_image(2), {100, 101}}};
  EXPECT_EQ(twice, out);
  out.clear();
  ASSERT_TRUE(w->get_rings(both, out));
  EXPECT_EQ((std::vector<vivero2::keyed_ring>{{filled_image(9), {7, 14}}}), out) << "the mined record answers";
  EXPECT_FALSE(w->get_rings(never, out));
  EXPECT_EQ(1u, out.size());
  confirmed.m_rings.clear();
  test_view::confirmed(*w)[mined] = confirmed;
  EXPECT_TRUE(w->get_rings(mined, out)) << "a record without rings still answers";
}

TEST(engine_rings, unset_ring_of_a_transaction_needs_the_daemon)
{
  files_test::temp_dir dir;
  auto w = wallet_engine();
  crypto::hash txid;
  std::memset(&txid, 5, sizeof(txid));
  EXPECT_FALSE(w->unset_ring(txid)) << "no database: the daemon is not asked";
  ASSERT_TRUE(w->set_ring_database(dir.path + "/db"));
  w->set_offline(true);
  log_capture logs("wallet.vivero2:ERROR");
  try
  {
    w->unset_ring(txid);
    ADD_FAILURE() << "no exception";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("Failed to get transaction from daemon")) << e.what();
  }
  EXPECT_TRUE(logs.has("!ok. THROW EXCEPTION: error::wallet_internal_error")) << logs.text();
}

TEST(engine_rings, find_and_save_rings_is_retired)
{
  auto w = engine_test::make_engine();
  test_view::ring_scan_done(*w) = false;
  log_capture logs("wallet.vivero2:WARNING");
  EXPECT_FALSE(w->find_and_save_rings(true));
  EXPECT_FALSE(test_view::ring_scan_done(*w)) << "the forced form changes nothing";
  EXPECT_TRUE(logs.has("wallet.vivero2|WARNING|vivero2::find_and_save_rings() is deprecated")) << logs.text();
  EXPECT_TRUE(w->find_and_save_rings(false));
  EXPECT_TRUE(test_view::ring_scan_done(*w));
}

} // namespace
