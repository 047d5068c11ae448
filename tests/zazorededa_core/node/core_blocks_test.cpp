// Blocks into the core over a real LMDB fake chain at fixed difficulty 1: the size
// check, parsing, batches, single blocks and blocks the miner found, with their relay
// to a recording peer layer.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "core_test_support.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/tx_utils.h"

using namespace zazorededa;
using namespace core_test;

namespace {

// The core refreshes the miner's template after adding a found block and before relaying
// it: a test can make the chain move in between through this one call.
struct core_with_template_hook : core
{
  using core::core;
  using core::get_block_template;
  // Run once, at the next template the miner asks for.
  std::function<void()> before_next_template;

  bool get_block_template(block& b, const account_public_address& adr, difficulty_type& diffic, std::uint64_t& height,
                          std::uint64_t& expected_reward, const blobdata& ex_nonce, std::uint64_t& seed_height,
                          crypto::hash& seed_hash) override
  {
    if (before_next_template)
    {
      const std::function<void()> run = std::move(before_next_template);
      before_next_template = nullptr;
      run();
    }
    return core::get_block_template(b, adr, diffic, height, expected_reward, ex_nonce, seed_height, seed_hash);
  }
};

class core_blocks : public ::testing::Test
{
protected:
  store_test::temp_dir dir;
  std::shared_ptr<manual_chain_clock> clock = std::make_shared<manual_chain_clock>();
  recording_protocol peers;
  std::unique_ptr<core_with_template_hook> c;
  test_options options;
  test_chain::tx_builder txs;
  std::size_t miner_account = 0, other = 0;

  void SetUp() override
  {
    clock->set_wall_us(1700000000ull * 1000000);
    options.hard_forks = default_forks();
    miner_account = txs.add_account(test_chain::test_account::from_seed(31));
    other = txs.add_account(test_chain::test_account::from_seed(32));
    c = std::make_unique<core_with_template_hook>(&peers, clock);
    ASSERT_TRUE(c->init(parse({"--data-dir", dir.path, "--check-updates", "disabled", "--fixed-difficulty", "1"}),
                        &options, nullptr, false));
    follow(0);
  }
  void TearDown() override
  {
    c->stop();
    c->deinit();
  }

  BlockchainDB& db() { return c->get_blockchain_manager().get_db(); }

  void follow(std::uint64_t height)
  {
    test_chain::built_block b;
    b.blk = db().get_block_from_height(height);
    b.hash = get_block_hash(b.blk);
    b.height = height;
    for (const crypto::hash& id : b.blk.tx_hashes)
    {
      blobdata blob;
      ASSERT_TRUE(db().get_tx_blob(id, blob));
      transaction tx;
      ASSERT_TRUE(parse_and_validate_tx_from_blob(blob, tx));
      b.txs.emplace_back(tx, blob);
    }
    txs.process_block(b);
  }
  void follow_new_blocks(std::uint64_t from)
  {
    for (std::uint64_t h = from; h < db().height(); ++h)
      follow(h);
  }

  // A block on the tip with these transactions, mined at difficulty 1.
  block make_block(const std::vector<test_chain::signed_transaction>& with = {},
                   const std::vector<crypto::hash>& extra_ids = {})
  {
    Blockchain& chain = c->get_blockchain_manager();
    const std::uint64_t height = chain.get_current_blockchain_height();
    return make_block_at(height, chain.get_tail_id(), db().get_block_already_generated_coins(height - 1), with,
                         extra_ids);
  }
  // A block at a height on a named parent, the coins generated before it given.
  block make_block_at(std::uint64_t height, const crypto::hash& prev_id, std::uint64_t generated,
                      const std::vector<test_chain::signed_transaction>& with = {},
                      const std::vector<crypto::hash>& extra_ids = {})
  {
    clock->advance_us(60ull * 1000000);
    Blockchain& chain = c->get_blockchain_manager();
    const std::uint8_t version = chain.get_hard_fork()->get_ideal_version(height);
    block b;
    b.major_version = b.minor_version = version;
    b.timestamp = clock->wall_seconds();
    b.prev_id = prev_id;
    std::uint64_t fee = 0, weight = 0;
    for (const auto& s : with)
    {
      b.tx_hashes.push_back(s.hash);
      fee += s.fee;
      weight += get_transaction_weight(s.tx, s.blob.size());
    }
    for (const auto& id : extra_ids)
      b.tx_hashes.push_back(id);
    EXPECT_TRUE(construct_miner_tx(height, chain.get_current_cumulative_block_weight_median(), generated, weight, fee,
                                   txs.account(miner_account).address(), b.miner_tx, blobdata(), 999, version));
    const Blockchain* pc = &chain;
    miner::find_nonce_for_given_block(
      [pc](const block& bl, std::uint64_t h, const crypto::hash* seed, unsigned int threads, crypto::hash& res) {
        return get_block_longhash(pc, bl, res, h, seed, int(threads));
      },
      b, 1, height, nullptr);
    b.forget_cached_hashes();
    return b;
  }

  // Blocks found by the own miner, n of them.
  void find_blocks(std::size_t n)
  {
    for (std::size_t i = 0; i < n; ++i)
    {
      const std::uint64_t before = db().height();
      block b = make_block();
      block_verification_context bvc{};
      ASSERT_TRUE(c->handle_block_found(b, bvc));
      ASSERT_TRUE(bvc.m_added_to_main);
      follow_new_blocks(before);
    }
  }

  test_chain::signed_transaction spend(std::uint64_t amount)
  {
    auto in = txs.spendable(miner_account, db().height(), test_chain::tx_builder::kind::ringct);
    EXPECT_FALSE(in.empty());
    const std::uint64_t fee = 4000 * c->get_blockchain_manager().get_dynamic_base_fee_estimate(0);
    test_chain::spend_options opts;
    opts.hf_version = c->get_blockchain_manager().get_hard_fork()->get_ideal_version(db().height());
    return txs.build_rct({in.at(0)}, {{txs.account(other).address(), amount}}, fee, opts);
  }
};

TEST_F(core_blocks, found_block_without_transactions_is_relayed)
{
  block b = make_block();
  block_verification_context bvc{};
  bvc.m_pow_failed = true; // cleared on entry
  ASSERT_TRUE(c->handle_block_found(b, bvc));
  EXPECT_TRUE(bvc.m_added_to_main);
  EXPECT_FALSE(bvc.m_pow_failed);
  EXPECT_EQ(2u, c->get_current_blockchain_height());
  ASSERT_EQ(1u, peers.block_relays.size());
  EXPECT_EQ(2u, peers.block_relays[0].current_blockchain_height);
  EXPECT_EQ(block_to_blob(b), peers.block_relays[0].b.block);
  EXPECT_TRUE(peers.block_relays[0].b.txs.empty());
  EXPECT_EQ(get_block_hash(b), c->get_tail_id());
}

TEST_F(core_blocks, found_block_with_a_pool_transaction)
{
  find_blocks(81);
  peers.block_relays.clear();
  const test_chain::signed_transaction s = spend(5000000);
  tx_verification_context tvc{};
  ASSERT_TRUE(c->handle_incoming_tx(s.blob, tvc, relay_method::broadcast, false));
  ASSERT_TRUE(c->pool_has_tx(s.hash));

  const std::uint64_t before = db().height();
  block b = make_block({s});
  block_verification_context bvc{};
  ASSERT_TRUE(c->handle_block_found(b, bvc));
  EXPECT_TRUE(bvc.m_added_to_main);
  EXPECT_EQ(before + 1, db().height());
  EXPECT_FALSE(c->pool_has_tx(s.hash));
  std::vector<blobdata> found;
  std::vector<crypto::hash> missed;
  EXPECT_TRUE(c->get_transactions({s.hash}, found, missed));
  EXPECT_TRUE(missed.empty());
  ASSERT_EQ(1u, peers.block_relays.size());
  // The relayed entry carries the block only.
  EXPECT_TRUE(peers.block_relays[0].b.txs.empty());
  EXPECT_EQ(before + 1, peers.block_relays[0].current_blockchain_height);

  // The entry a batch would carry holds the pool's blob.
  const test_chain::signed_transaction t = spend(6000000);
  tvc = {};
  ASSERT_TRUE(c->handle_incoming_tx(t.blob, tvc, relay_method::broadcast, false));
  block with_t = make_block({t});
  const block_complete_entry entry = get_block_complete_entry(with_t, c->get_pool());
  EXPECT_EQ(block_to_blob(with_t), entry.block);
  EXPECT_FALSE(entry.pruned);
  EXPECT_EQ(0u, entry.block_weight);
  ASSERT_EQ(1u, entry.txs.size());
  EXPECT_EQ(t.blob, entry.txs[0].blob);
  EXPECT_EQ(crypto::hash{}, entry.txs[0].prunable_hash);
}

TEST_F(core_blocks, found_block_with_a_transaction_the_pool_lacks)
{
  crypto::hash unknown{};
  unknown.data[0] = 7;
  block b = make_block({}, {unknown});
  log_capture cap("cn:ERROR");
  block_verification_context bvc{};
  EXPECT_FALSE(c->handle_block_found(b, bvc));
  EXPECT_EQ(std::vector<std::string>{"cn|ERROR|Transaction not found in pool"}, cap.lines());
  EXPECT_EQ(1u, c->get_current_blockchain_height());
  EXPECT_TRUE(peers.block_relays.empty());
  EXPECT_THROW(get_block_complete_entry(b, c->get_pool()), std::runtime_error);
  // The miner was resumed: the next found block goes through.
  find_blocks(1);
  EXPECT_EQ(2u, c->get_current_blockchain_height());
}

TEST_F(core_blocks, size_limit_plus_100)
{
  const std::uint64_t limit = c->get_blockchain_manager().get_current_cumulative_block_weight_limit();
  log_capture cap("cn:INFO");
  block_verification_context bvc{};
  EXPECT_FALSE(c->handle_incoming_block(blobdata(limit + 101, 'x'), nullptr, bvc));
  EXPECT_TRUE(bvc.m_verification_failed);
  EXPECT_EQ(1u, cap.count("cn|INFO|WRONG BLOCK BLOB, sanity check failed on size " + std::to_string(limit + 101) +
                          ", rejected"));
  cap.clear();
  bvc = {};
  EXPECT_FALSE(c->handle_incoming_block(blobdata(limit + 100, 'x'), nullptr, bvc));
  EXPECT_TRUE(bvc.m_verification_failed);
  EXPECT_EQ(0u, cap.count("WRONG BLOCK BLOB"));
  EXPECT_EQ(1u, cap.count("cn|INFO|Failed to parse and validate new block"));
  EXPECT_TRUE(c->check_incoming_block_size(blobdata(limit + 100, 'x')));
  EXPECT_FALSE(c->check_incoming_block_size(blobdata(limit + 101, 'x')));
}

TEST_F(core_blocks, batch_of_three)
{
  // Built on each other without being added: the batch adds them in order.
  std::vector<block> made;
  std::vector<block_complete_entry> entries;
  std::uint64_t height = c->get_current_blockchain_height();
  std::uint64_t generated = db().get_block_already_generated_coins(height - 1);
  crypto::hash prev = c->get_tail_id();
  for (int i = 0; i < 3; ++i, ++height)
  {
    block b = make_block_at(height, prev, generated);
    generated += get_outs_money_amount(b.miner_tx);
    prev = get_block_hash(b);
    made.push_back(b);
    entries.push_back(get_block_complete_entry(made.back(), c->get_pool()));
  }

  std::vector<block> parsed;
  ASSERT_TRUE(c->prepare_handle_incoming_blocks(entries, parsed));
  ASSERT_EQ(3u, parsed.size());
  for (std::size_t i = 0; i < 3; ++i)
  {
    block_verification_context bvc{};
    EXPECT_TRUE(c->handle_incoming_block(entries[i].block, &parsed[i], bvc, false));
    EXPECT_TRUE(bvc.m_added_to_main) << i;
  }
  EXPECT_TRUE(c->cleanup_handle_incoming_blocks(true));
  EXPECT_EQ(4u, c->get_current_blockchain_height());
  EXPECT_EQ(get_block_hash(made.back()), c->get_tail_id());
  // The lock is free again: a transaction from another thread gets through.
  bool done = false;
  std::thread t([&] {
    tx_verification_context tvc{};
    c->handle_incoming_tx(blobdata(5, 'x'), tvc, relay_method::broadcast, false);
    done = true;
  });
  t.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(peers.block_relays.empty()); // downloaded blocks are not relayed here
}

TEST_F(core_blocks, single_block_and_a_given_parsed_block)
{
  block b = make_block();
  pool_supplement none;
  block_verification_context bvc{};
  EXPECT_TRUE(c->handle_single_incoming_block(block_to_blob(b), nullptr, bvc, none));
  EXPECT_TRUE(bvc.m_added_to_main);
  EXPECT_EQ(2u, c->get_current_blockchain_height());

  // With the parsed block given, the blob is only measured, never parsed.
  block next = make_block();
  bvc = {};
  EXPECT_TRUE(c->handle_single_incoming_block(blobdata(10, 'x'), &next, bvc, none));
  EXPECT_TRUE(bvc.m_added_to_main);
  EXPECT_EQ(3u, c->get_current_blockchain_height());

  // A refused block: the outcome is in the context only.
  block stale = next; // known already
  bvc = {};
  EXPECT_TRUE(c->handle_incoming_block(block_to_blob(stale), nullptr, bvc, false));
  EXPECT_FALSE(bvc.m_added_to_main);
  EXPECT_EQ(3u, c->get_current_blockchain_height());

  // An unparsable blob: false, with the failure flag.
  bvc = {};
  EXPECT_FALSE(c->handle_single_incoming_block(blobdata(40, 'x'), nullptr, bvc, none));
  EXPECT_TRUE(bvc.m_verification_failed);
  EXPECT_TRUE(peers.block_relays.empty());
}

TEST_F(core_blocks, found_block_the_chain_left_by_a_reorganisation_is_not_relayed)
{
  find_blocks(81);
  peers.block_relays.clear();
  const test_chain::signed_transaction s = spend(5000000);
  tx_verification_context tvc{};
  ASSERT_TRUE(c->handle_incoming_tx(s.blob, tvc, relay_method::broadcast, false));

  // The found block at height h, and a heavier branch of two blocks on the same parent.
  const std::uint64_t h = db().height();
  const crypto::hash parent = c->get_tail_id();
  const std::uint64_t generated = db().get_block_already_generated_coins(h - 1);
  block found = make_block({s});
  const block first = make_block_at(h, parent, generated);
  const block second =
    make_block_at(h + 1, get_block_hash(first), generated + get_outs_money_amount(first.miner_tx));

  // The template is refreshed only while the miner runs; paused, it never mines.
  c->pause_mine();
  ASSERT_TRUE(c->get_miner().start(txs.account(miner_account).address(), 1));
  // The branch arrives once the found block is in the chain, before the relay.
  bool branch_added = false;
  c->before_next_template = [&] {
    EXPECT_EQ(get_block_hash(found), c->get_tail_id());
    pool_supplement none;
    for (const block* b : {&first, &second})
    {
      block_verification_context bvc{};
      EXPECT_TRUE(c->handle_single_incoming_block(block_to_blob(*b), nullptr, bvc, none, false));
      EXPECT_FALSE(bvc.m_verification_failed);
    }
    branch_added = true;
  };

  log_capture cap("cn:INFO");
  block_verification_context bvc{};
  EXPECT_TRUE(c->handle_block_found(found, bvc));
  c->get_miner().stop();
  c->resume_mine();

  ASSERT_TRUE(branch_added);
  EXPECT_TRUE(bvc.m_added_to_main);
  EXPECT_FALSE(bvc.m_verification_failed);
  EXPECT_EQ(1u, cap.count("cn|INFO|Block found but, seems that reorganize just happened after that, do not relay "
                          "this block"))
    << cap.text();
  EXPECT_EQ(0u, cap.count("can't find some transactions"));
  EXPECT_TRUE(peers.block_relays.empty());
  // The branch holds the chain; the found block's transaction is back in the pool.
  EXPECT_EQ(h + 2, c->get_current_blockchain_height());
  EXPECT_EQ(get_block_hash(second), c->get_tail_id());
  EXPECT_EQ(get_block_hash(first), c->get_block_id_by_height(h));
  EXPECT_TRUE(c->pool_has_tx(s.hash));
}

TEST_F(core_blocks, miner_thread_mines_into_the_store_through_the_core)
{
  // The miner asks the core for templates and hands found blocks back to it.
  block t;
  difficulty_type diff = 0;
  std::uint64_t height = 0, reward = 0, seed_height = 0;
  crypto::hash seed{};
  ASSERT_TRUE(c->get_block_template(t, txs.account(miner_account).address(), diff, height, reward, blobdata(),
                                    seed_height, seed));
  EXPECT_EQ(1u, height);
  EXPECT_TRUE(diff == 1);
  const crypto::hash genesis = c->get_tail_id();
  block on_parent;
  ASSERT_TRUE(c->get_block_template(on_parent, &genesis, txs.account(miner_account).address(), diff, height, reward,
                                    blobdata(), seed_height, seed));
  EXPECT_EQ(genesis, on_parent.prev_id);

  clock->sleeps_advance_time(true);
  ASSERT_TRUE(c->get_miner().start(txs.account(miner_account).address(), 1));
  // Each block is relayed after it is in the store; the deadline only ends a hung miner.
  const bool relayed = peers.wait_block_relays(2, std::chrono::seconds(400));
  c->get_miner().stop();
  ASSERT_TRUE(relayed);
  EXPECT_GE(c->get_current_blockchain_height(), 3u);
  EXPECT_EQ(peers.block_relays.size() + 1, c->get_current_blockchain_height());
  // Every relayed block is in the store at its height, each on the one before.
  crypto::hash prev = genesis;
  for (const auto& r : peers.block_relays)
  {
    block b;
    ASSERT_TRUE(parse_and_validate_block_from_blob(r.b.block, b));
    EXPECT_EQ(get_block_hash(b), c->get_block_id_by_height(get_block_height(b)));
    EXPECT_EQ(prev, b.prev_id);
    EXPECT_EQ(get_block_height(b) + 1, r.current_blockchain_height);
    prev = get_block_hash(b);
  }
}

} // namespace
