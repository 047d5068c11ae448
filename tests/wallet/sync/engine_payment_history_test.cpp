// Payment history handed whole from one engine to another: the incoming payments (several
// under one id) and the confirmed outgoing transfers, with what the imports leave alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "../support/engine_support.h"
#include "orvik/hex.h"
#include "serialization/serialization.h"
#include "../support/test_view.h"

namespace
{
using access = tools::vivero2::test_view;
using confirmed_list = std::list<std::pair<crypto::hash, tools::confirmed_transfer_details>>;

crypto::hash filled_hash(unsigned char b)
{
  crypto::hash h{};
  std::fill(std::begin(h.data), std::end(h.data), static_cast<char>(b));
  return h;
}

tools::payment_details payment(unsigned char tx, std::uint64_t amount, std::uint64_t height, std::uint32_t minor)
{
  tools::payment_details p;
  p.m_tx_hash = filled_hash(tx);
  p.m_amount = amount;
  p.m_amounts = {amount / 3, amount - amount / 3};
  p.m_fee = 30000000 + tx;
  p.m_block_height = height;
  p.m_unlock_time = height + 10;
  p.m_timestamp = 1700000000 + height;
  p.m_coinbase = tx % 2 == 0;
  p.m_subaddr_index = {1, minor};
  return p;
}

tools::confirmed_transfer_details sent(std::uint64_t amount, std::uint64_t height)
{
  tools::confirmed_transfer_details c;
  c.m_tx.version = 2;
  c.m_tx.unlock_time = height;
  c.m_amount_in = amount + 1000;
  c.m_amount_out = amount;
  c.m_change = 1000 - 7;
  c.m_block_height = height;
  zazorededa::tx_destination_entry d;
  d.address_text = "dest-" + std::to_string(amount);
  d.amount = amount;
  d.is_subaddress = true;
  c.m_dests = {d};
  c.m_payment_id = filled_hash(0x70);
  c.m_timestamp = 1700000000 + height;
  c.m_unlock_time = height;
  c.m_subaddr_account = 2;
  c.m_subaddr_indices = {0, 3};
  crypto::key_image ki{};
  ki.data[0] = static_cast<char>(amount);
  c.m_rings = {{ki, {5, 9, 40}}};
  return c;
}

// Each entry as its key and the record's binary form, sorted: two collections are equal
// exactly when these lists are, whatever order the hash table keeps.
template <typename V> std::vector<std::string> entries(const std::unordered_multimap<crypto::hash, V>& m)
{
  std::vector<std::string> out;
  for (const auto& e : m)
  {
    std::string blob;
    EXPECT_TRUE(::serialization::dump_binary(e.second, blob));
    out.push_back(orvik::to_hex::string(orvik::as_byte_span(e.first)) + ":" + orvik::to_hex::string(orvik::strspan<std::uint8_t>(blob)));
  }
  std::sort(out.begin(), out.end());
  return out;
}
template <typename V> std::vector<std::string> entries(const std::unordered_map<crypto::hash, V>& m)
{
  return entries(std::unordered_multimap<crypto::hash, V>(m.begin(), m.end()));
}

struct payment_history : ::testing::Test
{
  std::unique_ptr<tools::vivero2> a = engine_test::make_engine();
  std::unique_ptr<tools::vivero2> b = engine_test::make_engine();
  const crypto::hash shared_id = filled_hash(0x11);

  void SetUp() override
  {
    // Three payments share one id, one of them twice over; one has no id at all.
    auto& pa = access::payments(*a);
    pa.emplace(shared_id, payment(1, 500, 100, 0));
    pa.emplace(shared_id, payment(2, 700, 101, 4));
    pa.emplace(shared_id, payment(2, 700, 101, 4));
    pa.emplace(crypto::null_hash, payment(3, 900, 102, 1));
    pa.emplace(filled_hash(0x22), payment(4, 1100, 103, 2));
    // What B held before: none of it may survive an import.
    access::payments(*b).emplace(filled_hash(0x33), payment(9, 1, 1, 1));
    access::confirmed(*b).emplace(filled_hash(0x99), sent(1, 1));
    // State the imports must leave alone.
    access::unconfirmed(*b)[filled_hash(0x44)].m_amount_in = 12;
    tools::pool_payment_details pool;
    pool.m_pd = payment(5, 13, 0, 0);
    access::pool_payments(*b).emplace(filled_hash(0x55), pool);
    access::transfers(*b).resize(2);
    access::transfers(*b)[1].m_amount = 14;
    access::key_images(*b).emplace(crypto::key_image{}, 1);
    access::chain(*b).push_back(filled_hash(0x66));
    access::chain(*b).push_back(filled_hash(0x67));
  }

  std::vector<std::string> untouched(tools::vivero2& w)
  {
    std::vector<std::string> out = entries(access::unconfirmed(w));
    for (const auto& e : entries(access::pool_payments(w)))
      out.push_back(e);
    std::string blob;
    for (auto& t : access::transfers(w))
    {
      EXPECT_TRUE(::serialization::dump_binary(t, blob));
      out.push_back(blob);
    }
    out.push_back(std::to_string(access::key_images(w).size()) + " " + std::to_string(access::chain(w).size()) +
                  " " + orvik::to_hex::string(orvik::as_byte_span(access::chain(w)[1])));
    return out;
  }
};

TEST_F(payment_history, payments_move_whole_to_another_engine)
{
  const auto before = untouched(*b);
  const auto confirmed_before = entries(access::confirmed(*b));
  const auto exported = a->export_payments();
  EXPECT_EQ(entries(exported), entries(access::payments(*a)));
  EXPECT_EQ(exported.size(), 5u);
  EXPECT_EQ(exported.count(shared_id), 3u);

  b->import_payments(exported);
  EXPECT_EQ(entries(access::payments(*b)), entries(access::payments(*a)));
  EXPECT_EQ(access::payments(*b).count(filled_hash(0x33)), 0u);
  EXPECT_EQ(untouched(*b), before);
  EXPECT_EQ(entries(access::confirmed(*b)), confirmed_before);

  // The shell's query answers the same on both sides, the repeated record included.
  std::list<tools::payment_details> from_a, from_b;
  a->get_payments(shared_id, from_a);
  b->get_payments(shared_id, from_b);
  ASSERT_EQ(from_b.size(), 3u);
  std::vector<std::uint64_t> amounts_a, amounts_b;
  for (const auto& p : from_a)
    amounts_a.push_back(p.m_amount);
  for (const auto& p : from_b)
    amounts_b.push_back(p.m_amount);
  std::sort(amounts_a.begin(), amounts_a.end());
  std::sort(amounts_b.begin(), amounts_b.end());
  EXPECT_EQ(amounts_b, (std::vector<std::uint64_t>{500, 700, 700}));
  EXPECT_EQ(amounts_a, amounts_b);

  // The exported copy is the caller's: changing it changes neither engine.
  auto copy = b->export_payments();
  copy.clear();
  EXPECT_EQ(access::payments(*b).size(), 5u);

  // Importing its own export leaves an engine as it was.
  const auto own = entries(access::payments(*b));
  b->import_payments(b->export_payments());
  EXPECT_EQ(entries(access::payments(*b)), own);
}

TEST_F(payment_history, empty_imports_empty_the_collections)
{
  const auto before = untouched(*b);
  b->import_payments({});
  EXPECT_TRUE(access::payments(*b).empty());
  EXPECT_EQ(access::confirmed(*b).size(), 1u);
  b->import_payments_out({});
  EXPECT_TRUE(access::confirmed(*b).empty());
  EXPECT_TRUE(b->export_payments().empty());
  EXPECT_EQ(untouched(*b), before);
}

TEST_F(payment_history, a_repeated_txid_keeps_its_first_record)
{
  const crypto::hash t1 = filled_hash(0xa1), t2 = filled_hash(0xa2), t3 = filled_hash(0xa3);
  struct row
  {
    const char* name;
    confirmed_list list;
    std::vector<std::pair<crypto::hash, tools::confirmed_transfer_details>> expected;
  };
  const std::vector<row> rows = {
    {"distinct", {{t1, sent(10, 200)}, {t2, sent(20, 201)}}, {{t1, sent(10, 200)}, {t2, sent(20, 201)}}},
    {"repeat later", {{t1, sent(10, 200)}, {t2, sent(20, 201)}, {t1, sent(30, 202)}},
     {{t1, sent(10, 200)}, {t2, sent(20, 201)}}},
    {"three times", {{t3, sent(40, 203)}, {t3, sent(50, 204)}, {t3, sent(60, 205)}}, {{t3, sent(40, 203)}}},
    {"repeat first", {{t2, sent(20, 201)}, {t2, sent(21, 201)}, {t1, sent(10, 200)}},
     {{t2, sent(20, 201)}, {t1, sent(10, 200)}}},
  };
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.name);
    const auto before = untouched(*b);
    const auto payments_before = entries(access::payments(*b));
    b->import_payments_out(r.list);
    EXPECT_EQ(entries(access::confirmed(*b)),
              entries(std::unordered_map<crypto::hash, tools::confirmed_transfer_details>(r.expected.begin(),
                                                                                           r.expected.end())));
    EXPECT_EQ(access::confirmed(*b).count(filled_hash(0x99)), 0u);
    EXPECT_EQ(untouched(*b), before);
    EXPECT_EQ(entries(access::payments(*b)), payments_before);

    // What one engine's query lists, imported into another, reads back the same.
    confirmed_list listed;
    b->get_payments_out(listed, 0);
    a->import_payments_out(listed);
    EXPECT_EQ(entries(access::confirmed(*a)), entries(access::confirmed(*b)));
  }
}
} // namespace
