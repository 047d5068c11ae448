// The engine in light-wallet mode against the stand-in's light-wallet server on
// loopback: its refresh, balances, chain height, fork rules and connection check
// all run through the client and read the one state the client writes, and the
// view key goes only to a host the engine may send it to.
#include <gtest/gtest.h>

#include <limits>

#include "../support/engine_support.h"
#include "light_wallet_support.h"
#include "log_capture.h"
#include "wallet/errors/wallet_errors.h"

using namespace lw_test;

namespace {

// Hand-made history: 5000 received in a mined transaction, 1200 sent (200 of it
// change) in another, 300 waiting in the pool. Totals as the server counts them.
const char* const history_reply = R"({"status": "success", "total_received": 5500, "total_received_unlocked": 4000,
  "transactions": [
  {"id": 1, "hash": "1111111111111111111111111111111111111111111111111111111111111111", "timestamp": 1600000000,
   "total_received": 5000, "total_sent": 0, "unlock_time": 0, "height": 700, "coinbase": false, "mempool": false,
   "payment_id": "0000000000000000000000000000000000000000000000000000000000000000", "spent_outputs": []},
  {"id": 2, "hash": "2222222222222222222222222222222222222222222222222222222222222222", "timestamp": 1600000100,
   "total_received": 200, "total_sent": 1200, "unlock_time": 0, "height": 705, "coinbase": false, "mempool": false,
   "payment_id": "0000000000000000000000000000000000000000000000000000000000000000", "spent_outputs": []},
  {"id": 3, "hash": "3333333333333333333333333333333333333333333333333333333333333333", "timestamp": 1600000200,
   "total_received": 300, "total_sent": 0, "unlock_time": 0, "height": 0, "coinbase": false, "mempool": true,
   "payment_id": "0000000000000000000000000000000000000000000000000000000000000000", "spent_outputs": []}]})";

struct light_wallet_engine_fixture : ::testing::Test
{
  light_wallet_server server;
  event_recorder events;
  // Unattended, so the secret keys stay readable in memory as the client needs them.
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine(zazorededa::MAINNET, 1, true, true);
  std::string loopback = "127.0.0.1:" + std::to_string(server.port());

  void SetUp() override
  {
    tools::vivero2::test_view::create(*w, "", orvik::wipeable_string("p"));
    const auto& a = fixture()["account"];
    auto& keys = tools::vivero2::test_view::account(*w).get_keys_mut();
    keys.m_spend_secret_key = pod<crypto::secret_key>(a["spend_secret"].GetString());
    keys.m_view_secret_key = pod<crypto::secret_key>(a["view_secret"].GetString());
    keys.m_account_address.m_spend_public_key = pod<crypto::public_key>(a["spend_public"].GetString());
    keys.m_account_address.m_view_public_key = pod<crypto::public_key>(a["view_public"].GetString());
    w->callback(&events);
    ASSERT_TRUE(w->init(loopback));
  }

  std::vector<std::string> paths()
  {
    std::vector<std::string> out;
    for (const auto& r : server.requests())
      out.push_back(r.path);
    return out;
  }
};

TEST_F(light_wallet_engine_fixture, refresh_balances_height_and_connection_come_from_the_server)
{
  const std::uint64_t own_height = w->get_blockchain_current_height();
  bool ssl = true;
  EXPECT_FALSE(w->check_connection(nullptr, &ssl));
  EXPECT_FALSE(ssl);
  EXPECT_EQ(0u, w->balance_all(false));

  server.reply("/get_address_info", R"({"blockchain_height": 812, "scanned_block_height": 800})");
  server.reply("/get_address_txs", history_reply);
  std::uint64_t blocks = 7;
  bool money = true;
  w->refresh(false, 0, blocks, money, true, true, std::numeric_limits<std::uint64_t>::max());
  // The server scans: no daemon path is asked, and the counts stay as given.
  EXPECT_EQ((std::vector<std::string>{"/get_address_info", "/get_address_txs"}), paths());
  EXPECT_EQ(7u, blocks);
  EXPECT_TRUE(money);

  std::uint32_t version = 5;
  EXPECT_TRUE(w->check_connection(&version, &ssl));
  EXPECT_EQ(0u, version);
  EXPECT_TRUE(ssl);
  EXPECT_EQ(812u, w->get_blockchain_current_height());
  EXPECT_NE(own_height, w->get_blockchain_current_height());
  // Balance: received 5500 less the 1200 sent; unlocked: 4000 less the same.
  EXPECT_EQ(4300u, w->balance_all(false));
  EXPECT_EQ(4300u, w->balance(3, true));
  std::uint64_t wait_blocks = 9, wait_seconds = 9;
  EXPECT_EQ(2800u, w->unlocked_balance_all(false, &wait_blocks, &wait_seconds));
  EXPECT_EQ(0u, wait_blocks);
  EXPECT_EQ(0u, wait_seconds);
  EXPECT_TRUE(w->use_fork_rules(255, -1000000));
  EXPECT_EQ(2u, server.requests().size());
  EXPECT_EQ((std::vector<std::string>{"block 811", "received 700 11111111 5000", "spent 705 22222222 1000",
                                      "pool 0 33333333 300"}),
            events.events);

  // The same chain height again raises no event; every request carries the account.
  events.events.clear();
  w->refresh(false);
  EXPECT_TRUE(events.events.empty());
  for (const auto& r : server.requests())
    EXPECT_NE(std::string::npos, r.body.find(fixture()["account"]["view_secret"].GetString())) << r.path;

  // The login writes the flag the connection check reads.
  server.reply("/login", R"({"status": "error", "reason": "closed"})");
  bool new_address = true;
  EXPECT_FALSE(w->light_wallet_login(new_address));
  EXPECT_FALSE(w->check_connection());
  server.reply("/login", R"({"status": "success", "new_address": true})");
  EXPECT_TRUE(w->light_wallet_login(new_address));
  EXPECT_TRUE(new_address);
  EXPECT_TRUE(w->check_connection());
}

// Answers from the fixture itself, through the engine: the stand-in checks the
// address and view key of every request.
TEST_F(light_wallet_engine_fixture, fixture_account_through_the_engine)
{
  w->refresh(false);
  const auto& txs = fixture()["address_txs"];
  EXPECT_EQ(txs["blockchain_height"].GetUint64(), w->get_blockchain_current_height());
  EXPECT_TRUE(w->check_connection());
  ASSERT_FALSE(events.events.empty());
  EXPECT_EQ("block " + std::to_string(txs["blockchain_height"].GetUint64() - 1), events.events.front());
  tools::COMMAND_RPC_GET_ADDRESS_INFO::response info;
  ASSERT_TRUE(w->light_wallet_get_address_info(info));
  EXPECT_EQ(txs["total_received"].GetUint64(), info.total_received);
}

// The host the view key would go to is the one the engine's daemon address names:
// loopback or a TLS-only connection, nothing else.
TEST_F(light_wallet_engine_fixture, view_key_goes_only_to_an_allowed_daemon_host)
{
  server.reply("/get_address_info", R"({"blockchain_height": 20, "scanned_block_height": 20})");
  server.reply("/get_address_txs", R"({"status": "success", "transactions": []})");
  const std::string port = std::to_string(server.port());
  struct row
  {
    std::string address;
    bool sent;
  };
  const row rows[] = {
    {"192.0.2.7:" + port, false},         {"http://198.51.100.1:" + port, false}, {"[2001:db8::1]:" + port, false},
    {"127.0.0.1:" + port, true},          {"192.0.2.8:" + port, false},
    {"http://127.0.0.1:" + port, true},
  };
  for (const auto& r : rows)
  {
    log_capture quiet("*:FATAL");
    ASSERT_TRUE(w->set_daemon(r.address)) << r.address;
    const std::size_t before = server.requests().size();
    bool new_address = false;
    EXPECT_EQ(r.sent, w->light_wallet_login(new_address)) << r.address;
    if (r.sent)
      EXPECT_NO_THROW(w->refresh(false)) << r.address;
    else
      EXPECT_THROW(w->refresh(false), tools::error::no_connection_to_daemon) << r.address;
    EXPECT_EQ(r.sent, w->check_connection()) << r.address;
    EXPECT_EQ(r.sent ? before + 3 : before, server.requests().size()) << r.address;
  }
}

// Without the mode the engine's refresh never asks the light-wallet paths.
TEST(light_wallet_engine_mode, off_unless_the_constructor_turns_it_on)
{
  light_wallet_server server;
  auto w = engine_test::make_engine();
  tools::vivero2::test_view::create(*w, "", orvik::wipeable_string("p"));
  ASSERT_TRUE(w->init("127.0.0.1:" + std::to_string(server.port())));
  log_capture quiet("*:FATAL");
  EXPECT_ANY_THROW(w->refresh(false));
  for (const auto& r : server.requests())
    EXPECT_FALSE(daemon_standin::light_wallet_book::serves(r.path)) << r.path;
  EXPECT_FALSE(server.requests().empty());
}

} // namespace
