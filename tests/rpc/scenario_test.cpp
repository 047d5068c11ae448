// Scenario files: typed reply trees, directives, queues and refusals.
#include <gtest/gtest.h>

#include "daemon_standin/scenario.h"
#include "orvik/storages/portable_storage.h"
#include "test_paths.h"
#include "rpc_test_util.h"

using namespace daemon_standin;
namespace ps = orvik::serialization;

namespace {

using rpc_test::entry_at;

} // namespace

TEST(daemon_standin_scenario, typed_entries_keep_their_kinds)
{
  scenario s;
  std::string error;
  ASSERT_TRUE(s.load_text(R"({"routes": [{"path": "/get_info", "replies": [{
    "status": "OK", "http_status": 200, "delay_ms": 5, "chunked": true, "truncate": 10,
    "fields": [
      {"key": "u64", "type": "uint64", "value": "18446744073709551615"},
      {"key": "u32", "type": "uint32", "value": 4294967295},
      {"key": "u16", "type": "uint16", "value": 65535},
      {"key": "u8", "type": "uint8", "value": 255},
      {"key": "i64", "type": "int64", "value": "-9223372036854775808"},
      {"key": "i32", "type": "int32", "value": -2147483648},
      {"key": "i16", "type": "int16", "value": -32768},
      {"key": "i8", "type": "int8", "value": -128},
      {"key": "d", "type": "double", "value": 0.5},
      {"key": "b", "type": "bool", "value": true},
      {"key": "s", "type": "string", "value": "text"},
      {"key": "raw", "type": "string", "hex": "00ff80"},
      {"key": "o", "type": "object", "value": [{"key": "x", "type": "uint8", "value": 1}]},
      {"key": "a16", "type": "array", "element": "uint16", "value": [1, 2, 3]},
      {"key": "ahex", "type": "array", "element": "string", "hex": ["00", "ffff"]},
      {"key": "aempty", "type": "array", "element": "int32", "value": []},
      {"key": "aobj", "type": "array", "element": "object", "value": [{"fields": [{"key": "y", "type": "bool", "value": false}]}, {}]}
    ]}]}]})",
                          error))
    << error;
  const auto reply = s.next_for_path("/get_info");
  ASSERT_TRUE(reply);
  EXPECT_EQ("OK", *reply->status_text);
  EXPECT_EQ(5, reply->delay.count());
  EXPECT_TRUE(reply->chunked);
  EXPECT_EQ(10u, *reply->truncate_at);
  const ps::section& t = reply->tree;
  EXPECT_EQ(18446744073709551615ull, std::get<std::uint64_t>(entry_at(t, "u64")));
  EXPECT_EQ(4294967295u, std::get<std::uint32_t>(entry_at(t, "u32")));
  EXPECT_EQ(65535, std::get<std::uint16_t>(entry_at(t, "u16")));
  EXPECT_EQ(255, std::get<std::uint8_t>(entry_at(t, "u8")));
  EXPECT_EQ(INT64_MIN, std::get<std::int64_t>(entry_at(t, "i64")));
  EXPECT_EQ(INT32_MIN, std::get<std::int32_t>(entry_at(t, "i32")));
  EXPECT_EQ(-32768, std::get<std::int16_t>(entry_at(t, "i16")));
  EXPECT_EQ(-128, std::get<std::int8_t>(entry_at(t, "i8")));
  EXPECT_EQ(0.5, std::get<double>(entry_at(t, "d")));
  EXPECT_TRUE(std::get<bool>(entry_at(t, "b")));
  EXPECT_EQ("text", std::get<std::string>(entry_at(t, "s")));
  EXPECT_EQ(std::string("\x00\xff\x80", 3), std::get<std::string>(entry_at(t, "raw")));
  EXPECT_EQ(1, std::get<std::uint8_t>(entry_at(std::get<ps::section>(entry_at(t, "o")), "x")));
  const auto& a16 = std::get<ps::array_entry_t<std::uint16_t>>(std::get<ps::array_entry>(entry_at(t, "a16")).base());
  EXPECT_EQ((std::vector<std::uint16_t>{1, 2, 3}), a16.m_values);
  const auto& ahex = std::get<ps::array_entry_t<std::string>>(std::get<ps::array_entry>(entry_at(t, "ahex")).base());
  EXPECT_EQ((std::vector<std::string>{std::string(1, '\0'), "\xff\xff"}), ahex.m_values);
  EXPECT_TRUE(std::get<ps::array_entry_t<std::int32_t>>(std::get<ps::array_entry>(entry_at(t, "aempty")).base()).m_values.empty());
  const auto& aobj = std::get<ps::array_entry_t<ps::section>>(std::get<ps::array_entry>(entry_at(t, "aobj")).base());
  ASSERT_EQ(2u, aobj.m_values.size());
  EXPECT_FALSE(std::get<bool>(entry_at(aobj.m_values[0], "y")));
  EXPECT_TRUE(aobj.m_values[1].m_entry_map.empty());
}

TEST(daemon_standin_scenario, queues_keep_the_last_reply)
{
  scenario s;
  std::string error;
  ASSERT_TRUE(s.load_text(R"({"routes": [
    {"method": "get_info", "replies": [{"status": "BUSY"}, {"status": "OK"}]},
    {"path": "/x", "replies": [{"raw_text": "abc", "close": true}]},
    {"method": "rpc_access_info", "replies": [{"error": {"code": -16, "message": "Stale payment"}}]}]})",
                          error))
    << error;
  EXPECT_EQ("BUSY", *s.next_for_method("get_info")->status_text);
  EXPECT_EQ("OK", *s.next_for_method("get_info")->status_text);
  EXPECT_EQ("OK", *s.next_for_method("get_info")->status_text);
  EXPECT_FALSE(s.next_for_path("get_info"));
  EXPECT_FALSE(s.next_for_method("/x"));
  const auto x = s.next_for_path("/x");
  EXPECT_EQ("abc", *x->raw_body);
  EXPECT_TRUE(x->close_without_reply);
  const auto e = s.next_for_method("rpc_access_info");
  EXPECT_TRUE(e->has_error);
  EXPECT_EQ(-16, e->error_code);
  EXPECT_EQ("Stale payment", e->error_message);
}

TEST(daemon_standin_scenario, refusals_name_the_fault)
{
  struct row { const char* text; const char* fault; };
  const row rows[] = {
    {"not json", "not a JSON object"},
    {R"({"routes": [{"replies": []}]})", "either a \"path\" or a \"method\""},
    {R"({"routes": [{"path": "/a", "method": "b", "replies": []}]})", "either a \"path\" or a \"method\""},
    {R"({"routes": [{"path": "/a"}]})", "needs a list of \"replies\""},
    {R"({"routes": [{"path": "/a", "replies": [{"fields": [{"key": "k", "type": "uint8", "value": 256}]}]}]})", "does not fit uint8"},
    {R"({"routes": [{"path": "/a", "replies": [{"fields": [{"key": "k", "type": "uint64", "value": -1}]}]}]})", "does not fit uint64"},
    {R"({"routes": [{"path": "/a", "replies": [{"fields": [{"key": "k", "type": "int8", "value": "x"}]}]}]})", "does not fit int8"},
    {R"({"routes": [{"path": "/a", "replies": [{"fields": [{"key": "k", "type": "uint32", "hex": "00"}]}]}]})", "\"hex\" of \"k\""},
    {R"({"routes": [{"path": "/a", "replies": [{"fields": [{"key": "k", "type": "string", "hex": "0"}]}]}]})", "\"hex\" of \"k\""},
    {R"({"routes": [{"path": "/a", "replies": [{"fields": [{"key": "", "type": "string"}]}]}]})", "non-empty \"key\""},
    {R"({"routes": [{"path": "/a", "replies": [{"fields": [{"key": "k", "type": "array", "element": "map"}]}]}]})", "unknown array element kind map"},
    {R"({"routes": [{"path": "/a", "replies": [{"fields": [{"key": "k", "type": "array"}]}]}]})", "needs an \"element\""},
    {R"({"routes": [{"path": "/a", "replies": [{"http_status": 1000}]}]})", "\"http_status\""},
    {R"({"routes": [{"path": "/a", "replies": [{"reason": "a\r\nX: y"}]}]})", "\"reason\""},
    {R"({"routes": [{"path": "/a", "replies": [{"raw_hex": "00", "raw_text": "a"}]}]})", "not both"},
    {R"({"routes": [{"path": "/a", "replies": [{"error": {"code": "x"}}]}]})", "\"code\""},
    {R"({"light_wallet": {}})", "needs a \"fixture\" file"},
    {R"({"light_wallet": {"fixture": "/nonexistent/fixture.json"}})", "cannot read light-wallet fixture"},
    {R"({"light_wallet": {"fixture": "/dev/null"}})", "not a JSON object"},
  };
  for (const row& r : rows)
  {
    scenario s;
    std::string error;
    EXPECT_FALSE(s.load_text(r.text, error)) << r.text;
    EXPECT_NE(std::string::npos, error.find(r.fault)) << r.text << " -> " << error;
  }
}

TEST(daemon_standin_scenario, credit_settings)
{
  const std::string blob(86, 'a'); // 43 bytes of hex
  scenario s;
  std::string error;
  ASSERT_TRUE(s.load_text(R"({"credits": {"diff": 100, "credits_per_hash": 50, "credits_paid": 40, "cookie": 4294967295,
    "height": 9, "seed_height": 8, "seed_hash": ")" + std::string(64, 'f') + R"(", "hashing_blob": ")" + blob +
                            R"(", "top_hash": "t", "balance": 7, "costs": {"/getblocks.bin": 10, "get_info": 1}},
    "routes": [{"path": "/get_info", "replies": [{"charge": 3}]}]})",
                          error))
    << error;
  const auto c = s.credits();
  ASSERT_TRUE(c);
  EXPECT_EQ(100u, c->diff);
  EXPECT_EQ(50u, c->credits_per_hash);
  EXPECT_EQ(40u, *c->credits_paid);
  EXPECT_EQ(4294967295u, c->cookie);
  EXPECT_EQ(9u, c->height);
  EXPECT_EQ(8u, c->seed_height);
  EXPECT_EQ(std::string(32, '\xff'), std::string(c->seed_hash.data, 32));
  EXPECT_EQ(std::string(32, '\0'), std::string(c->next_seed_hash.data, 32));
  EXPECT_EQ(std::string(43, '\xaa'), c->hashing_blob);
  EXPECT_EQ("t", c->top_hash);
  EXPECT_EQ(7u, c->initial_balance);
  EXPECT_EQ(10u, c->costs.at("/getblocks.bin"));
  EXPECT_EQ(1u, c->costs.at("get_info"));
  EXPECT_EQ(3u, *s.next_for_path("/get_info")->charge);

  struct row { std::string credits; const char* fault; };
  const row rows[] = {
    {R"({"hashing_blob": "00"})", "at least 43 bytes"},
    {R"({"hashing_blob": ")" + blob + R"(", "cookie": 4294967296})", "\"cookie\""},
    {R"({"hashing_blob": ")" + blob + R"(", "seed_hash": "00"})", "\"seed_hash\" must be 64 hex digits"},
    {R"({"hashing_blob": ")" + blob + R"(", "diff": -1})", "\"diff\""},
    {R"({"hashing_blob": ")" + blob + R"(", "costs": {"/a": "x"}})", "cost of /a"},
    {R"("no")", "\"credits\" must be an object"},
  };
  for (const row& r : rows)
  {
    scenario bad;
    EXPECT_FALSE(bad.load_text(R"({"credits": )" + r.credits + "}", error)) << r.credits;
    EXPECT_NE(std::string::npos, error.find(r.fault)) << r.credits << " -> " << error;
    EXPECT_FALSE(bad.credits());
  }
}

TEST(daemon_standin_scenario, light_wallet_fixture)
{
  scenario s;
  std::string error;
  const std::string fixture = test_paths::test_data() + "/rpc/light_wallet_fixture.json";
  EXPECT_FALSE(s.load_text(R"({"light_wallet": {"fixture": ")" + fixture + R"(", "account_open": 1}})", error));
  EXPECT_NE(std::string::npos, error.find("\"account_open\" must be true or false")) << error;
  ASSERT_TRUE(s.load_text(R"({"light_wallet": {"fixture": ")" + fixture + R"(", "account_open": false}})", error)) << error;
  ASSERT_TRUE(s.light_wallet());
  EXPECT_TRUE(daemon_standin::light_wallet_book::serves("/get_random_outs"));
  EXPECT_FALSE(daemon_standin::light_wallet_book::serves("/get_info"));
  // A copy of the scenario shares the server's accounts.
  scenario copy = s;
  EXPECT_EQ(s.light_wallet(), copy.light_wallet());
  // The account is closed: its data is refused until a login opens it.
  const std::string request = "{\"address\": \"" + s.light_wallet()->account_address() + "\", \"view_key\": \"" +
                              "c1391a143489c9a0407759907539fde1ad34b4693e1b0ad784f83ace15b59101\"}";
  EXPECT_EQ(403, s.light_wallet()->answer("/get_address_txs", request).http_status);
  EXPECT_EQ(403, s.light_wallet()->answer("/login", request).http_status);
  EXPECT_EQ(200, copy.light_wallet()->answer("/login", request.substr(0, request.size() - 1) + ", \"create_account\": true}").http_status);
  EXPECT_EQ(200, s.light_wallet()->answer("/get_address_txs", request).http_status);
}

TEST(daemon_standin_scenario, chain_of_timestamps)
{
  scenario s;
  std::string error;
  ASSERT_TRUE(s.load_text(R"({"chain": {"height": 100, "first_timestamp": 1000, "seconds_per_block": 30,
    "timestamps": [{"height": 7, "timestamp": 5}]}})", error)) << error;
  const boost::optional<block_timeline> chain = s.chain();
  ASSERT_TRUE(chain);
  EXPECT_EQ(100u, chain->height);
  EXPECT_EQ(1000u, chain->timestamp_at(0));
  EXPECT_EQ(1000u + 6 * 30, chain->timestamp_at(6));
  EXPECT_EQ(5u, chain->timestamp_at(7));

  scenario bad;
  EXPECT_FALSE(bad.load_text(R"({"chain": {"height": -1}})", error));
  EXPECT_EQ("chain \"height\" must be an unsigned number", error);
  EXPECT_FALSE(bad.load_text(R"({"chain": {"timestamps": [1, 2]}})", error));
  EXPECT_EQ("chain \"timestamps\" must be a list of {\"height\", \"timestamp\"}", error);
  EXPECT_FALSE(bad.load_text(R"({"chain": 5})", error));
  EXPECT_EQ("\"chain\" must be an object", error);
  EXPECT_FALSE(scenario().chain());
}
