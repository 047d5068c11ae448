// A JSON request carrying a key (the light wallet's view key rides in every
// request) leaves no copy of it in freed memory: every heap block freed while
// the call runs is read for the key's text. The peer is the stand-in daemon
// in its own process, so only the client's blocks are inspected.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "freed_memory_check.h"
#include "orvik/net/http_client.h"
#include "orvik/storages/http_abstract_invoke.h"
#include "orvik/struct_init.h"
#include "support.h"

using namespace orvik::net_utils;
using orvik::misc_utils::struct_init;

namespace {

// Long enough to live on the heap in every string that copies it.
const std::string secret = "5ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e75ec7e70001";

struct keyed_request
{
  std::string address;
  std::string view_key;
  std::vector<std::string> amounts;
  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(address)
    STORAGE_FIELD(view_key)
    STORAGE_FIELD(amounts)
  STORAGE_MAP_END()
};

struct status_reply
{
  std::string status;
  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(status)
  STORAGE_MAP_END()
};

struct standin
{
  net_test::temp_dir dir;
  std::unique_ptr<net_test::process> exe;
  std::string port;
  standin()
  {
    const char* path = std::getenv("TAVREL_DAEMON_STANDIN");
    if (!path)
      throw std::runtime_error("TAVREL_DAEMON_STANDIN is not set");
    dir.write("scenario.json", R"({"routes": [{"path": "/login", "replies": [
      {"fields": [{"key": "status", "type": "string", "value": "success"}]}]}]})");
    exe.reset(new net_test::process({path, "--scenario", dir.file("scenario.json"), "--record", dir.file("record.jsonl")},
                                    dir.file("out.log")));
    for (int i = 0; i < 500 && port.find('\n') == std::string::npos; ++i)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      port = dir.read("out.log");
    }
    if (port.find('\n') == std::string::npos)
      throw std::runtime_error("stand-in did not start: " + port);
    port.pop_back();
  }
};

long holding_during(const std::function<void()>& fn)
{
  const std::vector<std::string> needles = {secret.substr(0, 24), secret.substr(40)};
  return freed_memory_check::during(needles, fn).holding;
}

} // namespace

// The inspection itself works: a body built by hand and posted leaves the key behind.
TEST(call_forms_wipe, plain_body_leaves_the_key)
{
  standin peer;
  http::http_simple_client c;
  c.set_server("127.0.0.1", peer.port, boost::none, ssl_support_t::disabled);
  bool sent = false;
  EXPECT_GT(holding_during([&] {
              const std::string body = "{\"view_key\": \"" + secret + "\"}";
              const http::http_response_info* info = nullptr;
              sent = c.invoke_post("/login", body, std::chrono::seconds(10), &info);
            }),
            0);
  EXPECT_TRUE(sent);
}

TEST(call_forms_wipe, json_call_leaves_no_copy_of_the_key)
{
  standin peer;
  http::http_simple_client c;
  c.set_server("127.0.0.1", peer.port, boost::none, ssl_support_t::disabled);
  struct_init<keyed_request> req;
  req.address = "an address long enough for the heap";
  req.view_key = secret;
  req.amounts = {"0", secret};
  for (int round = 0; round < 2; ++round) // a fresh connection, then a kept one
  {
    struct_init<status_reply> resp;
    bool sent = false;
    EXPECT_EQ(0, holding_during([&] { sent = invoke_http_json("/login", req, resp, c, std::chrono::seconds(10)); }));
    EXPECT_TRUE(sent);
    EXPECT_EQ("success", resp.status);
  }
  // The record itself is the caller's to wipe; the key reached the peer whole.
  EXPECT_EQ(secret, req.view_key);
  peer.exe->stop();
  EXPECT_NE(std::string::npos, net_test::capture("jq -r .body_hex '" + peer.dir.file("record.jsonl") + "' | xxd -r -p")
                                 .find("\"view_key\": \"" + secret + "\""));
}
