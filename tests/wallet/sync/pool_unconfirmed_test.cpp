// Unconfirmed outgoing transfers: recording, the state moves of each pool update on an
// injected clock with the spent marks of their inputs, and the move to confirmed.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/engine_support.h"
#include "log_capture.h"
#include "../support/test_view.h"

using test_view = tools::vivero2::test_view;
using utd_t = tools::unconfirmed_transfer_details;

namespace
{
constexpr std::time_t sent_at = 1700000000;

crypto::key_image image_of(std::uint8_t n)
{
  crypto::key_image k{};
  k.data[0] = static_cast<char>(n);
  k.data[5] = 0x33;
  return k;
}

crypto::hash id_of_pool_unconfirmed(std::uint8_t n)
{
  crypto::hash h{};
  h.data[0] = static_cast<char>(n);
  h.data[9] = 0x44;
  return h;
}

zazorededa::txin_to_key key_input(std::uint8_t image, std::vector<std::uint64_t> offsets)
{
  zazorededa::txin_to_key in;
  in.k_image = image_of(image);
  in.key_offsets = std::move(offsets);
  return in;
}

std::string hex_brackets(const crypto::key_image& k)
{
  std::ostringstream ss;
  ss << k;
  return ss.str();
}

// An engine owning outputs 0 and 1 (images 1 and 2); a transfer whose inputs are, in
// order: a stake input, image 1, an image we do not own (9), image 2, an image whose map
// entry points past the outputs (7), and one whose output holds another image (8).
struct unconfirmed : ::testing::Test
{
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine();
  std::time_t clock = sent_at;
  zazorededa::transaction tx;
  const crypto::hash txid = id_of_pool_unconfirmed(1);

  void SetUp() override
  {
    w->set_clock([this]() { return clock; });
    auto& t = test_view::transfers(*w);
    auto& ki = test_view::key_images(*w);
    t.resize(3);
    for (std::uint8_t i = 0; i < 3; ++i)
    {
      t[i].m_key_image = image_of(i + 1);
      t[i].m_key_image_known = true;
      t[i].m_amount = 1000 * (i + 1);
    }
    ki[image_of(1)] = 0;
    ki[image_of(2)] = 1;
    ki[image_of(7)] = 3;
    ki[image_of(8)] = 2;
    tx.version = 2;
    tx.vin.push_back(zazorededa::txin_from_stake{});
    tx.vin.push_back(key_input(1, {5, 1, 2}));
    tx.vin.push_back(key_input(9, {6}));
    tx.vin.push_back(key_input(2, {7, 3}));
    tx.vin.push_back(key_input(7, {8}));
    tx.vin.push_back(key_input(8, {9}));
    tx.unlock_time = 1234;
  }

  void add(std::uint64_t change = 50)
  {
    zazorededa::tx_destination_entry a, b;
    a.amount = 300;
    b.amount = 400;
    w->add_unconfirmed_tx(txid, tx, 1500, {a, b}, id_of_pool_unconfirmed(2), change, 1, {2, 5});
  }
  utd_t& record() { return test_view::unconfirmed(*w).at(txid); }
  void mark(bool spent)
  {
    auto& t = test_view::transfers(*w);
    for (std::size_t i = 0; i < 2; ++i)
    {
      t[i].m_spent = spent;
      t[i].m_spent_height = 0;
    }
  }
  std::vector<bool> spent_marks()
  {
    auto& t = test_view::transfers(*w);
    return {t[0].m_spent, t[1].m_spent, t[2].m_spent};
  }
};

TEST_F(unconfirmed, recording_a_sent_transfer)
{
  clock = sent_at + 7;
  add();
  const utd_t& r = record();
  EXPECT_EQ(1500u, r.m_amount_in);
  EXPECT_EQ(750u, r.m_amount_out);
  EXPECT_EQ(50u, r.m_change);
  EXPECT_EQ(std::uint64_t(sent_at + 7), r.m_sent_time);
  EXPECT_EQ(std::uint64_t(sent_at + 7), r.m_timestamp);
  EXPECT_EQ(utd_t::pending, r.m_state);
  EXPECT_EQ(id_of_pool_unconfirmed(2), r.m_payment_id);
  EXPECT_EQ(1u, r.m_subaddr_account);
  EXPECT_EQ((std::set<std::uint32_t>{2, 5}), r.m_subaddr_indices);
  EXPECT_EQ(2u, r.m_dests.size());
  EXPECT_EQ(tx.vin.size(), r.m_tx.vin.size());
  EXPECT_EQ(1234u, r.m_tx.unlock_time);
  // One ring per key input, in input order; the stake input adds none.
  ASSERT_EQ(5u, r.m_rings.size());
  EXPECT_TRUE(r.m_rings[0].first == image_of(1));
  EXPECT_EQ((std::vector<std::uint64_t>{5, 1, 2}), r.m_rings[0].second);
  EXPECT_TRUE(r.m_rings[4].first == image_of(8));

  // No destinations: the change alone goes out; recording again starts afresh.
  record().m_state = utd_t::failed;
  w->add_unconfirmed_tx(txid, tx, 90, {}, crypto::hash{}, 40, 0, {});
  EXPECT_EQ(40u, record().m_amount_out);
  EXPECT_EQ(utd_t::pending, record().m_state);
  EXPECT_EQ(10u, record().m_rings.size()); // rings of the same id are appended to
}

struct state_case
{
  const char* name;
  utd_t::state_t from;
  bool spent_before;
  std::chrono::milliseconds age; // of now against the sent time
  bool in_pool, incremental, after_refresh;
  utd_t::state_t to;
  bool spent_after;
  std::vector<const char*> lines; // info lines, in order
  int resets;                     // "Resetting spent status" lines
};

TEST_F(unconfirmed, state_moves_of_a_pool_update)
{
  using ms = std::chrono::milliseconds;
  const ms s500 = ms(500000), s501 = ms(501000);
  const char* seen = "seen in pool, marking as pending in pool";
  const char* vanished = "vanished from pool, marking as pending";
  const char* gave_up = "not in pool after 500 seconds, marking as failed";
  const state_case cases[] = {
    {"pending seen", utd_t::pending, false, ms(0), true, false, false, utd_t::pending_in_pool, true, {seen}, 2},
    {"pending seen in an extent", utd_t::pending, false, s501, true, true, true, utd_t::pending_in_pool, true, {seen}, 2},
    {"in pool seen again, inputs already spent", utd_t::pending_in_pool, true, ms(10), true, false, true,
     utd_t::pending_in_pool, true, {}, 0},
    {"failed seen again", utd_t::failed, false, s501, true, false, true, utd_t::pending_in_pool, true, {seen}, 2},
    {"in pool, missing from a full view", utd_t::pending_in_pool, true, s501, false, false, false, utd_t::pending,
     true, {vanished}, 0},
    {"in pool, missing after a refresh, young", utd_t::pending_in_pool, true, s500, false, false, true,
     utd_t::pending, true, {vanished}, 0},
    {"in pool, missing after a refresh, old", utd_t::pending_in_pool, true, s501, false, false, true, utd_t::failed,
     false, {vanished, gave_up}, 2},
    {"in pool, missing from an increment", utd_t::pending_in_pool, true, s501, false, true, true,
     utd_t::pending_in_pool, true, {}, 0},
    {"pending, exactly 500 s", utd_t::pending, true, s500, false, false, true, utd_t::pending, true, {}, 0},
    {"pending, 500 s and 1 ms", utd_t::pending, true, s500 + ms(1), false, false, true, utd_t::failed, false,
     {gave_up}, 2},
    {"pending, 501 s from an increment", utd_t::pending, true, s501, false, true, true, utd_t::failed, false,
     {gave_up}, 2},
    {"pending, old, no refresh", utd_t::pending, true, ms(100000000), false, false, false, utd_t::pending, true, {},
     0},
    {"failed, missing", utd_t::failed, false, s501, false, false, true, utd_t::failed, false, {}, 0},
    {"failed, inputs spent elsewhere, missing", utd_t::failed, true, s501, false, false, true, utd_t::failed, true,
     {}, 0},
  };
  add();
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    record().m_state = c.from;
    mark(c.spent_before);
    log_capture log("wallet.vivero2:INFO");
    const auto now = std::chrono::system_clock::from_time_t(sent_at) + c.age;
    w->process_unconfirmed_transfer(c.incremental, txid, record(), c.in_pool, now, c.after_refresh);
    EXPECT_EQ(c.to, record().m_state);
    EXPECT_EQ((std::vector<bool>{c.spent_after, c.spent_after, false}), spent_marks());
    std::vector<std::string> state_lines;
    int resets = 0;
    for (const auto& l : log.lines())
    {
      if (l.find("Resetting spent status for output ") != std::string::npos)
        ++resets;
      else if (l.find("txid <") != std::string::npos)
        state_lines.push_back(l);
    }
    ASSERT_EQ(c.lines.size(), state_lines.size()) << log.text();
    for (std::size_t i = 0; i < c.lines.size(); ++i)
      EXPECT_NE(std::string::npos, state_lines[i].find(c.lines[i])) << state_lines[i];
    EXPECT_EQ(c.resets, resets) << log.text();
    if (c.resets)
    {
      const std::string wanted = c.spent_after ? "1" : "0";
      EXPECT_TRUE(log.has("wallet.vivero2|INFO|Resetting spent status for output 1: " + hex_brackets(image_of(1)) +
                          " (spent=" + wanted + ")"))
        << log.text();
      EXPECT_TRUE(log.has("Resetting spent status for output 3: " + hex_brackets(image_of(2)) + " (spent=" + wanted +
                          ")"))
        << log.text();
    }
  }
}

TEST_F(unconfirmed, full_lines_of_the_moves)
{
  add();
  record().m_state = utd_t::pending_in_pool;
  mark(true);
  log_capture log("wallet.vivero2:INFO");
  std::ostringstream id;
  id << txid;
  w->process_unconfirmed_transfer(false, txid, record(), false,
                                  std::chrono::system_clock::from_time_t(sent_at + 600), true);
  EXPECT_TRUE(log.has("wallet.vivero2|INFO|Already seen txid " + id.str() +
                      " vanished from pool, marking as pending"));
  EXPECT_TRUE(log.has("wallet.vivero2|INFO|Pending txid " + id.str() +
                      " not in pool after 500 seconds, marking as failed"));
  w->process_unconfirmed_transfer(true, txid, record(), true, std::chrono::system_clock::from_time_t(sent_at), false);
  EXPECT_TRUE(log.has("wallet.vivero2|INFO|Pending txid " + id.str() + " seen in pool, marking as pending in pool"));
  // Spent in the pool: height 0.
  EXPECT_EQ(0u, test_view::transfers(*w)[0].m_spent_height);
}

TEST_F(unconfirmed, mined_transfers_become_confirmed)
{
  add();
  w->process_unconfirmed(id_of_pool_unconfirmed(77), tx, 10); // not ours: nothing happens
  EXPECT_EQ(1u, test_view::unconfirmed(*w).size());
  w->process_unconfirmed(txid, tx, 321);
  EXPECT_TRUE(test_view::unconfirmed(*w).empty());
  const auto& c = test_view::confirmed(*w).at(txid);
  EXPECT_EQ(321u, c.m_block_height);
  EXPECT_EQ(1234u, c.m_unlock_time);
  EXPECT_EQ(750u, c.m_amount_out);
  EXPECT_EQ(1u, c.m_subaddr_account);
  EXPECT_EQ(5u, c.m_rings.size());

  // An existing confirmed record stays as it was.
  add();
  test_view::confirmed(*w).at(txid).m_block_height = 99;
  w->process_unconfirmed(txid, tx, 400);
  EXPECT_TRUE(test_view::unconfirmed(*w).empty());
  EXPECT_EQ(99u, test_view::confirmed(*w).at(txid).m_block_height);

  // Without the store-tx-info setting the record is dropped alone.
  test_view::confirmed(*w).clear();
  w->m_store_tx_info = false;
  add();
  w->process_unconfirmed(txid, tx, 400);
  EXPECT_TRUE(test_view::unconfirmed(*w).empty());
  EXPECT_TRUE(test_view::confirmed(*w).empty());
}

} // namespace
