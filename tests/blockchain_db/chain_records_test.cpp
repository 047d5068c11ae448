// Blocks, transactions, outputs and key images stored on real LMDB environments, from
// test chains built through the data model; table contents compared with mdb_dump.
#include <gtest/gtest.h>

#include <lmdb.h>
#include <stdlib.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <boost/filesystem.hpp>

#include "blockchain_db/blockchain_db.h"
#include "blockchain_db/hardfork.h"
#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "hardforks/hardforks.h"
#include "log_capture.h"
#include "manual_chain_clock.h"
#include "ringct/rctOps.h"
#include "test_chain_builder.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace zazorededa;

namespace {

struct temp_dir
{
  std::string path;
  temp_dir()
  {
    char tmpl[] = "/tmp/tavrel-chainrecords-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~temp_dir() { boost::filesystem::remove_all(path); }
};

std::string run(const std::string& cmd)
{
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
    out.append(buf, n);
  ::pclose(p);
  return out;
}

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

std::shared_ptr<manual_chain_clock> test_clock()
{
  auto c = std::make_shared<manual_chain_clock>();
  c->set_wall_us(1789516800ull * 1000000);
  return c;
}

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
