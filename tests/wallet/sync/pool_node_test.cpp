// Pool tracking against a real pool: the test node started in a temporary folder, coins
// mined to a test account, two signed spends sent by "/sendrawtransaction", then the pool
// read by query and by a "/getblocks.bin" extent, and emptied by mining.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../support/engine_support.h"
#include "orvik/hex.h"
#include "orvik/net/http_client.h"
#include "orvik/storages/http_abstract_invoke.h"
#include "orvik/storages/portable_storage.h"
#include "../support/test_view.h"
#include "rpc/core_rpc_server_commands_defs.h"

using test_view = tools::vivero2::test_view;
using utd_t = tools::unconfirmed_transfer_details;
using pool_txs_t = std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>>;

namespace
{
const char* env(const char* name)
{
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string run_output(const std::string& command)
{
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p)
    return out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof(buf), p)) > 0;)
    out.append(buf, n);
  ::pclose(p);
  return out;
}

crypto::hash hash_of_hex(const std::string& text)
{
  crypto::hash h{};
  EXPECT_TRUE(orvik::from_hex::to_buffer(orvik::as_mut_byte_span(h), text)) << text;
  return h;
}

// The node as our child: started on a free port, stopped by its id.
struct child_node
{
  std::string dir;
  pid_t pid = -1;
  std::string port;
  orvik::net_utils::http::http_simple_client http;

  bool start()
  {
    char tmpl[] = "/tmp/tavrel-poolnode-XXXXXX";
    if (!::mkdtemp(tmpl))
      return false;
    dir = tmpl;
    int fds[2];
    if (::pipe(fds) != 0)
      return false;
    pid = ::fork();
    if (pid == 0)
    {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      const std::string node = env("POOL_TESTNODE");
      ::execl(node.c_str(), node.c_str(), "--data-dir", dir.c_str(), "--rpc-port", "0", (char*)nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    FILE* out = ::fdopen(fds[0], "r");
    char line[64] = {0};
    const bool got = out && std::fgets(line, sizeof(line), out);
    if (out)
      std::fclose(out);
    port = got ? std::string(line, std::strcspn(line, "\r\n")) : "";
    if (port.empty())
      return false;
    http.set_server("127.0.0.1", port, boost::none, orvik::net_utils::ssl_support_t::disabled);
    return true;
  }
  ~child_node()
  {
    if (pid > 0)
    {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    if (!dir.empty())
    {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  }

  void mine(std::uint64_t count, const std::string& address)
  {
    const std::string body = "{\"jsonrpc\":\"2.0\",\"id\":\"0\",\"method\":\"testnode_mine_blocks\",\"params\":{\"count\":" +
                             std::to_string(count) + ",\"address\":\"" + address + "\"}}";
    const orvik::net_utils::http::http_response_info* r = nullptr;
    ASSERT_TRUE(http.invoke_post("/json_rpc", body, std::chrono::seconds(600), &r));
    ASSERT_TRUE(r != nullptr);
    ASSERT_EQ(200, r->m_response_code);
    ASSERT_NE(std::string::npos, std::string(r->m_body).find("\"blocks\"")) << r->m_body;
  }
  void send(const std::string& hex)
  {
    zazorededa::COMMAND_RPC_SEND_RAW_TX::request req{};
    zazorededa::COMMAND_RPC_SEND_RAW_TX::response res{};
    req.tx_as_hex = hex;
    ASSERT_TRUE(orvik::net_utils::invoke_http_json("/sendrawtransaction", req, res, http, std::chrono::seconds(120)));
    ASSERT_EQ("OK", res.status);
  }
};

std::set<crypto::hash> ids_of(const pool_txs_t& l)
{
  std::set<crypto::hash> out;
  for (const auto& t : l)
    out.insert(std::get<1>(t));
  return out;
}
} // namespace

TEST(pool_node, pool_read_by_query_and_extent_then_mined)
{
  const std::string spend_maker = env("POOL_SPEND_MAKER");
  ASSERT_FALSE(std::string(env("POOL_TESTNODE")).empty());
  child_node node;
  ASSERT_TRUE(node.start());
  const std::string payer = run_output(spend_maker + " address 11");
  ASSERT_FALSE(payer.empty());
  node.mine(80, payer.substr(0, payer.find_first_of("\r\n")));

  const std::string made = run_output(spend_maker + " spends " + node.port + " 11 12");
  orvik::serialization::portable_storage spends;
  ASSERT_TRUE(spends.load_from_json(made)) << made;
  std::string good_hex, good_id, good2_hex, good2_id;
  auto* good = spends.open_section("good", nullptr, false);
  auto* good2 = spends.open_section("good2", nullptr, false);
  ASSERT_TRUE(good && good2);
  ASSERT_TRUE(spends.get_value("hex", good_hex, good) && spends.get_value("id", good_id, good));
  ASSERT_TRUE(spends.get_value("hex", good2_hex, good2) && spends.get_value("id", good2_id, good2));
  node.send(good_hex);
  node.send(good2_hex);
  const crypto::hash a = hash_of_hex(good_id), b = hash_of_hex(good2_id), gone = hash_of_hex(std::string(64, '7'));

  auto w = engine_test::make_engine();
  ASSERT_TRUE(w->init("127.0.0.1:" + node.port, boost::none, "", 0, true, orvik::net_utils::ssl_support_t::disabled));
  std::time_t clock = std::time(nullptr);
  w->set_clock([&clock]() { return clock; });
  tools::unconfirmed_transfer_details sent;
  sent.m_sent_time = clock;
  test_view::unconfirmed(*w)[a] = sent;
  tools::pool_payment_details left;
  left.m_pd.m_tx_hash = gone;
  test_view::pool_payments(*w).emplace(crypto::hash{}, left);

  // By query: the pool listing, then the new ones fetched. Ours (a) is not fetched.
  pool_txs_t out;
  w->update_pool_state(out, true, true);
  EXPECT_EQ((std::set<crypto::hash>{b}), ids_of(out));
  EXPECT_EQ(utd_t::pending_in_pool, test_view::unconfirmed(*w).at(a).m_state);
  EXPECT_TRUE(test_view::pool_payments(*w).empty());
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(2u, std::get<0>(out[0]).version);
  EXPECT_FALSE(std::get<2>(out[0]));

  // By extent: the node answers with the whole pool and its time.
  test_view::pool_time(*w) = 1;
  w->update_pool_state(out, true, true);
  EXPECT_EQ((std::set<crypto::hash>{b}), ids_of(out));
  EXPECT_GT(test_view::pool_time(*w), 1u);
  EXPECT_TRUE(std::get<0>(out[0]).pruned);

  // Mined: the pool is empty; the transfer falls back to pending, and after 500 s more
  // it is taken as failed.
  node.mine(1, payer.substr(0, payer.find_first_of("\r\n")));
  test_view::pool_time(*w) = 0;
  w->update_pool_state(out, true, true);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(utd_t::pending, test_view::unconfirmed(*w).at(a).m_state);
  clock += 501;
  w->update_pool_state(out, true, false);
  EXPECT_EQ(utd_t::failed, test_view::unconfirmed(*w).at(a).m_state);
}
