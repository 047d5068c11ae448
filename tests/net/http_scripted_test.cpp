// The HTTP client against a scripted loopback server: exact request bytes
// and the reply framings.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <atomic>
#include <mutex>
#include <thread>
#include <netinet/in.h>
#include <sys/socket.h>

#include "orvik/net/http_client.h"
#include "support.h"

// A namespace of its own: the suites compiled in the same unit have helpers of the same names.
namespace http_scripted_cases {

using namespace orvik::net_utils;
using net_test::scripted_server;

namespace {

constexpr std::chrono::milliseconds timeout{5000};

struct capture
{
  std::mutex lock;
  std::vector<std::string> requests;
  void add(std::string r)
  {
    std::lock_guard<std::mutex> g(lock);
    requests.push_back(std::move(r));
  }
};

// Serves each request read on a connection with the next reply text.
scripted_server::script replies(capture& seen, std::vector<std::string> texts, bool close_after = false)
{
  return [&seen, texts, close_after](int fd, int) {
    for (const auto& t : texts)
    {
      std::string r = net_test::read_request(fd);
      if (r.empty())
        return;
      seen.add(std::move(r));
      net_test::send_all(fd, t);
    }
    if (!close_after)
      net_test::read_request(fd); // hold the connection until the client goes
  };
}

std::unique_ptr<http::http_simple_client> client_for(std::uint16_t port, boost::optional<http::login> user = boost::none)
{
  auto c = std::make_unique<http::http_simple_client>();
  c->set_server("127.0.0.1", std::to_string(port), std::move(user), ssl_support_t::disabled);
  return c;
}

} // namespace

TEST(net_http_scripted, exact_request_bytes)
{
  capture seen;
  scripted_server server(replies(seen, {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                                        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
                                        "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}));
  auto c = client_for(server.port());
  const http::http_response_info* info = nullptr;
  ASSERT_TRUE(c->invoke_post("/json_rpc", "{}", timeout, &info));
  EXPECT_EQ(200, info->m_response_code);
  EXPECT_EQ("ok", info->m_body);
  ASSERT_TRUE(c->invoke_get("/get_info", timeout));
  ASSERT_TRUE(c->invoke_post("/x", "", timeout, nullptr, {{"Content-Type", "application/json; charset=utf-8"}}));
  // The script serves one connection only, so all three shared it.
  ASSERT_EQ(3u, seen.requests.size());
  EXPECT_EQ("POST /json_rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}", seen.requests[0]);
  EXPECT_EQ("GET /get_info HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", seen.requests[1]);
  EXPECT_EQ("POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nContent-Type: application/json; charset=utf-8\r\n\r\n",
            seen.requests[2]);
  EXPECT_GT(c->get_bytes_sent(), 100u);
}

TEST(net_http_scripted, line_breaks_refused)
{
  capture seen;
  scripted_server server(replies(seen, {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}));
  auto c = client_for(server.port());
  ASSERT_TRUE(c->connect(timeout));
  const std::uint64_t before = c->get_bytes_sent();
  EXPECT_FALSE(c->invoke_get("/a HTTP/1.1\r\nX-Evil: 1\r\n", timeout));
  EXPECT_FALSE(c->invoke("/a", "GET\n", "", timeout));
  EXPECT_FALSE(c->invoke_get("/a", timeout, "", nullptr, {{"X-A", "1\r\nX-B: 2"}}));
  EXPECT_FALSE(c->invoke_get("/a", timeout, "", nullptr, {{"X-A\n", "1"}}));
  EXPECT_EQ(before, c->get_bytes_sent()) << "nothing was sent";
}

TEST(net_http_scripted, reply_framings)
{
  const struct
  {
    const char* name;
    std::vector<std::string> pieces; // written with a pause in between
    bool ok;
    int code;
    const char* body;
  } cases[] = {
    {"length", {"HTTP/1.1 200 OK\r\ncontent-length:  5 \r\n\r\nhel", "lo"}, true, 200, "hello"},
    {"chunked one byte per read",
     {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "3", "\r", "\n", "a", "b", "c", "\r", "\n", "0", "\r",
      "\n", "\r", "\n"},
     true, 200, "abc"},
    {"chunked wins over length",
     {"HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding:  chunked \r\n\r\n1a\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n"},
     true, 200, "abcdefghijklmnopqrstuvwxyz"},
    {"chunk extension", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\n\r\n"}, false, 200, ""},
    {"trailer", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n"}, false, 200, ""},
    {"other coding", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"}, false, 200, ""},
    {"until close", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nall of it"}, true, 200, "all of it"},
    {"no framing", {"HTTP/1.1 200 OK\r\n\r\nbody"}, false, 200, ""},
    {"truncated length", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort"}, false, 200, ""},
    {"truncated chunk", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"}, false, 200, ""},
    {"truncated header", {"HTTP/1.1 200 OK\r\nContent-"}, false, 0, ""},
    {"more than announced", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA"}, false, 200, ""},
    {"plus sign length", {"HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\nok"}, false, 200, ""},
    {"2^64 length", {"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551616\r\n\r\nok"}, false, 200, ""},
    {"204 without length", {"HTTP/1.1 204 No Content\r\n\r\n"}, true, 204, ""},
    {"500 with body", {"HTTP/1.1 500 Oops\r\nContent-Length: 4\r\n\r\nfail"}, true, 500, "fail"},
    {"no reason phrase", {"HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n"}, true, 200, ""},
    {"lower case status line", {"http/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, false, 0, ""},
    {"status 99", {"HTTP/1.1 99 Odd\r\nContent-Length: 0\r\n\r\n"}, false, 0, ""},
    {"blank before colon", {"HTTP/1.1 200 OK\r\nContent-Length : 0\r\n\r\n"}, false, 200, ""},
    {"folded line", {"HTTP/1.1 200 OK\r\nX-A: 1\r\n 2\r\nContent-Length: 0\r\n\r\n"}, false, 200, ""},
    {"multipart", {"HTTP/1.1 200 OK\r\nContent-Type: multipart/mixed; boundary=xyz\r\n\r\n"}, false, 200, ""},
    {"header too large", {"HTTP/1.1 200 OK\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n"}, false, 200, ""},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    capture seen;
    const auto pieces = c.pieces;
    scripted_server server([&seen, pieces](int fd, int) {
      seen.add(net_test::read_request(fd));
      for (const auto& p : pieces)
      {
        net_test::send_all(fd, p);
        std::this_thread::sleep_for(std::chrono::milliseconds(pieces.size() > 2 ? 5 : 20));
      }
    });
    auto client = client_for(server.port());
    const http::http_response_info* info = nullptr;
    EXPECT_EQ(c.ok, client->invoke_get("/", timeout, "", &info));
    if (c.ok)
    {
      EXPECT_EQ(c.code, info->m_response_code);
      EXPECT_EQ(c.body, info->m_body);
    }
    else
      EXPECT_FALSE(client->is_connected()) << "a failed exchange drops the connection";
  }
}

TEST(net_http_scripted, repeated_fields_kept)
{
  capture seen;
  scripted_server server(
    replies(seen, {"HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Type: a\r\nX-A: 2\r\nContent-Type: b\r\nContent-Length: 0\r\n\r\n"}));
  auto c = client_for(server.port());
  const http::http_response_info* info = nullptr;
  ASSERT_TRUE(c->invoke_get("/", timeout, "", &info));
  EXPECT_EQ("b", info->m_header_info.m_content_type);
  const http::fields_list expected{{"X-A", "1"}, {"X-A", "2"}};
  EXPECT_EQ(expected, info->m_header_info.m_other_fields);
}

TEST(net_http_scripted, connection_close_and_reconnect)
{
  capture seen;
  scripted_server server(
    [&seen](int fd, int) {
      seen.add(net_test::read_request(fd));
      net_test::send_all(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx");
    },
    2);
  auto c = client_for(server.port());
  ASSERT_TRUE(c->invoke_get("/", timeout));
  EXPECT_FALSE(c->is_connected());
  ASSERT_TRUE(c->invoke_get("/", timeout)) << "auto connect opens a new connection";
  c->set_auto_connect(false);
  c->disconnect();
  EXPECT_FALSE(c->invoke_get("/", timeout));
  EXPECT_EQ(2u, seen.requests.size());
}

TEST(net_http_scripted, digest_retry)
{
  const std::string challenge =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n1\", qop=\"auth\"\r\nContent-Length: 0\r\n\r\n";
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  {
    capture seen;
    scripted_server server(replies(seen, {challenge, ok}));
    auto c = client_for(server.port(), http::login("user", "pass"));
    const http::http_response_info* info = nullptr;
    ASSERT_TRUE(c->invoke_get("/x", timeout, "", &info, {{"X-Extra", "1"}}));
    EXPECT_EQ("ok", info->m_body);
    ASSERT_EQ(2u, seen.requests.size());
    EXPECT_EQ(std::string::npos, seen.requests[0].find("Authorization"));
    const std::size_t extra = seen.requests[1].find("X-Extra: 1\r\nAuthorization: Digest algorithm=MD5,nonce=\"n1\"");
    EXPECT_NE(std::string::npos, extra) << seen.requests[1];
  }
  {
    capture seen;
    scripted_server server(replies(seen, {challenge, challenge}));
    auto c = client_for(server.port(), http::login("user", "wrong"));
    EXPECT_FALSE(c->invoke_get("/x", timeout));
    EXPECT_EQ(2u, seen.requests.size());
  }
  {
    capture seen;
    scripted_server server(replies(seen, {challenge}));
    auto c = client_for(server.port());
    EXPECT_FALSE(c->invoke_get("/x", timeout)) << "no login";
    EXPECT_EQ(1u, seen.requests.size());
  }
  {
    capture seen;
    scripted_server server(replies(seen, {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n"}));
    auto c = client_for(server.port(), http::login("user", "pass"));
    EXPECT_FALSE(c->invoke_get("/x", timeout)) << "unusable challenge";
    EXPECT_EQ(1u, seen.requests.size());
  }
  {
    // A control byte in the realm, or a quote in our user name, would be
    // written into our header: the request is not sent at all.
    capture seen;
    scripted_server server(replies(
      seen, {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"a\x01b\", nonce=\"n\", qop=auth\r\n"
             "Content-Length: 0\r\n\r\n"}));
    auto c = client_for(server.port(), http::login("user", "pass"));
    EXPECT_FALSE(c->invoke_get("/x", timeout));
    EXPECT_EQ(1u, seen.requests.size());
  }
  {
    capture seen;
    scripted_server server(replies(seen, {challenge}));
    auto c = client_for(server.port(), http::login("us\"er", "pass"));
    EXPECT_FALSE(c->invoke_get("/x", timeout));
    EXPECT_EQ(1u, seen.requests.size());
  }
}

TEST(net_http_scripted, unresolvable_host)
{
  http::http_simple_client c;
  c.set_server("no-such-host.invalid", "80", boost::none, ssl_support_t::disabled);
  EXPECT_FALSE(c.invoke_get("/", timeout));
  EXPECT_FALSE(c.is_connected());
}

namespace {

struct header_only_client final : http::http_simple_client
{
  bool on_header(const http::http_response_info&) override { return false; }
};

struct refusing_sink_client final : http::http_simple_client
{
  bool handle_target_data(std::string&) override { return false; }
};

} // namespace

TEST(net_http_scripted, hooks)
{
  {
    capture seen;
    scripted_server server(replies(seen, {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}));
    header_only_client c;
    c.set_server("127.0.0.1", std::to_string(server.port()), boost::none, ssl_support_t::disabled);
    const http::http_response_info* info = nullptr;
    ASSERT_TRUE(c.invoke_get("/", timeout, "", &info));
    EXPECT_EQ("", info->m_body);
    EXPECT_FALSE(c.is_connected()) << "the unread body goes with the connection";
  }
  for (const bool chunked : {false, true})
  {
    capture seen;
    scripted_server server(replies(seen, {chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"
                                                  : "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}));
    refusing_sink_client c;
    c.set_server("127.0.0.1", std::to_string(server.port()), boost::none, ssl_support_t::disabled);
    EXPECT_EQ(!chunked, c.invoke_get("/", timeout)) << chunked;
  }
}

TEST(net_http_scripted, silent_server_times_out)
{
  scripted_server server([](int fd, int) {
    net_test::read_request(fd);
    net_test::hold_until_closed(fd);
  });
  auto c = client_for(server.port());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(c->invoke_get("/", std::chrono::milliseconds(300)));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::milliseconds(3000)); // ten times the timeout: a loaded machine is slow, not stuck
  EXPECT_FALSE(c->is_connected());
}

// Another thread ends a request that waits on a server that never answers: the request
// fails well before its own timeout, its connection is closed, later requests fail without
// a connection until resume_requests(), and then work again.
TEST(net_http_scripted, abort_ends_the_request_in_flight)
{
  constexpr std::chrono::milliseconds long_wait{120000};
  std::atomic<bool> request_arrived{false};
  std::atomic<int> closed_by_client{0};
  scripted_server server(
    [&](int fd, int index) {
      if (index == 0)
      {
        net_test::read_request(fd);
        request_arrived = true;
        // Never answers; an orderly end of the stream is the client closing it.
        timeval limit{150, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        char byte;
        if (::recv(fd, &byte, 1, 0) == 0)
          ++closed_by_client;
        return;
      }
      for (int i = 0; i < 2 && !net_test::read_request(fd).empty(); ++i)
        net_test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
      net_test::read_request(fd);
    },
    2);
  auto c = client_for(server.port());
  std::thread stopper([&] {
    while (!request_arrived)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    c->abort_requests();
  });
  const auto start = std::chrono::steady_clock::now();
  const bool answered = c->invoke_get("/held", long_wait);
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_FALSE(answered);
  EXPECT_LT(took, long_wait) << "the request ran into its own timeout";
  EXPECT_FALSE(c->is_connected());
  EXPECT_TRUE(c->request_went_out());
  // Its reply is lost: the server may act on what it read (a relay is kept as pending).
  EXPECT_TRUE(c->reply_lost());

  // Still aborted: nothing is sent and no connection is made.
  const std::uint64_t sent = c->get_bytes_sent();
  EXPECT_FALSE(c->invoke_get("/later", long_wait));
  // Never left: nothing the server could have acted on.
  EXPECT_FALSE(c->request_went_out());
  EXPECT_FALSE(c->reply_lost());
  EXPECT_FALSE(c->connect(long_wait));
  EXPECT_EQ(sent, c->get_bytes_sent());

  c->resume_requests();
  const http::http_response_info* info = nullptr;
  ASSERT_TRUE(c->invoke_get("/again", timeout, "", &info));
  EXPECT_EQ("ok", info->m_body);
  // An abort while no request runs does not touch the connection the next one opens.
  c->abort_requests();
  c->resume_requests();
  EXPECT_TRUE(c->invoke_get("/again", timeout));
  c->disconnect();
  c.reset();
  EXPECT_EQ(1, closed_by_client.load()) << "the held connection was not closed";
}

// Only a request written whole whose reply then failed may have been acted on unanswered.
TEST(net_http_scripted, reply_lost_only_after_the_whole_request)
{
  const std::string challenge =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n1\", qop=\"auth\"\r\nContent-Length: 0\r\n\r\n";
  const struct
  {
    const char* name;
    std::vector<std::string> replies; // one per request on the connection; none: closed unanswered
    bool hold;                        // no reply and the connection kept open
    bool ok;
    bool lost;
  } cases[] = {
    {"answered", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, false, true, false},
    {"refused whole", {"HTTP/1.1 500 Oops\r\nContent-Length: 4\r\n\r\nfail"}, false, true, false},
    {"login refused", {challenge, challenge}, false, false, false},
    {"truncated body", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort"}, false, false, true},
    {"truncated header", {"HTTP/1.1 200 OK\r\nContent-"}, false, false, true},
    {"closed unanswered", {}, false, false, true},
    {"held past the timeout", {}, true, false, true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    capture seen;
    const auto texts = c.replies;
    const bool hold = c.hold;
    scripted_server server([&seen, texts, hold](int fd, int) {
      seen.add(net_test::read_request(fd));
      for (std::size_t i = 0; i < texts.size(); ++i)
      {
        if (i > 0)
          seen.add(net_test::read_request(fd));
        net_test::send_all(fd, texts[i]);
      }
      if (hold)
        net_test::hold_until_closed(fd);
    });
    auto client = client_for(server.port(), http::login("user", "wrong"));
    EXPECT_EQ(c.ok, client->invoke_post("/sendrawtransaction", "{\"tx\": 1}", std::chrono::milliseconds(1000)));
    EXPECT_EQ(c.lost, client->reply_lost());
    EXPECT_FALSE(seen.requests.empty());
  }

  // Nothing written: no server, or a request refused before it goes out.
  std::uint16_t closed_port = 0;
  {
    capture seen;
    scripted_server gone(replies(seen, {}, true));
    closed_port = gone.port();
  }
  auto unreachable = client_for(closed_port);
  EXPECT_FALSE(unreachable->invoke_post("/sendrawtransaction", "{}", timeout));
  EXPECT_FALSE(unreachable->reply_lost());

  // Each exchange sets it afresh.
  capture seen;
  scripted_server server([&seen](int fd, int index) {
    seen.add(net_test::read_request(fd));
    if (index == 1)
      net_test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  }, 2);
  auto c = client_for(server.port());
  EXPECT_FALSE(c->invoke_post("/a", "{}", timeout));
  EXPECT_TRUE(c->reply_lost());
  EXPECT_FALSE(c->invoke_post("/a\r\n", "{}", timeout));
  EXPECT_FALSE(c->reply_lost());
  EXPECT_TRUE(c->invoke_post("/a", "{}", timeout));
  EXPECT_FALSE(c->reply_lost());
}

namespace {

// Ends the connection with a reset rather than an orderly close once the script returns.
void reset_on_close(int fd)
{
  linger abort{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
}

std::uint16_t peer_port(int fd)
{
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// The kernel's state of the loopback socket from local_port to remote_port (the TCP state
// numbers of /proc/net/tcp), or 0 when there is none: a reset takes it out of the table.
int loopback_socket_state(std::uint16_t local_port, std::uint16_t remote_port)
{
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line))
  {
    unsigned local_address = 0, local = 0, remote_address = 0, remote = 0, state = 0;
    if (std::sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %2X", &local_address, &local, &remote_address, &remote,
                    &state) == 5 &&
        local == local_port && remote == remote_port)
      return static_cast<int>(state);
  }
  return 0;
}

// Waits until the client's kernel has taken in the end the server sent: its socket is in
// CLOSE_WAIT after a close, gone after a reset.
void wait_until_the_client_saw_the_end(std::uint16_t client_port, std::uint16_t server_port, bool reset)
{
  constexpr int close_wait = 8;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int state = -1;
  while ((state = loopback_socket_state(client_port, server_port)) != (reset ? 0 : close_wait))
  {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the client's socket stayed in state " << state;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

} // namespace

// A kept connection the server ended goes once more on a new connection only when the
// server cannot have read the request; a request read whole is never sent twice.
TEST(net_http_scripted, kept_connection_ended_by_the_server)
{
  enum class ending { closed_idle, reset_idle, reset_in_request, closed_after_request, reset_after_request, part_of_reply };
  const struct
  {
    const char* name;
    bool kept;               // an exchange on the connection first
    ending how;              // what the server then does on it
    bool ok;
    bool lost;
    bool new_connection;     // the second connection took the request
    std::size_t requests;    // requests the server read whole
  } cases[] = {
    {"closed while idle", true, ending::closed_idle, true, false, true, 2},
    {"reset while idle", true, ending::reset_idle, true, false, true, 2},
    {"reset while the request is written", true, ending::reset_in_request, true, false, true, 2},
    {"closed after reading the request", true, ending::closed_after_request, false, true, false, 2},
    {"reset after reading the request", true, ending::reset_after_request, false, true, false, 2},
    {"part of the reply, then closed", true, ending::part_of_reply, false, true, false, 2},
    {"new connection closed after the request", false, ending::closed_after_request, false, true, false, 1},
    {"new connection reset while the request is written", false, ending::reset_in_request, false, false, false, 0},
  };
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  // More than the loopback socket buffers of both ends hold: a reset comes mid-write.
  const std::string large(32 * 1024 * 1024, 'x');
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    capture seen;
    std::atomic<bool> second{false};
    std::atomic<std::uint16_t> client_port{0};
    const bool kept = c.kept;
    const ending how = c.how;
    scripted_server server(
      [&seen, &second, &client_port, &ok, kept, how](int fd, int index) {
        if (index == 1)
        {
          seen.add(net_test::read_request(fd));
          second = true;
          net_test::send_all(fd, ok);
          net_test::hold_until_closed(fd);
          return;
        }
        if (kept)
        {
          seen.add(net_test::read_request(fd));
          net_test::send_all(fd, ok);
        }
        client_port = peer_port(fd);
        switch (how)
        {
          case ending::closed_idle:
            return;
          case ending::reset_idle:
            reset_on_close(fd);
            return;
          case ending::reset_in_request:
            // The head and a little of the body; the rest stays unread.
            net_test::read_exact(fd, 4096);
            reset_on_close(fd);
            return;
          default:
            seen.add(net_test::read_request(fd));
            if (how == ending::part_of_reply)
              net_test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Le");
            if (how == ending::reset_after_request)
              reset_on_close(fd);
            return;
        }
      },
      2);
    auto client = client_for(server.port());
    if (c.kept)
    {
      ASSERT_TRUE(client->invoke_post("/a", "{}", timeout));
      if (c.how == ending::closed_idle || c.how == ending::reset_idle)
      {
        // The script has returned and the connection is closed on the server's side.
        while (server.accepted() < 1)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        wait_until_the_client_saw_the_end(client_port, server.port(), c.how == ending::reset_idle);
      }
    }
    const http::http_response_info* info = nullptr;
    EXPECT_EQ(c.ok, client->invoke_post("/sendrawtransaction", large, timeout, &info));
    EXPECT_EQ(c.lost, client->reply_lost());
    EXPECT_EQ(c.ok ? "ok" : "", info ? info->m_body : std::string());
    EXPECT_EQ(c.new_connection, second.load());
    EXPECT_EQ(c.requests, seen.requests.size());
    client->disconnect();
  }
}

TEST(net_http_scripted, ipv6_literal)
{
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  // The literal's path needs a peer on ::1; a machine without IPv6 loopback cannot check it.
  ASSERT_GE(fd, 0) << "no IPv6 sockets: " << std::strerror(errno);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0) << "no IPv6 loopback: " << std::strerror(errno);
  socklen_t len = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::listen(fd, 1);
  std::string request;
  std::thread server([fd, &request] {
    const int c = ::accept(fd, nullptr, nullptr);
    request = net_test::read_request(c);
    net_test::send_all(c, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nv6");
    net_test::read_request(c);
    ::close(c);
  });
  http::http_simple_client c;
  ASSERT_TRUE(c.set_server("http://[::1]:" + std::to_string(ntohs(a.sin6_port)) + "/", boost::none, ssl_support_t::disabled));
  const http::http_response_info* info = nullptr;
  EXPECT_TRUE(c.invoke_get("/", timeout, "", &info));
  EXPECT_EQ("v6", info ? info->m_body : "");
  c.disconnect();
  server.join();
  ::close(fd);
  EXPECT_EQ("GET / HTTP/1.1\r\nHost: [::1]\r\nContent-Length: 0\r\n\r\n", request);
}

} // namespace http_scripted_cases
