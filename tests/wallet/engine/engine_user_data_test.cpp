// Address book, notes, device data, attributes, account tags and payment id texts.
#include <gtest/gtest.h>

#include <cstring>

#include "../support/engine_support.h"

using test_view = tools::vivero2::test_view;

namespace
{
zazorededa::account_public_address address_of(unsigned char b)
{
  zazorededa::account_public_address a{};
  a.m_spend_public_key.data[0] = static_cast<char>(b);
  return a;
}

TEST(engine_user_data, address_book_rows)
{
  auto w = engine_test::make_engine();
  const crypto::hash8 zero{};
  EXPECT_TRUE(w->add_address_book_row(address_of(1), nullptr, "one", false));
  EXPECT_TRUE(w->add_address_book_row(address_of(2), &zero, "two", true));
  EXPECT_TRUE(w->add_address_book_row(address_of(3), nullptr, "three", false));
  const auto& book = w->get_address_book();
  EXPECT_FALSE(book[0].m_has_payment_id);
  EXPECT_TRUE(book[1].m_has_payment_id);
  EXPECT_EQ(0, std::memcmp(&book[0].m_payment_id, &zero, 8));
  EXPECT_EQ(0, std::memcmp(&book[1].m_payment_id, &zero, 8));
  EXPECT_TRUE(book[1].m_is_subaddress);
  EXPECT_TRUE(w->delete_address_book_row(0));
  ASSERT_EQ(2u, book.size());
  EXPECT_EQ("two", book[0].m_description);
  EXPECT_EQ("three", book[1].m_description);
  EXPECT_FALSE(w->delete_address_book_row(2));
  EXPECT_FALSE(w->set_address_book_row(2, address_of(9), nullptr, "x", false));
  EXPECT_TRUE(w->set_address_book_row(1, address_of(9), nullptr, "nine", false));
  EXPECT_EQ("nine", book[1].m_description);
  EXPECT_EQ(address_of(9), book[1].m_address);
}

TEST(engine_user_data, notes_device_data_and_description)
{
  auto w = engine_test::make_engine();
  crypto::hash id{};
  id.data[0] = 5;
  EXPECT_EQ("", w->get_tx_note(id));
  w->set_tx_note(id, "");
  EXPECT_EQ(1u, test_view::notes(*w).count(id));
  w->set_tx_note(id, "paid rent");
  EXPECT_EQ("paid rent", w->get_tx_note(id));
  w->set_tx_device_aux(id, "aux");
  EXPECT_EQ("aux", w->get_tx_device_aux(id));
  EXPECT_EQ("", w->get_tx_device_aux(crypto::hash{}));
  EXPECT_EQ("", w->get_description());
  w->set_attribute("vivero2.description", "by attribute");
  EXPECT_EQ("by attribute", w->get_description());
  w->set_description("mine");
  std::string v = "untouched";
  EXPECT_FALSE(w->get_attribute("absent", v));
  EXPECT_EQ("untouched", v);
  EXPECT_TRUE(w->get_attribute("vivero2.description", v));
  EXPECT_EQ("mine", v);
}

TEST(engine_user_data, account_tags)
{
  auto w = engine_test::make_engine();
  test_view::labels(*w).resize(3);
  test_view::tags(*w).second = {"x"};
  EXPECT_EQ(3u, w->get_account_tags().second.size());
  EXPECT_EQ(1u, w->get_account_tags().first.count("x"));

  w->set_account_tag({0, 1}, "A");
  w->set_account_tag({0}, "B");
  EXPECT_EQ(0u, w->get_account_tags().first.count("x"));
  w->set_account_tag_description("A", "first");
  EXPECT_EQ("first", w->get_account_tags().first.at("A"));
  EXPECT_EQ(1u, w->get_account_tags().first.count("B"));
  w->set_account_tag({1}, "");
  EXPECT_EQ(0u, w->get_account_tags().first.count("A"));
  try
  {
    w->set_account_tag({1, 7}, "C");
    FAIL();
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_STREQ("Account index out of bound", e.what());
  }
  EXPECT_EQ("C", test_view::tags(*w).second[1]);
  EXPECT_THROW(w->set_account_tag_description("", "d"), tools::error::wallet_internal_error);
  EXPECT_THROW(w->set_account_tag_description("nope", "d"), tools::error::wallet_internal_error);
}

TEST(engine_user_data, payment_id_texts)
{
  crypto::hash h;
  ASSERT_TRUE(tools::vivero2::parse_payment_id("0102030405060708", h));
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(i + 1, h.data[i]);
  for (int i = 8; i < 32; ++i)
    EXPECT_EQ(0, h.data[i]);
  const std::string long_id(64, 'a');
  ASSERT_TRUE(tools::vivero2::parse_long_payment_id(long_id, h));
  EXPECT_EQ(static_cast<char>(0xaa), h.data[31]);
  crypto::hash untouched{};
  EXPECT_FALSE(tools::vivero2::parse_payment_id(std::string(63, 'a'), untouched));
  EXPECT_FALSE(tools::vivero2::parse_payment_id(std::string(65, 'a'), untouched));
  EXPECT_FALSE(tools::vivero2::parse_payment_id(std::string(63, 'a') + "g", untouched));
  EXPECT_EQ(crypto::hash{}, untouched);
  crypto::hash8 s;
  EXPECT_TRUE(tools::vivero2::parse_short_payment_id("A1B2C3D4E5F60718", s));
  EXPECT_FALSE(tools::vivero2::parse_short_payment_id("A1B2", s));
}

TEST(engine_user_data, daemon_answer_mapping_through_the_engine)
{
  auto w = engine_test::make_engine();
  orvik::json_rpc::error err;
  err.code = -9;
  try
  {
    w->throw_on_rpc_response_error(false, err, "BUSY", "get_version");
    FAIL();
  }
  catch (const tools::error::wallet_coded_rpc_error& e)
  {
    EXPECT_EQ("Core is busy", e.status());
  }
  err.code = 0;
  EXPECT_THROW(w->throw_on_rpc_response_error(true, err, "BUSY", "hard_fork_info"), tools::error::daemon_busy);
  EXPECT_NO_THROW(w->throw_on_rpc_response_error(true, err, "busy", "hard_fork_info"));
}
} // namespace
