// Branch switching on the regression-test staking chain: the manager runs the network's
// fixed fork schedule with staking on, over a copy of the 100000-block store whose last
// coinbases pay test accounts. Native blocks with real deposits and claims enter through
// add_new_block in incoming batches from height 100000 on; a heavier branch takes over and
// the old blocks come back. mdb_dump judges every table, the policy tables and their undo
// journal included.
#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <string>

#include "chain_main_support.h"
#include "native_switch_support.h"
#include "stake_regtest_chain.h"
#include "staking/tvrl_staking_funding.h"

using namespace zazorededa;
using namespace native_switch_test;
using main_chain_test::chain_and_pool;

namespace {

constexpr std::uint64_t TOP = stake_regtest::chain_height; // first native height

// The spendable coinbases of the rewritten blocks: global indices among amount-0 outputs.
struct known_coinbases
{
  std::uint64_t first_index = 0; // of the block at first_known

  // A deposit of one rewritten block's coinbase over the coinbases of the first 16.
  transaction deposit(std::uint64_t real_offset, deposit_test::built_outputs* owner) const
  {
    deposit_test::ring_input in;
    for (std::uint64_t k = 0; k < 16; ++k)
    {
      in.ring.push_back(first_index + k);
      const transaction cb = stake_regtest::coinbase_for(stake_regtest::first_known + k);
      crypto::public_key key;
      get_output_public_key(cb.vout[0], key);
      in.members.push_back(rct::ctkey{rct::pk2rct(key), rct::zeroCommit(stake_regtest::coinbase_amount)});
    }
    in.real = static_cast<unsigned>(real_offset);
    in.x = stake_regtest::coinbase_secret(stake_regtest::first_known + real_offset);
    in.mask = rct::identity();
    in.amount = stake_regtest::coinbase_amount;
    deposit_test::deposit_plan plan;
    plan.stakes = {{10000, 30}};
    plan.fee = 5000;
    return deposit_test::build_deposit_from({in}, plan, owner);
  }
};

// A manager and pool in regression-test mode over a copy of the staking store.
struct regtest_node
{
  store_test::temp_dir dir;
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  std::unique_ptr<chain_and_pool> objs;
  DeradizeraRADI* db = nullptr;
  test_options options;
  std::uint64_t start_time = 0; // of the store's top block

  regtest_node()
  {
    const char* fixture = std::getenv("TAVREL_STAKE_REGTEST_FIXTURE");
    if (!fixture)
      throw std::runtime_error("TAVREL_STAKE_REGTEST_FIXTURE is not set");
    const std::string copied = store_test::run(std::string("mdb_copy ") + fixture + " " + dir.path + " 2>&1");
    if (!copied.empty())
      throw std::runtime_error("mdb_copy: " + copied);
    auto store = std::make_unique<DeradizeraRADI>(true);
    store->open(dir.path, STORE_OPEN_FAST);
    db = store.get();
    start_time = db->get_top_block_timestamp();
    clock->set_wall_us((start_time + 100000) * 1000000ull);
    objs = std::make_unique<chain_and_pool>(clock);
    options.hard_forks = nullptr;
    options.tvrl_test_mode = 2;
    if (!objs->chain.init(store.release(), FAKECHAIN, true, &options, 1))
      throw std::runtime_error("the staking store did not attach");
    if (!objs->pool.init())
      throw std::runtime_error("the pool did not start");
  }
  ~regtest_node()
  {
    objs->pool.deinit();
    objs->chain.deinit();
  }
  Blockchain& chain() { return objs->chain; }
  tx_memory_pool& pool() { return objs->pool; }

  known_coinbases coinbases() const
  {
    known_coinbases k;
    k.first_index = db->get_num_outputs(0) - stake_regtest::rewritten;
    return k;
  }

  struct result
  {
    bool added = false;
    block_verification_context bvc{};
    bool closed = false;
  };
  // One incoming batch holding one block and the transactions that came with it.
  result offer(const block& b, const std::vector<transaction>& txs = {})
  {
    result r;
    pool_supplement s = supplement_of(txs);
    chain().prepare_handle_incoming_block_no_preprocess(0);
    r.added = chain().add_new_block(b, r.bvc, s);
    r.closed = chain().cleanup_handle_incoming_blocks();
    return r;
  }
  tvrl_staking::context next_context()
  {
    tvrl_staking::chain_funding_view view(*db);
    return view.candidate_context(FAKECHAIN, 17);
  }
  std::uint64_t mined_before(std::uint64_t parent_height) const
  {
    return db->get_block_tvrl_policy_counters(parent_height).original_mined;
  }
  std::uint64_t time_of(std::uint64_t height, std::uint64_t skew = 0) const
  {
    return start_time + (height - TOP + 1) * 120 + skew;
  }
  table_dump tables() const { return dump(dir.path); }
};

// The main chain N1 (deposit) N2 (its claim) N3.. (empty), added as they are made.
std::vector<planned_block> main_blocks(regtest_node& n, std::size_t count)
{
  std::vector<planned_block> out;
  deposit_test::built_outputs owner;
  const transaction dep = n.coinbases().deposit(7, &owner);
  for (std::size_t k = 0; k < count; ++k)
  {
    const std::uint64_t h = n.db->height();
    planned_block p;
    if (k == 0)
      p.txs = {dep};
    else if (k == 1)
      p.txs = {claim_of(dep, owner, n.next_context(), 1000)};
    p.blk = native_block(n.db->top_block_hash(), h, n.mined_before(h - 1), p.txs, n.time_of(h));
    const auto r = n.offer(p.blk, p.txs);
    if (!r.added || !r.bvc.m_added_to_main)
      throw std::runtime_error("a main-chain block was refused at height " + std::to_string(h));
    out.push_back(p);
  }
  return out;
}

// A branch on the store's top block: B1 holds a deposit and its claim, the rest are
// empty; the last one pays `pay_more` more than it may.
std::vector<planned_block> branch_blocks(regtest_node& at_top, std::size_t count, std::int64_t pay_more = 0)
{
  std::vector<planned_block> out;
  deposit_test::built_outputs owner;
  const transaction dep = at_top.coinbases().deposit(9, &owner);
  const tvrl_staking::context ctx = at_top.next_context();
  std::uint64_t mined = at_top.mined_before(TOP - 1);
  crypto::hash prev = at_top.db->top_block_hash();
  for (std::size_t k = 0; k < count; ++k)
  {
    const std::uint64_t h = TOP + k;
    planned_block p;
    if (k == 0)
      p.txs = {dep, claim_of(dep, owner, ctx, 0)};
    p.blk = native_block(prev, h, mined, p.txs, at_top.time_of(h, 7), k + 1 == count ? pay_more : 0);
    mined += native_subsidy(mined);
    prev = get_block_hash(p.blk);
    out.push_back(p);
  }
  return out;
}

} // namespace

TEST(chain_stake_regtest, the_store_runs_the_fixed_schedule_with_staking_on)
{
  regtest_node n;
  EXPECT_EQ(n.chain().get_current_blockchain_height(), TOP);
  EXPECT_TRUE(n.chain().allows_tvrl_staking_pool(17));
  // The rewritten coinbases are stored with the keys the test accounts give.
  const known_coinbases k = n.coinbases();
  for (std::uint64_t i = 0; i < stake_regtest::rewritten; ++i)
  {
    const transaction cb = stake_regtest::coinbase_for(stake_regtest::first_known + i);
    crypto::public_key key;
    get_output_public_key(cb.vout[0], key);
    ASSERT_EQ(n.db->get_output_key(0, k.first_index + i).pubkey, key) << i;
    ASSERT_EQ(rct::rct2pk(rct::scalarmultBase(stake_regtest::coinbase_secret(stake_regtest::first_known + i))), key);
  }
  // A deposit of them is judged by the manager's input check and passes.
  transaction dep = k.deposit(3, nullptr);
  std::uint64_t height = 0;
  crypto::hash id{};
  tx_verification_context tvc{};
  EXPECT_TRUE(n.chain().check_tx_inputs(dep, height, id, tvc, false));
  EXPECT_EQ(height, TOP - 1);
}
