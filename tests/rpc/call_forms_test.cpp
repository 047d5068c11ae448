// JSON, binary and JSON-RPC calls through the real HTTP client to scripted
// loopback servers: the request bytes as sent, the reply framings and
// statuses, Digest logins and a pinned TLS certificate.
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <mutex>

#include "log_capture.h"
#include "orvik/net/http_digest_auth.h"
#include "orvik/net/http_client.h"
#include "orvik/storages/http_abstract_invoke.h"
#include "orvik/struct_init.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "support.h"

using namespace orvik::net_utils;
using orvik::misc_utils::struct_init;
using orvik::serialization::portable_storage;

namespace {

constexpr std::chrono::milliseconds timeout{5000};

struct no_fields
{
  STORAGE_MAP_BEGIN()
  STORAGE_MAP_END()
};

struct info_request
{
  std::string client;
  std::uint64_t height;
  std::vector<std::uint64_t> ids;
  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(client)
    STORAGE_FIELD(height)
    STORAGE_FIELD(ids)
  STORAGE_MAP_END()
};

struct status_reply
{
  std::string status;
  std::uint32_t version;
  bool untrusted;
  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(status)
    STORAGE_FIELD(version)
    STORAGE_FIELD(untrusted)
  STORAGE_MAP_END()
};

struct strings_reply
{
  std::vector<std::string> items;
  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(items)
  STORAGE_MAP_END()
};

std::string http_reply(const std::string& body, const std::string& status = "200 OK")
{
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A loopback server that answers each request of one connection with the next
// scripted reply and keeps what it was sent.
class site
{
public:
  // silent: records the first request and answers nothing until the client gives up.
  explicit site(std::vector<std::string> replies, bool silent = false)
    : m_server(
        [this, replies, silent](int fd, int) {
          for (const auto& r : replies)
          {
            std::string req = net_test::read_request(fd);
            if (req.empty())
              return;
            {
              std::lock_guard<std::mutex> g(m_lock);
              m_requests.push_back(std::move(req));
            }
            if (silent)
              return net_test::hold_until_closed(fd);
            net_test::send_all(fd, r);
          }
          net_test::read_request(fd);
        },
        1)
  {
  }
  std::uint16_t port() const { return m_server.port(); }
  std::string request(std::size_t i)
  {
    std::lock_guard<std::mutex> g(m_lock);
    return i < m_requests.size() ? m_requests[i] : std::string();
  }

private:
  std::mutex m_lock;
  std::vector<std::string> m_requests;
  net_test::scripted_server m_server; // last: stops before the members it uses
};

std::unique_ptr<http::http_simple_client> client_for(std::uint16_t port,
                                                      boost::optional<http::login> user = boost::none,
                                                      ssl_options_t ssl = ssl_support_t::disabled)
{
  auto c = std::make_unique<http::http_simple_client>();
  c->set_server("127.0.0.1", std::to_string(port), std::move(user), std::move(ssl));
  return c;
}

std::string body_of(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

std::string jq(const std::string& filter, const std::string& json)
{
  net_test::temp_dir dir;
  dir.write("body.json", json);
  return net_test::capture("jq -c '" + filter + "' '" + dir.file("body.json") + "'");
}

const std::string content_type = "\r\nContent-Type: application/json; charset=utf-8\r\n";

} // namespace

TEST(call_forms, json_body_and_reply)
{
  site s({http_reply("{\"status\": \"OK\", \"version\": 7, \"untrusted\": true}")});
  auto c = client_for(s.port());
  struct_init<info_request> req;
  req.client = "c\"1";
  req.height = 18446744073709551615ull;
  req.ids = {1, 2};
  struct_init<status_reply> resp;
  ASSERT_TRUE(invoke_http_json("/get_info", req, resp, *c, timeout, "POST"));
  EXPECT_EQ("OK", resp.status);
  EXPECT_EQ(7u, resp.version);
  EXPECT_TRUE(resp.untrusted);

  const std::string sent = s.request(0);
  EXPECT_EQ(0u, sent.find("POST /get_info HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, sent.find(content_type));
  EXPECT_EQ("[\"client\",\"height\",\"ids\"]\n", jq("keys", body_of(sent)));
  // jq reads numbers as doubles, so the widest one is checked in the text.
  EXPECT_EQ("{\"client\":\"c\\\"1\",\"ids\":[1,2]}\n", jq("del(.height)", body_of(sent)));
  EXPECT_NE(std::string::npos, body_of(sent).find("\"height\": 18446744073709551615,"));
}

TEST(call_forms, json_rpc_envelope)
{
  site s({http_reply("{\"jsonrpc\": \"2.0\", \"id\": 5, \"result\": {\"status\": \"OK\", \"version\": 3}}"),
          http_reply("{\"jsonrpc\": \"2.0\", \"id\": \"0\", \"result\": {\"status\": \"OK\"}}")});
  auto c = client_for(s.port());
  struct_init<no_fields> none;
  struct_init<status_reply> resp;
  orvik::json_rpc::error err;
  ASSERT_TRUE(invoke_http_json_rpc("/json_rpc", "get_version", none, resp, err, *c, timeout, "POST", "0"));
  EXPECT_EQ("OK", resp.status);
  EXPECT_EQ(3u, resp.version);
  const std::string sent = s.request(0);
  EXPECT_EQ(0u, sent.find("POST /json_rpc HTTP/1.1\r\n"));
  EXPECT_NE(std::string::npos, sent.find(content_type));
  EXPECT_EQ("[[\"id\",\"jsonrpc\",\"method\",\"params\"],\"string\",\"0\",\"2.0\",\"get_version\",{}]\n",
            jq("[keys, (.id|type), .id, .jsonrpc, .method, .params]", body_of(sent)));
  // Members in byte order of their keys.
  const std::string body = body_of(sent);
  EXPECT_LT(body.find("\"id\""), body.find("\"jsonrpc\""));
  EXPECT_LT(body.find("\"method\""), body.find("\"params\""));

  struct_init<info_request> req;
  req.height = 9;
  ASSERT_TRUE(invoke_http_json_rpc("/json_rpc", "get_info", req, resp, *c, timeout));
  EXPECT_EQ("{\"client\":\"\",\"height\":9}\n", jq(".params", body_of(s.request(1))));
}

TEST(call_forms, binary_body_and_limits)
{
  auto binary_reply = [](std::size_t strings) {
    portable_storage ps;
    auto a = ps.insert_first_value("items", std::string("s"), nullptr);
    for (std::size_t i = 1; i < strings; ++i)
      ps.insert_next_value(a, std::string("s"));
    orvik::byte_slice out;
    ps.store_to_binary(out);
    return http_reply(std::string(reinterpret_cast<const char*>(out.data()), out.size()));
  };
  site s({binary_reply(196608), binary_reply(196609)});
  auto c = client_for(s.port());
  struct_init<info_request> req;
  req.height = 5;
  req.ids = {7};
  struct_init<strings_reply> resp;
  ASSERT_TRUE(invoke_http_bin("/getblocks.bin", req, resp, *c, timeout));
  EXPECT_EQ(196608u, resp.items.size());
  const std::string sent = s.request(0);
  EXPECT_EQ(0u, sent.find("POST /getblocks.bin HTTP/1.1\r\n"));
  EXPECT_EQ(std::string::npos, sent.find("Content-Type"));
  portable_storage back;
  ASSERT_TRUE(back.load_from_binary(body_of(sent)));
  auto* h = back.find_storage_entry("height", &back.root());
  ASSERT_NE(nullptr, h);
  EXPECT_TRUE(std::holds_alternative<std::uint64_t>(h->base()));

  log_capture logs("net.http:INFO,serialization:ERROR");
  struct_init<strings_reply> too_many;
  EXPECT_FALSE(invoke_http_bin("/getblocks.bin", req, too_many, *c, timeout));
  EXPECT_EQ(0u, logs.count("Failed to invoke"));
}

TEST(call_forms, status_and_transport_failures)
{
  {
    site s({http_reply("Not found", "404 Not Found")});
    auto c = client_for(s.port());
    log_capture logs("net.http:INFO");
    struct_init<no_fields> none;
    struct_init<status_reply> resp;
    resp.status = "kept";
    orvik::json_rpc::error err;
    err.code = 99;
    err.message = "stale";
    EXPECT_FALSE(invoke_http_json_rpc("/json_rpc", "get_version", none, resp, err, *c, timeout));
    EXPECT_EQ(0, err.code);
    EXPECT_EQ("", err.message);
    EXPECT_EQ("kept", resp.status);
    EXPECT_EQ(1u, logs.count("net.http|INFO|Failed to invoke http request to  /json_rpc, wrong response code: 404"));
  }
  {
    // A 200 whose body is no JSON fails without a transport line.
    site s({http_reply("<html>")});
    auto c = client_for(s.port());
    log_capture logs("net.http:INFO");
    struct_init<no_fields> none;
    struct_init<status_reply> resp;
    EXPECT_FALSE(invoke_http_json("/get_info", none, resp, *c, timeout));
    EXPECT_EQ(0u, logs.count("Failed to invoke"));
  }
  {
    // Nobody listening.
    const net_test::closed_port nobody;
    auto c = client_for(nobody.port());
    log_capture logs("net.http:INFO");
    struct_init<no_fields> none;
    struct_init<status_reply> resp;
    EXPECT_FALSE(invoke_http_json("/get_info", none, resp, *c, timeout));
    EXPECT_EQ(1u, logs.count("net.http|INFO|Failed to invoke http request to  /get_info"));
  }
}

TEST(call_forms, truncated_and_slow_replies_fail)
{
  {
    net_test::scripted_server s([](int fd, int) {
      net_test::read_request(fd);
      net_test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"status\": \"OK\"");
    });
    auto c = client_for(s.port());
    log_capture logs("net.http:INFO");
    struct_init<no_fields> none;
    struct_init<status_reply> resp;
    EXPECT_FALSE(invoke_http_json("/get_info", none, resp, *c, timeout));
    EXPECT_EQ(1u, logs.count("net.http|INFO|Failed to invoke http request to  /get_info"));
    EXPECT_EQ("", resp.status);
  }
  {
    site s({http_reply("{\"status\": \"OK\"}")}, true);
    auto c = client_for(s.port());
    log_capture logs("net.http:INFO");
    struct_init<no_fields> none;
    struct_init<status_reply> resp;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(invoke_http_json("/get_info", none, resp, *c, std::chrono::milliseconds(300)));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::milliseconds(3000)); // ten times the timeout: a loaded machine is slow, not stuck
    EXPECT_EQ(1u, logs.count("net.http|INFO|Failed to invoke http request to  /get_info"));
  }
}

TEST(call_forms, json_rpc_error_member)
{
  const struct
  {
    const char* reply;
    bool ok;
    std::int64_t code;
    const char* message;
    const char* status;
  } rows[] = {
    {"{\"error\": {\"code\": 0, \"message\": \"\"}, \"result\": {\"status\": \"OK\"}}", true, 0, "", "OK"},
    {"{\"error\": {\"code\": -1}}", false, -1, "", "kept"},
    {"{\"error\": {\"message\": \"boom\"}, \"result\": {\"status\": \"OK\"}}", false, 0, "boom", "kept"},
    {"{\"error\": {\"code\": -32601, \"message\": \"Method not found\"}}", false, -32601, "Method not found", "kept"},
    {"{}", true, 0, "", ""},
    {"{\"error\": \"text\", \"result\": 5}", true, 0, "", ""},
    {"{\"result\": {\"status\": \"OK\", \"version\": 4294967296}}", false, 0, "", "kept"},
    {"{\"error\": {\"code\": 9223372036854775808}}", false, 0, "", "kept"},
  };
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.reply);
    site s({http_reply(r.reply)});
    auto c = client_for(s.port());
    log_capture logs("net.http:INFO,serialization:ERROR");
    struct_init<no_fields> none;
    struct_init<status_reply> resp;
    resp.status = "kept";
    orvik::json_rpc::error err;
    err.code = 42;
    EXPECT_EQ(r.ok, invoke_http_json_rpc("/json_rpc", "get_version", none, resp, err, *c, timeout));
    EXPECT_EQ(r.status, resp.status);
    if (!r.ok)
    {
      EXPECT_EQ(r.code, err.code);
      EXPECT_EQ(r.message, err.message);
    }
    const bool member_error = !r.ok && (r.code != 0 || *r.message);
    EXPECT_EQ(member_error ? 1u : 0u,
              logs.count("net.http|ERROR|RPC call of \"get_version\" returned error: " + std::to_string(r.code) +
                         ", message: " + r.message));
  }
}

TEST(call_forms, reading_failures_log_in_the_callers_category)
{
  site s({http_reply("{\"version\": 4294967296}"), http_reply("{\"version\": 4294967296}")});
  auto c = client_for(s.port());
  struct_init<no_fields> none;
  const std::string text = "uint value overhead: try to set value 4294967296 to type j with max possible value = 4294967295";
  {
    log_capture logs("net.http:ERROR,serialization:ERROR");
    struct_init<status_reply> resp;
    EXPECT_FALSE(invoke_http_json("/get_info", none, resp, *c, timeout));
    EXPECT_EQ(1u, logs.count("serialization|ERROR|Exception on unserializing: " + text));
  }
  {
    log_capture logs("net.http:ERROR,serialization:ERROR");
    const orvik::serialization::reading_category_scope scope("net.http");
    struct_init<status_reply> resp;
    EXPECT_FALSE(invoke_http_json("/get_info", none, resp, *c, timeout));
    EXPECT_EQ(1u, logs.count("net.http|ERROR|" + text));
    EXPECT_EQ(1u, logs.count("net.http|ERROR|Exception on unserializing: " + text));
    EXPECT_EQ(0u, logs.count("serialization|"));
  }
}

namespace {

// One reply read through the JSON-RPC form into the program's own record for method.
template <typename Command>
bool read_reply(const char* method, http::abstract_http_client& c)
{
  struct_init<typename Command::request_t> req;
  struct_init<typename Command::response_t> resp;
  return invoke_http_json_rpc("/json_rpc", method, req, resp, c, timeout);
}

} // namespace

// A value that does not fit its field fails the reply in the category the reply's record
// names for JSON-RPC: the cache of daemon answers' replies in "serialization", the others
// in "net.http".
TEST(call_forms, json_rpc_reading_failures_log_where_the_record_says)
{
  const struct
  {
    const char* method;
    bool (*read)(const char*, http::abstract_http_client&);
    const char* category;
  } rows[] = {
    {"get_info", read_reply<zazorededa::COMMAND_RPC_GET_INFO>, "serialization"},
    {"get_version", read_reply<zazorededa::COMMAND_RPC_GET_VERSION>, "serialization"},
    {"get_fee_estimate", read_reply<zazorededa::COMMAND_RPC_GET_BASE_FEE_ESTIMATE>, "serialization"},
    {"getblockheaderbyheight", read_reply<zazorededa::COMMAND_RPC_GET_BLOCK_HEADER_BY_HEIGHT>, "serialization"},
    {"rpc_access_info", read_reply<zazorededa::COMMAND_RPC_ACCESS_INFO>, "serialization"},
    {"hard_fork_info", read_reply<zazorededa::COMMAND_RPC_HARD_FORK_INFO>, "net.http"},
    {"rpc_access_submit_nonce", read_reply<zazorededa::COMMAND_RPC_ACCESS_SUBMIT_NONCE>, "net.http"},
    {"get_txpool_backlog", read_reply<zazorededa::COMMAND_RPC_GET_TRANSACTION_POOL_BACKLOG>, "net.http"},
    {"getblockheadersrange", read_reply<zazorededa::COMMAND_RPC_GET_BLOCK_HEADERS_RANGE>, "net.http"},
    {"get_output_histogram", read_reply<zazorededa::COMMAND_RPC_GET_OUTPUT_HISTOGRAM>, "net.http"},
    {"get_output_distribution", read_reply<zazorededa::COMMAND_RPC_GET_OUTPUT_DISTRIBUTION>, "net.http"},
  };
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.method);
    site s({http_reply("{\"jsonrpc\": \"2.0\", \"id\": \"0\", \"result\": {\"status\": 5}}")});
    auto c = client_for(s.port());
    log_capture logs("net.http:ERROR,serialization:ERROR");
    EXPECT_FALSE(r.read(r.method, *c));
    const std::string other = std::string(r.category) == "net.http" ? "serialization" : "net.http";
    EXPECT_EQ(1u, logs.count(std::string(r.category) + "|ERROR|Exception on unserializing: WRONG DATA CONVERSION"))
      << logs.text();
    EXPECT_EQ(0u, logs.count(other + "|")) << logs.text();
  }
}

TEST(call_forms, digest_login)
{
  http::http_server_auth auth(http::login("alice", "secret"),
                              [](std::size_t n, std::uint8_t* out) { RAND_bytes(out, int(n)); });
  std::vector<std::string> seen;
  std::mutex lock;
  net_test::scripted_server server(
    [&](int fd, int) {
      for (;;)
      {
        const std::string raw = net_test::read_request(fd);
        if (raw.empty())
          return;
        {
          std::lock_guard<std::mutex> g(lock);
          seen.push_back(raw);
        }
        http::http_request_info request;
        const std::size_t sp = raw.find(' ');
        request.m_http_method_str = raw.substr(0, sp);
        request.m_URI = raw.substr(sp + 1, raw.find(' ', sp + 1) - sp - 1);
        http::http_header_info header;
        http::parse_header_fields(raw.substr(raw.find("\r\n") + 2), header);
        request.m_additional_fields = header.m_other_fields;
        const auto challenge = auth.get_response(request);
        if (challenge)
        {
          std::string out = "HTTP/1.1 401 " + challenge->m_response_comment + "\r\n";
          for (const auto& f : challenge->m_additional_fields)
            out += f.first + ": " + f.second + "\r\n";
          out += "Content-Length: " + std::to_string(challenge->m_body.size()) + "\r\n\r\n" + challenge->m_body;
          net_test::send_all(fd, out);
        }
        else
          net_test::send_all(fd, http_reply("{\"jsonrpc\": \"2.0\", \"result\": {\"status\": \"OK\", \"version\": 1}}"));
      }
    },
    2);
  {
    auto c = client_for(server.port(), http::login("alice", "secret"));
    struct_init<no_fields> none;
    struct_init<status_reply> resp;
    ASSERT_TRUE(invoke_http_json_rpc("/json_rpc", "get_version", none, resp, *c, timeout));
    EXPECT_EQ("OK", resp.status);
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(2u, seen.size());
    EXPECT_NE(std::string::npos, seen[1].find("\r\nAuthorization: Digest "));
    EXPECT_NE(std::string::npos, seen[1].find(content_type));
  }
  {
    auto c = client_for(server.port(), http::login("alice", "wrong"));
    struct_init<no_fields> none;
    struct_init<status_reply> resp;
    log_capture logs("net.http:INFO");
    EXPECT_FALSE(invoke_http_json_rpc("/json_rpc", "get_version", none, resp, *c, timeout));
    // The client gives up after the second challenge.
    EXPECT_EQ(1u, logs.count("net.http|INFO|Failed to invoke http request to  /json_rpc"));
  }
}

namespace {

// A TLS peer on loopback with a certificate made here.
struct tls_site
{
  net_test::temp_dir dir;
  SSL_CTX* ctx = nullptr;
  std::vector<std::uint8_t> fingerprint;

  tls_site()
  {
    const std::string cmd = "cd '" + dir.path +
                            "' && openssl req -newkey rsa:2048 -nodes -days 2 -x509 -keyout k.pem -out c.pem "
                            "-subj /CN=localhost -addext subjectAltName=IP:127.0.0.1 >log 2>&1";
    if (net_test::run(cmd) != 0)
      throw std::runtime_error("openssl req failed");
    const std::string out = net_test::capture("openssl x509 -in '" + dir.file("c.pem") + "' -noout -fingerprint -sha256");
    for (std::size_t i = out.find('=') + 1; i + 1 < out.size(); i += 3)
      fingerprint.push_back(static_cast<std::uint8_t>(std::stoul(out.substr(i, 2), nullptr, 16)));
    ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx, dir.file("c.pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx, dir.file("k.pem").c_str(), SSL_FILETYPE_PEM);
  }
  ~tls_site() { SSL_CTX_free(ctx); }

  net_test::scripted_server::script serve(std::string reply)
  {
    return [this, reply](int fd, int) {
      SSL* s = SSL_new(ctx);
      SSL_set_fd(s, fd);
      if (SSL_accept(s) == 1)
      {
        std::string in;
        char buf[4096];
        while (in.find("\r\n\r\n") == std::string::npos)
        {
          const int n = SSL_read(s, buf, sizeof(buf));
          if (n <= 0)
            break;
          in.append(buf, std::size_t(n));
        }
        if (!in.empty())
          SSL_write(s, reply.data(), int(reply.size()));
        SSL_shutdown(s);
      }
      SSL_free(s);
    };
  }
};

} // namespace

TEST(call_forms, pinned_tls)
{
  tls_site tls;
  const std::string reply = http_reply("{\"jsonrpc\": \"2.0\", \"result\": {\"status\": \"OK\"}}");
  {
    net_test::scripted_server server(tls.serve(reply));
    auto c = client_for(server.port(), boost::none, ssl_options_t({tls.fingerprint}, ""));
    struct_init<no_fields> none;
    struct_init<status_reply> resp;
    ASSERT_TRUE(invoke_http_json_rpc("/json_rpc", "get_version", none, resp, *c, timeout));
    EXPECT_EQ("OK", resp.status);
  }
  {
    net_test::scripted_server server(tls.serve(reply));
    std::vector<std::uint8_t> other = tls.fingerprint;
    other[0] ^= 1;
    auto c = client_for(server.port(), boost::none, ssl_options_t({other}, ""));
    struct_init<no_fields> none;
    struct_init<status_reply> resp;
    log_capture logs("net.http:INFO");
    EXPECT_FALSE(invoke_http_json_rpc("/json_rpc", "get_version", none, resp, *c, timeout));
    EXPECT_EQ("", resp.status);
    EXPECT_EQ(1u, logs.count("net.http|INFO|Failed to invoke http request to  /json_rpc"));
  }
}
