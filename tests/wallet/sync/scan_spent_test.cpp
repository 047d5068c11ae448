// Spent marks, the spends-one-of-ours test, block skipping and the owned-output digest.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "log_capture.h"
#include "zazorededa_basic/money.h"
#include "scan_support.h"
#include "test_paths.h"

using test_view = tools::vivero2::test_view;

namespace
{
tools::transfer_details make_output(std::uint64_t n)
{
  tools::transfer_details td;
  td.m_block_height = 100 + n;
  for (int k = 0; k < 32; ++k)
    td.m_txid.data[k] = static_cast<char>(n * 7 + k);
  td.m_internal_output_index = n % 3;
  td.m_global_output_index = 1000 + n * 11;
  td.m_amount = 123456789ull * (n + 1);
  td.m_key_image.data[0] = static_cast<char>(n + 1);
  td.m_key_image_known = true;
  return td;
}

class spent_state : public ::testing::Test
{
protected:
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine(zazorededa::TESTNET);
  void fill(std::size_t n)
  {
    auto& transfers = test_view::transfers(*w);
    for (std::size_t i = 0; i < n; ++i)
    {
      transfers.push_back(make_output(i));
      test_view::key_images(*w)[transfers.back().m_key_image] = i;
    }
  }
};

TEST_F(spent_state, marks_and_strict_test)
{
  fill(2);
  EXPECT_FALSE(w->is_spent(0, false));
  w->set_spent(0, 0);
  EXPECT_TRUE(w->is_spent(0, false));
  EXPECT_FALSE(w->is_spent(0, true)) << "a spend known only from the pool is not strict";
  w->set_spent(0, 77);
  EXPECT_TRUE(w->is_spent(0, true));
  EXPECT_EQ(77u, test_view::transfers(*w)[0].m_spent_height);
  w->set_unspent(0);
  EXPECT_FALSE(w->is_spent(0, false));
  EXPECT_FALSE(w->is_spent(0, true));
  EXPECT_EQ(0u, test_view::transfers(*w)[0].m_spent_height);
  EXPECT_FALSE(w->is_spent(1, false));
}

TEST_F(spent_state, marking_lines)
{
  fill(1);
  log_capture log("wallet.vivero2:DEBUG");
  w->set_spent(0, 12);
  w->set_unspent(0);
  const std::string ki = "<" + scan_test::hex(test_view::transfers(*w)[0].m_key_image) + ">";
  const std::string amount = zazorededa::print_money(std::uint64_t(123456789));
  EXPECT_TRUE(log.has("Setting SPENT at 12: ki " + ki + ", amount " + amount)) << log.text();
  EXPECT_TRUE(log.has("Setting UNSPENT: ki " + ki + ", amount " + amount)) << log.text();
}

TEST_F(spent_state, index_past_the_end_is_refused_and_changes_nothing)
{
  fill(2);
  log_capture log("wallet.vivero2:ERROR");
  const auto before = test_view::transfers(*w);
  for (auto call : {0, 1, 2})
  {
    try
    {
      if (call == 0)
        w->set_spent(2, 5);
      else if (call == 1)
        w->set_unspent(2);
      else
        w->is_spent(2, false);
      FAIL() << "no exception for call " << call;
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ("Invalid index", e.what());
    }
  }
  EXPECT_EQ(3u, log.count("Invalid index"));
  const auto& after = test_view::transfers(*w);
  for (std::size_t i = 0; i < after.size(); ++i)
    EXPECT_EQ(before[i].m_spent, after[i].m_spent);
}

TEST_F(spent_state, spends_one_of_ours_by_key_image_only)
{
  fill(1);
  const crypto::key_image ours = test_view::transfers(*w)[0].m_key_image;
  zazorededa::transaction stake_only;
  zazorededa::txin_from_stake claim;
  std::memcpy(claim.transaction_id.data, &ours, 32);
  stake_only.vin.push_back(claim);
  EXPECT_FALSE(w->spends_one_of_ours(stake_only));

  zazorededa::transaction last;
  zazorededa::txin_to_key other;
  other.k_image.data[0] = 99;
  last.vin.push_back(claim);
  last.vin.push_back(other);
  EXPECT_FALSE(w->spends_one_of_ours(last));
  zazorededa::txin_to_key mine;
  mine.k_image = ours;
  last.vin.push_back(mine);
  EXPECT_TRUE(w->spends_one_of_ours(last));
}

TEST_F(spent_state, unknown_key_images)
{
  EXPECT_FALSE(w->has_unknown_key_images());
  fill(3);
  EXPECT_FALSE(w->has_unknown_key_images());
  test_view::transfers(*w)[2].m_key_image_known = false;
  EXPECT_TRUE(w->has_unknown_key_images());
}

struct skip_case
{
  zazorededa::network_type net;
  std::uint64_t height;
  std::uint64_t block_time;
  std::uint64_t created;
  std::uint64_t refresh_from;
  std::uint64_t skip_to;
  bool skipped;
};

TEST(block_skipping, table)
{
  const std::uint64_t t0 = 1700000000;
  const skip_case cases[] = {
    {zazorededa::MAINNET, 0, 1, t0, 1000, 0, false},           // main genesis always scanned
    {zazorededa::MAINNET, 1, 1, t0, 1000, 0, true},
    {zazorededa::TESTNET, 0, t0, 0, 1, 0, true},               // test genesis is not special
    {zazorededa::STAGENET, 0, t0, 0, 0, 0, false},
    {zazorededa::TESTNET, 5, t0 - 86400, t0, 0, 0, true},      // exactly a day before creation
    {zazorededa::TESTNET, 5, t0 - 86399, t0, 0, 0, false},     // one second later
    {zazorededa::TESTNET, 5, t0, 0, 6, 0, true},
    {zazorededa::TESTNET, 6, t0, 0, 6, 0, false},
    {zazorededa::TESTNET, 6, t0, 0, 0, 7, true},
    {zazorededa::TESTNET, 7, t0, 0, 0, 7, false},
    {zazorededa::TESTNET, 7, ~std::uint64_t(0), t0, 0, 0, false}, // a huge time does not wrap
    {zazorededa::TESTNET, 7, 0, 86399, 0, 0, false},
  };
  for (const auto& c : cases)
  {
    auto w = engine_test::make_engine(c.net);
    test_view::account(*w).set_createtime(c.created);
    w->m_refresh_from_block_height = c.refresh_from;
    w->m_skip_to_height = c.skip_to;
    zazorededa::block b;
    b.timestamp = c.block_time;
    EXPECT_EQ(c.skipped, w->should_skip_block(b, c.height))
      << "net " << c.net << " height " << c.height << " time " << c.block_time << " created " << c.created;
  }
}

// The digests against Cryptodome's Keccak over the same fields.
std::vector<std::string> model_digests(const tools::owned_output_list& transfers, std::size_t count)
{
  files_test::temp_dir dir;
  const std::string input = dir.path + "/outputs.txt";
  {
    std::ofstream out(input);
    for (std::size_t i = 0; i < count; ++i)
    {
      const auto& td = transfers[i];
      out << td.m_block_height << " " << scan_test::hex(td.m_txid) << " " << td.m_internal_output_index << " "
          << td.m_global_output_index << " " << td.m_amount << "\n";
    }
  }
  const std::string text =
    scan_test::run(std::string(TAVREL_PYTHON) + " " + test_paths::source("tests/wallet/scan_model.py") + " digest < " + files_test::quote(input));
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

TEST_F(spent_state, digest_matches_the_model)
{
  fill(4);
  auto& transfers = test_view::transfers(*w);
  transfers[3].m_amount = ~std::uint64_t(0);
  transfers[2].m_global_output_index = std::uint64_t(1) << 63;
  for (std::size_t count : {0u, 1u, 3u, 4u})
  {
    const auto model = model_digests(transfers, count);
    ASSERT_EQ(count + 1, model.size());
    crypto::hash h;
    EXPECT_EQ(count, w->hash_m_transfers(count, h));
    EXPECT_EQ(model.back(), scan_test::hex(h)) << count;
    for (std::size_t i = 0; i < count; ++i)
    {
      w->hash_m_transfer(transfers[i], h);
      EXPECT_EQ(model[i], scan_test::hex(h));
    }
  }
  crypto::hash all, four;
  EXPECT_EQ(4u, w->hash_m_transfers(boost::none, all));
  w->hash_m_transfers(4, four);
  EXPECT_EQ(all, four);
  // Keccak-256 of nothing, for an empty list.
  auto empty = engine_test::make_engine(zazorededa::TESTNET);
  crypto::hash none;
  EXPECT_EQ(0u, empty->hash_m_transfers(boost::none, none));
  EXPECT_EQ("c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470", scan_test::hex(none));
}

TEST_F(spent_state, digest_count_past_the_end)
{
  fill(2);
  crypto::hash h;
  log_capture log("wallet.vivero2:ERROR");
  try
  {
    w->hash_m_transfers(3, h);
    FAIL();
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ("Hash height is greater than number of transfers", e.what());
  }
  EXPECT_TRUE(log.has("Hash height is greater than number of transfers"));
}

TEST_F(spent_state, digest_follows_every_hashed_field_and_the_order)
{
  fill(3);
  auto& transfers = test_view::transfers(*w);
  crypto::hash base;
  w->hash_m_transfers(boost::none, base);
  const std::function<void(tools::transfer_details&)> changes[] = {
    [](tools::transfer_details& td) { td.m_txid.data[31] ^= 1; },
    [](tools::transfer_details& td) { td.m_internal_output_index += 1; },
    [](tools::transfer_details& td) { td.m_global_output_index += 1; },
    [](tools::transfer_details& td) { td.m_amount += 1; },
    [](tools::transfer_details& td) { td.m_block_height += 1; },
  };
  for (std::size_t which = 0; which < 3; ++which)
    for (const auto& change : changes)
    {
      const tools::transfer_details saved = transfers[which];
      change(transfers[which]);
      crypto::hash h;
      w->hash_m_transfers(boost::none, h);
      EXPECT_NE(base, h) << which;
      transfers[which] = saved;
    }
  std::swap(transfers[0], transfers[1]);
  crypto::hash swapped;
  w->hash_m_transfers(boost::none, swapped);
  EXPECT_NE(base, swapped);
  // Fields outside the digest leave it alone.
  std::swap(transfers[0], transfers[1]);
  transfers[0].m_spent = true;
  transfers[0].m_key_image.data[5] ^= 1;
  crypto::hash same;
  w->hash_m_transfers(boost::none, same);
  EXPECT_EQ(base, same);
}
} // namespace
