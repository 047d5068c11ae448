// The node proxy against the stand-in daemon: freshness of each cached answer
// on an injected clock, failures, fee and payment caches, batching, the cost
// books, the client signature and the daemon lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <boost/optional/optional_io.hpp>

#include "../../support/log_capture.h"
#include "crypto/crypto.h"
#include "rpc/rpc_payment_signature.h"
#include "../support/rpc_client_rig.h"
#include "wallet/daemon/node_rpc_proxy.h"

using namespace rpc_client_test;

namespace {

struct proxy_rig : daemon_rig
{
  tools::NodeRPCProxy proxy{http, state, daemon_lock};
  proxy_rig()
  {
    proxy.set_clock([this] { return clock.load(); });
  }
};

scripted_reply info_reply(std::uint64_t height, std::uint64_t target = 0, std::uint64_t weight = 300000,
                          std::uint64_t size = 0, std::uint64_t adjusted = 1699999000, std::uint64_t credits = 0)
{
  return reply({{"height", height},
                {"target_height", target},
                {"block_weight_limit", weight},
                {"block_size_limit", size},
                {"adjusted_time", adjusted},
                {"credits", credits}});
}

scripted_reply fee_reply(std::uint64_t fee, std::vector<std::uint64_t> fees, std::uint64_t mask)
{
  return reply({{"fee", fee}, {"fees", rpc_client_test::u64s(std::move(fees))}, {"quantization_mask", mask}});
}

std::string hex_of(const std::string& bytes)
{
  return daemon_standin::bytes_to_hex(bytes);
}

// A 43-byte hashing blob of major version 12 (RandomX), nonce at bytes 39 to 42.
std::string sample_blob(std::size_t n = 43)
{
  std::string b(n, '\0');
  b[0] = 12;
  for (std::size_t i = 1; i < n; ++i)
    b[i] = char(i * 7);
  return b;
}

scripted_reply access_reply(std::uint64_t diff, const std::string& blob_hex, const std::string& seed_hex,
                            const std::string& next_seed_hex = "", std::uint32_t cookie = 77)
{
  return reply({{"diff", diff},
                {"credits_per_hash_found", std::uint64_t(50)},
                {"hashing_blob", blob_hex},
                {"height", std::uint64_t(4000)},
                {"seed_height", std::uint64_t(3968)},
                {"seed_hash", seed_hex},
                {"next_seed_hash", next_seed_hex},
                {"cookie", cookie},
                {"credits", std::uint64_t(999)}});
}

struct payment_out
{
  bool required = false;
  std::uint64_t credits = 0, diff = 0, per_hash = 0, height = 0, seed_height = 0;
  zazorededa::blobdata blob;
  crypto::hash seed{}, next_seed{};
  std::uint32_t cookie = 0;
};

boost::optional<std::string> payment_info(tools::NodeRPCProxy& p, bool mining, payment_out& o)
{
  return p.get_rpc_payment_info(mining, o.required, o.credits, o.diff, o.per_hash, o.blob, o.height, o.seed_height,
                                o.seed, o.next_seed, o.cookie);
}

const std::string seed_hex(64, 'a');

} // namespace

TEST(node_rpc_proxy, height_is_fresh_for_29_seconds)
{
  proxy_rig r;
  r.script().add_method_reply("get_info", info_reply(100, 120));
  r.script().add_method_reply("get_info", info_reply(101, 121));
  std::uint64_t h = 0;
  ASSERT_FALSE(r.proxy.get_height(h));
  EXPECT_EQ(100u, h);
  r.clock += 29;
  ASSERT_FALSE(r.proxy.get_height(h));
  EXPECT_EQ(100u, h);
  EXPECT_EQ(1u, r.calls("get_info").size());
  r.clock += 1; // 30 s after the fetch
  ASSERT_FALSE(r.proxy.get_height(h));
  EXPECT_EQ(101u, h);
  ASSERT_FALSE(r.proxy.get_target_height(h));
  EXPECT_EQ(121u, h);
  EXPECT_EQ(2u, r.calls("get_info").size());
  // get_info carries only the client text.
  const auto asked = r.calls("get_info");
  const auto& params = asked[0].params();
  ASSERT_EQ(1u, params.m_entry_map.size());
  EXPECT_EQ(1u, params.m_entry_map.count("client"));
}

TEST(node_rpc_proxy, current_height_asks_whatever_the_cache_holds)
{
  proxy_rig r;
  r.script().add_method_reply("get_info", info_reply(100, 120));
  r.script().add_method_reply("get_info", info_reply(110, 130));
  r.script().add_method_reply("get_info", reply({}, "BUSY"));
  std::uint64_t h = 0;
  ASSERT_FALSE(r.proxy.get_height(h));
  EXPECT_EQ(100u, h);
  // Fresh by the clock, asked all the same; the answer refills the cache.
  ASSERT_FALSE(r.proxy.get_current_height(h));
  EXPECT_EQ(110u, h);
  EXPECT_EQ(2u, r.calls("get_info").size());
  ASSERT_FALSE(r.proxy.get_height(h));
  EXPECT_EQ(110u, h);
  ASSERT_FALSE(r.proxy.get_target_height(h));
  EXPECT_EQ(130u, h);
  EXPECT_EQ(2u, r.calls("get_info").size());
  // Nor does a height just set stop the question; a failure keeps the out-value, offline
  // asks nothing.
  r.proxy.set_height(200);
  EXPECT_EQ(boost::optional<std::string>("BUSY"), r.proxy.get_current_height(h));
  EXPECT_EQ(130u, h);
  EXPECT_EQ(3u, r.calls("get_info").size());
  r.proxy.set_offline(true);
  EXPECT_EQ(boost::optional<std::string>("offline"), r.proxy.get_current_height(h));
  EXPECT_EQ(3u, r.calls("get_info").size());
}

TEST(node_rpc_proxy, set_height_is_served_offline_but_the_rest_answers_offline)
{
  proxy_rig r;
  r.proxy.set_offline(true);
  r.proxy.set_height(555);
  std::uint64_t h = 0, t = 0;
  r.clock += 29;
  ASSERT_FALSE(r.proxy.get_height(h));
  EXPECT_EQ(555u, h);
  EXPECT_EQ(boost::optional<std::string>("offline"), r.proxy.get_adjusted_time(t));
  EXPECT_EQ(boost::optional<std::string>("offline"), r.proxy.get_block_weight_limit(t));
  r.clock += 1;
  EXPECT_EQ(boost::optional<std::string>("offline"), r.proxy.get_height(h));
  payment_out o;
  EXPECT_EQ(boost::optional<std::string>("offline"), payment_info(r.proxy, false, o));
  bool called = false;
  EXPECT_EQ(boost::optional<std::string>("offline"),
            r.proxy.get_transactions(std::vector<crypto::hash>(3), [&](const auto&, const auto&, bool) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_TRUE(r.server->requests().empty());
}

TEST(node_rpc_proxy, weight_limit_falls_back_to_size_limit)
{
  proxy_rig r;
  r.script().add_method_reply("get_info", info_reply(10, 0, 0, 600000, 1699999123));
  std::uint64_t v = 0;
  ASSERT_FALSE(r.proxy.get_block_weight_limit(v));
  EXPECT_EQ(600000u, v);
  ASSERT_FALSE(r.proxy.get_adjusted_time(v));
  EXPECT_EQ(1699999123u, v);
  EXPECT_EQ(1u, r.calls("get_info").size());
}

TEST(node_rpc_proxy, failures_give_their_texts_and_keep_the_cache)
{
  struct failure_case
  {
    const char* what;
    scripted_reply answer;
    boost::optional<std::string> text;
    const char* line;
  };
  scripted_reply http_error = info_reply(1);
  http_error.http_status = 500;
  scripted_reply rpc_error;
  rpc_error.has_error = true;
  rpc_error.error_code = -14;
  rpc_error.error_message = "Payment required";
  std::vector<failure_case> cases = {
    {"empty status", reply({{"height", std::uint64_t(9)}}, ""), std::string(), "net.http|ERROR|No connection to daemon"},
    {"busy", reply({{"height", std::uint64_t(9)}}, "BUSY"), std::string("BUSY"), "net.http|ERROR|Daemon busy"},
    {"payment", reply({}, "PAYMENT REQUIRED"), std::string("PAYMENT REQUIRED"), "net.http|ERROR|Payment required"},
    {"other", reply({}, "Failed"), std::string("Failed"), "net.http|ERROR|Error calling get_info daemon RPC"},
    {"http status", http_error, std::string("Failed to connect to daemon"), "net.http|ERROR|Failed to connect to daemon"},
    {"json-rpc error", rpc_error, std::string("Failed to connect to daemon"), "net.http|ERROR|Failed to connect to daemon"},
  };
  for (auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    proxy_rig r;
    r.script().add_method_reply("get_info", info_reply(42));
    r.script().add_method_reply("get_info", c.answer);
    std::uint64_t h = 0;
    ASSERT_FALSE(r.proxy.get_height(h));
    r.clock += 30;
    log_capture logs("net.http:ERROR");
    EXPECT_EQ(c.text, r.proxy.get_height(h));
    EXPECT_EQ(1u, logs.count(c.line));
    // The older answer is still there once the clock says it may be served.
    r.proxy.set_height(42);
    ASSERT_FALSE(r.proxy.get_height(h));
    EXPECT_EQ(42u, h);
  }
}

TEST(node_rpc_proxy, rpc_version_and_forks)
{
  proxy_rig r;
  ps::section f1, f2;
  f1.m_entry_map["hf_version"] = std::uint8_t(1);
  f1.m_entry_map["height"] = std::uint64_t(1);
  f2.m_entry_map["hf_version"] = std::uint8_t(16);
  f2.m_entry_map["height"] = std::uint64_t(2689608);
  r.script().add_method_reply("get_version", reply({{"version", std::uint32_t(0)}}));
  r.script().add_method_reply("get_version", reply({{"version", std::uint32_t(196613)},
                                                    {"current_height", std::uint64_t(0)},
                                                    {"target_height", std::uint64_t(0)},
                                                    {"hard_forks", sections({f1, f2})}}));
  r.script().add_method_reply("get_info", info_reply(700, 800));
  std::uint32_t v = 1;
  std::vector<std::pair<std::uint8_t, std::uint64_t>> forks;
  std::uint64_t h = 0, t = 0;
  r.proxy.set_height(650);
  ASSERT_FALSE(r.proxy.get_rpc_version(v, forks, h, t)); // version 0: asked again next time
  EXPECT_EQ(0u, v);
  ASSERT_FALSE(r.proxy.get_rpc_version(v, forks, h, t));
  EXPECT_EQ(196613u, v);
  ASSERT_EQ(2u, forks.size());
  EXPECT_EQ(16, forks[1].first);
  EXPECT_EQ(2689608u, forks[1].second);
  // Both heights 0 left what get_info fetched during the first call.
  EXPECT_EQ(700u, h);
  EXPECT_EQ(800u, t);
  EXPECT_EQ(1u, r.calls("get_info").size());
  ASSERT_FALSE(r.proxy.get_rpc_version(v, forks, h, t));
  EXPECT_EQ(2u, r.calls("get_version").size());
  EXPECT_TRUE(r.calls("get_version")[0].params().m_entry_map.empty());

  // Nonzero heights from get_version count as fresh.
  proxy_rig q;
  q.script().add_method_reply("get_version", reply({{"version", std::uint32_t(3)},
                                                    {"current_height", std::uint64_t(90)},
                                                    {"target_height", std::uint64_t(95)}}));
  ASSERT_FALSE(q.proxy.get_rpc_version(v, forks, h, t));
  EXPECT_EQ(90u, h);
  EXPECT_EQ(95u, t);
  EXPECT_TRUE(q.calls("get_info").empty());
}

TEST(node_rpc_proxy, earliest_height_cached_unless_zero)
{
  proxy_rig r;
  r.script().add_method_reply("hard_fork_info", reply({{"earliest_height", std::uint64_t(0)}}));
  r.script().add_method_reply("hard_fork_info", reply({{"earliest_height", std::uint64_t(1000)}}));
  std::uint64_t e = 7;
  ASSERT_FALSE(r.proxy.get_earliest_height(14, e));
  EXPECT_EQ(0u, e);
  ASSERT_FALSE(r.proxy.get_earliest_height(14, e));
  EXPECT_EQ(1000u, e);
  ASSERT_FALSE(r.proxy.get_earliest_height(14, e));
  const auto asked = r.calls("hard_fork_info");
  ASSERT_EQ(2u, asked.size());
  EXPECT_EQ(14u, number_of(asked[1].params(), "version"));
  r.proxy.invalidate();
  ASSERT_FALSE(r.proxy.get_earliest_height(14, e));
  EXPECT_EQ(3u, r.calls("hard_fork_info").size());
}

TEST(node_rpc_proxy, fee_cache_by_height_and_grace)
{
  proxy_rig r;
  r.script().add_method_reply("get_fee_estimate", fee_reply(20, {20, 80, 320}, 10000));
  r.script().add_method_reply("get_fee_estimate", fee_reply(25, {}, 10000));
  r.script().add_method_reply("get_fee_estimate", fee_reply(30, {30, 90}, 0));
  r.proxy.set_height(500);
  std::vector<std::uint64_t> fees;
  ASSERT_FALSE(r.proxy.get_dynamic_base_fee_estimate_2021_scaling(10, fees));
  EXPECT_EQ((std::vector<std::uint64_t>{20, 80, 320}), fees);
  ASSERT_FALSE(r.proxy.get_dynamic_base_fee_estimate_2021_scaling(10, fees));
  std::uint64_t mask = 0;
  ASSERT_FALSE(r.proxy.get_fee_quantization_mask(mask)); // same height: no call
  EXPECT_EQ(10000u, mask);
  EXPECT_EQ(1u, r.calls("get_fee_estimate").size());
  EXPECT_EQ(10u, number_of(r.calls("get_fee_estimate")[0].params(), "grace_blocks"));

  std::uint64_t fee = 0;
  ASSERT_FALSE(r.proxy.get_dynamic_base_fee_estimate(11, fee)); // grace changed: asked; empty fees give [fee]
  EXPECT_EQ(25u, fee);
  ASSERT_FALSE(r.proxy.get_dynamic_base_fee_estimate_2021_scaling(11, fees));
  EXPECT_EQ((std::vector<std::uint64_t>{25}), fees);
  EXPECT_EQ(2u, r.calls("get_fee_estimate").size());

  r.proxy.set_height(501); // a new height: asked again; the mask 0 is served as 1, logged on each call
  ASSERT_FALSE(r.proxy.get_dynamic_base_fee_estimate_2021_scaling(11, fees));
  EXPECT_EQ((std::vector<std::uint64_t>{30, 90}), fees);
  log_capture logs("net.http:ERROR");
  ASSERT_FALSE(r.proxy.get_fee_quantization_mask(mask));
  EXPECT_EQ(1u, mask);
  ASSERT_FALSE(r.proxy.get_fee_quantization_mask(mask));
  EXPECT_EQ(1u, mask);
  EXPECT_EQ(2u, logs.count("net.http|ERROR|Fee quantization mask is 0, forcing to 1"));
  EXPECT_EQ(3u, r.calls("get_fee_estimate").size());

  // After invalidate the mask is 1 again, at height 0 without any call.
  r.proxy.invalidate();
  r.proxy.set_height(0);
  ASSERT_FALSE(r.proxy.get_fee_quantization_mask(mask));
  EXPECT_EQ(1u, mask);
  EXPECT_EQ(3u, r.calls("get_fee_estimate").size());
}

TEST(node_rpc_proxy, a_mask_fetch_replaces_the_fee_levels_too)
{
  proxy_rig r;
  r.script().add_method_reply("get_fee_estimate", fee_reply(20, {20, 80}, 10000));
  r.script().add_method_reply("get_fee_estimate", fee_reply(40, {40, 160}, 100));
  r.proxy.set_height(500);
  std::vector<std::uint64_t> fees;
  ASSERT_FALSE(r.proxy.get_dynamic_base_fee_estimate_2021_scaling(10, fees));
  r.proxy.set_height(501);
  std::uint64_t mask = 0;
  ASSERT_FALSE(r.proxy.get_fee_quantization_mask(mask));
  EXPECT_EQ(100u, mask);
  EXPECT_EQ(10u, number_of(r.calls("get_fee_estimate")[1].params(), "grace_blocks"));
  // Served from the cache at this height, and from this height's answer.
  ASSERT_FALSE(r.proxy.get_dynamic_base_fee_estimate_2021_scaling(10, fees));
  EXPECT_EQ((std::vector<std::uint64_t>{40, 160}), fees);
  std::uint64_t fee = 0;
  ASSERT_FALSE(r.proxy.get_dynamic_base_fee_estimate(10, fee));
  EXPECT_EQ(40u, fee);
  EXPECT_EQ(2u, r.calls("get_fee_estimate").size());
}

TEST(node_rpc_proxy, an_absent_mask_is_one)
{
  proxy_rig r;
  r.script().add_method_reply("get_fee_estimate", reply({{"fee", std::uint64_t(5)}}));
  r.proxy.set_height(1);
  std::uint64_t mask = 0;
  ASSERT_FALSE(r.proxy.get_fee_quantization_mask(mask));
  EXPECT_EQ(1u, mask);
}

TEST(node_rpc_proxy, payment_info_refresh_intervals_and_stale)
{
  proxy_rig r;
  r.script().add_method_reply("rpc_access_info", access_reply(1000, hex_of(sample_blob()), seed_hex));
  r.state.credits = 321;
  payment_out o;
  ASSERT_FALSE(payment_info(r.proxy, false, o));
  EXPECT_TRUE(o.required);
  EXPECT_EQ(321u, o.credits); // ours, not the reply's
  EXPECT_EQ(1000u, o.diff);
  EXPECT_EQ(50u, o.per_hash);
  EXPECT_EQ(sample_blob(), o.blob);
  EXPECT_EQ(4000u, o.height);
  EXPECT_EQ(3968u, o.seed_height);
  EXPECT_EQ(std::string(32, '\xaa'), std::string(o.seed.data, 32));
  EXPECT_EQ(std::string(32, '\0'), std::string(o.next_seed.data, 32));
  EXPECT_EQ(77u, o.cookie);
  EXPECT_FALSE(r.state.stale);
  EXPECT_EQ(0u, r.state.expected_credits_spent); // not booked

  r.clock += 9;
  ASSERT_FALSE(payment_info(r.proxy, true, o));
  EXPECT_EQ(1u, r.calls("rpc_access_info").size());
  r.clock += 1; // 10 s: mining asks again
  ASSERT_FALSE(payment_info(r.proxy, true, o));
  EXPECT_EQ(2u, r.calls("rpc_access_info").size());
  r.clock += 299;
  ASSERT_FALSE(payment_info(r.proxy, false, o));
  EXPECT_EQ(2u, r.calls("rpc_access_info").size());
  r.clock += 1; // 300 s
  ASSERT_FALSE(payment_info(r.proxy, false, o));
  EXPECT_EQ(3u, r.calls("rpc_access_info").size());
  r.state.stale = true;
  ASSERT_FALSE(payment_info(r.proxy, false, o));
  EXPECT_EQ(4u, r.calls("rpc_access_info").size());
  EXPECT_FALSE(r.state.stale);
}

TEST(node_rpc_proxy, payment_info_checks_blob_and_seeds)
{
  struct blob_case
  {
    const char* what;
    std::uint64_t diff;
    std::string blob_hex, seed, next_seed;
    boost::optional<std::string> text;
    std::string line;
  };
  const std::string short_hex = hex_of(sample_blob(42));
  const std::vector<blob_case> cases = {
    {"no payment empties the blob", 0, "zz", seed_hex, "", boost::none, ""},
    {"42 bytes", 1000, short_hex, seed_hex, "", std::string("Invalid hashing blob"),
     "net.http|ERROR|Invalid hashing blob: " + short_hex},
    {"odd hex", 1000, hex_of(sample_blob()) + "0", seed_hex, "", std::string("Invalid hashing blob"),
     "net.http|ERROR|Invalid hashing blob: " + hex_of(sample_blob()) + "0"},
    {"short seed", 1000, hex_of(sample_blob()), "abcd", "", std::string("Invalid seed hash"),
     "net.http|ERROR|Invalid seed_hash: abcd"},
    {"bad next seed", 1000, hex_of(sample_blob()), seed_hex, std::string(63, 'b') + "x",
     std::string("Invalid next seed hash"), "net.http|ERROR|Invalid next_seed_hash: " + std::string(63, 'b') + "x"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    proxy_rig r;
    r.script().add_method_reply("rpc_access_info", access_reply(1000, hex_of(sample_blob()), seed_hex));
    r.script().add_method_reply("rpc_access_info", access_reply(c.diff, c.blob_hex, c.seed, c.next_seed));
    payment_out o;
    ASSERT_FALSE(payment_info(r.proxy, false, o));
    r.state.stale = true;
    log_capture logs("net.http:ERROR");
    EXPECT_EQ(c.text, payment_info(r.proxy, false, o));
    if (!c.text)
    {
      EXPECT_FALSE(o.required);
      EXPECT_TRUE(o.blob.empty());
      EXPECT_FALSE(r.state.stale);
    }
    else
    {
      EXPECT_EQ(1u, logs.count(c.line));
      EXPECT_TRUE(r.state.stale); // asked again next time
      EXPECT_FALSE(payment_info(r.proxy, false, o) == boost::none);
      EXPECT_EQ(3u, r.calls("rpc_access_info").size());
    }
  }
}

TEST(node_rpc_proxy, transactions_in_batches_of_100)
{
  proxy_rig r;
  r.script().add_path_reply("/gettransactions", reply({{"credits", std::uint64_t(0)}}));
  std::vector<crypto::hash> ids(250);
  for (std::size_t i = 0; i < ids.size(); ++i)
    std::memcpy(ids[i].data, &i, sizeof(i));
  std::vector<std::size_t> seen;
  ASSERT_FALSE(r.proxy.get_transactions(ids, [&](const auto& req, const auto& res, bool ok) {
    EXPECT_TRUE(ok);
    EXPECT_EQ("OK", res.status);
    seen.push_back(req.txs_hashes.size());
  }));
  EXPECT_EQ((std::vector<std::size_t>{100, 100, 50}), seen);
  const auto asked = r.calls("/gettransactions");
  ASSERT_EQ(3u, asked.size());
  const ps::section& first = asked[0].params();
  const ps::storage_entry* list = daemon_standin::find_entry(first, "txs_hashes");
  ASSERT_TRUE(list);
  const auto& texts = std::get<ps::array_entry_t<std::string>>(std::get<ps::array_entry>(list->base()).base()).m_values;
  ASSERT_EQ(100u, texts.size());
  EXPECT_EQ("01" + std::string(62, '0'), texts[1]);
  EXPECT_FALSE(flag_of(first, "decode_as_json"));
  EXPECT_TRUE(flag_of(first, "prune"));
  EXPECT_EQ(3u, r.state.expected_credits_spent); // no entries: each costs the minimum

  seen.clear();
  ASSERT_FALSE(r.proxy.get_transactions({}, [&](const auto&, const auto&, bool) { seen.push_back(0); }));
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(3u, r.calls("/gettransactions").size());
}

TEST(node_rpc_proxy, the_discrepancy_is_the_daemons_over_charge)
{
  proxy_rig r;
  // The daemon takes 7 credits for get_info (expected 1), 3 for a fee estimate
  // (expected 1) and 1 for a header (expected 0.1, booked as 1).
  r.state.credits = 100;
  r.script().add_method_reply("get_info", info_reply(10, 0, 1, 0, 0, 93));
  r.script().add_method_reply("get_fee_estimate",
                              reply({{"fee", std::uint64_t(1)}, {"credits", std::uint64_t(90)}}));
  ps::section header;
  header.m_entry_map["height"] = std::uint64_t(8);
  header.m_entry_map["major_version"] = std::uint8_t(16);
  r.script().add_method_reply("getblockheaderbyheight",
                              reply({{"block_header", header}, {"credits", std::uint64_t(89)}}));
  std::uint64_t v = 0;
  ASSERT_FALSE(r.proxy.get_height(v));
  std::vector<std::uint64_t> fees;
  ASSERT_FALSE(r.proxy.get_dynamic_base_fee_estimate_2021_scaling(0, fees));
  zazorededa::block_header_response h;
  ASSERT_FALSE(r.proxy.get_block_header_by_height(8, h));
  EXPECT_EQ(8u, h.height);
  EXPECT_EQ(16, h.major_version);
  EXPECT_EQ(8u, number_of(r.calls("getblockheaderbyheight")[0].params(), "height"));
  EXPECT_EQ(89u, r.state.credits);
  EXPECT_EQ(3u, r.state.expected_credits_spent);
  EXPECT_EQ((7u - 1u) + (3u - 1u), r.state.discrepancy);
}

TEST(node_rpc_proxy, client_text_empty_under_the_zero_key_and_signed_under_a_key)
{
  proxy_rig r;
  r.script().add_method_reply("hard_fork_info", reply({{"earliest_height", std::uint64_t(0)}}));
  std::uint64_t e = 0;
  ASSERT_FALSE(r.proxy.get_earliest_height(1, e));
  crypto::public_key pub;
  crypto::secret_key key;
  crypto::generate_keys(pub, key);
  r.proxy.set_client_secret_key(key);
  ASSERT_FALSE(r.proxy.get_earliest_height(1, e));
  const auto asked = r.calls("hard_fork_info");
  ASSERT_EQ(2u, asked.size());
  EXPECT_EQ("", text_of(asked[0].params(), "client"));
  const std::string client = text_of(asked[1].params(), "client");
  EXPECT_EQ(208u, client.size());
  crypto::public_key seen;
  std::uint64_t ts = 0;
  EXPECT_TRUE(zazorededa::verify_rpc_payment_signature(client, seen, ts));
  EXPECT_EQ(0, std::memcmp(seen.data, pub.data, 32));
}

TEST(node_rpc_proxy, cache_and_credit_state_wait_for_the_daemon_lock)
{
  proxy_rig r;
  std::atomic<bool> done{false};
  std::thread other;
  {
    // A command of the engine holds the daemon lock while it reads the books.
    std::lock_guard<tools::daemon_link_mutex> command(r.daemon_lock);
    other = std::thread([&] {
      r.proxy.set_height(9);
      r.proxy.invalidate();
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done.load());
  }
  other.join();
  EXPECT_TRUE(done.load());
}

// A request on a stalled link holds the daemon lock until its connection is aborted. A thread
// that finds it held tells the wait handler first, which may abort that request; whichever
// way the lock is taken (the proxy's cache, the door's own hold and calls), the waiter then
// goes on at once instead of after the request's timeout.
TEST(node_rpc_proxy, a_thread_that_finds_the_daemon_lock_held_runs_the_wait_handler_first)
{
  const struct
  {
    const char* name;
    std::function<void(proxy_rig&, tools::daemon_door&)> take;
  } ways[] = {
    {"proxy cache", [](proxy_rig& r, tools::daemon_door&) { r.proxy.set_height(9); }},
    {"door hold", [](proxy_rig&, tools::daemon_door& door) { auto held = door.hold(); }},
    {"door book", [](proxy_rig&, tools::daemon_door& door) { door.book("x", 0, 0, 0); }},
  };
  for (const auto& way : ways)
  {
    SCOPED_TRACE(way.name);
    proxy_rig r;
    crypto::secret_key client_key{};
    bool offline = false;
    tools::daemon_door door(r.http, r.daemon_lock, r.state, client_key, offline);
    std::atomic<int> handled{0};
    std::atomic<bool> aborted{false}, holding{false}, recursive_ok{false};
    std::thread::id handled_on;
    r.daemon_lock.set_wait_handler([&] {
      handled_on = std::this_thread::get_id();
      ++handled;
      aborted = true;
    });
    // Uncontended: nothing to tell.
    way.take(r, door);
    EXPECT_EQ(handled.load(), 0);
    std::thread request([&] {
      std::lock_guard<tools::daemon_link_mutex> held(r.daemon_lock);
      {
        // The holder's own nested takes are no wait either.
        std::lock_guard<tools::daemon_link_mutex> again(r.daemon_lock);
        recursive_ok = handled.load() == 0;
      }
      holding = true;
      // The stalled request: it ends when aborted (a minute is the hang guard).
      for (int i = 0; i < 60000 && !aborted.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!holding.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto started = std::chrono::steady_clock::now();
    way.take(r, door);
    const auto waited = std::chrono::steady_clock::now() - started;
    request.join();
    EXPECT_TRUE(recursive_ok.load());
    EXPECT_EQ(handled.load(), 1);
    EXPECT_EQ(handled_on, std::this_thread::get_id()) << "the handler ran on another thread than the waiter's";
    EXPECT_LT(waited, std::chrono::seconds(30)) << "the waiter sat out the held request";
    // Removed: a held lock is then only waited for.
    r.daemon_lock.set_wait_handler(nullptr);
    way.take(r, door);
    EXPECT_EQ(handled.load(), 1);
  }
}
