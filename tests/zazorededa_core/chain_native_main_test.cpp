// Fork-native blocks on the main chain, on a copy of the 100000-block main-network store
// the fixture step builds: the block at the fork height is mined from a real template,
// enters through add_new_block inside an incoming batch and is stored by the fork's chain
// writer; refusals abort the batch and leave every table as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "chain_main_support.h"
#include "zazorededa_basic/account.h"

using namespace zazorededa;
using main_chain_test::chain_and_pool;

namespace {

constexpr std::uint64_t STAKING_BUDGET = 20000000000000000ull;
constexpr std::uint64_t LEGACY_COINS = 1500000000000000ull;

const char* const every_table[] = {"blocks", "block_info", "block_heights", "txs", "txs_pruned", "txs_prunable",
                                   "txs_prunable_hash", "txs_prunable_tip", "tx_indices", "tx_outputs",
                                   "output_txs", "output_amounts", "spent_keys", "alt_blocks", "hf_versions",
                                   "properties", "txpool_meta", "txpool_blob", "tvrl_policy_states_v1",
                                   "tvrl_policy_locks_v1", "tvrl_policy_undo_v1"};

struct native_mainnet
{
  store_test::temp_dir dir;
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  std::unique_ptr<chain_and_pool> objs;
  DeradizeraRADI* db = nullptr;
  account_public_address miner = test_chain::test_account::from_seed(41).address();

  native_mainnet()
  {
    const char* fixture = std::getenv("TAVREL_MANAGER_FIXTURE");
    if (!fixture)
      throw std::runtime_error("TAVREL_MANAGER_FIXTURE is not set");
    const std::string copied = store_test::run(std::string("mdb_copy ") + fixture + " " + dir.path + " 2>&1");
    if (!copied.empty())
      throw std::runtime_error("mdb_copy: " + copied);
    open();
  }
  ~native_mainnet() { close(); }

  void open()
  {
    auto store = std::make_unique<DeradizeraRADI>(true);
    store->open(dir.path, STORE_OPEN_FAST);
    clock->set_wall_us((store->get_top_block_timestamp() + 30) * 1000000ull);
    db = store.get();
    objs = std::make_unique<chain_and_pool>(clock);
    if (!objs->chain.init(store.release(), MAINNET, true, nullptr, 1))
      throw std::runtime_error("the fixture store did not attach");
    if (!objs->pool.init())
      throw std::runtime_error("the pool did not start");
  }
  void close()
  {
    if (objs)
    {
      objs->pool.deinit();
      objs->chain.deinit();
      objs.reset();
    }
  }
  Blockchain& chain() { return objs->chain; }

  // A template on the tip; the fixed difficulty 1 lets any nonce through.
  block make_block()
  {
    clock->advance_us(120 * 1000000ull);
    block b;
    difficulty_type diff = 0;
    std::uint64_t height = 0, reward = 0, seed_height = 0;
    crypto::hash seed{};
    if (!chain().create_block_template(b, miner, diff, height, reward, blobdata(), seed_height, seed))
      throw std::runtime_error("no template");
    b.forget_cached_hashes();
    return b;
  }

  // One incoming batch of the given blocks, as the node's single-block path opens it.
  struct batch_result
  {
    std::vector<bool> added;
    std::vector<block_verification_context> flags;
    bool closed = false;
  };
  batch_result offer(const std::vector<block>& blocks)
  {
    batch_result r;
    chain().prepare_handle_incoming_block_no_preprocess(0);
    for (const block& b : blocks)
    {
      block_verification_context bvc{};
      r.added.push_back(chain().add_new_block(b, bvc));
      r.flags.push_back(bvc);
    }
    r.closed = chain().cleanup_handle_incoming_blocks();
    return r;
  }

  std::map<std::string, std::string> dump() const
  {
    std::map<std::string, std::string> out;
    for (const char* t : every_table)
      out[t] = store_test::run("mdb_dump -s " + std::string(t) + " " + dir.path + " 2>&1");
    return out;
  }

  // Rewrites the emission counters stored for a height.
  void set_counters(std::uint64_t height, const tvrl_policy::counters& c)
  {
    db_wtxn_guard write(db);
    tvrl_policy::snapshot s;
    ASSERT_TRUE(db->tvrl_policy_store().read_snapshot(db->policy_write_txn(), height, s));
    s.counters = c;
    db->tvrl_policy_store().put(db->policy_write_txn(), height, s);
  }
};

std::uint64_t paid(const transaction& tx)
{
  std::uint64_t sum = 0;
  for (const tx_out& o : tx.vout)
    sum += o.amount;
  return sum;
}

} // namespace

TEST(chain_native_main, the_native_road_by_stored_height_and_the_block_at_the_fork_height)
{
  native_mainnet m;
  ASSERT_EQ(m.db->height(), 100000u);
  EXPECT_FALSE(m.chain().tvrl_fast_difficulty_active(99999));
  EXPECT_TRUE(m.chain().tvrl_fast_difficulty_active(100000));
  // 100000 stored blocks: a branch at height 5 stays on the plain road.
  EXPECT_FALSE(m.chain().use_tvrl_branch(5));
  const std::uint64_t legacy = m.db->get_block_already_generated_coins(99999);
  ASSERT_GE(legacy, LEGACY_COINS);

  const block b = m.make_block();
  ASSERT_EQ(b.major_version, 17);
  log_capture logs("blockchain:INFO,verify:ERROR");
  const auto r = m.offer({b});
  ASSERT_EQ(r.added.size(), 1u);
  EXPECT_TRUE(r.added[0]) << logs.text();
  EXPECT_TRUE(r.flags[0].m_added_to_main);
  EXPECT_FALSE(r.flags[0].m_verification_failed);
  EXPECT_TRUE(r.closed);
  EXPECT_TRUE(logs.has("+++++ BLOCK SUCCESSFULLY ADDED")) << logs.text();
  ASSERT_EQ(m.db->height(), 100001u);
  EXPECT_EQ(m.db->top_block_hash(), get_block_hash(b));

  // 100001 stored blocks: every branch of this chain takes the native road.
  EXPECT_TRUE(m.chain().use_tvrl_branch(5));

  // The writer seeded the legacy parent's counters and wrote the block's own.
  const tvrl_policy::counters parent = m.db->get_block_tvrl_policy_counters(99999);
  EXPECT_EQ(parent.original_mined, legacy - LEGACY_COINS);
  const tvrl_policy::counters tip = m.db->get_block_tvrl_policy_counters(100000);
  EXPECT_EQ(tip.original_mined, parent.original_mined + paid(b.miner_tx));
  EXPECT_EQ(tip.staking_issued, 0u);
  EXPECT_EQ(tip.staking_reserved, 0u);
  EXPECT_EQ(m.db->get_block_already_generated_coins(100000), LEGACY_COINS + tip.original_mined);
  EXPECT_EQ(m.chain().tvrl_staking_reserve(), STAKING_BUDGET);
  EXPECT_EQ(m.db->get_block_cumulative_difficulty(100000), m.db->get_block_cumulative_difficulty(99999) + 1);

  // A second native block on top goes the same way.
  const auto r2 = m.offer({m.make_block()});
  EXPECT_TRUE(r2.added[0]);
  EXPECT_TRUE(r2.closed);
  EXPECT_EQ(m.db->height(), 100002u);
}

TEST(chain_native_main, a_native_block_outside_a_batch_is_refused_without_a_trace)
{
  native_mainnet m;
  const auto before = m.dump();
  const block b = m.make_block();
  block_verification_context bvc{};
  {
    db_wtxn_guard write(m.db);
    EXPECT_FALSE(m.chain().add_new_block(b, bvc));
  }
  EXPECT_TRUE(bvc.m_verification_failed);
  EXPECT_FALSE(bvc.m_added_to_main);
  EXPECT_EQ(m.db->height(), 100000u);
  const auto after = m.dump();
  for (const char* t : every_table)
    EXPECT_EQ(before.at(t), after.at(t)) << t;
}

TEST(chain_native_main, a_block_the_writer_refuses_aborts_the_batch_and_the_rest_is_skipped)
{
  native_mainnet m;
  const auto before = m.dump();
  // One atomic unit more than the subsidy: the writer's coinbase check refuses it.
  block bad = m.make_block();
  bad.miner_tx.vout[0].amount += 1;
  bad.miner_tx.forget_cached_hashes();
  bad.forget_cached_hashes();
  block good = m.make_block();

  log_capture logs("blockchain:ERROR");
  const auto r = m.offer({bad, good});
  EXPECT_FALSE(r.added[0]);
  EXPECT_TRUE(r.flags[0].m_verification_failed);
  EXPECT_TRUE(logs.has("Native storage coinbase reward/fee mismatch")) << logs.text();
  // The rest of the failed batch is skipped with no flag at all.
  EXPECT_FALSE(r.added[1]);
  EXPECT_FALSE(r.flags[1].m_verification_failed);
  EXPECT_FALSE(r.flags[1].m_known_block);
  EXPECT_FALSE(r.closed);
  EXPECT_EQ(m.db->height(), 100000u);
  const auto after = m.dump();
  for (const char* t : every_table)
    EXPECT_EQ(before.at(t), after.at(t)) << t;

  // The manager's tip state was read again: the next good block is stored.
  const auto again = m.offer({m.make_block()});
  EXPECT_TRUE(again.added[0]);
  EXPECT_EQ(m.db->height(), 100001u);
}

TEST(chain_native_main, a_transaction_known_nowhere_is_missing)
{
  native_mainnet m;
  block b = m.make_block();
  crypto::hash unknown{};
  unknown.data[0] = 0x5a;
  b.tx_hashes.push_back(unknown);
  b.forget_cached_hashes();
  const auto r = m.offer({b});
  EXPECT_FALSE(r.added[0]);
  EXPECT_TRUE(r.flags[0].m_verification_failed);
  EXPECT_TRUE(r.flags[0].m_txs_missing);
  EXPECT_FALSE(r.closed);
  EXPECT_EQ(m.db->height(), 100000u);
}

TEST(chain_native_main, the_staking_reserve_at_the_tip)
{
  native_mainnet m;
  ASSERT_TRUE(m.offer({m.make_block()}).added[0]);
  tvrl_policy::counters c = m.db->get_block_tvrl_policy_counters(100000);
  c.staking_issued = STAKING_BUDGET;
  c.staking_reserved = 0;
  m.set_counters(100000, c);
  EXPECT_EQ(m.chain().tvrl_staking_reserve(), 0u);
  // The store's own writer refuses such counters; another program writes them.
  const std::string script = "import lmdb,sys\n"
                             "env = lmdb.open(sys.argv[1], max_dbs=64, subdir=True)\n"
                             "db = env.open_db(b'tvrl_policy_states_v1')\n"
                             "with env.begin(write=True, db=db) as t:\n"
                             "    k = (100000).to_bytes(8, 'big')\n"
                             "    v = bytearray(t.get(k))\n"
                             "    v[81:89] = (1).to_bytes(8, 'big')\n"
                             "    t.put(k, bytes(v))\n"
                             "print('ok')\n";
  ASSERT_EQ(store_test::run("/usr/bin/python3 -c \"" + script + "\" " + m.dir.path + " 2>&1"), "ok\n");
  // The store already refuses to hand out such counters; either way the reserve is a
  // store error, never a wrapped-around budget.
  try
  {
    m.chain().tvrl_staking_reserve();
    ADD_FAILURE() << "no exception";
  }
  catch (const DB_ERROR& e)
  {
    const std::string said = e.what();
    EXPECT_TRUE(said == "Invalid stored emission counters" || said == "Invalid staking reserve at the chain tip")
      << said;
  }
  // The chain lock is free again.
  EXPECT_TRUE(m.chain().use_tvrl_branch(5));
}

TEST(chain_native_main, a_heavier_branch_at_the_fork_height_switches_and_the_batch_end_resyncs_the_pool)
{
  native_mainnet m;
  const crypto::hash fork_parent = m.db->top_block_hash();
  const block n1 = m.make_block();
  ASSERT_TRUE(m.offer({n1}).added[0]);

  // Two blocks on block 99999, mined from templates on a named parent.
  const auto on = [&](const crypto::hash& parent) {
    m.clock->advance_us(60 * 1000000ull);
    block b;
    difficulty_type diff = 0;
    std::uint64_t height = 0, reward = 0, seed_height = 0;
    crypto::hash seed{};
    if (!m.chain().create_block_template(b, &parent, m.miner, diff, height, reward, blobdata(), seed_height, seed))
      throw std::runtime_error("no template on a named parent");
    b.forget_cached_hashes();
    return b;
  };
  const block b1 = on(fork_parent);
  log_capture logs("global:INFO,blockchain:ERROR,verify:ERROR");
  const auto first = m.offer({b1});
  EXPECT_TRUE(first.added[0]) << logs.text();
  EXPECT_FALSE(first.flags[0].m_added_to_main);
  const block b2 = on(get_block_hash(b1));
  const auto second = m.offer({b2});
  EXPECT_TRUE(second.added[0]) << logs.text();
  EXPECT_TRUE(second.flags[0].m_added_to_main);
  EXPECT_TRUE(second.closed);
  EXPECT_EQ(m.db->height(), 100002u);
  EXPECT_EQ(m.db->top_block_hash(), get_block_hash(b2));
  // The removed native block waits as an alternative block with its (empty) payload.
  std::vector<blobdata> carried{blobdata("x")};
  EXPECT_TRUE(m.db->get_tvrl_test_alt_transactions(get_block_hash(n1), carried));
  EXPECT_TRUE(carried.empty());
  EXPECT_EQ(m.db->get_block_tvrl_policy_counters(100001).original_mined,
            m.db->get_block_tvrl_policy_counters(99999).original_mined + paid(b1.miner_tx) + paid(b2.miner_tx));
}
