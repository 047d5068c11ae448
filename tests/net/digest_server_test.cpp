// Our server-side Digest check against curl --digest.
#include <gtest/gtest.h>

#include <openssl/rand.h>

#include "orvik/net/http_digest_auth.h"
#include "orvik/net/http_client.h"
#include "support.h"

using namespace orvik::net_utils::http;

namespace {

// Answers each request with the authenticator's 401 or with 200.
net_test::scripted_server::script digest_site(http_server_auth& auth)
{
  return [&auth](int fd, int) {
    for (;;)
    {
      const std::string raw = net_test::read_request(fd);
      if (raw.empty())
        return;
      http_request_info request;
      const std::size_t sp = raw.find(' ');
      request.m_http_method_str = raw.substr(0, sp);
      request.m_URI = raw.substr(sp + 1, raw.find(' ', sp + 1) - sp - 1);
      http_header_info header;
      const std::size_t first = raw.find("\r\n") + 2;
      parse_header_fields(raw.substr(first), header);
      request.m_additional_fields = header.m_other_fields;
      const auto reply = auth.get_response(request);
      std::string out;
      if (reply)
      {
        out = "HTTP/1.1 401 " + reply->m_response_comment + "\r\nContent-Type: " + reply->m_mime_type + "\r\n";
        for (const auto& f : reply->m_additional_fields)
          out += f.first + ": " + f.second + "\r\n";
        out += "Content-Length: " + std::to_string(reply->m_body.size()) + "\r\n\r\n" + reply->m_body;
      }
      else
        out = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nauthorised";
      net_test::send_all(fd, out);
    }
  };
}

std::string curl(std::uint16_t port, const std::string& user)
{
  return net_test::capture("curl -s --digest -u '" + user + "' -o - -w ' %{http_code}' http://127.0.0.1:" +
                           std::to_string(port) + "/wallet 2>&1");
}

http_server_auth make_auth()
{
  return http_server_auth(login("alice", "secret"), [](std::size_t n, std::uint8_t* out) { RAND_bytes(out, int(n)); });
}

} // namespace

TEST(net_digest_server, curl_digest)
{
  {
    http_server_auth auth = make_auth();
    net_test::scripted_server site(digest_site(auth), 2);
    EXPECT_EQ("authorised 200", curl(site.port(), "alice:secret"));
  }
  {
    http_server_auth auth = make_auth();
    net_test::scripted_server site(digest_site(auth), 2);
    const std::string out = curl(site.port(), "alice:nope");
    EXPECT_EQ(" 401", out.substr(out.size() - 4));
  }
  {
    // Our own client against our own server side.
    http_server_auth auth = make_auth();
    net_test::scripted_server site(digest_site(auth), 1);
    http_simple_client c;
    c.set_server("127.0.0.1", std::to_string(site.port()), login("alice", "secret"),
                 orvik::net_utils::ssl_support_t::disabled);
    const http_response_info* info = nullptr;
    ASSERT_TRUE(c.invoke_get("/wallet", std::chrono::milliseconds(5000), "", &info));
    EXPECT_EQ("authorised", info->m_body);
    ASSERT_TRUE(c.invoke_get("/wallet", std::chrono::milliseconds(5000), "", &info)) << "nc 2 accepted";
    EXPECT_EQ(200, info->m_response_code);
  }
}
