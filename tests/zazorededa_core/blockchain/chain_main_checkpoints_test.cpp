// The stored chain against checkpoint tables: enforced (the chain is cut back below a
// failed checkpoint, never below the genesis block) or only warned about, tables from a
// checkpoint file the test writes and from DNS records that NSD serves on loopback for
// the chain's own network.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "chain_main_support.h"
#include "checkpoints/checkpoints.h"
#include "dns_resolver_testing.h"
#include "dns_test_server.h"

using namespace zazorededa;
using namespace main_chain_test;

namespace {

const char* const ROLLING_BACK = "blockchain|ERROR|Local blockchain failed to pass a checkpoint, rolling back!";
const char* const WARNING_ONLY =
  "blockchain|ERROR|WARNING: local blockchain failed to pass a PellarPulse checkpoint, and you could be on a fork. "
  "You should either sync up from scratch, OR download a fresh blockchain bootstrap, OR enable checkpoint enforcing "
  "with the --enforce-dns-checkpointing command-line option";

std::string hex_of(const crypto::hash& h)
{
  return orvik::to_hex::string(orvik::as_byte_span(h));
}

const std::string WRONG = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

// The tables a rollback touches; the pool and alternative-block tables are left out, and
// so is hf_versions: the store keeps a popped height's version record until a new block
// at that height overwrites it.
const char* const CHAIN_TABLES[] = {"blocks", "block_info", "block_heights", "txs", "tx_indices", "tx_outputs",
                                    "output_txs", "output_amounts"};

struct checkpoint_chain : ::testing::Test
{
  main_env env;
  std::vector<std::string> dumps_at_1, dumps_at_3;

  std::vector<std::string> chain_dumps() const
  {
    std::vector<std::string> out;
    for (const char* t : CHAIN_TABLES)
      out.push_back(env.dump(t));
    return out;
  }
  // A chain of 8 blocks, with the tables' dumps at heights 1 and 3 kept.
  void grow(network_type net = FAKECHAIN, bool offline = true)
  {
    ASSERT_TRUE(env.open(net, net == FAKECHAIN, offline));
    dumps_at_1 = chain_dumps();
    env.mine_n(2);
    dumps_at_3 = chain_dumps();
    env.mine_n(5);
    ASSERT_EQ(8u, env.db->height());
  }
  std::string id(std::uint64_t h) const { return hex_of(env.db->get_block_hash_from_height(h)); }
  checkpoints table(const std::vector<std::pair<std::uint64_t, std::string>>& points) const
  {
    checkpoints cp;
    for (const auto& p : points)
      EXPECT_TRUE(cp.add_checkpoint(p.first, p.second));
    return cp;
  }
  std::string write_file(const std::vector<std::pair<std::uint64_t, std::string>>& points) const
  {
    const std::string path = env.dir.path + "/points.json";
    std::ofstream out(path);
    out << "{\"hashlines\": [";
    for (std::size_t i = 0; i < points.size(); ++i)
      out << (i ? ", " : "") << "{\"height\": " << points[i].first << ", \"hash\": \"" << points[i].second << "\"}";
    out << "]}";
    return path;
  }
};

TEST_F(checkpoint_chain, enforced_mismatch_cuts_the_chain_two_below_it)
{
  grow();
  const checkpoints cp = table({{2, id(2)}, {5, WRONG}, {6, WRONG}, {20, WRONG}});
  log_capture logs("blockchain:ERROR");
  env.chain().check_against_checkpoints(cp, true);
  // One rollback: after it the checkpoint at 6 lies above the chain, 20 always did.
  EXPECT_EQ(1u, logs.count(ROLLING_BACK)) << logs.text();
  EXPECT_EQ(3u, env.db->height());
  EXPECT_EQ(dumps_at_3, chain_dumps());
  const std::string check = env.schema_check();
  EXPECT_NE(std::string::npos, check.find("records ok: 3 blocks")) << check;
}

TEST_F(checkpoint_chain, without_enforcement_a_mismatch_is_only_a_warning)
{
  grow();
  const auto before = chain_dumps();
  const checkpoints cp = table({{2, id(2)}, {5, WRONG}, {6, WRONG}, {8, WRONG}});
  log_capture logs("blockchain:ERROR");
  env.chain().check_against_checkpoints(cp, false);
  EXPECT_EQ(2u, logs.count(WARNING_ONLY)) << logs.text();
  EXPECT_EQ(0u, logs.count("rolling back"));
  EXPECT_EQ(8u, env.db->height());
  EXPECT_EQ(before, chain_dumps());
}

TEST_F(checkpoint_chain, matching_points_and_points_above_the_top_change_nothing)
{
  grow();
  const auto before = chain_dumps();
  log_capture logs("blockchain:ERROR");
  env.chain().check_against_checkpoints(table({{0, id(0)}, {3, id(3)}, {7, id(7)}, {8, WRONG}, {100, WRONG}}), true);
  EXPECT_EQ("", logs.text());
  EXPECT_EQ(before, chain_dumps());
}

TEST_F(checkpoint_chain, a_failed_checkpoint_at_height_one_or_zero_keeps_the_genesis_block)
{
  // Two below height 1 or 0 would wrap to a count no chain reaches, and nothing would be
  // undone after the rollback line: the chain goes back to its genesis block instead.
  for (const std::uint64_t h : {1u, 0u})
  {
    main_env fresh;
    ASSERT_TRUE(fresh.open());
    const auto at_1 = [&fresh] {
      std::vector<std::string> out;
      for (const char* t : CHAIN_TABLES)
        out.push_back(fresh.dump(t));
      return out;
    }();
    fresh.mine_n(4);
    checkpoints cp;
    ASSERT_TRUE(cp.add_checkpoint(h, WRONG));
    log_capture logs("blockchain:ERROR");
    fresh.chain().check_against_checkpoints(cp, true);
    EXPECT_EQ(1u, fresh.db->height()) << "checkpoint at " << h << "\n" << logs.text();
    if (h == 0)
    {
      EXPECT_TRUE(logs.has("failed to pass the checkpoint of its genesis block")) << logs.text();
      EXPECT_FALSE(logs.has(ROLLING_BACK));
    }
    else
      EXPECT_TRUE(logs.has(ROLLING_BACK));
    std::vector<std::string> now;
    for (const char* t : CHAIN_TABLES)
      now.push_back(fresh.dump(t));
    if (h == 1)
    {
      EXPECT_EQ(at_1, now);
    }
  }
}

TEST_F(checkpoint_chain, the_checkpoint_file_is_enforced_whatever_the_dns_setting)
{
  grow();
  for (const bool enforce_dns : {false, true})
  {
    env.chain().set_enforce_dns_checkpoints(enforce_dns);
    // A file with nothing new keeps the chain.
    EXPECT_TRUE(env.chain().update_checkpoints(write_file({{2, id(2)}}), false));
    EXPECT_EQ(8u, env.db->height());
  }
  log_capture logs("blockchain:ERROR");
  EXPECT_TRUE(env.chain().update_checkpoints(write_file({{2, id(2)}, {5, WRONG}}), false));
  EXPECT_EQ(1u, logs.count(ROLLING_BACK));
  EXPECT_EQ(3u, env.db->height());
  EXPECT_EQ(dumps_at_3, chain_dumps());
  EXPECT_EQ(1u, env.chain().get_checkpoints().get_points().count(5));

  // A broken file fails the call and leaves the chain alone.
  const std::string broken = env.dir.path + "/broken.json";
  std::ofstream(broken) << "{\"hashlines\": [{\"height\": 1, ";
  EXPECT_FALSE(env.chain().update_checkpoints(broken, false));
  EXPECT_EQ(3u, env.db->height());
}

// Checkpoint hosts of the test and main networks, each host a signed zone of its own.
class dns_checkpoint_chain : public checkpoint_chain
{
protected:
  static std::unique_ptr<dns_test::server> s_server;

  static void serve(const std::vector<std::string>& testnet, const std::vector<std::string>& mainnet)
  {
    std::vector<dns_test::zone> zones;
    for (const auto& host : checkpoints::dns_hosts(TESTNET))
    {
      dns_test::zone z{host, true, {}, {}};
      for (const auto& t : testnet)
        z.records.push_back("@ IN TXT \"" + t + "\"");
      zones.push_back(z);
    }
    for (const auto& host : checkpoints::dns_hosts(MAINNET))
    {
      dns_test::zone z{host, true, {}, {}};
      for (const auto& t : mainnet)
        z.records.push_back("@ IN TXT \"" + t + "\"");
      zones.push_back(z);
    }
    s_server.reset();
    s_server = std::make_unique<dns_test::server>("127.0.0.1", 0, zones);
    ASSERT_TRUE(s_server->ready());
    tools::dns_resolver_testing::use_as_shared({s_server->forwarder()}, s_server->ds());
  }
  static void TearDownTestSuite() { s_server.reset(); }
};
std::unique_ptr<dns_test::server> dns_checkpoint_chain::s_server;

TEST_F(dns_checkpoint_chain, enforced_dns_checkpoints_of_the_chains_own_network)
{
  grow(TESTNET, false);
  // The test network's hosts pin height 5 to another block; the main network's hosts
  // agree with the chain. A chain on the test network must follow its own hosts.
  serve({"2:" + id(2), "5:" + WRONG}, {"2:" + id(2), "5:" + id(5)});
  env.chain().set_enforce_dns_checkpoints(true);
  log_capture logs("blockchain:ERROR");
  EXPECT_TRUE(env.chain().update_checkpoints(write_file({}), true));
  EXPECT_EQ(1u, logs.count(ROLLING_BACK)) << logs.text();
  EXPECT_EQ(3u, env.db->height());
  EXPECT_EQ(1u, env.chain().get_checkpoints().get_points().count(5)) << "merged into the table";
}

TEST_F(dns_checkpoint_chain, unenforced_dns_checkpoints_warn_and_stay_out_of_the_table)
{
  grow(TESTNET, false);
  serve({"5:" + WRONG}, {"5:" + id(5)});
  const auto before = chain_dumps();
  log_capture logs("blockchain:ERROR");
  EXPECT_TRUE(env.chain().update_checkpoints(write_file({{2, id(2)}}), true));
  EXPECT_EQ(1u, logs.count(WARNING_ONLY)) << logs.text();
  EXPECT_EQ(8u, env.db->height());
  EXPECT_EQ(before, chain_dumps());
  EXPECT_EQ(0u, env.chain().get_checkpoints().get_points().count(5));

  // DNS points that conflict with the table are not used at all.
  logs.clear();
  EXPECT_TRUE(env.chain().update_checkpoints(write_file({{5, id(5)}}), true));
  EXPECT_EQ(1u, logs.count("One or more checkpoints fetched from DNS conflicted with existing checkpoints!"));
  EXPECT_EQ(0u, logs.count(WARNING_ONLY));
  EXPECT_EQ(8u, env.db->height());
}

TEST_F(dns_checkpoint_chain, offline_the_dns_is_not_asked)
{
  grow(TESTNET, true);
  serve({"5:" + WRONG}, {"5:" + WRONG});
  for (const bool enforce : {false, true})
  {
    env.chain().set_enforce_dns_checkpoints(enforce);
    log_capture logs("blockchain:ERROR,net.dns:DEBUG");
    EXPECT_TRUE(env.chain().update_checkpoints(write_file({}), true));
    EXPECT_EQ(0u, logs.count(WARNING_ONLY));
    EXPECT_EQ(0u, logs.count("rolling back"));
    EXPECT_EQ(8u, env.db->height());
  }
}

TEST(checkpoint_store_failure, the_comparisons_batch_does_not_outlive_a_store_failure)
{
  main_env env;
  env.wrap = true;
  ASSERT_TRUE(env.open());
  env.mine_n(3);
  checkpoints cp;
  ASSERT_TRUE(cp.add_checkpoint(2, WRONG));
  env.counted->before_call = [](const std::string& op) {
    if (op == "get_block_hash_from_height")
      throw std::runtime_error("read refused by the test");
  };
  EXPECT_THROW(env.chain().check_against_checkpoints(cp, true), std::runtime_error);
  env.counted->before_call = nullptr;
  // No batch is left open: a new one starts, and the chain is as it was.
  ASSERT_TRUE(env.db->batch_start(0, 0));
  env.db->batch_stop();
  EXPECT_EQ(4u, env.db->height());
  env.mine();
  EXPECT_EQ(5u, env.db->height());
}

} // namespace
