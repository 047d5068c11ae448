// Whole incoming batches: mined blocks go through the preparation, add_new_block and the
// clean-up, and the store ends byte for byte as when the same blocks come one by one;
// the store schedule of each sync mode over real additions. Runs at concurrency 1 and 4.
#include <gtest/gtest.h>

#include <algorithm>

#include "chain_batch_support.h"
#include "chain_main_support.h"

using namespace zazorededa;

namespace {

const unsigned concurrency_chain_batch_flow = batch_test::set_concurrency_from_env();

std::string flags_of(const block_verification_context& b)
{
  std::string s;
  const std::pair<bool, const char*> all[] = {
    {b.m_added_to_main, "main"}, {b.m_verification_failed, "failed"}, {b.m_orphaned, "orphaned"},
    {b.m_known_block, "known"},  {b.m_partial_reward, "partial"},     {b.m_pow_failed, "pow"},
    {b.m_txs_missing, "missing"}};
  for (const auto& f : all)
    if (f.first)
      s += std::string(s.empty() ? "" : ",") + f.second;
  return s;
}

// A chain whose proof-of-work hash depends on the height from block 1 on.
struct flow_env : main_chain_test::main_env
{
  flow_env()
  {
    forks = {{1, 0}, {10, 1}, {0, 0}};
    if (!open())
      throw std::runtime_error("the manager did not start");
  }

  // Offers blocks as one incoming batch; the flags of each addition.
  std::vector<std::string> batch(const std::vector<block>& in, bool force_sync = false, bool* cleaned = nullptr)
  {
    std::vector<block_complete_entry> entries;
    for (const block& b : in)
    {
      block_complete_entry e;
      e.block = block_to_blob(b);
      entries.push_back(e);
    }
    std::vector<block> parsed;
    if (!chain().prepare_handle_incoming_blocks(entries, parsed))
      throw std::runtime_error("the preparation refused the batch");
    if (parsed.size() != in.size())
      throw std::runtime_error("the preparation parsed another number of blocks");
    if (batch_test_access::longhash_table(chain()).size() != in.size())
      throw std::runtime_error("the preparation left no proof-of-work hash for a block");
    std::vector<std::string> flags;
    const std::uint64_t first = db->height();
    for (const block& b : parsed)
    {
      block_verification_context bvc{};
      chain().add_new_block(b, bvc);
      flags.push_back(flags_of(bvc));
    }
    const bool ok = chain().cleanup_handle_incoming_blocks(force_sync);
    if (cleaned)
      *cleaned = ok;
    for (std::uint64_t h = first; h < db->height(); ++h)
      follow(h);
    return flags;
  }
  std::vector<block> make_blocks(std::size_t n)
  {
    // Mined on a scratch copy of the chain: blocks on the current tip, one after another.
    std::vector<block> out;
    for (std::size_t i = 0; i < n; ++i)
    {
      block_verification_context bvc{};
      out.push_back(make_block());
      if (!offer(out.back(), bvc) || !bvc.m_added_to_main)
        throw std::runtime_error("a mined block was refused");
    }
    return out;
  }
  std::string dump_all() const { return batch_test::dump_of(dir.path); }
  std::uint64_t& blocks_since() { return batch_test_access::blocks_since_store(chain()); }
};

} // namespace

TEST(batch_flow, a_batch_stores_what_single_blocks_store)
{
  // The reference: twelve mined blocks, each added on its own.
  flow_env single;
  const std::vector<block> blocks = single.make_blocks(12);
  const std::string want = single.dump_all();

  flow_env batched;
  batched.clock->set_wall_us(single.clock->wall_us());
  log_capture logs("blockchain:DEBUG,verify:ERROR");
  bool cleaned = false;
  const auto flags = batched.batch(blocks, false, &cleaned);
  EXPECT_TRUE(cleaned);
  EXPECT_EQ(std::vector<std::string>(12, "main"), flags) << logs.text().substr(0, 4000);
  EXPECT_EQ(13u, batched.db->height());
  EXPECT_EQ(want, batched.dump_all());
  const std::string check = batched.schema_check();
  EXPECT_NE(std::string::npos, check.find("schema ok")) << check;
  EXPECT_NE(std::string::npos, check.find("records ok")) << check;
  EXPECT_TRUE(batch_test_access::longhash_table(batched.chain()).empty());
  EXPECT_TRUE(batch_test::free_from_another_thread(batched.pool()));
  // A second batch of the same blocks: known, nothing precomputed, nothing changed.
  std::vector<block_complete_entry> entries;
  for (const block& b : blocks)
  {
    block_complete_entry e;
    e.block = block_to_blob(b);
    entries.push_back(e);
  }
  std::vector<block> parsed;
  logs.clear();
  EXPECT_TRUE(batched.chain().prepare_handle_incoming_blocks(entries, parsed));
  EXPECT_TRUE(logs.has("Skipping prepare blocks. New blocks don't belong to chain.") ||
              logs.has("Skipping remainder of prepare blocks. Blocks exist."))
    << logs.text();
  EXPECT_TRUE(batched.chain().cleanup_handle_incoming_blocks(false));
  EXPECT_EQ(want, batched.dump_all());
}

TEST(batch_flow, deferred_store_after_twenty_blocks_not_after_nineteen)
{
  flow_env source;
  const std::vector<block> blocks = source.make_blocks(20);

  flow_env env;
  env.clock->set_wall_us(source.clock->wall_us());
  env.chain().set_user_options(4, true, 20, db_sync_mode_deferred, false);
  env.chain().set_show_time_stats(true);
  // The genesis block init added counts as well: start from a store.
  EXPECT_EQ(1u, env.blocks_since());
  env.blocks_since() = 0;
  log_capture logs("blockchain:DEBUG");
  env.batch(std::vector<block>(blocks.begin(), blocks.begin() + 19));
  EXPECT_EQ(19u, env.blocks_since());
  EXPECT_FALSE(logs.has("Sync threshold met, syncing"));
  env.batch(std::vector<block>(blocks.begin() + 19, blocks.end()));
  EXPECT_EQ(0u, env.blocks_since());
  EXPECT_EQ(0u, batch_test_access::bytes_since_store(env.chain()));
  EXPECT_EQ(1u, logs.count("blockchain|DEBUG|Sync threshold met, syncing"));
  // The store thread runs it.
  for (int i = 0; i < 1000 && !logs.has("Blockchain stored OK, took: "); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(1u, logs.count("blockchain|INFO|Blockchain stored OK, took: "));
}

TEST(batch_flow, immediate_store_then_the_count_starts_again)
{
  flow_env source;
  const std::vector<block> blocks = source.make_blocks(5);

  flow_env env;
  env.clock->set_wall_us(source.clock->wall_us());
  env.chain().set_user_options(4, true, 2, db_sync_mode_immediate, false);
  env.chain().set_show_time_stats(true);
  log_capture logs("blockchain:INFO");
  env.batch({blocks[0], blocks[1]});
  EXPECT_EQ(1u, logs.count("Blockchain stored OK, took: "));
  // One block more is below the threshold: no store until two have come again.
  env.batch({blocks[2]});
  EXPECT_EQ(1u, logs.count("Blockchain stored OK, took: "));
  env.batch({blocks[3]});
  EXPECT_EQ(2u, logs.count("Blockchain stored OK, took: "));
  env.batch({blocks[4]});
  EXPECT_EQ(2u, logs.count("Blockchain stored OK, took: "));
}

TEST(batch_flow, forced_store_in_mode_three_only_resets_the_block_count)
{
  flow_env source;
  const std::vector<block> blocks = source.make_blocks(2);

  flow_env env;
  env.clock->set_wall_us(source.clock->wall_us());
  env.chain().set_user_options(4, true, 1, db_sync_mode_none, false);
  env.chain().set_show_time_stats(true);
  log_capture logs("blockchain:INFO");
  env.batch(blocks, true);
  EXPECT_EQ(0u, env.blocks_since());
  EXPECT_NE(0u, batch_test_access::bytes_since_store(env.chain()));
  EXPECT_FALSE(logs.has("Blockchain stored OK"));
  EXPECT_EQ(3u, env.db->height());
}
