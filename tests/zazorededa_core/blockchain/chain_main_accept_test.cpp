// Main-chain acceptance over a real LMDB store that init starts with the network's
// genesis block: mined blocks with and without pool transactions, the flag cases of a
// refused block, the once-per-process warning, and what the pool gets back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "chain_main_support.h"
#include "zazorededa_basic/genesis_block.h"
#include "zazorededa_basic/zazorededa_config.h"

using namespace zazorededa;
using namespace main_chain_test;

namespace {

std::string flags_of(const block_verification_context& b)
{
  std::string s;
  const std::pair<bool, const char*> all[] = {
    {b.m_added_to_main, "main"},   {b.m_verification_failed, "failed"}, {b.m_orphaned, "orphaned"},
    {b.m_known_block, "known"},    {b.m_partial_reward, "partial"},     {b.m_pow_failed, "pow"},
    {b.m_txs_missing, "missing"}};
  for (const auto& f : all)
    if (f.first)
      s += std::string(s.empty() ? "" : ",") + f.second;
  return s;
}

std::size_t dump_records(const std::string& dump)
{
  // mdb_dump writes each key and each value on a line of its own, indented by a space,
  // between the HEADER=END and DATA=END lines.
  const auto start = dump.find("HEADER=END\n");
  const auto end = dump.find("DATA=END");
  if (start == std::string::npos || end == std::string::npos)
    return 0;
  const std::string body = dump.substr(start + 11, end - start - 11);
  return std::size_t(std::count(body.begin(), body.end(), '\n')) / 2;
}

} // namespace

TEST(chain_main_accept, a_new_store_gets_its_genesis_and_takes_mined_blocks)
{
  main_env env;
  log_capture logs("blockchain:INFO,global:INFO");
  ASSERT_TRUE(env.open()) << logs.text();
  EXPECT_EQ(1u, logs.count("blockchain|INFO|Blockchain not loaded, generating genesis block."));
  ASSERT_EQ(1u, env.db->height());

  block genesis;
  const config_t& config = get_config(FAKECHAIN);
  ASSERT_TRUE(generate_genesis_block(genesis, config.GENESIS_TX, config.GENESIS_NONCE));
  EXPECT_EQ(get_block_hash(genesis), env.db->get_block_hash_from_height(0));
  EXPECT_EQ(1u, logs.count("+++++ BLOCK SUCCESSFULLY ADDED"));

  std::vector<std::uint64_t> notified;
  std::vector<crypto::hash> notified_ids;
  env.chain().add_block_notify([&](std::uint64_t h, orvik::span<const block> blocks) {
    notified.push_back(h);
    ASSERT_EQ(1u, blocks.size());
    notified_ids.push_back(get_block_hash(blocks[0]));
  });

  std::vector<std::pair<std::uint64_t, crypto::hash>> miner_calls;
  env.chain().add_miner_notify([&](std::uint8_t, std::uint64_t height, const crypto::hash& prev_id,
                                   const crypto::hash&, difficulty_type, std::uint64_t, std::uint64_t,
                                   const std::vector<tx_block_template_backlog_entry>&) {
    miner_calls.emplace_back(height, prev_id);
  });
  // The genesis block moved the fork version to 16 without a pool re-validation.
  EXPECT_EQ(0u, logs.count("Validating txpool for v"));
  EXPECT_EQ(16u, env.chain().get_hard_fork()->get_current_version());

  logs.clear();
  env.mine_n(3);
  EXPECT_EQ(4u, env.db->height());
  ASSERT_EQ(3u, miner_calls.size());
  for (std::uint64_t h = 1; h <= 3; ++h)
  {
    EXPECT_EQ(h + 1, miner_calls[h - 1].first);
    EXPECT_EQ(env.db->get_block_hash_from_height(h), miner_calls[h - 1].second);
  }
  EXPECT_EQ((std::vector<std::uint64_t>{1, 2, 3}), notified);
  for (std::uint64_t h = 1; h <= 3; ++h)
    EXPECT_EQ(env.db->get_block_hash_from_height(h), notified_ids[h - 1]);
  EXPECT_EQ(3u, logs.count("+++++ BLOCK SUCCESSFULLY ADDED"));
  EXPECT_TRUE(logs.has("HEIGHT 3, difficulty:\t1")) << logs.text();
  EXPECT_EQ(env.db->get_block_hash_from_height(3), env.chain().get_tail_id());

  // Cumulative difficulty grows by the fixed difficulty of 1 per block.
  EXPECT_EQ(difficulty_type(4), env.db->get_block_cumulative_difficulty(3));

  const std::string check = env.schema_check();
  EXPECT_NE(std::string::npos, check.find("schema ok")) << check;
  EXPECT_NE(std::string::npos, check.find("records ok")) << check;
  EXPECT_EQ(4u, dump_records(env.dump("blocks")));
  EXPECT_EQ(4u, dump_records(env.dump("block_info")));

  // The same store opened again keeps its chain and writes no second genesis block.
  env.close();
  logs.clear();
  ASSERT_TRUE(env.open());
  EXPECT_EQ(0u, logs.count("generating genesis block"));
  EXPECT_EQ(4u, env.db->height());
}

TEST(chain_main_accept, a_known_block_sets_only_known)
{
  main_env env;
  ASSERT_TRUE(env.open());
  const block b = env.make_block();
  block_verification_context first{};
  ASSERT_TRUE(env.offer(b, first));
  EXPECT_EQ("main", flags_of(first));

  const std::string before = env.dump("blocks");
  block_verification_context again{};
  log_capture logs("blockchain:TRACE");
  EXPECT_FALSE(env.offer(b, again));
  EXPECT_EQ("known", flags_of(again));
  EXPECT_TRUE(logs.has("block with id = <" + orvik::to_hex::string(orvik::as_byte_span(get_block_hash(b))) +
                       "> already exists"))
    << logs.text();
  EXPECT_EQ(before, env.dump("blocks"));

  // A block already marked invalid is known as well.
  const block c = env.make_block();
  blockchain_test_access::invalid(env.chain())[get_block_hash(c)] = Blockchain::block_extended_info{};
  block_verification_context invalid{};
  EXPECT_FALSE(env.offer(c, invalid));
  EXPECT_EQ("known", flags_of(invalid));
}

TEST(chain_main_accept, refusals_of_the_block_checks)
{
  main_env env;
  ASSERT_TRUE(env.open());
  env.mine_n(2);
  const std::string before = env.dump("blocks");
  const std::uint64_t height = env.db->height();

  struct refusal
  {
    const char* name;
    std::function<void(block&)> spoil;
    const char* flags;
    const char* line;
  };
  const refusal cases[] = {
    {"old version", [](block& b) { b.major_version = 1; b.minor_version = 1; }, "failed",
     "verify|ERROR|Block with id: <"},
    {"timestamp far ahead", [&env](block& b) { b.timestamp = env.clock->wall_seconds() + 7201; }, "failed",
     "has invalid timestamp: "},
    {"wrong unlock time", [](block& b) { b.miner_tx.unlock_time += 1; }, "failed", "failed to pass prevalidation"},
    {"miner pays one unit more", [](block& b) { b.miner_tx.vout[0].amount += 1; }, "failed",
     "has incorrect miner transaction"},
  };
  for (const refusal& r : cases)
  {
    block b = env.make_block();
    r.spoil(b);
    b.miner_tx.forget_cached_hashes();
    b.forget_cached_hashes();
    log_capture logs("verify:ERROR,blockchain:ERROR");
    block_verification_context bvc{};
    EXPECT_FALSE(env.offer(b, bvc)) << r.name;
    EXPECT_EQ(r.flags, flags_of(bvc)) << r.name;
    EXPECT_TRUE(logs.has(r.line)) << r.name << "\n" << logs.text();
    EXPECT_EQ(height, env.db->height()) << r.name;
  }
  EXPECT_EQ(before, env.dump("blocks"));

  // Timestamp 7200 s ahead still passes.
  block ahead = env.make_block();
  ahead.timestamp = env.clock->wall_seconds() + 7200;
  ahead.forget_cached_hashes();
  block_verification_context ok{};
  EXPECT_TRUE(env.offer(ahead, ok));
  EXPECT_EQ("main", flags_of(ok));
}

TEST(chain_main_accept, the_cached_proof_of_work_is_the_one_checked)
{
  main_env env;
  env.fixed_difficulty = 2;
  ASSERT_TRUE(env.open());
  crypto::hash all_ones, zero{};
  std::memset(all_ones.data, 0xff, sizeof(all_ones.data));

  // A block that meets difficulty 2, with a cached hash that meets nothing above 1.
  const block good = env.make_block();
  blockchain_test_access::pow_cache(env.chain())[get_block_hash(good)] = all_ones;
  log_capture logs("verify:ERROR");
  block_verification_context refused{};
  EXPECT_FALSE(env.offer(good, refused));
  EXPECT_EQ("failed,pow", flags_of(refused));
  EXPECT_TRUE(logs.has("does not have enough proof of work: <ffffffff")) << logs.text();
  EXPECT_TRUE(logs.has(", unexpected difficulty: 2"));
  blockchain_test_access::pow_cache(env.chain()).clear();
  block_verification_context accepted{};
  EXPECT_TRUE(env.offer(good, accepted));
  EXPECT_EQ("main", flags_of(accepted));

  // A block whose real hash misses difficulty 2, with a cached hash that meets it.
  block weak = env.make_block();
  for (;;)
  {
    crypto::hash real;
    get_block_longhash(&env.chain(), weak, real, env.db->height(), nullptr, 0);
    if (!check_hash(real, 2))
      break;
    ++weak.nonce;
    weak.forget_cached_hashes();
  }
  blockchain_test_access::pow_cache(env.chain())[get_block_hash(weak)] = zero;
  block_verification_context cached{};
  EXPECT_TRUE(env.offer(weak, cached));
  EXPECT_EQ("main", flags_of(cached));
}

TEST(chain_main_accept, the_future_version_warning_is_given_once_per_process)
{
  main_env env;
  ASSERT_TRUE(env.open());
  log_capture logs("global:WARNING,verify:ERROR");
  for (int i = 0; i < 3; ++i)
  {
    block b = env.make_block();
    b.major_version = 200;
    b.minor_version = 200;
    b.forget_cached_hashes();
    block_verification_context bvc{};
    EXPECT_FALSE(env.offer(b, bvc));
    EXPECT_EQ("failed", flags_of(bvc));
  }
  EXPECT_EQ(1u, logs.count("A block was seen on the network with a version higher than the last"));
  EXPECT_EQ(2u, logs.count("global|WARNING|" + std::string(70, '*')));
  EXPECT_EQ(1u, logs.count("update may be required to sync further. Try running: update check"));
  // The block still went on to the version check.
  EXPECT_EQ(3u, logs.count("has old version: 200"));
}

TEST(chain_main_accept, native_batch_that_failed_skips_further_blocks_without_flags)
{
  main_env env;
  ASSERT_TRUE(env.open());
  blockchain_test_access::native_batch(env.chain()) = true;
  blockchain_test_access::batch_ok(env.chain()) = false;
  block_verification_context bvc{};
  EXPECT_FALSE(env.offer(env.make_block(), bvc));
  EXPECT_EQ("", flags_of(bvc));
  blockchain_test_access::native_batch(env.chain()) = false;
  blockchain_test_access::batch_ok(env.chain()) = true;
}

TEST(chain_main_accept, a_block_on_another_parent_of_a_native_chain_outside_a_batch_fails_at_once)
{
  main_env env;
  ASSERT_TRUE(env.open());
  env.mine_n(1);
  block b = env.make_block();
  b.prev_id = env.db->get_block_hash_from_height(0);
  b.forget_cached_hashes();
  blockchain_test_access::native_chain(env.chain()) = true;
  block_verification_context bvc{};
  EXPECT_FALSE(env.offer(b, bvc));
  EXPECT_EQ("failed", flags_of(bvc));
  blockchain_test_access::native_chain(env.chain()) = false;
}

TEST(chain_main_accept, blocks_in_the_checkpoint_zone_must_match_it)
{
  main_env env;
  ASSERT_TRUE(env.open());
  env.mine_n(2);
  const block good = env.make_block();
  // Height 3 pinned to the block about to be offered, height 5 to another one.
  checkpoints points;
  ASSERT_TRUE(points.add_checkpoint(3, orvik::to_hex::string(orvik::as_byte_span(get_block_hash(good)))));
  ASSERT_TRUE(points.add_checkpoint(5, "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100"));
  env.chain().set_checkpoints(std::move(points));

  block_verification_context first{};
  EXPECT_TRUE(env.offer(good, first));
  EXPECT_EQ("main", flags_of(first));
  // Height 4 lies in the zone without a point of its own.
  env.mine();
  log_capture logs("blockchain:ERROR");
  block_verification_context bvc{};
  EXPECT_FALSE(env.offer(env.make_block(), bvc));
  EXPECT_EQ("failed", flags_of(bvc));
  EXPECT_EQ(1u, logs.count("blockchain|ERROR|CHECKPOINT VALIDATION FAILED")) << logs.text();
  EXPECT_EQ(5u, env.db->height());

  // Outside the zone nothing is checked.
  env.chain().set_checkpoints(checkpoints());
  env.mine();
  EXPECT_EQ(6u, env.db->height());
}

TEST(chain_main_accept, inside_a_native_batch_a_block_on_another_parent_goes_to_the_alternative_handler)
{
  main_env env;
  ASSERT_TRUE(env.open());
  env.mine_n(2);
  // A sibling of block 2, on block 1 (difficulty 1 takes any nonce).
  block sibling = env.make_block();
  sibling.prev_id = env.db->get_block_hash_from_height(1);
  sibling.miner_tx = env.mined[2].blk.miner_tx;
  sibling.timestamp = env.mined[2].blk.timestamp + 1;
  sibling.forget_cached_hashes();
  blockchain_test_access::native_chain(env.chain()) = true;
  blockchain_test_access::native_batch(env.chain()) = true;
  ASSERT_TRUE(blockchain_test_access::batch_ok(env.chain()));
  block_verification_context bvc{};
  log_capture logs("blockchain:ERROR");
  const bool r = env.offer(sibling, bvc);
  blockchain_test_access::native_chain(env.chain()) = false;
  blockchain_test_access::native_batch(env.chain()) = false;
  // Not refused at the entry: the alternative handler took it on the fork-native road,
  // where the block is kept with its (here empty) list of transactions.
  EXPECT_TRUE(r) << logs.text();
  EXPECT_FALSE(bvc.m_verification_failed);
  EXPECT_TRUE(blockchain_test_access::batch_ok(env.chain()));
  std::vector<blobdata> carried{blobdata("x")};
  EXPECT_TRUE(static_cast<DeradizeraRADI*>(env.db)->get_tvrl_test_alt_transactions(get_block_hash(sibling), carried));
  EXPECT_TRUE(carried.empty());
}

TEST(chain_main_accept, a_stored_alternative_block_offered_again_is_known)
{
  main_env env;
  ASSERT_TRUE(env.open());
  env.mine_n(2);
  block sibling = env.make_block();
  sibling.prev_id = env.db->get_block_hash_from_height(1);
  sibling.miner_tx = env.mined[2].blk.miner_tx;
  sibling.timestamp = env.mined[2].blk.timestamp + 1;
  sibling.forget_cached_hashes();
  block_verification_context first{};
  ASSERT_TRUE(env.offer(sibling, first)) << flags_of(first);
  EXPECT_EQ("", flags_of(first));
  ASSERT_EQ(1u, env.chain().get_alternative_blocks_count());
  const std::string alt_before = env.dump("alt_blocks");
  block_verification_context again{};
  EXPECT_FALSE(env.offer(sibling, again));
  EXPECT_EQ("known", flags_of(again));
  EXPECT_EQ(alt_before, env.dump("alt_blocks"));
  EXPECT_EQ(3u, env.db->height());
}

TEST(chain_main_accept, a_fork_version_change_after_the_genesis_revalidates_the_pool)
{
  main_env env;
  env.forks = {{1, 0}, {15, 1}, {16, 4}, {0, 0}};
  ASSERT_TRUE(env.open());
  log_capture logs("global:INFO");
  env.mine_n(5);
  EXPECT_EQ(0u, logs.count("Validating txpool for v15"));
  EXPECT_EQ(1u, logs.count("global|INFO|Validating txpool for v16")) << logs.text();
  EXPECT_EQ(16u, env.chain().get_hard_fork()->get_current_version());
}
