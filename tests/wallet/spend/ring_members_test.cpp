// Ring member selection: the count and draw arithmetic in-process, then a wallet of the
// spendable chain's miner choosing rings for its coinbases from the real test node, with
// the members read back from the chain store and the ring database by independent
// readers, and the node's replies altered on their way for the failures a chain cannot give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/files_support.h"
#include "log_capture.h"
#include "orvik/net/jsonrpc_structs.h"
#include "orvik/serialization/keyvalue_serialization.h"
#include "ringct/rctOps.h"
#include "zazorededa_basic/money.h"
#include "../support/refresh_support.h"
#include "spend_chain_node.h"
#include "test_paths.h"
#include "wallet/spend/ring_member_picks.h"
#include "wallet/spend/tx_size_estimate.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/tx_checks.h"

namespace {

using namespace refresh_test;
using tools::ring_member_entry;
using tools::ring_picks::amount_window;
using tools::ring_picks::fork_position;
using rings_t = std::vector<std::vector<ring_member_entry>>;
using u64s = std::vector<std::uint64_t>;

// ---------------------------------------------------------------- arithmetic

TEST(ring_member_picks, fork_shares_by_position)
{
  struct row
  {
    bool after, shortly, before, segregate, mitigate;
    std::size_t requested;
    std::uint64_t pre, post;
  };
  const row rows[] = {
    {true, false, true, false, true, 25, 4, 4},   {true, false, false, false, true, 25, 0, 8},
    {true, false, true, false, true, 75, 12, 12}, {true, false, false, false, true, 75, 0, 25},
    {true, true, true, false, true, 25, 4, 0},    {true, true, false, false, true, 25, 0, 0},
    {true, false, true, true, true, 25, 0, 0},    {true, false, false, true, true, 25, 0, 8},
    {false, false, true, false, true, 25, 0, 0},  {true, false, true, false, false, 25, 0, 0},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(::testing::Message() << r.after << r.shortly << r.before << r.segregate << r.mitigate << " "
                                      << r.requested);
    fork_position at;
    at.after_fork = r.after;
    at.shortly_after_fork = r.shortly;
    at.input_before_fork = r.before;
    at.segregate_pre_fork_outputs = r.segregate;
    at.key_reuse_mitigation2 = r.mitigate;
    const auto c = tools::ring_picks::fork_share(at, r.requested);
    EXPECT_EQ(r.pre, c.pre_fork);
    EXPECT_EQ(r.post, c.post_fork);
  }
}

TEST(ring_member_picks, recent_counts)
{
  EXPECT_EQ(12u, tools::ring_picks::recent_count(25, 100, false));
  EXPECT_EQ(5u, tools::ring_picks::recent_count(25, 5, false));
  EXPECT_EQ(4u, tools::ring_picks::recent_count(25, 5, true));
  EXPECT_EQ(1u, tools::ring_picks::recent_count(1, 100, false));
  EXPECT_EQ(0u, tools::ring_picks::recent_count(25, 0, true));
}

TEST(ring_member_picks, amount_draws_stay_in_their_windows)
{
  amount_window w;
  w.num_outs = 1000;
  w.num_recent_outs = 40;
  w.till_fork = 300;
  w.post_fork_outs = 700;
  w.recent = 5;
  w.pre_fork = 4;
  w.post_fork = 4;
  crypto::random_device random;
  const std::uint64_t extremes[] = {0, ~std::uint64_t(0), (std::uint64_t(1) << 53) - 1};
  for (int n = 0; n < 20000; ++n)
  {
    const std::uint64_t bits = n < 3 ? extremes[n] : random();
    for (std::uint64_t k = 0; k < 16; ++k)
    {
      const char* kind = nullptr;
      const std::uint64_t i = tools::ring_picks::amount_index(w, k, bits, kind);
      ASSERT_NE(nullptr, kind);
      if (k < 5)
      {
        EXPECT_STREQ("recent", kind);
        EXPECT_GE(i, 960u);
        EXPECT_LT(i, 1000u);
      }
      else if (k < 9)
      {
        EXPECT_STREQ(" pre-fork", kind);
        EXPECT_LT(i, 300u);
      }
      else if (k < 13)
      {
        EXPECT_STREQ("post-fork", kind);
        EXPECT_GE(i, 300u);
        EXPECT_LT(i, 1000u);
      }
      else
      {
        EXPECT_STREQ("triangular", kind);
        EXPECT_LT(i, 1000u);
      }
    }
  }
  // f = sqrt(u): the share below half the window is a quarter.
  std::size_t low = 0;
  const int draws = 40000;
  for (int n = 0; n < draws; ++n)
  {
    const char* kind = nullptr;
    low += tools::ring_picks::amount_index(w, 15, random(), kind) < 500 ? 1 : 0;
  }
  EXPECT_NEAR(0.25, double(low) / draws, 0.02);
}

TEST(ring_member_picks, distinct_members_over_rings)
{
  const crypto::public_key k{};
  const rct::key c{};
  const rings_t outs = {{{3, k, c}, {5, k, c}}, {{5, k, c}, {9, k, c}, {3, k, c}}, {}};
  const auto u = tools::outs_unique(outs);
  EXPECT_EQ((std::set<std::uint64_t>{3, 5, 9}), u.first);
  EXPECT_EQ(5u, u.second);
}

// ---------------------------------------------------------------- against the node

constexpr std::size_t fake_outputs = 15;
// Coinbases unlock after 60 blocks: 140 scanned blocks give 80 spendable outputs.
constexpr std::uint64_t scanned_blocks = 140;

// The node on a copy of the spendable chain behind the stand-in, which passes every call on
// unless an alteration of its path (or JSON-RPC method) answers instead.
class chain_behind_standin
{
public:
  using alteration = node_behind_standin::alteration;

  explicit chain_behind_standin(const std::string& folder, const std::vector<std::string>& node_args = {},
                                const std::string& fixture = spend_chain::fixture_folder())
    : m_node(fixture, folder, node_args),
      m_standin([this](const std::string& path, const std::string& body) { return post(path, body); }, true)
  {
    m_client.set_server("127.0.0.1", std::to_string(m_node.port()), boost::none,
                        orvik::net_utils::ssl_support_t::disabled);
  }
  std::string address() const { return m_standin.address(); }
  spend_chain::node& node() { return m_node; }
  void alter(const std::string& path_or_method, alteration a) { m_standin.alter(path_or_method, std::move(a)); }
  std::size_t count(const std::string& path_or_method) { return m_standin.count(path_or_method); }
  void clear() { m_standin.clear(); }

private:
  // Called with the stand-in's lock held: one call to the node at a time.
  std::string post(const std::string& path, const std::string& body)
  {
    const http::http_response_info* info = nullptr;
    if (!m_client.invoke_post(path, body, rpc_timeout, &info) || !info)
      throw std::runtime_error("no reply: " + path);
    return info->m_body;
  }

  spend_chain::node m_node;
  http::http_simple_client m_client;
  node_behind_standin m_standin;
};

template <typename response>
node_behind_standin::alteration binary_edit(std::function<void(response&)> edit)
{
  return [edit](std::size_t, const std::string& real) -> boost::optional<daemon_standin::scripted_reply> {
    return raw_reply(edit_binary_reply<response>(real, edit));
  };
}

// A JSON-RPC reply read, its result changed, and written back.
template <typename result>
node_behind_standin::alteration json_rpc_edit(std::function<void(result&)> edit)
{
  return [edit](std::size_t, const std::string& real) -> boost::optional<daemon_standin::scripted_reply> {
    orvik::json_rpc::response<result, orvik::json_rpc::error> reply;
    if (!orvik::serialization::load_t_from_json(reply, real))
      throw std::runtime_error("the node's JSON-RPC reply does not read");
    edit(reply.result);
    return passed_on("/json_rpc", orvik::serialization::store_t_to_json(reply));
  };
}

using outs_response = zazorededa::COMMAND_RPC_GET_OUTPUTS_BIN::response;
using distribution_response = zazorededa::COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::response;
using histogram_response = zazorededa::COMMAND_RPC_GET_OUTPUT_HISTOGRAM::response;

std::string hex_key(const crypto::public_key& k) { return hex_of(k); }

// The class and full text of what f throws.
std::string failure_of(const std::function<void()>& f)
{
  try
  {
    f();
  }
  catch (const tools::error::get_outs_error& e)
  {
    return std::string("get_outs_error: ") + e.what() + ", status = " + e.status();
  }
  catch (const tools::error::daemon_busy& e)
  {
    return std::string("daemon_busy: ") + e.what();
  }
  catch (const tools::error::not_enough_outs_to_mix& e)
  {
    return std::string("not_enough_outs_to_mix: ") + e.what();
  }
  catch (const tools::error::get_output_distribution& e)
  {
    return std::string("get_output_distribution: ") + e.what() + ", request = " + e.request();
  }
  catch (const tools::error::get_histogram_error& e)
  {
    return std::string("get_histogram_error: ") + e.what() + ", request = " + e.request();
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    return std::string("wallet_internal_error: ") + e.what();
  }
  catch (const std::exception& e)
  {
    return std::string("other: ") + e.what();
  }
  return "no exception";
}

// A node and a wallet of the miner, shared by the cases of one suite.
class chain_wallet_suite : public ::testing::Test
{
protected:
  static void TearDownTestSuite()
  {
    s_wallet.reset();
    s_chain.reset();
    s_dir.reset();
  }

  static std::unique_ptr<temp_folder> s_dir;
  static std::unique_ptr<chain_behind_standin> s_chain;
  static std::unique_ptr<tools::vivero2> s_wallet;
};
std::unique_ptr<temp_folder> chain_wallet_suite::s_dir;
std::unique_ptr<chain_behind_standin> chain_wallet_suite::s_chain;
std::unique_ptr<tools::vivero2> chain_wallet_suite::s_wallet;

class ring_members_node : public chain_wallet_suite
{
protected:
  // One node and one wallet of the miner for the suite; each case forgets what it recorded.
  static void SetUpTestSuite()
  {
    s_dir.reset(new temp_folder);
    s_chain.reset(new chain_behind_standin(s_dir->path + "/node"));
    const test_chain::test_account miner = spend_chain::miner();
    s_wallet = wallet_on(s_chain->address(), &miner.keys);
    std::uint64_t received = 0;
    bool money = false;
    s_wallet->refresh(true, 0, received, money, false, true, scanned_blocks);
    ASSERT_TRUE(s_wallet->set_ring_database(s_dir->path + "/rings"));
    s_chain->clear();
  }
  void TearDown() override
  {
    s_chain->clear();
    s_wallet->set_blackballed_outputs({}, false);
    std::vector<crypto::key_image> images;
    for (const auto& td : test_view::transfers(*s_wallet))
      images.push_back(td.m_key_image);
    s_wallet->unset_ring(images);
  }

  static auto& transfers() { return test_view::transfers(*s_wallet); }
  // How many RingCT outputs may be drawn: the running total ten blocks below the top.
  static std::uint64_t spendable_outputs()
  {
    std::uint64_t start = 0;
    u64s offsets;
    EXPECT_TRUE(s_wallet->get_rct_distribution(start, offsets));
    return offsets.size() > 10 ? offsets[offsets.size() - 10] : 0;
  }
  // Spendable coinbases of the miner, oldest first.
  static std::vector<std::size_t> spendable(std::size_t count, std::size_t skip = 0)
  {
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < transfers().size(); ++i)
      if (transfers()[i].m_block_height + 60 < scanned_blocks && transfers()[i].is_rct())
        all.push_back(i);
    std::vector<std::size_t> out;
    for (std::size_t i = skip; i < all.size() && out.size() < count; ++i)
      out.push_back(all[i]);
    return out;
  }
  static rings_t select(const std::vector<std::size_t>& picked, bool rct = true)
  {
    rings_t outs;
    tools::vivero2::checked_key_set keys;
    s_wallet->get_outs(outs, picked, fake_outputs, rct, keys);
    return outs;
  }
  static std::string ring_on_disk(const crypto::key_image& ki)
  {
    zazorededa::block genesis;
    EXPECT_TRUE(s_wallet->generate_genesis(genesis));
    const crypto::chacha_key key = s_wallet->get_ringdb_key();
    return files_test::run(std::string(TAVREL_PYTHON) + " " +
                           files_test::quote(test_paths::source("tests/functional/wallet/ringdb_files.py")) +
                           " ring " + files_test::quote(s_dir->path + "/rings") + " " +
                           hex_of(zazorededa::get_block_hash(genesis)) + " " +
                           orvik::to_hex::string({key.data(), key.size()}) + " " + hex_of(ki));
  }
  static std::string indices_text(const std::vector<ring_member_entry>& ring)
  {
    std::string s;
    for (const auto& m : ring)
      s += (s.empty() ? "" : " ") + std::to_string(std::get<0>(m));
    return s;
  }
  // The chain store's view of every member: "checked N" and nothing else when all match.
  static std::string store_check(const rings_t& outs)
  {
    const std::string path = s_dir->path + "/members.txt";
    std::ofstream f(path);
    for (const auto& ring : outs)
      for (const auto& m : ring)
        f << std::get<0>(m) << " " << hex_key(std::get<1>(m)) << " " << hex_of(std::get<2>(m)) << "\n";
    f.close();
    return files_test::run(std::string(TAVREL_PYTHON) + " " +
                           files_test::quote(test_paths::source("tests/functional/wallet/ring_members_check.py")) +
                           " " + files_test::quote(spend_chain::fixture_folder() + "/fake/lmdb") + " " +
                           files_test::quote(path));
  }

};

TEST_F(ring_members_node, rings_of_distinct_unlocked_members_from_the_store)
{
  const std::vector<std::size_t> picked = spendable(3);
  ASSERT_EQ(3u, picked.size());
  log_capture logs("wallet.vivero2:TRACE");
  const rings_t outs = select(picked);
  ASSERT_EQ(3u, outs.size());
  for (std::size_t n = 0; n < picked.size(); ++n)
  {
    const auto& td = transfers()[picked[n]];
    const auto& ring = outs[n];
    SCOPED_TRACE(n);
    ASSERT_EQ(fake_outputs + 1, ring.size());
    std::set<std::uint64_t> distinct;
    for (const auto& m : ring)
      distinct.insert(std::get<0>(m));
    EXPECT_EQ(ring.size(), distinct.size());
    EXPECT_TRUE(std::is_sorted(ring.begin(), ring.end(), [](const ring_member_entry& a, const ring_member_entry& b) {
      return std::get<0>(a) < std::get<0>(b);
    }));
    const ring_member_entry real(td.m_global_output_index, td.get_public_key(), rct::commit(td.amount(), td.m_mask));
    EXPECT_NE(ring.end(), std::find(ring.begin(), ring.end(), real));
    EXPECT_EQ(indices_text(ring), ring_on_disk(td.m_key_image));
  }
  EXPECT_EQ("checked 48", store_check(outs));
  // Nothing in a trace log tells the spent member apart.
  for (const char* text : {"This is the real output", "Selecting real output: ", "(real ", "real_output=",
                           "real_output: "})
    EXPECT_FALSE(logs.has(text)) << text;
  EXPECT_EQ(1u, s_chain->count("/get_output_distribution.bin"));
  EXPECT_EQ(1u, s_chain->count("/get_outs.bin")) << "75 entries per input: one call";
  EXPECT_EQ(0u, s_chain->count("get_output_histogram")) << "RingCT inputs only";
}

// At most 1000 outputs per call: rings of 27 request 91 outputs per input, so eleven inputs
// ask for 1001 (two calls, 1000 and 1) and rings of 33 (100 per input) ten inputs for 1000.
TEST_F(ring_members_node, outputs_are_asked_for_in_calls_of_at_most_1000)
{
  struct row
  {
    std::size_t inputs, skip, decoys;
    std::vector<std::size_t> calls;
  };
  const row rows[] = {{11, 30, 26, {1000, 1}}, {10, 45, 32, {1000}}};
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.decoys);
    const std::vector<std::size_t> picked = spendable(r.inputs, r.skip);
    ASSERT_EQ(r.inputs, picked.size());
    s_chain->clear();
    std::vector<std::size_t> answered;
    s_chain->alter("/get_outs.bin", binary_edit<outs_response>([&answered](outs_response& o) {
                     answered.push_back(o.outs.size());
                   }));
    rings_t outs;
    tools::vivero2::checked_key_set keys;
    s_wallet->get_outs(outs, picked, r.decoys, true, keys);
    EXPECT_EQ(r.calls, answered);
    ASSERT_EQ(r.inputs, outs.size());
    for (const auto& ring : outs)
      EXPECT_EQ(r.decoys + 1, ring.size());
  }
}

TEST_F(ring_members_node, a_stored_ring_is_reused)
{
  const std::vector<std::size_t> picked = spendable(1, 3);
  ASSERT_EQ(1u, picked.size());
  const rings_t first = select(picked);
  log_capture logs("wallet.vivero2:INFO");
  const rings_t again = select(picked);
  EXPECT_EQ(first, again);
  EXPECT_TRUE(logs.has("This output has a known ring, reusing (size 16)")) << logs.text();
}

// A node that reports no more spendable outputs than a run requests: every one is asked for.
// A stored ring's members count towards the run, which still holds exactly 75 entries, and
// the ring comes back as stored.
TEST_F(ring_members_node, a_stored_ring_in_a_run_that_asks_for_every_output)
{
  const std::vector<std::size_t> picked = spendable(1);
  ASSERT_EQ(1u, picked.size());
  const auto& td = transfers()[picked[0]];
  constexpr std::uint64_t every = 70;
  ASSERT_LT(td.m_global_output_index, every);
  std::vector<std::size_t> answered;
  // Per-block counts: the 70 oldest outputs, then a young block far above the wallet's own.
  s_chain->alter("/get_output_distribution.bin", binary_edit<distribution_response>([](distribution_response& r) {
                   auto& d = r.distributions[0].data.distribution;
                   std::fill(d.begin(), d.end(), 0);
                   d.front() = every;
                   d.back() = 100000;
                 }));
  s_chain->alter("/get_outs.bin", binary_edit<outs_response>([&answered](outs_response& o) {
                   answered.push_back(o.outs.size());
                 }));
  // Without the statistical check: a ring of the oldest outputs fails it.
  const rings_t first = select(picked, false);
  ASSERT_EQ(1u, first.size());
  ASSERT_EQ(fake_outputs + 1, first[0].size());
  for (const auto& m : first[0])
    EXPECT_GT(every, std::get<0>(m));
  EXPECT_EQ(indices_text(first[0]), ring_on_disk(td.m_key_image));
  log_capture logs("wallet.vivero2:INFO");
  const rings_t again = select(picked, false);
  EXPECT_EQ(first, again);
  EXPECT_TRUE(logs.has("This output has a known ring, reusing (size 16)")) << logs.text();
  EXPECT_EQ((std::vector<std::size_t>{75, 75}), answered);
}

TEST_F(ring_members_node, a_stored_ring_without_the_spent_output)
{
  const std::vector<std::size_t> picked = spendable(1, 20);
  ASSERT_EQ(1u, picked.size());
  const auto& td = transfers()[picked[0]];
  // Sixteen other spendable outputs, all in the newer 40% of the chain: with the old spent
  // output added, the ring's median still passes the sanity check, which would otherwise
  // refuse the ring at random and draw a fresh one.
  const std::uint64_t spendable_count = spendable_outputs();
  ASSERT_LT(0u, spendable_count);
  u64s stored;
  for (std::uint64_t k = 0; k < fake_outputs + 1; ++k)
    stored.push_back(spendable_count * 6 / 10 + 1 + k * (spendable_count * 3 / 10) / (fake_outputs + 1));
  ASSERT_TRUE(s_wallet->set_ring(td.m_key_image, stored, false));
  log_capture logs("wallet.vivero2:INFO");
  const rings_t outs = select(picked);
  ASSERT_EQ(1u, outs.size());
  // The spent output joins; the last stored member makes room for it.
  u64s expected(stored.begin(), stored.end() - 1);
  expected.push_back(td.m_global_output_index);
  std::sort(expected.begin(), expected.end());
  u64s got;
  for (const auto& m : outs[0])
    got.push_back(std::get<0>(m));
  EXPECT_EQ(expected, got);
  EXPECT_TRUE(logs.has("Known ring does not include the spent output, there may have been a reorg")) << logs.text();

  // One member more than the ring size is refused.
  stored.push_back(stored.back() + 1);
  ASSERT_TRUE(s_wallet->set_ring(td.m_key_image, stored, false));
  EXPECT_EQ("wallet_internal_error: An output in this transaction was previously spent on another chain with ring "
            "size 17, it cannot be spent now with ring size 16 as it is smaller: use a higher ring size",
            failure_of([&] { select(picked); }));
}

TEST_F(ring_members_node, rings_only_under_known_key_images)
{
  std::vector<std::size_t> picked = spendable(3, 5);
  ASSERT_EQ(3u, picked.size());
  auto& unknown = transfers()[picked[1]];
  auto& partial = transfers()[picked[2]];
  unknown.m_key_image_known = false;
  partial.m_key_image_partial = true;
  const rings_t outs = select(picked);
  unknown.m_key_image_known = true;
  partial.m_key_image_partial = false;
  ASSERT_EQ(3u, outs.size());
  EXPECT_EQ(indices_text(outs[0]), ring_on_disk(transfers()[picked[0]].m_key_image));
  EXPECT_EQ("none", ring_on_disk(unknown.m_key_image));
  EXPECT_EQ("none", ring_on_disk(partial.m_key_image));
}

TEST_F(ring_members_node, blackballed_outputs_stay_undrawn)
{
  const std::vector<std::size_t> picked = spendable(1, 8);
  ASSERT_EQ(1u, picked.size());
  const auto& td = transfers()[picked[0]];
  // Marks on the members of a first ring and on a wide band of the newest outputs.
  std::set<std::uint64_t> marked;
  const rings_t first = select(picked);
  for (const auto& m : first[0])
    if (std::get<0>(m) != td.m_global_output_index)
      marked.insert(std::get<0>(m));
  zazorededa::COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::request req;
  s_wallet->unset_ring(std::vector<crypto::key_image>{td.m_key_image});
  const std::uint64_t spendable_count = spendable_outputs();
  ASSERT_LT(0u, spendable_count);
  for (std::uint64_t i = spendable_count - 300; i < spendable_count; ++i)
    marked.insert(i);
  std::vector<tools::vivero2::ringdb_output> marks;
  for (const std::uint64_t i : marked)
    marks.emplace_back(0, i);
  ASSERT_TRUE(s_wallet->set_blackballed_outputs(marks, false));
  const rings_t outs = select(picked);
  ASSERT_EQ(fake_outputs + 1, outs[0].size());
  for (const auto& m : outs[0])
    EXPECT_EQ(0u, marked.count(std::get<0>(m))) << std::get<0>(m);
}

// Every spendable output but the spent one marked: once the unmarked ones are used up the
// draws take marked ones, said once, and the ring still fills.
TEST_F(ring_members_node, marked_outputs_are_drawn_when_nothing_else_is_left)
{
  const std::vector<std::size_t> picked = spendable(1, 12);
  ASSERT_EQ(1u, picked.size());
  const auto& td = transfers()[picked[0]];
  const std::uint64_t spendable_count = spendable_outputs();
  ASSERT_LT(0u, spendable_count);
  std::vector<tools::vivero2::ringdb_output> marks;
  for (std::uint64_t i = 0; i < spendable_count; ++i)
    if (i != td.m_global_output_index)
      marks.emplace_back(0, i);
  ASSERT_TRUE(s_wallet->set_blackballed_outputs(marks, false));
  log_capture logs("wallet.vivero2:INFO");
  // One attempt: without the statistical check, which could ask for another.
  const rings_t outs = select(picked, false);
  ASSERT_EQ(1u, outs.size());
  ASSERT_EQ(fake_outputs + 1, outs[0].size());
  for (const auto& m : outs[0])
    if (std::get<0>(m) != td.m_global_output_index)
    {
      EXPECT_TRUE(s_wallet->is_output_blackballed(std::make_pair(std::uint64_t{0}, std::get<0>(m)))) << std::get<0>(m);
    }
  EXPECT_EQ(1u, logs.count("Not enough output not marked as spent, we'll allow outputs marked as spent"))
    << logs.text();
  EXPECT_EQ("checked 16", store_check(outs));
}

TEST_F(ring_members_node, segregation_request_by_setting)
{
  const std::vector<std::size_t> picked = spendable(1, 10);
  ASSERT_EQ(1u, picked.size());
  auto& w = *s_wallet;
  struct row
  {
    std::uint64_t fork_height;
    bool segregate, mitigate;
    std::size_t requests;
    const char* makeup;
  };
  // The node is at 12000: a fork at 5000 lies behind it, one at 0 means none.
  const row rows[] = {
    {0, true, true, 0, "75 requested: 0 recent, 0 pre-fork, 0 post-fork, 75 full-chain"},
    {5000, false, false, 0, "75 requested: 0 recent, 0 pre-fork, 0 post-fork, 75 full-chain"},
    {5000, true, false, 1, "75 requested: 0 recent, 0 pre-fork, 0 post-fork, 75 full-chain"},
    {5000, false, true, 1, "75 requested: 0 recent, 12 pre-fork, 12 post-fork, 51 full-chain"},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.fork_height);
    SCOPED_TRACE(r.makeup);
    w.m_segregation_height = r.fork_height;
    w.m_segregate_pre_fork_outputs = r.segregate;
    w.m_key_reuse_mitigation2 = r.mitigate;
    s_chain->clear();
    log_capture logs("wallet.vivero2:INFO");
    // Without the statistical check: twelve decoys from before an early fork fail it.
    const rings_t outs = select(picked, false);
    EXPECT_EQ(r.requests, s_chain->count("get_output_distribution"));
    EXPECT_TRUE(logs.has(std::string("Fake output makeup: ") + r.makeup)) << logs.text();
    ASSERT_EQ(fake_outputs + 1, outs[0].size());
    s_wallet->unset_ring(std::vector<crypto::key_image>{transfers()[picked[0]].m_key_image});
  }
  w.m_segregation_height = 0;
  w.m_segregate_pre_fork_outputs = true;
  w.m_key_reuse_mitigation2 = true;
}

// Every failure row: the exception, its text, and no ring recorded.
TEST_F(ring_members_node, failures_record_nothing)
{
  const std::vector<std::size_t> picked = spendable(1, 12);
  ASSERT_EQ(1u, picked.size());
  const auto& td = transfers()[picked[0]];
  const crypto::key_image ki = td.m_key_image;
  const std::uint64_t real = td.m_global_output_index;
  struct row
  {
    const char* what;
    const char* path;
    node_behind_standin::alteration change;
    std::string text;
    // The condition the error line names before the class, when the row checks it.
    std::string logged = {};
  };
  const auto outs_edit = [](std::function<void(outs_response&)> e) { return binary_edit<outs_response>(e); };
  const auto distribution_edit = [](std::function<void(distribution_response&)> e) {
    return binary_edit<distribution_response>(e);
  };
  const std::vector<row> rows = {
    {"short get_outs.bin", "/get_outs.bin", outs_edit([](outs_response& r) { r.outs.pop_back(); }),
     "wallet_internal_error: daemon returned wrong response for get_outs.bin, wrong amounts count = 74, expected 75"},
    {"busy", "/get_outs.bin", outs_edit([](outs_response& r) { r.status = "BUSY"; }), "daemon_busy: "},
    {"payment required", "/get_outs.bin", outs_edit([](outs_response& r) { r.status = "PAYMENT REQUIRED"; }),
     "other: payment required"},
    {"no status", "/get_outs.bin", outs_edit([](outs_response& r) { r.status.clear(); }),
     "other: no connection to daemon"},
    {"an unreadable reply", "/get_outs.bin",
     [](std::size_t, const std::string&) {
       return boost::optional<daemon_standin::scripted_reply>(raw_reply("no portable storage"));
     },
     "other: no connection to daemon"},
    {"status not OK", "/get_outs.bin", outs_edit([](outs_response& r) { r.status = "Failed"; }), "get_outs_error: failed to get random outs, status = Failed"},
    {"real output locked", "/get_outs.bin",
     outs_edit([](outs_response& r) {
       for (auto& o : r.outs)
         o.unlocked = false;
     }),
     "wallet_internal_error: Daemon response did not include the requested real output"},
    {"real output with another key", "/get_outs.bin",
     outs_edit([](outs_response& r) {
       for (auto& o : r.outs)
         o.key = crypto::public_key{};
     }),
     "wallet_internal_error: Daemon response did not include the requested real output"},
    {"decreasing distribution", "/get_output_distribution.bin",
     distribution_edit([](distribution_response& r) {
       auto& d = r.distributions[0].data.distribution;
       // Per-block counts: one that wraps lowers the running total.
       d[d.size() / 2] = ~std::uint64_t(0) - 4;
     }),
     "get_output_distribution: failed to get output distribution, request = Daemon reports non-monotonic rct output distribution",
     "!std::is_sorted(rct_offsets.begin(), rct_offsets.end())"},
    {"ten blocks of distribution", "/get_output_distribution.bin",
     distribution_edit([](distribution_response& r) {
       auto& d = r.distributions[0].data.distribution;
       d.resize(10);
     }),
     "get_output_distribution: failed to get output distribution, request = Not enough rct outputs",
     "rct_offsets.size() <= ZAZOREDEDA_DEFAULT_TX_SPENDABLE_AGE"},
    {"too few outputs for the real one", "/get_output_distribution.bin",
     distribution_edit([real](distribution_response& r) {
       auto& d = r.distributions[0].data.distribution;
       // Per-block counts: everything in the first block, as many as the real index.
       std::fill(d.begin(), d.end(), 0);
       d[0] = real;
     }),
     "get_output_distribution: failed to get output distribution, request = Daemon reports suspicious number of rct outputs",
     "rct_offsets.back() <= max_rct_index"},
    {"no distribution", "/get_output_distribution.bin",
     distribution_edit([](distribution_response& r) { r.distributions.clear(); }),
     "get_output_distribution: failed to get output distribution, request = Could not obtain output distribution.",
     "!get_rct_distribution(rct_start_height, rct_offsets)"},
    {"real output with another commitment", "/get_outs.bin",
     outs_edit([](outs_response& r) {
       for (auto& o : r.outs)
         o.mask = rct::identity();
     }),
     "wallet_internal_error: Daemon response did not include the requested real output"},
    {"every output in the last nine blocks", "/get_output_distribution.bin",
     distribution_edit([](distribution_response& r) {
       // Per-block counts: nothing old enough to spend, plenty in the newest block.
       auto& d = r.distributions[0].data.distribution;
       std::fill(d.begin(), d.end(), 0);
       d.back() = 1000000;
     }),
     "wallet_internal_error: No rct outputs"},
    {"every decoy locked", "/get_outs.bin",
     outs_edit([](outs_response& r) {
       for (auto& o : r.outs)
         o.unlocked = o.unlocked && o.height < 200;
     }),
     "not_enough_outs_to_mix: not enough outputs to use"},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.what);
    s_chain->clear();
    s_chain->alter(r.path, r.change);
    log_capture logs("wallet.vivero2:ERROR");
    const std::string failure = failure_of([&] { select(picked); });
    EXPECT_NE(std::string::npos, failure.find(r.text)) << failure;
    if (!r.logged.empty())
    {
      EXPECT_TRUE(logs.has(r.logged + ". THROW EXCEPTION: error::get_output_distribution")) << logs.text();
    }
    EXPECT_EQ("none", ring_on_disk(ki));
  }

  // The height comes from the cache of daemon answers: once it is stale, a busy node
  // leaves the selection without one, before any output is asked for.
  s_chain->clear();
  s_chain->alter("get_info", json_rpc_edit<zazorededa::COMMAND_RPC_GET_INFO::response>(
                               [](zazorededa::COMMAND_RPC_GET_INFO::response& r) { r.status = "BUSY"; }));
  s_wallet->set_clock([] { return std::time(nullptr) + 3600; });
  log_capture logs("wallet.vivero2:ERROR");
  const std::string failure = failure_of([&] { select(picked); });
  s_wallet->set_clock({});
  EXPECT_EQ("wallet_internal_error: Failed to get height", failure);
  EXPECT_TRUE(logs.has("result. THROW EXCEPTION: error::wallet_internal_error")) << logs.text();
  EXPECT_EQ(1u, s_chain->count("get_info"));
  EXPECT_EQ(0u, s_chain->count("/get_output_distribution.bin"));
  EXPECT_EQ(0u, s_chain->count("/get_outs.bin"));
  EXPECT_EQ("none", ring_on_disk(ki));
  s_chain->clear();
}

// The fork counts of the outputs before a fork the node lies behind, altered: every
// failure with its text, nothing asked of the node's outputs, and no ring recorded.
TEST_F(ring_members_node, segregation_failures_record_nothing)
{
  const std::vector<std::size_t> picked = spendable(1, 24);
  ASSERT_EQ(1u, picked.size());
  const crypto::key_image ki = transfers()[picked[0]].m_key_image;
  auto& w = *s_wallet;
  struct row
  {
    const char* what;
    std::uint64_t fork_height;
    std::function<void(distribution_response&)> change;
    std::string text;
  };
  const auto all = [](std::function<void(zazorededa::COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::distribution&)> f) {
    return [f](distribution_response& r) {
      for (auto& d : r.distributions)
        f(d);
    };
  };
  const std::string prefix = "get_output_distribution: failed to get output distribution, request = ";
  const std::vector<row> rows = {
    {"status not OK", 5000, [](distribution_response& r) { r.status = "Failed"; }, prefix + "Failed"},
    {"busy", 5000, [](distribution_response& r) { r.status = "BUSY"; }, "daemon_busy: daemon is busy"},
    {"no distribution of amount 0", 5000, [](distribution_response& r) { r.distributions.clear(); },
     prefix + "Requested amount not found in response"},
    {"another amount only", 5000, all([](auto& d) { d.amount = 1000; }),
     prefix + "Requested amount not found in response"},
    {"starting above the fork", 5000, all([](auto& d) { d.data.start_height = 5001; }),
     prefix + "Distribution start_height too high"},
    {"ending before the fork", 5000, all([](auto& d) { d.data.distribution.resize(5000 - d.data.start_height); }),
     prefix + "Distribution size too small"},
    {"starting inside the recent blocks", 5000, all([](auto& d) { d.data.start_height = 5000 - 1296 + 1; }),
     prefix + "Bad start height"},
    {"a fork at the recent span", 1296, {}, "wallet_internal_error: Fork height too low"},
    // Shares of decoys from before (or after) a fork whose outputs no draw can reach: the
    // selection gives up after a bounded run of draws instead of looping.
    {"no output before the fork", 5000,
     all([](auto& d) { std::fill(d.data.distribution.begin(), d.data.distribution.end(), 0); }),
     "wallet_internal_error: Could not find enough usable outputs for pre-fork gamma picking after 100000 draws"},
    {"every output before the fork", 5000,
     all([](auto& d) { std::fill(d.data.distribution.begin(), d.data.distribution.end(), 1000000000); }),
     "wallet_internal_error: Could not find enough usable outputs for post-fork gamma picking after 100000 draws"},
  };
  w.m_segregate_pre_fork_outputs = false;
  w.m_key_reuse_mitigation2 = true;
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.what);
    w.m_segregation_height = r.fork_height;
    s_chain->clear();
    if (r.change)
      s_chain->alter("get_output_distribution", json_rpc_edit<distribution_response>(r.change));
    const std::string failure = failure_of([&] { select(picked); });
    EXPECT_NE(std::string::npos, failure.find(r.text)) << failure;
    EXPECT_EQ(1u, s_chain->count("get_output_distribution"));
    EXPECT_EQ(0u, s_chain->count("/get_outs.bin"));
    EXPECT_EQ("none", ring_on_disk(ki));
  }
  w.m_segregation_height = 0;
  w.m_segregate_pre_fork_outputs = true;
}

// A clear amount whose outputs before the fork the counts put at none: its pre-fork draws
// have no window, and the selection gives up rather than ask for an index past the end.
TEST_F(ring_members_node, an_empty_pre_fork_window_of_a_clear_amount_gives_up)
{
  const std::vector<std::size_t> picked = spendable(1, 28);
  ASSERT_EQ(1u, picked.size());
  auto& td = transfers()[picked[0]];
  const std::uint64_t amount = td.amount();
  auto& w = *s_wallet;
  // Taken for an output of a clear amount, with a thousand of its amount unlocked.
  td.m_rct = false;
  s_chain->alter("get_output_histogram", json_rpc_edit<histogram_response>([amount](histogram_response& r) {
                   r.histogram.clear();
                   r.histogram.push_back({});
                   r.histogram.back().amount = amount;
                   r.histogram.back().total_instances = 1000;
                   r.histogram.back().unlocked_instances = 1000;
                   r.histogram.back().recent_instances = 10;
                 }));
  s_chain->alter("get_output_distribution", json_rpc_edit<distribution_response>([amount](distribution_response& r) {
                   r.distributions.resize(1);
                   auto& d = r.distributions[0];
                   d.amount = amount;
                   d.data.start_height = 5000 - 1296;
                   d.data.distribution.assign(1298, 0);
                 }));
  w.m_segregation_height = 5000;
  w.m_segregate_pre_fork_outputs = false;
  w.m_key_reuse_mitigation2 = true;
  log_capture logs("wallet.vivero2:INFO");
  const std::string failure = failure_of([&] { select(picked, false); });
  td.m_rct = true;
  w.m_segregation_height = 0;
  w.m_segregate_pre_fork_outputs = true;
  EXPECT_EQ("wallet_internal_error: Could not find enough usable outputs for pre-fork picking after 100000 draws",
            failure);
  EXPECT_TRUE(logs.has("Fake output makeup: 25 requested: 8 recent, 4 pre-fork, 4 post-fork, 9 full-chain"))
    << logs.text();
  EXPECT_EQ(1u, s_chain->count("get_output_histogram"));
  EXPECT_EQ(0u, s_chain->count("/get_outs.bin"));
  EXPECT_EQ("none", ring_on_disk(td.m_key_image));
}

// The decoys of many rings chosen against the node, judged by the gamma model over the
// node's own distribution, with the outputs the node reports locked left out.
TEST_F(ring_members_node, decoy_ages_follow_the_gamma_model)
{
  std::uint64_t start = 0;
  u64s offsets;
  ASSERT_TRUE(s_wallet->get_rct_distribution(start, offsets));
  const std::uint64_t spendable_count = offsets[offsets.size() - 10];

  // Which outputs the node reports locked, asked of the node itself.
  std::set<std::uint64_t> locked;
  {
    http::http_simple_client client;
    client.set_server("127.0.0.1", std::to_string(s_chain->node().port()), boost::none,
                      orvik::net_utils::ssl_support_t::disabled);
    for (std::uint64_t from = 0; from < spendable_count; from += 1000)
    {
      zazorededa::COMMAND_RPC_GET_OUTPUTS_BIN::request req{};
      outs_response res{};
      for (std::uint64_t i = from; i < std::min(spendable_count, from + 1000); ++i)
        req.outputs.push_back({0, i});
      ASSERT_TRUE(orvik::net_utils::invoke_http_bin("/get_outs.bin", req, res, client, rpc_timeout));
      ASSERT_EQ(req.outputs.size(), res.outs.size());
      for (std::size_t n = 0; n < res.outs.size(); ++n)
        if (!res.outs[n].unlocked)
          locked.insert(req.outputs[n].index);
    }
  }

  // 64 spendable coinbases of the miner, in rings of 16 inputs, three times over.
  const std::vector<std::size_t> all = spendable(64);
  ASSERT_EQ(64u, all.size());
  std::vector<std::uint64_t> decoys;
  for (int round = 0; round < 3; ++round)
    for (std::size_t from = 0; from < all.size(); from += 16)
    {
      const std::vector<std::size_t> batch(all.begin() + from, all.begin() + from + 16);
      const rings_t outs = select(batch);
      std::vector<crypto::key_image> images;
      for (std::size_t n = 0; n < batch.size(); ++n)
      {
        const auto& td = transfers()[batch[n]];
        images.push_back(td.m_key_image);
        ASSERT_EQ(fake_outputs + 1, outs[n].size());
        for (const auto& m : outs[n])
          if (std::get<0>(m) != td.m_global_output_index)
            decoys.push_back(std::get<0>(m));
      }
      // Forgotten, so that the next round draws afresh.
      s_wallet->unset_ring(images);
    }
  ASSERT_EQ(3 * 64 * fake_outputs, decoys.size());

  const std::string path = s_dir->path + "/decoys.txt";
  {
    std::ofstream f(path);
    for (const std::uint64_t o : offsets)
      f << o << " ";
    f << "\n";
    for (const std::uint64_t i : locked)
      f << i << " ";
    f << "\n";
    for (const std::uint64_t i : decoys)
      f << i << " ";
    f << "\n";
  }
  const std::string verdict =
    files_test::run(std::string(TAVREL_PYTHON) + " " +
                    files_test::quote(test_paths::source("tests/functional/wallet/decoy_ages_check.py")) + " " +
                    files_test::quote(path) + " 2>&1");
  EXPECT_EQ(0u, verdict.rfind("decoys fit, uniform refused\n", 0)) << verdict;
  std::cout << verdict << std::endl;
}

TEST_F(ring_members_node, three_failed_sanity_checks)
{
  const std::vector<std::size_t> picked = spendable(1, 14);
  ASSERT_EQ(1u, picked.size());
  // The last block claims ten times the chain's outputs: every ring looks far too old.
  s_chain->alter("/get_output_distribution.bin", binary_edit<distribution_response>([](distribution_response& r) {
                   auto& d = r.distributions[0].data.distribution;
                   std::uint64_t total = 0;
                   for (const std::uint64_t c : d)
                     total += c;
                   d.back() += 10 * total;
                 }));
  log_capture logs("wallet.vivero2:INFO,verify:INFO");
  try
  {
    select(picked);
    ADD_FAILURE() << "no exception";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_NE(std::string::npos, e.to_string().find("Transaction sanity check failed")) << e.to_string();
  }
  EXPECT_EQ(1u, s_chain->count("/get_output_distribution.bin"));
  EXPECT_EQ(3u, s_chain->count("/get_outs.bin"));
  EXPECT_EQ("none", ring_on_disk(transfers()[picked[0]].m_key_image));
}

TEST_F(ring_members_node, no_decoys_and_bad_positions)
{
  const std::vector<std::size_t> picked = spendable(2, 16);
  ASSERT_EQ(2u, picked.size());
  rings_t outs;
  tools::vivero2::checked_key_set keys;
  s_wallet->get_outs(outs, picked, 0, true, keys);
  ASSERT_EQ(2u, outs.size());
  for (std::size_t n = 0; n < 2; ++n)
  {
    ASSERT_EQ(1u, outs[n].size());
    EXPECT_EQ(transfers()[picked[n]].m_global_output_index, std::get<0>(outs[n][0]));
    EXPECT_EQ(std::to_string(std::get<0>(outs[n][0])), ring_on_disk(transfers()[picked[n]].m_key_image));
  }
  EXPECT_EQ(0u, s_chain->count("/get_outs.bin"));
  try
  {
    s_wallet->get_outs(outs, {transfers().size()}, fake_outputs, true, keys);
    ADD_FAILURE() << "no exception";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_NE(std::string::npos, e.to_string().find("selected_transfers entry out of range"));
  }
}

// Twenty outputs, each spent by a planned transfer and a planned sweep (one with a fresh
// ring, the other with the ring the first one stored), with everything logged at trace
// level. A reader of those logs who also knows the chain (the output distribution) tries
// every rule that could single out the spent member of each ring; none may do better than
// chance, and every ring must still be readable from the logs as a whole. The wallet
// scans from a later height than the suite's: the suite's owns the chain's first outputs
// one per block, so its own numbers for them and the counts the picker logs equal their
// global indices, as on no real chain.
TEST_F(ring_members_node, no_log_line_singles_out_the_spent_member)
{
  constexpr std::size_t rounds = 20;
  constexpr std::uint64_t scan_start = 1000;
  const test_chain::test_account miner = spend_chain::miner();
  const std::unique_ptr<tools::vivero2> late = wallet_on(s_chain->address(), &miner.keys);
  {
    std::uint64_t received = 0;
    bool money = false;
    late->refresh(true, scan_start, received, money, false, true, scan_start + scanned_blocks);
  }
  ASSERT_TRUE(late->set_ring_database(s_dir->path + "/rings_of_the_late_wallet"));
  tools::vivero2& w = *late;
  const auto& owned = test_view::transfers(w);
  std::vector<std::size_t> pool;
  for (std::size_t i = 0; i < owned.size() && pool.size() < rounds; ++i)
    if (owned[i].m_block_height + 60 < scan_start + scanned_blocks && owned[i].is_rct())
      pool.push_back(i);
  ASSERT_EQ(rounds, pool.size());
  for (const std::size_t i : pool)
    ASSERT_NE(owned[i].m_global_output_index, i) << "the wallet's own numbers are the chain's";
  for (std::size_t i = 0; i < owned.size(); ++i)
    w.freeze(i);
  const std::string dir = s_dir->path + "/ring_logs";
  std::filesystem::create_directories(dir);
  std::uint64_t start = 0;
  u64s offsets;
  ASSERT_TRUE(w.get_rct_distribution(start, offsets));
  {
    std::ofstream f(dir + "/offsets.txt");
    for (const std::uint64_t o : offsets)
      f << o << " ";
  }
  std::map<crypto::key_image, std::uint64_t> spent_by_image;
  for (const auto& td : owned)
    spent_by_image[td.m_key_image] = td.m_global_output_index;
  const zazorededa::account_public_address elsewhere = spend_chain::miner().keys.m_account_address;
  std::ofstream truth(dir + "/truth.txt");
  std::size_t segment = 0;
  // One planning call under a trace log of every category; its rings, as the transactions
  // carry them, with the member each one spends.
  const auto plan = [&](const std::function<std::vector<tools::pending_tx>()>& f) {
    const std::string name = "segment" + std::to_string(segment++) + ".log";
    std::vector<tools::pending_tx> ptxs;
    {
      log_capture logs("*:TRACE");
      ptxs = f();
      std::ofstream(dir + "/" + name) << logs.text();
    }
    ASSERT_FALSE(ptxs.empty());
    for (const auto& ptx : ptxs)
      for (const auto& in : ptx.tx.vin)
      {
        const auto& to_key = std::get<zazorededa::txin_to_key>(in);
        ASSERT_EQ(1u, spent_by_image.count(to_key.k_image));
        truth << name << " " << spent_by_image[to_key.k_image];
        for (const std::uint64_t m : zazorededa::relative_output_offsets_to_absolute(to_key.key_offsets))
          truth << " " << m;
        truth << "\n";
      }
  };
  for (std::size_t r = 0; r < rounds; ++r)
  {
    SCOPED_TRACE(r);
    const std::size_t idx = pool[r];
    w.thaw(idx);
    const auto& td = owned[idx];
    const auto transfer = [&] {
      std::vector<zazorededa::tx_destination_entry> dsts(1);
      dsts[0].addr = elsewhere;
      dsts[0].amount = td.amount() / 4;
      return w.create_transactions_2(dsts, fake_outputs, 0, {}, td.m_subaddr_index.major, {});
    };
    const auto sweep = [&] {
      return w.create_transactions_single(td.m_key_image, elsewhere, false, 1, fake_outputs, 0, {});
    };
    // Fresh rings and stored ones, for transfers and sweeps alike.
    plan(r % 2 ? std::function<std::vector<tools::pending_tx>()>(sweep) : transfer);
    plan(r % 2 ? std::function<std::vector<tools::pending_tx>()>(transfer) : sweep);
    w.freeze(idx);
  }
  truth.close();
  for (std::size_t i = 0; i < owned.size(); ++i)
    w.thaw(i);
  const std::string verdict =
    files_test::run(std::string(TAVREL_PYTHON) + " " +
                    files_test::quote(test_paths::source("tests/wallet/ring_log_attack.py")) + " " +
                    files_test::quote(dir) + " 2>&1");
  std::cout << verdict << std::endl;
  const std::string passed = "\nno rule beats chance";
  EXPECT_TRUE(verdict.size() > passed.size() &&
              verdict.compare(verdict.size() - passed.size(), passed.size(), passed) == 0)
    << verdict;

  // The same logs with one line per ring that names its spent member alone: the reader
  // has to catch that, or its clean verdict says nothing about such lines.
  const std::string planted = s_dir->path + "/ring_logs_planted";
  std::filesystem::remove_all(planted);
  std::filesystem::copy(dir, planted);
  {
    std::ifstream rings_in(dir + "/truth.txt");
    std::string name;
    std::uint64_t spent = 0;
    for (std::string line; std::getline(rings_in, line);)
      if (std::istringstream(line) >> name >> spent)
        std::ofstream(planted + "/" + name, std::ios::app) << "wallet.spend|DEBUG|spending global output " << spent
                                                           << "\n";
  }
  const std::string caught =
    files_test::run(std::string(TAVREL_PYTHON) + " " +
                    files_test::quote(test_paths::source("tests/wallet/ring_log_attack.py")) + " " +
                    files_test::quote(planted) + " 2>&1");
  std::cout << caught << std::endl;
  EXPECT_TRUE(std::regex_search(caught, std::regex("\nnamed alone +[0-9]+  LEAK\n"))) << caught;
  EXPECT_EQ(std::string::npos, caught.find(passed)) << caught;
}

// A sweep of several transactions, whose ring fetches run side by side, asks the node for
// the RingCT distribution once, not once per transaction.
TEST_F(ring_members_node, a_sweep_of_several_transactions_asks_for_the_distribution_once)
{
  const std::vector<std::size_t> picked = spendable(6, 70);
  ASSERT_EQ(6u, picked.size());
  // Two thirds of the limit is reached at two inputs: transactions of two.
  const std::uint64_t limit =
    tools::estimate_tx_weight(true, 2, int(fake_outputs), 2, 0, true, true, true, true) * 3 / 2;
  const auto plain = orvik::net_utils::ssl_support_t::disabled;
  ASSERT_TRUE(s_wallet->init(s_chain->address(), boost::none, "", limit, true, plain));
  s_chain->clear();
  const auto ptxs = s_wallet->create_transactions_from(s_wallet->get_account().get_keys().m_account_address, false,
                                                       1, picked, {}, fake_outputs, 1, {}, false);
  const std::size_t asked = s_chain->count("/get_output_distribution.bin");
  ASSERT_TRUE(s_wallet->init(s_chain->address(), boost::none, "", 0, true, plain));
  ASSERT_EQ(3u, ptxs.size()) << "not a sweep of transactions of two inputs";
  for (const auto& ptx : ptxs)
  {
    ASSERT_EQ(2u, ptx.tx.vin.size());
    for (const auto& in : ptx.tx.vin)
      EXPECT_EQ(fake_outputs + 1, std::get<zazorededa::txin_to_key>(in).key_offsets.size());
  }
  EXPECT_EQ(1u, asked);
}

// ---------------------------------------------------------------- clear amounts

// A new chain of version 1 blocks, whose coinbases pay clear amounts, mined to the miner.
class ring_members_clear_amounts : public chain_wallet_suite
{
protected:
  static constexpr std::uint64_t mined = 100;
  static void SetUpTestSuite()
  {
    s_dir.reset(new temp_folder);
    // An empty store: the node starts its own chain under the given forks.
    const std::string empty = s_dir->path + "/empty";
    std::filesystem::create_directories(empty + "/fake");
    std::ofstream(empty + "/" + spend_chain::marker_file) << "empty\n";
    s_chain.reset(new chain_behind_standin(s_dir->path + "/node", {"--hard-forks", "1:0"}, empty));
    const test_chain::test_account miner = spend_chain::miner();
    s_chain->node().mine_blocks(mined, spend_chain::address_of(miner));
    s_wallet = wallet_on(s_chain->address(), &miner.keys);
    // The main network's fork schedule does not start with version 1 blocks.
    s_wallet->allow_mismatched_daemon_version(true);
    s_wallet->refresh(true);
    s_chain->clear();
  }
  void TearDown() override { s_chain->clear(); }

  // An unlocked clear output of the amount the wallet holds most often, and how many
  // outputs of that amount have passed their lock.
  static std::size_t common_output(std::uint64_t* unlocked = nullptr)
  {
    auto& transfers = test_view::transfers(*s_wallet);
    std::map<std::uint64_t, std::size_t> by_amount;
    for (const auto& td : transfers)
      if (!td.is_rct())
        ++by_amount[td.amount()];
    std::uint64_t amount = 0;
    std::size_t most = 0;
    for (const auto& a : by_amount)
      if (a.second > most)
      {
        most = a.second;
        amount = a.first;
      }
    if (unlocked)
    {
      *unlocked = 0;
      for (const auto& td : transfers)
        *unlocked += !td.is_rct() && td.amount() == amount && td.m_block_height + 60 < mined ? 1 : 0;
    }
    for (std::size_t i = 0; i < transfers.size(); ++i)
      if (!transfers[i].is_rct() && transfers[i].amount() == amount && transfers[i].m_block_height + 60 < mined)
        return i;
    throw std::runtime_error("no unlocked clear output");
  }
};

TEST_F(ring_members_clear_amounts, rings_of_the_same_amount_from_the_histogram)
{
  std::uint64_t unlocked = 0;
  const std::size_t idx = common_output(&unlocked);
  const auto& td = test_view::transfers(*s_wallet)[idx];
  constexpr std::size_t fakes = 3;
  // The node counts coinbases still under their lock as unlocked: the histogram is told
  // the count past the lock, as a node that tracks coinbase locks answers.
  s_chain->alter("get_output_histogram", [unlocked](std::size_t, const std::string& real) {
    const std::regex counts("\"(unlocked|recent)_instances\": ?[0-9]+");
    std::string text = std::regex_replace(real, counts, "\"$1_instances\": " + std::to_string(unlocked));
    return boost::optional<daemon_standin::scripted_reply>(passed_on("/json_rpc", text));
  });
  log_capture logs("wallet.vivero2:DEBUG");
  rings_t outs;
  tools::vivero2::checked_key_set keys;
  s_wallet->get_outs(outs, {idx}, fakes, false, keys);
  ASSERT_EQ(1u, outs.size());
  const auto& ring = outs[0];
  ASSERT_EQ(fakes + 1, ring.size());
  const rct::key clear = rct::zeroCommit(td.amount());
  std::set<std::uint64_t> distinct;
  for (const auto& m : ring)
  {
    distinct.insert(std::get<0>(m));
    EXPECT_EQ(clear, std::get<2>(m)) << "a member of another amount";
  }
  EXPECT_EQ(ring.size(), distinct.size());
  EXPECT_EQ(1u, distinct.count(td.m_global_output_index));
  EXPECT_TRUE(std::is_sorted(distinct.begin(), distinct.end()));
  EXPECT_EQ(1u, s_chain->count("get_output_histogram"));
  EXPECT_EQ(0u, s_chain->count("/get_output_distribution.bin"));
  EXPECT_EQ(0u, s_chain->count("get_output_distribution"));
  EXPECT_TRUE(logs.has(" unlocked outputs of size " + zazorededa::print_money(td.amount()))) << logs.text();
  EXPECT_TRUE(logs.has("Found " + zazorededa::print_money(td.amount()) + ": ")) << logs.text();
}

TEST_F(ring_members_clear_amounts, an_amount_missing_from_the_histogram)
{
  const std::size_t idx = common_output();
  const std::uint64_t amount = test_view::transfers(*s_wallet)[idx].amount();
  daemon_standin::scripted_reply empty;
  empty.raw_body = "{\"jsonrpc\":\"2.0\",\"id\":\"0\",\"result\":{\"status\":\"OK\",\"histogram\":[]}}";
  empty.content_type = "application/json";
  s_chain->alter("get_output_histogram", [empty](std::size_t, const std::string&) {
    return boost::optional<daemon_standin::scripted_reply>(empty);
  });
  rings_t outs;
  tools::vivero2::checked_key_set keys;
  EXPECT_EQ("wallet_internal_error: histogram reports no unlocked outputs for " + std::to_string(amount) +
              ", not even ours",
            failure_of([&] { s_wallet->get_outs(outs, {idx}, 3, false, keys); }));
  EXPECT_EQ(0u, s_chain->count("/get_outs.bin"));
}

TEST_F(ring_members_clear_amounts, histogram_failures)
{
  const std::size_t idx = common_output();
  const std::uint64_t amount = test_view::transfers(*s_wallet)[idx].amount();
  struct row
  {
    const char* what;
    std::function<void(histogram_response&)> change;
    std::string text;
  };
  const row rows[] = {
    {"status not OK", [](histogram_response& r) { r.status = "Failed"; },
     "get_histogram_error: failed to get output histogram, request = Failed"},
    {"busy", [](histogram_response& r) { r.status = "BUSY"; }, "daemon_busy: daemon is busy"},
    {"more recent than unlocked",
     [](histogram_response& r) {
       for (auto& e : r.histogram)
         e.recent_instances = e.unlocked_instances + 1;
     },
     "wallet_internal_error: histogram reports more recent outs than outs for " + std::to_string(amount)},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.what);
    s_chain->clear();
    s_chain->alter("get_output_histogram", json_rpc_edit<histogram_response>(r.change));
    rings_t outs;
    tools::vivero2::checked_key_set keys;
    EXPECT_EQ(r.text, failure_of([&] { s_wallet->get_outs(outs, {idx}, 3, false, keys); }));
    EXPECT_EQ(1u, s_chain->count("get_output_histogram"));
    EXPECT_EQ(0u, s_chain->count("/get_outs.bin"));
  }
}

} // namespace
