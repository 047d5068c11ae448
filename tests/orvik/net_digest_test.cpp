#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "orvik/net/http_digest_auth.h"

using namespace orvik::net_utils::http;

namespace {

http_response_info challenge(std::initializer_list<const char*> values)
{
  http_response_info r;
  r.m_response_code = 401;
  for (const char* v : values)
    r.m_header_info.m_other_fields.emplace_back("WWW-Authenticate", v);
  return r;
}

// Digest value fields, quotes removed.
std::map<std::string, std::string> fields_of(const std::string& value)
{
  std::map<std::string, std::string> out;
  const auto msg = auth_message::parse(value);
  if (!msg)
    return out;
  out["algorithm"] = std::string(msg->algorithm);
  out["nonce"] = std::string(msg->nonce);
  out["realm"] = std::string(msg->realm);
  out["response"] = std::string(msg->response);
  out["uri"] = std::string(msg->uri);
  out["username"] = std::string(msg->username);
  out["opaque"] = std::string(msg->opaque);
  out["qop"] = std::string(msg->qop);
  out["nc"] = std::string(msg->nc);
  out["cnonce"] = std::string(msg->cnonce);
  return out;
}

std::string python_md5(const std::string& text)
{
  const std::string cmd = std::string(TAVREL_PYTHON) +
                          " -c \"import sys,hashlib; print(hashlib.md5(sys.argv[1].encode()).hexdigest())\" '" + text + "'";
  FILE* p = popen(cmd.c_str(), "r");
  char buf[64] = {};
  if (p)
  {
    if (!fgets(buf, sizeof(buf), p))
      buf[0] = 0;
    pclose(p);
  }
  std::string out(buf);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

} // namespace

TEST(net_digest, rfc2617_example)
{
  // RFC 2617, section 3.5.
  EXPECT_EQ("6629fae49393a05397450978507c4ef1",
            digest_md5_auth_response("Mufasa", "testrealm@host.com", "Circle Of Life", "GET", "/dir/index.html",
                                     "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b"));
}

TEST(net_digest, grammar)
{
  const struct
  {
    const char* text;
    bool ok;
  } cases[] = {
    {"Digest realm=\"r\", nonce=\"n\", qop=\"auth\"", true},
    {"DIGEST REALM = \"r\" , NONCE = \"n\" , QOP = AUTH", true},
    {"Digest realm=\"r\",", false},
    {"Digest realm=\"r\", charset=UTF-8", false},
    {"Digest realm=\"r\", opaque=\"\"", false},
    {"Digest", false},
    {"Basic realm=\"r\"", false},
    {"Digest nc=0000000", false},
    {"Digest nc=000000011", false},
    {"Digest nc=00000001", true},
    {"Digest response=\"abc\"", false},
    {"Digest response=\"ab12\"", true},
    {"Digest realm=\"a\\\"b\"", true},
    {"Digest realm=\"\xC3\xA9\"", false},
    {"Digest domain=\"/x\", realm=\"r\"", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.ok, bool(auth_message::parse(c.text))) << c.text;
  const auto m = auth_message::parse("Digest realm=\"a\\\"b\", realm=\"last\", stale=TRUE");
  ASSERT_TRUE(m);
  EXPECT_EQ("last", m->realm);
  EXPECT_EQ("TRUE", m->stale);
}

TEST(net_digest, client_answers_and_counts)
{
  http_client_auth auth(login("Mufasa", "Circle Of Life"));
  EXPECT_FALSE(auth.get_auth_field("GET", "/"));
  ASSERT_EQ(http_client_auth::success,
            auth.handle_401(challenge({"Digest algorithm=MD5-sess, realm=\"x\", nonce=\"n0\", qop=\"auth\"",
                                       "Digest realm=\"testrealm@host.com\", qop=\"auth-int,auth\", "
                                       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
                                       "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""})));
  const auto field = auth.get_auth_field("GET", "/dir/index.html");
  ASSERT_TRUE(field);
  EXPECT_EQ("Authorization", field->first);
  EXPECT_EQ(0u, field->second.find("Digest algorithm=MD5,nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\","
                                   "realm=\"testrealm@host.com\",response=\""));
  auto f = fields_of(field->second);
  EXPECT_EQ("00000001", f["nc"]);
  EXPECT_EQ("auth", f["qop"]);
  EXPECT_EQ("5ccc069c403ebaf9f0171e9517f40e41", f["opaque"]);
  EXPECT_EQ(24u, f["cnonce"].size());
  // Independent digest from Python's hashlib.
  const std::string ha1 = python_md5("Mufasa:testrealm@host.com:Circle Of Life");
  const std::string ha2 = python_md5("GET:/dir/index.html");
  EXPECT_EQ(python_md5(ha1 + ":dcd98b7102dd2f0e8b11d0f600bfb0c093:00000001:" + f["cnonce"] + ":auth:" + ha2),
            f["response"]);
  EXPECT_EQ("00000002", fields_of(auth.get_auth_field("GET", "/")->second)["nc"]);

  // A stale challenge restarts the count with the new nonce.
  ASSERT_EQ(http_client_auth::success,
            auth.handle_401(challenge({"Digest realm=\"r\", nonce=\"fresh\", qop=auth, stale=TRUE"})));
  f = fields_of(auth.get_auth_field("GET", "/")->second);
  EXPECT_EQ("00000001", f["nc"]);
  EXPECT_EQ("fresh", f["nonce"]);
  EXPECT_EQ("", f["opaque"]);
  // Not stale: the credentials were refused.
  EXPECT_EQ(http_client_auth::bad_password, auth.handle_401(challenge({"Digest realm=\"r\", nonce=\"x\", qop=auth"})));
  EXPECT_FALSE(auth.get_auth_field("GET", "/"));
  EXPECT_EQ(http_client_auth::bad_password, auth.handle_401(challenge({"Digest realm=\"r\", nonce=\"x\", qop=auth"})));
}

TEST(net_digest, unusable_challenges)
{
  http_client_auth none;
  EXPECT_EQ(http_client_auth::bad_password, none.handle_401(challenge({"Digest realm=\"r\", nonce=\"n\", qop=auth"})));
  http_client_auth auth(login("u", "p"));
  EXPECT_EQ(http_client_auth::parse_failure, auth.handle_401(challenge({"Digest realm=\"r\", nonce=\"n\""})));
  EXPECT_EQ(http_client_auth::parse_failure, auth.handle_401(challenge({"Basic realm=\"r\""})));
}

TEST(net_digest, header_injection_refused)
{
  // A realm with a line break, or a user name that would close the quotes,
  // gives an empty value, which the HTTP client refuses to send.
  http_client_auth evil_realm(login("u", "p"));
  ASSERT_EQ(http_client_auth::success,
            evil_realm.handle_401(challenge({"Digest realm=\"r\r\nX-Injected: 1\", nonce=\"n\", qop=auth"})));
  const auto a = evil_realm.get_auth_field("GET", "/");
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->second.empty());

  http_client_auth evil_user(login("u\", admin=\"1", "p"));
  ASSERT_EQ(http_client_auth::success, evil_user.handle_401(challenge({"Digest realm=\"r\", nonce=\"n\", qop=auth"})));
  const auto b = evil_user.get_auth_field("GET", "/");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->second.empty());
}

TEST(net_digest, server_round_trip)
{
  std::uint8_t seed = 0;
  http_server_auth server(login("user", "secret"), [&seed](std::size_t n, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i)
      out[i] = seed++;
  });
  http_request_info request;
  request.m_http_method_str = "GET";
  request.m_URI = "/x";
  auto reply = server.get_response(request);
  ASSERT_TRUE(reply);
  EXPECT_EQ(401, reply->m_response_code);
  ASSERT_EQ(2u, reply->m_additional_fields.size());
  const std::string first = reply->m_additional_fields.front().second;
  EXPECT_EQ("Digest qop=\"auth\",algorithm=MD5,realm=\"yhmwxi-ucq\",nonce=\"AAECAwQFBgcICQoLDA0ODw==\",stale=false",
            first);
  EXPECT_NE(std::string::npos, reply->m_additional_fields.back().second.find("algorithm=MD5-sess,"));

  http_client_auth client(login("user", "secret"));
  http_response_info as_seen;
  for (const auto& f : reply->m_additional_fields)
    as_seen.m_header_info.m_other_fields.push_back(f);
  ASSERT_EQ(http_client_auth::success, client.handle_401(as_seen));
  request.m_additional_fields = {*client.get_auth_field("GET", "/x")};
  EXPECT_FALSE(server.get_response(request));
  request.m_additional_fields = {*client.get_auth_field("GET", "/x")};
  EXPECT_FALSE(server.get_response(request)) << "nc 2 matches the server count";

  // Replaying an old field: nc no longer matches, so a stale challenge.
  auto replay = server.get_response(request);
  ASSERT_TRUE(replay);
  EXPECT_NE(std::string::npos, replay->m_additional_fields.front().second.find("stale=true"));
  // After the new challenge the old nonce is stale as well.
  replay = server.get_response(request);
  ASSERT_TRUE(replay);
  EXPECT_NE(std::string::npos, replay->m_additional_fields.front().second.find("stale=true"));

  http_client_auth wrong(login("user", "wrong"));
  for (const auto& f : replay->m_additional_fields)
    as_seen.m_header_info.m_other_fields.push_back(f);
  http_response_info latest;
  for (const auto& f : replay->m_additional_fields)
    latest.m_header_info.m_other_fields.push_back(f);
  ASSERT_EQ(http_client_auth::success, wrong.handle_401(latest));
  request.m_additional_fields = {*wrong.get_auth_field("GET", "/x")};
  reply = server.get_response(request);
  ASSERT_TRUE(reply);
  EXPECT_NE(std::string::npos, reply->m_additional_fields.front().second.find("stale=false"));
}
