// The native chain writer on a real store: fork-native blocks written after 80 legacy
// blocks that start at the main network's genesis block, with real deposits over the
// chain's own outputs and real claims; every refusal leaves the store as it was, and
// popping native blocks leaves every table as before.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>

#include "crypto/oracle.h"
#include "deposit_builder.h"
#include "log_capture.h"
#include "native_switch_support.h"
#include "staking/tvrl_native_chain_writer.h"
#include "staking/tvrl_staking.h"
#include "staking/tvrl_staking_funding.h"
#include "staking_chain.h"
#include "store_dump.h"
#include "zazorededa_basic/emission_schedule.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_core/blockchain/blockchain_internal.h"

namespace {

using namespace zazorededa;
using namespace zazorededa::tvrl_staking;
using staking_test::chain;

using staking_test::every_table;
using staking_test::run;
using staking_test::dump;
using staking_test::error_of;

constexpr std::uint64_t median = 300000;

struct native_block
{
  block blk;
  std::vector<transaction> txs;
  std::uint64_t weight = 0;
  difficulty_type cumulative = 0;
};

struct fixture
{
  chain c;
  explicit fixture(std::uint64_t legacy_blocks = 80)
  {
    for (std::uint64_t h = 1; h <= legacy_blocks; ++h)
      c.add_legacy(1700000000 + h * 120);
  }
  tvrl_policy::counters top_counters() { return c.db->get_block_tvrl_policy_counters(c.db->height() - 1); }

  native_block make(const std::vector<transaction>& txs, std::int64_t pay_more = 0,
                    const std::function<void(transaction&)>& miner_tweak = nullptr)
  {
    native_block nb;
    nb.txs = txs;
    const tvrl_policy::counters parent = top_counters();
    std::uint64_t subsidy = parent.original_mined < config::MINED_EMISSION_CAP
                                ? mined_block_reward(parent.original_mined)
                                : 75000000;
    std::uint64_t fees = 0;
    for (const auto& tx : txs)
      fees += get_tx_fee(tx);
    const std::uint64_t h = c.db->height();
    nb.blk.major_version = 17;
    nb.blk.minor_version = 17;
    nb.blk.timestamp = 1800000000 + h;
    nb.blk.prev_id = c.db->top_block_hash();
    nb.blk.miner_tx = staking_test::miner_tx_for(h, subsidy + fees + pay_more);
    if (miner_tweak)
      miner_tweak(nb.blk.miner_tx);
    nb.weight = get_transaction_weight(nb.blk.miner_tx);
    for (const auto& tx : txs)
    {
      nb.blk.tx_hashes.push_back(get_transaction_hash(tx));
      nb.weight += get_transaction_weight(tx);
    }
    nb.cumulative = c.cumulative + 1;
    return nb;
  }

  void store(const native_block& nb)
  {
    native_chain_writer::store(*c.db, FAKECHAIN, nb.blk, nb.txs, nb.weight, median, nb.weight, nb.cumulative);
    c.cumulative += 1;
    c.blocks.push_back(nb.blk);
  }

  // A deposit of one chain coinbase output (block `real_block`, ring over blocks 1..16).
  transaction deposit(unsigned real_block, deposit_test::built_outputs* secrets, std::uint64_t principal = 10000,
                      std::uint16_t term = 30)
  {
    deposit_test::ring_input in;
    for (unsigned k = 1; k <= 16; ++k)
    {
      in.ring.push_back(k - 1);
      crypto::public_key key;
      get_output_public_key(c.blocks[k].miner_tx.vout[0], key);
      in.members.push_back(rct::ctkey{rct::pk2rct(key), rct::zeroCommit(c.blocks[k].miner_tx.vout[0].amount)});
    }
    in.real = real_block - 1;
    in.x = c.coinbase_secrets[real_block];
    in.mask = rct::identity();
    in.amount = c.blocks[real_block].miner_tx.vout[0].amount;
    deposit_test::deposit_plan plan;
    plan.stakes = {{principal, term}};
    plan.fee = 5000;
    return deposit_test::build_deposit_from({in}, plan, secrets);
  }
};

TEST(native_writer, subsidies_follow_python_integers)
{
  const std::uint64_t cap = config::MINED_EMISSION_CAP;
  EXPECT_EQ(mined_block_reward(0), 2000000000u);
  EXPECT_EQ(mined_block_reward(4250000000000000ull), 1000000000u);
  EXPECT_EQ(mined_block_reward(8499999999000000ull), 1000000u);
  std::vector<std::uint64_t> values = {0, 1, cap - 1, 8499999999000000ull, 4250000000000000ull - 1,
                                       4250000000000000ull};
  std::mt19937_64 rng(9);
  for (int i = 0; i < 400; ++i)
    values.push_back(rng() % cap);
  std::string input;
  for (auto v : values)
    input += std::to_string(v) + " " + std::to_string(mined_block_reward(v)) + "\n";
  const auto lines = crypto_test::run_python(R"(
cap = 8500000000000000
bad = 0
for line in sys.stdin:
    om, got = map(int, line.split())
    left, pay = om, None
    for k in range(31):
        span = (2000000000 >> k) * 2125000
        if span > left:
            pay = 2000000000 >> k
            break
        left -= span
    want = cap - om if pay is None else min(pay, cap - om)
    bad += want != got
print(bad)
)", input);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "0");
}

// One row per height, every block paid in full from the first block on: the coins generated
// before the block, its reward by that count, the mined and safety counters before it, its
// reward by them on the fork, the counters after it and the coins generated after it there,
// and that fork reward as the node prints money.
struct emission_row
{
  std::uint64_t height, generated_before, reward, mined_before, safety_before, fork_reward, mined_after,
      safety_after, generated_after;
  std::string fork_reward_text;
};

// The schedule as the era table states it: era k pays 2,000,000,000 >> k for 2,125,000 blocks,
// 31 eras, then one block pays what is left of the cap; after that only the safety reward.
std::vector<emission_row> emission_model(const std::vector<std::uint64_t>& heights)
{
  std::string input;
  for (auto h : heights)
    input += std::to_string(h) + "\n";
  const auto lines = crypto_test::run_python(R"(
FIRST, CAP, SAFETY = 1500000000000000, 8500000000000000, 75000000

def mined(blocks):
    total = 0
    for k in range(31):
        n = min(blocks, 2125000)
        total += n * (2000000000 >> k)
        blocks -= n
    return CAP if blocks > 0 else total

last_mined = 31 * 2125000 + 1  # the height whose block fills the cap

def safety(h):  # safety paid by the blocks before height h
    return SAFETY * max(0, h - 1 - last_mined)

def money(a):
    return "%d.%08d" % divmod(a, 10 ** 8)

for line in sys.stdin:
    h = int(line)
    if h == 0:
        print(0, 0, FIRST, 0, 0, 0, 0, 0, FIRST, money(0))
        continue
    mb, sb = mined(h - 1), safety(h)
    ma, sa = mined(h), safety(h + 1)
    gen = FIRST + mb
    fork = (ma - mb) + (sa - sb)
    print(h, gen, FIRST + mined(h) - gen, mb, sb, fork, ma, sa, FIRST + ma + sa, money(fork))
)", input);
  std::vector<emission_row> rows;
  for (const auto& line : lines)
  {
    std::istringstream in(line);
    emission_row r{};
    in >> r.height >> r.generated_before >> r.reward >> r.mined_before >> r.safety_before >> r.fork_reward >>
        r.mined_after >> r.safety_after >> r.generated_after >> r.fork_reward_text;
    if (in.fail())
      throw std::runtime_error("bad model line: " + line);
    rows.push_back(r);
  }
  if (rows.size() != heights.size())
    throw std::runtime_error("the model answered " + std::to_string(rows.size()) + " rows");
  return rows;
}

// Version 17 from the block after the 80 legacy blocks the fork's clock needs and the one
// that brings the mined amount to where a case starts.
const std::pair<std::uint8_t, std::uint64_t> manager_forks[] = {{1, 0}, {16, 1}, {17, 82}, {0, 0}};

// A manager over a store of those 81 legacy blocks, the last one bringing the coins generated
// to `generated`: fork-native blocks offered to it take the main chain's native road.
struct native_manager : native_switch_test::fake_native_node
{
  explicit native_manager(std::uint64_t generated)
    : fake_native_node(
          [generated](const std::string& into) {
            staking_test::chain c(into, manager_forks);
            for (std::uint64_t h = 1; h <= 80; ++h)
              c.add_legacy(1700000000 + h * 120);
            c.add_legacy(1700000000 + 81 * 120, {}, generated - c.generated.back());
            c.close();
          },
          manager_forks, 1, [](DeradizeraRADI&) { return std::uint64_t(1800000000 + 100000); })
  {
  }
};

TEST(native_writer, one_emission_around_the_first_block_and_the_cap)
{
  constexpr std::uint64_t era_blocks = 2125000;
  // Era k starts at this height: the first block stands alone at height 0.
  const auto era_start = [](std::uint64_t k) { return 1 + k * era_blocks; };
  // 31 eras after the first block; the next one fills the cap.
  const std::uint64_t last_mined = era_start(31);
  ASSERT_EQ(last_mined, 65875001u);
  // Runs of consecutive heights: the first blocks, each side of four era boundaries, the cap.
  const std::vector<std::pair<std::uint64_t, std::size_t>> runs = {
      {0, 3},
      {era_start(1) - 1, 3},
      {era_start(2) - 1, 3},
      {era_start(11) - 1, 3},
      {era_start(30) - 1, 3},
      {last_mined - 2, 5}};
  std::vector<std::uint64_t> heights;
  for (const auto& run : runs)
    for (std::size_t i = 0; i < run.second; ++i)
      heights.push_back(run.first + i);
  const std::vector<emission_row> rows = emission_model(heights);
  // The hand-computed edges of the same table.
  EXPECT_EQ(rows[0].reward, 1500000000000000u);
  EXPECT_EQ(rows[1].reward, 2000000000u);
  EXPECT_EQ(rows[3].mined_before, 4249998000000000u); // 2,124,999 blocks of 2,000,000,000
  EXPECT_EQ(rows[3].reward, 2000000000u);
  EXPECT_EQ(rows[4].generated_before, 5750000000000000u);
  EXPECT_EQ(rows[4].mined_before, 4250000000000000u);
  EXPECT_EQ(rows[4].reward, 1000000000u);
  EXPECT_EQ(rows[4].fork_reward_text, "10.00000000");
  EXPECT_EQ(rows[7].mined_before, 6375000000000000u);
  EXPECT_EQ(rows[7].reward, 500000000u);
  EXPECT_EQ(rows[9].reward, 1953125u);
  EXPECT_EQ(rows[10].reward, 976562u);
  EXPECT_EQ(rows[12].reward, 3u);
  EXPECT_EQ(rows[13].mined_before, 8499999970250000u);
  EXPECT_EQ(rows[13].reward, 1u);
  EXPECT_EQ(rows[16].reward, 1u);
  EXPECT_EQ(rows[17].mined_before, 8499999972375000u);
  EXPECT_EQ(rows[17].reward, 27625000u);
  EXPECT_EQ(rows[18].reward, 0u);
  EXPECT_EQ(rows[18].fork_reward, 75000000u);
  EXPECT_EQ(rows[19].generated_after, 10000000000000000u + 2 * 75000000u);

  for (const auto& r : rows)
  {
    const std::string at = "height " + std::to_string(r.height);
    // The reward by coins generated, as the legacy chain and the coinbase builder ask for it.
    std::uint64_t reward = 0;
    ASSERT_TRUE(get_block_reward(0, 0, r.generated_before, reward, 16)) << at;
    EXPECT_EQ(reward, r.reward) << at;
    if (r.height == 0)
      continue;
    // The reward by the counters, as blocks of the fork ask for it.
    tvrl_policy::counters before;
    before.original_mined = r.mined_before;
    before.safety_issued = r.safety_before;
    ASSERT_TRUE(get_block_reward(0, 0, r.generated_before, reward, 17, &before)) << at;
    EXPECT_EQ(reward, r.fork_reward) << at;
    if (r.mined_before < config::MINED_EMISSION_CAP)
    {
      EXPECT_EQ(mined_block_reward(r.mined_before), r.fork_reward) << at;
    }
    // The counters carried over a block of an alternative branch, for a template on it.
    tvrl_policy::counters over = before;
    ASSERT_TRUE(blockchain_detail::advance_counters_over_alt_block(over, 17)) << at;
    EXPECT_EQ(over.original_mined, r.mined_after) << at;
    EXPECT_EQ(over.safety_issued, r.safety_after) << at;
  }

  // The store over the first blocks: the genesis block's own coins, then legacy blocks paid
  // the reward (the writer needs a parent clock, so no fork block can stand this low).
  {
    fixture f(0);
    for (std::size_t i = 0; i <= 2; ++i)
    {
      if (i > 0)
        f.c.add_legacy(1700000000 + i * 120, {}, rows[i].reward);
      const std::uint64_t h = f.c.db->height() - 1;
      ASSERT_EQ(h, rows[i].height);
      EXPECT_EQ(f.c.db->get_block_already_generated_coins(h), rows[i].generated_after) << h;
      EXPECT_EQ(f.top_counters().original_mined, rows[i].mined_after) << h;
      EXPECT_EQ(f.top_counters().safety_issued, 0u) << h;
    }
  }
  // The other runs: after the legacy blocks the fork's clock needs, one more brings the
  // counters to where the model has them before the run's first height, and fork blocks
  // stand for the run's heights, written by the staking writer and, on a copy, offered to
  // the manager, which judges them on its native road.
  std::size_t first = runs[0].second;
  for (std::size_t run = 1; run < runs.size(); ++run)
  {
    const std::size_t end = first + runs[run].second;
    {
      fixture f;
      f.c.add_legacy(1700000000 + 81 * 120, {}, rows[first].generated_before - f.c.generated.back());
      ASSERT_EQ(f.top_counters().original_mined, rows[first].mined_before);
      for (std::size_t i = first; i < end; ++i)
      {
        const std::string at = "written, height " + std::to_string(rows[i].height);
        f.store(f.make({}));
        EXPECT_EQ(f.c.blocks.back().miner_tx.vout[0].amount, rows[i].fork_reward) << at;
        EXPECT_EQ(f.top_counters().original_mined, rows[i].mined_after) << at;
        EXPECT_EQ(f.top_counters().safety_issued, rows[i].safety_after) << at;
        EXPECT_EQ(f.c.db->get_block_already_generated_coins(f.c.db->height() - 1), rows[i].generated_after) << at;
      }
    }
    {
      native_manager m(rows[first].generated_before);
      ASSERT_EQ(m.db->get_block_tvrl_policy_counters(81).original_mined, rows[first].mined_before);
      log_capture logs("blockchain:INFO");
      for (std::size_t i = first; i < end; ++i)
      {
        const std::string at = "offered, height " + std::to_string(rows[i].height);
        const std::uint64_t h = m.db->height();
        block b;
        b.major_version = b.minor_version = 17;
        b.timestamp = 1800000000 + h;
        b.prev_id = m.db->top_block_hash();
        b.miner_tx = staking_test::miner_tx_for(h, rows[i].fork_reward);
        logs.clear();
        const auto r = m.offer(b);
        ASSERT_TRUE(r.added && r.bvc.m_added_to_main && r.closed) << at << "\n" << logs.text();
        // No fees: the reward the manager finds for the block is the whole of it.
        const std::string paid = rows[i].fork_reward_text;
        EXPECT_TRUE(logs.has("block reward: " + paid + "(" + paid + " + 0.00000000)")) << at << "\n" << logs.text();
        EXPECT_EQ(m.db->get_block_tvrl_policy_counters(h).original_mined, rows[i].mined_after) << at;
        EXPECT_EQ(m.db->get_block_tvrl_policy_counters(h).safety_issued, rows[i].safety_after) << at;
        EXPECT_EQ(m.db->get_block_already_generated_coins(h), rows[i].generated_after) << at;
      }
    }
    first = end;
  }
}

// Counters at the edges of the soundness bounds and of the safety counter's 64 bits, as every
// reader of the counters judges them: the soundness test, the subsidy of the next block, the
// block reward by counters, the carry over an alternative block, and the staking writer over
// a fork-native parent whose row holds them.
TEST(native_writer, one_emission_at_the_counters_edges)
{
  constexpr std::uint64_t cap = 8500000000000000ull, budget = 20000000000000000ull, top = ~std::uint64_t(0);
  const std::vector<tvrl_policy::counters> rows = {
      {0, 0, 0, 0},
      {cap - 1, budget, 0, 0},
      {cap, 0, 0, 0},
      {cap, budget, 0, 0},
      {cap, 0, 0, top - 75000000},
      {cap, 0, 0, top - 75000000 + 1},
      {cap, 0, 0, top},
      {cap + 1, 0, 0, 0},
      {top, 0, 0, 0},
      {0, budget, 0, 0},
      {0, budget + 1, 0, 0},
      {0, top, 0, 0},
      {0, 0, budget, 0},
      {0, 0, budget + 1, 0},
      {0, budget - 10, 10, 0},
      {0, budget - 10, 11, 0},
      {0, 1, top, 0},
  };
  const auto text = [](const tvrl_policy::counters& c) {
    return std::to_string(c.original_mined) + " " + std::to_string(c.staking_issued) + " " +
           std::to_string(c.staking_reserved) + " " + std::to_string(c.safety_issued);
  };
  std::string input;
  for (const auto& c : rows)
    input += text(c) + "\n";
  // Per row: sound or not, the next block's subsidy or "refused", and the counters after an
  // alternative block of version 17 and of version 16, or "fail".
  const auto lines = crypto_test::run_python(R"(
CAP, BUDGET, SAFETY, TOP = 8500000000000000, 20000000000000000, 75000000, 2**64 - 1

def mined_reward(m):
    paid = 0
    for k in range(31):
        r = 2000000000 >> k
        if m < paid + r * 2125000:
            return min(r, CAP - m)
        paid += r * 2125000
    return CAP - m

for line in sys.stdin:
    om, si, sr, sf = map(int, line.split())
    sound = om <= CAP and si <= BUDGET and sr <= BUDGET - si
    if not sound:
        subsidy = "refused"
    elif om < CAP:
        subsidy = str(mined_reward(om))
    else:
        subsidy = str(SAFETY) if sf + SAFETY <= TOP else "refused"
    after = []
    for version in (17, 16):
        if not sound:
            after.append("fail")
        elif om < CAP:
            after.append("%d %d %d %d" % (om + mined_reward(om), si, sr, sf))
        elif version != 17:
            after.append("%d %d %d %d" % (om, si, sr, sf))
        elif sf + SAFETY > TOP:
            after.append("fail")
        else:
            after.append("%d %d %d %d" % (om, si, sr, sf + SAFETY))
    print("%d|%s|%s|%s" % (sound, subsidy, after[0], after[1]))
)", input);
  ASSERT_EQ(lines.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
  {
    const tvrl_policy::counters& c = rows[i];
    const std::string at = "counters " + text(c);
    std::string mine = tvrl_policy::counters_valid(c) ? "1|" : "0|";
    std::uint64_t subsidy = 7;
    const bool paid = tvrl_policy::next_block_subsidy(c, subsidy);
    mine += paid ? std::to_string(subsidy) : "refused";
    EXPECT_TRUE(paid || subsidy == 7) << at;
    // The block reward by counters agrees, and leaves its out value alone on a refusal.
    std::uint64_t reward = 7;
    EXPECT_EQ(get_block_reward(0, 0, 0, reward, 17, &c), paid) << at;
    EXPECT_EQ(reward, subsidy) << at;
    for (std::uint8_t version : {17, 16})
    {
      tvrl_policy::counters over = c;
      mine += blockchain_detail::advance_counters_over_alt_block(over, version) ? "|" + text(over) : "|fail";
    }
    EXPECT_EQ(mine, lines[i]) << at;
  }

  // The writer over a fork-native parent at the cap whose safety counter leaves room for one
  // more safety reward, and over one where it does not: the first block is paid 75,000,000
  // (and then stops at the coins' own 64 bits), the second is refused its subsidy.
  for (const std::uint64_t safety : {top - 75000000, top - 75000000 + 1})
  {
    fixture f;
    f.store(f.make({}));
    {
      db_wtxn_guard g(f.c.db.get());
      tvrl_policy::snapshot row;
      ASSERT_TRUE(f.c.db->tvrl_policy_store().read_snapshot(f.c.db->policy_write_txn(), f.c.db->height() - 1, row));
      row.counters = {cap, 0, 0, safety};
      f.c.db->tvrl_policy_store().put(f.c.db->policy_write_txn(), f.c.db->height() - 1, row);
    }
    const auto nb = f.make({});
    ASSERT_EQ(nb.blk.miner_tx.vout[0].amount, 75000000u);
    EXPECT_EQ(error_of([&] { f.store(nb); }), safety == top - 75000000 ? "Native storage amount overflow"
                                                                       : "Native storage coinbase reward/fee mismatch")
        << safety;
  }
}

TEST(native_writer, an_empty_native_block_and_its_snapshot)
{
  fixture f;
  const tvrl_policy::counters before = f.top_counters();
  const auto nb = f.make({});
  f.store(nb);
  const tvrl_policy::counters after = f.top_counters();
  EXPECT_EQ(after.original_mined, before.original_mined + 2000000000u);
  EXPECT_EQ(after.staking_issued + after.staking_reserved + after.safety_issued, 0u);
  EXPECT_EQ(f.c.db->get_hard_fork_version(81), 17);
  EXPECT_EQ(f.c.db->get_block_already_generated_coins(81), config::FIRST_BLOCK_COINS + after.original_mined);
  // The next native block finds the native parent's row.
  f.store(f.make({}));
  EXPECT_EQ(f.top_counters().original_mined, after.original_mined + 2000000000u);
}

TEST(native_writer, refusals_leave_the_store_as_it_was)
{
  fixture f;
  const std::string folder = f.c.dir.path;
  const auto before = dump(folder);
  struct refusal
  {
    const char* what;
    std::function<std::string()> attempt;
    const char* error;
  };
  auto try_store = [&](native_block nb) {
    return error_of([&] { f.store(nb); });
  };
  const std::vector<refusal> cases = {
      {"version 16", [&] { auto nb = f.make({}); nb.blk.major_version = 16; return try_store(nb); },
       "Invalid native storage block shape"},
      {"hash count", [&] { auto nb = f.make({}); nb.blk.tx_hashes.push_back(crypto::hash{}); return try_store(nb); },
       "Invalid native storage block shape"},
      {"parent", [&] { auto nb = f.make({}); nb.blk.prev_id.data[0] ^= 1; return try_store(nb); },
       "Native storage parent mismatch"},
      {"unlock + 59", [&] { return try_store(f.make({}, 0, [](transaction& m) { m.unlock_time -= 1; })); },
       "Invalid native storage coinbase shape"},
      {"extra 1061", [&] { return try_store(f.make({}, 0, [](transaction& m) { m.extra.assign(1061, 1); })); },
       "Invalid native storage coinbase shape"},
      {"extra 1060", [&] {
         auto nb = f.make({}, 0, [](transaction& m) { m.extra.assign(1060, 1); });
         nb.blk.prev_id.data[0] ^= 1;
         return try_store(nb);
       }, "Native storage parent mismatch"},
      {"coinbase height", [&] { return try_store(f.make({}, 0, [](transaction& m) { m.vin[0] = txin_gen{5}; })); },
       "Invalid native storage coinbase shape"},
      {"one unit more", [&] { return try_store(f.make({}, 1)); }, "Native storage coinbase reward/fee mismatch"},
      {"one unit less", [&] { return try_store(f.make({}, -1)); }, "Native storage coinbase reward/fee mismatch"},
      {"weight", [&] { auto nb = f.make({}); nb.weight += 1; return try_store(nb); },
       "Incorrect canonical native block weight"},
      {"bad coinbase key", [&] {
         return try_store(f.make({}, 0, [](transaction& m) {
           std::get<txout_to_tagged_key>(m.vout[0].target).key = crypto::public_key{};
         }));
       }, "Invalid native storage coinbase output"},
      {"legacy transaction", [&] {
         deposit_test::member_book book;
         deposit_test::deposit_plan plan;
         plan.stakes = {};
         plan.change_outputs = 2;
         return try_store(f.make({deposit_test::build_deposit(book, plan, 3)}));
       }, "Native storage transaction hash/type mismatch"},
      {"mainnet", [&] {
         auto nb = f.make({});
         return error_of([&] { native_chain_writer::store(*f.c.db, MAINNET, nb.blk, {}, nb.weight, median, nb.weight, 1); });
       }, "Experimental native storage is restricted to isolated FAKECHAIN fixtures"},
      {"inside a batch", [&] {
         auto nb = f.make({});
         f.c.db->batch_start();
         const std::string e = error_of([&] { f.store(nb); });
         f.c.db->batch_abort();
         return e;
       }, "Native storage requires its own non-batch transaction"},
      {"batch on testnet", [&] {
         auto nb = f.make({});
         f.c.db->batch_start();
         const std::string e = error_of([&] {
           native_chain_writer::store_in_batch(*f.c.db, TESTNET, nb.blk, {}, nb.weight, median, nb.weight, 1);
         });
         f.c.db->batch_abort();
         return e;
       }, "Native storage outside its scheduled network fork"},
      {"batch on mainnet below the fork", [&] {
         auto nb = f.make({});
         HardFork hf(*f.c.db);
         return error_of([&] {
           native_chain_writer::store_validated_in_batch(*f.c.db, MAINNET, nb.blk, {}, nb.weight, median, nb.weight, 1,
                                                          &hf);
         });
       }, "Native storage outside its scheduled network fork"},
      {"no batch", [&] {
         auto nb = f.make({});
         return error_of([&] {
           native_chain_writer::store_in_batch(*f.c.db, FAKECHAIN, nb.blk, {}, nb.weight, median, nb.weight, 1);
         });
       }, "Native batch storage requires an active caller batch"},
  };
  for (const auto& r : cases)
  {
    EXPECT_EQ(r.attempt(), r.error) << r.what;
    EXPECT_EQ(before, dump(folder)) << r.what;
  }
}

TEST(native_writer, deposits_claims_and_their_undo)
{
  fixture f;
  const std::string folder = f.c.dir.path;
  const auto legacy_dump = dump(folder);
  const tvrl_policy::counters legacy = f.top_counters();

  deposit_test::built_outputs owner;
  const transaction dep = f.deposit(7, &owner);
  f.store(f.make({dep}));
  const crypto::hash dep_hash = get_transaction_hash(dep);
  tvrl_policy::counters after_deposit = f.top_counters();
  EXPECT_EQ(after_deposit.staking_reserved, 100u);
  stake_record rec;
  ASSERT_TRUE(native_chain_writer::lookup_claim(*f.c.db, dep_hash, 0, rec));
  EXPECT_EQ(rec.principal, 10000u);
  EXPECT_EQ(rec.reward, 100u);
  EXPECT_FALSE(rec.settled);
  EXPECT_FALSE(native_chain_writer::lookup_claim(*f.c.db, dep_hash, 1, rec));
  const auto after_deposit_dump = dump(folder);

  // The same deposit again: its key image is spent now.
  EXPECT_EQ(error_of([&] { f.store(f.make({dep})); }), "Native storage transaction verification failed");
  EXPECT_EQ(after_deposit_dump, dump(folder));

  // An early claim: principal only, the reward goes back to the budget.
  context ctx;
  {
    chain_funding_view v(*f.c.db);
    ctx = v.candidate_context(FAKECHAIN, 17);
  }
  transaction claim;
  claim.version = 3;
  claim.staking_fee = 1000;
  claim.vin.push_back(txin_from_stake{dep_hash, 0, {}});
  txout_to_tagged_key out;
  out.key = staking_test::fresh_point();
  claim.vout.push_back(tx_out{9000, out});
  ASSERT_TRUE(sign_claim_input(claim, 0, ctx, rec.owner, rct::rct2sk(owner.stake_secrets[0])));
  claim = canonical(claim);
  f.store(f.make({claim}));
  const tvrl_policy::counters after_claim = f.top_counters();
  EXPECT_EQ(after_claim.staking_reserved, 0u);
  EXPECT_EQ(after_claim.staking_issued, 0u);
  ASSERT_TRUE(native_chain_writer::lookup_claim(*f.c.db, dep_hash, 0, rec));
  EXPECT_TRUE(rec.settled);

  // A deposit and its claim in one block leave staking_reserved as before.
  deposit_test::built_outputs owner2;
  const transaction dep2 = f.deposit(9, &owner2);
  {
    chain_funding_view v(*f.c.db);
    ctx = v.candidate_context(FAKECHAIN, 17);
  }
  transaction claim2;
  claim2.version = 3;
  claim2.vin.push_back(txin_from_stake{get_transaction_hash(dep2), 0, {}});
  claim2.vout.push_back(tx_out{10000, out});
  const crypto::public_key owner2_key = rct::rct2pk(rct::scalarmultBase(owner2.stake_secrets[0]));
  ASSERT_TRUE(sign_claim_input(claim2, 0, ctx, owner2_key, rct::rct2sk(owner2.stake_secrets[0])));
  claim2 = canonical(claim2);
  f.store(f.make({dep2, claim2}));
  EXPECT_EQ(f.top_counters().staking_reserved, after_claim.staking_reserved);
  EXPECT_EQ(f.top_counters().staking_issued, 0u);

  // Popping the native blocks replays their journals and deletes their fork-version
  // rows: every table as before.
  for (int i = 0; i < 3; ++i)
  {
    block b;
    std::vector<transaction> txs;
    f.c.db->pop_block(b, txs);
  }
  EXPECT_EQ(legacy_dump, dump(folder));
  EXPECT_EQ(f.top_counters().original_mined, legacy.original_mined);
}

TEST(native_writer, a_failure_inside_a_batch_invalidates_it)
{
  fixture f;
  const std::string folder = f.c.dir.path;
  const auto before = dump(folder);
  const auto good = f.make({});
  f.c.db->batch_start();
  native_chain_writer::store_in_batch(*f.c.db, FAKECHAIN, good.blk, {}, good.weight, median, good.weight, 1);
  auto bad = f.make({}, 1);
  EXPECT_EQ(error_of([&] {
              native_chain_writer::store_in_batch(*f.c.db, FAKECHAIN, bad.blk, {}, bad.weight, median, bad.weight, 2);
            }),
            "Native storage coinbase reward/fee mismatch");
  EXPECT_EQ(error_of([&] { f.c.db->batch_stop(); }), "Cannot commit an invalidated LMDB write transaction");
  EXPECT_EQ(before, dump(folder));
  // The caller's abort after a failure leaves the store as before, too.
  f.c.db->batch_start();
  native_chain_writer::store_in_batch(*f.c.db, FAKECHAIN, good.blk, {}, good.weight, median, good.weight, 1);
  EXPECT_THROW(native_chain_writer::store_in_batch(*f.c.db, FAKECHAIN, bad.blk, {}, bad.weight, median, bad.weight, 2),
               DB_ERROR);
  f.c.db->batch_abort();
  EXPECT_EQ(before, dump(folder));
  // A clean batch commits.
  f.c.db->batch_start();
  native_chain_writer::store_in_batch(*f.c.db, FAKECHAIN, good.blk, {}, good.weight, median, good.weight, 1);
  f.c.db->batch_stop();
  EXPECT_EQ(f.c.db->height(), 82u);
}

// Raw access to the policy rows for the tests that spoil them.
void delete_state_row(DeradizeraRADI& db, std::uint64_t height)
{
  db_wtxn_guard g(&db);
  std::uint8_t key[8];
  for (int i = 7; i >= 0; --i, height >>= 8)
    key[i] = static_cast<std::uint8_t>(height & 0xff);
  MDB_val k{8, key};
  ASSERT_EQ(0, mdb_del(db.policy_write_txn(), db.tvrl_policy_store().m_states, &k, nullptr));
}

TEST(native_writer, legacy_parent_rows_are_seeded_and_rechecked)
{
  fixture f;
  const std::uint64_t parent = f.c.db->height() - 1;
  const tvrl_policy::counters legacy = f.top_counters();
  delete_state_row(*f.c.db, parent);
  const auto nb = f.make({});
  f.store(nb);
  // The seeded row is the legacy one the ordinary path would have written.
  EXPECT_EQ(f.c.db->get_block_tvrl_policy_counters(parent).original_mined, legacy.original_mined);
  {
    block b;
    std::vector<transaction> txs;
    f.c.db->pop_block(b, txs);
  }
  f.c.blocks.pop_back();
  // Written again over the seeded row, which is checked now.
  f.store(nb);
  {
    block b;
    std::vector<transaction> txs;
    f.c.db->pop_block(b, txs);
  }
  f.c.blocks.pop_back();
  {
    // A row of the parent with counters other than its legacy ones.
    db_wtxn_guard g(f.c.db.get());
    tvrl_policy::snapshot row;
    ASSERT_TRUE(f.c.db->tvrl_policy_store().read_snapshot(f.c.db->policy_write_txn(), parent, row));
    row.counters.original_mined += 1;
    f.c.db->tvrl_policy_store().put(f.c.db->policy_write_txn(), parent, row);
  }
  EXPECT_EQ(error_of([&] { f.store(nb); }), "Inconsistent legacy parent counters");
}

TEST(native_writer, a_native_parent_needs_its_row)
{
  fixture f;
  f.store(f.make({}));
  const auto next = f.make({});
  delete_state_row(*f.c.db, f.c.db->height() - 1);
  EXPECT_EQ(error_of([&] { f.store(next); }), "Missing canonical post-fork native storage counters");
}

TEST(native_writer, the_last_mined_block_and_the_safety_reward)
{
  fixture f;
  // The last legacy block brings original_mined to 8,499,999,999,000,000.
  const std::uint64_t target = 8499999999000000ull;
  f.c.add_legacy(1700000000 + 81 * 120, {}, target - f.top_counters().original_mined);
  ASSERT_EQ(f.top_counters().original_mined, target);
  f.store(f.make({}));
  EXPECT_EQ(f.top_counters().original_mined, config::MINED_EMISSION_CAP);
  EXPECT_EQ(f.c.blocks.back().miner_tx.vout[0].amount, 1000000u);
  f.store(f.make({}));
  EXPECT_EQ(f.top_counters().safety_issued, 75000000u);
  EXPECT_EQ(f.c.blocks.back().miner_tx.vout[0].amount, 75000000u);
  EXPECT_EQ(f.c.db->get_block_already_generated_coins(f.c.db->height() - 1),
            config::FIRST_BLOCK_COINS + config::MINED_EMISSION_CAP + 75000000u);
  EXPECT_EQ(error_of([&] { f.store(f.make({}, 1)); }), "Native storage coinbase reward/fee mismatch");
}

TEST(native_writer, claim_origin_checks)
{
  fixture f;
  deposit_test::built_outputs owner;
  const transaction dep = f.deposit(3, &owner);
  f.store(f.make({dep}));
  const crypto::hash id = get_transaction_hash(dep);
  tvrl_policy::stored_lock lock;
  ASSERT_TRUE(f.c.db->get_tvrl_stake_lock(outpoint(id, 0), lock));
  EXPECT_NO_THROW(check_claim_origin(*f.c.db, id, 0, lock));

  auto origin_error = [&](const crypto::hash& txid, std::uint64_t index, tvrl_policy::stored_lock l) {
    return error_of([&] { check_claim_origin(*f.c.db, txid, index, l); });
  };
  tvrl_policy::stored_lock other_height = lock;
  other_height.height -= 1;
  EXPECT_EQ(origin_error(id, 0, other_height), "Stake lock does not match its transaction height");
  crypto::hash unknown = id;
  unknown.data[0] ^= 1;
  EXPECT_EQ(origin_error(unknown, 0, lock), "Stake lock does not match its transaction height");
  EXPECT_EQ(origin_error(id, 2, lock), "Invalid stake origin transaction");
  EXPECT_EQ(origin_error(id, 1, lock), "Stake origin is not a stake anchor");
  tvrl_policy::stored_lock other_owner = lock;
  other_owner.owner = staking_test::fresh_point();
  EXPECT_EQ(origin_error(id, 0, other_owner), "Stake lock differs from its transaction output");
  tvrl_policy::stored_lock other_principal = lock;
  other_principal.principal += 1;
  EXPECT_EQ(origin_error(id, 0, other_principal), "Stake lock differs from its transaction output");
  // The coinbase of the block is not version 2 RingCT with commitments.
  EXPECT_EQ(origin_error(get_transaction_hash(f.c.blocks.back().miner_tx), 0, lock),
            "Invalid stake origin transaction");

  // A stake output whose stored commitment is blinded: stored the native way by hand.
  deposit_test::member_book book;
  deposit_test::deposit_plan blinded;
  blinded.stakes = {{10000, 30, false}};
  const transaction odd = deposit_test::build_deposit(book, blinded, 8);
  {
    db_wtxn_guard g(f.c.db.get());
    const blobdata blob = tx_to_blob(odd);
    f.c.db->add_transaction_storage(crypto::hash{}, BlockchainDB::tx_with_blob_ref(odd, blob), nullptr, nullptr, true);
  }
  tvrl_policy::stored_lock odd_lock = lock;
  odd_lock.owner = std::get<txout_to_stake>(odd.vout[0].target).key;
  odd_lock.height = f.c.db->height();
  EXPECT_EQ(origin_error(get_transaction_hash(odd), 0, odd_lock), "Stake origin has an inconsistent commitment");
}

} // namespace

TEST(native_writer, a_popped_native_block_takes_its_fork_version_row_unless_it_disagrees)
{
  fixture f;
  const std::string folder = f.c.dir.path;
  const auto legacy = dump(folder);
  const std::uint64_t h = f.c.db->height();
  f.store(f.make({}));
  f.store(f.make({}));
  EXPECT_EQ(f.c.db->get_hard_fork_version(h + 1), 17);
  const auto pop = [&f] {
    return error_of([&f] {
      block b;
      std::vector<transaction> txs;
      f.c.db->pop_block(b, txs);
    });
  };
  EXPECT_EQ(pop(), "(no error)");
  EXPECT_EQ(pop(), "(no error)");
  EXPECT_EQ(legacy, dump(folder));
  EXPECT_NE(error_of([&f, h] { f.c.db->get_hard_fork_version(h); }), "(no error)");

  // A native top whose stored fork version is not its own is not popped.
  f.c.blocks.resize(h);
  f.c.cumulative -= 2;
  f.store(f.make({}));
  f.c.db->set_hard_fork_version(h, 16);
  const auto disagreeing = dump(folder);
  EXPECT_EQ(pop(), "Inconsistent native hard fork metadata during undo");
  EXPECT_EQ(disagreeing, dump(folder));
}
