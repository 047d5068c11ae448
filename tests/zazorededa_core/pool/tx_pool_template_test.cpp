// Block template filling over pool records, with a Python model of the choice.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "log_capture.h"
#include "tx_pool_fixture.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "test_paths.h"

using namespace zazorededa;
using namespace pool_test;

namespace {

class pool_template : public ::testing::Test
{
protected:
  pool_env env;
  test_chain::builder txs{env.clock, 51};
  crypto::hash tip{};
  std::uint64_t GENERATED = 0;  // coins generated up to the tip

  void SetUp() override
  {
    env.open();
    env.add_blocks(3);
    env.reopen();
    tip = env.db->top_block_hash();
    GENERATED = env.db->get_block_already_generated_coins(env.db->height() - 1);
  }
  // A pool transaction with a given record weight and fee; ready unless told otherwise.
  crypto::hash put(const std::vector<crypto::key_image>& images, std::uint64_t weight, std::uint64_t fee,
                   relay_method m = relay_method::broadcast, bool ready = true)
  {
    const transaction tx = v2_spending(txs, images);
    const crypto::hash id = get_transaction_hash(tx);
    env.store_record(id, tx_to_blob(tx), make_meta(weight, fee, env.clock->wall_seconds(), m));
    std::lock_guard<std::recursive_mutex> l(tx_pool_test_access::pool_mutex(env.pool()));
    env.pool().insert_key_images(tx, id, m);
    env.pool().add_tx_to_transient_lists(id, double(fee) / double(weight), env.clock->wall_seconds());
    if (ready)
      tx_pool_test_access::plant_inputs_ok(env.pool(), id, 1, tip);
    return id;
  }
  bool fill(block& b, std::size_t median, std::size_t& weight, std::uint64_t& fee, std::uint64_t& reward,
            std::uint8_t version = 16)
  {
    return env.pool().fill_block_template(b, median, GENERATED, weight, fee, reward, version, nullptr);
  }
};

TEST_F(pool_template, empty_pool_gives_the_empty_block_reward)
{
  block b;
  std::size_t weight = 7;
  std::uint64_t fee = 7, reward = 0, empty = 0;
  ASSERT_TRUE(fill(b, 300000, weight, fee, reward));
  ASSERT_TRUE(get_block_reward(300000, 0, GENERATED, empty, 16));
  EXPECT_EQ(0u, weight);
  EXPECT_EQ(0u, fee);
  EXPECT_EQ(empty, reward);
  EXPECT_TRUE(b.tx_hashes.empty());
}

TEST_F(pool_template, weight_limit_met_exactly_skips_heavier_takes_lighter)
{
  // median 1000: 2 x 1000 - 600 = 1400 at version 16
  const crypto::hash a = put({key_image_of(1)}, 900, 9000000);   // 10000 per unit
  const crypto::hash heavy = put({key_image_of(2)}, 600, 5400000); // 9000: would pass 1400
  const crypto::hash fits = put({key_image_of(3)}, 500, 4000000);  // 8000: 900 + 500 = 1400 exactly
  block b;
  std::size_t weight = 0;
  std::uint64_t fee = 0, reward = 0;
  log_capture logs("txpool:DEBUG");
  ASSERT_TRUE(fill(b, 1000, weight, fee, reward));
  EXPECT_EQ((std::vector<crypto::hash>{a, fits}), b.tx_hashes);
  EXPECT_EQ(1400u, weight);
  EXPECT_EQ(13000000u, fee);
  EXPECT_TRUE(logs.has("  would exceed maximum block weight"));
  std::uint64_t base = 0;
  ASSERT_TRUE(get_block_reward(1000, 1400, GENERATED, base, 16));
  EXPECT_EQ(base + fee, reward);
  (void)heavy;
}

TEST_F(pool_template, small_medians_do_not_wrap)
{
  put({key_image_of(1)}, 100, 1000000);
  for (std::uint8_t version : {4, 16})
  {
    block b;
    std::size_t weight = 0;
    std::uint64_t fee = 0, reward = 0;
    // 2 x 200 - 600 and 260 - 600 would wrap to nearly 2^64 and take everything.
    ASSERT_TRUE(fill(b, 200, weight, fee, reward, version));
    EXPECT_TRUE(b.tx_hashes.empty()) << int(version);
  }
}

TEST_F(pool_template, key_images_relay_methods_and_readiness)
{
  const crypto::hash first = put({key_image_of(1)}, 100, 3000000);
  const crypto::hash twin = put({key_image_of(1)}, 100, 2000000, relay_method::in_block);
  const crypto::hash local = put({key_image_of(2)}, 100, 2900000, relay_method::local);
  const crypto::hash embargoed = put({key_image_of(3)}, 100, 2800000, relay_method::embargoed);
  const crypto::hash unready = put({key_image_of(4)}, 100, 2700000, relay_method::broadcast, false);
  block b;
  std::size_t weight = 0;
  std::uint64_t fee = 0, reward = 0;
  log_capture logs("txpool:DEBUG");
  ASSERT_TRUE(fill(b, 300000, weight, fee, reward));
  EXPECT_EQ(std::vector<crypto::hash>{first}, b.tx_hashes);
  EXPECT_TRUE(logs.has("  key images already seen"));
  EXPECT_TRUE(logs.has("  tx relay method is 1"));
  EXPECT_TRUE(logs.has("  tx relay method is 3"));
  EXPECT_TRUE(logs.has("  not ready to go"));
  // The failed readiness was written back to the store.
  txpool_tx_meta_t m;
  ASSERT_TRUE(env.chain().get_txpool_tx_meta(unready, m));
  EXPECT_EQ(tip, m.last_failed_id);
  EXPECT_EQ(env.db->height() - 1, m.last_failed_height);
  (void)twin;
  (void)local;
  (void)embargoed;
}

TEST_F(pool_template, version_4_stops_past_the_median)
{
  // median 1000 at version 4: limit 1300 - 600 = 700; stops once the total passed 1000?
  // With a larger median: 130% of 10000 - 600 = 12400; the walk stops after passing 10000.
  put({key_image_of(1)}, 6000, 60000000);
  put({key_image_of(2)}, 5000, 40000000);
  put({key_image_of(3)}, 100, 500000);
  block b;
  std::size_t weight = 0;
  std::uint64_t fee = 0, reward = 0;
  log_capture logs("txpool:DEBUG");
  ASSERT_TRUE(fill(b, 10000, weight, fee, reward, 4));
  EXPECT_EQ(2u, b.tx_hashes.size());
  EXPECT_EQ(11000u, weight);
  EXPECT_TRUE(logs.has("  would exceed median block weight"));
}

TEST_F(pool_template, backlog_in_store_order_below_the_limit)
{
  const crypto::hash a = put({key_image_of(1)}, 100, 1000000);
  const crypto::hash b = put({key_image_of(1)}, 100, 2000000);  // same key image: second one skipped
  put({key_image_of(2)}, 100, 3000000, relay_method::local);
  std::vector<tx_block_template_backlog_entry> backlog{{id_of(9), 1, 1}};
  env.pool().get_block_template_backlog(backlog, false);
  ASSERT_EQ(1u, backlog.size());
  EXPECT_TRUE(backlog[0].id == a || backlog[0].id == b);
  env.pool().get_block_template_backlog(backlog, true);
  EXPECT_EQ(2u, backlog.size());
}

TEST_F(pool_template, choice_equals_the_python_model)
{
  std::mt19937_64 rng(5);
  struct cand { crypto::hash id; std::uint64_t weight, fee; int image; bool ready; };
  std::vector<cand> cands;
  for (int i = 0; i < 300; ++i)
  {
    const std::uint64_t weight = 1000 + rng() % 30000;
    // A tenth pay less than the single-precision step of the coinbase.
    const std::uint64_t fee = rng() % 10 == 0 ? 1 + rng() % 1000 : weight * (1000 + rng() % 100000);
    const int image = int(rng() % 250);
    const bool ready = rng() % 10 != 0;
    cands.push_back({put({key_image_of(std::uint8_t(image), 9)}, weight, fee, relay_method::broadcast, ready),
                     weight, fee, image, ready});
  }
  const std::size_t median = 100000;
  block b;
  std::size_t weight = 0;
  std::uint64_t fee = 0, reward = 0, base = 0;
  ASSERT_TRUE(fill(b, median, weight, fee, reward));
  ASSERT_TRUE(get_block_reward(median, 0, GENERATED, base, 16));

  store_test::temp_dir dir;
  {
    std::ofstream f(dir.path + "/pool.txt");
    f << median << " " << base << "\n";
    std::map<crypto::hash, const cand*> by_id;
    for (const auto& c : cands)
      by_id[c.id] = &c;
    for (const auto& e : env.pool().fee_ordered_snapshot())
    {
      const cand& c = *by_id.at(e.second);
      f << orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(&c.id), 32}) << " " << c.weight << " "
        << c.fee << " " << c.image << " " << c.ready << "\n";
    }
  }
  const std::string out = store_test::run("/usr/bin/python3 " + test_paths::source("/tests/zazorededa_core/template_model.py ") + dir.path + "/pool.txt");
  std::vector<std::string> model_ids;
  std::istringstream s(out);
  for (std::string l; std::getline(s, l);)
    model_ids.push_back(l);
  std::vector<std::string> ids;
  for (const auto& id : b.tx_hashes)
    ids.push_back(orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(&id), 32}));
  EXPECT_EQ(model_ids, ids);
  EXPECT_GT(ids.size(), 3u);
  EXPECT_LT(ids.size(), 250u);
  EXPECT_EQ(base + fee, reward);
}

} // namespace
