#include <gtest/gtest.h>

#include "crypto/crypto.h"
#include "../support/engine_support.h"

using test_view = tools::vivero2::test_view;

namespace
{
crypto::hash hash_of(unsigned char b)
{
  crypto::hash h{};
  h.data[0] = static_cast<char>(b);
  return h;
}

TEST(engine_lifecycle, fresh_engine_holds_no_wallet)
{
  auto w = engine_test::make_engine();
  EXPECT_EQ("", w->path());
  EXPECT_EQ("", w->get_wallet_file());
  EXPECT_EQ("", w->get_keys_file());
  EXPECT_FALSE(w->is_deprecated());
  EXPECT_FALSE(w->is_initialized());
  EXPECT_EQ("vivero2.description", w->description_attribute);
  EXPECT_TRUE(w->m_always_confirm_transfers);
  EXPECT_EQ(tools::vivero2::scan_coinbase_optimized, w->m_refresh_type);
  EXPECT_EQ(tools::vivero2::prompt_and_keep_keys_encrypted, w->m_ask_password);
  EXPECT_EQ(100u, w->m_max_reorg_depth);
  EXPECT_EQ(10000000000000000ull, w->m_ignore_outputs_above);
  EXPECT_EQ(90u, w->m_inactivity_lock_timeout);
  EXPECT_EQ(50u, w->m_subaddress_lookahead_major);
  EXPECT_EQ(200u, w->m_subaddress_lookahead_minor);
  EXPECT_EQ(-1.0f, w->m_auto_mine_for_rpc_payment_threshold);
  EXPECT_EQ(tools::vivero2::BackgroundSyncOff, w->m_background_sync_type);
  EXPECT_FALSE(w->keys_encrypted());
  EXPECT_EQ(0u, w->unlock_scope_count());
  EXPECT_TRUE(w->deinit());
}

TEST(engine_lifecycle, client_secret_differs_between_engines)
{
  auto a = engine_test::make_engine();
  auto b = engine_test::make_engine();
  EXPECT_NE(test_view::rpc_secret(*a), test_view::rpc_secret(*b));
  EXPECT_NE(crypto::secret_key{}, test_view::rpc_secret(*a));
}

TEST(engine_lifecycle, deinit_twice_does_nothing_more)
{
  auto w = engine_test::make_engine();
  test_view::initialized(*w) = true;
  EXPECT_TRUE(w->deinit());
  EXPECT_FALSE(w->is_initialized());
  EXPECT_TRUE(w->deinit());
  EXPECT_FALSE(w->is_initialized());
}

TEST(engine_lifecycle, clear_keeps_notes_tags_attributes_and_settings)
{
  auto w = engine_test::make_engine();
  test_view::notes(*w)[hash_of(1)] = "note";
  test_view::attributes(*w)["k"] = "v";
  test_view::tags(*w).first["t"] = "d";
  test_view::tags(*w).second.push_back("t");
  test_view::labels(*w).push_back({"Primary account"});
  test_view::subaddresses(*w).set(crypto::public_key{}, {0, 0});
  test_view::transfers(*w).emplace_back();
  test_view::skip_to_height(*w) = 7;
  test_view::rounds_passed(*w) = 3;
  w->m_default_mixin = 15;

  EXPECT_TRUE(w->clear());
  EXPECT_EQ(1u, test_view::notes(*w).size());
  EXPECT_EQ(1u, test_view::attributes(*w).size());
  EXPECT_EQ(1u, test_view::tags(*w).first.size());
  EXPECT_EQ(1u, test_view::tags(*w).second.size());
  EXPECT_EQ(15u, w->m_default_mixin);
  EXPECT_TRUE(test_view::labels(*w).empty());
  EXPECT_TRUE(test_view::subaddresses(*w).empty());
  EXPECT_TRUE(test_view::transfers(*w).empty());
  EXPECT_EQ(0u, test_view::skip_to_height(*w));
  EXPECT_EQ(0u, test_view::rounds_passed(*w));
}

TEST(engine_lifecycle, clear_user_data_keeps_outputs_unfrozen_and_transactions_without_destinations)
{
  auto w = engine_test::make_engine();
  auto& transfers = test_view::transfers(*w);
  transfers.resize(3);
  for (auto& td : transfers)
    td.m_frozen = true;
  tools::confirmed_transfer_details ctd;
  ctd.m_dests.resize(2);
  test_view::confirmed(*w)[hash_of(1)] = ctd;
  tools::unconfirmed_transfer_details utd;
  utd.m_dests.resize(1);
  test_view::unconfirmed(*w)[hash_of(2)] = utd;
  test_view::tx_keys(*w)[hash_of(1)] = crypto::secret_key{};
  test_view::notes(*w)[hash_of(1)] = "note";
  test_view::attributes(*w)["k"] = "v";
  test_view::subaddresses(*w).set(crypto::public_key{}, {0, 0});

  w->clear_user_data();
  ASSERT_EQ(3u, transfers.size());
  for (const auto& td : transfers)
    EXPECT_FALSE(td.m_frozen);
  ASSERT_EQ(1u, test_view::confirmed(*w).size());
  EXPECT_TRUE(test_view::confirmed(*w).begin()->second.m_dests.empty());
  ASSERT_EQ(1u, test_view::unconfirmed(*w).size());
  EXPECT_TRUE(test_view::unconfirmed(*w).begin()->second.m_dests.empty());
  EXPECT_TRUE(test_view::tx_keys(*w).empty());
  EXPECT_TRUE(test_view::notes(*w).empty());
  EXPECT_TRUE(test_view::attributes(*w).empty());
  EXPECT_EQ(1u, test_view::subaddresses(*w).size());
}

TEST(engine_lifecycle, default_daemon_address_is_shared)
{
  auto a = engine_test::make_engine();
  auto b = engine_test::make_engine();
  {
    std::lock_guard<std::mutex> lock(tools::vivero2::default_daemon_address_lock);
    tools::vivero2::default_daemon_address = "127.0.0.1:1";
  }
  std::lock_guard<std::mutex> lock(tools::vivero2::default_daemon_address_lock);
  EXPECT_EQ("127.0.0.1:1", b->default_daemon_address);
  tools::vivero2::default_daemon_address.clear();
}

struct passphrase_only : tools::i_vivero2_callback
{
  int blocks = 0;
  void on_new_block(std::uint64_t, const zazorededa::block&) override { ++blocks; }
};

TEST(engine_callbacks, passphrase_without_receiver_asks_for_device_entry)
{
  auto w = engine_test::make_engine();
  bool on_device = false;
  EXPECT_FALSE(w->on_device_passphrase_request(on_device));
  EXPECT_TRUE(on_device);
  on_device = false;
  hw::i_device_callback* adapter = w->get_device_callback();
  EXPECT_FALSE(adapter->on_passphrase_request(on_device));
  EXPECT_TRUE(on_device);
  EXPECT_EQ(adapter, w->get_device_callback());
  EXPECT_FALSE(adapter->on_pin_request());
}

TEST(engine_callbacks, receiver_overriding_one_slot_keeps_the_other_defaults)
{
  passphrase_only receiver;
  tools::i_vivero2_callback& base = receiver;
  base.on_new_block(1, zazorededa::block{});
  EXPECT_EQ(1, receiver.blocks);
  EXPECT_FALSE(base.on_get_password("output received"));
  bool on_device = false;
  EXPECT_FALSE(base.on_device_passphrase_request(on_device));
  EXPECT_TRUE(on_device);
}

TEST(engine_callbacks, lookup_device_finds_the_software_device)
{
  auto w = engine_test::make_engine();
  EXPECT_EQ(hw::device::SOFTWARE, w->lookup_device("default").get_type());
  EXPECT_THROW(w->lookup_device("nosuchdevice:x"), std::runtime_error);
}
} // namespace
