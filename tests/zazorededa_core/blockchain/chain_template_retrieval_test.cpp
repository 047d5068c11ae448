// Block and transaction retrieval and the answer to a peer's object request, over real
// stores from the test-chain builder (real coinbases, a signed RingCT spend, made-up
// version-1 and version-2 transactions); prunable hashes recomputed by Cryptodome's Keccak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "log_capture.h"
#include "oracle.h"
#include "serving_fixture.h"
#include "common/pruning.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace zazorededa;

namespace {

crypto::hash unknown_id(std::uint8_t fill = 0x5a)
{
  crypto::hash h;
  std::memset(h.data, fill, sizeof(h.data));
  return h;
}

std::string keccak_hex(const std::string& data)
{
  const auto lines = crypto_test::run_python(R"(
from Cryptodome.Hash import keccak
print(keccak.new(digest_bits=256, data=bytes.fromhex(sys.stdin.readline().strip())).hexdigest())
)", crypto_test::to_hex(data.data(), data.size()) + "\n");
  return lines.empty() ? std::string() : lines[0];
}

// 81 blocks of real coinbases, a block with a real signed spend and made-up version-1
// and version-2 transactions, six more with made-up ones, two alternative blocks on block 4.
struct retrieval_fixture : serving_test::fixture
{
  std::vector<test_chain::built_block> main_chain;
  std::vector<test_chain::built_block> alts;
  test_chain::signed_transaction spend;
  std::uint64_t spend_height = 0;

  retrieval_fixture()
  {
    chain.set_miner(miner);
    // Rings are drawn from real outputs only: the made-up transactions come after the spend.
    grow(81);
    auto inputs = chain.txs().spendable(miner, chain.chain().size(), test_chain::tx_builder::kind::ringct);
    // The largest: coinbases are split into decimal chunks.
    std::sort(inputs.begin(), inputs.end(), [](const auto* a, const auto* b) { return a->amount > b->amount; });
    inputs.resize(1);
    spend = chain.txs().build_rct(inputs, {{chain.txs().account(other).address(), 123456789}}, 40000000);
    test_chain::block_contents c;
    c.real_txs.push_back(spend);
    c.v1_txs = 1;
    c.v2_txs = 1;
    add(chain.next(c));
    spend_height = chain.top().height;
    grow(6, [](std::uint64_t h) {
      test_chain::block_contents m;
      m.v2_txs = h % 2;
      m.v1_txs = h % 3 == 0 ? 1 : 0;
      return m;
    });
    main_chain = chain.chain();
    chain.branch_at(4);
    alts.push_back(chain.next());
    alts.push_back(chain.next());
    for (const auto& a : alts)
    {
      alt_block_data_t d{};
      d.height = a.height;
      d.cumulative_weight = 1000;
      d.cumulative_difficulty_low = a.height + 1;
      db_wtxn_guard guard(db);
      db->add_alt_block(a.hash, d, a.blob);
    }
    attach();
  }
  std::uint64_t height() const { return main_chain.size(); }
};

} // namespace

// ---- blocks by range ----

TEST(chain_retrieval, range_edges)
{
  retrieval_fixture f;
  const std::uint64_t H = f.height();
  std::vector<std::pair<blobdata, block>> out;
  EXPECT_FALSE(f.manager->get_blocks(H, 1, out));
  EXPECT_FALSE(f.manager->get_blocks(H + 5, 0, out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(f.manager->get_blocks(3, 0, out));
  EXPECT_TRUE(out.empty());

  // Past the top: up to the top only, appended after what was there.
  out.emplace_back("kept", block());
  ASSERT_TRUE(f.manager->get_blocks(H - 3, 10, out));
  ASSERT_EQ(4u, out.size());
  EXPECT_EQ("kept", out[0].first);
  for (std::size_t i = 1; i < out.size(); ++i)
  {
    const auto& want = f.main_chain[H - 4 + i];
    EXPECT_EQ(want.blob, out[i].first);
    EXPECT_EQ(want.hash, get_block_hash(out[i].second));
  }
  // A count that would wrap the end height is no empty answer.
  out.clear();
  ASSERT_TRUE(f.manager->get_blocks(H - 2, std::numeric_limits<std::size_t>::max(), out));
  EXPECT_EQ(2u, out.size());
}

TEST(chain_retrieval, range_with_transactions_in_block_order)
{
  retrieval_fixture f;
  const std::uint64_t H = f.height();
  std::vector<std::pair<blobdata, block>> out;
  std::vector<blobdata> txs;
  EXPECT_FALSE(f.manager->get_blocks(H, 5, out, txs));
  ASSERT_TRUE(f.manager->get_blocks(f.spend_height, 7, out, txs));
  ASSERT_EQ(7u, out.size());
  std::vector<blobdata> want;
  for (std::uint64_t h = f.spend_height; h < H; ++h)
    for (const auto& t : f.main_chain[h].txs)
      want.push_back(t.second);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(want, txs);
  EXPECT_NE(txs.end(), std::find(txs.begin(), txs.end(), f.spend.blob));
}

// ---- blocks by id ----

TEST(chain_retrieval, ids_in_request_order_alternative_and_unknown_ids_missed)
{
  retrieval_fixture f;
  const crypto::hash x = unknown_id();
  const std::vector<crypto::hash> ask = {f.main_chain[2].hash, x, f.alts[0].hash, f.main_chain[0].hash,
                                         f.main_chain[2].hash};
  std::vector<std::pair<blobdata, block>> out;
  std::vector<crypto::hash> missed = {unknown_id(1)};
  ASSERT_TRUE(f.manager->get_blocks(ask, out, missed));
  ASSERT_EQ(3u, out.size());
  EXPECT_EQ(f.main_chain[2].blob, out[0].first);
  EXPECT_EQ(f.main_chain[0].blob, out[1].first);
  EXPECT_EQ(f.main_chain[2].hash, get_block_hash(out[2].second));
  EXPECT_EQ((std::vector<crypto::hash>{unknown_id(1), x, f.alts[0].hash}), missed);
}

// ---- transactions ----

TEST(chain_retrieval, split_blobs_version_1_and_2)
{
  retrieval_fixture f;
  const auto& top_txs = f.main_chain[f.spend_height].txs;
  crypto::hash v1{}, made_up_v2{};
  for (const auto& t : top_txs)
  {
    if (t.first.version == 1)
      v1 = get_transaction_hash(t.first);
    else if (t.second != f.spend.blob)
      made_up_v2 = get_transaction_hash(t.first);
  }
  const crypto::hash x = unknown_id();
  std::vector<std::tuple<crypto::hash, blobdata, crypto::hash, blobdata>> out;
  std::vector<crypto::hash> missed;
  log_capture logs("blockchain:TRACE");
  ASSERT_TRUE(f.manager->get_split_transactions_blobs({f.spend.hash, x, v1, made_up_v2}, out, missed));
  EXPECT_TRUE(logs.has("blockchain|TRACE|Blockchain::get_split_transactions_blobs"));
  ASSERT_EQ(3u, out.size());
  EXPECT_EQ(std::vector<crypto::hash>{x}, missed);

  // Version 2: the two parts make the whole blob; the hash is Keccak of the prunable part.
  EXPECT_EQ(f.spend.hash, std::get<0>(out[0]));
  EXPECT_EQ(f.spend.blob, std::get<1>(out[0]) + std::get<3>(out[0]));
  EXPECT_FALSE(std::get<3>(out[0]).empty());
  EXPECT_EQ(keccak_hex(std::get<3>(out[0])), crypto_test::hex_of(std::get<2>(out[0])));
  // Version 1: zero hash, its signatures as the prunable blob.
  blobdata whole;
  ASSERT_TRUE(f.db->get_tx_blob(v1, whole));
  EXPECT_EQ(v1, std::get<0>(out[1]));
  EXPECT_EQ(crypto::hash{}, std::get<2>(out[1]));
  EXPECT_EQ(whole, std::get<1>(out[1]) + std::get<3>(out[1]));
  EXPECT_EQ(made_up_v2, std::get<0>(out[2]));
  EXPECT_EQ(keccak_hex(std::get<3>(out[2])), crypto_test::hex_of(std::get<2>(out[2])));
}

TEST(chain_retrieval, transactions_whole_or_without_their_prunable_part)
{
  retrieval_fixture f;
  const crypto::hash x = unknown_id();
  std::vector<transaction> txs;
  std::vector<crypto::hash> missed;
  ASSERT_TRUE(f.manager->get_transactions({x, f.spend.hash}, txs, missed));
  ASSERT_EQ(1u, txs.size());
  EXPECT_EQ(std::vector<crypto::hash>{x}, missed);
  EXPECT_FALSE(txs[0].pruned);
  EXPECT_EQ(f.spend.hash, get_transaction_hash(txs[0]));
  EXPECT_FALSE(txs[0].rct_signatures.p.CLSAGs.empty());

  txs.clear();
  missed.clear();
  ASSERT_TRUE(f.manager->get_transactions({f.spend.hash}, txs, missed, true));
  ASSERT_EQ(1u, txs.size());
  EXPECT_TRUE(missed.empty());
  EXPECT_TRUE(txs[0].pruned);
  EXPECT_TRUE(txs[0].rct_signatures.p.CLSAGs.empty());
  EXPECT_EQ(f.spend.tx.rct_signatures.txnFee, txs[0].rct_signatures.txnFee);
}

// ---- a peer's object request ----

TEST(chain_serving_objects, empty_request)
{
  retrieval_fixture f;
  NOTIFY_REQUEST_GET_OBJECTS::request req;
  NOTIFY_RESPONSE_GET_OBJECTS::request rsp;
  EXPECT_TRUE(f.manager->handle_get_objects(req, rsp));
  EXPECT_TRUE(rsp.blocks.empty());
  EXPECT_TRUE(rsp.missed_ids.empty());
  EXPECT_EQ(f.height(), rsp.current_blockchain_height);
}

TEST(chain_serving_objects, unknown_and_alternative_ids_between_known_ones)
{
  retrieval_fixture f;
  const std::uint64_t top = f.spend_height;
  NOTIFY_REQUEST_GET_OBJECTS::request req;
  req.blocks = {f.main_chain[f.height() - 2].hash, unknown_id(), f.alts[1].hash, f.main_chain[top].hash};
  NOTIFY_RESPONSE_GET_OBJECTS::request rsp;
  ASSERT_TRUE(f.manager->handle_get_objects(req, rsp));
  EXPECT_EQ(f.height(), rsp.current_blockchain_height);
  ASSERT_EQ(2u, rsp.blocks.size());
  EXPECT_EQ((std::vector<crypto::hash>{unknown_id(), f.alts[1].hash}), rsp.missed_ids);
  const std::uint64_t heights[] = {f.height() - 2, top};
  for (std::size_t i = 0; i < 2; ++i)
  {
    const auto& want = f.main_chain[heights[i]];
    const block_complete_entry& e = rsp.blocks[i];
    EXPECT_FALSE(e.pruned);
    EXPECT_EQ(want.blob, e.block);
    EXPECT_EQ(0u, e.block_weight);
    ASSERT_EQ(want.txs.size(), e.txs.size());
    for (std::size_t j = 0; j < e.txs.size(); ++j)
    {
      EXPECT_EQ(want.txs[j].second, e.txs[j].blob);
      EXPECT_EQ(crypto::hash{}, e.txs[j].prunable_hash);
    }
  }
}

TEST(chain_serving_objects, pruned_request)
{
  retrieval_fixture f;
  const auto& want = f.main_chain[f.spend_height];
  NOTIFY_REQUEST_GET_OBJECTS::request req;
  req.blocks = {f.main_chain[0].hash, want.hash};
  req.prune = true;
  NOTIFY_RESPONSE_GET_OBJECTS::request rsp;
  ASSERT_TRUE(f.manager->handle_get_objects(req, rsp));
  ASSERT_EQ(2u, rsp.blocks.size());
  EXPECT_TRUE(rsp.missed_ids.empty());
  for (const auto& e : rsp.blocks)
    EXPECT_TRUE(e.pruned);
  EXPECT_EQ(want.blob, rsp.blocks[1].block);
  ASSERT_EQ(want.txs.size(), rsp.blocks[1].txs.size());
  for (std::size_t j = 0; j < want.txs.size(); ++j)
  {
    const tx_blob_entry& t = rsp.blocks[1].txs[j];
    const std::string& whole = want.txs[j].second;
    if (want.txs[j].first.version == 1)
    {
      // Version 1 goes whole, with no hash.
      EXPECT_EQ(whole, t.blob);
      EXPECT_EQ(crypto::hash{}, t.prunable_hash);
    }
    else
    {
      ASSERT_LT(t.blob.size(), whole.size());
      EXPECT_EQ(0, whole.compare(0, t.blob.size(), t.blob));
      EXPECT_EQ(keccak_hex(whole.substr(t.blob.size())), crypto_test::hex_of(t.prunable_hash));
    }
  }
}

// ---- a pruned node ----

namespace {

// 5610 blocks pruned to the second of eight stripes: block 10, outside the stripe and
// below the last 5500, keeps only the pruned parts of its version-2 transactions.
struct pruned_fixture : serving_test::fixture
{
  static constexpr std::uint64_t OLD = 10;
  std::vector<crypto::hash> v2_ids, v1_ids;
  pruned_fixture()
  {
    grow(5610, [](std::uint64_t h) {
      test_chain::block_contents c;
      if (h == OLD)
      {
        c.v2_txs = 2;
        c.v1_txs = 1;
      }
      return c;
    });
    for (const auto& t : chain.chain()[OLD].txs)
      (t.first.version == 1 ? v1_ids : v2_ids).push_back(get_transaction_hash(t.first));
    if (!db->prune_blockchain(tools::make_pruning_seed(2, 3)))
      throw std::runtime_error("pruning failed");
    attach();
  }
};

} // namespace

TEST(chain_retrieval_pruned, prunable_parts_pruned_away)
{
  pruned_fixture f;
  ASSERT_EQ(2u, f.v2_ids.size());
  ASSERT_EQ(1u, f.v1_ids.size());
  ASSERT_FALSE(tools::has_unpruned_block(pruned_fixture::OLD, f.db->height(), f.db->get_blockchain_pruning_seed()));

  // Split blobs: the pruned part and the hash stay, the prunable blob is empty and the
  // entry is not missed; version 1 keeps its signatures.
  std::vector<std::tuple<crypto::hash, blobdata, crypto::hash, blobdata>> split;
  std::vector<crypto::hash> missed;
  ASSERT_TRUE(f.manager->get_split_transactions_blobs({f.v2_ids[0], f.v1_ids[0]}, split, missed));
  ASSERT_EQ(2u, split.size());
  EXPECT_TRUE(missed.empty());
  EXPECT_FALSE(std::get<1>(split[0]).empty());
  EXPECT_NE(crypto::hash{}, std::get<2>(split[0]));
  EXPECT_TRUE(std::get<3>(split[0]).empty());
  EXPECT_FALSE(std::get<3>(split[1]).empty());

  // Whole transactions are gone; pruned ones still parse.
  std::vector<transaction> txs;
  ASSERT_TRUE(f.manager->get_transactions(f.v2_ids, txs, missed));
  EXPECT_TRUE(txs.empty());
  EXPECT_EQ(f.v2_ids, missed);
  missed.clear();
  ASSERT_TRUE(f.manager->get_transactions(f.v2_ids, txs, missed, true));
  EXPECT_EQ(2u, txs.size());
  EXPECT_TRUE(missed.empty());

  // A range over the block needs its whole transactions.
  std::vector<std::pair<blobdata, block>> blocks;
  std::vector<blobdata> blobs;
  log_capture logs("blockchain:ERROR");
  EXPECT_FALSE(f.manager->get_blocks(pruned_fixture::OLD - 1, 3, blocks, blobs));
  EXPECT_EQ(1u, logs.count("blockchain|ERROR|has missed transactions in own block in main blockchain"));
}

TEST(chain_serving_objects_pruned, a_block_this_node_need_not_hold_whole)
{
  pruned_fixture f;
  NOTIFY_REQUEST_GET_OBJECTS::request req;
  req.blocks = {f.chain.chain()[5].hash, f.chain.chain()[pruned_fixture::OLD].hash, f.chain.chain()[20].hash};
  NOTIFY_RESPONSE_GET_OBJECTS::request rsp;
  log_capture logs("blockchain:ERROR");
  EXPECT_FALSE(f.manager->handle_get_objects(req, rsp));
  EXPECT_TRUE(logs.lines().empty()) << logs.text();
  // The block before is served; the pruned one's entry stays without its blob, its
  // missing transactions listed; nothing after it.
  ASSERT_EQ(2u, rsp.blocks.size());
  EXPECT_EQ(f.chain.chain()[5].blob, rsp.blocks[0].block);
  EXPECT_TRUE(rsp.blocks[1].block.empty());
  EXPECT_EQ(f.v2_ids, rsp.missed_ids);
  EXPECT_EQ(f.db->height(), rsp.current_blockchain_height);

  // Asked pruned, the same block is served whole.
  req.prune = true;
  NOTIFY_RESPONSE_GET_OBJECTS::request pruned_rsp;
  EXPECT_TRUE(f.manager->handle_get_objects(req, pruned_rsp));
  ASSERT_EQ(3u, pruned_rsp.blocks.size());
  EXPECT_EQ(3u, pruned_rsp.blocks[1].txs.size());
  EXPECT_TRUE(pruned_rsp.missed_ids.empty());
}
