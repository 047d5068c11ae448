// The stand-in's light-wallet paths, run as its own executable from a
// scenario file naming the fixture, checked with curl and jq: the account's
// address and view key are judged as a server would, and the answers come
// from the fixture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include <rapidjson/document.h>

#include "../net/support.h"
#include "crypto/crypto.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "test_paths.h"

namespace {

std::string fixture_text()
{
  std::ifstream in(test_paths::test_data() + "/rpc/light_wallet_fixture.json");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

template <typename T>
T pod(const std::string& hex)
{
  T v;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    reinterpret_cast<unsigned char*>(&v)[i] = static_cast<unsigned char>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return v;
}

template <typename T>
std::string hex(const T& v)
{
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < sizeof(T); ++i)
  {
    const unsigned char c = reinterpret_cast<const unsigned char*>(&v)[i];
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

struct light_wallet_standin : ::testing::Test
{
  net_test::temp_dir dir;
  rapidjson::Document fixture;
  std::unique_ptr<net_test::process> exe;
  std::string port;
  std::string address;
  std::string view_key;

  void SetUp() override
  {
    const std::string text = fixture_text();
    fixture.Parse(text.c_str());
    ASSERT_FALSE(fixture.HasParseError());
    const auto& a = fixture["account"];
    zazorededa::account_public_address adr;
    adr.m_spend_public_key = pod<crypto::public_key>(a["spend_public"].GetString());
    adr.m_view_public_key = pod<crypto::public_key>(a["view_public"].GetString());
    address = zazorededa::get_account_address_as_str(zazorededa::MAINNET, false, adr);
    view_key = a["view_secret"].GetString();

    const char* path = std::getenv("TAVREL_DAEMON_STANDIN");
    ASSERT_NE(nullptr, path);
    dir.write("fixture.json", text);
    // The fixture is named relative to the scenario file; a scripted reply
    // takes over one path.
    dir.write("scenario.json", R"({"light_wallet": {"fixture": "fixture.json"}, "routes": [
      {"path": "/import_wallet_request", "replies": [{"fields": [
        {"key": "import_fee", "type": "uint64", "value": 7}, {"key": "status", "type": "string", "value": "scripted"}]}]}]})");
    exe.reset(new net_test::process({path, "--scenario", dir.file("scenario.json"), "--record", dir.file("record.jsonl")},
                                    dir.file("out.log")));
    for (int i = 0; i < 500 && port.find('\n') == std::string::npos; ++i)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      port = dir.read("out.log");
    }
    ASSERT_NE(std::string::npos, port.find('\n')) << port;
    port.pop_back();
  }

  // The reply body piped through jq, then the HTTP code.
  std::string post(const std::string& path, const std::string& body, const std::string& filter = ".")
  {
    dir.write("body.json", body);
    const std::string base = "curl -s -o '" + dir.file("reply") + "' -w '%{http_code}' -H 'Content-Type: application/json' "
                             "--data-binary @'" + dir.file("body.json") + "' http://127.0.0.1:" + port + path;
    const std::string code = net_test::capture(base);
    std::string out = code == "200" ? net_test::capture("jq -c '" + filter + "' '" + dir.file("reply") + "'")
                                    : dir.read("reply") + "\n";
    return out + code;
  }

  std::string account(const std::string& extra = "", const std::string& key = "", const std::string& adr = "")
  {
    return "{\"address\": \"" + (adr.empty() ? address : adr) + "\", \"view_key\": \"" + (key.empty() ? view_key : key) +
           "\"" + extra + "}";
  }
};

TEST_F(light_wallet_standin, account_checks)
{
  struct row
  {
    const char* what;
    std::string path;
    std::string body;
    std::string expected;
  };
  const std::string spend_key = fixture["account"]["spend_secret"].GetString();
  const row rows[] = {
    {"fixture account", "/login", account(", \"create_account\": true"),
     "{\"new_address\":false,\"reason\":\"\",\"status\":\"success\"}\n200"},
    {"another account's key", "/login", account("", spend_key), "view key does not belong to the address\n403"},
    {"not a scalar", "/get_address_info", account("", std::string(64, 'f')), "view key does not belong to the address\n403"},
    {"short key", "/get_address_txs", account("", view_key.substr(2)), "view_key must be 64 hex digits\n400"},
    {"no key", "/get_unspent_outs", "{\"address\": \"" + address + "\"}", "address and view_key are required\n400"},
    {"key of the wrong kind", "/login", "{\"address\": \"" + address + "\", \"view_key\": 5}", "address and view_key are required\n400"},
    {"address garbled", "/login", account("", "", address.substr(1)), "not a standard address of this network\n400"},
    {"not JSON", "/login", "address=x", "request is not a JSON object\n400"},
  };
  for (const row& r : rows)
    EXPECT_EQ(r.expected, post(r.path, r.body)) << r.what;
  // A scripted reply is sent only to the account holder.
  EXPECT_EQ("[7,\"scripted\"]\n200", post("/import_wallet_request", account(), "[.import_fee, .status]"));
  EXPECT_EQ("view key does not belong to the address\n403", post("/import_wallet_request", account("", spend_key)));
}

TEST_F(light_wallet_standin, other_accounts_open_on_login)
{
  crypto::public_key spend_pub, view_pub;
  crypto::secret_key spend_sec, view_sec;
  crypto::generate_keys(spend_pub, spend_sec);
  crypto::generate_keys(view_pub, view_sec);
  const std::string other =
    zazorededa::get_account_address_as_str(zazorededa::MAINNET, false, zazorededa::account_public_address{spend_pub, view_pub});
  const std::string key = hex(view_sec);
  EXPECT_EQ("no account for this address\n403", post("/get_address_info", account("", key, other)));
  EXPECT_EQ("no account for this address\n403", post("/login", account(", \"create_account\": false", key, other)));
  EXPECT_EQ("[true,\"success\"]\n200",
            post("/login", account(", \"create_account\": true", key, other), "[.new_address, .status]"));
  EXPECT_EQ("[false,\"success\"]\n200",
            post("/login", account(", \"create_account\": true", key, other), "[.new_address, .status]"));
  EXPECT_EQ("[0,0,[]]\n200", post("/get_address_info", account("", key, other), "[.total_received, .total_sent, .spent_outputs]"));
  EXPECT_EQ("[]\n200", post("/get_address_txs", account("", key, other), ".transactions"));
  EXPECT_EQ("[]\n200", post("/get_unspent_outs", account("", key, other), ".outputs"));
  // Its subaddress is no account of its own.
  const std::string sub =
    zazorededa::get_account_address_as_str(zazorededa::MAINNET, true, zazorededa::account_public_address{spend_pub, view_pub});
  EXPECT_EQ("not a standard address of this network\n400", post("/login", account(", \"create_account\": true", key, sub)));
}

TEST_F(light_wallet_standin, answers_from_the_fixture)
{
  const auto& unspent = fixture["unspent_outs"];
  const auto& txs = fixture["address_txs"];
  const auto& cands = fixture["ring_candidates"];
  EXPECT_EQ(std::to_string(unspent["outputs"].Size()) + "\n200", post("/get_unspent_outs", account(), ".outputs | length"));
  EXPECT_EQ("\"" + std::string(unspent["outputs"][1]["spend_key_images"][1].GetString()) + "\"\n200",
            post("/get_unspent_outs", account(), ".outputs[1].spend_key_images[1]"));
  // Without dust, the 700000 output stays under a threshold of 1000000.
  EXPECT_EQ(std::to_string(unspent["outputs"].Size() - 1) + "\n200",
            post("/get_unspent_outs", account(", \"use_dust\": false, \"dust_threshold\": \"1000000\""), ".outputs | length"));
  EXPECT_EQ(std::to_string(txs["transactions"].Size()) + "\n200", post("/get_address_txs", account(), ".transactions | length"));
  EXPECT_EQ(std::string("[\"") + txs["transactions"][3]["hash"].GetString() + "\",true,10]\n200",
            post("/get_address_txs", account(), ".transactions[3] | [.hash, .coinbase, .mixin]"));

  std::size_t candidates = 0;
  std::uint64_t sent = 0;
  for (const auto& o : unspent["outputs"].GetArray())
  {
    candidates += o["spend_key_images"].Size();
    sent += o["amount"].GetUint64() * o["spend_key_images"].Size();
  }
  EXPECT_EQ("[" + std::to_string(txs["total_received"].GetUint64()) + "," + std::to_string(sent) + "," +
              std::to_string(candidates) + "," + std::to_string(txs["blockchain_height"].GetUint64()) + "]\n200",
            post("/get_address_info", account(), "[.total_received, .total_sent, (.spent_outputs | length), .blockchain_height]"));

  // Ring members carry no account: traps first for "0", as many as asked; the
  // plain amount from its own list; nothing for an amount without outputs.
  EXPECT_EQ("[[0,5," + std::to_string(cands["traps"][0]["global_index"].GetUint64()) + "]]\n200",
            post("/get_random_outs", R"({"amounts": ["0", "5"], "count": 5})",
                 "[.amount_outs[] | [.amount, (.outputs | length), .outputs[0].global_index]]"));
  EXPECT_EQ("[[" + std::to_string(cands["plain_amount"].GetUint64()) + ",17]]\n200",
            post("/get_random_outs", "{\"amounts\": [\"" + std::to_string(cands["plain_amount"].GetUint64()) + "\"], \"count\": 40}",
                 "[.amount_outs[] | [.amount, (.outputs | length)]]"));
  EXPECT_EQ("[[],\"no outputs for the amounts asked\"]\n200",
            post("/get_random_outs", R"({"amounts": ["5"], "count": 5})", "[.amount_outs, .Error]"));
  EXPECT_EQ("amounts are decimal texts\n400", post("/get_random_outs", R"({"amounts": ["-1"], "count": 5})"));
  EXPECT_EQ("amounts and count are required\n400", post("/get_random_outs", R"({"amounts": ["0"]})"));

  EXPECT_EQ("[\"success\",\"\"]\n200", post("/submit_raw_tx", account(", \"tx\": \"00ff\""), "[.status, .error]"));
  EXPECT_EQ("[\"error\",\"tx must be hex text\"]\n200", post("/submit_raw_tx", account(", \"tx\": \"zz\""), "[.status, .error]"));
  exe->stop();
  EXPECT_EQ("13\n", net_test::capture("jq -s length '" + dir.file("record.jsonl") + "'"));
}

} // namespace
