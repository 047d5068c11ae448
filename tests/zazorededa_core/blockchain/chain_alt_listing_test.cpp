// Assembling a branch from stored alternative blocks, the invalid-block set and the
// listing of alternative chains, over alternative-block records written into a real store.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "blockchain_test_access.h"
#include "chain_alt_fixture.h"

using namespace alt_test;

namespace {

alt_block_data_t header_of(std::uint64_t height, std::uint64_t weight, difficulty_type cumulative,
                           std::uint64_t coins)
{
  alt_block_data_t d{};
  d.height = height;
  d.cumulative_weight = weight;
  d.cumulative_difficulty_low = std::uint64_t(cumulative);
  d.cumulative_difficulty_high = std::uint64_t(cumulative >> 64);
  d.already_generated_coins = coins;
  return d;
}

void store_alt(alt_env& env, const test_chain::built_block& b, const alt_block_data_t& d)
{
  db_wtxn_guard guard(env.db);
  env.db->add_alt_block(b.hash, d, blobdata_ref(b.blob));
}

// Main chain 0..5, then A1, A2, A3 branching from height 2 (stored as alternatives).
struct branch_env
{
  alt_env env;
  std::vector<test_chain::built_block> main_chain, a;
  branch_env()
  {
    env.open();
    env.add_direct(5);
    main_chain = env.builder.chain();
    env.builder.branch_at(2);
    for (int i = 0; i < 3; ++i)
    {
      a.push_back(env.make());
      store_alt(env, a.back(), header_of(a.back().height, 100 + i, (difficulty_type(1) << 64) + 10 + i, 1000 + i));
    }
  }
};

} // namespace

TEST(chain_alt_listing, a_parent_on_the_main_chain_gives_an_empty_branch_and_main_timestamps)
{
  branch_env f;
  std::list<Blockchain::block_extended_info> chain;
  std::vector<std::uint64_t> ts{1, 2, 3};
  block_verification_context bvc{};
  {
    std::lock_guard<Blockchain> chain_lock(f.env.chain());
    ASSERT_TRUE(f.env.chain().build_alt_chain(f.main_chain[4].hash, chain, ts, bvc));
  }
  EXPECT_TRUE(chain.empty());
  const std::vector<std::uint64_t> expected = {f.main_chain[4].blk.timestamp, f.main_chain[3].blk.timestamp,
                                               f.main_chain[2].blk.timestamp, f.main_chain[1].blk.timestamp};
  EXPECT_EQ(expected, ts);
}

TEST(chain_alt_listing, a_parent_on_a_branch_gives_the_branch_oldest_first)
{
  branch_env f;
  std::list<Blockchain::block_extended_info> chain;
  std::vector<std::uint64_t> ts;
  block_verification_context bvc{};
  {
    std::lock_guard<Blockchain> chain_lock(f.env.chain());
    ASSERT_TRUE(f.env.chain().build_alt_chain(f.a[2].hash, chain, ts, bvc));
  }
  ASSERT_EQ(3u, chain.size());
  std::size_t i = 0;
  for (const auto& e : chain)
  {
    EXPECT_EQ(f.a[i].hash, get_block_hash(e.blk));
    EXPECT_EQ(3 + i, e.height);
    EXPECT_EQ(100 + i, e.block_cumulative_weight);
    EXPECT_EQ((difficulty_type(1) << 64) + 10 + i, e.cumulative_difficulty);
    EXPECT_EQ(1000 + i, e.already_generated_coins);
    ++i;
  }
  const std::vector<std::uint64_t> expected = {f.a[2].blk.timestamp, f.a[1].blk.timestamp, f.a[0].blk.timestamp,
                                               f.main_chain[2].blk.timestamp, f.main_chain[1].blk.timestamp};
  EXPECT_EQ(expected, ts);
  EXPECT_TRUE(bvc.m_verification_failed == false && bvc.m_orphaned == false);
}

TEST(chain_alt_listing, branches_that_do_not_connect_are_refused)
{
  struct
  {
    const char* name;
    std::uint64_t stored_height; // claimed height of the branch's oldest block
    bool parent_known;
    const char* line;
  } cases[] = {
    {"unknown parent", 0, false, "internal error: broken imperative condition: parent_in_main"},
    {"height at the main chain's height", 6, true, "main blockchain wrong height"},
    {"joins at another height", 5, true, "alternative chain has wrong connection to main chain"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    alt_env env;
    env.open();
    env.add_direct(5);
    env.builder.branch_at(2);
    const test_chain::built_block b1 = env.make();
    crypto::hash parent = b1.hash;
    if (c.parent_known)
      store_alt(env, b1, header_of(c.stored_height, 1, 1, 1));
    else
      parent.data[0] ^= 1;
    log_capture logs("blockchain:ERROR");
    std::list<Blockchain::block_extended_info> chain;
    std::vector<std::uint64_t> ts;
    block_verification_context bvc{};
    {
      std::lock_guard<Blockchain> chain_lock(env.chain());
      EXPECT_FALSE(env.chain().build_alt_chain(parent, chain, ts, bvc));
    }
    EXPECT_TRUE(logs.has(std::string("blockchain|ERROR|") + c.line)) << logs.text();
  }

  // A branch whose oldest block's parent is stored nowhere.
  alt_env env;
  env.open();
  env.add_direct(2);
  env.builder.branch_at(1);
  const test_chain::built_block lost = env.make(); // parent: main block 1
  env.builder.branch_at(1);
  test_chain::built_block orphan_parent = env.make();
  orphan_parent.blk.prev_id.data[0] ^= 1; // a parent that exists nowhere
  orphan_parent.blob = block_to_blob(orphan_parent.blk);
  orphan_parent.hash = get_block_hash(orphan_parent.blk);
  store_alt(env, orphan_parent, header_of(2, 1, 1, 1));
  log_capture logs("blockchain:ERROR");
  std::list<Blockchain::block_extended_info> chain;
  std::vector<std::uint64_t> ts;
  block_verification_context bvc{};
  {
    std::lock_guard<Blockchain> chain_lock(env.chain());
    EXPECT_FALSE(env.chain().build_alt_chain(orphan_parent.hash, chain, ts, bvc));
  }
  EXPECT_TRUE(logs.has("alternate chain does not appear to connect to main chain...")) << logs.text();
  (void)lost;
}

TEST(chain_alt_listing, invalid_blocks_are_kept_once_and_flushed)
{
  branch_env f;
  Blockchain& c = f.env.chain();
  log_capture logs("blockchain:INFO");
  const test_chain::built_block& x = f.a[0];
  EXPECT_TRUE(c.add_block_as_invalid(x.blk, x.hash));
  EXPECT_TRUE(logs.has("blockchain|INFO|BLOCK ADDED AS INVALID: <" + hex_of(x.hash) + ">"));
  EXPECT_TRUE(logs.has(", prev_id=<" + hex_of(x.blk.prev_id) + ">, m_invalid_blocks count=1")) << logs.text();
  const auto* entry = blockchain_test_access::invalid_entry(c, x.hash);
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(0u, entry->height);
  EXPECT_EQ(0u, entry->block_cumulative_weight);
  EXPECT_EQ(difficulty_type(0), entry->cumulative_difficulty);
  EXPECT_EQ(0u, entry->already_generated_coins);

  logs.clear();
  EXPECT_FALSE(c.add_block_as_invalid(x.blk, x.hash));
  EXPECT_TRUE(logs.has("blockchain|ERROR|at insertion invalid by tx returned status existed"));

  Blockchain::block_extended_info bei;
  bei.blk = f.main_chain[5].blk;
  bei.height = 77;
  EXPECT_TRUE(c.add_block_as_invalid(bei, f.main_chain[5].hash));
  EXPECT_TRUE(logs.has("m_invalid_blocks count=2"));
  EXPECT_EQ(77u, blockchain_test_access::invalid_entry(c, f.main_chain[5].hash)->height);

  // Where a block is known: the main chain and the alternative blocks win over the set.
  int where = -1;
  ASSERT_TRUE(c.have_block(f.main_chain[5].hash, &where));
  EXPECT_EQ(Blockchain::BLOCK_LOCATION_MAIN_CHAIN, where);
  ASSERT_TRUE(c.have_block(x.hash, &where));
  EXPECT_EQ(Blockchain::BLOCK_LOCATION_ALT_BLOCKS, where);
  crypto::hash only_invalid = x.hash;
  only_invalid.data[5] ^= 1;
  EXPECT_TRUE(c.add_block_as_invalid(x.blk, only_invalid));
  ASSERT_TRUE(c.have_block(only_invalid, &where));
  EXPECT_EQ(Blockchain::BLOCK_LOCATION_INVALID, where);

  c.flush_invalid_blocks();
  EXPECT_FALSE(c.have_block(only_invalid));
  EXPECT_EQ(nullptr, blockchain_test_access::invalid_entry(c, x.hash));
}

TEST(chain_alt_listing, alternative_chains_are_listed_by_their_tips)
{
  alt_env env;
  env.open();
  EXPECT_TRUE(env.chain().get_alternative_chains().empty());

  env.add_direct(5);
  env.builder.branch_at(2);
  std::vector<test_chain::built_block> a;
  for (int i = 0; i < 3; ++i)
  {
    a.push_back(env.make());
    store_alt(env, a.back(), header_of(3 + i, 50, 4 + i, 7));
  }
  // One stored block first: one chain of one id.
  {
    alt_env single;
    single.open();
    single.add_direct(3);
    single.builder.branch_at(1);
    const test_chain::built_block s = single.make();
    store_alt(single, s, header_of(2, 1, 2, 3));
    const auto chains = single.chain().get_alternative_chains();
    ASSERT_EQ(1u, chains.size());
    EXPECT_EQ(std::vector<crypto::hash>{s.hash}, chains[0].second);
    EXPECT_EQ(2u, chains[0].first.height);
  }

  env.builder.branch_at(3); // keeps A1
  const test_chain::built_block b1 = env.make();
  ASSERT_EQ(a[0].hash, b1.blk.prev_id);
  store_alt(env, b1, header_of(4, 60, (difficulty_type(3) << 64) + 5, 8));

  const auto chains = env.chain().get_alternative_chains();
  ASSERT_EQ(2u, chains.size());
  std::map<crypto::hash, std::vector<crypto::hash>> by_tip;
  std::map<crypto::hash, Blockchain::block_extended_info> tips;
  for (const auto& c : chains)
  {
    by_tip[get_block_hash(c.first.blk)] = c.second;
    tips[get_block_hash(c.first.blk)] = c.first;
  }
  const std::vector<crypto::hash> a_chain = {a[2].hash, a[1].hash, a[0].hash};
  const std::vector<crypto::hash> b_chain = {b1.hash, a[0].hash};
  EXPECT_EQ(a_chain, by_tip[a[2].hash]);
  EXPECT_EQ(b_chain, by_tip[b1.hash]);
  EXPECT_EQ(4u, tips[b1.hash].height);
  EXPECT_EQ((difficulty_type(3) << 64) + 5, tips[b1.hash].cumulative_difficulty);
  EXPECT_EQ(60u, tips[b1.hash].block_cumulative_weight);
  EXPECT_EQ(8u, tips[b1.hash].already_generated_coins);
  EXPECT_EQ(5u, tips[a[2].hash].height);
}
