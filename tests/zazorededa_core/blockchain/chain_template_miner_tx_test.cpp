// The miner transaction's shape and pay, over real stores, with expected rewards and
// money texts from the Python emission oracle; transactions taken out of a real pool
// for a failed block go back in.
#include <gtest/gtest.h>

#include "chain_template_support.h"
#include "manager_test_support.h"
#include "tx_pool_fixture.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/pool/tx_pool.h"

using namespace zazorededa;
using namespace template_test;

namespace {

// A miner transaction for height h: version v, one output of `amount` per entry, plain
// keys or tagged ones.
transaction miner_tx(std::uint64_t h, std::uint64_t version, const std::vector<std::uint64_t>& amounts, bool tagged)
{
  transaction tx;
  tx.version = version;
  tx.unlock_time = h + 60;
  tx.vin.push_back(txin_gen{h});
  std::uint8_t n = 1;
  for (std::uint64_t a : amounts)
  {
    crypto::public_key k{};
    k.data[0] = n++;
    if (tagged)
    {
      txout_to_tagged_key t;
      t.key = k;
      tx.vout.push_back(tx_out{a, t});
    }
    else
    {
      txout_to_key t;
      t.key = k;
      tx.vout.push_back(tx_out{a, t});
    }
  }
  tx.extra = {0x01};
  tx.extra.resize(33, 7);
  return tx;
}

block block_with(const transaction& tx)
{
  block b;
  b.major_version = 16;
  b.miner_tx = tx;
  return b;
}

struct shape_case
{
  const char* name;
  std::uint8_t hf;
  std::function<void(transaction&)> change;
  bool tagged;
  bool ok;
  const char* message;  // the one line logged, "" for none
};

TEST(miner_tx_checks, prevalidation_rules_in_order)
{
  manager_test::chain_env env;
  env.add_n(3);
  ASSERT_TRUE(env.init());
  const std::uint64_t H = 40;
  const shape_case cases[] = {
    {"valid v16", 16, [](transaction&) {}, true, true, ""},
    {"no input", 16, [](transaction& t) { t.vin.clear(); }, true, false,
     "blockchain|ERROR|coinbase transaction in the block has no inputs"},
    {"two generating inputs", 16, [&](transaction& t) { t.vin.push_back(txin_gen{H}); }, true, false,
     "blockchain|ERROR|coinbase transaction in the block has no inputs"},
    {"key input", 16, [](transaction& t) { t.vin[0] = txin_to_key{}; }, true, false,
     "blockchain|ERROR|coinbase transaction in the block has the wrong type"},
    {"v1 at 11", 11, [](transaction& t) { t.version = 1; }, false, true, ""},
    {"v1 at 12", 12, [](transaction& t) { t.version = 1; }, false, false,
     "blockchain|ERROR|Invalid coinbase transaction version"},
    {"v2 ringct at 11", 11, [](transaction& t) { t.rct_signatures.type = rct::rct_type::clsag; }, false, true, ""},
    {"v2 ringct at 12", 12, [](transaction& t) { t.rct_signatures.type = rct::rct_type::clsag; }, false, false,
     "blockchain|ERROR|RingCT signatures not allowed in coinbase transactions"},
    {"wrong height", 16, [&](transaction& t) { t.vin[0] = txin_gen{H + 1}; }, true, false,
     "blockchain|WARNING|The miner transaction in block has invalid height: 41, expected: 40"},
    {"unlock + 59", 16, [&](transaction& t) { t.unlock_time = H + 59; }, true, false,
     "blockchain|ERROR|coinbase transaction transaction has the wrong unlock time=99, expected 100"},
    {"unlock + 61", 16, [&](transaction& t) { t.unlock_time = H + 61; }, true, false,
     "blockchain|ERROR|coinbase transaction transaction has the wrong unlock time=101, expected 100"},
    {"outputs wrap", 16,
     [](transaction& t) {
       t.vout[0].amount = 1ull << 63;
       t.vout.push_back(t.vout[0]);
     },
     true, false, "blockchain|ERROR|miner transaction has money overflow in block <"},
    {"plain key at 16", 16, [](transaction&) {}, false, false,
     "blockchain|ERROR|miner transaction has invalid output type(s) in block <"},
    {"tagged key at 14", 14, [](transaction&) {}, true, false,
     "blockchain|ERROR|miner transaction has invalid output type(s) in block <"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    transaction tx = miner_tx(H, 2, {1000}, c.tagged);
    c.change(tx);
    const block b = block_with(tx);
    log_capture logs("blockchain:WARNING");
    EXPECT_EQ(c.ok, env.bc->prevalidate_miner_transaction(b, H, c.hf));
    const auto lines = logs.lines();
    if (*c.message == 0)
    {
      EXPECT_TRUE(lines.empty()) << logs.text();
    }
    else
    {
      ASSERT_EQ(1u, lines.size()) << logs.text();
      EXPECT_EQ(0u, lines[0].find(c.message)) << lines[0];
      if (std::string(c.message).find("in block <") != std::string::npos)
      {
        std::ostringstream id;
        id << get_block_hash(b);
        EXPECT_NE(std::string::npos, lines[0].find(id.str())) << lines[0];
      }
    }
  }
}

TEST(miner_tx_checks, hash_line_only_at_debug_level)
{
  manager_test::chain_env env;
  env.add_n(2);
  ASSERT_TRUE(env.init());
  const transaction tx = miner_tx(5, 2, {1000}, true);
  std::ostringstream id;
  id << get_transaction_hash(tx);
  {
    log_capture logs("blockchain:DEBUG");
    EXPECT_TRUE(env.bc->prevalidate_miner_transaction(block_with(tx), 5, 16));
    EXPECT_EQ(1u, logs.count("blockchain|DEBUG|Miner tx hash: " + id.str())) << logs.text();
  }
  {
    log_capture logs("blockchain:INFO");
    EXPECT_TRUE(env.bc->prevalidate_miner_transaction(block_with(tx), 5, 16));
    EXPECT_TRUE(logs.lines().empty());
  }
}

// Five blocks weighing 100000 to 500000: fewer than the reward median's window of 100.
struct pay_env
{
  manager_test::chain_env env;
  std::uint64_t generated = 0;
  std::uint64_t base = 0;
  pay_env()
  {
    for (std::uint64_t w : {100000, 200000, 300000, 400000, 500000})
      env.add(60, w);
    if (!env.init())
      throw std::runtime_error("no manager");
    generated = env.db->get_block_already_generated_coins(env.db->height() - 1);
    base = oracle_reward(generated);
  }
  bool pay(std::uint8_t version, std::vector<std::uint64_t> amounts, std::size_t weight, std::uint64_t fee,
           std::uint64_t& reward, bool& partial)
  {
    const block b = block_with(miner_tx(5, 2, amounts, true));
    return env.bc->validate_miner_transaction(b, weight, fee, reward, generated, partial, version);
  }
};

TEST(miner_tx_checks, exact_pay_versions_refuse_less_with_only_a_debug_line)
{
  pay_env p;
  const std::uint64_t fee = 123456789;
  for (std::uint8_t v : {1, 13, 16})
  {
    SCOPED_TRACE(int(v));
    std::uint64_t reward = 7;
    bool partial = true;
    {
      log_capture logs("blockchain:DEBUG,verify:DEBUG");
      EXPECT_FALSE(p.pay(v, {p.base + fee - 1}, 1000, fee, reward, partial));
      const auto lines = logs.lines();
      ASSERT_EQ(1u, lines.size()) << logs.text();
      EXPECT_EQ("blockchain|DEBUG|coinbase transaction doesn't use full amount of block reward:  spent: " +
                  std::to_string(p.base + fee - 1) + ",  block reward " + std::to_string(p.base + fee) + "(" +
                  std::to_string(p.base) + "+" + std::to_string(fee) + ")",
                lines[0]);
      EXPECT_FALSE(partial);
    }
    reward = 7;
    partial = true;
    // Split over two outputs: every output counts.
    EXPECT_TRUE(p.pay(v, {p.base, fee}, 1000, fee, reward, partial));
    EXPECT_EQ(p.base, reward);
    EXPECT_FALSE(partial);
  }
}

TEST(miner_tx_checks, partial_pay_versions_count_only_what_was_claimed)
{
  pay_env p;
  const std::uint64_t fee = 5000000;
  for (std::uint8_t v : {2, 7, 12})
  {
    SCOPED_TRACE(int(v));
    std::uint64_t reward = 0;
    bool partial = false;
    EXPECT_TRUE(p.pay(v, {p.base + fee - 12345}, 1000, fee, reward, partial));
    EXPECT_TRUE(partial);
    EXPECT_EQ(p.base - 12345, reward);

    EXPECT_TRUE(p.pay(v, {p.base + fee}, 1000, fee, reward, partial));
    EXPECT_FALSE(partial);
    EXPECT_EQ(p.base, reward);

    log_capture logs("blockchain:DEBUG,verify:DEBUG");
    EXPECT_FALSE(p.pay(v, {fee - 1}, 1000, fee, reward, partial));
    ASSERT_EQ(1u, logs.lines().size()) << logs.text();
    EXPECT_EQ("blockchain|ERROR|base reward calculation bug", logs.lines()[0]);
  }
}

TEST(miner_tx_checks, paying_more_than_reward_and_fees)
{
  pay_env p;
  const std::uint64_t fee = 250000000;
  std::uint64_t reward = 0;
  bool partial = false;
  log_capture logs("blockchain:DEBUG,verify:DEBUG");
  EXPECT_FALSE(p.pay(16, {p.base + fee + 1}, 4321, fee, reward, partial));
  ASSERT_EQ(1u, logs.lines().size()) << logs.text();
  EXPECT_EQ("verify|ERROR|coinbase transaction spend too much money (" + oracle_money(p.base + fee + 1) +
              "). Block reward is " + oracle_money(p.base + fee) + "(" + oracle_money(p.base) + "+" +
              oracle_money(fee) + "), cumulative_block_weight 4321",
            logs.lines()[0]);
  // The same at a partial-pay version.
  logs.clear();
  EXPECT_FALSE(p.pay(5, {p.base + fee + 1}, 4321, fee, reward, partial));
  EXPECT_EQ(1u, logs.count("coinbase transaction spend too much money ("));
}

TEST(miner_tx_checks, a_fee_total_that_would_wrap_the_sum_is_no_licence)
{
  pay_env p;
  // reward + fee is 2^64 + 4: a 64-bit sum would make it 4.
  const std::uint64_t fee = ~std::uint64_t(0) - p.base + 5;
  std::uint64_t reward = 0;
  bool partial = false;
  log_capture logs("blockchain:DEBUG,verify:DEBUG");
  // Paying the fee alone leaves the whole reward unclaimed.
  EXPECT_TRUE(p.pay(5, {fee}, 1000, fee, reward, partial));
  EXPECT_TRUE(partial);
  EXPECT_EQ(0u, reward);
  // Paying 4 is not paying reward + fee.
  EXPECT_FALSE(p.pay(16, {4}, 1000, fee, reward, partial));
}

TEST(miner_tx_checks, weight_refused_before_any_amount_is_compared)
{
  pay_env p;
  // Below version 12 the median is that of the five stored blocks, 300000 (not of a
  // window padded to 100): the limit is 600000.
  std::uint64_t reward = 0;
  bool partial = false;
  EXPECT_TRUE(p.pay(2, {p.base}, 600000, 0, reward, partial));
  log_capture logs("blockchain:DEBUG,verify:DEBUG,cn:FATAL");
  EXPECT_FALSE(p.pay(2, {p.base + 1}, 600001, 0, reward, partial));
  ASSERT_EQ(1u, logs.lines().size()) << logs.text();
  EXPECT_EQ("verify|ERROR|block weight 600001 is bigger than allowed for this blockchain", logs.lines()[0]);

  // From version 12 the manager's median: at least 300000 from version 5 on.
  const std::uint64_t median = std::max<std::uint64_t>(p.env.bc->get_current_cumulative_block_weight_median(), 300000);
  EXPECT_TRUE(p.pay(16, {p.base}, 2 * median, 0, reward, partial));
  EXPECT_FALSE(p.pay(16, {p.base}, 2 * median + 1, 0, reward, partial));
}

TEST(miner_tx_checks, decomposed_outputs_only_at_version_3)
{
  pay_env p;
  std::uint64_t reward = 0;
  bool partial = false;
  {
    log_capture logs("blockchain:DEBUG,verify:DEBUG");
    EXPECT_FALSE(p.pay(3, {10, 11}, 1000, 0, reward, partial));
    ASSERT_EQ(1u, logs.lines().size()) << logs.text();
    EXPECT_EQ("verify|ERROR|miner tx output " + oracle_money(11) + " is not a valid decomposed amount",
              logs.lines()[0]);
  }
  EXPECT_TRUE(p.pay(3, {10, 20}, 1000, 0, reward, partial));
  EXPECT_TRUE(partial);
  EXPECT_EQ(30u, reward);
  EXPECT_TRUE(p.pay(2, {11}, 1000, 0, reward, partial));
  EXPECT_TRUE(p.pay(4, {11}, 1000, 0, reward, partial));
}

// ---- transactions taken for a failed block go back to the pool ----

class taken_txs : public ::testing::Test
{
protected:
  pool_test::pool_env env;
  std::pair<std::uint8_t, std::uint64_t> schedule[3] = {{1, 0}, {16, 1}, {0, 0}};
  std::size_t miner = 0, other = 0;
  std::vector<test_chain::signed_transaction> signed_txs;

  void SetUp() override
  {
    env.forks = schedule;
    miner = env.builder.txs().add_account(test_chain::test_account::from_seed(21));
    other = env.builder.txs().add_account(test_chain::test_account::from_seed(22));
    env.builder.set_miner(miner);
    env.open();
    env.add_blocks(81);
    env.reopen();
    auto& txs = env.builder.txs();
    auto inputs = txs.spendable(miner, env.builder.chain().size(), test_chain::tx_builder::kind::ringct);
    ASSERT_GE(inputs.size(), 3u);
    const std::uint64_t fee = 4000 * env.chain().get_dynamic_base_fee_estimate(0);
    for (std::size_t i = 0; i < 3; ++i)
      signed_txs.push_back(txs.build_rct({inputs[i]}, {{txs.account(other).address(), 1000000 + i}}, fee));
  }
  // Admits each, then takes it out as a block would; the parallel lists of the block.
  void take_all(std::vector<std::pair<transaction, blobdata>>& list, std::vector<Blockchain::taken_tx_meta>& meta)
  {
    for (auto& s : signed_txs)
    {
      tx_verification_context tvc{};
      transaction tx = s.tx;
      ASSERT_TRUE(env.pool().add_tx(tx, s.hash, s.blob, get_transaction_weight(tx, s.blob.size()), tvc,
                                    relay_method::broadcast, true, 16, 0));
      transaction taken;
      blobdata blob;
      std::size_t weight = 0;
      std::uint64_t fee = 0;
      bool relayed = false, do_not_relay = false, double_spend = false, pruned = false;
      ASSERT_TRUE(env.pool().take_tx(s.hash, taken, blob, weight, fee, relayed, do_not_relay, double_spend, pruned));
      list.emplace_back(taken, blob);
      meta.push_back({true, weight, s.hash});
    }
    ASSERT_EQ(0u, env.pool().get_transactions_count(true));
  }
  relay_method method_of(const crypto::hash& id)
  {
    txpool_tx_meta_t m;
    EXPECT_TRUE(env.chain().get_txpool_tx_meta(id, m));
    return m.get_relay_method();
  }
};

TEST_F(taken_txs, flagged_entries_return_as_in_block)
{
  std::vector<std::pair<transaction, blobdata>> list;
  std::vector<Blockchain::taken_tx_meta> meta;
  take_all(list, meta);
  meta[1].taken_from_pool = false;  // from the block's supplement: not the pool's to keep
  env.chain().return_taken_txs_to_pool(list, meta, 16);
  EXPECT_EQ(2u, env.pool().get_transactions_count(true));
  EXPECT_EQ(relay_method::in_block, method_of(signed_txs[0].hash));
  EXPECT_EQ(relay_method::in_block, method_of(signed_txs[2].hash));
  txpool_tx_meta_t m;
  EXPECT_FALSE(env.chain().get_txpool_tx_meta(signed_txs[1].hash, m));
}

TEST_F(taken_txs, nothing_flagged_or_lists_of_different_length_add_nothing)
{
  std::vector<std::pair<transaction, blobdata>> list;
  std::vector<Blockchain::taken_tx_meta> meta;
  take_all(list, meta);
  auto none = meta;
  for (auto& m : none)
    m.taken_from_pool = false;
  env.chain().return_taken_txs_to_pool(list, none, 16);
  EXPECT_EQ(0u, env.pool().get_transactions_count(true));

  log_capture logs("blockchain:ERROR");
  auto shorter = meta;
  shorter.pop_back();
  env.chain().return_taken_txs_to_pool(list, shorter, 16);
  EXPECT_EQ(0u, env.pool().get_transactions_count(true));
  EXPECT_EQ(1u, logs.count("blockchain|ERROR|BUG: txs_meta and txs not matching size!!!")) << logs.text();
}

TEST_F(taken_txs, a_refused_transaction_is_logged_once_and_the_others_still_return)
{
  std::vector<std::pair<transaction, blobdata>> list;
  std::vector<Blockchain::taken_tx_meta> meta;
  take_all(list, meta);
  // Marked as a fork-native transaction: the pool refuses those before the fork, even
  // from a block.
  list[1].first.version = 3;
  log_capture logs("blockchain:ERROR");
  env.chain().return_taken_txs_to_pool(list, meta, 16);
  EXPECT_EQ(2u, env.pool().get_transactions_count(true));
  std::ostringstream id;
  id << meta[1].id;
  EXPECT_EQ(1u, logs.count("Failed to return taken transaction with hash: ")) << logs.text();
  EXPECT_EQ(1u, logs.count("blockchain|ERROR|Failed to return taken transaction with hash: " + id.str() +
                           " to tx_pool"));
  EXPECT_EQ(relay_method::in_block, method_of(signed_txs[0].hash));
  EXPECT_EQ(relay_method::in_block, method_of(signed_txs[2].hash));
}

// ---- a store fault in the middle of a lookup by ids ----

TEST(chain_retrieval_faults, a_store_fault_stops_the_lookup_and_the_peer_gets_what_came_before)
{
  manager_test::chain_env env;
  env.add_n(6);
  ASSERT_TRUE(env.init());
  const auto& built = env.chain.chain();
  crypto::hash unknown{};
  unknown.data[0] = 0x77;
  // The third id lookup fails in the store.
  int lookups = 0;
  env.db->before_call = [&lookups](const std::string& op) {
    if (op == "block_exists" && ++lookups == 3)
      throw DB_ERROR("the disk went away");
  };
  const std::vector<crypto::hash> ids = {built[1].hash, unknown, built[2].hash, built[3].hash};
  std::vector<std::pair<blobdata, block>> blocks;
  std::vector<crypto::hash> missed;
  EXPECT_FALSE(env.bc->get_blocks(ids, blocks, missed));
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(built[1].blob, blocks[0].first);
  EXPECT_EQ(std::vector<crypto::hash>{unknown}, missed);

  // The peer is served the block found before the fault; the answer is no failure.
  lookups = 0;
  NOTIFY_REQUEST_GET_OBJECTS::request req;
  req.blocks = ids;
  NOTIFY_RESPONSE_GET_OBJECTS::request rsp;
  EXPECT_TRUE(env.bc->handle_get_objects(req, rsp));
  ASSERT_EQ(1u, rsp.blocks.size());
  EXPECT_EQ(built[1].blob, rsp.blocks[0].block);
  EXPECT_EQ(std::vector<crypto::hash>{unknown}, rsp.missed_ids);
  EXPECT_EQ(env.db->height(), rsp.current_blockchain_height);

  // Transactions: a fault ends the call with false.
  env.db->before_call = [](const std::string& op) {
    if (op == "get_tx_blob" || op == "get_pruned_tx_blob")
      throw DB_ERROR("the disk went away");
  };
  std::vector<transaction> txs;
  std::vector<std::tuple<crypto::hash, blobdata, crypto::hash, blobdata>> split;
  EXPECT_FALSE(env.bc->get_transactions({unknown}, txs, missed));
  EXPECT_FALSE(env.bc->get_split_transactions_blobs({unknown}, split, missed));
  env.db->before_call = nullptr;
}

} // namespace
