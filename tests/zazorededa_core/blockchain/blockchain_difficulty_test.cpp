// Difficulty windows, the next-block cache, alternative chains and the recalculation of
// drifted cumulative difficulties, against a Python-integer oracle and counted store reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "manager_test_support.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "test_paths.h"

using namespace zazorededa;
using manager_test::chain_env;

namespace {

std::string dec(difficulty_type v)
{
  if (v == 0)
    return "0";
  std::string s;
  while (v != 0)
  {
    s.insert(s.begin(), char('0' + int(v % 10)));
    v /= 10;
  }
  return s;
}

difficulty_type parse_dec(const std::string& s)
{
  difficulty_type v = 0;
  for (char c : s)
    v = v * 10 + difficulty_type(c - '0');
  return v;
}

// Runs the oracle on a script and returns its answers.
std::vector<difficulty_type> oracle(const std::string& script)
{
  char tmpl[] = "/tmp/tavrel-manager-oracle-XXXXXX";
  const int fd = ::mkstemp(tmpl);
  if (fd < 0)
    throw std::runtime_error("no scratch file");
  ::close(fd);
  std::ofstream(tmpl) << script;
  const std::string out = store_test::run(std::string(TAVREL_PYTHON) + " " + test_paths::source_dir() +
                                          "/tests/zazorededa_core/manager_oracle.py < " + tmpl);
  std::remove(tmpl);
  std::vector<difficulty_type> values;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      values.push_back(parse_dec(line));
  return values;
}

std::string chain_script(const std::vector<test_chain::built_block>& blocks)
{
  std::ostringstream s;
  s << "chain " << blocks.size() << "\n";
  for (const auto& b : blocks)
    s << b.blk.timestamp << " " << dec(b.cumulative_difficulty) << "\n";
  return s.str();
}

std::size_t window_reads(test_store::counting_store& db)
{
  return db.calls("get_block_timestamp") + db.calls("get_block_cumulative_difficulty");
}

// Random spacing and per-block difficulty, so each window gives a different answer.
void grow(chain_env& env, std::size_t n, std::mt19937_64& rng)
{
  for (std::size_t i = 0; i < n; ++i)
  {
    env.chain.set_block_difficulty(1 + rng() % 100000);
    env.add(1 + rng() % 150);
  }
}

Blockchain::block_extended_info alt_entry(std::uint64_t height, std::uint64_t ts, difficulty_type cd)
{
  Blockchain::block_extended_info e;
  e.height = height;
  e.blk.timestamp = ts;
  e.cumulative_difficulty = cd;
  return e;
}

} // namespace

TEST(blockchain_difficulty, fixed_difficulty_answers_everything)
{
  chain_env env;
  env.add_n(3);
  ASSERT_TRUE(env.init(nullptr, FAKECHAIN, 12345));
  EXPECT_EQ(env.bc->get_difficulty_for_next_block(), 12345u);
  std::list<Blockchain::block_extended_info> alt;
  Blockchain::block_extended_info bei = alt_entry(2, 0, 0);
  EXPECT_EQ(env.bc->get_next_difficulty_for_alternative_chain(alt, bei), 12345u);
  EXPECT_EQ(env.bc->recalculate_difficulties(), 0u);

  chain_env empty;
  empty.init_without_genesis(nullptr, FAKECHAIN, 12345);
  EXPECT_EQ(empty.bc->get_difficulty_for_next_block(), 1u);
}

TEST(blockchain_difficulty, windows_at_735_and_736_extend_and_rebuild)
{
  std::mt19937_64 rng(1);
  chain_env env;
  grow(env, 734, rng); // chain height 734
  ASSERT_TRUE(env.init());
  // The reset flag set by init is cleared by a tip rescan, as after a committed batch.
  env.bc->rescan_tvrl_tip();

  std::ostringstream script;
  std::vector<std::uint64_t> asked;
  std::vector<difficulty_type> got;
  std::size_t last_total = 0;
  auto ask = [&](std::size_t expect_reads, const char* what) {
    env.db->reset_counts();
    got.push_back(env.bc->get_difficulty_for_next_block());
    const std::size_t reads = window_reads(*env.db);
    last_total = env.db->total_calls();
    asked.push_back(env.db->inner().height());
    EXPECT_EQ(reads, expect_reads) << what << " at chain height " << asked.back();
  };

  grow(env, 1, rng); // 735 blocks: window 1..734
  ask(2 * 734, "rebuild of 734");
  ask(0, "cached");
  EXPECT_EQ(last_total, 1u) << "a cached answer costs one top-id read";
  grow(env, 1, rng); // 736: window 1..735, rebuilt since the last one was short
  ask(2 * 735, "rebuild of 735");
  grow(env, 1, rng); // 737: one new block extends
  ask(2, "extension");
  grow(env, 1, rng);
  ask(2, "extension");
  grow(env, 2, rng); // two new blocks: rebuilt
  ask(2 * 735, "rebuild after two blocks");
  grow(env, 1, rng);
  ask(2, "extension after the rebuild");

  const std::vector<difficulty_type> expected = [&] {
    std::string s = chain_script(env.chain.chain());
    for (std::uint64_t h : asked)
      s += "next " + std::to_string(h) + "\n";
    return oracle(s);
  }();
  ASSERT_EQ(expected.size(), got.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(dec(got[i]), dec(expected[i])) << "chain height " << asked[i];
}

TEST(blockchain_difficulty, a_failed_extension_leaves_a_window_that_is_rebuilt)
{
  std::mt19937_64 rng(8);
  chain_env env;
  grow(env, 740, rng);
  ASSERT_TRUE(env.init());
  env.bc->rescan_tvrl_tip();
  env.bc->get_difficulty_for_next_block();
  grow(env, 1, rng);
  env.bc->get_difficulty_for_next_block(); // a full window of 735

  grow(env, 1, rng);
  env.db->before_call = [](const std::string& name) {
    if (name == "get_block_cumulative_difficulty")
      throw BLOCK_DNE("read refused by the test");
  };
  EXPECT_THROW(env.bc->get_difficulty_for_next_block(), BLOCK_DNE);
  env.db->before_call = nullptr;

  // Not extended a second time over a half-grown window: rebuilt, and right.
  env.db->reset_counts();
  const difficulty_type got = env.bc->get_difficulty_for_next_block();
  EXPECT_EQ(window_reads(*env.db), 2 * 735u);
  const std::vector<difficulty_type> expected =
    oracle(chain_script(env.chain.chain()) + "next " + std::to_string(env.chain.chain().size()) + "\n");
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(dec(got), dec(expected[0]));
  // The next block extends again.
  grow(env, 1, rng);
  env.db->reset_counts();
  env.bc->get_difficulty_for_next_block();
  EXPECT_EQ(window_reads(*env.db), 2u);
}

TEST(blockchain_difficulty, short_chains_and_the_reset_flag)
{
  chain_env env;
  env.add(60); // the genesis block alone
  ASSERT_TRUE(env.init());
  EXPECT_EQ(env.bc->get_difficulty_for_next_block(), 1u);
  env.add(60);
  EXPECT_EQ(env.bc->get_difficulty_for_next_block(), 1u);

  // While the flag is set every new top rebuilds, even after exactly one block.
  std::mt19937_64 rng(2);
  grow(env, 800, rng);
  env.bc->get_difficulty_for_next_block();
  grow(env, 1, rng);
  env.db->reset_counts();
  env.bc->get_difficulty_for_next_block();
  EXPECT_EQ(window_reads(*env.db), 2 * 735u);
}

TEST(blockchain_difficulty, answers_agree_with_the_oracle_on_random_chains)
{
  for (std::uint64_t seed : {3, 4})
  {
    std::mt19937_64 rng(seed);
    chain_env env;
    grow(env, 20, rng);
    ASSERT_TRUE(env.init());
    env.bc->rescan_tvrl_tip();
    std::vector<std::uint64_t> asked;
    std::vector<difficulty_type> got;
    for (int step = 0; step < 40; ++step)
    {
      grow(env, 1 + rng() % (step < 20 ? 60 : 3), rng);
      got.push_back(env.bc->get_difficulty_for_next_block());
      asked.push_back(env.db->height());
    }
    std::string s = chain_script(env.chain.chain());
    for (std::uint64_t h : asked)
      s += "next " + std::to_string(h) + "\n";
    const std::vector<difficulty_type> expected = oracle(s);
    ASSERT_EQ(expected.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(dec(got[i]), dec(expected[i])) << "seed " << seed << " chain height " << asked[i];
  }
}

TEST(blockchain_difficulty, alternative_chains)
{
  std::mt19937_64 rng(5);
  chain_env env;
  grow(env, 900, rng);
  ASSERT_TRUE(env.init());
  const auto& main = env.chain.chain();

  struct row
  {
    std::uint64_t first_height; // height of the first alternative block
    std::size_t size;
    std::size_t main_reads;     // blocks read from the main chain
  };
  const std::vector<row> rows = {
    {1, 735, 0}, {1, 734, 0}, {100, 735, 0}, {100, 734, 1}, {500, 10, 499}, {850, 10, 725}, {300, 0, 299},
    {20, 5, 19},
  };
  std::string script = chain_script(main);
  std::vector<difficulty_type> got;
  for (const row& r : rows)
  {
    std::list<Blockchain::block_extended_info> alt;
    std::ostringstream entries;
    difficulty_type cd = main[r.first_height - 1].cumulative_difficulty;
    std::uint64_t ts = main[r.first_height - 1].blk.timestamp;
    for (std::size_t i = 0; i < r.size; ++i)
    {
      ts += 1 + rng() % 120;
      cd += 1 + rng() % 50000;
      alt.push_back(alt_entry(r.first_height + i, ts, cd));
      entries << ts << " " << dec(cd) << "\n";
    }
    Blockchain::block_extended_info bei = alt_entry(r.first_height + r.size, 0, 0);
    env.db->reset_counts();
    got.push_back(env.bc->get_next_difficulty_for_alternative_chain(alt, bei));
    EXPECT_EQ(env.db->calls("get_block_timestamp"), r.main_reads) << r.first_height << "+" << r.size;
    script += "alt " + std::to_string(bei.height) + " " + std::to_string(r.size) + "\n" + entries.str();
  }
  const std::vector<difficulty_type> expected = oracle(script);
  ASSERT_EQ(expected.size(), got.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(dec(got[i]), dec(expected[i])) << "row " << i;
}

TEST(blockchain_difficulty, the_fast_formula_from_the_fork_height)
{
  // Mainnet's schedule (17 at 100000) on the LMDB store itself; long alternative chains
  // need no main-chain block, so a short store serves both sides of the switch.
  store_test::temp_dir dir;
  auto clock = std::make_shared<manual_chain_clock>();
  test_chain::builder chain(clock);
  auto* db = new DeradizeraRADI(true);
  db->open(dir.path, STORE_OPEN_FAST);
  auto building = manager_test::building_schedule(*db, {{1, 0}, {16, 1}});
  for (int i = 0; i < 3; ++i)
  {
    clock->advance_us(60000000);
    db_wtxn_guard g(db);
    test_chain::builder::add_to(*db, chain.next({}));
  }
  Blockchain bc(manager_test::unused_pool(), clock);
  HardFork* hf = nullptr;
  ASSERT_TRUE(bc.init(db, hf, MAINNET, true));
  EXPECT_FALSE(bc.tvrl_fast_difficulty_active(99999));
  EXPECT_TRUE(bc.tvrl_fast_difficulty_active(100000));

  std::mt19937_64 rng(6);
  std::string script = "fast_from 100000\nchain 0\n";
  std::vector<difficulty_type> got;
  for (std::uint64_t height : {99999ull, 100000ull, 100001ull})
  {
    std::list<Blockchain::block_extended_info> alt;
    std::uint64_t ts = 1800000000;
    difficulty_type cd = difficulty_type(1) << 70;
    script += "alt " + std::to_string(height) + " 735\n";
    for (std::uint64_t i = 0; i < 735; ++i)
    {
      ts += 1 + rng() % 120;
      cd += 1 + rng() % 1000000;
      alt.push_back(alt_entry(height - 735 + i, ts, cd));
      script += std::to_string(ts) + " " + dec(cd) + "\n";
    }
    Blockchain::block_extended_info bei = alt_entry(height, 0, 0);
    got.push_back(bc.get_next_difficulty_for_alternative_chain(alt, bei));
  }
  const std::vector<difficulty_type> expected = oracle(script);
  ASSERT_EQ(expected.size(), got.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(dec(got[i]), dec(expected[i])) << i;
  // The same window priced by the two formulas differs.
  EXPECT_NE(dec(got[0]), dec(got[1]));
}

TEST(blockchain_difficulty, block_difficulty_and_checkpoints)
{
  chain_env env;
  env.chain.set_block_difficulty(7);
  env.add_n(5);
  ASSERT_TRUE(env.init());
  EXPECT_EQ(env.bc->block_difficulty(3), 7u);
  {
    log_capture logs("blockchain:ERROR");
    EXPECT_EQ(env.bc->block_difficulty(5), 0u);
    EXPECT_TRUE(logs.has("Attempted to get block difficulty for height above blockchain height"));
  }

  EXPECT_EQ(env.bc->check_difficulty_checkpoints(), std::make_pair(true, std::uint64_t(0)));
  const auto& blocks = env.chain.chain();
  auto points = [&](std::vector<std::pair<std::uint64_t, difficulty_type>> list) {
    checkpoints cp;
    for (const auto& p : list)
    {
      std::ostringstream id;
      id << blocks[std::min<std::uint64_t>(p.first, 4)].hash;
      const std::string hex = id.str().substr(1, 64);
      ASSERT_TRUE(cp.add_checkpoint(p.first, hex, dec(p.second)));
    }
    env.bc->set_checkpoints(std::move(cp));
  };
  points({{2, 21}, {4, 35}});
  EXPECT_EQ(env.bc->check_difficulty_checkpoints(), std::make_pair(true, std::uint64_t(4)));
  points({{1, 99}});
  EXPECT_EQ(env.bc->check_difficulty_checkpoints(), std::make_pair(false, std::uint64_t(0)));
  points({{2, 21}, {3, 99}});
  EXPECT_EQ(env.bc->check_difficulty_checkpoints(), std::make_pair(false, std::uint64_t(2)));
  points({{2, 21}, {5, 1}}); // at the chain height: not compared
  EXPECT_EQ(env.bc->check_difficulty_checkpoints(), std::make_pair(true, std::uint64_t(2)));
}

namespace {

// A chain whose cumulative difficulties are what the standard formula gives.
void grow_consistent(chain_env& env, std::size_t n, std::mt19937_64& rng)
{
  for (std::size_t i = 0; i < n; ++i)
  {
    const auto& blocks = env.chain.chain();
    const std::uint64_t h = blocks.size();
    std::vector<std::uint64_t> ts;
    std::vector<difficulty_type> cds;
    for (std::uint64_t k = std::max<std::uint64_t>(1, h >= 735 ? h - 735 : 0); k < h; ++k)
    {
      ts.push_back(blocks[k].blk.timestamp);
      cds.push_back(blocks[k].cumulative_difficulty);
    }
    difficulty_type d = next_difficulty(ts, cds, 60);
    // The genesis block's cumulative difficulty is its own difficulty, 1.
    env.chain.set_block_difficulty(d);
    env.add(1 + rng() % 150);
  }
}

std::string block_info_dump(chain_env& env)
{
  return store_test::run("mdb_dump -s block_info " + env.dir.path + " 2>&1");
}

} // namespace

TEST(blockchain_difficulty, recalculation_rewrites_from_the_first_drift)
{
  std::mt19937_64 rng(7);
  chain_env env;
  grow_consistent(env, 800, rng);
  ASSERT_TRUE(env.init());
  const std::uint64_t top = env.db->height() - 1;

  // Nothing drifted: nothing written, the caches stay.
  {
    log_capture logs("blockchain:ERROR");
    env.db->reset_counts();
    EXPECT_EQ(env.bc->recalculate_difficulties(std::uint64_t(0)), 0u);
    EXPECT_EQ(env.db->calls("correct_block_cumulative_difficulties"), 0u);
    EXPECT_FALSE(logs.has("Difficulty drift found"));
  }
  const std::string clean = block_info_dump(env);
  ASSERT_NE(clean.find("VERSION="), std::string::npos) << clean;

  // The oracle's recomputation from a few start heights equals the stored chain.
  std::string script = chain_script(env.chain.chain());
  script += "recalc 0\nrecalc 1\nrecalc 740\n";
  const std::vector<difficulty_type> again = oracle(script);
  ASSERT_EQ(again.size(), (top + 1) + top + (top + 1 - 740));
  for (std::uint64_t h = 0; h <= top; ++h)
    ASSERT_EQ(dec(again[h]), dec(env.chain.chain()[h].cumulative_difficulty)) << h;

  struct row
  {
    std::uint64_t corrupt_at;
    std::uint64_t start;
  };
  for (const row& r : {row{500, 0}, row{760, 740}, row{top, 1}, row{3, 2}})
  {
    // One wrong value at h; everything below is right.
    std::vector<difficulty_type> values;
    for (std::uint64_t h = r.corrupt_at; h <= top; ++h)
      values.push_back(env.chain.chain()[h].cumulative_difficulty + (h == r.corrupt_at ? 1 : 0));
    env.db->inner().correct_block_cumulative_difficulties(r.corrupt_at, values);
    ASSERT_NE(block_info_dump(env), clean);
    log_capture logs("blockchain:ERROR,global:INFO");
    env.db->reset_counts();
    EXPECT_EQ(env.bc->recalculate_difficulties(r.start), top - r.corrupt_at + 1) << r.corrupt_at;
    EXPECT_EQ(env.db->calls("correct_block_cumulative_difficulties"), 1u);
    EXPECT_TRUE(logs.has("Difficulty drift found at height:" + std::to_string(r.corrupt_at) + ", hash:<"));
    EXPECT_TRUE(logs.has("Corrected difficulties for " + std::to_string(top - r.corrupt_at + 1) + " blocks"));
    EXPECT_TRUE(logs.has("Recalculating difficulties from height " + std::to_string(r.start) + " to height " +
                         std::to_string(top)));
    EXPECT_EQ(block_info_dump(env), clean) << "after the drift at " << r.corrupt_at;
  }

  // Start at the chain height: the window is seeded, nothing is recomputed.
  EXPECT_EQ(env.bc->recalculate_difficulties(top + 1), 0u);
}

TEST(blockchain_difficulty, overflow_throws_and_writes_nothing)
{
  chain_env env;
  env.add(60); // genesis, cumulative 1
  env.chain.set_block_difficulty(~difficulty_type(0) - 20);
  env.add(60);
  env.chain.set_block_difficulty(1);
  env.add(1); // one unit of work in one second prices the next block at 60
  env.add(60);
  ASSERT_TRUE(env.init());
  env.db->reset_counts();
  log_capture logs("blockchain:ERROR");
  EXPECT_THROW(env.bc->recalculate_difficulties(std::uint64_t(3)), std::runtime_error);
  EXPECT_TRUE(logs.has("Difficulty overflow!"));
  EXPECT_EQ(env.db->calls("correct_block_cumulative_difficulties"), 0u);
}
