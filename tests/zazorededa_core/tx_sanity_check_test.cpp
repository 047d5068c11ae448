// The ring sanity check: its thresholds at their edges, its log lines, and the form that
// gathers the indices from a serialised transaction.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "log_capture.h"
#include "tx_samples.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_core/tx_sanity_check.h"

namespace {

using u64s = std::vector<std::uint64_t>;

std::set<std::uint64_t> range_set(std::uint64_t first, std::uint64_t count)
{
  std::set<std::uint64_t> s;
  for (std::uint64_t i = 0; i < count; ++i)
    s.insert(first + i);
  return s;
}

struct gathered_case
{
  const char* what;
  std::set<std::uint64_t> indices;
  std::size_t n_indices;
  std::uint64_t available;
  bool expected;
  // A fragment of the one "verify" line expected, or empty for none at all.
  std::string line;
};

TEST(tx_sanity_check, gathered_indices_at_their_edges)
{
  const std::vector<gathered_case> cases = {
    {"ten members pass unjudged", {0}, 10, 1000000, true, "verify|DEBUG|n_indices is only 10, not checking"},
    {"eleven members are judged", {0}, 11, 1000000, false,
     "verify|ERROR|amount of unique indices is too low (amount of rct indices is 1, out of total 11indices."},
    {"9999 outputs pass silently", {0}, 20, 9999, true, ""},
    {"10000 outputs are judged", {0}, 20, 10000, false, "amount of unique indices is too low"},
    {"16 of 20 distinct pass", range_set(9000, 16), 20, 10000, true, ""},
    {"15 of 20 distinct fail", range_set(9000, 15), 20, 10000, false,
     "verify|ERROR|amount of unique indices is too low (amount of rct indices is 15, out of total 20indices."},
    // 20 distinct, middle pair 6009 and 6010: median 6009.
    {"median equal to six tenths passes", range_set(6000, 20), 20, 10015, true, ""},
    {"median still equal at 10016", range_set(6000, 20), 20, 10016, true, ""},
    {"median one below six tenths fails", range_set(6000, 20), 20, 10017, false,
     "verify|ERROR|median offset index is too low (median is 6009 out of total 10017offsets). Transactions "
     "should contain a higher fraction of recent outputs."},
    // 11 distinct, median 6005 and exactly (available * 6) / 10 with the product first.
    {"odd count: the middle value", range_set(6000, 11), 11, 10009, true, ""},
    {"odd count: one more output fails", range_set(6000, 11), 11, 10010, false, "median is 6005 out of total 10010"},
    // The product is taken before the division: 10009 * 6 / 10 = 6005, not 1000 * 6.
    {"product before division", range_set(5995, 11), 11, 10009, false, "median is 6000 out of total 10009"},
  };
  for (const gathered_case& c : cases)
  {
    SCOPED_TRACE(c.what);
    log_capture logs("verify:DEBUG");
    EXPECT_EQ(c.expected, zazorededa::tx_sanity_check(c.indices, c.n_indices, c.available));
    std::vector<std::string> verify_lines;
    for (const std::string& l : logs.lines())
      if (l.rfind("verify|", 0) == 0)
        verify_lines.push_back(l);
    if (c.line.empty())
      EXPECT_TRUE(verify_lines.empty()) << logs.text();
    else
    {
      ASSERT_EQ(1u, verify_lines.size()) << logs.text();
      EXPECT_NE(std::string::npos, verify_lines[0].find(c.line)) << verify_lines[0];
    }
  }
}

TEST(tx_sanity_check, even_count_takes_the_rounded_down_mean)
{
  struct even_case
  {
    std::uint64_t low_middle, high_middle, available;
    bool expected;
    std::string line;
  };
  // Ten distinct indices among 11 members; the two middle ones decide.
  const std::vector<even_case> cases = {
    {10003, 10005, 16674, true, ""},                                       // median 10004, threshold 10004
    {10003, 10005, 16675, false, "median is 10004 out of total 16675offsets"}, // threshold 10005
    {10003, 10004, 16672, true, ""},                                       // median 10003, threshold 10003
    {10003, 10004, 16674, false, "median is 10003 out of total 16674offsets"}, // not 10004 rounded up
  };
  for (const even_case& c : cases)
  {
    SCOPED_TRACE(c.available);
    const std::set<std::uint64_t> indices = {1, 2, 3, 4, c.low_middle, c.high_middle, 20000, 20001, 20002, 20003};
    log_capture logs("verify:DEBUG");
    EXPECT_EQ(c.expected, zazorededa::tx_sanity_check(indices, 11, c.available));
    if (!c.line.empty())
    {
      EXPECT_TRUE(logs.has(c.line)) << logs.text();
    }
  }
}

zazorededa::blobdata blob_of(const zazorededa::transaction& tx) { return zazorededa::tx_to_blob(tx); }

// A RingCT transaction whose inputs carry the given relative offsets.
zazorededa::transaction rct_tx(const std::vector<u64s>& rings)
{
  zazorededa::transaction tx = tx_samples::v2_tx(rings.size(), 2, rct::rct_type::clsag);
  for (std::size_t i = 0; i < rings.size(); ++i)
    std::get<zazorededa::txin_to_key>(tx.vin[i]).key_offsets = rings[i];
  tx_samples::shape_signature(tx);
  return tx;
}

TEST(tx_sanity_check, serialised_transactions)
{
  // Six members per ring, relative offsets: first 20000, then steps of 1.
  const u64s recent = {20000, 1, 1, 1, 1, 1};
  const u64s old = {100, 1, 1, 1, 1, 1};
  zazorededa::transaction coinbase;
  coinbase.version = 2;
  coinbase.vin.push_back(zazorededa::txin_gen{5});
  coinbase.vout.push_back(tx_samples::key_output(0));
  coinbase.rct_signatures.type = rct::rct_type::null;
  zazorededa::transaction public_amounts = tx_samples::v1_tx(5000, {1000});
  std::get<zazorededa::txin_to_key>(public_amounts.vin[0]).key_offsets = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  tx_samples::shape_v1_signatures(public_amounts);

  struct blob_case
  {
    const char* what;
    zazorededa::blobdata blob;
    std::uint64_t available;
    bool expected;
    std::string line;
  };
  const std::vector<blob_case> cases = {
    {"not a transaction", "\x02\x01garbage", 30000, false, "verify|ERROR|Failed to parse transaction"},
    {"coinbase", blob_of(coinbase), 30000, false, "verify|ERROR|Transaction is coinbase"},
    // One ring of twelve identical members: 1 distinct, but the amount is not 0.
    {"public amounts gather nothing", blob_of(public_amounts), 30000, true,
     "verify|DEBUG|n_indices is only 0, not checking"},
    {"two recent rings", blob_of(rct_tx({recent, {20010, 1, 1, 1, 1, 1}})), 30000, true, ""},
    // Offsets are relative: the absolute members of the second ring repeat the first's.
    {"the same members twice", blob_of(rct_tx({recent, recent})), 30000, false,
     "amount of unique indices is too low (amount of rct indices is 6, out of total 12indices."},
    {"old members", blob_of(rct_tx({old, {110, 1, 1, 1, 1, 1}})), 30000, false,
     "median offset index is too low (median is 107 out of total 30000offsets)"},
    {"a young chain", blob_of(rct_tx({old, {110, 1, 1, 1, 1, 1}})), 9999, true, ""},
  };
  for (const blob_case& c : cases)
  {
    SCOPED_TRACE(c.what);
    log_capture logs("verify:DEBUG");
    EXPECT_EQ(c.expected, zazorededa::tx_sanity_check(c.blob, c.available));
    if (c.line.empty())
      EXPECT_FALSE(logs.has("verify|")) << logs.text();
    else
      EXPECT_TRUE(logs.has(c.line)) << logs.text();
  }
}

} // namespace
