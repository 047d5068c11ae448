// Subaddress table, labels and lookahead.
#include <gtest/gtest.h>

#include "../support/engine_support.h"
#include "../support/log_support.h"

using test_view = tools::vivero2::test_view;

namespace
{
struct subaddresses : ::testing::Test
{
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine();
  void SetUp() override
  {
    w->set_subaddress_lookahead(5, 20);
    test_view::create(*w, "", orvik::wipeable_string("s"));
  }
  // Every index within reach is in the table, and nothing else but one-offs.
  void expect_reach(std::uint32_t accounts_reached, const std::vector<std::uint32_t>& minors_reached)
  {
    std::size_t expected = 0;
    for (std::uint32_t i = 0; i < accounts_reached; ++i)
    {
      const std::uint32_t m = i < minors_reached.size() ? minors_reached[i] : 20;
      expected += m;
      EXPECT_TRUE(w->get_subaddress_index(w->get_subaddress({i, m - 1}))) << i;
      EXPECT_FALSE(w->get_subaddress_index(w->get_subaddress({i, m}))) << i;
    }
    EXPECT_FALSE(w->get_subaddress_index(w->get_subaddress({accounts_reached, 0})));
    EXPECT_EQ(expected, w->subaddress_table().size());
  }
};

TEST(subaddress_defaults, new_wallet_holds_ten_thousand_keys)
{
  auto w = engine_test::make_engine();
  test_view::create(*w, "", orvik::wipeable_string("s"));
  EXPECT_EQ(10000u, w->subaddress_table().size());
  EXPECT_EQ((zazorededa::subaddress_index{49, 199}), *w->get_subaddress_index(w->get_subaddress({49, 199})));
  EXPECT_EQ(test_view::account(*w).get_keys().m_account_address, w->get_subaddress({0, 0}));
  EXPECT_EQ("Primary account", w->get_subaddress_label({0, 0}));
}

TEST_F(subaddresses, new_account_and_new_subaddress_extend_the_reach)
{
  expect_reach(5, {20});
  w->add_subaddress_account("second");
  EXPECT_EQ("second", w->get_subaddress_label({1, 0}));
  expect_reach(6, {20, 20});
  w->add_subaddress(0, "extra");
  expect_reach(6, {21, 20});
  EXPECT_THROW(w->add_subaddress(9, "x"), tools::error::account_index_outofbound);
}

TEST_F(subaddresses, receiving_far_ahead_creates_every_lower_index)
{
  ASSERT_TRUE(w->should_expand({3, 7}));
  w->expand_subaddresses({3, 7});
  ASSERT_EQ(4u, w->get_num_subaddress_accounts());
  EXPECT_EQ("Untitled account", w->get_subaddress_label({1, 0}));
  EXPECT_EQ("Untitled account", w->get_subaddress_label({3, 0}));
  EXPECT_EQ(8u, w->get_num_subaddresses(3));
  EXPECT_EQ("", w->get_subaddress_label({3, 7}));
  expect_reach(8, {20, 20, 20, 27});
  EXPECT_EQ(4u, w->get_account_tags().second.size());
}

TEST(subaddress_defaults, receiving_at_3_7_reaches_account_52)
{
  auto w = engine_test::make_engine();
  test_view::create(*w, "", orvik::wipeable_string("s"));
  w->expand_subaddresses({3, 7});
  EXPECT_TRUE(w->get_subaddress_index(w->get_subaddress({52, 199})));
  EXPECT_FALSE(w->get_subaddress_index(w->get_subaddress({53, 0})));
  EXPECT_TRUE(w->get_subaddress_index(w->get_subaddress({3, 206}))) << "8 created + 200 - 2";
  EXPECT_FALSE(w->get_subaddress_index(w->get_subaddress({3, 207})));
  w->expand_subaddresses({0, 150});
  EXPECT_TRUE(w->get_subaddress_index(w->get_subaddress({0, 349})));
  EXPECT_FALSE(w->get_subaddress_index(w->get_subaddress({0, 350})));
}

TEST_F(subaddresses, should_expand_one_past_the_reach)
{
  EXPECT_TRUE(w->should_expand({0, 20}));
  EXPECT_FALSE(w->should_expand({0, 21}));
  EXPECT_TRUE(w->should_expand({5, 1000000}));
  EXPECT_FALSE(w->should_expand({6, 0}));
}

TEST_F(subaddresses, lookahead_checks_and_growth)
{
  const char* const messages[] = {"Subaddress major lookahead may not be zero", "Subaddress minor lookahead is too large",
                                  "Subaddress minor lookahead may not be zero", "Subaddress major lookahead is too large"};
  const std::pair<std::uint64_t, std::uint64_t> bad[] = {{0, 10}, {10, 4294967296ull}, {10, 0}, {4294967296ull, 1}};
  for (int i = 0; i < 4; ++i)
  {
    try
    {
      w->set_subaddress_lookahead(bad[i].first, bad[i].second);
      ADD_FAILURE() << messages[i];
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      EXPECT_STREQ(messages[i], e.what());
    }
  }
  // A table too large to hold is refused before anything is derived.
  try
  {
    w->set_subaddress_lookahead(4097, 4096);
    ADD_FAILURE() << "accepted";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_STREQ("Subaddress lookahead is too large: major times minor may not exceed 16777216 keys", e.what());
  }
  EXPECT_THROW(w->set_subaddress_lookahead(1, 4294967295ull), tools::error::wallet_internal_error);
  EXPECT_EQ(5u, w->m_subaddress_lookahead_major);
  EXPECT_EQ(20u, w->m_subaddress_lookahead_minor);
  EXPECT_EQ(100u, w->subaddress_table().size());
  // The limit itself is allowed (checked without growing, so nothing is derived).
  for (const auto& at_limit : {std::make_pair(4096u, 4096u), std::make_pair(1u, 1u << 24)})
  {
    w->m_subaddress_lookahead_major = w->m_subaddress_lookahead_minor = 1u << 24;
    EXPECT_NO_THROW(w->set_subaddress_lookahead(at_limit.first, at_limit.second));
    EXPECT_EQ(at_limit.second, w->m_subaddress_lookahead_minor);
  }
  EXPECT_EQ(100u, w->subaddress_table().size());

  w->set_subaddress_lookahead(2, 3);
  EXPECT_EQ(100u, w->subaddress_table().size()) << "lowering removes nothing";
  w->set_subaddress_lookahead(6, 20);
  expect_reach(6, {20});
}

TEST_F(subaddresses, labels_and_one_off_entries)
{
  {
    log_test::capture capture("wallet.vivero2:ERROR");
    EXPECT_EQ("", w->get_subaddress_label({0, 3}));
    EXPECT_TRUE(capture.has("Subaddress label doesn't exist"));
  }
  EXPECT_THROW(w->set_subaddress_label({1, 0}, "x"), tools::error::account_index_outofbound);
  EXPECT_THROW(w->set_subaddress_label({0, 1}, "x"), tools::error::address_index_outofbound);
  w->set_subaddress_label({0, 0}, "renamed");
  EXPECT_EQ("renamed", w->get_subaddress_label({0, 0}));

  w->create_one_off_subaddress({0, 5000});
  auto found = w->get_subaddress_index(w->get_subaddress({0, 5000}));
  ASSERT_TRUE(found);
  EXPECT_EQ(5000u, found->minor);
  w->add_subaddress(0, "next");
  EXPECT_TRUE(w->get_subaddress_index(w->get_subaddress({0, 20})));
  EXPECT_FALSE(w->get_subaddress_index(w->get_subaddress({0, 21})));
  auto altered = w->get_subaddress({0, 3});
  altered.m_view_public_key = crypto::public_key{};
  EXPECT_TRUE(w->get_subaddress_index(altered));
}
} // namespace
