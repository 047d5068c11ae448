// Checkpoint refresh on the chain clock (the file and DNS from NSD on loopback), the
// sync batch size, the emission sum and the block and fork queries over a real store.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>

#include "core_test_support.h"
#include "dns_resolver_testing.h"
#include "dns_test_server.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace zazorededa;
using namespace core_test;

namespace {

const std::string H1(64, '1'), H2(64, '2'), H3(64, '3'), H5(64, '5');

std::string checkpoint_file(const std::vector<std::pair<std::uint64_t, std::string>>& points)
{
  std::string j = "{\"hashlines\": [";
  for (std::size_t i = 0; i < points.size(); ++i)
    j += std::string(i ? ", " : "") + "{\"height\": " + std::to_string(points[i].first) + ", \"hash\": \"" +
         points[i].second + "\"}";
  return j + "]}";
}

std::atomic<int> sigterms{0};
void count_sigterm(int) { ++sigterms; }

class core_checkpoints : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    std::vector<dns_test::zone> zones;
    for (const auto& host : checkpoints::dns_hosts(MAINNET))
      zones.push_back(dns_test::zone{host, true, {"@ IN TXT \"500:" + H5 + "\""}, {}});
    s_server = std::make_unique<dns_test::server>("127.0.0.1", 0, zones);
    ASSERT_TRUE(s_server->ready());
    tools::dns_resolver_testing::use_as_shared({s_server->forwarder()}, s_server->ds());
  }
  static void TearDownTestSuite() { s_server.reset(); }
  static std::unique_ptr<dns_test::server> s_server;

  store_test::temp_dir dir;
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  std::unique_ptr<core> c;

  // A main-network node over a new store; its start reads the file once, at second 0.
  void start(const std::string& first_file, std::vector<std::string> more = {})
  {
    clock->set_wall_us(1800000000ull * 1000000);
    write_file(file(), first_file);
    c = std::make_unique<core>(nullptr, clock);
    std::vector<std::string> args = {"--data-dir", dir.path, "--check-updates", "disabled"};
    args.insert(args.end(), more.begin(), more.end());
    ASSERT_TRUE(c->init(parse(args), nullptr, nullptr, true));
    ASSERT_EQ(MAINNET, c->get_nettype());
    ASSERT_EQ(dir.path + "/checkpoints.json", c->get_checkpoints_file_path());
  }
  void TearDown() override
  {
    if (c)
      c->deinit();
  }
  void at(std::uint64_t seconds_after_start) { clock->set_wall_us((1800000000ull + seconds_after_start) * 1000000); }
  std::string file() const { return dir.path + "/checkpoints.json"; }
};
std::unique_ptr<dns_test::server> core_checkpoints::s_server;

struct read_counts
{
  std::size_t file, dns;
};

read_counts counts(const log_capture& cap)
{
  return {cap.count("checkpoints|INFO|Adding checkpoints from blockchain hashfile"),
          cap.count("matching records from")};
}

TEST_F(core_checkpoints, file_every_600_seconds)
{
  log_capture cap("checkpoints:INFO,net.dns:DEBUG");
  start(checkpoint_file({{1000, H1}}));
  EXPECT_EQ(1u, counts(cap).file);
  EXPECT_EQ(0u, counts(cap).dns);
  EXPECT_EQ(1u, c->get_checkpoints().get_points().count(1000));

  write_file(file(), checkpoint_file({{1000, H1}, {2000, H2}}));
  at(599);
  ASSERT_TRUE(c->update_checkpoints(true));
  EXPECT_EQ(1u, counts(cap).file);
  EXPECT_EQ(0u, c->get_checkpoints().get_points().count(2000));
  at(600);
  ASSERT_TRUE(c->update_checkpoints(true));
  EXPECT_EQ(2u, counts(cap).file);
  EXPECT_EQ(1u, c->get_checkpoints().get_points().count(2000));
}

TEST_F(core_checkpoints, a_failed_update_does_not_stop_later_ones)
{
  log_capture cap("checkpoints:INFO,net.dns:DEBUG");
  start(checkpoint_file({{1000, H1}}));
  EXPECT_EQ(1u, counts(cap).file);

  // The manager's update throws: its store refuses the batch the checkpoint check opens.
  BlockchainDB& store = c->get_blockchain_manager().get_db();
  write_file(file(), checkpoint_file({{1000, H1}, {2000, H2}}));
  at(600);
  store.set_batch_transactions(false);
  EXPECT_THROW(c->update_checkpoints(true), std::exception);
  store.set_batch_transactions(true);
  EXPECT_EQ(2u, counts(cap).file);

  // The next call updates again instead of finding an update still running.
  ASSERT_TRUE(c->update_checkpoints(true));
  EXPECT_EQ(3u, counts(cap).file);
  EXPECT_EQ(1u, c->get_checkpoints().get_points().count(2000));
}

TEST_F(core_checkpoints, dns_every_3600_seconds)
{
  log_capture cap("checkpoints:INFO,net.dns:DEBUG");
  // Enforced DNS checkpoints: the start reads DNS too (both times start at 0).
  start(checkpoint_file({{1000, H1}}), {"--enforce-dns-checkpointing"});
  EXPECT_EQ(1u, counts(cap).file);
  EXPECT_EQ(1u, counts(cap).dns);
  EXPECT_EQ(1u, c->get_checkpoints().get_points().count(500));

  at(600);
  ASSERT_TRUE(c->update_checkpoints(true));
  EXPECT_EQ(2u, counts(cap).file);
  at(3599);
  ASSERT_TRUE(c->update_checkpoints(false)); // 2999 s after the file: the file only
  EXPECT_EQ(3u, counts(cap).file);
  EXPECT_EQ(1u, counts(cap).dns);
  at(3600);
  ASSERT_TRUE(c->update_checkpoints(false)); // DNS again, and the file with it
  EXPECT_EQ(4u, counts(cap).file);
  EXPECT_EQ(2u, counts(cap).dns);
}

TEST_F(core_checkpoints, conflict_asks_the_process_to_stop)
{
  sigterms = 0;
  struct sigaction sa = {}, old = {};
  sa.sa_handler = count_sigterm;
  ::sigaction(SIGTERM, &sa, &old);
  // Enforced DNS checkpoints name height 500 with another hash than the file does.
  clock->set_wall_us(1800000000ull * 1000000);
  write_file(file(), checkpoint_file({{500, H3}}));
  c = std::make_unique<core>(nullptr, clock);
  log_capture cap("cn:ERROR");
  EXPECT_FALSE(c->init(parse({"--data-dir", dir.path, "--check-updates", "disabled", "--enforce-dns-checkpointing"}),
                       nullptr, nullptr, true));
  ::sigaction(SIGTERM, &old, nullptr);
  EXPECT_EQ(1, sigterms.load());
  EXPECT_EQ(1u, cap.count(
                  "cn|ERROR|One or more checkpoints loaded from json or dns conflicted with existing checkpoints."));
}

TEST(core_checkpoints_off, other_networks_and_disabled_do_nothing)
{
  store_test::temp_dir dir;
  write_file(dir.path + "/checkpoints.json", checkpoint_file({{1000, H1}}));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--data-dir", dir.path, "--testnet"},
        std::vector<std::string>{"--data-dir", dir.path, "--stagenet"},
        std::vector<std::string>{"--data-dir", dir.path, "--disable-dns-checkpoints"}})
  {
    core c(nullptr);
    ASSERT_TRUE(c.handle_command_line(parse(args)));
    log_capture cap("checkpoints:INFO,net.dns:DEBUG");
    EXPECT_TRUE(c.update_checkpoints(false));
    EXPECT_TRUE(cap.lines().empty()) << cap.text();
    EXPECT_EQ(0u, c.get_checkpoints().get_points().count(1000));
  }
}

// Runs only in the entries that set the expected largest batch; the sizes are fixed
// once per process.
TEST(core_sync_size, per_process_limits)
{
  const char* expected_max = std::getenv("TAVREL_EXPECTED_SYNC_MAX");
  ASSERT_NE(expected_max, nullptr) << "TAVREL_EXPECTED_SYNC_MAX unset: run through the test_node_core_sync_size_* entries";
  const std::size_t max = std::size_t(std::atoll(expected_max));
  log_capture cap("cn:WARNING");
  core c(nullptr);
  ASSERT_TRUE(c.handle_command_line(parse({"--data-dir", "/x"}))); // mainnet fixes the quick height
  EXPECT_EQ(std::min<std::size_t>(100, max), c.get_block_sync_size(0));
  EXPECT_EQ(std::min<std::size_t>(100, max), c.get_block_sync_size(1220515));
  EXPECT_EQ(std::min<std::size_t>(20, max), c.get_block_sync_size(1220516));
  EXPECT_EQ(std::min<std::size_t>(20, max), c.get_block_sync_size(5000000));
  EXPECT_EQ(max < 100 ? 1u : 0u, cap.count("cn|WARNING|Clamping block sync size to " + std::to_string(max)));

  // A configured size above the limit: the limit, with at most the one warning.
  chain_store_env env;
  env.write_chain(1);
  started_core big(env, {"--block-sync-size", "5000"});
  EXPECT_EQ(max, big->get_block_sync_size(0));
  EXPECT_EQ(max, big->get_block_sync_size(10));
  EXPECT_EQ(1u, cap.count("Clamping block sync size to "));
}

// 81 blocks of real coinbases after the genesis, one spend with each fee at heights 82 and
// 83, two blocks more: 86 in all. The spends, in block order.
std::vector<test_chain::signed_transaction> write_two_spends(chain_store_env& env, std::uint64_t fee1,
                                                             std::uint64_t fee2)
{
  env.write_chain(81, true);
  auto& txs = env.builder.txs();
  auto in = txs.spendable(env.miner, env.builder.chain().size(), test_chain::tx_builder::kind::ringct);
  if (in.size() < 2)
    throw std::runtime_error("nothing to spend");
  std::vector<test_chain::signed_transaction> spends;
  for (const std::uint64_t fee : {fee1, fee2})
  {
    test_chain::block_contents one;
    one.real_txs = {txs.build_rct({in[spends.size()]}, {{txs.account(env.other).address(), 1000000}}, fee)};
    spends.push_back(one.real_txs[0]);
    env.write_blocks(1, one);
  }
  env.write_blocks(2, {});
  return spends;
}

TEST(core_queries, coinbase_sum_over_the_store)
{
  chain_store_env env;
  const std::uint64_t fee1 = 123456789, fee2 = 987654321;
  write_two_spends(env, fee1, fee2);
  started_core c(env);
  const auto& chain = env.builder.chain();
  ASSERT_EQ(86u, c->get_current_blockchain_height());

  struct row
  {
    std::uint64_t start;
    std::size_t count;
    std::uint64_t fees;
  };
  for (const row& r : std::vector<row>{{0, 86, fee1 + fee2}, {82, 1, fee1}, {82, 2, fee1 + fee2}, {1, 80, 0},
                                       {84, 2, 0}, {0, 1, 0}})
  {
    SCOPED_TRACE(std::to_string(r.start) + "+" + std::to_string(r.count));
    const auto sums = c->get_coinbase_tx_sum(r.start, r.count);
    const std::uint64_t before = r.start == 0 ? 0 : chain[r.start - 1].coins_generated;
    const std::uint64_t emission = chain[r.start + r.count - 1].coins_generated - before;
    EXPECT_TRUE(sums.first == emission);
    EXPECT_TRUE(sums.second == r.fees);
  }
  const auto none = c->get_coinbase_tx_sum(10, 0);
  EXPECT_TRUE(none.first == 0 && none.second == 0);
}

TEST(core_queries, coinbase_sum_refuses_a_missing_transaction)
{
  chain_store_env env;
  env.write_chain(81, true);
  auto& txs = env.builder.txs();
  auto in = txs.spendable(env.miner, env.builder.chain().size(), test_chain::tx_builder::kind::ringct);
  test_chain::block_contents one;
  one.real_txs = {txs.build_rct({in.at(0)}, {{txs.account(env.other).address(), 1000000}}, 5000)};
  const crypto::hash lost = one.real_txs[0].hash;
  env.write_blocks(1, one); // height 82
  {
    DeradizeraRADI store(true);
    store.open(env.store_folder(), STORE_OPEN_FAST);
    db_wtxn_guard guard(&store);
    store.remove_transaction(lost);
  }
  started_core c(env);
  try
  {
    c->get_coinbase_tx_sum(80, 3);
    ADD_FAILURE() << "no exception";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("height 82")) << e.what();
  }
  // Blocks without it still sum.
  EXPECT_NO_THROW(c->get_coinbase_tx_sum(80, 2));
}

// Blocks by height and by id, and transactions parsed and split, through the core, judged
// by the blocks and signed transactions the builder wrote and the blob's own parts.
TEST(core_queries, blocks_and_transactions_through_the_core)
{
  chain_store_env env;
  const auto spends = write_two_spends(env, 5000, 7000);
  const test_chain::signed_transaction& first = spends[0];
  const test_chain::signed_transaction& second = spends[1];
  started_core c(env);
  const auto& chain = env.builder.chain();
  ASSERT_EQ(86u, c->get_current_blockchain_height());
  crypto::hash unknown{};
  unknown.data[0] = 0x42;

  // Parsed blocks are appended after what the list held; a range past the top changes nothing.
  std::vector<block> blocks(1);
  ASSERT_TRUE(c->get_blocks(80, 4, blocks));
  ASSERT_EQ(5u, blocks.size());
  EXPECT_TRUE(blocks[0].tx_hashes.empty() && blocks[0].nonce == 0);
  for (std::size_t i = 1; i < blocks.size(); ++i)
    EXPECT_EQ(chain[79 + i].hash, get_block_hash(blocks[i])) << i;
  EXPECT_FALSE(c->get_blocks(86, 1, blocks));
  EXPECT_EQ(5u, blocks.size());
  ASSERT_TRUE(c->get_blocks(84, 10, blocks));
  EXPECT_EQ(7u, blocks.size());

  std::vector<std::pair<blobdata, block>> pairs;
  ASSERT_TRUE(c->get_blocks(82, 2, pairs));
  ASSERT_EQ(2u, pairs.size());
  EXPECT_EQ(chain[82].blob, pairs[0].first);
  EXPECT_EQ(chain[83].blob, pairs[1].first);
  EXPECT_EQ(chain[83].hash, get_block_hash(pairs[1].second));
  std::vector<std::pair<blobdata, block>> with_txs;
  std::vector<blobdata> tx_blobs;
  ASSERT_TRUE(c->get_blocks(81, 3, with_txs, tx_blobs));
  EXPECT_EQ(3u, with_txs.size());
  EXPECT_EQ((std::vector<blobdata>{first.blob, second.blob}), tx_blobs);
  EXPECT_FALSE(c->get_blocks(90, 1, with_txs, tx_blobs));

  // A peer's request by id: found blocks with their transactions, the rest missed.
  NOTIFY_REQUEST_GET_OBJECTS::request ask;
  ask.blocks = {chain[82].hash, unknown, chain[0].hash};
  NOTIFY_RESPONSE_GET_OBJECTS::request answer;
  zazorededa_connection_context peer;
  ASSERT_TRUE(c->handle_get_objects(ask, answer, peer));
  ASSERT_EQ(2u, answer.blocks.size());
  EXPECT_EQ(chain[82].blob, answer.blocks[0].block);
  ASSERT_EQ(1u, answer.blocks[0].txs.size());
  EXPECT_EQ(first.blob, answer.blocks[0].txs[0].blob);
  EXPECT_EQ(chain[0].blob, answer.blocks[1].block);
  EXPECT_TRUE(answer.blocks[1].txs.empty());
  EXPECT_EQ(std::vector<crypto::hash>{unknown}, answer.missed_ids);
  EXPECT_EQ(86u, answer.current_blockchain_height);

  // Parsed transactions, whole and pruned.
  std::vector<transaction> parsed;
  std::vector<crypto::hash> missed;
  ASSERT_TRUE(c->get_transactions({first.hash, unknown, second.hash}, parsed, missed));
  ASSERT_EQ(2u, parsed.size());
  EXPECT_EQ(first.hash, get_transaction_hash(parsed[0]));
  EXPECT_EQ(second.hash, get_transaction_hash(parsed[1]));
  EXPECT_EQ(std::vector<crypto::hash>{unknown}, missed);
  std::vector<transaction> pruned;
  missed.clear();
  ASSERT_TRUE(c->get_transactions({second.hash}, pruned, missed, true));
  ASSERT_EQ(1u, pruned.size());
  EXPECT_TRUE(missed.empty());
  EXPECT_EQ(7000u, get_tx_fee(pruned[0]));
  EXPECT_EQ(get_transaction_prefix_hash(second.tx), get_transaction_prefix_hash(pruned[0]));

  // Split: the blob cut where its prunable part starts, and that part's Keccak.
  std::vector<std::tuple<crypto::hash, blobdata, crypto::hash, blobdata>> split;
  missed.clear();
  ASSERT_TRUE(c->get_split_transactions_blobs({unknown, first.hash}, split, missed));
  EXPECT_EQ(std::vector<crypto::hash>{unknown}, missed);
  ASSERT_EQ(1u, split.size());
  transaction whole;
  ASSERT_TRUE(parse_and_validate_tx_from_blob(first.blob, whole));
  const std::size_t cut = whole.unprunable_size;
  ASSERT_GT(cut, 0u);
  ASSERT_LT(cut, first.blob.size());
  crypto::hash prunable_hash;
  crypto::cn_fast_hash(first.blob.data() + cut, first.blob.size() - cut, prunable_hash);
  EXPECT_EQ(first.hash, std::get<0>(split[0]));
  EXPECT_EQ(first.blob.substr(0, cut), std::get<1>(split[0]));
  EXPECT_EQ(prunable_hash, std::get<2>(split[0]));
  EXPECT_EQ(first.blob.substr(cut), std::get<3>(split[0]));
}

TEST(core_queries, top_blocks_and_forks)
{
  chain_store_env env;
  env.write_chain(0);
  started_core c(env);
  std::uint64_t height = 99;
  crypto::hash top{};
  c->get_blockchain_top(height, top);
  EXPECT_EQ(0u, height);
  EXPECT_EQ(env.builder.chain()[0].hash, top);
  EXPECT_EQ(top, c->get_tail_id());
  EXPECT_EQ(top, c->get_block_id_by_height(0));
  EXPECT_TRUE(c->have_block(top));
  block b;
  EXPECT_TRUE(c->get_block_by_hash(top, b));
  EXPECT_EQ(top, get_block_hash(b));
  EXPECT_TRUE(c->get_block_cumulative_difficulty(0) == env.builder.chain()[0].cumulative_difficulty);
  for (std::uint64_t h : {0ull, 1ull, 1000000ull})
    EXPECT_FALSE(c->is_within_compiled_block_hash_area(h));
  EXPECT_EQ(0u, c->get_alternative_blocks_count());
  EXPECT_EQ(16, c->get_ideal_hard_fork_version());
  EXPECT_EQ(1, c->get_ideal_hard_fork_version(0));
  EXPECT_EQ(16, c->get_ideal_hard_fork_version(1));
  EXPECT_EQ(1, c->get_hard_fork_version(0));
  EXPECT_EQ(1u, c->get_earliest_ideal_height_for_version(16));
  EXPECT_EQ(0u, c->get_blockchain_pruning_seed());
  EXPECT_EQ(1u, c->get_blockchain_total_transactions());
}

} // namespace
