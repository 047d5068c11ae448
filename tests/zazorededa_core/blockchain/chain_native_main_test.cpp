// Fork-native blocks on the main chain, on a copy of the 100000-block main-network store
// the fixture step builds: the block at the fork height is mined from a real template,
// enters through add_new_block inside an incoming batch and is stored by the fork's chain
// writer; refusals abort the batch and leave every table as it was. Cases that spend
// use the regression-test copy of that store (same genesis and fork rows, its last
// coinbases paying known keys), opened as the main network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "chain_main_support.h"
#include "stake_regtest_chain.h"
#include "test_tx_builder.h"
#include "tx_pool_test_access.h"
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
  // In memory: every case reads its 100000-block copy whole, several times.
  store_test::temp_dir dir{true};
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  std::unique_ptr<chain_and_pool> objs;
  DeradizeraRADI* db = nullptr;
  account_public_address miner = test_chain::test_account::from_seed(41).address();

  // The base store by default; the regression-test store (same genesis and fork rows,
  // its last coinbases paying known keys) when spends are needed.
  explicit native_mainnet(const char* fixture_variable = "TAVREL_MANAGER_FIXTURE")
  {
    store_test::copy_fixture_store(fixture_variable, dir.path);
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

  // A template on a named parent, main-chain or alternative.
  block make_block_on(const crypto::hash& parent)
  {
    clock->advance_us(60 * 1000000ull);
    block b;
    difficulty_type diff = 0;
    std::uint64_t height = 0, reward = 0, seed_height = 0;
    crypto::hash seed{};
    if (!chain().create_block_template(b, &parent, miner, diff, height, reward, blobdata(), seed_height, seed))
      throw std::runtime_error("no template on a named parent");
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

  // Per table, the digest of its mdb_dump text (the texts of 100000 blocks are large).
  std::map<std::string, std::string> dump() const
  {
    const auto digests = store_test::table_digests(dir.path);
    std::map<std::string, std::string> out;
    for (const char* t : every_table)
    {
      const auto it = digests.find(t);
      out[t] = it == digests.end() ? "not dumped whole" : it->second;
      EXPECT_NE(out[t].find("DATA=END"), std::string::npos) << t;
    }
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

namespace {

constexpr const char* SPENDABLE_STORE = "TAVREL_STAKE_REGTEST_FIXTURE";
constexpr std::uint64_t SPEND_FEE = 1000000000;
constexpr std::uint64_t LAST_LEGACY = 99999;

// Signed spends of the regression-test store's known coinbases (blocks 99900 on, one
// each), meant for block 99999 or later; ring members are other known coinbases. Built
// once per process: following 100000 blocks takes a while under the sanitizers.
const std::vector<test_chain::signed_transaction>& known_spends(DeradizeraRADI& db)
{
  static std::vector<test_chain::signed_transaction> built;
  if (!built.empty())
    return built;
  test_chain::tx_builder follow;
  for (std::uint64_t h = 0; h < db.height(); ++h)
  {
    test_chain::built_block bb;
    bb.blk = db.get_block_from_height(h);
    bb.height = h;
    // The base store's coinbase keys are no curve points: never pick them as ring members.
    if (h < stake_regtest::first_known)
      bb.blk.miner_tx.unlock_time = UINT64_MAX;
    for (const crypto::hash& id : bb.blk.tx_hashes)
    {
      blobdata blob;
      transaction tx;
      if (!db.get_tx_blob(id, blob) || !parse_and_validate_tx_from_blob(blob, tx))
        throw std::runtime_error("a stored transaction did not read back");
      bb.txs.emplace_back(std::move(tx), std::move(blob));
    }
    follow.process_block(bb);
  }
  const std::size_t payee = follow.add_account(test_chain::test_account::from_seed(4242));
  const std::uint64_t first_index = db.get_num_outputs(0) - stake_regtest::rewritten;
  for (std::uint64_t k = 0; k < 5; ++k)
  {
    const std::uint64_t h = stake_regtest::first_known + k;
    const test_chain::test_account owner = stake_regtest::coinbase_owner(h);
    test_chain::owned_output o;
    o.account = payee;
    o.amount = stake_regtest::coinbase_amount;
    o.stored_amount = 0;
    o.global_index = first_index + k;
    o.height = h;
    o.unlock_time = h + 60;
    o.coinbase = true;
    o.key = owner.address().m_spend_public_key;
    o.secret = owner.keys.m_spend_secret_key;
    o.mask = rct::identity();
    crypto::generate_key_image(o.key, o.secret, o.key_image);
    test_chain::spend_options opts;
    opts.spend_height = LAST_LEGACY;
    opts.hf_version = 16;
    test_chain::destination to;
    to.address = test_chain::test_account::from_seed(4343).address();
    to.amount = stake_regtest::coinbase_amount / 10;
    built.push_back(follow.build_rct({&o}, {to}, SPEND_FEE, opts));
  }
  return built;
}

void to_pool(native_mainnet& m, const test_chain::signed_transaction& s)
{
  transaction tx = s.tx;
  tx_verification_context tvc{};
  ASSERT_TRUE(m.objs->pool.add_tx(tx, tvc, relay_method::broadcast, true, 16));
  ASSERT_TRUE(m.objs->pool.have_tx(s.hash, relay_category::all));
}

bool lists(const block& b, const crypto::hash& id)
{
  return std::find(b.tx_hashes.begin(), b.tx_hashes.end(), id) != b.tx_hashes.end();
}

// Lists transactions in a template and pays their fees to its miner.
void carry(block& b, const std::vector<const test_chain::signed_transaction*>& spends)
{
  for (const auto* s : spends)
  {
    b.tx_hashes.push_back(s->hash);
    b.miner_tx.vout[0].amount += s->fee;
  }
  b.miner_tx.forget_cached_hashes();
  b.forget_cached_hashes();
}

// Takes a transaction out of a template and its fee out of the coinbase.
void leave_out(block& b, const test_chain::signed_transaction& s)
{
  const auto it = std::find(b.tx_hashes.begin(), b.tx_hashes.end(), s.hash);
  if (it == b.tx_hashes.end())
    return;
  b.tx_hashes.erase(it);
  b.miner_tx.vout[0].amount -= s.fee;
  b.miner_tx.forget_cached_hashes();
  b.forget_cached_hashes();
}

// Replaces an alternative block's record by the plain form (no transactions carried).
void make_plain(native_mainnet& m, const crypto::hash& id)
{
  alt_block_data_t header{};
  blobdata blob;
  ASSERT_TRUE(m.db->get_alt_block(id, &header, &blob));
  db_wtxn_guard write(m.db);
  m.db->remove_alt_block(id);
  m.db->add_alt_block(id, header, blobdata_ref(blob));
}

bool plain_record(native_mainnet& m, const crypto::hash& id)
{
  std::vector<blobdata> carried;
  return m.db->get_alt_block(id, nullptr, nullptr) && !m.db->get_tvrl_test_alt_transactions(id, carried);
}

void expect_same_tables(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b,
                        const std::vector<std::string>& leave_out_tables = {})
{
  for (const char* t : every_table)
  {
    if (std::find(leave_out_tables.begin(), leave_out_tables.end(), t) != leave_out_tables.end())
      continue;
    EXPECT_NE(a.at(t).find("DATA=END"), std::string::npos) << t << ": " << a.at(t).substr(0, 200);
    EXPECT_EQ(a.at(t), b.at(t)) << t;
  }
}

} // namespace

TEST(chain_native_main, a_plain_alternative_block_below_the_fork_is_rebuilt_from_the_pool_and_a_removed_block)
{
  native_mainnet m(SPENDABLE_STORE);
  ASSERT_EQ(m.db->height(), 100000u);
  const auto& spends = known_spends(*m.db);
  const auto& mined_twice = spends[0]; // in the main block at 100000 and in the branch block at 99999
  const auto& pooled = spends[1];      // only in the branch block, waiting in the pool
  // The store's own block 99999 pays its known coinbase beyond the reward and could not
  // be applied again when the chain switches back: a mined block takes its place.
  m.chain().pop_blocks(1);
  const block legacy = m.make_block();
  ASSERT_TRUE(m.offer({legacy}).flags[0].m_added_to_main);
  ASSERT_EQ(m.db->height(), 100000u);
  const crypto::hash grandparent = m.db->get_block_hash_from_height(LAST_LEGACY - 1);
  const crypto::hash old_legacy = get_block_hash(legacy);

  to_pool(m, mined_twice);
  block main_fork = m.make_block();
  ASSERT_EQ(main_fork.tx_hashes, std::vector<crypto::hash>{mined_twice.hash});
  to_pool(m, pooled);
  // A template on a named parent weighs against the parent's own tiny weight and takes
  // nothing from the pool: the branch block lists both spends by hand.
  block a1 = m.make_block_on(grandparent);
  ASSERT_EQ(a1.major_version, 16);
  ASSERT_TRUE(a1.tx_hashes.empty());
  carry(a1, {&mined_twice, &pooled});

  // 100000 stored blocks: the branch block takes the ordinary road and is stored plain.
  EXPECT_FALSE(m.chain().use_tvrl_branch(LAST_LEGACY));
  log_capture logs("global:INFO,blockchain:ERROR,verify:ERROR");
  const auto first = m.offer({a1});
  ASSERT_TRUE(first.added[0]) << logs.text();
  EXPECT_FALSE(first.flags[0].m_added_to_main);
  EXPECT_TRUE(plain_record(m, get_block_hash(a1)));

  const auto fork = m.offer({main_fork});
  ASSERT_TRUE(fork.added[0]) << logs.text();
  ASSERT_TRUE(fork.flags[0].m_added_to_main);
  ASSERT_EQ(m.db->height(), 100001u);
  // The batch's end took the mined transaction out of the pool.
  EXPECT_FALSE(m.objs->pool.have_tx(mined_twice.hash, relay_category::all));
  EXPECT_TRUE(m.objs->pool.have_tx(pooled.hash, relay_category::all));

  // Its descendants come natively; templates on them would take the pooled spend again.
  block a2 = m.make_block_on(get_block_hash(a1));
  leave_out(a2, pooled);
  const auto second = m.offer({a2});
  ASSERT_TRUE(second.added[0]) << logs.text();
  EXPECT_FALSE(second.flags[0].m_added_to_main);
  std::vector<blobdata> carried;
  EXPECT_TRUE(m.db->get_tvrl_test_alt_transactions(get_block_hash(a2), carried));
  block a3 = m.make_block_on(get_block_hash(a2));
  leave_out(a3, pooled);
  tx_pool_test_access::fill_caches(m.objs->pool, pooled.hash);
  const auto third = m.offer({a3});
  ASSERT_TRUE(third.added[0]) << logs.text();
  EXPECT_TRUE(third.flags[0].m_added_to_main);
  EXPECT_TRUE(third.closed);

  ASSERT_EQ(m.db->height(), 100002u);
  EXPECT_EQ(m.db->get_block_hash_from_height(LAST_LEGACY), get_block_hash(a1));
  EXPECT_EQ(m.db->top_block_hash(), get_block_hash(a3));
  EXPECT_EQ(m.db->get_tx_block_height(mined_twice.hash), LAST_LEGACY);
  EXPECT_EQ(m.db->get_tx_block_height(pooled.hash), LAST_LEGACY);
  // The applied branch left the alternative table; the removed blocks wait there with
  // their transactions.
  for (const block* b : std::vector<const block*>{&a1, &a2, &a3})
    EXPECT_FALSE(m.db->get_alt_block(get_block_hash(*b), nullptr, nullptr));
  EXPECT_TRUE(m.db->get_tvrl_test_alt_transactions(get_block_hash(main_fork), carried));
  EXPECT_EQ(carried, std::vector<blobdata>{mined_twice.blob});
  EXPECT_EQ(m.db->get_alt_block_count(), 2u);
  // The batch's end re-synchronised the pool; nothing mined is offered again.
  EXPECT_FALSE(tx_pool_test_access::cached(m.objs->pool, pooled.hash));
  EXPECT_FALSE(m.objs->pool.have_tx(mined_twice.hash, relay_category::all));
  // The spend the pool gave to the branch block was mined there: the pool lets it go.
  EXPECT_FALSE(m.objs->pool.have_tx(pooled.hash, relay_category::all));
  EXPECT_EQ(m.objs->pool.get_transactions_count(true), 0u);
  const auto switched = m.dump();

  // The same blocks on a chain that never held the old ones.
  native_mainnet straight(SPENDABLE_STORE);
  straight.chain().pop_blocks(1);
  ASSERT_EQ(straight.db->height(), LAST_LEGACY);
  to_pool(straight, mined_twice);
  to_pool(straight, pooled);
  for (const block* b : std::vector<const block*>{&a1, &a2, &a3})
  {
    const auto r = straight.offer({*b});
    ASSERT_TRUE(r.added[0]);
    ASSERT_TRUE(r.flags[0].m_added_to_main);
  }
  // Fork-version rows as a straight chain's; the pools are empty on both sides.
  expect_same_tables(switched, straight.dump(), {"alt_blocks"});

  // And back: the old blocks, applied from their stored payloads, win again once their
  // branch is heavier; the branch block's spend that the old chain lacks returns to the pool.
  EXPECT_TRUE(m.db->get_tvrl_test_alt_transactions(old_legacy, carried));
  EXPECT_TRUE(carried.empty());
  std::vector<block> old_branch;
  crypto::hash parent = get_block_hash(main_fork);
  for (int k = 0; k < 2; ++k)
  {
    old_branch.push_back(m.make_block_on(parent));
    parent = get_block_hash(old_branch.back());
    const auto r = m.offer({old_branch.back()});
    ASSERT_TRUE(r.added[0]) << logs.text();
    EXPECT_EQ(r.flags[0].m_added_to_main, k == 1);
    EXPECT_TRUE(r.closed);
  }
  ASSERT_EQ(m.db->height(), 100003u);
  EXPECT_EQ(m.db->get_block_hash_from_height(LAST_LEGACY), old_legacy);
  EXPECT_EQ(m.db->get_tx_block_height(mined_twice.hash), 100000u);
  EXPECT_FALSE(m.db->tx_exists(pooled.hash));
  txpool_tx_meta_t meta;
  std::memset(&meta, 0, sizeof(meta));
  ASSERT_TRUE(m.chain().get_txpool_tx_meta(pooled.hash, meta));
  EXPECT_EQ(meta.get_relay_method(), relay_method::in_block);
  EXPECT_TRUE(m.db->get_tvrl_test_alt_transactions(get_block_hash(a1), carried));
  EXPECT_EQ(carried, (std::vector<blobdata>{mined_twice.blob, pooled.blob}));

  native_mainnet never_left(SPENDABLE_STORE);
  never_left.chain().pop_blocks(1);
  ASSERT_TRUE(never_left.offer({legacy}).flags[0].m_added_to_main);
  to_pool(never_left, mined_twice);
  const auto r = never_left.offer({main_fork});
  ASSERT_TRUE(r.flags[0].m_added_to_main);
  for (const block& b : old_branch)
    ASSERT_TRUE(never_left.offer({b}).flags[0].m_added_to_main);
  expect_same_tables(m.dump(), never_left.dump(), {"alt_blocks", "txpool_meta", "txpool_blob"});
}

TEST(chain_native_main, a_plain_alternative_block_at_the_fork_height_fails_the_switch_and_the_batch_is_undone)
{
  native_mainnet m;
  const crypto::hash legacy_top = m.db->top_block_hash();
  ASSERT_TRUE(m.offer({m.make_block()}).added[0]);
  ASSERT_EQ(m.db->height(), 100001u);

  // A native branch block at 100000, stored with its (empty) payload, then put back in
  // the plain shape the ordinary road writes.
  const block b1 = m.make_block_on(legacy_top);
  const auto first = m.offer({b1});
  ASSERT_TRUE(first.added[0]);
  ASSERT_FALSE(plain_record(m, get_block_hash(b1)));
  make_plain(m, get_block_hash(b1));
  ASSERT_TRUE(plain_record(m, get_block_hash(b1)));
  const auto before = m.dump();

  const block b2 = m.make_block_on(get_block_hash(b1));
  const auto second = m.offer({b2});
  EXPECT_FALSE(second.added[0]);
  EXPECT_TRUE(second.flags[0].m_verification_failed);
  EXPECT_FALSE(second.flags[0].m_added_to_main);
  EXPECT_FALSE(second.closed);
  EXPECT_EQ(m.db->height(), 100001u);
  EXPECT_FALSE(m.db->get_alt_block(get_block_hash(b2), nullptr, nullptr));
  expect_same_tables(before, m.dump());

  // The chain goes on from the tip it kept.
  const auto next = m.offer({m.make_block()});
  EXPECT_TRUE(next.added[0]);
  EXPECT_EQ(m.db->height(), 100002u);
}

TEST(chain_native_main, a_plain_alternative_block_whose_transaction_is_nowhere_fails_the_switch)
{
  native_mainnet m(SPENDABLE_STORE);
  const auto& unknown = known_spends(*m.db)[2]; // signed, never offered to anyone
  block a1 = m.make_block_on(m.db->get_block_hash_from_height(LAST_LEGACY - 1));
  carry(a1, {&unknown});
  const auto first = m.offer({a1});
  ASSERT_TRUE(first.added[0]);
  ASSERT_TRUE(plain_record(m, get_block_hash(a1)));
  ASSERT_TRUE(m.offer({m.make_block()}).flags[0].m_added_to_main);
  const block a2 = m.make_block_on(get_block_hash(a1));
  ASSERT_TRUE(m.offer({a2}).added[0]);
  ASSERT_EQ(m.db->height(), 100001u);
  const auto before = m.dump();

  const block a3 = m.make_block_on(get_block_hash(a2));
  const auto third = m.offer({a3});
  EXPECT_FALSE(third.added[0]);
  EXPECT_TRUE(third.flags[0].m_verification_failed);
  EXPECT_FALSE(third.closed);
  EXPECT_EQ(m.db->height(), 100001u);
  EXPECT_FALSE(m.db->tx_exists(unknown.hash));
  expect_same_tables(before, m.dump());

  // With the transaction in the pool the same branch switches.
  to_pool(m, unknown);
  const auto again = m.offer({a3});
  EXPECT_TRUE(again.added[0]);
  EXPECT_TRUE(again.flags[0].m_added_to_main);
  EXPECT_TRUE(again.closed);
  EXPECT_EQ(m.db->get_tx_block_height(unknown.hash), LAST_LEGACY);
  EXPECT_FALSE(m.objs->pool.have_tx(unknown.hash, relay_category::all));
}

TEST(chain_native_main, an_aborted_native_batch_tells_the_pool_the_chain_shrank_only_above_100000_blocks)
{
  native_mainnet m(SPENDABLE_STORE);
  const auto& spends = known_spends(*m.db);
  const auto refused_block = [&m]() {
    block bad = m.make_block();
    bad.miner_tx.vout[0].amount += 1;
    bad.miner_tx.forget_cached_hashes();
    bad.forget_cached_hashes();
    return bad;
  };

  // Exactly 100000 stored blocks: the pool's caches survive the abort.
  to_pool(m, spends[3]);
  // Filling a template notes in the pool's records how far inputs were checked: made first.
  const block bad_at_fork = refused_block();
  ASSERT_TRUE(lists(bad_at_fork, spends[3].hash));
  tx_pool_test_access::fill_caches(m.objs->pool, spends[3].hash);
  const auto before = m.dump();
  log_capture logs("blockchain:ERROR");
  const auto at_fork = m.offer({bad_at_fork});
  EXPECT_FALSE(at_fork.added[0]);
  EXPECT_FALSE(at_fork.closed);
  EXPECT_TRUE(logs.has("Native storage coinbase reward/fee mismatch")) << logs.text();
  EXPECT_EQ(m.db->height(), 100000u);
  EXPECT_TRUE(tx_pool_test_access::cached(m.objs->pool, spends[3].hash));
  EXPECT_TRUE(m.objs->pool.have_tx(spends[3].hash, relay_category::all));
  expect_same_tables(before, m.dump());

  // 100001 stored blocks: with nothing else pending the pool is told all the same.
  ASSERT_TRUE(m.offer({m.make_block()}).flags[0].m_added_to_main);
  ASSERT_EQ(m.db->height(), 100001u);
  ASSERT_TRUE(m.db->tx_exists(spends[3].hash));
  to_pool(m, spends[4]);
  const block bad = refused_block();
  ASSERT_TRUE(lists(bad, spends[4].hash));
  tx_pool_test_access::fill_caches(m.objs->pool, spends[4].hash);
  const auto above = m.dump();
  const auto past_fork = m.offer({bad});
  EXPECT_FALSE(past_fork.added[0]);
  EXPECT_FALSE(past_fork.closed);
  EXPECT_EQ(m.db->height(), 100001u);
  EXPECT_FALSE(tx_pool_test_access::cached(m.objs->pool, spends[4].hash));
  // Told, not emptied: the transaction waits for the next block.
  EXPECT_TRUE(m.objs->pool.have_tx(spends[4].hash, relay_category::all));
  expect_same_tables(above, m.dump());
}
