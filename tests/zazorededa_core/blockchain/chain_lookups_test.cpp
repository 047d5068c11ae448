// Block lookups and transaction queries of the manager over a real store: where an id
// is known, blocks by id, alternative blocks, transaction blobs whole and pruned (the
// prunable hash recomputed by Cryptodome's Keccak), output indices, blob versions.
#include <gtest/gtest.h>

#include <stdexcept>

#include "log_capture.h"
#include "oracle.h"
#include "serving_fixture.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace zazorededa;

namespace {

alt_block_data_t alt_header(std::uint64_t height)
{
  alt_block_data_t d{};
  d.height = height;
  d.cumulative_weight = 1000;
  d.cumulative_difficulty_low = height + 1;
  return d;
}

// A chain of 8 blocks and two alternative blocks on height 5's parent.
struct lookup_fixture : serving_test::fixture
{
  std::vector<test_chain::built_block> alts;

  lookup_fixture()
  {
    grow(8, [](std::uint64_t h) {
      test_chain::block_contents c;
      c.v2_txs = h % 2;
      c.v1_txs = h % 3 == 0 ? 1 : 0;
      return c;
    });
    const std::vector<test_chain::built_block> main = chain.chain();
    chain.branch_at(4);
    alts.push_back(chain.next());
    alts.push_back(chain.next());
    for (const auto& a : alts)
      add_alt(a.hash, a.height, a.blob);
    attach();
    main_chain = main;
  }
  std::vector<test_chain::built_block> main_chain;

  void add_alt(const crypto::hash& id, std::uint64_t height, const blobdata& blob)
  {
    db_wtxn_guard guard(db);
    db->add_alt_block(id, alt_header(height), blob);
  }
};

crypto::hash absent_id()
{
  crypto::hash h;
  std::memset(h.data, 0x5a, sizeof(h.data));
  return h;
}

} // namespace

TEST(chain_lookups, have_block_by_location)
{
  lookup_fixture f;
  for (const auto& b : f.main_chain)
  {
    int where = -1;
    EXPECT_TRUE(f.manager->have_block(b.hash, &where));
    EXPECT_EQ(where, Blockchain::BLOCK_LOCATION_MAIN_CHAIN);
    EXPECT_TRUE(f.manager->have_block_unlocked(b.hash, nullptr));
  }
  for (const auto& a : f.alts)
  {
    int where = -1;
    EXPECT_TRUE(f.manager->have_block_unlocked(a.hash, &where));
    EXPECT_EQ(where, Blockchain::BLOCK_LOCATION_ALT_BLOCKS);
    EXPECT_TRUE(f.manager->have_block(a.hash));
  }
  int where = 77;
  EXPECT_FALSE(f.manager->have_block(absent_id(), &where));
  EXPECT_FALSE(f.manager->have_block_unlocked(absent_id(), nullptr));
  EXPECT_EQ(where, 77);
}

TEST(chain_lookups, main_chain_wins_over_an_alternative_copy)
{
  lookup_fixture f;
  const auto& b = f.main_chain[3];
  f.add_alt(b.hash, 3, b.blob);
  int where = -1;
  EXPECT_TRUE(f.manager->have_block(b.hash, &where));
  EXPECT_EQ(where, Blockchain::BLOCK_LOCATION_MAIN_CHAIN);
  log_capture logs("blockchain:DEBUG");
  EXPECT_TRUE(f.manager->have_block_unlocked(f.alts[0].hash, nullptr));
  EXPECT_TRUE(logs.has("blockchain|DEBUG|block <" + crypto_test::hex_of(f.alts[0].hash) +
                       "> found in alternative chains"));
}

TEST(chain_lookups, get_block_by_hash_and_its_orphan_flag)
{
  lookup_fixture f;
  block blk;
  bool orphan = true;
  ASSERT_TRUE(f.manager->get_block_by_hash(f.main_chain[6].hash, blk, &orphan));
  EXPECT_FALSE(orphan);
  EXPECT_EQ(get_block_hash(blk), f.main_chain[6].hash);
  ASSERT_TRUE(f.manager->get_block_by_hash(f.alts[1].hash, blk, &orphan));
  EXPECT_TRUE(orphan);
  EXPECT_EQ(block_to_blob(blk), f.alts[1].blob);
  EXPECT_TRUE(f.manager->get_block_by_hash(f.alts[0].hash, blk, nullptr));
  EXPECT_TRUE(f.manager->get_block_by_hash(f.main_chain[0].hash, blk, nullptr));

  // Stored nowhere: false, nothing written.
  const blobdata before = block_to_blob(blk);
  orphan = true;
  EXPECT_FALSE(f.manager->get_block_by_hash(absent_id(), blk, &orphan));
  EXPECT_TRUE(orphan);
  EXPECT_EQ(block_to_blob(blk), before);
}

TEST(chain_lookups, an_unparsable_alternative_block)
{
  lookup_fixture f;
  const crypto::hash bad = absent_id();
  f.add_alt(bad, 9, blobdata("\x01\x02", 2));
  log_capture logs("blockchain:DEBUG");
  block blk;
  try
  {
    f.manager->get_block_by_hash(bad, blk);
    FAIL() << "no throw";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), "Found block in alt chain, but failed to parse it");
  }
  EXPECT_TRUE(logs.has("blockchain|ERROR|Found block <" + crypto_test::hex_of(bad) + "> in alt chain, but failed to parse it"));
  EXPECT_FALSE(logs.has("Something went wrong"));

  // The listing skips it and keeps the others.
  std::vector<block> blocks;
  EXPECT_TRUE(f.manager->get_alternative_blocks(blocks));
  EXPECT_EQ(blocks.size(), 2u);
  EXPECT_TRUE(logs.has("blockchain|ERROR|Failed to parse block from blob"));
}

TEST(chain_lookups, alternative_blocks_are_appended)
{
  serving_test::fixture empty;
  empty.grow(3);
  empty.attach();
  std::vector<block> blocks(1);
  EXPECT_TRUE(empty.manager->get_alternative_blocks(blocks));
  EXPECT_EQ(blocks.size(), 1u);

  lookup_fixture f;
  blocks.assign(2, block());
  EXPECT_TRUE(f.manager->get_alternative_blocks(blocks));
  ASSERT_EQ(blocks.size(), 4u);
  std::set<crypto::hash> got = {get_block_hash(blocks[2]), get_block_hash(blocks[3])};
  EXPECT_EQ(got, (std::set<crypto::hash>{f.alts[0].hash, f.alts[1].hash}));
}

// ---- transactions ----

namespace {

// Blocks with a real RingCT spend, made-up RingCT and version-1 transactions.
struct tx_fixture : serving_test::fixture
{
  test_chain::signed_transaction spend;
  std::vector<crypto::hash> v1_ids, v2_ids;

  tx_fixture()
  {
    chain.set_miner(miner);
    grow(81);
    auto inputs = chain.txs().spendable(miner, chain.chain().size(), test_chain::tx_builder::kind::ringct);
    inputs.resize(1);
    spend = chain.txs().build_rct(inputs, {{chain.txs().account(other).address(), 123456789}}, 40000000);
    test_chain::block_contents c;
    c.real_txs.push_back(spend);
    c.v1_txs = 2;
    c.v2_txs = 1;
    add(chain.next(c));
    for (const auto& t : chain.top().txs)
      (t.first.version == 1 ? v1_ids : v2_ids).push_back(get_transaction_hash(t.first));
    attach();
  }
};

} // namespace

TEST(chain_tx_queries, blobs_in_request_order_with_misses)
{
  tx_fixture f;
  std::vector<blobdata> blobs;
  std::vector<crypto::hash> missed;
  EXPECT_TRUE(f.manager->get_transactions_blobs({}, blobs, missed));
  EXPECT_TRUE(blobs.empty());
  EXPECT_TRUE(missed.empty());

  const crypto::hash a = f.spend.hash, b = f.v1_ids[0], x = absent_id();
  crypto::hash y = x;
  y.data[0] ^= 1;
  const std::vector<crypto::hash> ask = {x, a, b, y, a};
  EXPECT_TRUE(f.manager->get_transactions_blobs(ask, blobs, missed, false));
  ASSERT_EQ(blobs.size(), 3u);
  EXPECT_EQ(blobs[0], f.spend.blob);
  EXPECT_EQ(blobs[2], f.spend.blob);
  transaction back;
  ASSERT_TRUE(parse_and_validate_tx_from_blob(blobs[1], back));
  EXPECT_EQ(get_transaction_hash(back), b);
  EXPECT_EQ(missed, (std::vector<crypto::hash>{x, y}));

  std::vector<tx_blob_entry> entries;
  missed.clear();
  EXPECT_TRUE(f.manager->get_transactions_blobs({a, x}, entries, missed, false));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].blob, f.spend.blob);
  EXPECT_EQ(entries[0].prunable_hash, crypto::hash{});
  EXPECT_EQ(missed, std::vector<crypto::hash>{x});
}

TEST(chain_tx_queries, pruned_answers)
{
  tx_fixture f;
  std::vector<tx_blob_entry> entries;
  std::vector<crypto::hash> missed;
  ASSERT_TRUE(f.manager->get_transactions_blobs({f.spend.hash, f.v1_ids[0], f.v2_ids.back()}, entries, missed, true));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_TRUE(missed.empty());

  // Version 2: the pruned part, and the hash of the rest.
  const blobdata& whole = f.spend.blob;
  ASSERT_LT(entries[0].blob.size(), whole.size());
  EXPECT_EQ(whole.compare(0, entries[0].blob.size(), entries[0].blob), 0);
  const std::string rest = whole.substr(entries[0].blob.size());
  const auto lines = crypto_test::run_python(R"(
from Cryptodome.Hash import keccak
print(keccak.new(digest_bits=256, data=bytes.fromhex(sys.stdin.readline().strip())).hexdigest())
)", crypto_test::to_hex(rest.data(), rest.size()) + "\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(crypto_test::hex_of(entries[0].prunable_hash), lines[0]);

  // Version 1 travels whole, with a zero hash.
  blobdata v1_whole;
  ASSERT_TRUE(f.db->get_tx_blob(f.v1_ids[0], v1_whole));
  EXPECT_EQ(entries[1].blob, v1_whole);
  EXPECT_EQ(entries[1].prunable_hash, crypto::hash{});

  // The plain overload gives the pruned part alone, also of version 1.
  std::vector<blobdata> blobs;
  ASSERT_TRUE(f.manager->get_transactions_blobs({f.spend.hash, f.v1_ids[0]}, blobs, missed, true));
  EXPECT_EQ(blobs[0], entries[0].blob);
  EXPECT_LT(blobs[1].size(), v1_whole.size());
}

TEST(chain_tx_queries, output_indices)
{
  tx_fixture f;
  std::vector<std::uint64_t> indexs = {9, 9};
  ASSERT_TRUE(f.manager->get_tx_outputs_gindexs(f.spend.hash, indexs));
  // The builder numbers the chain's RingCT outputs on its own.
  std::vector<std::uint64_t> expected;
  const auto& outputs = f.chain.txs().outputs_of_amount(0);
  for (std::uint64_t i = 0; i < outputs.size(); ++i)
    if (outputs[i].tx_hash == f.spend.hash)
      expected.push_back(i);
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_GT(expected[0], 81u); // after every coinbase output below it
  EXPECT_EQ(indexs, expected);

  std::vector<std::vector<std::uint64_t>> runs = {{1}};
  ASSERT_TRUE(f.manager->get_tx_outputs_gindexs(f.spend.hash, 0, runs));
  EXPECT_TRUE(runs.empty());
  ASSERT_TRUE(f.manager->get_tx_outputs_gindexs(f.spend.hash, 3, runs));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], indexs);
  std::vector<std::uint64_t> next;
  ASSERT_TRUE(f.manager->get_tx_outputs_gindexs(f.v2_ids.back(), next));
  EXPECT_EQ(runs[1], next);

  log_capture logs("verify:ERROR,blockchain:ERROR");
  indexs = {5};
  EXPECT_FALSE(f.manager->get_tx_outputs_gindexs(absent_id(), indexs));
  EXPECT_EQ(indexs, std::vector<std::uint64_t>{5});
  EXPECT_TRUE(logs.has("verify|ERROR|get_tx_outputs_gindexs failed to find transaction with id = <" +
                       crypto_test::hex_of(absent_id()) + ">"));
}

TEST(chain_tx_queries, a_transaction_without_outputs)
{
  serving_test::fixture f;
  f.grow(2);
  test_chain::block_contents c;
  c.v1_txs = 1;
  c.outputs = 0;
  f.add(f.chain.next(c));
  f.attach();
  const crypto::hash id = get_transaction_hash(f.chain.top().txs[0].first);
  std::vector<std::uint64_t> indexs = {1, 2};
  ASSERT_TRUE(f.manager->get_tx_outputs_gindexs(id, indexs));
  EXPECT_TRUE(indexs.empty());
}

TEST(chain_tx_queries, transaction_version_varint)
{
  struct row
  {
    std::string bytes;
    bool throws;
    std::uint64_t version;
  } rows[] = {
    {"\x02\x00\x05", false, 2},
    {std::string("\x80\x01", 2), false, 128},
    {std::string("\x80\x00", 2), true, 0},
    {"\x81", false, 1},
    {std::string("\x00", 1), false, 0},
    {"", true, 0},
    {"\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", false, ~std::uint64_t(0)},
    {"\xff\xff\xff\xff\xff\xff\xff\xff\xff\x02", true, 0},
    {"\x80\x80\x01\x00", false, 16384},
  };
  for (const auto& r : rows)
  {
    if (r.throws)
    {
      try
      {
        get_transaction_version(r.bytes);
        ADD_FAILURE() << crypto_test::to_hex(r.bytes.data(), r.bytes.size());
      }
      catch (const std::runtime_error& e)
      {
        EXPECT_STREQ(e.what(), "Internal error getting transaction version");
      }
    }
    else
      EXPECT_EQ(get_transaction_version(r.bytes), r.version) << crypto_test::to_hex(r.bytes.data(), r.bytes.size());
  }
}

TEST(chain_lookups, an_offline_test_alternative_block_is_its_block_alone)
{
  lookup_fixture f;
  f.chain.branch_at(2);
  test_chain::block_contents c;
  c.v2_txs = 2;
  const test_chain::built_block alt = f.chain.next(c);
  std::vector<blobdata> tx_blobs;
  for (const auto& t : alt.txs)
    tx_blobs.push_back(t.second);
  {
    db_wtxn_guard guard(f.db);
    f.db->add_tvrl_test_alt_block(alt.hash, alt_header(3), alt.blob, tx_blobs);
  }
  block blk;
  bool orphan = false;
  ASSERT_TRUE(f.manager->get_block_by_hash(alt.hash, blk, &orphan));
  EXPECT_TRUE(orphan);
  EXPECT_EQ(block_to_blob(blk), alt.blob);
  std::vector<block> blocks;
  ASSERT_TRUE(f.manager->get_alternative_blocks(blocks));
  ASSERT_EQ(blocks.size(), 3u);
  std::set<blobdata> got;
  for (const auto& b : blocks)
    got.insert(block_to_blob(b));
  EXPECT_EQ(got.count(alt.blob), 1u);
  // The transactions stay with the store's own reader.
  std::vector<blobdata> back;
  ASSERT_TRUE(f.db->get_tvrl_test_alt_transactions(alt.hash, back));
  EXPECT_EQ(back, tx_blobs);
}
