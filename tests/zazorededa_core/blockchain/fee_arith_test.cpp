// Fee arithmetic against a reference in Python integers, including medians whose
// squares pass 64 bits.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "log_capture.h"
#include "tx_pool_fixture.h"
#include "test_paths.h"

using namespace zazorededa;
using namespace pool_test;

namespace {

// Feeds the lines to the Python reference and returns its answer lines.
std::vector<std::string> python_fees(const std::vector<std::string>& lines)
{
  store_test::temp_dir dir;
  const std::string in = dir.path + "/in.txt";
  {
    std::ofstream f(in);
    for (const auto& l : lines)
      f << l << "\n";
  }
  const std::string out = store_test::run("/usr/bin/python3 " + test_paths::source("/tests/zazorededa_core/fee_model.py < ") + in);
  std::vector<std::string> result;
  std::istringstream s(out);
  for (std::string l; std::getline(s, l);)
    result.push_back(l);
  return result;
}

std::string join(const std::vector<std::uint64_t>& v)
{
  std::string s;
  for (std::size_t i = 0; i < v.size(); ++i)
    s += (i ? " " : "") + std::to_string(v[i]);
  return s;
}

} // namespace

TEST(fee_arith, documented_values)
{
  EXPECT_EQ(63u, Blockchain::get_dynamic_base_fee(2000000000, 300000, 16));
  EXPECT_EQ(13u, Blockchain::get_dynamic_base_fee(2000000000, 300000, 8));
  EXPECT_EQ(13u, Blockchain::get_dynamic_base_fee(2000000000, 300000, 14));
  EXPECT_EQ(30u, Blockchain::get_dynamic_base_fee(2000000000, 100000000, 15));  // floor of 30
  pool_env env;
  env.open_chain();
  std::vector<std::uint64_t> fees{1, 2, 3, 4, 5, 6};
  env.chain().get_dynamic_base_fee_estimate_2021_scaling(0, 2000000000, 300000, 300000, fees);
  EXPECT_EQ((std::vector<std::uint64_t>{66, 270, 1100, 14000}), fees);
}

TEST(fee_arith, matches_python_integers)
{
  std::mt19937_64 rng(42);
  struct base_case { std::uint64_t r, m; unsigned v; };
  struct level_case { std::uint64_t r, mnw, mlw; };
  std::vector<base_case> bases;
  std::vector<level_case> levels;
  const std::uint64_t rewards[] = {0, 1, 600000000000ull, 2000000000, 17592186044415ull, ~0ull};
  const std::uint64_t medians[] = {0, 1, 20000, 59999, 60000, 300000, 300001, 1ull << 32, (1ull << 32) + 7,
                                   1ull << 40, ~0ull / 300000};
  for (unsigned v = 1; v <= 16; ++v)
    for (auto r : rewards)
      for (auto m : medians)
        bases.push_back({r, m, v});
  for (int i = 0; i < 200; ++i)
    bases.push_back({rng(), rng() >> (rng() % 64), unsigned(1 + rng() % 16)});
  // Medians of the 2021 levels start at the penalty-free zone; 2^32 and above square
  // past 64 bits.
  const std::uint64_t long_medians[] = {300000, 300001, 4000000, 1ull << 32, (1ull << 33) + 5, 1ull << 45};
  for (auto r : rewards)
    for (auto mlw : long_medians)
      for (auto factor : {1ull, 2ull, 50ull})
        levels.push_back({r, mlw * factor, mlw});

  std::vector<std::string> lines;
  for (const auto& c : bases)
    lines.push_back("base " + std::to_string(c.r) + " " + std::to_string(c.m) + " " + std::to_string(c.v));
  for (const auto& c : levels)
    lines.push_back("levels " + std::to_string(c.r) + " " + std::to_string(c.mnw) + " " + std::to_string(c.mlw));
  const auto expected = python_fees(lines);
  ASSERT_EQ(lines.size(), expected.size());

  pool_env env;
  env.open_chain();
  std::size_t k = 0;
  for (const auto& c : bases)
  {
    EXPECT_EQ(expected[k], std::to_string(Blockchain::get_dynamic_base_fee(c.r, c.m, c.v))) << lines[k];
    ++k;
  }
  for (const auto& c : levels)
  {
    std::vector<std::uint64_t> fees;
    env.chain().get_dynamic_base_fee_estimate_2021_scaling(0, c.r, c.mnw, c.mlw, fees);
    EXPECT_EQ(expected[k], join(fees)) << lines[k];
    ++k;
  }
}

namespace {

// A chain whose fork version from height 1 is the given one.
struct fee_chain
{
  std::pair<std::uint8_t, std::uint64_t> schedule[3] = {{1, 0}, {0, 1}, {0, 0}};
  pool_env env;
  explicit fee_chain(std::uint8_t version)
  {
    if (version > 1)
      schedule[1].first = version;
    else
      schedule[1] = {0, 0};
    env.forks = schedule;
    env.open();
    env.add_blocks(2);
    env.reopen();
  }
};

} // namespace

TEST(fee_check, per_kb_below_version_4)
{
  fee_chain c(3);
  log_capture logs("verify:INFO,blockchain:DEBUG");
  // 2049 bytes are three started kB: 600000, accepted down to 2% below.
  EXPECT_TRUE(c.env.chain().check_fee(2049, 600000));
  EXPECT_TRUE(c.env.chain().check_fee(2049, 588000));
  EXPECT_TRUE(logs.has("Using 0.00200000/kB fee"));
  EXPECT_FALSE(c.env.chain().check_fee(2049, 587999));
  EXPECT_TRUE(logs.has("verify|ERROR|transaction fee is not enough: 0.00587999, minimum fee: 0.00600000"));
  EXPECT_TRUE(c.env.chain().check_fee(2048, 392000));
  EXPECT_EQ(200000u, c.env.chain().get_dynamic_base_fee_estimate(250));
}

TEST(fee_check, per_byte_at_16_against_the_tip_reward)
{
  fee_chain c(16);
  Blockchain& chain = c.env.chain();
  blockchain_test_access::set_weights(chain, 600000, 300000);
  std::uint64_t reward = 0;
  ASSERT_TRUE(chain.get_tip_base_reward(300000, 16, reward));
  const std::uint64_t per_byte = Blockchain::get_dynamic_base_fee(reward, 300000, 16);
  const std::uint64_t needed = 1500 * per_byte;
  log_capture logs("verify:INFO,blockchain:DEBUG");
  EXPECT_TRUE(chain.check_fee(1500, needed - needed / 50));
  EXPECT_TRUE(logs.has("/byte fee"));
  EXPECT_FALSE(chain.check_fee(1500, needed - needed / 50 - 1));
  // The long-term median caps the short one from version 10.
  blockchain_test_access::set_weights(chain, 6000000, 300000);
  EXPECT_FALSE(chain.check_fee(1500, needed - needed / 50 - 1));
  // A weight whose fee passes 64 bits is never enough.
  EXPECT_FALSE(chain.check_fee(std::size_t(1) << 62, ~0ull));
}

TEST(fee_check, estimates_cap_grace_blocks_and_name_the_unit)
{
  fee_chain c(8);
  Blockchain& chain = c.env.chain();
  blockchain_test_access::set_weights(chain, 600000, 300000);
  log_capture logs("blockchain:DEBUG");
  const std::uint64_t a = chain.get_dynamic_base_fee_estimate(250);
  const std::uint64_t b = chain.get_dynamic_base_fee_estimate(99);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(logs.has("Estimating 99-block fee at "));
  EXPECT_TRUE(logs.has("/byte"));
  fee_chain old(6);
  blockchain_test_access::set_weights(old.env.chain(), 600000, 300000);
  logs.clear();
  old.env.chain().get_dynamic_base_fee_estimate(3);
  EXPECT_TRUE(logs.has("Estimating 3-block fee at ")) << logs.text();
  EXPECT_TRUE(logs.has("/kB"));
}

TEST(fee_check, levels_of_2021_from_the_chain)
{
  fee_chain c(16);
  Blockchain& chain = c.env.chain();
  std::vector<std::uint64_t> fees;
  EXPECT_THROW(chain.get_dynamic_base_fee_estimate_2021_scaling(101, fees), std::runtime_error);
  chain.get_dynamic_base_fee_estimate_2021_scaling(10, fees);
  ASSERT_EQ(4u, fees.size());
  EXPECT_LE(fees[0], fees[1]);
  EXPECT_LE(fees[1], fees[2]);
  EXPECT_LE(fees[2], fees[3]);
  EXPECT_EQ(fees[0], chain.get_dynamic_base_fee_estimate(10));
}
