// Light-wallet history: payments, transfers, pool payments, events and
// balances from the server's transaction list, with the model's own and
// foreign key images deciding which spent outputs are the wallet's.
#include <gtest/gtest.h>

#include "light_wallet_support.h"
#include "log_capture.h"
#include "wallet/errors/wallet_errors.h"

using namespace lw_test;
using tools::light_wallet;

namespace {

std::string spent_json(const rapidjson::Value& s, std::uint64_t amount)
{
  return "{\"amount\": " + std::to_string(amount) + ", \"key_image\": \"" + s["key_image"].GetString() +
         "\", \"tx_pub_key\": \"" + s["tx_pub_key"].GetString() + "\", \"out_index\": " +
         std::to_string(s["out_index"].GetUint64()) + ", \"mixin\": 10}";
}

const rapidjson::Value& own() { return fixture()["spent_examples"]["own"]; }
const rapidjson::Value& foreign(int k) { return fixture()["spent_examples"]["foreign"][k]; }

struct tx_text
{
  char hash_digit;
  std::uint64_t received;
  std::uint64_t sent;
  std::vector<std::string> spent;
  bool mempool = false;
  std::uint64_t height = 700;
  std::string payment_id = std::string(64, '0');

  std::string hash() const { return std::string(64, hash_digit); }
  std::string json() const
  {
    std::string s = "{\"id\": 1, \"hash\": \"" + hash() + "\", \"timestamp\": 1600000000, \"total_received\": " +
                    std::to_string(received) + ", \"total_sent\": " + std::to_string(sent) +
                    ", \"unlock_time\": 0, \"height\": " + std::to_string(height) + ", \"payment_id\": \"" + payment_id +
                    "\", \"coinbase\": false, \"mempool\": " + (mempool ? "true" : "false") + ", \"spent_outputs\": [";
    for (std::size_t k = 0; k < spent.size(); ++k)
      s += (k ? ", " : "") + spent[k];
    return s + "]}";
  }
};

std::string reply(const std::vector<tx_text>& txs, std::uint64_t total_received, std::uint64_t unlocked = 0)
{
  std::string s = "{\"status\": \"success\", \"total_received\": " + std::to_string(total_received) +
                  ", \"total_received_unlocked\": " + std::to_string(unlocked) + ", \"transactions\": [";
  for (std::size_t k = 0; k < txs.size(); ++k)
    s += (k ? ", " : "") + txs[k].json();
  return s + "]}";
}

struct history_fixture : ::testing::Test
{
  light_wallet_server server;
  engine_state engine{server.port()};
  light_wallet client{engine.link()};

  void run(const std::vector<tx_text>& txs, std::uint64_t total_received, std::uint64_t unlocked = 0)
  {
    server.reply("/get_address_txs", reply(txs, total_received, unlocked));
    engine.events.events.clear();
    client.light_wallet_get_address_txs();
  }

  std::uint64_t payment_amount(char digit)
  {
    const auto it = engine.payments.find(pod<crypto::hash>(std::string(64, digit)));
    return it == engine.payments.end() ? 0 : it->second.m_amount;
  }

  std::string internal_error_of(const std::function<void()>& f)
  {
    try
    {
      f();
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      return e.what();
    }
    return "";
  }
};

TEST_F(history_fixture, foreign_spent_outputs_come_off_the_sent_total)
{
  run({{'a', 1000, 700, {spent_json(foreign(0), 700)}}, {'b', 1000, 700, {spent_json(own(), 700)}}}, 2000);
  EXPECT_EQ(1000u, payment_amount('a'));
  EXPECT_EQ(300u, payment_amount('b'));
  // Found under the transaction hash, not under a payment ID.
  EXPECT_EQ(2u, engine.payments.size());
  EXPECT_EQ((std::vector<std::string>{"received 700 aaaaaaaa 1000", "received 700 bbbbbbbb 300"}), engine.events.events);
  const auto& entry = engine.address_txs.at(pod<crypto::hash>(std::string(64, 'b')));
  EXPECT_EQ(300u, entry.m_amount);
  EXPECT_TRUE(entry.m_incoming);
  EXPECT_FALSE(entry.m_mempool);
  EXPECT_EQ(2000u, engine.balance_total);
  EXPECT_EQ(2000u, engine.balance_unlocked); // unlocked 0 gives the balance
}

TEST_F(history_fixture, only_foreign_outputs_records_nothing)
{
  run({{'c', 0, 1100, {spent_json(foreign(0), 600), spent_json(foreign(1), 500)}}}, 0);
  EXPECT_TRUE(engine.payments.empty());
  EXPECT_TRUE(engine.confirmed_txs.empty());
  EXPECT_TRUE(engine.address_txs.empty());
  EXPECT_TRUE(engine.events.events.empty());
}

TEST_F(history_fixture, bad_entry_applies_nothing)
{
  engine.balance_total = 77;
  struct row
  {
    tx_text bad;
    const char* message;
  };
  const row rows[] = {
    {{'d', 0, 1000, {spent_json(foreign(0), 600), spent_json(foreign(1), 600)}}, "Lightwallet: total sent is negative!"},
    {{'d', 5, 0, {}, false, 700, "12"}, "Invalid payment_id field"},
    {{'x', 5, 0, {}}, "Invalid hash field"},
    {{'d', 5, 0, {"{\"key_image\": \"00\", \"tx_pub_key\": \"" + std::string(64, '1') + "\"}"}}, "Invalid key_image field"},
    {{'d', 5, 0, {"{\"tx_pub_key\": \"q\"}"}}, "Invalid tx_pub_key field"},
  };
  for (const auto& r : rows)
  {
    // A good incoming transaction first: it must not be recorded either.
    server.reply("/get_address_txs", reply({{'e', 500, 0, {}}, {'f', 0, 40, {}, true}, r.bad}, 500));
    EXPECT_EQ(r.message, internal_error_of([&] { client.light_wallet_get_address_txs(); }));
    EXPECT_TRUE(engine.payments.empty()) << r.message;
    EXPECT_TRUE(engine.unconfirmed_txs.empty()) << r.message;
    EXPECT_TRUE(engine.address_txs.empty()) << r.message;
    EXPECT_TRUE(engine.events.events.empty()) << r.message;
    EXPECT_EQ(77u, engine.balance_total);
  }
}

TEST_F(history_fixture, empty_list_changes_nothing)
{
  engine.balance_total = 5;
  engine.balance_unlocked = 4;
  run({}, 999999, 99999);
  EXPECT_EQ(5u, engine.balance_total);
  EXPECT_EQ(4u, engine.balance_unlocked);
  server.reply("/get_address_txs", R"({"status": "error"})");
  EXPECT_THROW(client.light_wallet_get_address_txs(), tools::error::no_connection_to_daemon);
}

TEST_F(history_fixture, pool_payment_then_mined)
{
  tx_text t{'1', 800, 0, {}, true, 0, std::string(63, '0') + "9"};
  run({t}, 800);
  EXPECT_EQ(std::vector<std::string>{"pool 0 11111111 800"}, engine.events.events);
  const auto pid = pod<crypto::hash>(std::string(63, '0') + "9");
  ASSERT_EQ(1u, engine.pool_payments.count(pid));
  run({t}, 800);
  EXPECT_TRUE(engine.events.events.empty());
  EXPECT_EQ(1u, engine.pool_payments.size());
  t.mempool = false;
  t.height = 900;
  run({t}, 800);
  EXPECT_EQ(std::vector<std::string>{"received 900 11111111 800"}, engine.events.events);
  EXPECT_TRUE(engine.pool_payments.empty());
  EXPECT_EQ(800u, payment_amount('1'));
  // The address entry keeps what the first reply said.
  EXPECT_TRUE(engine.address_txs.at(pod<crypto::hash>(std::string(64, '1'))).m_mempool);
}

TEST_F(history_fixture, outgoing_pool_mined_and_adjusted)
{
  tx_text t{'2', 100, 1000, {spent_json(own(), 1000)}, true};
  run({t}, 5000, 4000);
  ASSERT_EQ(1u, engine.unconfirmed_txs.size());
  EXPECT_EQ(900u, engine.unconfirmed_txs.begin()->second.m_amount_out);
  EXPECT_TRUE(engine.events.events.empty());
  EXPECT_EQ(4000u, engine.balance_total); // 5000 minus the whole adjusted sent total
  EXPECT_EQ(3000u, engine.balance_unlocked);

  t.mempool = false;
  run({t}, 5000);
  EXPECT_TRUE(engine.unconfirmed_txs.empty());
  ASSERT_EQ(1u, engine.confirmed_txs.size());
  EXPECT_EQ(700u, engine.confirmed_txs.begin()->second.m_block_height);
  EXPECT_EQ(std::vector<std::string>{"spent 700 22222222 900"}, engine.events.events);

  log_capture logs("*:FATAL,wallet.vivero2:DEBUG");
  t.sent = 1200;
  t.spent = {spent_json(own(), 1200)};
  run({t}, 5000);
  EXPECT_TRUE(engine.events.events.empty());
  EXPECT_EQ(1100u, engine.confirmed_txs.begin()->second.m_amount_in);
  EXPECT_EQ(1100u, engine.confirmed_txs.begin()->second.m_amount_out);
  EXPECT_TRUE(logs.has("Adjusting amount sent/received for tx: <" + t.hash() +
                       ">. Is tx sent to own wallet? 0.00001100 != 0.00000900"))
    << logs.text();
}

TEST_F(history_fixture, balances_stop_at_zero)
{
  run({{'3', 0, 500, {}}}, 100, 50);
  EXPECT_EQ(0u, engine.balance_total);
  EXPECT_EQ(0u, engine.balance_unlocked);
}

} // namespace
