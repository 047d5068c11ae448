// A batch whose last block carries signed spends: the ring members read ahead are the
// ones the input checks use (a changed one makes the block fail), and the store ends as
// when the same blocks come one by one. Runs at concurrency 1 and 4.
#include <gtest/gtest.h>

#include "chain_batch_support.h"
#include "chain_main_support.h"

using namespace zazorededa;

namespace {

const unsigned concurrency = batch_test::set_concurrency_from_env();
constexpr std::size_t MATURE = 75;

std::string chain_tables(const std::string& folder)
{
  std::string out;
  for (const char* t : {"blocks", "block_info", "block_heights", "tx_indices", "txs_pruned", "output_amounts",
                        "spent_keys"})
    out += batch_test::dump_of(folder, t);
  return out;
}

struct recorded
{
  std::vector<block> blocks;
  std::vector<test_chain::signed_transaction> spends;
  std::uint64_t wall_us = 0;
  std::string dump;
};

// The reference chain: mature coinbases, then one block with two spends, each block
// added on its own.
const recorded& reference()
{
  static const recorded r = [] {
    recorded out;
    main_chain_test::main_env env;
    if (!env.open())
      throw std::runtime_error("the manager did not start");
    for (std::size_t i = 0; i < MATURE; ++i)
    {
      block_verification_context bvc{};
      out.blocks.push_back(env.make_block());
      if (!env.offer(out.blocks.back(), bvc) || !bvc.m_added_to_main)
        throw std::runtime_error("a mined block was refused");
    }
    out.spends = {env.spend(), env.spend()};
    main_chain_test::block_plan plan;
    plan.txs = out.spends;
    pool_supplement supplement;
    for (const auto& s : out.spends)
      supplement.txs_by_id[s.hash] = {s.tx, s.blob};
    block_verification_context bvc{};
    out.blocks.push_back(env.make_block(plan));
    if (!env.offer(out.blocks.back(), bvc, &supplement) || !bvc.m_added_to_main)
      throw std::runtime_error("the block with spends was refused");
    out.wall_us = env.clock->wall_us();
    out.dump = batch_test::dump_of(env.dir.path);
    return out;
  }();
  return r;
}

struct batched
{
  main_chain_test::main_env env;
  explicit batched(std::uint64_t wall_us)
  {
    if (!env.open())
      throw std::runtime_error("the manager did not start");
    env.clock->set_wall_us(wall_us);
  }
  bool prepare(const std::vector<block>& in, const std::vector<test_chain::signed_transaction>& txs)
  {
    std::vector<block_complete_entry> entries;
    for (const block& b : in)
    {
      block_complete_entry e;
      e.block = block_to_blob(b);
      entries.push_back(e);
    }
    for (const auto& s : txs)
      entries.back().txs.emplace_back(s.blob, crypto::hash{});
    parsed.clear();
    return env.chain().prepare_handle_incoming_blocks(entries, parsed);
  }
  std::vector<std::string> add_and_clean(const std::vector<test_chain::signed_transaction>& txs)
  {
    std::vector<std::string> flags;
    for (std::size_t i = 0; i < parsed.size(); ++i)
    {
      pool_supplement supplement;
      if (i + 1 == parsed.size())
        for (const auto& s : txs)
          supplement.txs_by_id[s.hash] = {s.tx, s.blob};
      block_verification_context bvc{};
      env.chain().add_new_block(parsed[i], bvc, supplement);
      flags.push_back(bvc.m_added_to_main ? "main" : bvc.m_verification_failed ? "failed" : "other");
    }
    env.chain().cleanup_handle_incoming_blocks(false);
    return flags;
  }
  std::vector<block> parsed;
};

} // namespace

TEST(batch_spends, ring_members_read_ahead_are_the_ones_checked)
{
  const recorded& ref = reference();
  const std::vector<block> coinbases(ref.blocks.begin(), ref.blocks.end() - 1);
  const std::vector<block> last(ref.blocks.end() - 1, ref.blocks.end());

  batched env(ref.wall_us);
  ASSERT_TRUE(env.prepare(coinbases, {}));
  EXPECT_EQ(std::vector<std::string>(MATURE, "main"), env.add_and_clean({}));

  ASSERT_TRUE(env.prepare(last, ref.spends));
  auto& scan = batch_test_access::scan_table(env.env.chain());
  ASSERT_EQ(2u, scan.size());
  for (const auto& s : ref.spends)
  {
    const auto& by_image = scan.at(get_transaction_prefix_hash(s.tx));
    ASSERT_EQ(s.tx.vin.size(), by_image.size());
    for (std::size_t i = 0; i < s.tx.vin.size(); ++i)
    {
      const auto& in = std::get<txin_to_key>(s.tx.vin[i]);
      const auto& members = by_image.at(in.k_image);
      ASSERT_EQ(in.key_offsets.size(), members.size());
      // The members the signature was made over, in the input's order.
      for (std::size_t r = 0; r < members.size(); ++r)
        EXPECT_EQ(0, std::memcmp(&members[r].pubkey, &s.rings[i][r].dest, 32)) << r;
    }
  }
  // One member changed in the table: the check sees it and the block fails.
  auto& first = scan.at(get_transaction_prefix_hash(ref.spends[0].tx)).begin()->second;
  first[0].pubkey.data[0] ^= 1;
  const std::string before = chain_tables(env.env.dir.path);
  EXPECT_EQ(std::vector<std::string>{"failed"}, env.add_and_clean(ref.spends));
  // The chain is as before; the refused block's transactions went to the pool.
  EXPECT_EQ(before, chain_tables(env.env.dir.path));

  // Unchanged, the same blocks store what the single additions stored.
  batched clean(ref.wall_us);
  ASSERT_TRUE(clean.prepare(coinbases, {}));
  EXPECT_EQ(std::vector<std::string>(MATURE, "main"), clean.add_and_clean({}));
  ASSERT_TRUE(clean.prepare(last, ref.spends));
  EXPECT_EQ(std::vector<std::string>{"main"}, clean.add_and_clean(ref.spends));
  EXPECT_EQ(ref.dump, batch_test::dump_of(clean.env.dir.path));
  const std::string check = clean.env.schema_check();
  EXPECT_NE(std::string::npos, check.find("schema ok")) << check;
  EXPECT_NE(std::string::npos, check.find("records ok")) << check;
}
