// The daemon stand-in against curl (plain, Digest, TLS with a CA) and against
// the network client, in process and as its own executable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "../net/support.h"
#include "daemon_standin/standin_server.h"
#include "daemon_standin/typed_tree.h"
#include "orvik/net/http_client.h"
#include "orvik/storages/portable_storage.h"
#include "test_paths.h"
#include "../../rpc/rpc_test_util.h"

// A namespace of its own: the suites compiled in the same unit have helpers of the same names.
namespace standin_server_cases {

using namespace daemon_standin;
namespace ps = orvik::serialization;
namespace http = orvik::net_utils::http;

namespace {

constexpr std::chrono::milliseconds timeout{10000};

scripted_reply tree_reply(ps::section tree, const char* status = "OK")
{
  scripted_reply r;
  r.tree = std::move(tree);
  if (status)
    r.status_text = std::string(status);
  return r;
}

struct running
{
  std::unique_ptr<standin_server> server;
  explicit running(server_options options = {}, scenario s = {})
    : server(new standin_server(std::move(s), std::move(options)))
  {
    std::string error;
    if (!server->start(error))
      throw std::runtime_error("stand-in did not start: " + error);
  }
  std::string port() const { return std::to_string(server->port()); }
  std::string url(const std::string& path, const char* scheme = "http") const
  {
    return std::string(scheme) + "://127.0.0.1:" + port() + path;
  }
};

ps::section sample_tree()
{
  ps::section s;
  s.m_entry_map["height"] = std::uint64_t(1200);
  s.m_entry_map["target"] = std::uint32_t(120);
  s.m_entry_map["flag"] = true;
  s.m_entry_map["raw"] = std::string("\x00\x7f\x80\xff\"\\/", 7);
  ps::array_entry ids(std::in_place_type<ps::array_entry_t<std::uint16_t>>);
  std::get<ps::array_entry_t<std::uint16_t>>(ids.base()).m_values = {1, 300};
  s.m_entry_map["ids"] = std::move(ids);
  return s;
}

std::string curl(const std::string& args)
{
  return net_test::capture("curl -s -o - -w ' %{http_code}' " + args + " 2>&1");
}

struct tls_files
{
  net_test::temp_dir dir;
  tls_files()
  {
    const std::string script = "cd '" + dir.path +
                               "' && openssl req -newkey rsa:2048 -nodes -days 2 -x509 -keyout ca.key -out ca.pem "
                               "-subj /CN=standin-test-ca && openssl req -newkey rsa:2048 -nodes -keyout host.key "
                               "-out host.csr -subj /CN=localhost && printf 'subjectAltName=IP:127.0.0.1\\n' > ext && "
                               "openssl x509 -req -in host.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
                               "-out host.pem -extfile ext";
    if (net_test::run("(" + script + ") >'" + dir.path + "/openssl.log' 2>&1") != 0)
      throw std::runtime_error("openssl failed: " + dir.read("openssl.log"));
  }
  std::vector<std::uint8_t> fingerprint() const
  {
    const std::string out = net_test::capture("openssl x509 -in '" + dir.file("host.pem") + "' -noout -fingerprint -sha256");
    std::vector<std::uint8_t> fp;
    for (std::size_t i = out.find('=') + 1; i + 1 < out.size(); i += 3)
      fp.push_back(static_cast<std::uint8_t>(std::stoul(out.substr(i, 2), nullptr, 16)));
    return fp;
  }
};

using rpc_test::entry_at;

// The port the stand-in writes to its log as its first line, once it listens; what the log
// holds when the program ends first or 90 s pass (a hang guard). Without the line's end.
std::string port_line(net_test::temp_dir& dir, const std::string& log, net_test::process& p)
{
  std::string text;
  for (int i = 0; i < 9000 && text.find('\n') == std::string::npos && !p.exited(); ++i)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    text = dir.read(log);
  }
  text = dir.read(log);
  EXPECT_NE(std::string::npos, text.find('\n')) << "no port line: " << text;
  return text.substr(0, text.find('\n'));
}

} // namespace

TEST(daemon_standin, json_and_binary_bodies_keep_kinds_and_bytes)
{
  running d;
  d.server->script().add_path_reply("/get_info", tree_reply(sample_tree()));
  d.server->script().add_path_reply("/getblocks.bin", tree_reply(sample_tree()));

  http::http_simple_client c;
  c.set_server("127.0.0.1", d.port(), boost::none, orvik::net_utils::ssl_support_t::disabled);
  const http::http_response_info* info = nullptr;
  ASSERT_TRUE(c.invoke_post("/get_info", "{}", timeout, &info));
  EXPECT_EQ(200, info->m_response_code);
  EXPECT_EQ("application/json", info->m_header_info.m_content_type);
  ps::portable_storage json;
  ASSERT_TRUE(json.load_from_json(info->m_body));
  EXPECT_EQ(std::string("\x00\x7f\x80\xff\"\\/", 7), std::get<std::string>(entry_at(json.root(), "raw")));
  EXPECT_EQ("OK", std::get<std::string>(entry_at(json.root(), "status")));
  // Bytes past ASCII go out raw; the rest of the string is escaped.
  EXPECT_NE(std::string::npos, info->m_body.find(std::string("\"raw\": \"\\u0000\x7f\x80\xff\\\"\\\\\\/\"")));

  ASSERT_TRUE(c.invoke_post("/getblocks.bin", "", timeout, &info));
  EXPECT_EQ("application/octet-stream", info->m_header_info.m_content_type);
  ps::portable_storage bin;
  ASSERT_TRUE(bin.load_from_binary(info->m_body));
  EXPECT_EQ(1200u, std::get<std::uint64_t>(entry_at(bin.root(), "height")));
  EXPECT_EQ(120u, std::get<std::uint32_t>(entry_at(bin.root(), "target")));
  EXPECT_TRUE(std::get<bool>(entry_at(bin.root(), "flag")));
  EXPECT_EQ(std::string("\x00\x7f\x80\xff\"\\/", 7), std::get<std::string>(entry_at(bin.root(), "raw")));
  EXPECT_EQ((std::vector<std::uint16_t>{1, 300}),
            std::get<ps::array_entry_t<std::uint16_t>>(std::get<ps::array_entry>(entry_at(bin.root(), "ids")).base()).m_values);

  // Both calls went over one kept-alive connection.
  const auto seen = d.server->requests();
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(seen[0].connection, seen[1].connection);
  EXPECT_EQ("{}", seen[0].body);
}

TEST(daemon_standin, json_rpc_envelope)
{
  running d;
  d.server->script().add_method_reply("get_version", tree_reply(sample_tree()));
  scripted_reply err;
  err.has_error = true;
  err.error_code = -14;
  err.error_message = "Payment required";
  d.server->script().add_method_reply("get_info", err);

  struct row { std::string body; std::string jq; std::string expected; };
  const row rows[] = {
    {R"({"jsonrpc":"2.0","id":"0","method":"get_version","params":{}})", ".id, .jsonrpc, .result.status, .result.height", "\"0\"\n\"2.0\"\n\"OK\"\n1200\n"},
    {R"({"jsonrpc":"2.0","id":7,"method":"get_version"})", ".id", "7\n"},
    {R"({"jsonrpc":"2.0","id":"0","method":"get_info","params":{}})", ".error.code, .error.message, (.result == null)", "-14\n\"Payment required\"\ntrue\n"},
    {R"({"jsonrpc":"2.0","id":"0","method":"nothing"})", ".error.code, .error.message", "-32601\n\"Method not found\"\n"},
    {R"(not json)", ".error.code", "-32700\n"},
  };
  net_test::temp_dir dir;
  for (const row& r : rows)
  {
    dir.write("body", r.body);
    const std::string out = net_test::capture("curl -s --data-binary @" + dir.file("body") + " " + d.url("/json_rpc") +
                                              " | jq -c '" + r.jq + "'");
    EXPECT_EQ(r.expected, out) << r.body;
  }
}

TEST(daemon_standin, directives_reach_the_client)
{
  running d;
  scripted_reply chunked = tree_reply(sample_tree());
  chunked.chunked = true;
  for (int i = 0; i < 30; ++i)
    chunked.tree.m_entry_map["pad" + std::to_string(i)] = std::string(20, 'a' + i % 26);
  d.server->script().add_path_reply("/chunked", chunked);
  scripted_reply cut = tree_reply(sample_tree());
  cut.truncate_at = 10;
  d.server->script().add_path_reply("/cut", cut);
  scripted_reply closed;
  closed.close_without_reply = true;
  d.server->script().add_path_reply("/closed", closed);
  scripted_reply slow = tree_reply(sample_tree());
  slow.delay = std::chrono::milliseconds(60000); // outlasts the bound below; the stop at the end cuts it
  d.server->script().add_path_reply("/slow", slow);
  scripted_reply busy = tree_reply(ps::section{}, "BUSY");
  busy.http_status = 503;
  busy.reason = "PAYMENT REQUIRED";
  d.server->script().add_path_reply("/busy", busy);

  http::http_simple_client c;
  c.set_server("127.0.0.1", d.port(), boost::none, orvik::net_utils::ssl_support_t::disabled);
  const http::http_response_info* info = nullptr;
  ASSERT_TRUE(c.invoke_post("/chunked", "{}", timeout, &info));
  ps::portable_storage tree;
  ASSERT_TRUE(tree.load_from_json(info->m_body));
  EXPECT_EQ(std::string(20, 'a' + 29 % 26), std::get<std::string>(entry_at(tree.root(), "pad29")));

  EXPECT_FALSE(c.invoke_post("/cut", "{}", timeout, &info));
  EXPECT_FALSE(c.invoke_post("/closed", "{}", timeout, &info));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(c.invoke_post("/slow", "{}", std::chrono::milliseconds(500), &info));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(500));
  EXPECT_LT(took, std::chrono::milliseconds(5000)); // ten times the timeout: a loaded machine is slow, not stuck

  ASSERT_TRUE(c.invoke_post("/busy", "{}", timeout, &info));
  EXPECT_EQ(503, info->m_response_code);
  EXPECT_NE(std::string::npos, info->m_body.find("\"status\": \"BUSY\""));

  ASSERT_TRUE(c.invoke_post("/nowhere", "{}", timeout, &info));
  EXPECT_EQ(404, info->m_response_code);

  EXPECT_EQ("HTTP/1.1 503 PAYMENT REQUIRED\r\n", net_test::capture("curl -s -i " + d.url("/busy") + " | head -1"));

  // curl sees the announced length unmet.
  const std::string out = curl(d.url("/cut"));
  EXPECT_EQ(" 200", out.substr(out.size() - 4));
  EXPECT_EQ(10u, out.size() - 4);
}

TEST(daemon_standin, stop_cuts_a_waiting_delay)
{
  running d;
  scripted_reply slow = tree_reply(sample_tree());
  slow.delay = std::chrono::milliseconds(60000);
  d.server->script().add_path_reply("/slow", slow);
  std::thread caller([&] {
    http::http_simple_client c;
    c.set_server("127.0.0.1", d.port(), boost::none, orvik::net_utils::ssl_support_t::disabled);
    EXPECT_FALSE(c.invoke_post("/slow", "{}", std::chrono::milliseconds(30000)));
  });
  while (d.server->requests().empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto start = std::chrono::steady_clock::now();
  d.server->stop();
  // Far below the 60 s delay, and room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20000));
  caller.join();
}

TEST(daemon_standin, digest_login)
{
  server_options o;
  o.login.emplace("alice", orvik::wipeable_string(std::string("s3cret")));
  running d(o);
  d.server->script().add_path_reply("/get_info", tree_reply(sample_tree()));

  const std::string anonymous = curl(d.url("/get_info"));
  EXPECT_EQ(" 401", anonymous.substr(anonymous.size() - 4));
  const std::string good = curl("--digest -u alice:s3cret " + d.url("/get_info"));
  EXPECT_EQ(" 200", good.substr(good.size() - 4));
  EXPECT_NE(std::string::npos, good.find("\"height\": 1200"));
  const std::string bad = curl("--digest -u alice:wrong " + d.url("/get_info"));
  EXPECT_EQ(" 401", bad.substr(bad.size() - 4));

  http::http_simple_client ours;
  ours.set_server("127.0.0.1", d.port(), http::login("alice", "s3cret"), orvik::net_utils::ssl_support_t::disabled);
  const http::http_response_info* info = nullptr;
  ASSERT_TRUE(ours.invoke_post("/get_info", "{}", timeout, &info));
  EXPECT_EQ(200, info->m_response_code);
  ASSERT_TRUE(ours.invoke_post("/get_info", "{}", timeout, &info));
  EXPECT_EQ(200, info->m_response_code) << "the next nonce count is taken";

  http::http_simple_client stranger;
  stranger.set_server("127.0.0.1", d.port(), http::login("alice", "nope"), orvik::net_utils::ssl_support_t::disabled);
  EXPECT_FALSE(stranger.invoke_post("/get_info", "{}", timeout, &info)) << "a second 401 ends the call";

  // Refused attempts are recorded too, with their Authorization header.
  bool saw_auth = false;
  for (const auto& r : d.server->requests())
    for (const auto& h : r.headers)
      saw_auth |= h.first == "Authorization" && h.second.compare(0, 7, "Digest ") == 0;
  EXPECT_TRUE(saw_auth);
}

TEST(daemon_standin, tls_with_given_certificate)
{
  tls_files files;
  server_options o;
  o.tls_certificate = files.dir.file("host.pem");
  o.tls_private_key = files.dir.file("host.key");
  running d(o);
  d.server->script().add_path_reply("/get_info", tree_reply(sample_tree()));

  const std::string good = curl("--cacert " + files.dir.file("ca.pem") + " " + d.url("/get_info", "https"));
  EXPECT_EQ(" 200", good.substr(good.size() - 4)) << good;
  EXPECT_NE(std::string::npos, good.find("\"height\": 1200"));
  const std::string untrusted = curl(d.url("/get_info", "https"));
  EXPECT_EQ(" 000", untrusted.substr(untrusted.size() - 4));

  http::http_simple_client pinned;
  pinned.set_server("127.0.0.1", d.port(), boost::none, orvik::net_utils::ssl_options_t({files.fingerprint()}, ""));
  const http::http_response_info* info = nullptr;
  ASSERT_TRUE(pinned.invoke_post("/get_info", "{}", timeout, &info));
  EXPECT_EQ(200, info->m_response_code);
  bool ssl = false;
  EXPECT_TRUE(pinned.is_connected(&ssl));
  EXPECT_TRUE(ssl);

  http::http_simple_client wrong_pin;
  std::vector<std::uint8_t> other = files.fingerprint();
  other[0] ^= 1;
  wrong_pin.set_server("127.0.0.1", d.port(), boost::none, orvik::net_utils::ssl_options_t({other}, ""));
  EXPECT_FALSE(wrong_pin.invoke_post("/get_info", "{}", timeout, &info));
}

TEST(daemon_standin, executable_prints_its_port_and_records_requests)
{
  const char* exe = std::getenv("TAVREL_DAEMON_STANDIN");
  ASSERT_NE(nullptr, exe);
  net_test::temp_dir dir;
  dir.write("scenario.json", R"({"routes": [
    {"path": "/get_info", "replies": [{"status": "OK", "fields": [{"key": "height", "type": "uint64", "value": 77}]}]},
    {"method": "get_version", "replies": [{"status": "OK", "fields": [{"key": "version", "type": "uint32", "value": 300}]}]}]})");
  net_test::process p({exe, "--scenario", dir.file("scenario.json"), "--record", dir.file("record.jsonl"), "--login",
                       "bob:pw"},
                      dir.file("out.log"));
  const std::string port = port_line(dir, "out.log", p);
  ASSERT_FALSE(port.empty());
  const std::string base = "--digest -u bob:pw http://127.0.0.1:" + port;
  EXPECT_EQ("77\n", net_test::capture("curl -s " + base + "/get_info -d '{}' | jq .height"));
  EXPECT_EQ("300\n", net_test::capture("curl -s " + base + "/json_rpc -H 'Content-Type: application/json' "
                                       "-d '{\"jsonrpc\":\"2.0\",\"id\":\"0\",\"method\":\"get_version\"}' | jq .result.version"));
  // The password never shows in the process list.
  EXPECT_EQ(std::string::npos, net_test::capture("ps -eo args | grep -- '--login' | grep -v grep").find("bob:pw"));
  p.stop();

  const std::string record = dir.file("record.jsonl");
  EXPECT_EQ("4\n", net_test::capture("jq -s length " + record)) << dir.read("record.jsonl");
  EXPECT_EQ("\"POST\" \"/get_info\" \"7b7d\"\n\"POST\" \"/json_rpc\"\n",
            net_test::capture("jq -r 'select(.headers | map(.[0]) | index(\"Authorization\")) | "
                              "[.method, .path, (if .path == \"/get_info\" then .body_hex else empty end)] | "
                              "map(tojson) | join(\" \")' " + record));
  const std::string hex = net_test::capture("jq -r 'select(.path == \"/json_rpc\" and (.headers | map(.[0]) | "
                                            "index(\"Authorization\"))) | .body_hex' " + record);
  std::string body;
  ASSERT_TRUE(hex_to_bytes(hex.substr(0, hex.size() - 1), body));
  EXPECT_EQ("{\"jsonrpc\":\"2.0\",\"id\":\"0\",\"method\":\"get_version\"}", body);
  EXPECT_EQ("application/json\n",
            net_test::capture("jq -r 'select(.path == \"/json_rpc\") | .headers[] | select(.[0] == \"Content-Type\") | "
                              ".[1]' " + record + " | sort -u"));
  struct stat st{};
  ASSERT_EQ(0, ::stat(record.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

// A port it cannot hold is refused with a reason, before anything listens: a sign, blanks,
// a word or past 65535 ("-18446744073709551615" once wrapped to port 1).
TEST(daemon_standin, executable_refuses_a_port_it_cannot_hold)
{
  const char* exe = std::getenv("TAVREL_DAEMON_STANDIN");
  ASSERT_NE(nullptr, exe);
  net_test::temp_dir dir;
  dir.write("scenario.json", R"({"routes": []})");
  const std::vector<std::string> values = {"-1", "-0", "-18446744073709551615", "-65535", "+80", " 80", "80 ",
                                           "abc", "8o", "", "65536", "99999", "18446744073709551617"};
  // All at once, each bounded: one that listens is ended by the timeout and fails below.
  std::string script;
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    const std::string n = std::to_string(i);
    script += "(timeout 90 '" + std::string(exe) + "' --scenario '" + dir.file("scenario.json") + "' --record '" +
              dir.file("record" + n) + "' --port '" + values[i] + "' >'" + dir.file("out" + n) + "' 2>'" +
              dir.file("err" + n) + "'; echo $? >'" + dir.file("rc" + n) + "') & ";
  }
  ASSERT_EQ(0, net_test::run(script + "wait"));
  for (std::size_t i = 0; i < values.size(); ++i)
  {
    SCOPED_TRACE("'" + values[i] + "'");
    const std::string n = std::to_string(i);
    EXPECT_EQ("2\n", dir.read("rc" + n));
    EXPECT_EQ("", dir.read("out" + n)) << "no port line";
    EXPECT_EQ("--port takes a port number from 0 to 65535, not '" + values[i] + "'\n", dir.read("err" + n));
  }
  // Port 0 still asks for a free one.
  net_test::process p({exe, "--scenario", dir.file("scenario.json"), "--record", dir.file("record.jsonl"), "--port",
                       "0"},
                      dir.file("listening.log"));
  const std::string port = port_line(dir, "listening.log", p);
  ASSERT_FALSE(port.empty());
  EXPECT_GT(std::stoul(port), 0u) << port;
}

TEST(daemon_standin, presets_serve_every_listed_field)
{
  scenario presets;
  std::string error;
  ASSERT_TRUE(presets.load_file(test_paths::test_data() + "/rpc/standin_presets.json", error)) << error;
  running d({}, presets);

  // get_info: the status base and the 45 fields of the record, nothing else.
  const char* get_info_keys[] = {
    "adjusted_time", "alt_blocks_count", "block_size_limit", "block_size_median", "block_weight_limit",
    "block_weight_median", "bootstrap_daemon_address", "busy_syncing", "cumulative_difficulty",
    "cumulative_difficulty_top64", "database_size", "difficulty", "difficulty_top64", "free_space",
    "grey_peerlist_size", "height", "height_without_bootstrap", "incoming_connections_count", "mainnet", "nettype",
    "offline", "outgoing_connections_count", "restricted", "rpc_connections_count", "stagenet", "start_time",
    "status", "synchronized", "target", "target_height", "testnet", "top_block_hash", "tvrl_original_mined_atomic",
    "tvrl_policy_accounting_version", "tvrl_safety_issued_atomic", "tvrl_staking_active",
    "tvrl_staking_issued_atomic", "tvrl_staking_reserved_atomic", "tx_count", "tx_pool_size", "untrusted",
    "update_available", "version", "was_bootstrap_ever_used", "white_peerlist_size", "wide_cumulative_difficulty",
    "wide_difficulty"};
  std::string expected;
  for (const char* k : get_info_keys)
    expected += std::string(expected.empty() ? "" : ",") + "\"" + k + "\"";
  EXPECT_EQ("[" + expected + "]\n", net_test::capture("curl -s " + d.url("/get_info") + " -d '{}' | jq -c keys"));
  EXPECT_EQ("[" + expected + "]\n",
            net_test::capture("curl -s " + d.url("/json_rpc") +
                              " -d '{\"jsonrpc\":\"2.0\",\"id\":\"0\",\"method\":\"get_info\"}' | jq -c '.result | keys'"));
  // jq reads numbers as doubles: the full 64 bits are checked in the text.
  EXPECT_EQ("  \"free_space\": 18446744073709551615,\r\n",
            net_test::capture("curl -s " + d.url("/get_info") + " | grep free_space"));

  struct row { const char* method; const char* jq; const char* expected; };
  const row rows[] = {
    {"get_version", ".result | [.version, .release, (.hard_forks | map([.hf_version, .height]))]",
     "[196617,true,[[1,1],[2,10],[6,20],[10,30],[12,40]]]\n"},
    {"hard_fork_info", ".result | [.version, .enabled, .window, .earliest_height, .status]", "[12,true,10080,40,\"OK\"]\n"},
    {"get_fee_estimate", ".result | [.fee, .quantization_mask, .fees]", "[20000,10000,[20000,80000,320000,4000000]]\n"},
  };
  for (const row& r : rows)
    EXPECT_EQ(r.expected, net_test::capture("curl -s " + d.url("/json_rpc") + " -d '{\"jsonrpc\":\"2.0\",\"id\":\"0\","
                                            "\"method\":\"" + r.method + "\"}' | jq -c '" + r.jq + "'"))
      << r.method;

  // The 48-byte backlog travels as raw bytes inside a JSON string.
  http::http_simple_client c;
  c.set_server("127.0.0.1", d.port(), boost::none, orvik::net_utils::ssl_support_t::disabled);
  const http::http_response_info* info = nullptr;
  ASSERT_TRUE(c.invoke_post("/json_rpc", R"({"jsonrpc":"2.0","id":"0","method":"get_txpool_backlog","params":{}})",
                            timeout, &info));
  ps::portable_storage reply;
  ASSERT_TRUE(reply.load_from_json(info->m_body));
  const ps::section& result = std::get<ps::section>(entry_at(reply.root(), "result"));
  const std::string backlog = std::get<std::string>(entry_at(result, "backlog"));
  ASSERT_EQ(48u, backlog.size());
  auto word = [&backlog](std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
      v = v << 8 | static_cast<unsigned char>(backlog[at + i]);
    return v;
  };
  EXPECT_EQ(3000u, word(0));
  EXPECT_EQ(90000000u, word(8));
  EXPECT_EQ(1500u, word(24));
  EXPECT_EQ(45000000u, word(32));
}

TEST(daemon_standin, connections_are_served_side_by_side)
{
  running d;
  scripted_reply slow = tree_reply(sample_tree());
  slow.delay = std::chrono::milliseconds(3000);
  d.server->script().add_path_reply("/slow", slow);
  d.server->script().add_path_reply("/fast", tree_reply(sample_tree()));
  std::atomic<bool> slow_answered{false};
  std::thread waiting([&] {
    http::http_simple_client c;
    c.set_server("127.0.0.1", d.port(), boost::none, orvik::net_utils::ssl_support_t::disabled);
    EXPECT_TRUE(c.invoke_post("/slow", "{}", std::chrono::milliseconds(60000)));
    slow_answered = true;
  });
  while (d.server->requests().empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  http::http_simple_client c;
  c.set_server("127.0.0.1", d.port(), boost::none, orvik::net_utils::ssl_support_t::disabled);
  EXPECT_TRUE(c.invoke_post("/fast", "{}", timeout));
  // Served while the slow one still waits out its 3 s: an order, which load does not
  // break as a clock bound would.
  EXPECT_FALSE(slow_answered);
  waiting.join();
}

TEST(daemon_standin, malformed_requests_are_refused_and_the_server_goes_on)
{
  running d;
  d.server->script().add_path_reply("/get_info", tree_reply(sample_tree()));
  struct row { std::string request; const char* status_line; };
  const row rows[] = {
    {"POST /get_info HTTP/1.1\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n{}", "HTTP/1.1 400 Bad Request\r\n"},
    {"POST /get_info HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n", "HTTP/1.1 413 Payload Too Large\r\n"},
    {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
  };
  for (const row& r : rows)
  {
    const std::string reply = net_test::capture("printf '%s' '" + r.request + "' | curl -s --max-time 5 telnet://127.0.0.1:" +
                                                d.port() + " 2>/dev/null");
    EXPECT_EQ(r.status_line, reply.substr(0, reply.find("\r\n") + 2)) << r.request;
    EXPECT_NE(std::string::npos, reply.find("Connection: close\r\n"));
  }
  EXPECT_TRUE(d.server->requests().empty()) << "nothing unparsed is recorded";
  const std::string out = curl(d.url("/get_info"));
  EXPECT_EQ(" 200", out.substr(out.size() - 4));
}

TEST(daemon_standin, credits_from_a_scenario_file_through_the_executable)
{
  const char* exe = std::getenv("TAVREL_DAEMON_STANDIN");
  ASSERT_NE(nullptr, exe);
  net_test::temp_dir dir;
  dir.write("scenario.json", R"({"credits": {"diff": 1, "credits_per_hash": 5, "cookie": 3, "hashing_blob": ")" +
                               std::string(86, '0') + R"(", "top_hash": "t0", "costs": {"get_info": 1}},
    "routes": [{"method": "get_info", "replies": [{"status": "OK"}]}]})");
  net_test::process p({exe, "--scenario", dir.file("scenario.json"), "--record", dir.file("record.jsonl")},
                      dir.file("out.log"));
  const std::string port = port_line(dir, "out.log", p);
  ASSERT_FALSE(port.empty());
  const std::string call = "curl -s http://127.0.0.1:" + port + "/json_rpc -d ";
  EXPECT_EQ("-15\n", net_test::capture(call + "'{\"jsonrpc\":\"2.0\",\"id\":\"0\",\"method\":\"get_info\","
                                       "\"params\":{\"client\":\"\"}}' | jq .error.code"));
  EXPECT_EQ("-15\n", net_test::capture(call + "'{\"jsonrpc\":\"2.0\",\"id\":\"0\",\"method\":\"rpc_access_info\","
                                       "\"params\":{\"client\":\"\"}}' | jq .error.code"));
  p.stop();
  EXPECT_EQ("2\n", net_test::capture("jq -s length " + dir.file("record.jsonl")));
}

TEST(daemon_standin, autodetect_client_falls_back_to_plain_at_once)
{
  // Our client's default TLS mode tries a handshake first; the stand-in refuses the hello
  // straight away, so the fallback costs one round trip, not the client's timeout.
  running d;
  d.server->script().add_path_reply("/get_info", tree_reply(sample_tree()));
  http::http_simple_client c;
  c.set_server("127.0.0.1", d.port(), boost::none, orvik::net_utils::ssl_support_t::autodetect);
  const auto started = std::chrono::steady_clock::now();
  const http::http_response_info* info = nullptr;
  // A long timeout, so the bound below tells "at once" from "after the timeout" with
  // room for a loaded machine.
  ASSERT_TRUE(c.invoke_post("/get_info", "{}", std::chrono::milliseconds(60000), &info));
  EXPECT_EQ(200, info->m_response_code);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  bool ssl = true;
  EXPECT_TRUE(c.is_connected(&ssl));
  EXPECT_FALSE(ssl);
  ASSERT_EQ(1u, d.server->requests().size()) << "the hello is never taken for a request";
}

TEST(daemon_standin, handler_answers_before_the_scenario)
{
  server_options options;
  std::vector<std::string> seen;
  std::mutex seen_lock;
  options.handler = [&](const std::string& path, const std::string& method, ps::portable_storage& call,
                        bool parsed) -> boost::optional<scripted_reply> {
    {
      std::lock_guard<std::mutex> lock(seen_lock);
      seen.push_back(path + " " + method + (parsed ? " parsed" : " unparsed"));
    }
    if (method == "get_block_count")
    {
      std::uint64_t wanted = 0;
      if (auto* params = call.open_section("params", nullptr, false))
        call.get_value("height", wanted, params);
      ps::section tree;
      tree.m_entry_map["count"] = wanted + 1;
      return tree_reply(std::move(tree));
    }
    if (path == "/get_height")
    {
      ps::section tree;
      tree.m_entry_map["height"] = std::uint64_t(77);
      return tree_reply(std::move(tree));
    }
    return boost::none;
  };
  daemon_standin::standin_server d({}, std::move(options));
  std::string error;
  ASSERT_TRUE(d.start(error)) << error;
  d.script().add_path_reply("/get_height", tree_reply(sample_tree()));
  d.script().add_path_reply("/get_info", tree_reply(sample_tree()));

  http::http_simple_client c;
  c.set_server("127.0.0.1", std::to_string(d.port()), boost::none, orvik::net_utils::ssl_support_t::disabled);
  const http::http_response_info* info = nullptr;
  ASSERT_TRUE(c.invoke_post("/get_height", "{}", timeout, &info));
  ps::portable_storage reply;
  ASSERT_TRUE(reply.load_from_json(info->m_body));
  EXPECT_EQ(77u, std::get<std::uint64_t>(entry_at(reply.root(), "height"))) << "the handler, not the script";

  ASSERT_TRUE(c.invoke_post("/json_rpc", R"({"jsonrpc":"2.0","id":"5","method":"get_block_count","params":{"height":9}})",
                            timeout, &info));
  ps::portable_storage rpc;
  ASSERT_TRUE(rpc.load_from_json(info->m_body));
  const ps::section& result = std::get<ps::section>(entry_at(rpc.root(), "result"));
  EXPECT_EQ(10u, std::get<std::uint64_t>(entry_at(result, "count")));
  EXPECT_EQ("5", std::get<std::string>(entry_at(rpc.root(), "id")));

  // What the handler leaves goes to the scenario; a body that does not parse is said so.
  ASSERT_TRUE(c.invoke_post("/get_info", "not json", timeout, &info));
  EXPECT_EQ(200, info->m_response_code);
  std::lock_guard<std::mutex> lock(seen_lock);
  EXPECT_EQ((std::vector<std::string>{"/get_height  parsed", "/json_rpc get_block_count parsed", "/get_info  unparsed"}),
            seen);
}

} // namespace standin_server_cases
