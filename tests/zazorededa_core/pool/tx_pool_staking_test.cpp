// Staking transactions in the manager's input check and in the pool, on a copy of the
// 100000-block main-network store: the copy's last 100 blocks are written again with
// coinbases whose keys the test knows, so that real type-6 deposits can spend them; a
// fork-native block can be written on top to open a stake lock for real claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "../staking/deposit_builder.h"
#include "../staking/staking_chain.h"
#include "blockchain_db/hardfork.h"
#include "chain_pool_pair.h"
#include "hardforks/hardforks.h"
#include "log_capture.h"
#include "manual_chain_clock.h"
#include "orvik/hex.h"
#include "staking/tvrl_native_chain_writer.h"
#include "staking/tvrl_staking.h"
#include "staking/tvrl_staking_funding.h"
#include "store_test_support.h"
#include "tvc_flags.h"
#include "zazorededa_basic/emission_schedule.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"
#include "test_paths.h"

using namespace zazorededa;
using namespace zazorededa::tvrl_staking;

namespace {

constexpr std::uint64_t REWRITTEN = 100;           // blocks written again on the copy
constexpr std::uint64_t COINBASE = 1000000000000ull; // each rewritten coinbase pays this
constexpr std::uint64_t DEPOSIT_FEE = 1000000000ull;
constexpr std::uint64_t NATIVE_MEDIAN = 300000;

using chain_pool_test::chain_and_pool;

// One spendable coinbase of the rewritten blocks.
struct known_output
{
  std::uint64_t height = 0;
  std::uint64_t global_index = 0;
  crypto::public_key key{};
  rct::key secret{};
};

// The LMDB store counting the reads a staking check makes. The manager judges staking
// transactions only over its LMDB store, so the counting has to live in one.
class read_counting_store : public DeradizeraRADI
{
public:
  read_counting_store() : DeradizeraRADI(true) {}
  std::size_t reads() const { return m_reads.load(); }
  void reset_reads() { m_reads = 0; }

  bool block_rtxn_start() const override { return count(), DeradizeraRADI::block_rtxn_start(); }
  std::uint64_t height() const override { return count(), DeradizeraRADI::height(); }
  crypto::hash top_block_hash(std::uint64_t* h = nullptr) const override
  {
    return count(), DeradizeraRADI::top_block_hash(h);
  }
  crypto::hash get_block_hash_from_height(std::uint64_t h) const override
  {
    return count(), DeradizeraRADI::get_block_hash_from_height(h);
  }
  std::uint64_t get_block_timestamp(std::uint64_t h) const override
  {
    return count(), DeradizeraRADI::get_block_timestamp(h);
  }
  tvrl_policy::counters get_block_tvrl_policy_counters(std::uint64_t h) const override
  {
    return count(), DeradizeraRADI::get_block_tvrl_policy_counters(h);
  }

private:
  void count() const { ++m_reads; }
  mutable std::atomic<std::size_t> m_reads{0};
};

struct native_env
{
  store_test::temp_dir dir;
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  DeradizeraRADI* db = nullptr;
  std::unique_ptr<HardFork> building_hf;
  std::unique_ptr<chain_and_pool> objs;
  std::vector<known_output> outputs;
  difficulty_type cumulative = 0;
  read_counting_store* counter = nullptr; // the same object as db

  native_env()
  {
    store_test::copy_fixture_store("TAVREL_MANAGER_FIXTURE", dir.path);
    open_store();
    for (std::uint64_t i = 0; i < REWRITTEN; ++i)
      static_cast<BlockchainDB*>(db)->pop_block();
    attach_fork_tracker();
    cumulative = db->get_block_cumulative_difficulty(db->height() - 1);
    for (std::uint64_t i = 0; i < REWRITTEN; ++i)
      add_legacy_block();
  }
  ~native_env() { close(); }

  void open_store()
  {
    counter = new read_counting_store();
    db = counter;
    db->open(dir.path, STORE_OPEN_FAST);
  }
  void attach_fork_tracker()
  {
    building_hf = std::make_unique<HardFork>(*db);
    for (const hardfork_t& f : mainnet_hard_forks)
      building_hf->add_fork(f.version, f.height, f.threshold, f.time);
    building_hf->init();
    db->set_hard_fork(building_hf.get());
  }

  void add_legacy_block()
  {
    const std::uint64_t h = db->height();
    block b;
    b.major_version = 16;
    b.minor_version = 16;
    b.timestamp = db->get_top_block_timestamp() + 120;
    b.prev_id = db->top_block_hash();
    b.nonce = static_cast<std::uint32_t>(h);
    known_output out;
    b.miner_tx = staking_test::miner_tx_for(h, COINBASE, &out.secret);
    out.height = h;
    out.global_index = db->get_num_outputs(0);
    get_output_public_key(b.miner_tx.vout[0], out.key);
    const blobdata blob = block_to_blob(b);
    const std::uint64_t coins = db->get_block_already_generated_coins(h - 1) + COINBASE;
    cumulative += 1;
    {
      db_wtxn_guard write(db);
      db->add_block(std::make_pair(b, blob), blob.size(), blob.size(), cumulative, coins, {});
    }
    outputs.push_back(out);
  }

  // The stake most cases claim from: one deposit of 50,000,000,000 for 30 blocks in a
  // fork-native block on top; its id.
  crypto::hash add_staked_deposit(deposit_test::built_outputs& owner)
  {
    const transaction dep = deposit(0, 5, {{50000000000ull, 30}}, &owner);
    add_native_block({dep});
    return get_transaction_hash(dep);
  }

  // A fork-native block with the given transactions on top, through the native writer.
  void add_native_block(const std::vector<transaction>& txs)
  {
    const std::uint64_t h = db->height();
    const tvrl_policy::counters parent = db->get_block_tvrl_policy_counters(h - 1);
    const std::uint64_t subsidy = parent.original_mined < config::MINED_EMISSION_CAP
                                      ? mined_block_reward(parent.original_mined)
                                      : 75000000;
    std::uint64_t fees = 0;
    for (const auto& tx : txs)
      fees += get_tx_fee(tx);
    block b;
    b.major_version = 17;
    b.minor_version = 17;
    b.timestamp = db->get_top_block_timestamp() + 120;
    b.prev_id = db->top_block_hash();
    b.miner_tx = staking_test::miner_tx_for(h, subsidy + fees);
    std::uint64_t weight = get_transaction_weight(b.miner_tx);
    for (const auto& tx : txs)
    {
      b.tx_hashes.push_back(get_transaction_hash(tx));
      weight += get_transaction_weight(tx);
    }
    cumulative += 1;
    db->batch_start();
    try
    {
      native_chain_writer::store_validated_in_batch(*db, MAINNET, b, txs, weight, NATIVE_MEDIAN, weight, cumulative,
                                                     building_hf.get());
    }
    catch (...)
    {
      db->batch_abort();
      throw;
    }
    db->batch_stop();
  }

  // Hands the store to a manager and a pool; the store preparation ends here.
  void open(bool init_pool = true)
  {
    db->set_hard_fork(nullptr);
    building_hf.reset();
    clock->set_wall_us((db->get_top_block_timestamp() + 30) * 1000000ull);
    objs = std::make_unique<chain_and_pool>(clock);
    HardFork* hf = nullptr;
    if (!objs->chain.init(db, hf, MAINNET, true))
      throw std::runtime_error("the copied store did not attach");
    if (init_pool && !objs->pool.init())
      throw std::runtime_error("the pool did not start");
  }
  void close()
  {
    if (objs)
    {
      objs->pool.deinit();
      objs->chain.deinit();
      objs.reset();
      db = nullptr;
    }
    else if (db)
    {
      db->set_hard_fork(nullptr);
      db->close();
      delete db;
      db = nullptr;
    }
  }
  // A restart on the same folder, the store prepared again before the manager opens.
  void reopen_store()
  {
    close();
    open_store();
    attach_fork_tracker();
  }

  Blockchain& chain() { return objs->chain; }
  tx_memory_pool& pool() { return objs->pool; }

  // The outputs the funding rules count as unlocked under a chain of the given height.
  std::vector<known_output> unlocked(std::uint64_t chain_height) const
  {
    std::vector<known_output> out;
    for (const auto& o : outputs)
      if (o.height + 60 <= chain_height && o.height + 10 <= chain_height)
        out.push_back(o);
    return out;
  }

  // A deposit spending output `real` of a ring of 16 consecutive rewritten coinbases.
  transaction deposit(std::size_t first, std::size_t real, const std::vector<deposit_test::stake_spec>& stakes,
                      deposit_test::built_outputs* secrets = nullptr, std::uint64_t fee = DEPOSIT_FEE)
  {
    deposit_test::ring_input in;
    for (std::size_t k = first; k < first + DEPOSIT_RING_SIZE; ++k)
    {
      in.ring.push_back(outputs[k].global_index);
      in.members.push_back(rct::ctkey{rct::pk2rct(outputs[k].key), rct::zeroCommit(COINBASE)});
    }
    in.real = static_cast<unsigned>(real - first);
    in.x = outputs[real].secret;
    in.mask = rct::identity();
    in.amount = COINBASE;
    deposit_test::deposit_plan plan;
    plan.stakes = stakes;
    plan.fee = fee;
    return deposit_test::build_deposit_from({in}, plan, secrets);
  }
};

// A claim of output 0 of a deposit, signed by its owner under the chain's current context.
transaction claim_of(native_env& env, const crypto::hash& deposit_id, const rct::key& owner_secret,
                     std::uint64_t principal, std::uint64_t staking_fee)
{
  context ctx;
  {
    chain_funding_view view(*env.db);
    ctx = view.candidate_context(MAINNET, 17);
  }
  transaction claim;
  claim.version = 3;
  claim.staking_fee = staking_fee;
  claim.vin.push_back(txin_from_stake{deposit_id, 0, {}});
  txout_to_tagged_key out;
  out.key = staking_test::fresh_point();
  claim.vout.push_back(tx_out{principal - staking_fee, out});
  const crypto::public_key owner = rct::rct2pk(rct::scalarmultBase(owner_secret));
  if (!sign_claim_input(claim, 0, ctx, owner, rct::rct2sk(owner_secret)))
    throw std::runtime_error("the claim did not sign");
  return canonical(claim);
}

bool untouched(const tx_verification_context& tvc) { return set_flags(tvc).empty(); }

// The deposit judged by the staking rules directly over a view of the store.
int judged_deposit(native_env& env, const transaction& tx)
{
  chain_funding_view view(*env.db);
  std::vector<lock_candidate> candidates;
  return validate_funded_deposit(tx, view.candidate_context(MAINNET, 17), env.chain().tvrl_staking_reserve(),
                                 view.ledger(), candidates);
}

// The claim judged by the staking rules directly, over the chain's stake locks.
int judged_claim(native_env& env, const transaction& tx)
{
  chain_funding_view view(*env.db);
  const stake_lookup lookup = [&env](const crypto::hash& id, std::uint64_t index, stake_record& out) {
    return native_chain_writer::lookup_claim(*env.db, id, index, out);
  };
  claim_totals totals;
  return validate_claim(tx, view.candidate_context(MAINNET, 17), lookup, totals);
}

} // namespace

TEST(pool_staking, the_fixture_is_at_the_fork)
{
  native_env env;
  env.open();
  EXPECT_EQ(env.chain().get_current_blockchain_height(), 100000u);
  EXPECT_TRUE(env.chain().allows_tvrl_staking_pool(17));
  EXPECT_EQ(env.unlocked(100000).size(), 41u);
}

TEST(pool_staking, a_real_deposit_passes_the_input_check)
{
  native_env env;
  env.open();
  transaction dep = env.deposit(0, 7, {{10000, 30}});
  std::uint64_t height = 12345;
  crypto::hash block_id{};
  tx_verification_context tvc{};
  log_capture logs("blockchain:TRACE,verify:TRACE");
  ASSERT_TRUE(env.chain().check_tx_inputs(dep, height, block_id, tvc, false));
  EXPECT_EQ(height, 99999u);
  EXPECT_EQ(block_id, env.chain().get_tail_id());
  EXPECT_TRUE(untouched(tvc)) << set_flags(tvc);
  // The staking road never reaches the ring-size rules of the plain check.
  EXPECT_FALSE(logs.has("Mixin: "));
  // A kept deposit is judged the same way.
  EXPECT_TRUE(env.chain().check_tx_inputs(dep, height, block_id, tvc, true));
}

TEST(pool_staking, deposit_refusals_leave_the_verification_context_alone)
{
  native_env env;
  env.open();
  struct refusal
  {
    const char* name;
    std::function<transaction()> make;
    int status;
  };
  const std::vector<refusal> cases = {
      // Members 25..40 hold the newest coinbases still locked under a chain of 100000.
      {"locked ring member", [&] { return env.deposit(30, 32, {{10000, 30}}); }, deposit_locked_member},
      {"term not in the table", [&] { return env.deposit(0, 3, {{10000, 31}}); }, deposit_malformed},
      {"signature changed",
       [&] {
         transaction t = env.deposit(0, 3, {{10000, 30}});
         t.rct_signatures.p.CLSAGs[0].s[0].bytes[0] ^= 1;
         t.forget_cached_hashes();
         return t;
       },
       deposit_bad_ringct},
      {"ring member past the chain",
       [&] {
         transaction t = env.deposit(0, 3, {{10000, 30}});
         std::get<txin_to_key>(t.vin[0]).key_offsets.back() += 1000000;
         t.forget_cached_hashes();
         return t;
       },
       deposit_missing_member},
  };
  for (const auto& c : cases)
  {
    transaction tx = c.make();
    EXPECT_EQ(judged_deposit(env, tx), c.status) << c.name;
    std::uint64_t height = 7;
    crypto::hash block_id{};
    tx_verification_context tvc{};
    EXPECT_FALSE(env.chain().check_tx_inputs(tx, height, block_id, tvc, false)) << c.name;
    EXPECT_TRUE(untouched(tvc)) << c.name << ": " << set_flags(tvc);
    EXPECT_EQ(height, 7u) << c.name;
  }
}

TEST(pool_staking, a_deposit_over_the_reserve_is_refused)
{
  native_env env;
  env.open();
  // 365 days pay a tenth of the principal: this reward is one unit over what is left.
  const std::uint64_t left = env.chain().tvrl_staking_reserve();
  ASSERT_EQ(left, STAKING_BUDGET);
  transaction dep = env.deposit(0, 3, {{10000, 365}});
  std::uint64_t height = 0;
  crypto::hash block_id{};
  tx_verification_context tvc{};
  EXPECT_TRUE(env.chain().check_tx_inputs(dep, height, block_id, tvc, false));
  // Lowered to 999 the reserve no longer covers the reward of 1000.
  {
    db_wtxn_guard write(env.db);
    const std::uint64_t tip = env.db->height() - 1;
    tvrl_policy::snapshot row;
    ASSERT_TRUE(env.db->tvrl_policy_store().read_snapshot(env.db->policy_write_txn(), tip, row));
    row.counters.staking_reserved = STAKING_BUDGET - row.counters.staking_issued - 999;
    env.db->tvrl_policy_store().put(env.db->policy_write_txn(), tip, row);
  }
  ASSERT_EQ(env.chain().tvrl_staking_reserve(), 999u);
  EXPECT_EQ(judged_deposit(env, dep), deposit_over_budget);
  EXPECT_FALSE(env.chain().check_tx_inputs(dep, height, block_id, tvc, false));
  EXPECT_TRUE(untouched(tvc));
}

TEST(pool_staking, claims_through_the_chain_lock_lookup)
{
  native_env env;
  deposit_test::built_outputs owner;
  const crypto::hash dep_id = env.add_staked_deposit(owner);
  env.open();
  ASSERT_EQ(env.chain().get_current_blockchain_height(), 100001u);
  stake_record rec;
  ASSERT_TRUE(native_chain_writer::lookup_claim(*env.db, dep_id, 0, rec));

  // Early: the principal comes back, the reward returns to the budget.
  transaction claim = claim_of(env, dep_id, owner.stake_secrets[0], 50000000000ull, 100000000);
  std::uint64_t height = 0;
  crypto::hash block_id{};
  tx_verification_context tvc{};
  ASSERT_TRUE(env.chain().check_tx_inputs(claim, height, block_id, tvc, false));
  EXPECT_EQ(height, 100000u);
  EXPECT_EQ(block_id, env.chain().get_tail_id());
  EXPECT_TRUE(untouched(tvc));

  struct refusal
  {
    const char* name;
    std::function<transaction()> make;
    int status;
  };
  const rct::key stranger = rct::skGen();
  const std::vector<refusal> cases = {
      {"no lock at that output", [&] {
         transaction t = claim;
         std::get<txin_from_stake>(t.vin[0]).output_index = 1;
         return canonical(t);
       }, claim_no_lock},
      {"an unknown deposit", [&] {
         transaction t = claim;
         std::get<txin_from_stake>(t.vin[0]).transaction_id.data[0] ^= 1;
         return canonical(t);
       }, claim_no_lock},
      {"signed by another key", [&] {
         // The signer refuses a key that is not the lock's owner, so sign as a stranger
         // with the stranger's own key and put it under the lock's claim.
         transaction t = claim;
         context ctx;
         {
           chain_funding_view view(*env.db);
           ctx = view.candidate_context(MAINNET, 17);
         }
         EXPECT_TRUE(sign_claim_input(t, 0, ctx, rct::rct2pk(rct::scalarmultBase(stranger)), rct::rct2sk(stranger)));
         return canonical(t);
       }, claim_bad_signature},
      {"paying out more than the principal", [&] {
         return claim_of(env, dep_id, owner.stake_secrets[0], 50000000001ull, 100000000);
       }, claim_unbalanced},
  };
  for (const auto& c : cases)
  {
    transaction tx = c.make();
    EXPECT_EQ(judged_claim(env, tx), c.status) << c.name;
    std::uint64_t h = 3;
    tx_verification_context t{};
    EXPECT_FALSE(env.chain().check_tx_inputs(tx, h, block_id, t, false)) << c.name;
    EXPECT_TRUE(untouched(t)) << c.name;
    EXPECT_EQ(h, 3u) << c.name;
  }
}

TEST(pool_staking, staking_refused_below_the_fork)
{
  native_env env;
  transaction dep = env.deposit(0, 5, {{10000, 30}});
  // One block down the chain runs version 16: no staking transaction is judged.
  static_cast<BlockchainDB*>(env.db)->pop_block();
  env.open();
  ASSERT_EQ(env.chain().get_current_blockchain_height(), 99999u);
  std::uint64_t height = 0;
  crypto::hash block_id{};
  tx_verification_context tvc{};
  EXPECT_FALSE(env.chain().check_tx_inputs(dep, height, block_id, tvc, false));
  EXPECT_TRUE(untouched(tvc));
}

TEST(pool_staking, a_pruned_staking_transaction_is_refused)
{
  native_env env;
  env.open();
  transaction dep = env.deposit(0, 5, {{10000, 30}});
  std::uint64_t height = 0;
  crypto::hash block_id{};
  tx_verification_context tvc{};
  ASSERT_TRUE(env.chain().check_tx_inputs(dep, height, block_id, tvc, false));
  dep.pruned = true;
  height = 5;
  EXPECT_FALSE(env.chain().check_tx_inputs(dep, height, block_id, tvc, false));
  EXPECT_TRUE(untouched(tvc));
  EXPECT_EQ(height, 5u);
}


// The pruned refusal comes before the funding view: nothing is read from the store, the
// context and the outputs stay as they were. The same transactions unpruned do open it.
TEST(pool_staking, a_pruned_claim_is_refused_before_any_store_read)
{
  native_env env;
  deposit_test::built_outputs owner;
  const crypto::hash dep_id = env.add_staked_deposit(owner);
  const transaction claim = claim_of(env, dep_id, owner.stake_secrets[0], 50000000000ull, 100000000);
  const transaction spare = env.deposit(16, 20, {{10000, 30}});
  env.open();
  ASSERT_NE(env.counter, nullptr);
  const crypto::hash sentinel = crypto::cn_fast_hash("untouched", 9);

  struct pruned_case
  {
    const char* name;
    const transaction* tx;
  };
  for (const pruned_case& c : {pruned_case{"claim", &claim}, pruned_case{"deposit", &spare}})
  {
    transaction tx = *c.tx;
    tx.pruned = true;
    std::uint64_t height = 77;
    crypto::hash block_id = sentinel;
    tx_verification_context tvc{};
    env.counter->reset_reads();
    EXPECT_FALSE(env.chain().check_tx_inputs(tx, height, block_id, tvc, false)) << c.name;
    EXPECT_EQ(env.counter->reads(), 0u) << c.name;
    EXPECT_TRUE(untouched(tvc)) << c.name;
    EXPECT_EQ(height, 77u) << c.name;
    EXPECT_EQ(block_id, sentinel) << c.name;
  }

  // Unpruned, the deposit is judged over a view of the store and passes.
  {
    transaction tx = spare;
    std::uint64_t height = 77;
    crypto::hash block_id = sentinel;
    tx_verification_context tvc{};
    env.counter->reset_reads();
    EXPECT_TRUE(env.chain().check_tx_inputs(tx, height, block_id, tvc, false));
    EXPECT_GT(env.counter->reads(), 0u);
    EXPECT_EQ(height, 100000u);
    EXPECT_TRUE(untouched(tvc));
  }
  // Unpruned, the claim is judged over the view and the stake lock, and passes.
  {
    transaction tx = claim;
    std::uint64_t height = 77;
    crypto::hash block_id = sentinel;
    tx_verification_context tvc{};
    env.counter->reset_reads();
    EXPECT_TRUE(env.chain().check_tx_inputs(tx, height, block_id, tvc, false));
    EXPECT_GT(env.counter->reads(), 0u);
    EXPECT_TRUE(untouched(tvc));
    EXPECT_EQ(height, 100000u);
    EXPECT_EQ(block_id, env.chain().get_tail_id());
  }
}

namespace {

struct admitted
{
  transaction tx;
  crypto::hash id{};
  tx_verification_context tvc{};
  bool ok = false;
};

admitted offer(native_env& env, const transaction& given, relay_method how = relay_method::local)
{
  admitted a;
  a.tx = given;
  a.id = get_transaction_hash(given);
  a.ok = env.pool().add_tx(a.tx, a.tvc, how, how != relay_method::local, 17);
  return a;
}

txpool_tx_meta_t meta_of(native_env& env, const crypto::hash& id)
{
  txpool_tx_meta_t m;
  std::memset(&m, 0, sizeof(m));
  if (!env.chain().get_txpool_tx_meta(id, m))
    throw std::runtime_error("no pool record");
  return m;
}

bool stored(native_env& env, const crypto::hash& id)
{
  txpool_tx_meta_t m;
  return env.chain().get_txpool_tx_meta(id, m);
}

// Restarts the manager and the pool on the same store.
void restart(native_env& env)
{
  env.reopen_store();
  env.open();
}

} // namespace

TEST(pool_staking, a_real_deposit_enters_the_pool_and_survives_a_restart)
{
  native_env env;
  env.open();
  const admitted dep = offer(env, env.deposit(0, 7, {{10000, 30}}));
  ASSERT_TRUE(dep.ok) << set_flags(dep.tvc);
  EXPECT_EQ(set_flags(dep.tvc), "relay_method,added");
  const txpool_tx_meta_t m = meta_of(env, dep.id);
  EXPECT_EQ(m.max_used_block_height, 99999u);
  EXPECT_EQ(m.max_used_block_id, env.chain().get_tail_id());
  EXPECT_EQ(m.fee, DEPOSIT_FEE);
  EXPECT_EQ(m.double_spend_seen, 0);
  const crypto::key_image image = std::get<txin_to_key>(dep.tx.vin[0]).k_image;
  ASSERT_EQ(env.pool().key_image_snapshot().count(image), 1u);
  EXPECT_TRUE(env.pool().stake_claim_snapshot().empty());

  // The same coinbase spent again by another deposit: a pool double spend, which marks the first.
  log_capture logs("txpool:INFO");
  const admitted again = offer(env, env.deposit(2, 7, {{20000, 90}}));
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(set_flags(again.tvc), "failed,policy_rejected,double_spend");
  EXPECT_TRUE(logs.has("used already spent key images"));
  EXPECT_EQ(meta_of(env, dep.id).double_spend_seen, 1);
  EXPECT_FALSE(stored(env, again.id));

  const std::size_t weight = env.pool().get_txpool_weight();
  const auto fee_order = env.pool().fee_ordered_snapshot();
  restart(env);
  EXPECT_TRUE(stored(env, dep.id));
  EXPECT_EQ(env.pool().get_txpool_weight(), weight);
  EXPECT_EQ(env.pool().key_image_snapshot().count(image), 1u);
  ASSERT_EQ(env.pool().fee_ordered_snapshot().size(), fee_order.size());
  EXPECT_EQ(env.pool().fee_ordered_snapshot().begin()->second, dep.id);
}

TEST(pool_staking, deposits_whose_inputs_fail_are_refused_even_from_a_block)
{
  native_env env;
  env.open();
  transaction bad = env.deposit(0, 3, {{10000, 30}});
  bad.rct_signatures.p.CLSAGs[0].s[0].bytes[0] ^= 1;
  bad.forget_cached_hashes();
  for (relay_method how : {relay_method::local, relay_method::in_block})
  {
    log_capture logs("txpool:INFO");
    const admitted a = offer(env, bad, how);
    EXPECT_FALSE(a.ok) << int(how);
    EXPECT_EQ(set_flags(a.tvc), "failed,invalid_input") << int(how);
    EXPECT_TRUE(logs.has("tx used wrong inputs, rejected")) << int(how);
    EXPECT_FALSE(stored(env, a.id));
  }
  EXPECT_EQ(env.pool().get_txpool_weight(), 0u);
  EXPECT_TRUE(env.pool().key_image_snapshot().empty());
}

TEST(pool_staking, claims_fill_the_claim_index_and_one_outpoint_is_claimed_once)
{
  native_env env;
  deposit_test::built_outputs owner;
  const crypto::hash dep_id = env.add_staked_deposit(owner);
  env.open();

  const admitted first = offer(env, claim_of(env, dep_id, owner.stake_secrets[0], 50000000000ull, 100000000));
  ASSERT_TRUE(first.ok) << set_flags(first.tvc);
  EXPECT_TRUE(first.tvc.m_added_to_pool);
  EXPECT_EQ(meta_of(env, first.id).max_used_block_height, 100000u);
  const auto index = env.pool().stake_claim_snapshot();
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index.begin()->first, outpoint(dep_id, 0));
  EXPECT_EQ(index.begin()->second, first.id);
  EXPECT_TRUE(env.pool().key_image_snapshot().empty());

  // Another claim of the same lock, offered and then kept by a block: refused as a
  // double spend both times, and the first claim is not marked.
  const transaction other = claim_of(env, dep_id, owner.stake_secrets[0], 50000000000ull, 200000000);
  for (relay_method how : {relay_method::local, relay_method::in_block})
  {
    const admitted a = offer(env, other, how);
    EXPECT_FALSE(a.ok) << int(how);
    EXPECT_EQ(set_flags(a.tvc), "failed,policy_rejected,double_spend") << int(how);
    EXPECT_FALSE(stored(env, a.id));
  }
  EXPECT_EQ(meta_of(env, first.id).double_spend_seen, 0);
  EXPECT_EQ(env.pool().stake_claim_snapshot(), index);

  // A version-3 transaction with a key input: the shape rules refuse it before any check
  // of its inputs.
  transaction keyed = first.tx;
  keyed.vin[0] = txin_to_key{};
  const admitted k = offer(env, keyed);
  EXPECT_FALSE(k.ok);
  EXPECT_EQ(set_flags(k.tvc), "failed,invalid_input");

  restart(env);
  EXPECT_EQ(env.pool().stake_claim_snapshot(), index);
  EXPECT_TRUE(stored(env, first.id));
}

TEST(pool_staking, init_below_the_fork_drops_stored_staking_transactions)
{
  native_env env;
  env.open();
  const admitted dep = offer(env, env.deposit(0, 7, {{10000, 30}}));
  ASSERT_TRUE(dep.ok);
  env.reopen_store();
  static_cast<BlockchainDB*>(env.db)->pop_block();
  env.open();
  ASSERT_EQ(env.chain().get_current_blockchain_height(), 99999u);
  EXPECT_FALSE(stored(env, dep.id));
  EXPECT_EQ(env.pool().get_txpool_weight(), 0u);
  EXPECT_TRUE(env.pool().key_image_snapshot().empty());
  EXPECT_TRUE(env.pool().fee_ordered_snapshot().empty());
}

namespace {

// Leaves `left` atomic units of staking budget at the chain tip, the rest promised.
void set_reserve(native_env& env, std::uint64_t left)
{
  db_wtxn_guard write(env.db);
  const std::uint64_t tip = env.db->height() - 1;
  tvrl_policy::snapshot row;
  if (!env.db->tvrl_policy_store().read_snapshot(env.db->policy_write_txn(), tip, row))
    throw std::runtime_error("no policy row at the tip");
  row.counters.staking_reserved = STAKING_BUDGET - row.counters.staking_issued - left;
  env.db->tvrl_policy_store().put(env.db->policy_write_txn(), tip, row);
}

std::string hex_id(const crypto::hash& id)
{
  return orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(&id), 32});
}

struct offered_deposit
{
  crypto::hash id{};
  crypto::key_image image{};
  std::vector<deposit_test::stake_spec> stakes;
};

} // namespace

TEST(pool_staking, template_fill_keeps_the_staking_reserve)
{
  native_env env;
  env.open();
  struct spec
  {
    std::size_t real;
    std::uint64_t fee;
    std::vector<deposit_test::stake_spec> stakes;
  };
  // Rewards 100; 99; 33 and 600; 5000; 500.
  const std::vector<spec> specs = {{1, 9000000000ull, {{10000, 30}}},
                                   {2, 8000000000ull, {{30000, 10}}},
                                   {3, 7000000000ull, {{10000, 10}, {20000, 90}}},
                                   {4, 6000000000ull, {{50000, 365}}},
                                   {5, 5000000000ull, {{10000, 180}}}};
  std::map<crypto::hash, offered_deposit> pool;
  for (const auto& s : specs)
  {
    // Broadcast: templates take no transaction that is only local.
    const admitted a = offer(env, env.deposit(0, s.real, s.stakes, nullptr, s.fee), relay_method::broadcast);
    ASSERT_TRUE(a.ok) << set_flags(a.tvc);
    pool[a.id] = {a.id, std::get<txin_to_key>(a.tx.vin[0]).k_image, s.stakes};
  }
  ASSERT_EQ(env.pool().fee_ordered_snapshot().size(), specs.size());

  const std::size_t median = NATIVE_MEDIAN;
  const std::uint64_t h = env.chain().get_current_blockchain_height();
  const std::uint64_t generated = env.db->get_block_already_generated_coins(h - 1);
  const boost::optional<tvrl_policy::counters> counters = env.chain().tvrl_reward_counters(h, 17);
  ASSERT_TRUE(counters);
  std::uint64_t base = 0;
  ASSERT_TRUE(get_block_reward(median, 0, generated, base, 17, &*counters));

  // The model's choice over the pool in its fee order, given the reserve.
  const auto model = [&](std::uint64_t reserve) {
    store_test::temp_dir dir;
    {
      std::ofstream f(dir.path + "/pool.txt");
      f << median << " " << base << " " << reserve << "\n";
      for (const auto& e : env.pool().fee_ordered_snapshot())
      {
        const offered_deposit& d = pool.at(e.second);
        const txpool_tx_meta_t m = meta_of(env, d.id);
        std::string stakes;
        for (const auto& st : d.stakes)
          stakes += (stakes.empty() ? "" : ",") + std::to_string(st.principal) + ":" + std::to_string(st.term);
        f << hex_id(d.id) << " " << m.weight << " " << m.fee << " "
          << orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(&d.image), 32}) << " 1 " << stakes << "\n";
      }
    }
    const std::string out = store_test::run("/usr/bin/python3 " + test_paths::source("/tests/zazorededa_core/template_model.py ") + dir.path + "/pool.txt");
    std::vector<std::string> ids;
    std::istringstream s(out);
    for (std::string l; std::getline(s, l);)
      ids.push_back(l);
    return ids;
  };
  const auto fill = [&](std::uint8_t version, std::uint64_t& reward_out) {
    block b;
    std::size_t weight = 0;
    std::uint64_t fee = 0;
    EXPECT_TRUE(env.pool().fill_block_template(b, median, generated, weight, fee, reward_out, version,
                                               version == 17 ? &*counters : nullptr));
    std::vector<std::string> ids;
    for (const auto& id : b.tx_hashes)
      ids.push_back(hex_id(id));
    if (version == 17)
    {
      EXPECT_EQ(reward_out, base + fee);
    }
    return ids;
  };

  std::vector<std::string> by_spec;
  for (const auto& s : specs)
    for (const auto& e : pool)
      if (e.second.stakes.size() == s.stakes.size() && e.second.stakes[0].principal == s.stakes[0].principal &&
          e.second.stakes[0].term == s.stakes[0].term)
        by_spec.push_back(hex_id(e.first));
  ASSERT_EQ(by_spec.size(), specs.size());

  struct scenario
  {
    std::uint64_t reserve;
    std::vector<std::size_t> chosen; // indexes into specs
  };
  const std::vector<scenario> scenarios = {
      {STAKING_BUDGET, {0, 1, 2, 3, 4}},
      // 100 does not fit 99, which stays 99 for the next deposit.
      {99, {1}},
      // The second output of the third deposit no longer fits: the whole deposit is skipped
      // and its first reward goes back.
      {700, {0, 1, 4}},
      {0, {}},
  };
  for (const auto& sc : scenarios)
  {
    set_reserve(env, sc.reserve);
    ASSERT_EQ(env.chain().tvrl_staking_reserve(), sc.reserve);
    std::uint64_t reward = 0;
    std::vector<std::string> ids = fill(17, reward);
    std::vector<std::string> expected;
    for (std::size_t k : sc.chosen)
      expected.push_back(by_spec[k]);
    std::vector<std::string> sorted_ids = ids, sorted_expected = expected;
    std::sort(sorted_ids.begin(), sorted_ids.end());
    std::sort(sorted_expected.begin(), sorted_expected.end());
    EXPECT_EQ(sorted_ids, sorted_expected) << sc.reserve;
    EXPECT_EQ(ids, model(sc.reserve)) << sc.reserve;
  }
  // Without the staking pool at the version, no deposit goes into a template.
  set_reserve(env, STAKING_BUDGET);
  std::uint64_t reward = 0;
  EXPECT_TRUE(fill(16, reward).empty());
}

TEST(pool_staking, the_claim_sweep_flushes_a_claim_whose_lock_was_settled)
{
  native_env env;
  deposit_test::built_outputs owner;
  const crypto::hash dep_id = env.add_staked_deposit(owner);
  env.open();
  const admitted waiting = offer(env, claim_of(env, dep_id, owner.stake_secrets[0], 50000000000ull, 100000000));
  ASSERT_TRUE(waiting.ok);
  const transaction settling = claim_of(env, dep_id, owner.stake_secrets[0], 50000000000ull, 300000000);

  // While the lock is open the sweep keeps the claim.
  env.pool().remove_invalid_staking_claims();
  EXPECT_TRUE(stored(env, waiting.id));

  // Another claim of the same lock is mined; the pool learns it only at the sweep.
  env.reopen_store();
  env.add_native_block({settling});
  env.open();
  ASSERT_TRUE(stored(env, waiting.id));
  EXPECT_EQ(env.pool().stake_claim_snapshot().size(), 1u);
  env.pool().remove_invalid_staking_claims();
  EXPECT_FALSE(stored(env, waiting.id));
  EXPECT_TRUE(env.pool().stake_claim_snapshot().empty());
  EXPECT_EQ(env.pool().get_txpool_weight(), 0u);
}
