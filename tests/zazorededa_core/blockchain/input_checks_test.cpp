// The manager's input checks over a real store: spend-time locks, double spends, ring
// sizes and versions by fork, input order, ring resolution and the age rule.
#include <gtest/gtest.h>

#include "counting_store.h"
#include "log_capture.h"
#include "tx_pool_fixture.h"
#include "zazorededa_basic/tx_checks.h"

using namespace zazorededa;
using namespace pool_test;

namespace {

// A chain of blocks whose versions follow one fork version from height 1, with enough
// unlocked amount-0 outputs for rings of 17.
class input_checks : public ::testing::Test
{
protected:
  pool_env env;
  test_chain::builder builder{env.clock, 11};
  std::pair<std::uint8_t, std::uint64_t> schedule[3] = {{1, 0}, {16, 1}, {0, 0}};
  std::vector<std::uint64_t> unlocked;  // amount-0 indices of outputs with unlock time 0
  std::vector<std::uint64_t> locked;    // and of coinbase outputs still locked

  void build(std::uint8_t version, std::size_t blocks = 14)
  {
    schedule[1].first = version == 1 ? 0 : version;
    env.forks = schedule;
    env.open();
    env.add_blocks(blocks, {2, 0, 1, 2, 3});
    const std::uint64_t n = env.db->get_num_outputs(0);
    for (std::uint64_t i = 0; i < n; ++i)
    {
      const output_data_t o = env.db->get_output_key(0, i, true);
      (o.unlock_time == 0 ? unlocked : locked).push_back(i);
    }
    ASSERT_GE(unlocked.size(), 17u);
    env.reopen();  // the fork state as a restart reads it from the store
    ASSERT_EQ(version, env.chain().get_hard_fork()->get_current_version());
  }

  // Relative offsets over the given absolute indices.
  static std::vector<std::uint64_t> relative(std::vector<std::uint64_t> absolute)
  {
    std::sort(absolute.begin(), absolute.end());
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < absolute.size(); ++i)
      out.push_back(i ? absolute[i] - absolute[i - 1] : absolute[0]);
    return out;
  }
  // A version-2 transaction over rings of the given sizes, key images in decreasing order.
  transaction tx_with_rings(const std::vector<std::size_t>& rings)
  {
    std::vector<crypto::key_image> images;
    for (std::size_t i = 0; i < rings.size(); ++i)
      images.push_back(key_image_of(std::uint8_t(200 - i)));
    transaction tx = v2_spending(builder, images, rings.empty() ? 3 : rings[0]);
    for (std::size_t i = 0; i < rings.size(); ++i)
    {
      std::vector<std::uint64_t> members(unlocked.begin(), unlocked.begin() + rings[i]);
      std::get<txin_to_key>(tx.vin[i]).key_offsets = relative(members);
    }
    return tx;
  }
  bool check(transaction& tx, tx_verification_context& tvc, std::uint64_t* max_height = nullptr)
  {
    std::lock_guard<Blockchain> l(env.chain());
    return env.chain().check_tx_inputs(tx, tvc, max_height);
  }
};

bool no_flags(const tx_verification_context& t)
{
  return !t.m_verification_failed && !t.m_bad_ring_size && !t.m_double_spend && !t.m_invalid_input &&
         !t.m_too_few_outputs && !t.m_policy_rejected;
}

TEST_F(input_checks, spend_time_locks_by_height)
{
  build(16, 12);
  const std::uint64_t h = env.db->height();
  Blockchain& c = env.chain();
  EXPECT_TRUE(c.is_tx_spendtime_unlocked(0, 16));
  EXPECT_TRUE(c.is_tx_spendtime_unlocked(h, 16));
  EXPECT_FALSE(c.is_tx_spendtime_unlocked(h + 1, 16));
  EXPECT_FALSE(c.is_tx_spendtime_unlocked(499999999, 16));  // still a height
  // Below version 13 a time is judged by the clock, with 60 s of slack.
  const std::uint64_t now = env.clock->wall_seconds();
  EXPECT_TRUE(c.is_tx_spendtime_unlocked(500000000, 12));
  EXPECT_TRUE(c.is_tx_spendtime_unlocked(now + 60, 12));
  EXPECT_FALSE(c.is_tx_spendtime_unlocked(now + 61, 12));
}

TEST_F(input_checks, spend_time_locks_by_adjusted_time_from_13)
{
  build(16, 12);
  env.add_blocks(60);  // past 60 blocks the chain's own time counts
  Blockchain& c = env.chain();
  const std::uint64_t adjusted = c.get_adjusted_time(env.db->height());
  env.clock->set_wall_us((adjusted + 100000) * 1000000ull);  // the local clock must not matter
  ASSERT_EQ(adjusted, c.get_adjusted_time(env.db->height()));
  EXPECT_TRUE(c.is_tx_spendtime_unlocked(adjusted + 60, 13));
  EXPECT_FALSE(c.is_tx_spendtime_unlocked(adjusted + 61, 13));
  EXPECT_TRUE(c.is_tx_spendtime_unlocked(adjusted + 100060, 12));  // the clock, below 13
}

TEST_F(input_checks, double_spend_helpers)
{
  build(16, 12);
  Blockchain& c = env.chain();
  const transaction& in_chain = env.builder.chain()[3].txs[0].first;
  const crypto::key_image spent = std::get<txin_to_key>(in_chain.vin[0]).k_image;

  Blockchain::key_images_container keys;
  const transaction fresh = v2_spending(builder, {key_image_of(1), key_image_of(2)});
  EXPECT_TRUE(c.check_for_double_spend(fresh, keys));
  EXPECT_EQ(2u, keys.size());
  log_capture logs("blockchain:TRACE,verify:TRACE");
  const transaction twice = v2_spending(builder, {key_image_of(5), key_image_of(5)});
  Blockchain::key_images_container fresh_keys;
  EXPECT_FALSE(c.check_for_double_spend(twice, fresh_keys));
  EXPECT_TRUE(logs.has("blockchain|ERROR|Double spend detected!"));
  const transaction reuses = v2_spending(builder, {spent});
  Blockchain::key_images_container k2;
  EXPECT_FALSE(c.check_for_double_spend(reuses, k2));
  EXPECT_EQ(1u, k2.size());  // stays inserted
  EXPECT_FALSE(c.check_for_double_spend(claim_of({{id_of(1), 0}}), k2));

  EXPECT_FALSE(c.have_tx_keyimges_as_spent(fresh));
  EXPECT_TRUE(c.have_tx_keyimges_as_spent(reuses));
  EXPECT_TRUE(c.have_tx_keyimges_as_spent(claim_of({{id_of(1), 0}})));
  EXPECT_TRUE(logs.has("wrong variant type: "));

  transaction t = tx_with_rings({16});
  std::get<txin_to_key>(t.vin[0]).k_image = spent;
  tx_verification_context tvc{};
  EXPECT_FALSE(check(t, tvc));
  EXPECT_TRUE(tvc.m_double_spend) << logs.text();
  EXPECT_TRUE(logs.has("Key image already spent in blockchain: " + orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(&spent), 32})));
}

TEST_F(input_checks, ring_sizes_at_16)
{
  build(16);
  struct row { std::vector<std::size_t> rings; bool bad; const char* message; };
  const row rows[] = {
    {{16}, false, nullptr},
    {{16, 16}, false, nullptr},
    {{15}, true, "has too low ring size (15), and no unmixable inputs"},
    {{17}, true, "has invalid ring size (17), it should be 16"},
    {{16, 11}, true, "has varying ring size (11-16), it should be constant"},
  };
  for (const auto& r : rows)
  {
    log_capture logs("verify:TRACE,blockchain:ERROR");
    transaction tx = tx_with_rings(r.rings);
    tx_verification_context tvc{};
    // Unsigned bodies: a ring that passes still fails later, at the signatures.
    EXPECT_FALSE(check(tx, tvc));
    EXPECT_EQ(r.bad, tvc.m_bad_ring_size) << r.rings.size();
    EXPECT_FALSE(tvc.m_verification_failed);
    if (r.message)
      EXPECT_TRUE(logs.has(r.message)) << logs.text();
    else
      EXPECT_TRUE(logs.has("Failed to check ringct signatures!")) << logs.text();
  }
}

TEST_F(input_checks, mixin_10_passes_at_15)
{
  build(15);
  for (std::size_t ring : {11u, 16u})
  {
    transaction tx = tx_with_rings({ring});
    tx_verification_context tvc{};
    EXPECT_FALSE(check(tx, tvc));
    EXPECT_FALSE(tvc.m_bad_ring_size) << ring;
  }
  transaction tx = tx_with_rings({13});
  tx_verification_context tvc{};
  EXPECT_FALSE(check(tx, tvc));
  EXPECT_TRUE(tvc.m_bad_ring_size);
}

TEST_F(input_checks, key_images_must_decrease_from_7)
{
  build(8);
  for (int equal = 0; equal < 2; ++equal)
  {
    transaction tx = tx_with_rings({11, 11});
    std::get<txin_to_key>(tx.vin[1]).k_image = equal ? std::get<txin_to_key>(tx.vin[0]).k_image : key_image_of(250);
    log_capture logs("verify:TRACE");
    tx_verification_context tvc{};
    EXPECT_FALSE(check(tx, tvc));
    EXPECT_TRUE(tvc.m_verification_failed);
    EXPECT_TRUE(logs.has("verify|ERROR|transaction has unsorted inputs"));
  }
}

TEST_F(input_checks, fork_1_skips_the_ring_and_version_rules)
{
  build(1);
  transaction tx = tx_with_rings({2});  // a ring of 2 and version 2, both fine at fork 1
  tx_verification_context tvc{};
  EXPECT_FALSE(check(tx, tvc));
  EXPECT_TRUE(no_flags(tvc));
}

TEST_F(input_checks, versions_and_outputs)
{
  build(3);
  transaction tx = tx_with_rings({3});
  log_capture logs("verify:TRACE");
  tx_verification_context tvc{};
  EXPECT_FALSE(check(tx, tvc));
  EXPECT_TRUE(tvc.m_verification_failed);
  EXPECT_TRUE(logs.has("transaction version 2 is higher than max accepted version 1"));
}

TEST_F(input_checks, fewer_than_two_outputs_from_12)
{
  build(12);
  transaction tx = tx_with_rings({11});
  tx.vout.resize(1);
  tx_verification_context tvc{};
  EXPECT_FALSE(check(tx, tvc));
  EXPECT_TRUE(tvc.m_too_few_outputs);
}

TEST_F(input_checks, native_transactions_only_set_invalid_input)
{
  build(16);
  transaction claim = claim_of({{id_of(1), 0}});
  tx_verification_context tvc{};
  EXPECT_FALSE(check(claim, tvc));
  tx_verification_context expected{};
  expected.m_invalid_input = true;
  EXPECT_EQ(0, std::memcmp(&expected, &tvc, sizeof(tvc)));
}

TEST_F(input_checks, age_rule_and_newest_member)
{
  build(16, 30);
  const std::uint64_t h = env.db->height();
  // Rings of 16 old members plus one member of a chosen height as the newest.
  auto member_at = [&](std::uint64_t height) {
    for (auto i : unlocked)
      if (env.db->get_output_key(0, i, true).height == height)
        return i;
    throw std::runtime_error("no output at that height");
  };
  for (std::uint64_t back : {10u, 9u})
  {
    std::vector<std::uint64_t> members(unlocked.begin(), unlocked.begin() + 15);
    members.push_back(member_at(h - back));
    transaction tx = tx_with_rings({16});
    std::get<txin_to_key>(tx.vin[0]).key_offsets = relative(members);
    log_capture logs("verify:TRACE,blockchain:TRACE");
    tx_verification_context tvc{};
    std::uint64_t max_height = 77;
    EXPECT_FALSE(check(tx, tvc, &max_height));
    EXPECT_EQ(h - back, max_height);
    EXPECT_EQ(back == 9, logs.has("Transaction spends at least one output which is too young")) << back;
    EXPECT_EQ(back == 10, logs.has("Failed to check ringct signatures!")) << back;
  }
}

TEST_F(input_checks, locked_and_missing_members)
{
  build(16, 14);
  ASSERT_FALSE(locked.empty());
  log_capture logs("verify:TRACE");
  std::vector<std::uint64_t> members(unlocked.begin(), unlocked.begin() + 15);
  members.push_back(locked.back());
  transaction tx = tx_with_rings({16});
  std::get<txin_to_key>(tx.vin[0]).key_offsets = relative(members);
  tx_verification_context tvc{};
  EXPECT_FALSE(check(tx, tvc));
  EXPECT_TRUE(logs.has("One of outputs for one of inputs has wrong tx.unlock_time = "));
  EXPECT_TRUE(logs.has("Failed to handle_output for output no = "));
  EXPECT_TRUE(no_flags(tvc));

  logs.clear();
  transaction past = tx_with_rings({16});
  std::get<txin_to_key>(past.vin[0]).key_offsets.back() += 100000;
  EXPECT_FALSE(check(past, tvc));
  EXPECT_TRUE(logs.has("Output does not exist! amount = 0"));
}

TEST_F(input_checks, unsupported_rct_type)
{
  build(16, 30);
  transaction tx = tx_with_rings({16});
  tx.rct_signatures.type = 7;
  log_capture logs("verify:TRACE,blockchain:TRACE");
  tx_verification_context tvc{};
  EXPECT_FALSE(check(tx, tvc));
  EXPECT_TRUE(logs.has("verify|ERROR|Unsupported rct type: 7")) << logs.text();
  EXPECT_TRUE(logs.has("RCT cache is not caching new verification results. Please update RCT_CACHE_TYPE!"));
}

TEST_F(input_checks, pre_scanned_ring_fetches_the_rest_in_one_lookup)
{
  build(16, 14);
  env.count_store_calls();
  env.reopen();
  test_store::counting_store* counted = env.counted;
  ASSERT_NE(nullptr, counted);

  transaction tx = tx_with_rings({16});
  const txin_to_key& in = std::get<txin_to_key>(tx.vin[0]);
  const crypto::hash prefix_hash = get_transaction_prefix_hash(tx);
  std::vector<output_data_t> members;
  for (std::size_t i = 0; i < 16; ++i)
    members.push_back(env.db->get_output_key(0, unlocked[i], true));
  // A batch of blocks scanned the first 5 members only.
  blockchain_test_access::plant_scan(env.chain(), prefix_hash, in.k_image,
                                     std::vector<output_data_t>(members.begin(), members.begin() + 5));

  log_capture logs("blockchain:DEBUG");
  counted->reset_counts();
  std::vector<crypto::public_key> seen;
  std::uint64_t newest = 0;
  {
    std::lock_guard<Blockchain> l(env.chain());
    EXPECT_TRUE(env.chain().scan_outputkeys_for_indexes(
      2, in, [&seen](std::uint64_t, const crypto::public_key& key, const rct::key&) {
        seen.push_back(key);
        return true;
      }, prefix_hash, &newest));
  }
  EXPECT_TRUE(logs.has("blockchain|DEBUG|Additional outputs needed: 11")) << logs.text();
  EXPECT_EQ(1u, counted->calls("get_output_key"));
  ASSERT_EQ(16u, seen.size());
  for (std::size_t i = 0; i < 16; ++i)
    EXPECT_EQ(members[i].pubkey, seen[i]) << i;
  EXPECT_EQ(members.back().height, newest);
}

} // namespace
