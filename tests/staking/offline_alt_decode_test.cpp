// Decoding the transaction blobs of an offline alternative block into a pool supplement.
#include <gtest/gtest.h>

#include <sstream>

#include "deposit_builder.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_core/tvrl_offline_alt_blocks.h"

namespace {

using namespace zazorededa;

struct sample
{
  block b;
  std::vector<blobdata> blobs;
};

sample make_sample(std::size_t n)
{
  sample s;
  deposit_test::member_book book;
  for (std::size_t i = 0; i < n; ++i)
  {
    deposit_test::deposit_plan plan;
    plan.stakes = {};
    plan.change_outputs = 2;
    const transaction tx = deposit_test::build_deposit(book, plan, 40 + i);
    s.blobs.push_back(tx_to_blob(tx));
    s.b.tx_hashes.push_back(get_transaction_hash(tx));
  }
  return s;
}

TEST(offline_alt_decode, blobs_move_into_the_supplement)
{
  sample s = make_sample(3);
  pool_supplement ps;
  std::vector<blobdata> blobs = s.blobs;
  ASSERT_TRUE(decode_tvrl_test_alt_transactions(s.b, blobs, ps));
  ASSERT_EQ(ps.txs_by_id.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
  {
    EXPECT_TRUE(blobs[i].empty()) << "moved out";
    const auto& entry = ps.txs_by_id.at(s.b.tx_hashes[i]);
    EXPECT_EQ(entry.second, s.blobs[i]);
    EXPECT_EQ(get_transaction_hash(entry.first), s.b.tx_hashes[i]);
  }
  EXPECT_EQ(ps.verified_hf_version, 0);

  block empty;
  std::vector<blobdata> none;
  pool_supplement untouched;
  EXPECT_TRUE(decode_tvrl_test_alt_transactions(empty, none, untouched));
  EXPECT_TRUE(untouched.txs_by_id.empty());
}

TEST(offline_alt_decode, each_refusal)
{
  const sample s = make_sample(2);
  auto attempt = [&](block b, std::vector<blobdata> blobs) {
    pool_supplement ps;
    return decode_tvrl_test_alt_transactions(b, blobs, ps);
  };
  std::vector<blobdata> fewer = {s.blobs[0]};
  EXPECT_FALSE(attempt(s.b, fewer));
  std::vector<blobdata> more = s.blobs;
  more.push_back(s.blobs[0]);
  EXPECT_FALSE(attempt(s.b, more));
  std::vector<blobdata> swapped = {s.blobs[1], s.blobs[0]};
  EXPECT_FALSE(attempt(s.b, swapped));
  block twice = s.b;
  twice.tx_hashes[1] = twice.tx_hashes[0];
  EXPECT_FALSE(attempt(twice, {s.blobs[0], s.blobs[0]}));

  // The pruned form: prefix and RingCT base only.
  transaction tx;
  ASSERT_TRUE(parse_and_validate_tx_from_blob(s.blobs[0], tx));
  std::ostringstream os;
  {
    binary_archive<true> ar(os);
    ASSERT_TRUE(tx.serialize_base(ar));
  }
  const blobdata pruned = os.str();
  ASSERT_LT(pruned.size(), s.blobs[0].size());
  block one;
  one.tx_hashes = {s.b.tx_hashes[0]};
  EXPECT_FALSE(attempt(one, {pruned}));

  // Size limit: a valid transaction of exactly 1,000,000 bytes passes, one byte more fails.
  EXPECT_EQ(get_max_tx_size(), 1000000u);
  auto sized = [](std::size_t target) {
    deposit_test::member_book book;
    deposit_test::deposit_plan plan;
    plan.stakes = {};
    plan.change_outputs = 2;
    plan.extra_padding = 20000;
    std::size_t size = tx_to_blob(deposit_test::build_deposit(book, plan, 77)).size();
    // Both paddings need a three-byte length, so the size moves one for one.
    plan.extra_padding += target - size;
    const transaction tx = deposit_test::build_deposit(book, plan, 77);
    return std::make_pair(tx_to_blob(tx), get_transaction_hash(tx));
  };
  for (std::size_t target : {1000000u, 1000001u})
  {
    const auto [blob, id] = sized(target);
    ASSERT_EQ(blob.size(), target);
    block b;
    b.tx_hashes = {id};
    EXPECT_EQ(attempt(b, {blob}), target == 1000000u) << target;
  }
}

} // namespace
