// The listings of payments, outgoing transfers and owned outputs with their filters, over
// records put straight into the engine.
#include <gtest/gtest.h>

#include <list>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/engine_support.h"
#include "log_capture.h"
#include "../support/test_view.h"

using test_view = tools::vivero2::test_view;

namespace
{
crypto::hash id_of(std::uint8_t n)
{
  crypto::hash h{};
  h.data[0] = static_cast<char>(n);
  h.data[31] = 0x5a;
  return h;
}

tools::payment_details payment(std::uint8_t tx, std::uint64_t height, std::uint32_t major, std::uint32_t minor)
{
  tools::payment_details pd;
  pd.m_tx_hash = id_of(tx);
  pd.m_block_height = height;
  pd.m_amount = 1000 + tx;
  pd.m_subaddr_index = {major, minor};
  return pd;
}

struct queries : ::testing::Test
{
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine();
  const crypto::hash pid_a = id_of(200), pid_b = id_of(201);

  void SetUp() override
  {
    auto& p = test_view::payments(*w);
    p.emplace(pid_a, payment(1, 100, 0, 0));
    p.emplace(pid_a, payment(2, 200, 1, 0));
    p.emplace(pid_a, payment(3, 201, 1, 3));
    p.emplace(pid_b, payment(4, 1, 2, 0));
    p.emplace(pid_b, payment(5, 0, 0, 0));
    auto& pool = test_view::pool_payments(*w);
    pool.emplace(pid_a, tools::pool_payment_details{payment(6, 0, 1, 0), false});
    pool.emplace(pid_b, tools::pool_payment_details{payment(7, 0, 0, 9), true});
    auto& out = test_view::confirmed(*w);
    out[id_of(8)] = confirmed(150, 0, {2, 5});
    out[id_of(9)] = confirmed(200, 1, {0});
    out[id_of(10)] = confirmed(201, 1, {});
    auto& unconfirmed = test_view::unconfirmed(*w);
    unconfirmed[id_of(11)] = unconfirmed_at(tools::unconfirmed_transfer_details::failed, 0, {2, 5});
    unconfirmed[id_of(12)] = unconfirmed_at(tools::unconfirmed_transfer_details::pending, 1, {1});
    unconfirmed[id_of(13)] = unconfirmed_at(tools::unconfirmed_transfer_details::pending_in_pool, 1, {});
  }
  static tools::confirmed_transfer_details confirmed(std::uint64_t height, std::uint32_t account,
                                                     std::set<std::uint32_t> minors)
  {
    tools::confirmed_transfer_details c;
    c.m_block_height = height;
    c.m_subaddr_account = account;
    c.m_subaddr_indices = std::move(minors);
    return c;
  }
  static tools::unconfirmed_transfer_details unconfirmed_at(tools::unconfirmed_transfer_details::state_t state,
                                                            std::uint32_t account, std::set<std::uint32_t> minors)
  {
    tools::unconfirmed_transfer_details u;
    u.m_state = state;
    u.m_subaddr_account = account;
    u.m_subaddr_indices = std::move(minors);
    return u;
  }
};

template <typename T>
std::set<std::uint8_t> first_bytes_of_txs(const std::list<T>& l)
{
  std::set<std::uint8_t> out;
  for (const auto& e : l)
    out.insert(static_cast<std::uint8_t>(e.second.m_pd.m_tx_hash.data[0]));
  return out;
}

struct filter_case
{
  const char* name;
  std::uint64_t min, max;
  boost::optional<std::uint32_t> account;
  std::set<std::uint32_t> minors;
  std::set<std::uint8_t> incoming;  // txs of m_payments listed
  std::set<std::uint8_t> outgoing;  // txids of m_confirmed_txs listed
  std::set<std::uint8_t> pool;      // txs of m_pool_payments listed
  std::set<std::uint8_t> pending;   // txids of m_unconfirmed_txs listed
};

TEST_F(queries, filters_of_every_list)
{
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  const filter_case cases[] = {
    {"everything", 0, top, boost::none, {}, {1, 2, 3, 4}, {8, 9, 10}, {6, 7}, {11, 12, 13}},
    {"range (100, 200]", 100, 200, boost::none, {}, {2}, {8, 9}, {6, 7}, {11, 12, 13}},
    {"range (0, 1]", 0, 1, boost::none, {}, {4}, {}, {6, 7}, {11, 12, 13}},
    {"account 1", 0, top, 1u, {}, {2, 3}, {9, 10}, {6}, {12, 13}},
    {"minor 0 of every account", 0, top, boost::none, {0}, {1, 2, 4}, {9}, {6}, {}},
    {"minors {5, 9}", 0, top, boost::none, {5, 9}, {}, {8}, {7}, {11}},
    {"minors {3}", 0, top, boost::none, {3}, {3}, {}, {}, {}},
    {"account 0, minors {2}", 0, top, 0u, {2}, {}, {8}, {}, {11}},
    {"nothing matches", 0, top, 7u, {}, {}, {}, {}, {}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::list<std::pair<crypto::hash, tools::payment_details>> in;
    w->get_payments(in, c.min, c.max, c.account, c.minors);
    std::set<std::uint8_t> got;
    for (const auto& e : in)
    {
      got.insert(static_cast<std::uint8_t>(e.second.m_tx_hash.data[0]));
      EXPECT_EQ(e.second.m_tx_hash.data[0] == 4 ? pid_b : pid_a, e.first);
    }
    EXPECT_EQ(c.incoming, got);

    std::list<std::pair<crypto::hash, tools::confirmed_transfer_details>> out;
    w->get_payments_out(out, c.min, c.max, c.account, c.minors);
    got.clear();
    for (const auto& e : out)
      got.insert(static_cast<std::uint8_t>(e.first.data[0]));
    EXPECT_EQ(c.outgoing, got);

    std::list<std::pair<crypto::hash, tools::pool_payment_details>> pool;
    w->get_unconfirmed_payments(pool, c.account, c.minors);
    EXPECT_EQ(c.pool, first_bytes_of_txs(pool));

    std::list<std::pair<crypto::hash, tools::unconfirmed_transfer_details>> pending;
    w->get_unconfirmed_payments_out(pending, c.account, c.minors);
    got.clear();
    for (const auto& e : pending)
      got.insert(static_cast<std::uint8_t>(e.first.data[0]));
    EXPECT_EQ(c.pending, got);
  }
}

TEST_F(queries, payment_id_form_and_appending)
{
  std::list<tools::payment_details> l;
  w->get_payments(pid_b, l);
  ASSERT_EQ(1u, l.size()); // the one at height 0 fails the exclusive lower bound
  EXPECT_EQ(id_of(4), l.front().m_tx_hash);
  w->get_payments(pid_a, l, 100);
  EXPECT_EQ(3u, l.size());
  w->get_payments(pid_a, l, 100, 1u, {3});
  EXPECT_EQ(4u, l.size());
  EXPECT_EQ(id_of(3), l.back().m_tx_hash);
  w->get_payments(id_of(99), l);
  EXPECT_EQ(4u, l.size());

  // Lists are appended to, never cleared.
  std::list<std::pair<crypto::hash, tools::unconfirmed_transfer_details>> pending;
  w->get_unconfirmed_payments_out(pending);
  w->get_unconfirmed_payments_out(pending);
  EXPECT_EQ(6u, pending.size());
  std::list<std::pair<crypto::hash, tools::payment_details>> in;
  w->get_payments(in, 0);
  w->get_payments(in, 0);
  EXPECT_EQ(8u, in.size());
}

TEST_F(queries, owned_outputs_by_index_and_key_image)
{
  auto& t = test_view::transfers(*w);
  crypto::key_image a{}, b{}, c{};
  a.data[0] = 1;
  b.data[0] = 2;
  c.data[0] = 3;
  t.resize(5);
  t[0].m_key_image = a; // stored but neither known nor partial: passed over
  t[1].m_key_image = a;
  t[1].m_key_image_known = true;
  t[2].m_key_image = b;
  t[2].m_key_image_partial = true;
  t[3].m_key_image = b;
  t[3].m_key_image_known = true;
  t[4].m_amount = 77;

  tools::owned_output_list copy(1);
  w->get_transfers(copy);
  ASSERT_EQ(5u, copy.size());
  EXPECT_EQ(77u, copy[4].m_amount);
  EXPECT_EQ(&t[4], &w->get_transfer_details(4));

  EXPECT_EQ(1u, w->get_transfer_details(a));
  {
    log_capture log("wallet.vivero2:ERROR");
    try
    {
      w->get_transfer_details(std::size_t(5));
      ADD_FAILURE() << "no throw";
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      EXPECT_NE(std::string::npos, std::string(e.what()).find("Bad transfer index"));
    }
    EXPECT_TRUE(log.has("idx >= m_transfers.size()")) << log.text();
  }
  const std::pair<crypto::key_image, const char*> refusals[] = {
    {b, "Transfer detail lookups are not allowed for multisig partial key images"},
    {c, "Key image not found"},
  };
  for (const auto& r : refusals)
  {
    log_capture log("wallet.vivero2:ERROR");
    try
    {
      w->get_transfer_details(r.first);
      ADD_FAILURE() << "no throw";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ(std::string(r.second), e.what());
    }
    EXPECT_TRUE(log.has(std::string("wallet.vivero2|ERROR|") + r.second)) << log.text();
  }
}

} // namespace
