// The fee, ring-size and priority rules against the real test node: its fork answers, fee
// levels, pool backlog and block headers, read by a wallet refreshed from its chain. The
// expected figures are the node's own answers, asked here directly.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "../support/refresh_support.h"

using namespace refresh_test;

namespace
{
const orvik::net_utils::ssl_support_t plain_fee_rules_node = orvik::net_utils::ssl_support_t::disabled;
constexpr std::chrono::milliseconds node_timeout{120000};

// One node with 40 blocks mined to a wallet refreshed from it, shared by the cases: the
// rules that count 30 blocks late (fork 4 and fork 15 fees) are in force from height 31.
struct idle_node
{
  test_node node;
  std::unique_ptr<tools::vivero2> wallet = engine_test::make_engine();
  http::http_simple_client client;

  idle_node()
  {
    test_view::create_new(*wallet);
    node.mine(40, zazorededa::get_account_address_as_str(zazorededa::MAINNET, false,
                                                         wallet->get_account().get_keys().m_account_address));
    if (!wallet->init(node.address(), boost::none, "", 0, true, plain_fee_rules_node))
      throw std::runtime_error("init failed");
    wallet->refresh(true);
    const std::string address = node.address();
    client.set_server("127.0.0.1", address.substr(address.rfind(':') + 1), boost::none, plain_fee_rules_node);
  }

  zazorededa::COMMAND_RPC_GET_BASE_FEE_ESTIMATE::response fee_estimate()
  {
    zazorededa::COMMAND_RPC_GET_BASE_FEE_ESTIMATE::request req{};
    zazorededa::COMMAND_RPC_GET_BASE_FEE_ESTIMATE::response res{};
    req.grace_blocks = 10;
    if (!orvik::net_utils::invoke_http_json_rpc("/json_rpc", "get_fee_estimate", req, res, client, node_timeout) ||
        res.status != "OK")
      throw std::runtime_error("get_fee_estimate failed");
    return res;
  }
  std::vector<zazorededa::tx_backlog_entry> backlog()
  {
    zazorededa::COMMAND_RPC_GET_TRANSACTION_POOL_BACKLOG::request req{};
    zazorededa::COMMAND_RPC_GET_TRANSACTION_POOL_BACKLOG::response res{};
    if (!orvik::net_utils::invoke_http_json_rpc("/json_rpc", "get_txpool_backlog", req, res, client, node_timeout) ||
        res.status != "OK")
      throw std::runtime_error("get_txpool_backlog failed");
    return res.backlog;
  }
  std::uint64_t block_weight_limit()
  {
    zazorededa::COMMAND_RPC_GET_INFO::request req{};
    zazorededa::COMMAND_RPC_GET_INFO::response res{};
    if (!orvik::net_utils::invoke_http_json("/get_info", req, res, client, node_timeout) || res.status != "OK")
      throw std::runtime_error("get_info failed");
    return res.block_weight_limit;
  }
};

idle_node& shared_node()
{
  static idle_node node;
  return node;
}
} // namespace

TEST(fee_rules_node, the_wallet_holds_the_nodes_chain)
{
  idle_node& n = shared_node();
  EXPECT_EQ(41u, n.node.height()); // the genesis block and 40 mined
  EXPECT_EQ(n.node.height(), test_view::chain(*n.wallet).size());
}

TEST(fee_rules_node, fee_levels_by_priority)
{
  idle_node& n = shared_node();
  const auto answer = n.fee_estimate();
  ASSERT_EQ(4u, answer.fees.size());
  // The node runs fork 16 rules from height 1: the 2021 levels, per byte.
  const std::pair<std::uint32_t, std::size_t> rows[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {9, 3}};
  for (const auto& c : rows)
  {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(answer.fees[c.second], n.wallet->get_base_fee(c.first));
  }
  EXPECT_EQ(answer.fee, n.wallet->get_dynamic_base_fee_estimate());
  EXPECT_EQ(answer.fee, n.wallet->get_base_fee());
  EXPECT_EQ(answer.quantization_mask, n.wallet->get_fee_quantization_mask());
  EXPECT_EQ(3, n.wallet->get_fee_algorithm());
}

TEST(fee_rules_node, ring_sizes_and_limits_of_the_nodes_forks)
{
  idle_node& n = shared_node();
  EXPECT_EQ(16u, n.wallet->get_min_ring_size());
  EXPECT_EQ(16u, n.wallet->get_max_ring_size());
  EXPECT_EQ(15u, n.wallet->adjust_mixin(0));
  EXPECT_EQ(15u, n.wallet->adjust_mixin(100));
  EXPECT_EQ(149400u, n.wallet->get_upper_transaction_weight_limit());
  // 1 input, ring 16, 2 outputs, 44 bytes of extra, the rules of fork 15 on: 1536.
  EXPECT_EQ(std::make_pair(std::uint64_t(1536), std::uint64_t(1536)),
            n.wallet->estimate_tx_size_and_weight(true, 1, 0, 1, 44));
}

TEST(fee_rules_node, backlog_of_the_nodes_pool)
{
  idle_node& n = shared_node();
  const std::vector<std::pair<double, double>> levels = {{1, 1}, {1, 1e9}, {1e-9, 1e-9}};
  const auto entries = n.backlog();
  const std::uint64_t zone = n.block_weight_limit() / 2;
  ASSERT_GT(zone, 0u);
  // Each level by hand from the node's own entries and limit.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
  for (const auto& level : levels)
  {
    std::uint64_t low = 0, high = 0;
    for (const auto& e : entries)
    {
      if (e.weight == 0)
        continue;
      const double rate = double(e.fee) / double(e.weight);
      low += rate >= level.first ? e.weight : 0;
      high += rate >= level.second ? e.weight : 0;
    }
    expected.emplace_back(high / zone, low / zone);
  }
  EXPECT_EQ(expected, n.wallet->estimate_backlog(levels));
  // The idle node's pool is empty.
  EXPECT_EQ((std::vector<std::pair<std::uint64_t, std::uint64_t>>(3, {0, 0})), n.wallet->estimate_backlog(levels));
  const auto fee = n.fee_estimate().fees.front();
  EXPECT_EQ((std::vector<std::pair<std::uint64_t, std::uint64_t>>(1, {0, 0})),
            n.wallet->estimate_backlog(1500, 3000, {fee * 1500}));
}

TEST(fee_rules_node, low_priority_on_the_idle_node)
{
  idle_node& n = shared_node();
  n.wallet->m_default_priority = 0;
  n.wallet->m_auto_low_priority = true;
  log_capture log("wallet.vivero2:INFO");
  EXPECT_EQ(1u, n.wallet->adjust_priority(0));
  EXPECT_TRUE(log.has("We'll use the low priority because probably it's safe to do so.")) << log.text();
  EXPECT_TRUE(log.has("The last 10 blocks fill roughly 0% of the full reward zone.")) << log.text();
  EXPECT_EQ(4u, n.wallet->adjust_priority(4));
  n.wallet->m_auto_low_priority = false;
  EXPECT_EQ(0u, n.wallet->adjust_priority(0));
  n.wallet->m_auto_low_priority = true;
}
