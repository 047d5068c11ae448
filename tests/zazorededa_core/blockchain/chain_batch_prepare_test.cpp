// The preparation of incoming block batches over a real store: the shares of the
// proof-of-work jobs on the compute pool, the hashes they leave, the ring members read
// ahead per amount, and every early end. The suite runs at concurrency limits 1 and 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "chain_batch_support.h"
#include "crypto/rx-slow-hash.h"
#include "ringct/rctOps.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_core/tx_utils.h"

using namespace zazorededa;
using namespace batch_test;

namespace {

const unsigned concurrency = set_concurrency_from_env();

bool same_output(const output_data_t& a, const output_data_t& b)
{
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// The amount-0 outputs of a built chain in the order the store numbers them: each
// block's miner transaction, then its transactions.
std::vector<output_data_t> ringct_outputs(const test_chain::builder& chain)
{
  std::vector<output_data_t> out;
  for (const auto& b : chain.chain())
  {
    auto add_tx = [&](const transaction& tx, bool miner) {
      for (std::size_t i = 0; i < tx.vout.size(); ++i)
      {
        const bool ringct = (miner && tx.version == 2) || (!miner && tx.vout[i].amount == 0 && tx.version >= 2);
        if (!ringct)
          continue;
        output_data_t d{};
        crypto::public_key key;
        if (!get_output_public_key(tx.vout[i], key))
          throw std::runtime_error("no output key");
        d.pubkey = key;
        d.unlock_time = tx.unlock_time;
        d.height = b.height;
        d.commitment = miner ? rct::zeroCommit(tx.vout[i].amount) : tx.rct_signatures.outPk[i].mask;
        out.push_back(d);
      }
    };
    add_tx(b.blk.miner_tx, true);
    for (const auto& t : b.txs)
      add_tx(t.first, false);
  }
  return out;
}

class batch_prepare : public ::testing::Test
{
protected:
  batch_env env;

  void start(std::size_t stored, const test_chain::block_contents& contents = {}, std::uint64_t threads = 4)
  {
    env.store_blocks(stored, contents);
    env.init();
    env.bc().set_user_options(threads, true, 1, db_sync_mode_deferred, false);
  }
  std::string concurrency_note() const { return "concurrency " + std::to_string(concurrency); }
};

TEST(batch_shares, consecutive_shares_larger_first)
{
  const struct
  {
    std::size_t entries, threads;
    std::vector<std::size_t> shares;
  } cases[] = {
    {10, 4, {3, 3, 2, 2}}, {3, 4, {1, 1, 1}}, {8, 4, {2, 2, 2, 2}}, {1, 1, {1}},
    {0, 4, {}},            {5, 1, {5}},       {9, 2, {5, 4}},       {4, 0, {4}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.shares, batch_test_access::shares(c.entries, c.threads)) << c.entries << " on " << c.threads;
}

TEST_F(batch_prepare, ten_entries_get_their_hashes_at_their_heights)
{
  start(5);
  const std::uint64_t height = env.db->height();
  const auto blocks_in = env.build(10);
  const auto entries = entries_of(blocks_in);
  const std::string before = env.dump();

  log_capture logs("blockchain:DEBUG");
  std::vector<block> blocks;
  ASSERT_TRUE(env.bc().prepare_handle_incoming_blocks(entries, blocks)) << logs.text();
  const std::size_t threads = std::min<std::size_t>(concurrency, 4);
  EXPECT_EQ(threads, batch_test_access::threads(env.bc()));
  const auto lines = logs.lines();
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "blockchain|DEBUG|block_batches: " + std::to_string(10 / threads)))
    << logs.text();
  EXPECT_EQ(0u, batch_test_access::pending_height(env.bc()));
  ASSERT_EQ(10u, blocks.size());
  const auto& table = batch_test_access::longhash_table(env.bc());
  ASSERT_EQ(10u, table.size());
  for (std::size_t i = 0; i < 10; ++i)
  {
    EXPECT_EQ(blocks_in[i].hash, get_block_hash(blocks[i]));
    const auto it = table.find(blocks_in[i].hash);
    ASSERT_NE(table.end(), it) << i;
    // CryptonightR mixes the height in: a share started at the wrong height shows here.
    EXPECT_EQ(get_block_longhash(&env.bc(), blocks_in[i].blk, height + i, nullptr, 0), it->second) << i;
    EXPECT_NE(get_block_longhash(&env.bc(), blocks_in[i].blk, height + i + 1, nullptr, 0), it->second) << i;
  }
  // The bytes of the batch count toward the next store.
  std::uint64_t bytes = 0;
  for (const auto& e : entries)
    bytes += e.block.size();
  EXPECT_EQ(bytes, batch_test_access::bytes_since_store(env.bc()));
  EXPECT_EQ(1u, env.db->calls("batch_start"));

  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(1u, env.db->calls("batch_stop"));
  EXPECT_EQ(before, env.dump());
  EXPECT_TRUE(free_from_another_thread(env.pool()));
}

TEST_F(batch_prepare, three_entries_on_four_threads_skip_the_top_check)
{
  start(4);
  const std::uint64_t height = env.db->height();
  // A branch off an older block: the first entry does not follow the top.
  env.chain.branch_at(2);
  const auto blocks_in = env.build(3);
  ASSERT_NE(env.bc().get_tail_id(), blocks_in[0].blk.prev_id);

  log_capture logs("blockchain:DEBUG");
  std::vector<block> blocks;
  ASSERT_TRUE(env.bc().prepare_handle_incoming_blocks(entries_of(blocks_in), blocks));
  const auto& table = batch_test_access::longhash_table(env.bc());
  if (concurrency >= 4)
  {
    // All three come through the remainder, one job each, unchecked against the top.
    const auto lines = logs.lines();
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "blockchain|DEBUG|block_batches: 0")) << logs.text();
    EXPECT_FALSE(logs.has("don't belong to chain"));
    ASSERT_EQ(3u, blocks.size());
    ASSERT_EQ(3u, table.size());
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(get_block_longhash(&env.bc(), blocks_in[i].blk, height + i, nullptr, 0), table.at(blocks_in[i].hash));
  }
  else
  {
    EXPECT_TRUE(logs.has("blockchain|DEBUG|Skipping prepare blocks. New blocks don't belong to chain.")) << logs.text();
    EXPECT_TRUE(blocks.empty());
    EXPECT_TRUE(table.empty());
  }
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
}

TEST_F(batch_prepare, first_block_off_the_top_leaves_the_tables_alone)
{
  start(4);
  env.chain.branch_at(2);
  const auto blocks_in = env.build(8);
  const crypto::hash marker = blocks_in[0].hash;
  batch_test_access::longhash_table(env.bc())[marker] = marker;
  batch_test_access::scan_table(env.bc())[marker];

  log_capture logs("blockchain:DEBUG");
  std::vector<block> blocks;
  EXPECT_TRUE(env.bc().prepare_handle_incoming_blocks(entries_of(blocks_in), blocks));
  EXPECT_TRUE(logs.has("blockchain|DEBUG|Skipping prepare blocks. New blocks don't belong to chain.")) << logs.text();
  EXPECT_TRUE(blocks.empty());
  EXPECT_EQ(1u, batch_test_access::longhash_table(env.bc()).count(marker));
  EXPECT_EQ(1u, batch_test_access::scan_table(env.bc()).count(marker));
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
  EXPECT_TRUE(batch_test_access::longhash_table(env.bc()).empty());
  EXPECT_TRUE(batch_test_access::scan_table(env.bc()).empty());
}

TEST_F(batch_prepare, a_known_block_stops_before_the_proof_of_work)
{
  start(4);
  auto blocks_in = env.build(7);
  // The last entry is a block the chain has.
  blocks_in.back() = env.chain.chain()[3];
  log_capture logs("blockchain:DEBUG");
  std::vector<block> blocks;
  EXPECT_TRUE(env.bc().prepare_handle_incoming_blocks(entries_of(blocks_in), blocks));
  EXPECT_TRUE(logs.has("blockchain|DEBUG|Skipping remainder of prepare blocks. Blocks exist.")) << logs.text();
  EXPECT_EQ(7u, blocks.size());
  EXPECT_TRUE(batch_test_access::longhash_table(env.bc()).empty());
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
}

TEST_F(batch_prepare, a_block_blob_that_does_not_parse_fails)
{
  start(3);
  auto entries = entries_of(env.build(5));
  entries[2].block.resize(entries[2].block.size() - 3);
  std::vector<block> blocks;
  EXPECT_FALSE(env.bc().prepare_handle_incoming_blocks(entries, blocks));
  // The pool stays locked for the clean-up the node core runs at once.
  std::atomic<bool> got{false};
  std::thread other([&] {
    env.pool().lock();
    got = true;
    env.pool().unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(got);
  EXPECT_TRUE(free_from_another_thread(env.bc()));
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
  other.join();
  EXPECT_TRUE(got);
}

TEST_F(batch_prepare, a_cancelled_manager_fails_the_batch_and_clears_the_pending_one)
{
  start(4);
  const auto entries = entries_of(env.build(6));
  env.bc().cancel();
  std::vector<block> blocks;
  EXPECT_FALSE(env.bc().prepare_handle_incoming_blocks(entries, blocks));
  EXPECT_EQ(0u, batch_test_access::pending_height(env.bc()));
  EXPECT_TRUE(batch_test_access::longhash_table(env.bc()).empty());
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
}

TEST_F(batch_prepare, cancel_while_the_hashes_run)
{
  start(3);
  const auto entries = entries_of(env.build(40));
  // Cancels as soon as the proof-of-work jobs are under way.
  std::atomic<bool> stop{false};
  std::thread canceller([&] {
    while (!stop)
      if (batch_test_access::pending_height(env.bc()) != 0)
      {
        env.bc().cancel();
        return;
      }
  });
  std::vector<block> blocks;
  const bool prepared = env.bc().prepare_handle_incoming_blocks(entries, blocks);
  stop = true;
  canceller.join();
  EXPECT_FALSE(prepared);
  EXPECT_EQ(0u, batch_test_access::pending_height(env.bc()));
  EXPECT_TRUE(batch_test_access::longhash_table(env.bc()).empty());
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
}

TEST_F(batch_prepare, ring_members_read_once_per_amount)
{
  test_chain::block_contents with_txs;
  with_txs.v2_txs = 2;
  start(12, with_txs);
  const auto stored = ringct_outputs(env.chain);
  ASSERT_EQ(env.db->get_num_outputs(0), stored.size());

  auto blocks_in = env.build(4, with_txs);
  auto entries = entries_of(blocks_in);
  // Two inputs sharing ring members 30 and 31, and one reaching past the last output.
  transaction shared = env.chain.make_v2_tx(3, 2, 3);
  std::get<txin_to_key>(shared.vin[0]).key_offsets = {29, 1, 1};
  std::get<txin_to_key>(shared.vin[1]).key_offsets = {30, 1};
  std::get<txin_to_key>(shared.vin[2]).key_offsets = {stored.size() - 1, 1, 1};
  entries[1].txs.emplace_back(tx_to_blob(shared), crypto::hash{});

  env.db->reset_counts();
  std::vector<block> blocks;
  log_capture logs("verify:ERROR");
  ASSERT_TRUE(env.bc().prepare_handle_incoming_blocks(entries, blocks)) << logs.text();
  EXPECT_EQ(1u, env.db->calls("get_output_key")) << "one bulk read for amount 0";

  const auto& scan = batch_test_access::scan_table(env.bc());
  std::size_t txs = 0;
  for (const auto& e : entries)
    for (const auto& blob : e.txs)
    {
      transaction tx;
      ASSERT_TRUE(parse_and_validate_tx_base_from_blob(blob.blob, tx));
      const auto by_tx = scan.find(get_transaction_prefix_hash(tx));
      ASSERT_NE(scan.end(), by_tx);
      ++txs;
      ASSERT_EQ(tx.vin.size(), by_tx->second.size());
      for (const auto& in : tx.vin)
      {
        const auto& key_in = std::get<txin_to_key>(in);
        const auto& got = by_tx->second.at(key_in.k_image);
        std::vector<output_data_t> want;
        for (std::uint64_t o : relative_output_offsets_to_absolute(key_in.key_offsets))
        {
          if (o >= stored.size())
            break;
          want.push_back(stored[o]);
        }
        ASSERT_EQ(want.size(), got.size());
        for (std::size_t i = 0; i < want.size(); ++i)
          EXPECT_TRUE(same_output(want[i], got[i])) << i;
      }
    }
  EXPECT_EQ(txs, scan.size());
  const auto& members = scan.at(get_transaction_prefix_hash(shared));
  EXPECT_EQ(2u, members.at(std::get<txin_to_key>(shared.vin[1]).k_image).size());
  EXPECT_TRUE(same_output(stored[30], members.at(std::get<txin_to_key>(shared.vin[0]).k_image)[1]));
  EXPECT_TRUE(same_output(stored[30], members.at(std::get<txin_to_key>(shared.vin[1]).k_image)[0]));
  // The input reaching past the end keeps what exists.
  EXPECT_EQ(1u, members.at(std::get<txin_to_key>(shared.vin[2]).k_image).size());
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
  EXPECT_TRUE(scan.empty());
}

TEST_F(batch_prepare, several_amounts_on_the_compute_pool)
{
  test_chain::block_contents mixed;
  mixed.v1_txs = 3;
  mixed.v2_txs = 1;
  start(6, mixed);
  auto entries = entries_of(env.build(3, mixed));
  // Inputs of amounts 10, 110 and 210, which the stored version-1 outputs carry.
  transaction tx = env.chain.make_v1_tx({5}, 3, 2);
  for (std::size_t i = 0; i < 3; ++i)
  {
    auto& in = std::get<txin_to_key>(tx.vin[i]);
    in.amount = 10 + 100 * i;
    in.key_offsets = {0, 2};
  }
  entries[0].txs.emplace_back(tx_to_blob(tx), crypto::hash{});

  env.db->reset_counts();
  std::vector<block> blocks;
  ASSERT_TRUE(env.bc().prepare_handle_incoming_blocks(entries, blocks));
  // Amounts 0, 10, 110, 210 and the built blocks' 1000000: one read each.
  EXPECT_EQ(5u, env.db->calls("get_output_key"));
  const auto& members = batch_test_access::scan_table(env.bc()).at(get_transaction_prefix_hash(tx));
  for (std::size_t i = 0; i < 3; ++i)
  {
    const auto& in = std::get<txin_to_key>(tx.vin[i]);
    const auto& got = members.at(in.k_image);
    ASSERT_EQ(2u, got.size()) << i;
    for (std::size_t r = 0; r < 2; ++r)
    {
      const output_data_t want = env.db->get_output_key(in.amount, r * 2, true);
      EXPECT_TRUE(same_output(want, got[r])) << i << " " << r;
    }
  }
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
}

TEST_F(batch_prepare, the_same_transaction_twice_fails)
{
  test_chain::block_contents with_txs;
  with_txs.v2_txs = 1;
  start(6, with_txs);
  auto entries = entries_of(env.build(3, with_txs));
  entries[2].txs.push_back(entries[0].txs[0]);
  log_capture logs("verify:ERROR");
  std::vector<block> blocks;
  EXPECT_FALSE(env.bc().prepare_handle_incoming_blocks(entries, blocks));
  EXPECT_EQ(1u, logs.count("verify|ERROR|Duplicate tx found from incoming blocks.")) << logs.text();
  EXPECT_TRUE(batch_test_access::scan_table(env.bc()).empty());
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
}

TEST_F(batch_prepare, a_transaction_that_does_not_parse_fails)
{
  test_chain::block_contents with_txs;
  with_txs.v2_txs = 1;
  start(4, with_txs);
  auto entries = entries_of(env.build(2, with_txs));
  entries[1].txs[0].blob = "\x02\x00";
  log_capture logs("verify:ERROR");
  std::vector<block> blocks;
  EXPECT_FALSE(env.bc().prepare_handle_incoming_blocks(entries, blocks));
  EXPECT_EQ(1u, logs.count("verify|ERROR|Could not parse tx from incoming blocks.")) << logs.text();
  EXPECT_TRUE(batch_test_access::scan_table(env.bc()).empty());
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
}

TEST_F(batch_prepare, an_input_of_another_kind_throws_with_the_chain_lock_free)
{
  start(4);
  auto entries = entries_of(env.build(2));
  transaction tx = env.chain.make_v1_tx({5}, 1, 1);
  tx.vin[0] = txin_gen{7};
  tx.signatures.clear();
  entries[0].txs.emplace_back(tx_to_blob(tx), crypto::hash{});
  std::vector<block> blocks;
  EXPECT_ANY_THROW(env.bc().prepare_handle_incoming_blocks(entries, blocks));
  EXPECT_TRUE(free_from_another_thread(env.bc()));
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
  EXPECT_TRUE(free_from_another_thread(env.pool()));
}

TEST_F(batch_prepare, a_refused_batch_waits_with_both_locks_free)
{
  start(3);
  const auto entries = entries_of(env.build(3));
  // Another thread holds the store's batch; the preparation's retry sleeps are held.
  std::promise<void> opened, may_close;
  std::thread holder([&] {
    env.db->inner().batch_start(1, 0);
    opened.set_value();
    may_close.get_future().wait();
    env.db->inner().batch_stop();
  });
  opened.get_future().wait();
  env.clock->hold_sleeps_from(1000);
  std::vector<block> blocks;
  bool prepared = false;
  std::thread preparer([&] {
    prepared = env.bc().prepare_handle_incoming_blocks(entries, blocks);
    env.bc().cleanup_handle_incoming_blocks(false);
  });
  ASSERT_TRUE(env.clock->wait_held(1));
  EXPECT_TRUE(free_from_another_thread(env.pool()));
  EXPECT_TRUE(free_from_another_thread(env.bc()));
  ASSERT_TRUE(env.clock->step(1)) << "a second attempt after a second";
  may_close.set_value();
  holder.join();
  env.clock->hold_sleeps_from(0);
  env.clock->release();
  preparer.join();
  EXPECT_TRUE(prepared);
  EXPECT_EQ(3u, blocks.size());
  EXPECT_GE(env.db->calls("batch_start"), 3u);
  const auto sleeps = env.clock->sleeps();
  EXPECT_GE(std::count(sleeps.begin(), sleeps.end(), 1000u), 2);
}

TEST_F(batch_prepare, an_empty_batch_opens_and_closes)
{
  start(3);
  const std::string before = env.dump();
  std::vector<block> blocks(2);
  // No entries, no per-block average: nothing divides by their number.
  EXPECT_TRUE(env.bc().prepare_handle_incoming_blocks({}, blocks));
  EXPECT_TRUE(blocks.empty());
  EXPECT_EQ(1u, env.db->calls("batch_start"));
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
  EXPECT_EQ(before, env.dump());
}

TEST_F(batch_prepare, a_single_block_opens_only_the_batch)
{
  start(3);
  env.db->reset_counts();
  env.bc().prepare_handle_incoming_block_no_preprocess(1234);
  EXPECT_EQ(1234u, batch_test_access::bytes_since_store(env.bc()));
  EXPECT_EQ(1u, env.db->calls("batch_start"));
  EXPECT_TRUE(batch_test_access::batch_ok(env.bc()));
  EXPECT_FALSE(batch_test_access::native_batch(env.bc()));
  EXPECT_TRUE(free_from_another_thread(env.bc()));
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
  EXPECT_EQ(1u, env.db->calls("batch_stop"));
}

TEST_F(batch_prepare, announced_ids_pass_without_a_fast_sync_list)
{
  start(3);
  const std::vector<crypto::hash> three(3, crypto::hash{});
  log_capture logs("blockchain:ERROR");
  EXPECT_EQ(0u, env.bc().prevalidate_block_hashes(0, three, {1, 2}));
  EXPECT_EQ(1u, logs.count("blockchain|ERROR|Unexpected weights size"));
  env.db->reset_counts();
  for (std::uint64_t h : {0ull, 5ull, 512ull, 1000000000ull})
  {
    EXPECT_EQ(3u, env.bc().prevalidate_block_hashes(h, three, {}));
    EXPECT_EQ(3u, env.bc().prevalidate_block_hashes(h, three, {1, 2, 3}));
  }
  EXPECT_EQ(0u, env.db->total_calls());
}

// The suite runs with RandomX epochs of 8 blocks and a lag of 2: blocks 11 and 12 take
// their seed from block 8, which arrives in the same batch and is not stored yet.
TEST(batch_seed, a_seed_block_inside_the_batch_is_found_among_the_pending_blocks)
{
  ASSERT_EQ(8u, rx_seedheight(11)) << "SEEDHASH_EPOCH_BLOCKS=8 and SEEDHASH_EPOCH_LAG=2 expected";
  ASSERT_EQ(0u, rx_seedheight(10));
  batch_env env({{1, 0}, {12, 1}});
  env.store_blocks(5);
  env.init();
  env.bc().set_user_options(4, true, 1, db_sync_mode_deferred, false);
  const auto blocks_in = env.build(8);
  ASSERT_EQ(5u, blocks_in[0].height);
  std::vector<block> blocks;
  ASSERT_TRUE(env.bc().prepare_handle_incoming_blocks(entries_of(blocks_in), blocks));
  const auto& table = batch_test_access::longhash_table(env.bc());
  ASSERT_EQ(8u, table.size());
  const crypto::hash genesis = env.chain.chain()[0].hash, seed_8 = env.chain.chain()[8].hash;
  for (const auto& b : blocks_in)
  {
    const crypto::hash& seed = b.height >= 11 ? seed_8 : genesis;
    crypto::hash want;
    get_altblock_longhash(b.blk, want, seed);
    EXPECT_EQ(want, table.at(b.hash)) << b.height;
  }
  // Under the stored chain's answer (no block 8 yet) the hash would differ.
  crypto::hash other;
  get_altblock_longhash(blocks_in[6].blk, other, crypto::hash{});
  EXPECT_NE(other, table.at(blocks_in[6].hash));
  EXPECT_EQ(0u, batch_test_access::pending_height(env.bc()));
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
}

// The check value of 512 ids or of 512 weights, as a fast-sync list holds it.
crypto::hash chunk_hash(const std::vector<crypto::hash>& ids, std::size_t first)
{
  crypto::hash h;
  crypto::cn_fast_hash(ids.data() + first, 512 * sizeof(crypto::hash), h);
  return h;
}
crypto::hash chunk_hash(const std::vector<std::uint64_t>& weights, std::size_t first)
{
  std::string le;
  for (std::size_t i = first; i < first + 512; ++i)
    for (int b = 0; b < 8; ++b)
      le.push_back(char(weights[i] >> (8 * b)));
  crypto::hash h;
  crypto::cn_fast_hash(le.data(), le.size(), h);
  return h;
}

TEST(batch_fast_sync, announced_ids_against_a_list_of_two_chunks)
{
  batch_env env;
  env.store_blocks(1);
  test_chain::add_blocks(*env.db, env.chain, 1099, 550, [](std::uint64_t) { return test_chain::block_contents{}; });
  env.init();
  std::vector<crypto::hash> ids;
  std::vector<std::uint64_t> weights;
  for (const auto& b : env.chain.chain())
  {
    ids.push_back(b.hash);
    weights.push_back(b.weight);
  }
  ASSERT_EQ(1100u, ids.size());
  auto& list = batch_test_access::fast_sync_hashes(env.bc());
  auto& check = batch_test_access::hash_check(env.bc());
  // Loading a list gives every height it covers an empty slot.
  const auto load = [&] { check.assign(1024, std::make_pair(crypto::hash{}, std::uint64_t(0))); };
  list = {{chunk_hash(ids, 0), chunk_hash(weights, 0)}, {chunk_hash(ids, 512), chunk_hash(weights, 512)}};
  load();
  const auto part = [](const auto& v, std::size_t from, std::size_t to) {
    return std::vector<typename std::decay_t<decltype(v)>::value_type>(v.begin() + from, v.begin() + to);
  };

  log_capture logs("blockchain:DEBUG");
  // Both chunks whole: every id is usable and the per-height list is filled.
  EXPECT_EQ(1024u, env.bc().prevalidate_block_hashes(0, part(ids, 0, 1024), part(weights, 0, 1024)));
  ASSERT_EQ(1024u, check.size());
  EXPECT_EQ(ids[700], check[700].first);
  EXPECT_EQ(weights[700], check[700].second);
  EXPECT_TRUE(logs.has("blockchain|DEBUG|Blocks 0 - 1023 start at 0 and end at 1\n")) << logs.text();
  EXPECT_TRUE(logs.has("blockchain|DEBUG|usable: 1024 / 1024\n"));
  // From height 100 the stored ids complete the first chunk.
  EXPECT_EQ(924u, env.bc().prevalidate_block_hashes(100, part(ids, 100, 1024), {}));
  // A few ids inside one chunk are passed unchecked.
  EXPECT_EQ(5u, env.bc().prevalidate_block_hashes(10, part(ids, 10, 15), {}));
  // Past the list: all of them.
  EXPECT_EQ(20u, env.bc().prevalidate_block_hashes(1024, part(ids, 1024, 1044), {}));

  // A wrong id in the second chunk: only the first is usable.
  load();
  logs.clear();
  auto bad = part(ids, 0, 1024);
  bad[600].data[0] ^= 1;
  EXPECT_EQ(512u, env.bc().prevalidate_block_hashes(0, bad, {}));
  EXPECT_TRUE(logs.has("blockchain|DEBUG|invalid hash for blocks 512 - 1023\n")) << logs.text();
  // A chunk whose ids match but whose weights disagree with the filled list.
  logs.clear();
  auto heavier = part(weights, 0, 512);
  EXPECT_EQ(512u, env.bc().prevalidate_block_hashes(0, part(ids, 0, 512), heavier));
  heavier[3] += 1;
  list[0].second = chunk_hash(heavier, 0);
  EXPECT_EQ(0u, env.bc().prevalidate_block_hashes(0, part(ids, 0, 512), heavier));
  EXPECT_TRUE(logs.has("blockchain|ERROR|Consistency failure in m_blocks_hash_check construction\n")) << logs.text();
  list.clear();
  check.clear();
}

} // namespace
