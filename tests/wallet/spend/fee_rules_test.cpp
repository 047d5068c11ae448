// The engine's fee, weight, ring-size and priority rules. Size and fee estimates are
// checked alone; the rules that read the daemon run against the scripted stand-in, whose
// fork answers follow a plan per case (which fork versions start at which height).
// Expected values are worked out by hand in the comments beside them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../support/engine_support.h"
#include "log_capture.h"
#include "../support/rpc_client_rig.h"
#include "../support/test_view.h"
#include "wallet/spend/tx_size_estimate.h"

using namespace rpc_client_test;
using test_view = tools::vivero2::test_view;
using backlog_t = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

namespace
{
using rpc_client_test::plain;
constexpr std::uint64_t all_ones = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t chain_height = 1000;

// Fork version -> earliest height; versions not listed have none (all bits set).
using fork_plan = std::map<int, std::uint64_t>;

// Every version up to and including the given ones in force at the chain's height.
fork_plan in_force(std::initializer_list<int> versions)
{
  fork_plan plan;
  for (const int v : versions)
    plan[v] = 1;
  return plan;
}

struct daemon_state
{
  std::mutex lock;
  fork_plan forks;
  std::uint64_t height = chain_height;
  std::uint64_t block_weight_limit = 300000;
  // When set, gives the block weight limit of each "get_info" answer instead.
  std::function<std::uint64_t()> limit_source;
  std::size_t backlog_requests = 0;
};

// A stand-in whose fork and chain answers come from a daemon_state, and an engine on it.
struct fee_rig
{
  std::shared_ptr<daemon_state> state = std::make_shared<daemon_state>();
  std::unique_ptr<daemon_standin::standin_server> server;
  std::unique_ptr<tools::vivero2> engine;

  explicit fee_rig(fork_plan forks, std::uint64_t weight_limit_override = 0,
                   zazorededa::network_type nettype = zazorededa::MAINNET, daemon_standin::scenario script = {})
  {
    state->forks = std::move(forks);
    daemon_standin::server_options options;
    const std::shared_ptr<daemon_state> st = state;
    options.handler = [st](const std::string& path, const std::string& method, ps::portable_storage& call,
                           bool) -> boost::optional<scripted_reply> {
      std::lock_guard<std::mutex> guard(st->lock);
      if (method == "hard_fork_info")
      {
        const ps::storage_entry* params = daemon_standin::find_entry(call.root(), "params");
        const ps::section* p = params ? std::get_if<ps::section>(&params->base()) : nullptr;
        const ps::storage_entry* version = p ? daemon_standin::find_entry(*p, "version") : nullptr;
        std::uint64_t v = 0;
        if (!version || !daemon_standin::entry_u64(*version, v))
          return boost::none;
        const auto it = st->forks.find(int(v));
        return reply({{"earliest_height", it == st->forks.end() ? all_ones : it->second}});
      }
      if (method == "get_info" || path == "/get_info")
      {
        const std::uint64_t limit = st->limit_source ? st->limit_source() : st->block_weight_limit;
        return reply({{"height", st->height}, {"target_height", st->height}, {"block_weight_limit", limit}});
      }
      if (method == "get_txpool_backlog")
        ++st->backlog_requests;
      return boost::none;
    };
    server.reset(new daemon_standin::standin_server(std::move(script), std::move(options)));
    std::string error;
    if (!server->start(error))
      throw std::runtime_error("stand-in did not start: " + error);
    engine = engine_test::make_engine(nettype);
    if (!engine->init("127.0.0.1:" + std::to_string(server->port()), boost::none, "", weight_limit_override, true,
                      plain))
      throw std::runtime_error("init failed");
  }

  daemon_standin::scenario& script() { return server->script(); }

  std::vector<recorded_call> calls(const std::string& method) const { return calls_of(*server, method); }

  // The wallet's own chain of block ids, n long.
  void wallet_chain(std::uint64_t n)
  {
    tools::hashchain& chain = test_view::chain(*engine);
    chain.clear();
    for (std::uint64_t h = 0; h < n; ++h)
    {
      crypto::hash id{};
      std::memcpy(id.data, &h, sizeof(h));
      id.data[31] = 1;
      chain.push_back(id);
    }
  }
};

scripted_reply fee_estimate(std::uint64_t fee, std::vector<std::uint64_t> fees)
{
  return reply({{"fee", fee}, {"fees", rpc_client_test::u64s(std::move(fees))}});
}

// Pool entries (weight, fee) packed as the daemon sends them: three little-endian words each.
scripted_reply backlog_reply(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& entries)
{
  std::string bytes;
  for (const auto& e : entries)
    for (const std::uint64_t word : {e.first, e.second, std::uint64_t(60)})
      for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xff));
  return reply({{"backlog", ps::storage_entry(bytes)}});
}

scripted_reply headers_reply(const std::vector<std::uint64_t>& weights)
{
  std::vector<ps::section> headers;
  for (const std::uint64_t w : weights)
  {
    ps::section s;
    s.m_entry_map["block_weight"] = w;
    headers.push_back(std::move(s));
  }
  return reply({{"headers", sections(std::move(headers))}});
}

std::string what_of(const std::function<void()>& f)
{
  try
  {
    f();
  }
  catch (const std::exception& e)
  {
    return e.what();
  }
  return "no exception";
}
} // namespace

TEST(fee_rules, rct_sizes_and_weights)
{
  struct row
  {
    const char* name;
    int inputs, mixin, outputs;
    std::size_t extra;
    bool bp, clsag, bpp, view_tags;
    std::size_t size;
    std::uint64_t weight;
  } rows[] = {
    // prefix 7 + input (1+6+2*16+32 = 71) + outputs 2*38 = 76 + extra 44 + type 1 = 199;
    // proof p=1: (2*7+6)*32+3 = 643 -> 842; CLSAG 32*16+64 = 576 -> 1418; tags 2 -> 1420;
    // pseudo out 32 -> 1452; amounts 16 -> 1468; commitments 64 -> 1532; fee 4 -> 1536.
    {"one in, two out, Bulletproof+", 1, 15, 2, 44, true, true, true, true, 1536, 1536},
    // 7 + 2*71 + 3*38 + 44 + 1 = 308; p=2: (2*8+6)*32+3 = 707 -> 1015; CLSAG 2*576 -> 2167;
    // tags 3 -> 2170; pseudo 64 -> 2234; amounts 24 -> 2258; commitments 96 -> 2354; fee -> 2358.
    // Clawback p=2: (320*4 - 32*(6+16)) * 4/5 = (1280-704)*4/5 = 460.8 -> 460; 2358+460 = 2818.
    {"two in, three out, Bulletproof+", 2, 15, 3, 44, true, true, true, true, 2358, 2818},
    // 7 + (1+6+22+32 = 61) + 76 + 44 + 1 = 189; p=1: (2*7+9)*32+3 = 739 -> 928;
    // MLSAG 64*11+32 = 736 -> 1664; pseudo 32 -> 1696; amounts 16 -> 1712; commitments 64 -> 1776; fee -> 1780.
    {"one in, ring 11, Bulletproof, MLSAG", 1, 10, 2, 44, true, false, false, false, 1780, 1780},
    // 189 + Borromean 2*6176 = 12541; MLSAG 736 -> 13277; 32 -> 13309; 16 -> 13325; 64 -> 13389; 4 -> 13393.
    {"the same, Borromean", 1, 10, 2, 44, false, false, false, false, 13393, 13393},
    // Both proof flags: the Bulletproof+ figure, as in the first row.
    {"both proof flags", 1, 15, 2, 44, true, true, true, true, 1536, 1536},
  };
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.size, tools::estimate_rct_tx_size(c.inputs, c.mixin, c.outputs, c.extra, c.bp, c.clsag, c.bpp,
                                                  c.view_tags));
    EXPECT_EQ(c.weight, tools::estimate_tx_weight(true, c.inputs, c.mixin, c.outputs, c.extra, c.bp, c.clsag, c.bpp,
                                                  c.view_tags));
  }
  EXPECT_EQ(1536u, tools::estimate_rct_tx_size(1, 15, 2, 44, true, true, true, true));
  EXPECT_EQ(1536u, tools::estimate_rct_tx_size(1, 15, 2, 44, false, true, true, true));

  // Without RingCT: 80 bytes per ring member, the extra, one byte per output with tags.
  // 2 * 11 * 80 + 44 + 3 = 1807; without tags 1804.
  EXPECT_EQ(1807u, tools::estimate_tx_weight(false, 2, 10, 3, 44, true, true, true, true));
  EXPECT_EQ(1804u, tools::estimate_tx_weight(false, 2, 10, 3, 44, false, false, false, false));
  EXPECT_EQ("1536 weight", tools::get_weight_string(1536));
}

TEST(fee_rules, bulletproof_clawback_by_outputs)
{
  // (base * 2^p - 32 * (k + 2 * (6 + p))) * 4 / 5, p the smallest k >= 2 with 2^k >= outputs;
  // base 320 and k 6 for Bulletproof+, base 368 and k 9 for Bulletproof.
  struct row
  {
    int outputs;
    std::uint64_t plus_clawback, classic_clawback;
  } rows[] = {
    {1, 0, 0},
    {2, 0, 0},
    {3, 460, 537},   // p=2: (1280-704)*4/5 = 460.8; (1472-800)*4/5 = 537.6
    {4, 460, 537},
    {5, 1433, 1664}, // p=3: (2560-768)*4/5 = 1433.6; (2944-864)*4/5 = 1664
    {8, 1433, 1664},
    {9, 3430, 3968}, // p=4: (5120-832)*4/5 = 3430.4; (5888-928)*4/5 = 3968
    {16, 3430, 3968},
  };
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.outputs);
    // The clawback is what the weight adds to the size.
    const std::uint64_t plus_size = tools::estimate_rct_tx_size(1, 15, c.outputs, 44, false, true, true, true);
    const std::uint64_t classic_size = tools::estimate_rct_tx_size(1, 15, c.outputs, 44, true, true, false, true);
    EXPECT_EQ(plus_size + c.plus_clawback, tools::estimate_tx_weight(true, 1, 15, c.outputs, 44, false, true, true, true));
    EXPECT_EQ(classic_size + c.classic_clawback,
              tools::estimate_tx_weight(true, 1, 15, c.outputs, 44, true, true, false, true));
  }
  // Borromean proofs get none.
  const std::uint64_t borromean = tools::estimate_rct_tx_size(1, 15, 5, 44, false, true, false, true);
  EXPECT_EQ(borromean, tools::estimate_tx_weight(true, 1, 15, 5, 44, false, true, false, true));
}

TEST(fee_rules, fee_estimates)
{
  struct row
  {
    const char* name;
    bool per_byte, rct;
    int inputs, mixin, outputs;
    bool bp, clsag, bpp;
    std::uint64_t base_fee, mask, fee;
  } rows[] = {
    {"weight 1536 at 30, mask 1", true, true, 1, 15, 2, true, true, true, 30, 1, 1536 * 30},
    // 1536 * 150 = 230400, rounded up to a multiple of 10000.
    {"weight 1536 at 150, mask 10000", true, true, 1, 15, 2, true, true, true, 150, 10000, 24 * 10000},
    // Weight 2818 (clawback included) at 30 = 84540.
    {"weight 2818 at 30", true, true, 2, 15, 3, true, true, true, 30, 1, 84540},
    // Size 1780 is two started kB.
    {"per kB, size 1780", false, true, 1, 10, 2, true, false, false, 200000, 1, 2 * 200000},
    // Size 13393: 14 started kB.
    {"per kB, Borromean", false, true, 1, 10, 2, false, false, false, 1000, 7, 14 * 1000},
    // Pre-RingCT per kB: 1 * 3 * 80 + 44 = 284 bytes, one kB.
    {"per kB, no RingCT", false, false, 1, 2, 2, false, false, false, 200000, 1, 200000},
    // Pre-RingCT per byte: 13 * 80 + 44 = 1084 bytes at 2, mask 1000: 2168 -> 3000.
    {"per byte, no RingCT", true, false, 1, 12, 2, false, false, false, 2, 1000, 3000},
  };
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.name);
    // View tags came with Bulletproof+: the rows with bpp have them.
    EXPECT_EQ(c.fee, tools::vivero2::estimate_fee(c.per_byte, c.rct, c.inputs, c.mixin, c.outputs, 44, c.bp, c.clsag,
                                                  c.bpp, c.bpp, c.base_fee, c.mask));
  }
}

TEST(fee_rules, fee_algorithm_and_multipliers)
{
  struct row
  {
    const char* name;
    fork_plan forks;
    std::uint32_t default_priority;
    std::uint32_t priority;
    int algorithm; // -1: the current one
    int expected_algorithm;
    std::uint64_t multiplier;
  } rows[] = {
    {"no fork: algorithm 0, priority 0 is 1", {}, 0, 0, -1, 0, 1},
    {"algorithm 0, priority 3", {}, 0, 3, -1, 0, 3},
    {"algorithm 0, priority 4 undefined", {}, 0, 4, -1, 0, 1},
    // Fork 3 with margin -420: in force 420 blocks after its height.
    {"fork 3 at 580: algorithm 1", {{3, chain_height - 420}}, 0, 2, -1, 1, 20},
    {"fork 3 at 581: algorithm 0", {{3, chain_height - 419}}, 0, 2, -1, 0, 2},
    {"algorithm 1, priority 0 is 1", in_force({3}), 0, 0, -1, 1, 1},
    {"algorithm 1, priority 4 undefined", in_force({3}), 0, 4, -1, 1, 1},
    {"fork 5: algorithm 2, priority 0 is 2", in_force({3, 5}), 0, 0, -1, 2, 4},
    {"algorithm 2, priority 4", in_force({3, 5}), 0, 4, -1, 2, 166},
    {"fork 8: algorithm 3, priority 0 is 2", in_force({3, 5, 8}), 0, 0, -1, 3, 5},
    {"algorithm 3, priority 1", in_force({3, 5, 8}), 0, 1, -1, 3, 1},
    {"algorithm 3, priority 3", in_force({3, 5, 8}), 0, 3, -1, 3, 25},
    {"algorithm 3, priority 4", in_force({3, 5, 8}), 0, 4, -1, 3, 1000},
    {"algorithm 3, priority 5 undefined", in_force({3, 5, 8}), 0, 5, -1, 3, 1},
    {"priority 0 takes the default priority", in_force({3, 5, 8}), 3, 0, -1, 3, 25},
    {"an algorithm given outright", in_force({3, 5, 8}), 0, 2, 1, 3, 20},
    {"algorithm 0 given, priority 2", in_force({3, 5, 8}), 0, 2, 0, 3, 2},
  };
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.name);
    fee_rig r(c.forks);
    r.engine->m_default_priority = c.default_priority;
    EXPECT_EQ(c.expected_algorithm, r.engine->get_fee_algorithm());
    EXPECT_EQ(c.multiplier, r.engine->get_fee_multiplier(c.priority, c.algorithm));
  }
  fee_rig r(in_force({3, 5, 8}));
  EXPECT_THROW(r.engine->get_fee_multiplier(1, 4), tools::error::invalid_priority);
  EXPECT_THROW(r.engine->get_fee_multiplier(1, -2), tools::error::invalid_priority);
}

TEST(fee_rules, upper_weight_limits)
{
  struct row
  {
    const char* name;
    fork_plan forks;
    std::uint64_t given;
    std::uint64_t limit;
  } rows[] = {
    {"forks 5 and 8: 300000 / 2 - 600", in_force({2, 5, 8}), 0, 149400},
    {"fork 5 only: 300000 - 600", in_force({2, 5}), 0, 299400},
    {"forks 2 and 8: 60000 / 2 - 600", in_force({2, 8}), 0, 29400},
    {"fork 2 only: 60000 - 600", in_force({2}), 0, 59400},
    {"fork 8 only: 20000 / 2 - 600", in_force({8}), 0, 9400},
    {"none: 20000 - 600", {}, 0, 19400},
    // Each fork counts 10 blocks before its height, not 11.
    {"forks 5 and 8 ten blocks ahead", {{2, 1}, {5, chain_height + 10}, {8, chain_height + 10}}, 0, 149400},
    {"fork 5 eleven blocks ahead", {{2, 1}, {5, chain_height + 11}}, 0, 59400},
    {"a limit given at init wins", in_force({2, 5, 8}), 5000, 5000},
    {"a limit given at init wins without forks", {}, 123456, 123456},
  };
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.name);
    fee_rig r(c.forks, c.given);
    EXPECT_EQ(c.limit, r.engine->get_upper_transaction_weight_limit());
  }
}

TEST(fee_rules, ring_size_clamps)
{
  struct row
  {
    const char* name;
    fork_plan forks;
    std::uint64_t min_ring, max_ring;
    std::uint64_t requested, adjusted;
    const char* warning; // null: none
  } rows[] = {
    {"fork 15: too low", in_force({2, 6, 7, 8, 15}), 16, 16, 0, 15, "Requested ring size 1 too low, using 16"},
    {"fork 15: too high", in_force({2, 6, 7, 8, 15}), 16, 16, 20, 15, "Requested ring size 21 too high, using 16"},
    {"fork 15: as allowed", in_force({2, 6, 7, 8, 15}), 16, 16, 15, 15, nullptr},
    {"fork 8: too low", in_force({2, 6, 7, 8}), 11, 11, 0, 10, "Requested ring size 1 too low, using 11"},
    {"fork 8: too high", in_force({2, 6, 7, 8}), 11, 11, 15, 10, "Requested ring size 16 too high, using 11"},
    {"fork 8 ten blocks ahead", {{8, chain_height + 10}}, 11, 11, 3, 10, "too low, using 11"},
    {"fork 7", in_force({2, 6, 7}), 7, 0, 1, 6, "Requested ring size 2 too low, using 7"},
    {"fork 6: too low", in_force({2, 6}), 5, 0, 2, 4, "Requested ring size 3 too low, using 5"},
    {"fork 6: no upper limit", in_force({2, 6}), 5, 0, 40, 40, nullptr},
    {"fork 2", in_force({2}), 3, 0, 0, 2, "Requested ring size 1 too low, using 3"},
    {"before fork 2: 0 stays", {}, 0, 0, 0, 0, nullptr},
    {"before fork 2: 7 stays", {}, 0, 0, 7, 7, nullptr},
    {"fork 2 eleven blocks ahead", {{2, chain_height + 11}}, 0, 0, 0, 0, nullptr},
  };
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.name);
    fee_rig r(c.forks);
    EXPECT_EQ(c.min_ring, r.engine->get_min_ring_size());
    EXPECT_EQ(c.max_ring, r.engine->get_max_ring_size());
    log_capture log("wallet.vivero2:WARNING");
    EXPECT_EQ(c.adjusted, r.engine->adjust_mixin(c.requested));
    if (c.warning)
    {
      EXPECT_EQ(1u, log.count(std::string("wallet.vivero2|WARNING|") + "Requested ring size")) << log.text();
      EXPECT_TRUE(log.has(c.warning)) << log.text();
    }
    else
      EXPECT_EQ(0u, log.count("Requested ring size")) << log.text();
  }
}

TEST(fee_rules, segregation_fork_height)
{
  struct row
  {
    zazorededa::network_type nettype;
    std::uint64_t setting;
    std::uint64_t height;
  } rows[] = {
    {zazorededa::MAINNET, 0, 99999999},
    {zazorededa::MAINNET, 1546000, 1546000},
    {zazorededa::TESTNET, 0, 99999999},
    {zazorededa::TESTNET, 1546000, 99999999},
    {zazorededa::STAGENET, 1546000, 99999999},
  };
  for (const auto& c : rows)
  {
    auto engine = engine_test::make_engine(c.nettype);
    engine->m_segregation_height = c.setting;
    EXPECT_EQ(c.height, engine->get_segregation_fork_height());
  }
  auto fake = engine_test::make_engine(zazorededa::FAKECHAIN);
  EXPECT_NE(std::string::npos, what_of([&] { fake->get_segregation_fork_height(); }).find("Invalid network type"));
  EXPECT_THROW(fake->get_segregation_fork_height(), tools::error::wallet_internal_error);
}

TEST(fee_rules, base_fees_from_the_daemon)
{
  // From fork 15 (30 blocks early) the daemon's levels by priority.
  struct row
  {
    const char* name;
    std::vector<std::uint64_t> levels;
    std::uint32_t priority;
    std::uint64_t fee;
    const char* error_line; // null: none
  } rows[] = {
    {"priority 0: first level", {20, 80, 320, 4000}, 0, 20, nullptr},
    {"priority 1: first level", {20, 80, 320, 4000}, 1, 20, nullptr},
    {"priority 2", {20, 80, 320, 4000}, 2, 80, nullptr},
    {"priority 3", {20, 80, 320, 4000}, 3, 320, nullptr},
    {"priority 4", {20, 80, 320, 4000}, 4, 4000, nullptr},
    {"priority 7: the fourth level", {20, 80, 320, 4000}, 7, 4000, nullptr},
    // A short list gives its highest level, never less than priority 1 pays.
    {"three levels, priority 4", {20, 80, 320}, 4, 320, "Failed to determine base fee for priority 3, using default"},
    {"one level, priority 2", {25}, 2, 25, "Failed to determine base fee for priority 1, using default"},
    {"one level, priority 4", {25}, 4, 25, "Failed to determine base fee for priority 3, using default"},
    {"one level, priority 1", {25}, 1, 25, nullptr},
  };
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.name);
    fee_rig r({{15, chain_height - 30}});
    r.script().add_method_reply("get_fee_estimate", fee_estimate(c.levels.front(), c.levels));
    log_capture log("wallet.vivero2:ERROR");
    EXPECT_EQ(c.fee, r.engine->get_base_fee(c.priority));
    if (c.error_line)
      EXPECT_TRUE(log.has(std::string("wallet.vivero2|ERROR|") + c.error_line)) << log.text();
    else
      EXPECT_EQ(0u, log.count("Failed to determine")) << log.text();
    const auto asked = r.calls("get_fee_estimate");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(10u, number_of(asked[0].params(), "grace_blocks"));
  }

  // An empty list reads as the one level "fee".
  {
    fee_rig r(in_force({15}));
    r.script().add_method_reply("get_fee_estimate", fee_estimate(44, {}));
    EXPECT_EQ(44u, r.engine->get_base_fee(4));
  }
  // No answer: 30.
  {
    fee_rig r(in_force({15}));
    r.script().add_method_reply("get_fee_estimate", reply({}, "Failed"));
    log_capture log("wallet.vivero2:ERROR");
    EXPECT_EQ(30u, r.engine->get_base_fee(2));
    EXPECT_TRUE(log.has("wallet.vivero2|ERROR|Failed to determine base fee, using default")) << log.text();
  }
}

TEST(fee_rules, base_fees_before_the_levels)
{
  struct row
  {
    const char* name;
    fork_plan forks;
    bool answered;
    std::uint32_t priority;
    std::uint64_t base, by_priority;
  } rows[] = {
    // Before fork 4 (30 blocks late): 200000 per kB, times the algorithm 0 or 1 multiplier.
    {"no fork", {}, true, 2, 200000, 200000 * 2},
    {"fork 4 at 971", {{4, chain_height - 29}}, true, 3, 200000, 200000 * 3},
    // From fork 4: the daemon's estimate.
    {"fork 4 at 970", {{4, chain_height - 30}}, true, 3, 7000, 7000 * 3},
    {"fork 8: per byte, algorithm 3", in_force({3, 4, 5, 8}), true, 4, 7000, 7000 * 1000},
    {"fork 15 29 blocks back is not yet", {{3, 1}, {4, 1}, {5, 1}, {8, 1}, {15, chain_height - 29}}, true, 2,
     7000, 7000 * 5},
    // No answer: 30 from fork 8, else 200000.
    {"fork 8, no answer", in_force({3, 4, 5, 8}), false, 2, 30, 30 * 5},
    {"fork 4, no answer", in_force({4}), false, 1, 200000, 200000},
  };
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.name);
    fee_rig r(c.forks);
    r.script().add_method_reply("get_fee_estimate",
                                c.answered ? fee_estimate(7000, {7000, 9000, 11000, 13000}) : reply({}, "Failed"));
    log_capture log("wallet.vivero2:INFO");
    EXPECT_EQ(c.base, r.engine->get_base_fee());
    EXPECT_EQ(c.by_priority, r.engine->get_base_fee(c.priority));
    EXPECT_EQ(c.answered ? 0u : 2u, log.count("wallet.vivero2|INFO|Failed to query base fee, using ")) << log.text();
  }
}

TEST(fee_rules, quantization_mask)
{
  struct row
  {
    const char* name;
    fork_plan forks;
    boost::optional<scripted_reply> answer;
    std::uint64_t mask;
    bool asked;
  } rows[] = {
    {"before fork 8: 1 without asking", in_force({2, 5}), reply({{"fee", std::uint64_t(1)},
                                                                  {"quantization_mask", std::uint64_t(10000)}}),
     1, false},
    {"the daemon's mask", in_force({8}), reply({{"fee", std::uint64_t(1)}, {"quantization_mask", std::uint64_t(10000)}}),
     10000, true},
    {"an answer without a mask", in_force({8}), reply({{"fee", std::uint64_t(1)}}), 1, true},
    {"a mask of 0", in_force({8}), reply({{"fee", std::uint64_t(1)}, {"quantization_mask", std::uint64_t(0)}}), 1,
     true},
    {"a failed request", in_force({8}), reply({}, "Failed"), 1, true},
    {"no route at all", in_force({8}), boost::none, 1, true},
  };
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.name);
    fee_rig r(c.forks);
    if (c.answer)
      r.script().add_method_reply("get_fee_estimate", *c.answer);
    EXPECT_EQ(c.mask, r.engine->get_fee_quantization_mask());
    EXPECT_EQ(c.asked, !r.calls("get_fee_estimate").empty());
  }
}

TEST(fee_rules, light_wallet_fees_need_no_daemon)
{
  auto engine = engine_test::make_engine(zazorededa::MAINNET, 1, false, true);
  // Every fork counts as in force: the per-kB fee shifted to per byte, 200000 >> 10 = 195.
  EXPECT_EQ(195u, engine->get_base_fee());
  test_view::light_wallet_fee_per_kb(*engine) = 1024 * 7;
  EXPECT_EQ(7u, engine->get_base_fee());
  EXPECT_EQ(1u, engine->get_fee_quantization_mask());
  EXPECT_EQ(3, engine->get_fee_algorithm());
  EXPECT_EQ(16u, engine->get_min_ring_size());
}

TEST(fee_rules, size_and_weight_for_counts)
{
  fee_rig r(in_force({2, 6, 7, 8, 13, 15}));
  struct row
  {
    const char* name;
    bool rct;
    int inputs, ring, outputs;
    std::uint64_t size, weight;
  } rows[] = {
    {"the 1536 case", true, 1, 16, 2, 1536, 1536},
    {"one output counts as two", true, 1, 16, 1, 1536, 1536},
    {"ring size 0: the smallest, 16", true, 1, 0, 2, 1536, 1536},
    {"the 2358 case", true, 2, 16, 3, 2358, 2818},
    // 2 * 16 * 80 + 44 + 3 outputs (view tags from fork 15) = 2607.
    {"without RingCT", false, 2, 16, 3, 2607, 2607},
  };
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.name);
    const auto sw = r.engine->estimate_tx_size_and_weight(c.rct, c.inputs, c.ring, c.outputs, 44);
    EXPECT_EQ(c.size, sw.first);
    EXPECT_EQ(c.weight, sw.second);
  }
  // Before fork 13, 15: MLSAG with Bulletproofs and no tags; 1 input, ring 11: the 1780 case.
  fee_rig older(in_force({2, 6, 7, 8}));
  EXPECT_EQ(std::make_pair(std::uint64_t(1780), std::uint64_t(1780)),
            older.engine->estimate_tx_size_and_weight(true, 1, 0, 2, 44));

  log_capture log("wallet.vivero2:ERROR");
  EXPECT_EQ("Invalid n_inputs", what_of([&] { r.engine->estimate_tx_size_and_weight(true, 0, 16, 2, 44); }));
  EXPECT_EQ("Invalid n_outputs", what_of([&] { r.engine->estimate_tx_size_and_weight(true, 1, 16, -1, 44); }));
  EXPECT_EQ("Invalid ring size", what_of([&] { r.engine->estimate_tx_size_and_weight(true, 1, -1, 2, 44); }));
  EXPECT_TRUE(log.has("n_inputs <= 0. THROW EXCEPTION: error::wallet_internal_error")) << log.text();
  EXPECT_TRUE(log.has("n_outputs < 0. THROW EXCEPTION")) << log.text();
  EXPECT_TRUE(log.has("ring_size < 0. THROW EXCEPTION")) << log.text();
}

TEST(fee_rules, pool_backlog)
{
  // Block weight limit 300000: a full reward zone of 150000. Pool: 200000 at 40 per byte,
  // 100000 at 10 per byte.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> pool = {{200000, 40 * 200000}, {100000, 10 * 100000}};
  struct row
  {
    const char* name;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;
    std::vector<std::pair<double, double>> levels;
    backlog_t expected;
  } rows[] = {
    {"empty pool", {}, {{1, 1}, {30, 1000}}, {{0, 0}, {0, 0}}},
    // At 20: only the 200000 at 40 -> 1 block; at 50: nothing -> 0. At 5: both, 300000 -> 2.
    {"(20, 50) and (5, 5)", pool, {{20, 50}, {5, 5}}, {{0, 1}, {2, 2}}},
    // At 10 exactly both count (at least the figure); at 40 exactly the first alone.
    {"figures met exactly", pool, {{10, 40}}, {{1, 2}}},
    // A weight-0 entry is skipped, not divided by.
    {"zero weight skipped", {{0, 5}, {300000, 300000 * 7}}, {{7, 7}, {8, 8}}, {{2, 2}, {0, 0}}},
  };
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.name);
    fee_rig r(in_force({8, 15}));
    r.script().add_method_reply("get_txpool_backlog", backlog_reply(c.entries));
    log_capture log("wallet.vivero2:WARNING");
    EXPECT_EQ(c.expected, r.engine->estimate_backlog(c.levels));
    const std::size_t zero_weight = c.entries.empty() || c.entries[0].first ? 0 : 1;
    EXPECT_EQ(zero_weight * c.levels.size(), log.count("Got 0 weight tx from txpool, ignored")) << log.text();
    EXPECT_EQ(1u, r.calls("get_txpool_backlog").size());
  }

  // Bad levels are refused before anything is sent.
  fee_rig r(in_force({8, 15}));
  r.script().add_method_reply("get_txpool_backlog", backlog_reply(pool));
  log_capture log("wallet.vivero2:ERROR");
  EXPECT_EQ("Invalid 0 fee", what_of([&] { r.engine->estimate_backlog({{5, 5}, {0.0, 5}}); }));
  EXPECT_EQ("Invalid 0 fee", what_of([&] { r.engine->estimate_backlog({{5, 0.0}}); }));
  EXPECT_THROW(r.engine->estimate_backlog({{50, 20}}), tools::error::wallet_internal_error);
  EXPECT_EQ("Invalid 0 fee", what_of([&] { r.engine->estimate_backlog(0, 10, {5}); }));
  EXPECT_EQ("Invalid 0 fee", what_of([&] { r.engine->estimate_backlog(10, 0, {5}); }));
  EXPECT_EQ("Invalid 0 fee", what_of([&] { r.engine->estimate_backlog(10, 10, {5, 0}); }));
  EXPECT_TRUE(log.has("fee_level.first == 0.0")) << log.text();
  EXPECT_TRUE(log.has("fee_level.second == 0.0")) << log.text();
  EXPECT_TRUE(log.has("fee_level.second < fee_level.first")) << log.text();
  EXPECT_TRUE(log.has("min_tx_weight == 0")) << log.text();
  EXPECT_TRUE(log.has("max_tx_weight == 0")) << log.text();
  EXPECT_TRUE(log.has("fee == 0")) << log.text();
  EXPECT_EQ(0u, r.calls("get_txpool_backlog").size());

  // Fee and weights: fee 120000 over weights 1000 to 4000 is the level (30, 120). The pool
  // pays 30 and 120 per byte, 150000 each: 2 blocks at 30, 1 at 120.
  fee_rig w(in_force({8, 15}));
  w.script().add_method_reply("get_txpool_backlog", backlog_reply({{150000, 150000 * 30}, {150000, 150000 * 120}}));
  EXPECT_EQ((backlog_t{{1, 2}}), w.engine->estimate_backlog(1000, 4000, {120000}));
  // Weights 2500 and 2500 at 2500 * 30: the level (30, 30).
  EXPECT_EQ((backlog_t{{2, 2}}), w.engine->estimate_backlog(2500, 2500, {2500 * 30}));
  // 2500 * 30 + 1 asks a little above 30 per byte: only the entry at 120 pays that.
  EXPECT_EQ((backlog_t{{1, 1}}), w.engine->estimate_backlog(2500, 2500, {2500 * 30 + 1}));
}

TEST(fee_rules, pool_backlog_failures)
{
  struct row
  {
    const char* name;
    scripted_reply backlog;
    std::uint64_t limit;
    const char* expected; // text of the exception
  } rows[] = {
    {"busy", reply({}, "BUSY"), 300000, "daemon is busy"},
    {"failed status", reply({}, "Failed"), 300000, "error getting transaction pool"},
    {"limit 1", backlog_reply({}), 1, "Invalid block weight limit from daemon"},
    {"limit 0", backlog_reply({}), 0, "Invalid block weight limit from daemon"},
  };
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.name);
    fee_rig r(in_force({8, 15}));
    r.state->block_weight_limit = c.limit;
    r.script().add_method_reply("get_txpool_backlog", c.backlog);
    EXPECT_NE(std::string::npos, what_of([&] { r.engine->estimate_backlog({{5, 5}}); }).find(c.expected))
      << what_of([&] { r.engine->estimate_backlog({{5, 5}}); });
  }
  // Limit 2: a zone of 1 weight unit, accepted.
  fee_rig r(in_force({8, 15}));
  r.state->block_weight_limit = 2;
  r.script().add_method_reply("get_txpool_backlog", backlog_reply({{3, 30}}));
  EXPECT_EQ((backlog_t{{3, 3}}), r.engine->estimate_backlog({{5, 5}}));
}

TEST(fee_rules, automatic_low_priority)
{
  // Block weight limit 20000: a zone of 10000, ten blocks of it 100000. P = 100 * sum / 100000.
  struct row
  {
    const char* name;
    std::uint64_t chain;
    std::vector<std::uint64_t> weights;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pool;
    std::uint32_t priority;
    const char* info_line; // null: none expected
  } rows[] = {
    {"80 percent is not full", 10, std::vector<std::uint64_t>(10, 8000), {}, 1,
     "We'll use the low priority because probably it's safe to do so."},
    {"80.9 percent rounds down", 10, {8000, 8000, 8000, 8000, 8000, 8000, 8000, 8000, 8000, 8900}, {}, 1,
     "The last 10 blocks fill roughly 80% of the full reward zone."},
    {"81 percent is full", 10, {8000, 8000, 8000, 8000, 8000, 8000, 8000, 8000, 8000, 9000}, {}, 2,
     "We don't use the low priority because recent blocks are quite full."},
    {"empty blocks", 60, std::vector<std::uint64_t>(10, 0), {}, 1, "fill roughly 0%"},
    // The level is priority 1's fee, 20 per byte: 10000 at 20 fills a block.
    {"a backlog in the pool", 10, std::vector<std::uint64_t>(10, 0), {{10000, 10000 * 20}}, 2,
     "We don't use the low priority because there's a backlog in the tx pool."},
    {"a pool below a block", 10, std::vector<std::uint64_t>(10, 0), {{9999, 9999 * 20}}, 1, nullptr},
    {"a pool that pays too little", 10, std::vector<std::uint64_t>(10, 0), {{20000, 20000 * 19}}, 1, nullptr},
    {"nine headers", 10, std::vector<std::uint64_t>(9, 0), {}, 0, nullptr},
    {"eleven headers", 10, std::vector<std::uint64_t>(11, 0), {}, 0, nullptr},
    {"a chain of nine blocks", 9, std::vector<std::uint64_t>(10, 0), {}, 0, nullptr},
  };
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.name);
    fee_rig r(in_force({8, 15}));
    r.state->block_weight_limit = 20000;
    r.wallet_chain(c.chain);
    r.script().add_method_reply("get_fee_estimate", fee_estimate(20, {20, 80, 320, 4000}));
    r.script().add_method_reply("get_txpool_backlog", backlog_reply(c.pool));
    r.script().add_method_reply("getblockheadersrange", headers_reply(c.weights));
    log_capture log("wallet.vivero2:INFO");
    EXPECT_EQ(c.priority, r.engine->adjust_priority(0));
    if (c.info_line)
    {
      EXPECT_TRUE(log.has(c.info_line)) << log.text();
    }
    if (c.weights.size() != 10 && c.chain >= 10)
    {
      EXPECT_TRUE(log.has("wallet.vivero2|ERROR|Bad blockheaders size")) << log.text();
    }
    if (c.chain < 10)
    {
      EXPECT_TRUE(log.has("wallet.vivero2|ERROR|The blockchain is too short")) << log.text();
      EXPECT_TRUE(r.calls("getblockheadersrange").empty());
    }
    const auto asked = r.calls("getblockheadersrange");
    if (!asked.empty())
    {
      EXPECT_EQ(c.chain - 10, number_of(asked[0].params(), "start_height"));
      EXPECT_EQ(c.chain - 1, number_of(asked[0].params(), "end_height"));
    }
  }
}

TEST(fee_rules, automatic_priority_without_asking)
{
  struct row
  {
    const char* name;
    std::uint32_t requested;
    std::uint32_t default_priority;
    bool auto_low;
    std::uint32_t priority;
  } rows[] = {
    {"a priority given stays", 3, 0, true, 3},
    {"a priority given stays with a default", 4, 2, true, 4},
    {"a default priority set", 0, 2, true, 0},
    {"automatic low priority off", 0, 0, false, 0},
  };
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.name);
    fee_rig r(in_force({8, 15}));
    r.wallet_chain(20);
    r.engine->m_default_priority = c.default_priority;
    r.engine->m_auto_low_priority = c.auto_low;
    EXPECT_EQ(c.priority, r.engine->adjust_priority(c.requested));
    EXPECT_TRUE(r.server->requests().empty());
  }
}

TEST(fee_rules, automatic_priority_failures_give_zero)
{
  struct row
  {
    const char* name;
    scripted_reply backlog, headers;
    std::uint64_t limit;
    const char* error_line;
  } rows[] = {
    {"backlog busy", reply({}, "BUSY"), headers_reply(std::vector<std::uint64_t>(10, 0)), 20000, "daemon is busy"},
    {"headers refused", backlog_reply({}), reply({}, "Failed"), 20000, "failed to get blocks"},
    {"limit 1", backlog_reply({}), headers_reply(std::vector<std::uint64_t>(10, 0)), 1,
     "Invalid block weight limit from daemon"},
  };
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.name);
    fee_rig r(in_force({8, 15}));
    r.state->block_weight_limit = c.limit;
    r.wallet_chain(10);
    r.script().add_method_reply("get_fee_estimate", fee_estimate(20, {20, 80, 320, 4000}));
    r.script().add_method_reply("get_txpool_backlog", c.backlog);
    r.script().add_method_reply("getblockheadersrange", c.headers);
    log_capture log("wallet.vivero2:ERROR");
    EXPECT_EQ(0u, r.engine->adjust_priority(0));
    EXPECT_TRUE(log.has(c.error_line)) << log.text();
  }
}

TEST(fee_rules, automatic_priority_when_the_limit_drops_after_the_backlog)
{
  // The daemon's limit is 20000 up to the backlog estimate and 1 from the next answer on:
  // the percentage must not divide by a zone of 0.
  fee_rig r(in_force({8, 15}));
  r.wallet_chain(10);
  std::size_t infos_after_backlog = 0;
  r.state->limit_source = [&r, &infos_after_backlog]() -> std::uint64_t {
    if (r.state->backlog_requests == 0)
      return 20000;
    return ++infos_after_backlog == 1 ? 20000 : 1;
  };
  // A clock that moves on 100 s per reading, so every limit is asked afresh.
  std::time_t now = 1700000000;
  r.engine->set_clock([&now] { return now += 100; });
  r.script().add_method_reply("get_fee_estimate", fee_estimate(20, {20, 80, 320, 4000}));
  r.script().add_method_reply("get_txpool_backlog", backlog_reply({}));
  r.script().add_method_reply("getblockheadersrange", headers_reply(std::vector<std::uint64_t>(10, 100)));
  log_capture log("wallet.vivero2:ERROR");
  EXPECT_EQ(0u, r.engine->adjust_priority(0));
  EXPECT_GE(infos_after_backlog, 2u);
  EXPECT_TRUE(log.has("Invalid block weight limit from daemon")) << log.text();
  EXPECT_TRUE(r.calls("getblockheadersrange").empty());
}

TEST(fee_rules, paid_backlog_and_header_requests)
{
  // The backlog request is expected to cost 0.2 per entry received, the header request 1;
  // whatever the daemon takes beyond that is booked as a discrepancy.
  struct row
  {
    const char* name;
    std::uint64_t backlog_cost, headers_cost;
    std::uint64_t expected_spent, discrepancy;
  } rows[] = {
    // 10 entries: 0.2 * 10 = 2 credits expected.
    {"backlog as expected", 2, 0, 2, 0},
    {"backlog over-charged", 5, 0, 2, 3},
    // adjust_priority: the backlog (2) and the headers (1).
    {"headers as expected", 2, 1, 3, 0},
    {"headers over-charged", 2, 4, 3, 3},
  };
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> pool(10, {100, 100});
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.name);
    daemon_standin::credit_settings credits;
    credits.initial_balance = 1000;
    credits.costs["get_txpool_backlog"] = c.backlog_cost;
    if (c.headers_cost)
      credits.costs["getblockheadersrange"] = c.headers_cost;
    daemon_standin::scenario script;
    script.set_credits(credits);
    fee_rig r(in_force({8, 15}), 0, zazorededa::MAINNET, std::move(script));
    r.state->block_weight_limit = 20000;
    r.wallet_chain(10);
    r.script().add_method_reply("get_fee_estimate", fee_estimate(1000, {1000, 2000, 3000, 4000}));
    r.script().add_method_reply("get_txpool_backlog", backlog_reply(pool));
    r.script().add_method_reply("getblockheadersrange", headers_reply(std::vector<std::uint64_t>(10, 0)));
    const auto run = [&] {
      if (c.headers_cost)
        EXPECT_EQ(1u, r.engine->adjust_priority(0));
      else
        EXPECT_EQ((backlog_t{{0, 0}}), r.engine->estimate_backlog({{1, 1}}));
    };
    // The first run learns the balance and fills the answers' cache.
    run();
    const tools::rpc_payment_state_t before = r.engine->get_rpc_payment_state();
    run();
    const tools::rpc_payment_state_t& after = r.engine->get_rpc_payment_state();
    EXPECT_EQ(c.expected_spent, after.expected_credits_spent - before.expected_credits_spent);
    EXPECT_EQ(c.discrepancy, after.discrepancy - before.discrepancy);
    EXPECT_EQ(before.credits - c.backlog_cost - c.headers_cost, after.credits);
  }
}
