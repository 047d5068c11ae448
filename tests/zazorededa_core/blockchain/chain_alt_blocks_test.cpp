// Alternative blocks that do not (yet) outweigh the main chain: what is refused with which
// flags and lines, what is stored with which record, orphans, duplicates, and the
// generated-coins total at the money supply.
#include <gtest/gtest.h>

#include <mutex>

#include "chain_alt_fixture.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_checks.h"

using namespace alt_test;

namespace {

// Offers a block to the alternative-block handler the way a batch of incoming blocks
// does: the pool lock first, inside the store's batch.
bool offer(alt_env& env, const block& b, block_verification_context& bvc, pool_supplement* supplement = nullptr)
{
  pool_supplement none;
  env.pool().lock();
  const bool began = env.db->batch_start(0, 0);
  bool r = false;
  try
  {
    r = env.chain().handle_alternative_block(b, get_block_hash(b), bvc, supplement ? *supplement : none);
  }
  catch (...)
  {
    if (began)
      env.db->batch_abort();
    env.pool().unlock();
    throw;
  }
  if (began)
    env.db->batch_stop();
  env.pool().unlock();
  return r;
}

// Rewrites a built block after a change, so its blob and id follow.
void rebuilt(test_chain::built_block& b)
{
  b.blk.forget_cached_hashes();
  b.blob = block_to_blob(b.blk);
  b.hash = get_block_hash(b.blk);
}

alt_block_data_t stored_record(alt_env& env, const crypto::hash& id)
{
  alt_block_data_t d{};
  if (!env.db->get_alt_block(id, &d, nullptr))
    throw std::runtime_error("no such alternative block");
  return d;
}

} // namespace

TEST(chain_alt_blocks, a_block_claiming_height_0_is_refused_before_any_store_read)
{
  alt_env env;
  env.open();
  env.add_direct(3);
  env.builder.branch_at(1);
  test_chain::built_block b = env.make();
  std::get<txin_gen>(b.blk.miner_tx.vin[0]).height = 0;
  b.blk.miner_tx.forget_cached_hashes();
  rebuilt(b);
  log_capture logs("verify:ERROR");
  env.db->reset_counts();
  block_verification_context bvc{};
  pool_supplement none;
  {
    // The handler is called with the pool lock held, as a batch of incoming blocks does.
    std::lock_guard<tx_memory_pool> pool_lock(env.pool());
    EXPECT_FALSE(env.chain().handle_alternative_block(b.blk, b.hash, bvc, none));
  }
  EXPECT_EQ(0u, env.db->total_calls());
  EXPECT_EQ("failed", flags_of(bvc));
  EXPECT_TRUE(logs.has("verify|ERROR|Block with id: " + hex_of(b.hash) +
                       " (as alternative), but miner tx says height is 0."))
    << logs.text();
}

TEST(chain_alt_blocks, an_orphan_returns_true_with_only_the_orphan_flag_and_stores_nothing)
{
  alt_env env;
  env.open();
  env.add_direct(3);
  env.builder.branch_at(1);
  test_chain::built_block b = env.make();
  b.blk.prev_id.data[7] ^= 0x40;
  rebuilt(b);
  const std::string before = env.dump();
  log_capture logs("verify:ERROR");
  block_verification_context bvc{};
  EXPECT_TRUE(offer(env, b.blk, bvc));
  EXPECT_EQ("orphan", flags_of(bvc));
  EXPECT_EQ(0u, env.db->get_alt_block_count());
  EXPECT_EQ(before, env.dump());
  EXPECT_TRUE(logs.has("verify|ERROR|Block recognized as orphaned and rejected, id = <" + hex_of(b.hash) +
                       ">, height 2, parent in alt 0, parent in main 0 (parent <" + hex_of(b.blk.prev_id) +
                       ">, current top <" + hex_of(env.chain().get_tail_id()) + ">, chain height 4)"))
    << logs.text();
}

TEST(chain_alt_blocks, a_branch_as_heavy_as_the_main_chain_is_stored_without_a_switch)
{
  alt_env env;
  env.open();
  env.add_direct(4); // heights 1..4: cumulative difficulty 5 at the top
  const crypto::hash top = env.chain().get_tail_id();
  const std::uint64_t coins_2 = env.db->get_block_already_generated_coins(2);
  env.builder.branch_at(2);
  const test_chain::built_block b3 = env.make();
  const test_chain::built_block b4 = env.make();

  log_capture logs("global:INFO,verify:ERROR,blockchain:ERROR");
  block_verification_context bvc{};
  ASSERT_TRUE(offer(env, b3.blk, bvc)) << logs.text();
  EXPECT_EQ("", flags_of(bvc));
  bvc = {};
  ASSERT_TRUE(offer(env, b4.blk, bvc)) << logs.text();
  EXPECT_EQ("", flags_of(bvc));
  EXPECT_EQ(top, env.chain().get_tail_id());
  EXPECT_EQ(2u, env.db->get_alt_block_count());
  EXPECT_TRUE(logged(logs, "global|INFO|", "----- BLOCK ADDED AS ALTERNATIVE ON HEIGHT 4\nid:\t<" + hex_of(b4.hash) +
                                             ">\nPoW:\t<"))
    << logs.text();
  EXPECT_TRUE(logs.has("global|INFO|difficulty:\t1"));
  EXPECT_FALSE(logs.has("REORGANIZE"));

  // The records: heights, cumulative difficulty and coins from the parent, weights from
  // the miner transactions (the blocks carry nothing else).
  const alt_block_data_t r3 = stored_record(env, b3.hash), r4 = stored_record(env, b4.hash);
  EXPECT_EQ(3u, r3.height);
  EXPECT_EQ(4u, r4.height);
  EXPECT_EQ(4u, r3.cumulative_difficulty_low);
  EXPECT_EQ(5u, r4.cumulative_difficulty_low);
  EXPECT_EQ(0u, r4.cumulative_difficulty_high);
  const std::uint64_t reward3 = get_outs_money_amount(b3.blk.miner_tx);
  const std::uint64_t reward4 = get_outs_money_amount(b4.blk.miner_tx);
  EXPECT_EQ(coins_2 + reward3, r3.already_generated_coins);
  EXPECT_EQ(coins_2 + reward3 + reward4, r4.already_generated_coins);
  EXPECT_EQ(get_transaction_weight(b4.blk.miner_tx), r4.cumulative_weight);

  // Offered again: stored once, refused without a flag.
  const std::string before = env.table("alt_blocks");
  logs.clear();
  bvc = {};
  EXPECT_FALSE(offer(env, b4.blk, bvc));
  EXPECT_EQ("", flags_of(bvc));
  EXPECT_TRUE(logs.has("blockchain|ERROR|insertion of new alternative block returned as it already exists"));
  EXPECT_EQ(before, env.table("alt_blocks"));
  EXPECT_EQ(2u, env.db->get_alt_block_count());
}

TEST(chain_alt_blocks, a_transaction_known_nowhere_gives_weight_0_and_the_block_is_still_stored)
{
  alt_env env;
  env.open();
  env.add_direct(4);
  env.builder.branch_at(2);
  test_chain::block_contents one_tx;
  one_tx.v2_txs = 1;
  const test_chain::built_block b3 = env.make(one_tx);
  block_verification_context bvc{};
  ASSERT_TRUE(offer(env, b3.blk, bvc));
  EXPECT_EQ("", flags_of(bvc));
  EXPECT_EQ(0u, stored_record(env, b3.hash).cumulative_weight);
}

TEST(chain_alt_blocks, refusals_set_their_flags_and_log_their_lines)
{
  struct refusal
  {
    const char* name;
    std::function<void(alt_env&, test_chain::built_block&)> change;
    const char* flags;
    std::string line; // "%ID%" stands for the bracketed id
  };
  const std::vector<refusal> cases = {
    {"old version", [](alt_env&, test_chain::built_block& b) { b.blk.major_version = 1; }, "failed",
     "blockchain|INFO|Block with id: %ID%\nhas old version for height 3"},
    {"timestamp below the median",
     [](alt_env& env, test_chain::built_block& b) { b.blk.timestamp = env.builder.chain()[1].blk.timestamp - 1; },
     "failed", "verify|ERROR|Block with id: %ID%\n for alternative chain, has invalid timestamp: "},
    {"miner transaction unlock time",
     [](alt_env&, test_chain::built_block& b) {
       b.blk.miner_tx.unlock_time += 1;
       b.blk.miner_tx.forget_cached_hashes();
     },
     "failed", "verify|ERROR|Block with id: %PLAIN% (as alternative) has incorrect miner transaction."},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    alt_env env;
    env.open();
    env.add_direct(4);
    env.builder.branch_at(2);
    test_chain::built_block b = env.make();
    c.change(env, b);
    rebuilt(b);
    const std::string before = env.dump();
    log_capture logs("blockchain:INFO,verify:ERROR");
    block_verification_context bvc{};
    EXPECT_FALSE(offer(env, b.blk, bvc));
    EXPECT_EQ(c.flags, flags_of(bvc));
    std::string line = c.line;
    const auto id_at = line.find("%ID%");
    if (id_at != std::string::npos)
      line.replace(id_at, 4, "<" + hex_of(b.hash) + ">");
    const auto plain_at = line.find("%PLAIN%");
    if (plain_at != std::string::npos)
      line.replace(plain_at, 7, hex_of(b.hash));
    const std::size_t bar = line.find('|', line.find('|') + 1) + 1;
    EXPECT_TRUE(logged(logs, line.substr(0, bar), line.substr(bar))) << logs.text();
    EXPECT_EQ(before, env.dump());
  }
}

TEST(chain_alt_blocks, checkpoints_refuse_old_heights_and_wrong_ids)
{
  alt_env env;
  env.open();
  env.builder.set_block_difficulty(10); // a main chain the branch cannot outweigh
  env.add_direct(5);                    // chain height 6
  env.builder.set_block_difficulty(1);
  env.builder.branch_at(2);
  const test_chain::built_block b3 = env.make();

  // A checkpoint at or below the chain's height closes the heights up to it.
  {
    checkpoints points;
    ASSERT_TRUE(points.add_checkpoint(3, hex_of(env.db->get_block_hash_from_height(3))));
    env.chain().set_checkpoints(std::move(points));
    log_capture logs("verify:ERROR");
    block_verification_context bvc{};
    EXPECT_FALSE(offer(env, b3.blk, bvc));
    EXPECT_EQ("failed", flags_of(bvc));
    EXPECT_TRUE(logged(logs, "verify|ERROR|",
                       "Block with id: <" + hex_of(b3.hash) +
                         ">\n can't be accepted for alternative chain, block height: 3\n blockchain height: 6"))
      << logs.text();
  }

  // A checkpoint above the chain's height that names another block.
  crypto::hash other = b3.hash;
  other.data[0] ^= 1;
  checkpoints late;
  ASSERT_TRUE(late.add_checkpoint(7, hex_of(other)));
  env.chain().set_checkpoints(std::move(late));
  block_verification_context bvc{};
  ASSERT_TRUE(offer(env, b3.blk, bvc));
  std::vector<test_chain::built_block> rest;
  for (int i = 0; i < 3; ++i)
  {
    rest.push_back(env.make());
    bvc = {};
    ASSERT_TRUE(offer(env, rest.back().blk, bvc)); // heights 4, 5, 6: not heavier
  }
  const test_chain::built_block b7 = env.make();
  log_capture logs("blockchain:ERROR");
  bvc = {};
  EXPECT_FALSE(offer(env, b7.blk, bvc));
  EXPECT_EQ("failed", flags_of(bvc));
  EXPECT_TRUE(logs.has("blockchain|ERROR|CHECKPOINT VALIDATION FAILED")) << logs.text();
  EXPECT_EQ(4u, env.db->get_alt_block_count());
}

TEST(chain_alt_blocks, generated_coins_stop_at_the_money_supply)
{
  alt_env env;
  env.open();
  env.add_direct(3);
  env.builder.branch_at(1);
  // A stored parent that already claims nearly the whole supply.
  const test_chain::built_block p = env.make();
  alt_block_data_t d{};
  d.height = 2;
  d.cumulative_difficulty_low = 2;
  d.already_generated_coins = 10000000000000000ull - 5;
  {
    db_wtxn_guard guard(env.db);
    env.db->add_alt_block(p.hash, d, blobdata_ref(p.blob));
  }
  const test_chain::built_block c = env.make();
  ASSERT_GT(get_outs_money_amount(c.blk.miner_tx), 5u);
  block_verification_context bvc{};
  ASSERT_TRUE(offer(env, c.blk, bvc)) << flags_of(bvc);
  EXPECT_EQ(10000000000000000ull, stored_record(env, c.hash).already_generated_coins);
}
