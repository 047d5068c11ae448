// The spend path's bytes for known generator states: a wallet of the spendable chain's miner
// plans payments of one, two and sixteen inputs and a sweep of several transactions, with
// rings drawn afresh and with rings stored, against the real test node. Each row's ring
// members (global indices) and the hash of each transaction's bytes are held to the table
// in tests/data/wallet/pinned_spends.txt, so a change that draws one random value in
// another order, or one more or one fewer, fails here, and a move of code that does not
// passes unchanged.
//
// TAVREL_WRITE_PINNED_SPENDS=<file> writes the table there instead, and fails the case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/hash.h"
#include "known_random_state.h"
#include "log_capture.h"
#include "orvik/hex.h"
#include "spend_chain_node.h"
#include "support/files_support.h"
#include "support/refresh_support.h"
#include "test_paths.h"
#include "wallet/spend/tx_size_estimate.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace pinned_spends_cases {

namespace
{
using namespace refresh_test;

constexpr std::size_t fake_outputs = 15;
// Coinbases unlock after 60 blocks: 140 scanned blocks give 80 spendable outputs.
constexpr std::uint64_t scanned_blocks = 140;
const orvik::net_utils::ssl_support_t plain = orvik::net_utils::ssl_support_t::disabled;

// One transaction as the table holds it: each ring's members, then the hash of its bytes.
std::string pinned_text_of(const zazorededa::transaction& tx)
{
  std::ostringstream out;
  for (const zazorededa::txin_v& in : tx.vin)
  {
    const auto* key_in = std::get_if<zazorededa::txin_to_key>(&in);
    if (!key_in)
      throw std::runtime_error("an input without a ring");
    out << "  ring";
    for (const std::uint64_t index : zazorededa::relative_output_offsets_to_absolute(key_in->key_offsets))
      out << " " << index;
    out << "\n";
  }
  const std::string blob = zazorededa::tx_to_blob(tx);
  crypto::hash h;
  crypto::cn_fast_hash(blob.data(), blob.size(), h);
  out << "  bytes " << blob.size() << " " << hex_of(h) << "\n";
  return out.str();
}

class pinned_spends : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    s_dir = std::make_unique<temp_folder>();
    s_node = std::make_unique<spend_chain::node>(spend_chain::fixture_folder(), s_dir->path + "/node");
    const test_chain::test_account miner = spend_chain::miner();
    s_wallet = wallet_on(s_node->address(), &miner.keys);
    // Only the inputs a payment needs: no second input is added to make change useful.
    s_wallet->m_min_output_value = 1;
    s_wallet->m_min_output_count = 1000;
    std::uint64_t received = 0;
    bool money = false;
    s_wallet->refresh(true, 0, received, money, false, true, scanned_blocks);
    // A clock that stands still: the daemon answers the wallet keeps never go stale in
    // the middle of a row, so no row asks the node (and signs a request) more than another.
    const std::time_t frozen = std::time(nullptr);
    s_wallet->set_clock([frozen] { return frozen; });
  }
  static void TearDownTestSuite()
  {
    s_wallet.reset();
    s_node.reset();
    s_dir.reset();
  }

  static auto& transfers() { return test_view::transfers(*s_wallet); }
  // Spendable coinbases of the miner, oldest first.
  static std::vector<std::size_t> spendable()
  {
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < transfers().size(); ++i)
      if (transfers()[i].m_block_height + 60 < scanned_blocks && transfers()[i].is_rct())
        all.push_back(i);
    return all;
  }
  static std::uint64_t largest_spendable()
  {
    std::uint64_t largest = 0;
    for (const std::size_t i : spendable())
      largest = std::max(largest, transfers()[i].amount());
    return largest;
  }
  static zazorededa::tx_destination_entry to_recipient(std::uint64_t amount)
  {
    zazorededa::tx_destination_entry d;
    d.amount = amount;
    d.addr = spend_chain::recipient().keys.m_account_address;
    return d;
  }

  static std::unique_ptr<temp_folder> s_dir;
  static std::unique_ptr<spend_chain::node> s_node;
  static std::unique_ptr<tools::vivero2> s_wallet;
};
std::unique_ptr<temp_folder> pinned_spends::s_dir;
std::unique_ptr<spend_chain::node> pinned_spends::s_node;
std::unique_ptr<tools::vivero2> pinned_spends::s_wallet;

TEST_F(pinned_spends, rings_and_bytes_are_those_of_the_table)
{
  const std::vector<std::size_t> swept = [] {
    std::vector<std::size_t> all = spendable();
    all.resize(std::min<std::size_t>(all.size(), 6));
    return all;
  }();
  ASSERT_EQ(6u, swept.size());
  const std::uint64_t largest = largest_spendable();
  // Limits whose two thirds are reached at two inputs: sweeps in transactions of two.
  const std::uint64_t two_input_limit =
    tools::estimate_tx_weight(true, 2, int(fake_outputs), 2, 0, true, true, true, true) * 3 / 2;

  struct row
  {
    const char* name;
    std::uint8_t salt;
    bool stored_rings;
    // A payment of this amount, or, when 0, the sweep of swept.
    std::uint64_t amount;
    std::size_t inputs;
  };
  const row rows[] = {
    {"one input, rings drawn afresh", 31, false, largest / 2, 1},
    {"one input, rings stored", 31, true, largest / 2, 1},
    {"two inputs, rings drawn afresh", 32, false, largest + 1, 2},
    {"two inputs, rings stored", 32, true, largest + 1, 2},
    {"sixteen inputs, rings drawn afresh", 33, false, 15 * largest + 1, 16},
    {"sixteen inputs, rings stored", 33, true, 15 * largest + 1, 16},
    {"a sweep of several transactions, rings drawn afresh", 34, false, 0, 6},
    {"a sweep of several transactions, rings stored", 34, true, 0, 6},
  };

  std::string table;
  std::size_t folder = 0;
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.name);
    const bool sweep = r.amount == 0;
    ASSERT_TRUE(s_wallet->init(s_node->address(), boost::none, "", sweep ? two_input_limit : 0, true, plain));
    ASSERT_TRUE(s_wallet->set_ring_database(r.stored_rings ? s_dir->path + "/rings_" + std::to_string(folder++) : ""));
    const test_random::known_state_scope known(r.salt);
    const auto plan = [&] {
      known.restart();
      return sweep ? s_wallet->create_transactions_from(spend_chain::recipient().keys.m_account_address, false, 1,
                                                        swept, {}, fake_outputs, 1, {}, false)
                   : s_wallet->create_transactions_2({to_recipient(r.amount)}, fake_outputs, 1, {}, 0, {}, {});
    };
    // Once before: what the wallet fetches and keeps the first time it has for the row's
    // own plan, and with a ring database the rings of these inputs are stored by it.
    plan();
    std::vector<tools::pending_tx> ptxs;
    {
      log_capture logs("wallet.vivero2:INFO");
      ptxs = plan();
      EXPECT_EQ(r.stored_rings, logs.has("This output has a known ring, reusing (size 16)")) << logs.text();
    }
    std::size_t inputs = 0;
    table += "row " + std::string(r.name) + "\n";
    for (std::size_t n = 0; n < ptxs.size(); ++n)
    {
      inputs += ptxs[n].tx.vin.size();
      table += " tx " + std::to_string(n) + "\n" + pinned_text_of(ptxs[n].tx);
    }
    EXPECT_EQ(r.inputs, inputs);
    if (sweep)
    {
      EXPECT_EQ(3u, ptxs.size()) << "not a sweep of transactions of two inputs";
    }
  }
  ASSERT_TRUE(s_wallet->set_ring_database(""));
  ASSERT_TRUE(s_wallet->init(s_node->address(), boost::none, "", 0, true, plain));

  if (const char* write_to = std::getenv("TAVREL_WRITE_PINNED_SPENDS"))
  {
    std::ofstream(write_to) << table;
    FAIL() << "the table was written to " << write_to << ", not checked";
  }
  std::ifstream in(test_paths::source("tests/data/wallet/pinned_spends.txt"));
  ASSERT_TRUE(in.good()) << "no pinned table";
  std::stringstream pinned;
  pinned << in.rdbuf();
  // Line by line: the first line that differs names the row and the ring it is in.
  std::istringstream want(pinned.str()), got(table);
  std::string want_line, got_line, at;
  std::size_t line = 0;
  while (std::getline(want, want_line))
  {
    ++line;
    if (want_line.rfind("row ", 0) == 0)
      at = want_line;
    ASSERT_TRUE(std::getline(got, got_line)) << "the plans end before line " << line << " (" << at << ")";
    ASSERT_EQ(want_line, got_line) << "line " << line << " of " << at;
  }
  EXPECT_FALSE(std::getline(got, got_line)) << "the plans go on past the table: " << got_line;
}

} // namespace
} // namespace pinned_spends_cases
