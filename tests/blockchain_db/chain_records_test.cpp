// Blocks, transactions, outputs and key images stored on real LMDB environments, from
// test chains built through the data model; table contents compared with mdb_dump.
#include <gtest/gtest.h>

#include <lmdb.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>

#include "fixed_start_clock.h"
#include "store_test_support.h"
#include "blockchain_db/blockchain_db.h"
#include "blockchain_db/hardfork.h"
#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "hardforks/hardforks.h"
#include "log_capture.h"
#include "manual_chain_clock.h"
#include "orvik/hex.h"
#include "ringct/rctOps.h"
#include "test_chain_builder.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "test_paths.h"

using namespace zazorededa;

namespace {

using store_test::temp_dir;
using store_test::run;

const char* const all_tables[] = {"blocks", "block_info", "block_heights", "txs", "txs_pruned", "txs_prunable",
                                  "txs_prunable_hash", "txs_prunable_tip", "tx_indices", "tx_outputs", "output_txs",
                                  "output_amounts", "spent_keys", "txpool_meta", "txpool_blob", "alt_blocks",
                                  "hf_versions", "properties", "tvrl_policy_states_v1", "tvrl_policy_locks_v1",
                                  "tvrl_policy_undo_v1"};

// Every table's mdb_dump, by name; hf_versions left out when asked.
std::map<std::string, std::string> dump_tables(const std::string& folder, bool with_hf_versions)
{
  std::map<std::string, std::string> out;
  for (const char* t : all_tables)
  {
    if (!with_hf_versions && std::string(t) == "hf_versions")
      continue;
    out[t] = run("mdb_dump -s " + std::string(t) + " " + folder + " 2>&1");
  }
  return out;
}

using store_test::test_clock;

// A store with the main network's fork schedule attached.
struct store_fixture
{
  temp_dir dir;
  std::unique_ptr<DeradizeraRADI> db;
  std::unique_ptr<HardFork> hf;
  std::shared_ptr<manual_chain_clock> clock = test_clock();
  test_chain::builder chain{clock};

  store_fixture() { open(); }

  void open()
  {
    db.reset(new DeradizeraRADI(true));
    db->open(dir.path, STORE_OPEN_FAST);
    hf.reset(new HardFork(*db));
    for (const auto& f : mainnet_hard_forks)
      hf->add_fork(f.version, f.height, f.threshold, f.time);
    hf->init();
    db->set_hard_fork(hf.get());
  }
  void close()
  {
    db->set_hard_fork(nullptr);
    hf.reset();
    db->close();
    db.reset();
  }
  std::uint64_t add(const test_chain::built_block& b)
  {
    db_wtxn_guard guard(db.get());
    return test_chain::builder::add_to(*db, b);
  }
  void pop()
  {
    block blk;
    std::vector<transaction> txs;
    db->pop_block(blk, txs);
    hf->on_block_popped(1);
  }
};

test_chain::block_contents mixed(std::uint64_t height)
{
  test_chain::block_contents c;
  c.v2_txs = height % 3;
  c.v1_txs = height % 5 == 0 ? 1 : 0;
  c.outputs = 1 + height % 4;
  c.inputs = 1 + height % 2;
  return c;
}

} // namespace

TEST(chain_records, genesis_and_blocks_are_stored_and_read_back)
{
  store_fixture s;
  EXPECT_EQ(0u, s.db->height());
  EXPECT_EQ(0u, s.db->get_tx_count());
  std::uint64_t top = 0;
  EXPECT_EQ(crypto::hash{}, s.db->top_block_hash(&top));
  EXPECT_EQ(~std::uint64_t(0), top);
  EXPECT_EQ(0u, s.db->get_top_block_timestamp());

  const auto& g = s.chain.genesis();
  EXPECT_EQ(1u, s.add(g));
  EXPECT_EQ(1u, s.db->height());
  EXPECT_EQ(1u, s.db->get_tx_count());
  EXPECT_EQ(g.hash, s.db->top_block_hash(&top));
  EXPECT_EQ(0u, top);
  EXPECT_EQ(16, s.hf->get_current_version());

  for (int i = 0; i < 5; ++i)
  {
    const auto& b = s.chain.next({2, 1, 2, 3, 4});
    EXPECT_EQ(b.height + 1, s.add(b));
  }
  ASSERT_EQ(6u, s.db->height());
  EXPECT_EQ(6u + 5 * 3, s.db->get_tx_count());
  for (const auto& b : s.chain.chain())
  {
    EXPECT_EQ(b.blob, s.db->get_block_blob_from_height(b.height));
    EXPECT_EQ(b.blob, s.db->get_block_blob(b.hash));
    EXPECT_EQ(b.blk.timestamp, s.db->get_block_timestamp(b.height));
    EXPECT_EQ(b.weight, s.db->get_block_weight(b.height));
    EXPECT_EQ(b.long_term_weight, s.db->get_block_long_term_weight(b.height));
    EXPECT_EQ(b.coins_generated, s.db->get_block_already_generated_coins(b.height));
    EXPECT_EQ(b.cumulative_difficulty, s.db->get_block_cumulative_difficulty(b.height));
    EXPECT_EQ(b.hash, s.db->get_block_hash_from_height(b.height));
    std::uint64_t h = 99;
    EXPECT_TRUE(s.db->block_exists(b.hash, &h));
    EXPECT_EQ(b.height, h);
    EXPECT_EQ(b.height, s.db->get_block_height(b.hash));
    EXPECT_EQ(b.blk.prev_id, s.db->get_block_header(b.hash).prev_id);
    for (const auto& t : b.txs)
    {
      const crypto::hash th = get_transaction_hash(t.first);
      blobdata bd;
      ASSERT_TRUE(s.db->get_tx_blob(th, bd));
      EXPECT_EQ(t.second, bd);
      EXPECT_EQ(b.height, s.db->get_tx_block_height(th));
      EXPECT_TRUE(s.db->tx_exists(th));
    }
  }
  EXPECT_EQ(s.chain.top().blk.timestamp, s.db->get_top_block_timestamp());
  EXPECT_EQ(s.chain.top().hash, s.db->top_block_hash());
  EXPECT_EQ(1, s.db->get_block_difficulty(3));
  EXPECT_EQ(16, s.db->get_hard_fork_version(3));
  EXPECT_EQ(1, s.db->get_hard_fork_version(0));

  EXPECT_THROW(s.db->get_block_timestamp(6), BLOCK_DNE);
  try
  {
    s.db->get_block_timestamp(6);
  }
  catch (const BLOCK_DNE& e)
  {
    EXPECT_STREQ("Attempt to get timestamp from height 6 failed -- timestamp not in db", e.what());
  }
}

TEST(chain_records, add_then_pop_leaves_every_table_but_hf_versions_as_before)
{
  store_fixture s;
  test_chain::add_blocks(*s.db, s.chain, 20, 0, mixed);
  s.db->sync();
  const auto before = dump_tables(s.dir.path, false);
  ASSERT_NE(std::string::npos, before.at("blocks").find("HEADER=END"));
  ASSERT_GT(before.at("output_amounts").size(), 2000u);
  ASSERT_GT(before.at("spent_keys").size(), 1000u);
  for (int i = 0; i < 3; ++i)
    s.add(s.chain.next({2, 2, 2, 3, 5}));
  for (int i = 0; i < 3; ++i)
    s.pop();
  s.db->sync();
  EXPECT_EQ(before, dump_tables(s.dir.path, false));
}

TEST(chain_records, builder_transactions_parse)
{
  test_chain::builder b(test_clock());
  for (int v = 1; v <= 2; ++v)
  {
    transaction tx = v == 2 ? b.make_v2_tx(2, 3, 4) : b.make_v1_tx({10, 20, 30}, 2, 4);
    blobdata blob = tx_to_blob(tx);
    transaction parsed;
    binary_archive<false> ar(blob.data(), blob.size());
    bool ok = do_serialize(ar, parsed);
    EXPECT_TRUE(ok) << v;
    EXPECT_TRUE(ar.good()) << v;
    EXPECT_EQ(0u, ar.bytes_left()) << v << " size " << blob.size();
    EXPECT_TRUE(parse_and_validate_tx_from_blob(blob, parsed)) << v;
  }
}

namespace {

// Re-encodes a block after its transactions or header changed.
void reseal(test_chain::built_block& b)
{
  b.blk.tx_hashes.clear();
  for (auto& t : b.txs)
  {
    t.second = tx_to_blob(t.first);
    transaction parsed;
    ASSERT_TRUE(parse_and_validate_tx_from_blob(t.second, parsed));
    t.first = parsed;
    b.blk.tx_hashes.push_back(get_transaction_hash(t.first));
  }
  b.blk.forget_cached_hashes();
  b.blob = block_to_blob(b.blk);
  b.hash = get_block_hash(b.blk);
}

std::string error_of(const std::function<void()>& f)
{
  try
  {
    f();
  }
  catch (const std::exception& e)
  {
    return e.what();
  }
  return "";
}

// Every stored fact about one built block, read back from the store.
void expect_block_stored(DeradizeraRADI& db, const test_chain::built_block& b)
{
  EXPECT_EQ(b.hash, db.get_block_hash_from_height(b.height));
  EXPECT_EQ(b.blob, db.get_block_blob_from_height(b.height));
  EXPECT_EQ(b.cumulative_difficulty, db.get_block_cumulative_difficulty(b.height));
  EXPECT_EQ(b.coins_generated, db.get_block_already_generated_coins(b.height));
  std::vector<const transaction*> all = {&b.blk.miner_tx};
  for (const auto& t : b.txs)
    all.push_back(&t.first);
  for (const transaction* tx : all)
  {
    const crypto::hash th = get_transaction_hash(*tx);
    std::uint64_t tx_id = 0;
    ASSERT_TRUE(db.tx_exists(th, tx_id));
    EXPECT_EQ(b.height, db.get_tx_block_height(th));
    const auto indices = db.get_tx_amount_output_indices(tx_id, 1).at(0);
    ASSERT_EQ(tx->vout.size(), indices.size());
    const bool miner_v2 = tx == &b.blk.miner_tx && tx->version == 2;
    for (std::size_t i = 0; i < tx->vout.size(); ++i)
    {
      const std::uint64_t amount = miner_v2 ? 0 : tx->vout[i].amount;
      const tx_out_index where = db.get_output_tx_and_index(amount, indices[i]);
      EXPECT_EQ(th, where.first);
      EXPECT_EQ(i, where.second);
      const output_data_t od = db.get_output_key(amount, indices[i]);
      crypto::public_key pk;
      ASSERT_TRUE(get_output_public_key(tx->vout[i], pk));
      EXPECT_EQ(pk, od.pubkey);
      EXPECT_EQ(b.height, od.height);
      if (miner_v2)
      {
        EXPECT_EQ(rct::zeroCommit(tx->vout[i].amount), od.commitment);
      }
      else if (tx->version == 2)
      {
        EXPECT_EQ(tx->rct_signatures.outPk[i].mask, od.commitment);
      }
    }
    for (const auto& in : tx->vin)
    {
      if (const auto* k = std::get_if<txin_to_key>(&in))
      {
        EXPECT_TRUE(db.has_key_image(k->k_image));
      }
    }
  }
}

void expect_block_gone(DeradizeraRADI& db, const test_chain::built_block& b)
{
  EXPECT_FALSE(db.block_exists(b.hash));
  for (const auto& t : b.txs)
  {
    EXPECT_FALSE(db.tx_exists(get_transaction_hash(t.first)));
    for (const auto& in : t.first.vin)
    {
      if (const auto* k = std::get_if<txin_to_key>(&in))
      {
        EXPECT_FALSE(db.has_key_image(k->k_image));
      }
    }
  }
  EXPECT_FALSE(db.tx_exists(get_transaction_hash(b.blk.miner_tx)));
}

// Version, voting info and recorded versions of two fork states over one store.
void expect_same_fork_state(const HardFork& a, const HardFork& b, const BlockchainDB& db)
{
  EXPECT_EQ(a.get_current_version(), b.get_current_version());
  EXPECT_EQ(a.get_next_version(), b.get_next_version());
  for (int v = 1; v <= 20; ++v)
  {
    std::uint32_t wa, va, ta, wb, vb, tb;
    std::uint64_t ea, eb;
    std::uint8_t xa, xb;
    EXPECT_EQ(a.get_voting_info(v, wa, va, ta, ea, xa), b.get_voting_info(v, wb, vb, tb, eb, xb)) << v;
    EXPECT_EQ(wa, wb) << v;
    EXPECT_EQ(va, vb) << v;
    EXPECT_EQ(ta, tb) << v;
    EXPECT_EQ(ea, eb) << v;
    EXPECT_EQ(xa, xb) << v;
  }
  for (std::uint64_t h = 0; h <= db.height() + 1; ++h)
    EXPECT_EQ(a.get(h), b.get(h)) << h;
}

test_chain::block_contents sparse(std::uint64_t height)
{
  test_chain::block_contents c;
  if (height % 10 == 3)
    c.v2_txs = 1;
  if (height % 25 == 7)
    c.v1_txs = 1;
  c.outputs = 2;
  c.ring = 2;
  return c;
}

} // namespace

TEST(chain_records, a_long_chain_in_batches_popped_branched_and_reopened)
{
  store_fixture s;
  test_chain::add_blocks(*s.db, s.chain, 10, 0, sparse);
  test_chain::add_blocks(*s.db, s.chain, 90, 7, sparse);
  test_chain::add_blocks(*s.db, s.chain, 900, 100, sparse);
  test_chain::add_blocks(*s.db, s.chain, 2000, 1000, sparse);
  ASSERT_EQ(3000u, s.db->height());

  std::uint64_t txs = 0, outputs = 0, rct_outputs = 0;
  for (const auto& b : s.chain.chain())
  {
    txs += 1 + b.txs.size();
    outputs += b.blk.miner_tx.vout.size();
    if (b.blk.miner_tx.version == 2)
      rct_outputs += b.blk.miner_tx.vout.size();
    for (const auto& t : b.txs)
    {
      outputs += t.first.vout.size();
      if (t.first.version == 2)
        rct_outputs += t.first.vout.size();
    }
  }
  EXPECT_EQ(txs, s.db->get_tx_count());
  EXPECT_EQ(outputs, s.db->num_outputs());
  EXPECT_EQ(rct_outputs, s.db->get_num_outputs(0));
  for (std::uint64_t h : {0, 1, 2, 3, 7, 99, 100, 1000, 1023, 1024, 2047, 2048, 2999})
    expect_block_stored(*s.db, s.chain.chain()[h]);
  EXPECT_EQ(16, s.hf->get_current_version());

  // Pop 50, then grow a branch of 60 from there.
  std::vector<test_chain::built_block> popped(s.chain.chain().end() - 50, s.chain.chain().end());
  for (int i = 0; i < 50; ++i)
    s.pop();
  EXPECT_EQ(2950u, s.db->height());
  for (const auto& b : popped)
    expect_block_gone(*s.db, b);
  s.chain.branch_at(2949);
  test_chain::add_blocks(*s.db, s.chain, 60, 13, sparse);
  ASSERT_EQ(3010u, s.db->height());
  for (std::uint64_t h : {2949, 2950, 2951, 3009})
    expect_block_stored(*s.db, s.chain.chain()[h]);
  EXPECT_NE(popped.front().hash, s.chain.chain()[2950].hash);

  HardFork fresh(*s.db);
  for (const auto& f : mainnet_hard_forks)
    fresh.add_fork(f.version, f.height, f.threshold, f.time);
  fresh.init();
  expect_same_fork_state(*s.hf, fresh, *s.db);

  // Reopened, the store answers the same.
  s.close();
  const std::string checker = run(std::string(TAVREL_PYTHON) + " " + test_paths::source("/tests/blockchain_db/schema_check.py ") +
                                  s.dir.path + " 2>&1");
  EXPECT_NE(std::string::npos, checker.find("schema ok")) << checker;
  EXPECT_NE(std::string::npos, checker.find("records ok")) << checker;
  s.open();
  EXPECT_EQ(3010u, s.db->height());
  EXPECT_EQ(s.chain.top().hash, s.db->top_block_hash());
  for (std::uint64_t h : {0, 1500, 3009})
    expect_block_stored(*s.db, s.chain.chain()[h]);
}

TEST(chain_records, difficulties_above_64_bits_come_back_whole)
{
  store_fixture s;
  const difficulty_type big = (difficulty_type(1) << 64) + 12345;
  s.chain.set_block_difficulty(big);
  test_chain::add_blocks(*s.db, s.chain, 4, 0, [](std::uint64_t) { return test_chain::block_contents{}; });
  EXPECT_EQ(big * 4, s.db->get_block_cumulative_difficulty(3));
  EXPECT_EQ(big, s.db->get_block_difficulty(0));
  EXPECT_EQ(big, s.db->get_block_difficulty(3));
}

TEST(chain_records, refused_blocks_leave_every_table_as_before)
{
  for (bool in_batch : {false, true})
  {
    SCOPED_TRACE(in_batch ? "batch" : "write transaction");
    store_fixture s;
    test_chain::add_blocks(*s.db, s.chain, 6, 0, [](std::uint64_t) { return test_chain::block_contents{2, 1}; });
    s.db->sync();
    const auto before = dump_tables(s.dir.path, true);

    auto attempt = [&](const test_chain::built_block& b) -> std::string {
      std::string text;
      if (in_batch)
      {
        EXPECT_TRUE(s.db->batch_start(1, 0));
        text = error_of([&] { test_chain::builder::add_to(*s.db, b); });
        // A write that failed in the batch makes the whole batch uncommittable.
        EXPECT_EQ("Cannot commit an invalidated LMDB write transaction", error_of([&] { s.db->batch_stop(); }));
      }
      else
        text = error_of([&] {
          db_wtxn_guard guard(s.db.get());
          test_chain::builder::add_to(*s.db, b);
        });
      s.db->sync();
      EXPECT_EQ(before, dump_tables(s.dir.path, true));
      EXPECT_EQ(6u, s.db->height());
      return text;
    };

    // The second transaction spends a key image already stored.
    {
      test_chain::built_block b = s.chain.next({2, 0});
      s.chain.branch_at(5);
      const auto& stored_in = std::get<txin_to_key>(s.chain.chain()[3].txs[0].first.vin[0]);
      std::get<txin_to_key>(b.txs[1].first.vin[0]).k_image = stored_in.k_image;
      reseal(b);
      EXPECT_EQ("Attempting to add spent key image that's already in the db", attempt(b));
    }
    // A parent that is not the top block.
    {
      test_chain::built_block b = s.chain.next({1, 0});
      s.chain.branch_at(5);
      b.blk.prev_id = s.chain.chain()[3].hash;
      reseal(b);
      EXPECT_EQ("Top block is not new block's parent", attempt(b));
    }
    // A block already stored.
    EXPECT_NE("", attempt(s.chain.chain()[5]));
    // A transaction already stored, in a new block.
    {
      test_chain::built_block b = s.chain.next({0, 0});
      s.chain.branch_at(5);
      b.txs.push_back(s.chain.chain()[4].txs[1]);
      reseal(b);
      EXPECT_NE("", attempt(b));
    }
    // Coins outside the legacy emission range.
    {
      test_chain::built_block b = s.chain.next({1, 0});
      s.chain.branch_at(5);
      b.coins_generated = 10000000000000001ull;
      EXPECT_EQ("Invalid legacy emission total", attempt(b));
      b.coins_generated = 1499999999999999ull;
      EXPECT_EQ("Invalid legacy emission total", attempt(b));
    }
    // A block id list that does not match the transactions.
    {
      test_chain::built_block b = s.chain.next({2, 0});
      s.chain.branch_at(5);
      reseal(b);
      b.blk.tx_hashes[1] = s.chain.chain()[2].hash;
      b.blk.forget_cached_hashes();
      b.blob = block_to_blob(b.blk);
      EXPECT_NE(std::string::npos, attempt(b).find("is not the hash of its transaction"));
    }
    // A block version the ordinary path does not take.
    {
      test_chain::built_block b = s.chain.next({1, 0});
      s.chain.branch_at(5);
      b.blk.major_version = 17;
      b.blk.minor_version = 17;
      reseal(b);
      EXPECT_EQ("TVRL v1.2 active consensus integration is not complete", attempt(b));
    }
    // The store still takes the next good block.
    s.add(s.chain.next({1, 1}));
    EXPECT_EQ(7u, s.db->height());
  }
}

TEST(chain_records, the_stored_transaction_blob_is_the_one_its_id_names)
{
  // Storing reads a transaction's prefix and base, matched against its blob, and stores the
  // blob: signatures that differ in the transaction alone leave the named blob stored, and a
  // blob changed after its base is refused as not hashing to its id, leaving nothing written.
  for (bool as_list : {false, true})
  {
    SCOPED_TRACE(as_list ? "list" : "one block");
    store_fixture s;
    test_chain::add_blocks(*s.db, s.chain, 6, 0, [](std::uint64_t) { return test_chain::block_contents{2, 1}; });
    const auto add = [&](const test_chain::built_block& b) {
      db_wtxn_guard guard(s.db.get());
      if (as_list)
        test_chain::builder::add_all_to(*s.db, {b});
      else
        test_chain::builder::add_to(*s.db, b);
    };

    test_chain::built_block b = s.chain.next({2, 0});
    const blobdata named = b.txs[0].second;
    transaction& tx = b.txs[0].first;
    ASSERT_EQ(2u, tx.version);
    ASSERT_FALSE(tx.rct_signatures.p.CLSAGs.empty());
    tx.rct_signatures.p.CLSAGs[0].s[0].bytes[0] ^= 1;
    tx.forget_cached_hashes();
    EXPECT_NO_THROW(add(b));
    blobdata stored;
    ASSERT_TRUE(s.db->get_tx_blob(b.blk.tx_hashes[0], stored));
    EXPECT_EQ(named, stored);
    transaction parsed;
    ASSERT_TRUE(parse_and_validate_tx_from_blob(named, parsed));
    crypto::hash prunable;
    ASSERT_TRUE(s.db->get_prunable_tx_hash(b.blk.tx_hashes[0], prunable));
    EXPECT_EQ(crypto::cn_fast_hash(named.data() + parsed.unprunable_size, named.size() - parsed.unprunable_size),
              prunable);
    EXPECT_FALSE(tx.cached_prunable_hash_valid);

    s.db->sync();
    const auto before = dump_tables(s.dir.path, true);
    test_chain::built_block c = s.chain.next({2, 0});
    c.txs[1].second.back() ^= 1;
    EXPECT_NE(std::string::npos, error_of([&] { add(c); }).find("is not the hash of its transaction"));
    s.db->sync();
    EXPECT_EQ(before, dump_tables(s.dir.path, true));
    EXPECT_EQ(7u, s.db->height());
  }
}

TEST(chain_records, emission_range_edges_and_snapshot_rows)
{
  store_fixture s;
  s.add(s.chain.genesis());
  EXPECT_EQ(1500000000000000ull, s.db->get_block_already_generated_coins(0));
  test_chain::built_block b = s.chain.next({});
  b.coins_generated = 10000000000000000ull;
  s.add(b);
  s.db->sync();
  // Rows are keyed by big-endian height and hold 97 bytes.
  const std::string states = run("mdb_dump -s tvrl_policy_states_v1 " + s.dir.path);
  EXPECT_NE(std::string::npos, states.find(" 0000000000000001\n 01"));
  EXPECT_NE(std::string::npos, states.find("001e32b478974000000000000000000000000000000000000000000000000000\n"))
      << states;
}

TEST(chain_records, block_record_writer_refusals)
{
  store_fixture s;
  test_chain::add_blocks(*s.db, s.chain, 3, 0, [](std::uint64_t) { return test_chain::block_contents{}; });
  const auto& top = s.chain.top();
  db_wtxn_guard guard(s.db.get());
  EXPECT_EQ("Attempting to add block that's already in the db",
            error_of([&] { s.db->add_block(top.blk, 1, 1, 1, top.coins_generated, 0, top.hash); }));
  crypto::hash other = top.hash;
  other.data[0] ^= 1;
  block orphan = top.blk;
  orphan.prev_id = other;
  EXPECT_EQ(std::string("Failed to get top block hash to check for new block's parent: ") + mdb_strerror(MDB_NOTFOUND),
            error_of([&] { s.db->add_block(orphan, 1, 1, 1, top.coins_generated, 0, other); }));
  block native = top.blk;
  native.major_version = 17;
  native.prev_id = top.hash;
  EXPECT_EQ("TVRL v1.2 active consensus integration is not complete",
            error_of([&] { s.db->add_block(native, 1, 1, 1, top.coins_generated, 0, other); }));
  // The native writer's path takes it.
  s.db->add_block_metadata(native, 1, 1, 4, top.coins_generated, 0, other, true);
  EXPECT_EQ(4u, s.db->height());
}

TEST(chain_records, pop_on_an_empty_store_and_the_top_block)
{
  store_fixture s;
  EXPECT_EQ(block().major_version, s.db->get_top_block().major_version);
  block blk;
  std::vector<transaction> txs;
  EXPECT_EQ("Attempting to remove block from an empty blockchain", error_of([&] { s.db->pop_block(blk, txs); }));
  s.add(s.chain.genesis());
  const auto& b = s.chain.next({3, 0});
  s.add(b);
  s.db->pop_block(blk, txs);
  ASSERT_EQ(3u, txs.size());
  // Last to first, without the miner transaction.
  EXPECT_EQ(b.blk.tx_hashes[2], get_transaction_hash(txs[0]));
  EXPECT_EQ(b.blk.tx_hashes[0], get_transaction_hash(txs[2]));
  EXPECT_EQ(b.hash, get_block_hash(blk));
  s.db->pop_block(blk, txs);
  EXPECT_EQ(0u, s.db->height());
  EXPECT_EQ(0u, s.db->get_tx_count());
  EXPECT_EQ(0u, s.db->num_outputs());
}

TEST(chain_records, a_failed_pop_in_a_batch_is_never_committed)
{
  store_fixture s;
  test_chain::add_blocks(*s.db, s.chain, 3, 0, [](std::uint64_t) { return test_chain::block_contents{1, 0}; });
  s.db->sync();
  const auto before = dump_tables(s.dir.path, true);
  ASSERT_TRUE(s.db->batch_start(0, 0));
  block blk;
  std::vector<transaction> txs;
  s.db->pop_block(blk, txs);
  // With the next block's miner transaction gone already, its pop fails half way.
  s.db->remove_transaction(get_transaction_hash(s.chain.chain()[1].blk.miner_tx));
  EXPECT_NE("", error_of([&] { s.db->pop_block(blk, txs); }));
  EXPECT_EQ("Cannot commit an invalidated LMDB write transaction", error_of([&] { s.db->batch_stop(); }));
  s.db->sync();
  EXPECT_EQ(before, dump_tables(s.dir.path, true));
}

namespace {
tx_out key_output(std::uint64_t amount, unsigned char tag)
{
  txout_to_key t;
  std::memset(&t.key, tag, sizeof(t.key));
  return tx_out{amount, t};
}

// Deletes one id-keyed row with LMDB itself, the store closed.
void raw_delete(const std::string& folder, const char* table, std::uint64_t id)
{
  MDB_env* env;
  ASSERT_EQ(0, mdb_env_create(&env));
  mdb_env_set_maxdbs(env, 32);
  ASSERT_EQ(0, mdb_env_open(env, folder.c_str(), 0, 0644));
  MDB_txn* txn;
  ASSERT_EQ(0, mdb_txn_begin(env, nullptr, 0, &txn));
  MDB_dbi dbi;
  ASSERT_EQ(0, mdb_dbi_open(txn, table, MDB_INTEGERKEY, &dbi));
  MDB_val k = {sizeof(id), &id};
  ASSERT_EQ(0, mdb_del(txn, dbi, &k, nullptr));
  ASSERT_EQ(0, mdb_txn_commit(txn));
  mdb_env_close(env);
}
} // namespace

TEST(chain_records, spent_key_images)
{
  store_fixture s;
  crypto::key_image a, b;
  std::memset(&a, 0x11, sizeof(a));
  std::memset(&b, 0x22, sizeof(b));
  EXPECT_FALSE(s.db->has_key_image(a));
  EXPECT_TRUE(s.db->for_all_key_images([](const crypto::key_image&) { return false; }));
  {
    db_wtxn_guard guard(s.db.get());
    s.db->add_spent_key(a);
    s.db->add_spent_key(b);
    EXPECT_EQ("Attempting to add spent key image that's already in the db", error_of([&] { s.db->add_spent_key(a); }));
    crypto::key_image never;
    std::memset(&never, 0x33, sizeof(never));
    s.db->remove_spent_key(never);
  }
  EXPECT_TRUE(s.db->has_key_image(a));
  int calls = 0;
  EXPECT_FALSE(s.db->for_all_key_images([&](const crypto::key_image&) { return ++calls > 5; }));
  EXPECT_EQ(1, calls);
  calls = 0;
  EXPECT_TRUE(s.db->for_all_key_images([&](const crypto::key_image&) { return ++calls > 0; }));
  EXPECT_EQ(2, calls);
  {
    db_wtxn_guard guard(s.db.get());
    s.db->remove_spent_key(a);
  }
  EXPECT_FALSE(s.db->has_key_image(a));
  EXPECT_TRUE(s.db->has_key_image(b));
}

TEST(chain_records, output_records)
{
  store_fixture s;
  crypto::hash tx_a, tx_b;
  std::memset(&tx_a, 0xaa, sizeof(tx_a));
  std::memset(&tx_b, 0xbb, sizeof(tx_b));
  EXPECT_EQ(0u, s.db->num_outputs());
  const rct::key commitment = rct::zeroCommit(77);
  {
    db_wtxn_guard guard(s.db.get());
    EXPECT_EQ(0u, s.db->add_output(tx_a, key_output(5, 1), 0, 10, nullptr));
    EXPECT_EQ(0u, s.db->add_output(tx_a, key_output(7, 2), 1, 10, nullptr));
    EXPECT_EQ(1u, s.db->add_output(tx_b, key_output(5, 3), 0, 0, nullptr));
    EXPECT_EQ("RCT output without commitment", error_of([&] { s.db->add_output(tx_b, key_output(0, 4), 1, 0, nullptr); }));
    EXPECT_EQ(3u, s.db->num_outputs());
    EXPECT_EQ(0u, s.db->add_output(tx_b, key_output(0, 4), 1, 0, &commitment));
    tx_out no_key{5, txout_to_scripthash{}};
    EXPECT_EQ("Could not get an output public key from a tx output.",
              error_of([&] { s.db->add_output(tx_b, no_key, 2, 0, nullptr); }));
  }
  EXPECT_EQ(4u, s.db->num_outputs());
  EXPECT_EQ(2u, s.db->get_num_outputs(5));
  EXPECT_EQ(1u, s.db->get_num_outputs(0));
  EXPECT_EQ(0u, s.db->get_num_outputs(8));

  const output_data_t plain = s.db->get_output_key(5, 1);
  EXPECT_EQ(0x03, reinterpret_cast<const unsigned char*>(&plain.pubkey)[0]);
  EXPECT_EQ(rct::zeroCommit(5), plain.commitment);
  EXPECT_EQ(commitment, s.db->get_output_key(0, 0).commitment);
  EXPECT_EQ("Attempting to get output pubkey by index, but key does not exist: amount 5, index 2",
            error_of([&] { s.db->get_output_key(5, 2); }));

  std::vector<output_data_t> outs;
  const std::uint64_t five = 5;
  s.db->get_output_key(orvik::span<const std::uint64_t>(&five, 1), {0, 1}, outs);
  ASSERT_EQ(2u, outs.size());
  EXPECT_EQ(plain.pubkey, outs[1].pubkey);
  const std::uint64_t two[] = {5, 7};
  EXPECT_EQ("Invalid sizes of amounts and offsets",
            error_of([&] { s.db->get_output_key(orvik::span<const std::uint64_t>(two, 2), {0, 0, 1}, outs); }));
  s.db->get_output_key(orvik::span<const std::uint64_t>(two, 2), {1, 0}, outs);
  EXPECT_EQ(2u, outs.size());
  s.db->get_output_key(orvik::span<const std::uint64_t>(&five, 1), {0, 1, 2, 3}, outs, true);
  EXPECT_EQ(2u, outs.size());
  EXPECT_EQ("Attempting to get output pubkey by global index (amount 5, index 2, count 2), but key does not exist "
            "(current height 0)",
            error_of([&] { s.db->get_output_key(orvik::span<const std::uint64_t>(&five, 1), {0, 1, 2, 3}, outs); }));

  EXPECT_EQ(tx_out_index(tx_b, 0), s.db->get_output_tx_and_index(5, 1));
  EXPECT_EQ(tx_out_index(tx_a, 1), s.db->get_output_tx_and_index_from_global(1));
  EXPECT_EQ("output with given index not in db",
            error_of([&] { s.db->get_output_tx_and_index_from_global(s.db->num_outputs()); }));
  std::vector<tx_out_index> where;
  s.db->get_output_tx_and_index(5, {}, where);
  EXPECT_TRUE(where.empty());

  std::vector<std::uint64_t> amounts;
  EXPECT_TRUE(s.db->for_all_outputs([&](std::uint64_t amount, const crypto::hash&, std::uint64_t, std::size_t) {
    amounts.push_back(amount);
    return true;
  }));
  EXPECT_EQ((std::vector<std::uint64_t>{0, 5, 5, 7}), amounts);
  EXPECT_TRUE(s.db->for_all_outputs(9, [](std::uint64_t) { return false; }));
  EXPECT_FALSE(s.db->for_all_outputs(5, [](std::uint64_t) { return false; }));
  EXPECT_TRUE(s.db->get_tx_amount_output_indices(0, 0).empty());

  {
    db_wtxn_guard guard(s.db.get());
    s.db->prune_outputs(9);
    s.db->prune_outputs(5);
  }
  EXPECT_EQ(0u, s.db->get_num_outputs(5));
  EXPECT_EQ(1u, s.db->get_num_outputs(7));
  EXPECT_THROW(s.db->get_output_tx_and_index_from_global(0), OUTPUT_DNE);
  EXPECT_EQ(tx_out_index(tx_a, 1), s.db->get_output_tx_and_index_from_global(1));
}

TEST(chain_records, transaction_records)
{
  store_fixture s;
  EXPECT_TRUE(s.db->for_all_transactions([](const crypto::hash&, const transaction&) { return false; }, false));
  EXPECT_TRUE(s.db->get_tx_list({}).empty());
  s.add(s.chain.genesis());
  const test_chain::built_block b1 = s.chain.next({1, 1});
  s.add(b1);
  const test_chain::built_block b2 = s.chain.next({1, 1});
  s.add(b2);
  const crypto::hash v2 = b1.blk.tx_hashes[0], v1 = b1.blk.tx_hashes[1];
  const crypto::hash miner = get_transaction_hash(b1.blk.miner_tx);

  crypto::hash ph;
  EXPECT_FALSE(s.db->get_prunable_tx_hash(v1, ph));
  ASSERT_TRUE(s.db->get_prunable_tx_hash(v2, ph));
  EXPECT_EQ(get_transaction_prunable_hash(b1.txs[0].first), ph);
  // The stored hash is Keccak of the stored blob from the unprunable size on.
  const blobdata& whole = b1.txs[0].second;
  const std::size_t unprunable = b1.txs[0].first.unprunable_size;
  ASSERT_LT(unprunable, whole.size());
  EXPECT_EQ(crypto::cn_fast_hash(whole.data() + unprunable, whole.size() - unprunable), ph);
  blobdata bd;
  ASSERT_TRUE(s.db->get_prunable_tx_blob(miner, bd));
  EXPECT_TRUE(bd.empty()) << "nothing prunable in a miner transaction";
  ASSERT_TRUE(s.db->get_tx_blob(miner, bd));
  EXPECT_EQ(tx_to_blob(b1.blk.miner_tx), bd);
  ASSERT_TRUE(s.db->get_pruned_tx_blob(v2, bd));
  EXPECT_LT(bd.size(), b1.txs[0].second.size());
  EXPECT_EQ(0, b1.txs[0].second.compare(0, bd.size(), bd));

  std::vector<blobdata> blobs = {"keep"};
  EXPECT_TRUE(s.db->get_pruned_tx_blobs_from(miner, 0, blobs));
  EXPECT_EQ(1u, blobs.size());
  EXPECT_TRUE(s.db->get_pruned_tx_blobs_from(miner, 3, blobs));
  EXPECT_EQ(4u, blobs.size());
  blobs.clear();
  // From block 1's miner transaction: 3 of block 1, 3 of block 2, then nothing.
  EXPECT_FALSE(s.db->get_pruned_tx_blobs_from(miner, 7, blobs));
  EXPECT_EQ(6u, blobs.size());

  crypto::hash missing;
  std::memset(&missing, 0x5a, sizeof(missing));
  const std::string hex = orvik::to_hex::string(orvik::as_byte_span(missing));
  EXPECT_EQ("tx_data_t with hash " + hex + " not found in db", error_of([&] { s.db->get_tx_block_height(missing); }));
  EXPECT_EQ("tx data with hash " + hex + " not found in db: " + mdb_strerror(MDB_NOTFOUND),
            error_of([&] { s.db->get_tx_unlock_time(missing); }));
  EXPECT_EQ("tx with hash " + hex + " not found in db", error_of([&] { s.db->get_tx_list({v1, missing}); }));
  EXPECT_EQ(2u, s.db->get_tx_list({v1, v2}).size());
  EXPECT_EQ(b1.blk.miner_tx.unlock_time, s.db->get_tx_unlock_time(miner));

  {
    db_wtxn_guard guard(s.db.get());
    EXPECT_EQ("Attempting to add transaction that's already in the db (tx id 2)",
              error_of([&] {
                s.db->add_transaction_data(b1.hash, std::make_pair(b1.txs[0].first, blobdata_ref(b1.txs[0].second)), v2,
                                           ph);
              }));
    EXPECT_EQ("Attempting to remove transaction that isn't in the db",
              error_of([&] { s.db->remove_transaction_data(missing, b1.txs[0].first); }));
  }

  std::size_t seen = 0;
  EXPECT_TRUE(s.db->for_all_transactions([&](const crypto::hash&, const transaction&) { return ++seen > 0; }, false));
  EXPECT_EQ(7u, seen);

  // The top block's version-2 transaction loses its prunable part: reads say so, a pop still works.
  std::uint64_t id_v2_top = 0;
  ASSERT_TRUE(s.db->tx_exists(b2.blk.tx_hashes[0], id_v2_top));
  s.close();
  raw_delete(s.dir.path, "txs_prunable", id_v2_top);
  s.open();
  EXPECT_FALSE(s.db->get_tx_blob(b2.blk.tx_hashes[0], bd));
  EXPECT_FALSE(s.db->get_prunable_tx_blob(b2.blk.tx_hashes[0], bd));
  EXPECT_TRUE(s.db->get_pruned_tx_blob(b2.blk.tx_hashes[0], bd));
  EXPECT_EQ(std::string("Failed to get prunable tx data the db: ") + mdb_strerror(MDB_NOTFOUND),
            error_of([&] { s.db->for_all_transactions([](const crypto::hash&, const transaction&) { return true; }, false); }));
  block blk;
  std::vector<transaction> txs;
  s.db->pop_block(blk, txs);
  ASSERT_EQ(2u, txs.size());
  EXPECT_TRUE(txs[1].pruned);
  EXPECT_FALSE(txs[0].pruned);

  // An indexed transaction without its pruned part is reported, not taken for the end.
  std::uint64_t id_v1 = 0;
  ASSERT_TRUE(s.db->tx_exists(v1, id_v1));
  s.close();
  raw_delete(s.dir.path, "txs_pruned", id_v1);
  s.open();
  EXPECT_EQ(std::string("Failed to enumerate transactions: ") + mdb_strerror(MDB_NOTFOUND),
            error_of([&] { s.db->for_all_transactions([](const crypto::hash&, const transaction&) { return true; }, true); }));
}

TEST(chain_records, the_writer_sees_its_uncommitted_block_and_others_do_not)
{
  store_fixture s;
  s.add(s.chain.genesis());
  const test_chain::built_block b = s.chain.next({1, 0});
  auto other_sees = [&] {
    bool seen = true;
    std::thread t([&] { seen = s.db->block_exists(b.hash) || s.db->height() != 1; });
    t.join();
    return seen;
  };
  {
    db_wtxn_guard guard(s.db.get());
    test_chain::builder::add_to(*s.db, b);
    EXPECT_TRUE(s.db->block_exists(b.hash));
    EXPECT_EQ(b.blob, s.db->get_block_blob_from_height(1));
    EXPECT_EQ(b.hash, s.db->top_block_hash());
    EXPECT_TRUE(s.db->tx_exists(b.blk.tx_hashes[0]));
    EXPECT_FALSE(other_sees());
  }
  EXPECT_TRUE(s.db->block_exists(b.hash));
  std::thread t([&] { EXPECT_TRUE(s.db->block_exists(b.hash)); });
  t.join();
}

TEST(chain_records, a_stored_record_shorter_than_its_layout_is_refused)
{
  temp_dir dir;
  {
    DeradizeraRADI db(true);
    db.open(dir.path, STORE_OPEN_FAST);
    db.close();
  }
  // Another writer leaves an 8-byte block information record.
  MDB_env* env;
  ASSERT_EQ(0, mdb_env_create(&env));
  mdb_env_set_maxdbs(env, 32);
  ASSERT_EQ(0, mdb_env_open(env, dir.path.c_str(), 0, 0644));
  MDB_txn* txn;
  ASSERT_EQ(0, mdb_txn_begin(env, nullptr, 0, &txn));
  MDB_dbi dbi;
  ASSERT_EQ(0, mdb_dbi_open(txn, "block_info", MDB_INTEGERKEY | MDB_DUPSORT | MDB_DUPFIXED, &dbi));
  std::uint64_t zero = 0, height = 0;
  MDB_val k = {sizeof(zero), &zero}, v = {sizeof(height), &height};
  ASSERT_EQ(0, mdb_put(txn, dbi, &k, &v, 0));
  ASSERT_EQ(0, mdb_txn_commit(txn));
  mdb_env_close(env);

  DeradizeraRADI db(true);
  db.open(dir.path, STORE_OPEN_FAST);
  EXPECT_EQ("Stored record is shorter than its layout", error_of([&] { db.get_block_timestamp(0); }));
  EXPECT_EQ("Stored record is shorter than its layout", error_of([&] { db.get_block_hash_from_height(0); }));
  EXPECT_EQ("Stored record is shorter than its layout", error_of([&] { db.get_block_weight(0); }));
}

TEST(chain_records, emission_counters_of_stored_blocks)
{
  store_fixture s;
  test_chain::add_blocks(*s.db, s.chain, 3, 0, [](std::uint64_t) { return test_chain::block_contents{}; });
  for (const auto& b : s.chain.chain())
  {
    const tvrl_policy::counters c = s.db->get_block_tvrl_policy_counters(b.height);
    EXPECT_EQ(b.coins_generated - 1500000000000000ull, c.original_mined);
    EXPECT_EQ(0u, c.staking_issued + c.staking_reserved + c.safety_issued);
    // The store-independent answer agrees.
    EXPECT_EQ(c.original_mined, s.db->BlockchainDB::get_block_tvrl_policy_counters(b.height).original_mined);
  }
  EXPECT_THROW(s.db->get_block_tvrl_policy_counters(3), BLOCK_DNE);
}

namespace {
// Keccak-256 ids of the transactions, worked out by pycryptodome from their blobs: version
// 1 over the whole blob, version 2 over the hashes of its prefix, its signature base and
// its prunable part (zeros when unsigned).
std::string blob_hex(const blobdata& blob)
{
  return orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()});
}

std::vector<crypto::hash> model_ids(const std::vector<const transaction*>& txs, const std::string& folder)
{
  const std::string input = folder + "/ids_in.txt";
  {
    std::ofstream out(input);
    for (const transaction* tx : txs)
      out << tx->version << ' ' << tx->prefix_size.load() << ' ' << tx->unprunable_size.load() << ' '
          << (tx->rct_signatures.type != rct::rct_type::null ? 1 : 0) << ' ' << blob_hex(tx_to_blob(*tx)) << '\n';
  }
  const std::string script = folder + "/ids.py";
  std::ofstream(script) << "import sys\n"
                           "from Cryptodome.Hash import keccak\n"
                           "k = lambda b: keccak.new(digest_bits=256, data=b).digest()\n"
                           "for line in open(sys.argv[1]):\n"
                           "  v, p, u, signed, blob = line.split()\n"
                           "  b = bytes.fromhex(blob); p = int(p); u = int(u)\n"
                           "  if v == '1':\n"
                           "    print(k(b).hex())\n"
                           "  else:\n"
                           "    print(k(k(b[:p]) + k(b[p:u]) + (k(b[u:]) if signed == '1' else bytes(32))).hex())\n";
  std::istringstream lines(run(std::string(TAVREL_PYTHON) + " " + script + " " + input + " 2>&1"));
  std::vector<crypto::hash> ids;
  std::string line;
  while (std::getline(lines, line))
  {
    crypto::hash h{};
    EXPECT_TRUE(parse_hash256(line, h)) << line;
    ids.push_back(h);
  }
  return ids;
}

// The readable state a list of blocks left in a running batch.
struct batch_outcome
{
  std::string error, stop_error;
  std::uint64_t height = 0;
  std::vector<bool> tx_present;
};
} // namespace

// A list of blocks through add_blocks stores exactly what one call per block stores, with
// ids that the outside model gives, across runs of the list and block kinds.
TEST(chain_records, blocks_added_as_one_list_match_one_at_a_time)
{
  store_fixture one, list;
  const test_chain::built_block g = one.chain.genesis();
  one.add(g);
  for (int i = 0; i < 70; ++i)
    one.chain.next(mixed(std::uint64_t(i) + 1));
  std::vector<test_chain::built_block> blocks(one.chain.chain().begin() + 1, one.chain.chain().end());
  list.add(g);

  ASSERT_TRUE(one.db->batch_start(0, 0));
  for (const auto& b : blocks)
    test_chain::builder::add_to(*one.db, b);
  one.db->batch_stop();
  ASSERT_TRUE(list.db->batch_start(0, 0));
  EXPECT_EQ(71u, test_chain::builder::add_all_to(*list.db, blocks));
  list.db->batch_stop();
  one.db->sync();
  list.db->sync();
  EXPECT_EQ(dump_tables(one.dir.path, true), dump_tables(list.dir.path, true));

  std::vector<const transaction*> txs;
  std::vector<crypto::hash> ids;
  for (const auto& b : blocks)
    for (std::size_t i = 0; i < b.txs.size(); ++i)
    {
      txs.push_back(&b.txs[i].first);
      ids.push_back(b.blk.tx_hashes[i]);
    }
  ASSERT_GT(txs.size(), 50u);
  EXPECT_EQ(ids, model_ids(txs, list.dir.path));
  for (const crypto::hash& id : ids)
    EXPECT_TRUE(list.db->tx_exists(id));
  EXPECT_EQ(one.db->height(), test_chain::builder::add_all_to(*one.db, {}));
}

// The counts a batch keeps (height, transactions, outputs) follow pops and adds inside it:
// popping blocks and adding them again in one batch leaves what one block per write
// transaction leaves, and the counts read in the batch are the ones the tables hold.
TEST(chain_records, counts_kept_in_a_batch_follow_pops_and_adds)
{
  store_fixture plain, batched;
  const test_chain::built_block g = plain.chain.genesis();
  for (int i = 0; i < 8; ++i)
    plain.chain.next(mixed(std::uint64_t(i) + 1));
  const std::vector<test_chain::built_block> blocks(plain.chain.chain().begin(), plain.chain.chain().end());
  for (const auto& b : blocks)
    plain.add(b);
  const test_chain::built_block extra = plain.chain.next(mixed(9));

  const auto counts_of = [](DeradizeraRADI& db) {
    return std::vector<std::uint64_t>{db.height(), db.get_tx_count(), db.num_outputs()};
  };
  batched.add(blocks[0]);
  ASSERT_TRUE(batched.db->batch_start(0, 0));
  for (std::size_t i = 1; i < 6; ++i)
    test_chain::builder::add_to(*batched.db, blocks[i]);
  const std::vector<std::uint64_t> at_six = counts_of(*batched.db);
  EXPECT_EQ(6u, at_six[0]);
  batched.pop();
  batched.pop();
  const std::vector<std::uint64_t> at_four = counts_of(*batched.db);
  EXPECT_EQ(4u, at_four[0]);
  EXPECT_LT(at_four[1], at_six[1]);
  EXPECT_LT(at_four[2], at_six[2]);
  for (std::size_t i = 4; i < 6; ++i)
    test_chain::builder::add_to(*batched.db, blocks[i]);
  EXPECT_EQ(at_six, counts_of(*batched.db));
  EXPECT_EQ(blocks.size(),
            test_chain::builder::add_all_to(*batched.db, {blocks.begin() + 6, blocks.end()}));
  batched.db->batch_stop();
  // A batch given up takes its counts with it.
  ASSERT_TRUE(batched.db->batch_start(0, 0));
  test_chain::builder::add_to(*batched.db, extra);
  batched.db->batch_abort();
  ASSERT_TRUE(batched.db->batch_start(0, 0));
  EXPECT_EQ(counts_of(*plain.db), counts_of(*batched.db));
  batched.db->batch_stop();

  EXPECT_EQ(counts_of(*plain.db), counts_of(*batched.db));
  plain.db->sync();
  batched.db->sync();
  EXPECT_EQ(dump_tables(plain.dir.path, true), dump_tables(batched.dir.path, true));
}

// A block refused in the middle of a list: the same error as one call per block gives,
// for the first refused block even when a later one would fail earlier in the list's own
// work; the blocks before it stay in the batch, nothing after it is written.
TEST(chain_records, a_block_refused_in_the_middle_of_a_list)
{
  const auto build = [](store_fixture& s) {
    s.add(s.chain.genesis());
    for (int i = 0; i < 12; ++i)
      s.chain.next({2, 1, 1, 2, 3});
    return std::vector<test_chain::built_block>(s.chain.chain().begin() + 1, s.chain.chain().end());
  };
  using blocks_t = std::vector<test_chain::built_block>;
  struct refusal
  {
    const char* name;
    std::function<void(blocks_t&)> spoil;
    std::string error;
    std::uint64_t height;  // chain height the refusal leaves in the batch
  };
  const auto spend_again = [](blocks_t& b, std::size_t at) {
    std::get<txin_to_key>(b[at].txs[1].first.vin[0]).k_image = std::get<txin_to_key>(b[1].txs[0].first.vin[0]).k_image;
    reseal(b[at]);
  };
  const auto wrong_id = [](blocks_t& b, std::size_t at) {
    b[at].blk.tx_hashes[2] = b[0].hash;
    b[at].blk.forget_cached_hashes();
    b[at].blob = block_to_blob(b[at].blk);
  };
  const auto unhashable = [](blocks_t& b, std::size_t at) { b[at].txs[0].first.pruned = true; };
  const std::string spent = "Attempting to add spent key image that's already in the db";
  const std::string not_hash = "is not the hash of its transaction";
  const std::vector<refusal> cases = {
    {"spent key image, a wrong id after it", [&](blocks_t& b) { spend_again(b, 5); wrong_id(b, 8); }, spent, 6},
    {"spent key image, an unhashable transaction after it", [&](blocks_t& b) { spend_again(b, 5); unhashable(b, 9); }, spent, 6},
    {"a wrong id, an unhashable transaction after it", [&](blocks_t& b) { wrong_id(b, 4); unhashable(b, 7); }, not_hash, 5},
    {"an unhashable transaction, a spent key image after it", [&](blocks_t& b) { unhashable(b, 3); spend_again(b, 6); }, not_hash, 4},
    {"the first block refused", [&](blocks_t& b) { wrong_id(b, 0); }, not_hash, 1},
    {"the last block refused", [&](blocks_t& b) { spend_again(b, 11); }, spent, 12},
  };
  for (const refusal& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::map<bool, batch_outcome> outcomes;
    for (bool as_list : {false, true})
    {
      store_fixture s;
      blocks_t blocks = build(s);
      c.spoil(blocks);
      s.db->sync();
      const auto before = dump_tables(s.dir.path, true);
      batch_outcome& o = outcomes[as_list];
      ASSERT_TRUE(s.db->batch_start(0, 0));
      if (as_list)
        o.error = error_of([&] { test_chain::builder::add_all_to(*s.db, blocks); });
      else
        o.error = error_of([&] {
          for (const auto& b : blocks)
            test_chain::builder::add_to(*s.db, b);
        });
      o.height = s.db->height();
      for (std::size_t k = 0; k < blocks.size(); ++k)
      {
        if (k + 1 < o.height)
          expect_block_stored(*s.db, blocks[k]);
        for (const auto& t : blocks[k].txs)
          o.tx_present.push_back(s.db->tx_exists(blocks[k].blk.tx_hashes[&t - blocks[k].txs.data()]));
      }
      o.stop_error = error_of([&] { s.db->batch_stop(); });
      s.db->sync();
      EXPECT_EQ(before, dump_tables(s.dir.path, true));
    }
    EXPECT_NE(std::string::npos, outcomes[true].error.find(c.error)) << outcomes[true].error;
    EXPECT_EQ(outcomes[false].error, outcomes[true].error);
    EXPECT_EQ(c.height, outcomes[true].height);
    EXPECT_EQ(outcomes[false].height, outcomes[true].height);
    EXPECT_EQ(outcomes[false].tx_present, outcomes[true].tx_present);
    EXPECT_EQ("Cannot commit an invalidated LMDB write transaction", outcomes[true].stop_error);
    EXPECT_EQ(outcomes[false].stop_error, outcomes[true].stop_error);
    // Nothing of the refused block or after it is in the batch; all before it is.
    std::size_t i = 0;
    for (std::size_t k = 0; k < 12; ++k)
      for (std::size_t t = 0; t < 3; ++t, ++i)
        if (k + 1 != c.height)
        {
          EXPECT_EQ(k + 1 < c.height, bool(outcomes[true].tx_present[i])) << k << " " << t;
        }
  }
}
