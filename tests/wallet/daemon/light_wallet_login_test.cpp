// Light-wallet login, import request, account information and the refresh
// sequence, through the real HTTP client against a loopback server.
#include <gtest/gtest.h>

#include "light_wallet_support.h"
#include "log_capture.h"
#include "wallet/errors/wallet_errors.h"

using namespace lw_test;
using tools::light_wallet;

namespace {

struct login_fixture : ::testing::Test
{
  light_wallet_server server;
  engine_state engine{server.port()};
  light_wallet client{engine.link()};
};

// Reads one key of a JSON body with jq, as outside code sees it.
std::string jq_field(const std::string& filter, const std::string& json)
{
  char path[] = "/tmp/lw-body-XXXXXX";
  const int fd = ::mkstemp(path);
  ::close(fd);
  std::ofstream(path) << json;
  std::string out = net_test::capture("jq -c '" + filter + "' " + path);
  std::remove(path);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

TEST_F(login_fixture, login_sends_address_view_key_and_create_account)
{
  // The server has not opened the account yet: the first login opens it.
  server.book().set_account_open(false);
  bool new_address = false;
  EXPECT_TRUE(client.light_wallet_login(new_address));
  EXPECT_TRUE(new_address);
  EXPECT_TRUE(engine.link_up);
  EXPECT_TRUE(client.light_wallet_login(new_address));
  EXPECT_FALSE(new_address);
  const auto reqs = server.requests();
  ASSERT_EQ(2u, reqs.size());
  EXPECT_EQ("POST", reqs[0].method);
  EXPECT_EQ("/login", reqs[0].path);
  EXPECT_EQ("application/json; charset=utf-8", reqs[0].header("Content-Type"));
  EXPECT_EQ(R"(["address","create_account","view_key"])", jq_field("keys", reqs[0].body));
  EXPECT_EQ("\"" + engine.account.get_public_address_str(zazorededa::MAINNET) + "\"", jq_field(".address", reqs[0].body));
  EXPECT_EQ("\"" + server.book().account_address() + "\"", jq_field(".address", reqs[0].body));
  EXPECT_EQ(std::string("\"") + fixture()["account"]["view_secret"].GetString() + "\"", jq_field(".view_key", reqs[0].body));
  EXPECT_EQ("true", jq_field(".create_account", reqs[0].body));
}

// The server judges the key it is sent: a view key not belonging to the
// address, or an account it has not opened, gets no answer the client can use.
TEST_F(login_fixture, server_refuses_a_foreign_view_key_and_unopened_accounts)
{
  {
    log_capture quiet("*:FATAL");
    engine_state wrong_key{server.port()};
    auto& keys = wrong_key.account.get_keys_mut();
    keys.m_view_secret_key = keys.m_spend_secret_key;
    light_wallet other{wrong_key.link()};
    bool new_address = true;
    EXPECT_FALSE(other.light_wallet_login(new_address));
    EXPECT_FALSE(wrong_key.link_up);
    tools::COMMAND_RPC_GET_ADDRESS_INFO::response info;
    EXPECT_THROW(other.light_wallet_get_address_info(info), tools::error::no_connection_to_daemon);
    EXPECT_THROW(other.light_wallet_get_address_txs(), tools::error::no_connection_to_daemon);
  }
  server.book().set_account_open(false);
  tools::COMMAND_RPC_IMPORT_WALLET_REQUEST::response import;
  EXPECT_THROW(client.light_wallet_import_wallet_request(import), tools::error::no_connection_to_daemon);
  bool new_address = false;
  EXPECT_TRUE(client.light_wallet_login(new_address));
  EXPECT_TRUE(new_address);
  EXPECT_TRUE(client.light_wallet_import_wallet_request(import));
  EXPECT_TRUE(import.request_fulfilled);
}

// Summary from the fixture: the server counts every candidate spend as sent.
TEST_F(login_fixture, address_info_from_the_fixture)
{
  tools::COMMAND_RPC_GET_ADDRESS_INFO::response info;
  ASSERT_TRUE(client.light_wallet_get_address_info(info));
  const auto& txs = fixture()["address_txs"];
  EXPECT_EQ(txs["total_received"].GetUint64(), info.total_received);
  EXPECT_EQ(txs["blockchain_height"].GetUint64(), info.blockchain_height);
  EXPECT_EQ(txs["scanned_block_height"].GetUint64(), info.scanned_block_height);
  std::uint64_t sent = 0;
  std::size_t candidates = 0;
  for (const auto& o : fixture()["unspent_outs"]["outputs"].GetArray())
    for (rapidjson::SizeType k = 0; k < o["spend_key_images"].Size(); ++k)
    {
      sent += o["amount"].GetUint64();
      ++candidates;
    }
  EXPECT_EQ(sent, info.total_sent);
  ASSERT_EQ(candidates, info.spent_outputs.size());
  client.refresh();
  EXPECT_EQ(txs["blockchain_height"].GetUint64(), engine.server_chain_height);
  EXPECT_EQ(txs["transactions"].Size(), engine.address_txs.size());
}

TEST_F(login_fixture, login_outcomes)
{
  struct row
  {
    int status;
    const char* body;
    bool logged_in;
    bool new_address;
  };
  const row rows[] = {
    {200, R"({})", true, false},
    {200, R"({"status": "success"})", true, false},
    {200, R"({"status": "error", "reason": "no", "new_address": true})", false, true},
    {200, R"({"status": "OK"})", false, false},
    {200, R"({"status": 3})", false, false},
    {200, "not json", false, false},
    {500, R"({"status": "success"})", false, false},
  };
  for (const auto& r : rows)
  {
    server.reply("/login", r.body, r.status);
    engine.link_up = true;
    bool new_address = !r.new_address;
    EXPECT_EQ(r.logged_in, client.light_wallet_login(new_address)) << r.body;
    EXPECT_EQ(r.logged_in, engine.link_up) << r.body;
    EXPECT_EQ(r.new_address, new_address) << r.body;
  }
}

TEST_F(login_fixture, login_debug_records)
{
  log_capture logs("*:FATAL,wallet.vivero2:DEBUG");
  server.reply("/login", R"({"status": "error", "reason": "closed", "new_address": true})");
  bool new_address = false;
  EXPECT_FALSE(client.light_wallet_login(new_address));
  EXPECT_TRUE(logs.has("Light wallet login request"));
  EXPECT_TRUE(logs.has("Status: error"));
  EXPECT_TRUE(logs.has("Reason: closed"));
  EXPECT_TRUE(logs.has("New wallet: 1"));
  // The view key is in the request, never in a log line.
  EXPECT_FALSE(logs.has(fixture()["account"]["view_secret"].GetString()));
}

TEST_F(login_fixture, offline_sends_nothing)
{
  engine.offline = true;
  server.reply("/login", "{}");
  server.reply("/get_address_info", "{}");
  server.reply("/import_wallet_request", "{}");
  bool new_address = true;
  EXPECT_FALSE(client.light_wallet_login(new_address));
  tools::COMMAND_RPC_GET_ADDRESS_INFO::response info;
  EXPECT_THROW(client.light_wallet_get_address_info(info), tools::error::no_connection_to_daemon);
  tools::COMMAND_RPC_IMPORT_WALLET_REQUEST::response import;
  EXPECT_THROW(client.light_wallet_import_wallet_request(import), tools::error::no_connection_to_daemon);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(login_fixture, view_key_goes_only_over_tls_or_to_loopback)
{
  using orvik::net_utils::ssl_support_t;
  struct row
  {
    const char* address;
    ssl_support_t ssl;
    bool sent;
  };
  // The HTTP client stays on the loopback server; only the address and TLS
  // settings the engine holds for its server change. Autodetection may end in
  // plain HTTP, so it does not count as TLS.
  const row rows[] = {
    {"wallet.example:8080", ssl_support_t::autodetect, false},
    {"http://wallet.example:8080", ssl_support_t::autodetect, false},
    {"192.0.2.7:80", ssl_support_t::disabled, false},
    {"[::2]:80", ssl_support_t::autodetect, false},
    {"127.1.0.1.example:80", ssl_support_t::autodetect, false},
    {"", ssl_support_t::enabled, false},
    {"127.0.0.1:18081", ssl_support_t::autodetect, true},
    {"http://127.9.9.9:80", ssl_support_t::disabled, true},
    {"localhost:18081", ssl_support_t::autodetect, true},
    {"[::1]:18081", ssl_support_t::autodetect, true},
    {"wallet.example:443", ssl_support_t::enabled, true},
    {"https://wallet.example", ssl_support_t::autodetect, true},
    {"HTTPS://wallet.example:8443", ssl_support_t::autodetect, true},
  };
  for (const auto& r : rows)
  {
    engine.address = r.address;
    engine.ssl = r.ssl;
    const std::size_t before = server.requests().size();
    bool new_address = false;
    EXPECT_EQ(r.sent, client.light_wallet_login(new_address)) << r.address;
    tools::COMMAND_RPC_GET_ADDRESS_INFO::response info;
    if (r.sent)
      EXPECT_TRUE(client.light_wallet_get_address_info(info)) << r.address;
    else
      EXPECT_THROW(client.light_wallet_get_address_info(info), tools::error::no_connection_to_daemon) << r.address;
    EXPECT_EQ(r.sent ? before + 2 : before, server.requests().size()) << r.address;
  }
}

TEST_F(login_fixture, import_and_info_read_the_reply_or_throw)
{
  server.reply("/import_wallet_request", R"({"payment_id": "ab", "import_fee": 5, "status": "pending",
    "new_request": true, "request_fulfilled": false, "payment_address": "addr"})");
  tools::COMMAND_RPC_IMPORT_WALLET_REQUEST::response import;
  EXPECT_TRUE(client.light_wallet_import_wallet_request(import));
  EXPECT_EQ("ab", import.payment_id);
  EXPECT_EQ(5u, import.import_fee);
  EXPECT_EQ("pending", import.status);
  EXPECT_TRUE(import.new_request);
  EXPECT_EQ("addr", import.payment_address);
  const auto reqs = server.requests();
  ASSERT_EQ(1u, reqs.size());
  EXPECT_EQ(R"(["address","view_key"])", jq_field("keys", reqs[0].body));

  {
    log_capture logs("*:FATAL,wallet.vivero2:ERROR");
    server.reply("/get_address_info", "{}", 404);
    tools::COMMAND_RPC_GET_ADDRESS_INFO::response info;
    try
    {
      client.light_wallet_get_address_info(info);
      ADD_FAILURE() << "no throw";
    }
    catch (const tools::error::no_connection_to_daemon& e)
    {
      EXPECT_EQ("get_address_info", e.request());
    }
    EXPECT_TRUE(logs.has("!r. THROW EXCEPTION: error::no_connection_to_daemon")) << logs.text();
  }
  server.reply("/import_wallet_request", R"({"import_fee": "x"})");
  try
  {
    client.light_wallet_import_wallet_request(import);
    ADD_FAILURE() << "no throw";
  }
  catch (const tools::error::no_connection_to_daemon& e)
  {
    EXPECT_EQ("import_wallet_request", e.request());
  }
}

TEST_F(login_fixture, refresh_heights_and_new_block_events)
{
  server.reply("/get_address_txs", R"({"status": "success", "transactions": []})");
  struct row
  {
    std::uint64_t chain;
    std::uint64_t scanned;
    const char* event;
  };
  // A fresh engine seeing height 0 raises nothing; each change raises one event.
  const row rows[] = {{0, 0, nullptr}, {100, 90, "block 99"}, {100, 95, nullptr}, {101, 101, "block 100"}};
  for (const auto& r : rows)
  {
    engine.events.events.clear();
    server.reply("/get_address_info", "{\"blockchain_height\": " + std::to_string(r.chain) +
                                        ", \"scanned_block_height\": " + std::to_string(r.scanned) + "}");
    engine.link_up = false;
    client.refresh();
    EXPECT_TRUE(engine.link_up);
    EXPECT_EQ(r.chain, engine.server_chain_height);
    EXPECT_EQ(r.scanned, engine.server_scanned_height);
    if (r.event)
      EXPECT_EQ(std::vector<std::string>{r.event}, engine.events.events);
    else
      EXPECT_TRUE(engine.events.events.empty());
  }
  EXPECT_EQ(4u, server.count("/get_address_txs"));
  // A failed history leaves the refresh with its exception.
  server.reply("/get_address_txs", R"({"status": "error"})");
  EXPECT_THROW(client.refresh(), tools::error::no_connection_to_daemon);
}

TEST(light_wallet_key_text, wiped_at_scope_end)
{
  std::string key(64, 'a');
  const char* const bytes = key.data();
  {
    tools::key_text_wiper wiper{key};
    EXPECT_EQ(std::string(64, 'a'), key);
  }
  ASSERT_EQ(64u, key.size());
  ASSERT_EQ(bytes, key.data());
  EXPECT_EQ(std::string(64, '\0'), key);
  std::string empty;
  { tools::key_text_wiper wiper{empty}; }
  EXPECT_TRUE(empty.empty());
}

} // namespace
