// The owned-output listings, frozen outputs, rings and outputs marked spent, through the
// backend over a real engine whose owned outputs are put in directly and whose ring
// database lives in the scratch folder. Columns are checked against the C library's
// printf with the same formats.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "orvik/hex.h"
#include "orvik/span.h"
#include "wallet/support/test_view.h"
#include "zurezudozaza/engine_shell_support.h"
#include "zurezudozaza/printf_text.h"
#include "zurezudozaza/lines/ring_display.h"
#include "zurezudozaza/usage_texts.h"

namespace {

using access = tools::vivero2::test_view;

using shell_test::printf_line;

template <typename T>
T filled(unsigned char byte)
{
  T value;
  std::memset(&value, byte, sizeof(value));
  return value;
}

template <typename T>
std::string hex(const T& value)
{
  return orvik::to_hex::string(orvik::as_byte_span(value));
}

struct output_commands : ::testing::Test
{
  shell_test::engine_rig rig;

  void SetUp() override { access::set_chain_height(rig.w(), 1000); }

  tools::transfer_details& receive(std::uint64_t amount, std::uint64_t height, zazorededa::subaddress_index index,
                                   unsigned char tag)
  {
    auto& ts = access::transfers(rig.w());
    ts.emplace_back();
    tools::transfer_details& td = ts.back();
    td.m_amount = amount;
    td.m_block_height = height;
    td.m_subaddr_index = index;
    td.m_key_image_known = true;
    td.m_key_image = filled<crypto::key_image>(tag);
    td.m_txid = filled<crypto::hash>(tag + 1);
    td.m_global_output_index = tag;
    td.m_rct = true;
    zazorededa::tx_out out;
    out.target = zazorededa::txout_to_key{filled<crypto::public_key>(tag + 2)};
    td.m_tx.edit([&](zazorededa::transaction_prefix& p) { p.vout.push_back(out); });
    return td;
  }
  // Four outputs: two unspent of account 0 (one of them frozen), one spent and locked at
  // address 1, one of account 1.
  void four_outputs()
  {
    receive(250000000, 10, {0, 0}, 0x10);
    receive(100000000, 995, {0, 1}, 0x20).m_spent = true;
    receive(50000000, 20, {0, 0}, 0x30).m_frozen = true;
    receive(300000000, 30, {1, 0}, 0x40);
  }
  std::string header(bool verbose = false)
  {
    const std::string extra = verbose ? printf_line("%68s%68s", "pubkey", "key image") : "\n";
    return printf_line("%21s%8s%12s%8s%16s%68s%16s%s", "amount", "spent", "unlocked", "ringct", "global index", "tx id",
                       "addr index", extra.substr(0, extra.size() - 1).c_str());
  }
  std::string row(const tools::transfer_details& td, const char* lock, const std::string& extra = "")
  {
    return printf_line("%21s%8s%12s%8s%16lu%68s%16u%s", zazorededa::print_money(td.amount()).c_str(),
                       td.m_spent ? "T" : "F", lock, "RingCT", (unsigned long)td.m_global_output_index,
                       ("<" + hex(td.m_txid) + ">").c_str(), td.m_subaddr_index.minor, extra.c_str());
  }
  const tools::transfer_details& td(std::size_t i) { return access::transfers(rig.w())[i]; }
};

TEST_F(output_commands, incoming_transfers_rows_and_filters)
{
  four_outputs();
  EXPECT_EQ(rig.run("incoming_transfers", {}),
            header() + row(td(0), "unlocked") + row(td(1), "locked") + row(td(2), "[frozen]") + "Found 3/4 transfers\n");
  EXPECT_EQ(rig.run("incoming_transfers", {"available"}),
            header() + row(td(0), "unlocked") + row(td(2), "[frozen]") + "Found 2/4 transfers\n");
  EXPECT_EQ(rig.run("incoming_transfers", {"unavailable", "index=0"}), "No incoming unavailable transfers\n");
  EXPECT_EQ(rig.run("incoming_transfers", {"unavailable", "index=0", "index=1"}),
            header() + row(td(1), "locked") + "Found 1/4 transfers\n");
  rig.shell.current_account = 1;
  EXPECT_EQ(rig.run("incoming_transfers", {"unavailable"}), "No incoming unavailable transfers\n");
  EXPECT_EQ(rig.run("incoming_transfers", {"index=5"}), "No incoming transfers\n");
  rig.shell.current_account = 0;
  EXPECT_EQ(rig.run("incoming_transfers", {"index=5"}), "No incoming transfers\n");
  EXPECT_EQ(rig.run("incoming_transfers", {"available", "index=5"}), "No incoming available transfers\n");
}

TEST_F(output_commands, incoming_transfers_verbose_key_images)
{
  receive(1000000, 10, {0, 0}, 0x10);
  receive(2000000, 10, {0, 0}, 0x20).m_key_image_known = false;
  tools::transfer_details& partial = receive(3000000, 10, {0, 0}, 0x30);
  partial.m_key_image_known = false;
  partial.m_key_image_partial = true;
  const auto verbose = [this](std::size_t i, const std::string& image) {
    return printf_line("%68s%68s", ("<" + hex(td(i).get_public_key()) + ">").c_str(), image.c_str());
  };
  const auto strip = [](std::string s) { return s.substr(0, s.size() - 1); };
  EXPECT_EQ(rig.run("incoming_transfers", {"verbose"}),
            header(true) + row(td(0), "unlocked", strip(verbose(0, hex(td(0).m_key_image)))) +
              row(td(1), "unlocked", strip(verbose(1, std::string(64, '?')))) +
              row(td(2), "unlocked", strip(verbose(2, hex(td(2).m_key_image) + "/p"))) + "Found 3/3 transfers\n");
}

TEST_F(output_commands, incoming_transfers_uses)
{
  tools::transfer_details& used = receive(1000000, 10, {0, 0}, 0x10);
  used.m_uses = {{100, crypto::null_hash}, {500, crypto::null_hash}};
  used.m_spent = true;
  used.m_spent_height = 300;
  // One use before the spend: the second height is the one highlighted.
  const auto lines = zazorededa::show_outputs_line({100, 500}, 1000, 1);
  EXPECT_EQ(rig.run("incoming_transfers", {"uses"}),
            header() + row(td(0), "unlocked", "\n    Used at heights: " + lines.first + "\n    " + lines.second) +
              "Found 1/1 transfers\n");
}

TEST_F(output_commands, background_wallets_refuse_sweeps_and_freezing)
{
  const std::string k(64, 'a');
  struct row
  {
    const char* command;
    std::vector<std::string> args;
    const char* ending;
  } rows[] = {
    {"sweep_all", {}, "cannot sweep"},        {"sweep_account", {"0"}, "cannot sweep"},
    {"sweep_below", {"1"}, "cannot sweep"},   {"sweep_single", {k}, "cannot sweep"},
    {"sweep_unmixable", {}, "cannot sweep"},  {"freeze", {k}, "cannot freeze/thaw"},
    {"thaw", {k}, "cannot freeze/thaw"},      {"frozen", {}, "cannot see frozen key images"},
  };
  for (const bool background_wallet : {false, true})
  {
    tools::vivero2::test_view::background_syncing(rig.w()) = !background_wallet;
    tools::vivero2::test_view::is_background_wallet(rig.w()) = background_wallet;
    const std::string kind = background_wallet ? "background wallet" : "background syncing wallet";
    for (const row& r : rows)
    {
      bool result = true;
      EXPECT_EQ(rig.run(r.command, r.args, &result), "Error: " + kind + " " + r.ending + "\n") << r.command;
      EXPECT_FALSE(result) << r.command;
    }
  }
  EXPECT_TRUE(rig.prompts.empty());
  tools::vivero2::test_view::is_background_wallet(rig.w()) = false;
}

TEST_F(output_commands, sweep_words_refused_before_the_daemon)
{
  const auto usage = [](const char* text) { return std::string("Error: usage: ") + text + "\n"; };
  const std::string none = "Error: No address given\n";
  struct row
  {
    const char* command;
    std::vector<std::string> args;
    std::string printed;
  } rows[] = {
    {"sweep_all", {}, none + usage(zazorededa::USAGE_SWEEP_ALL)},
    {"sweep_account", {}, usage(zazorededa::USAGE_SWEEP_ACCOUNT)},
    {"sweep_account", {"x"}, "Error: Invalid account\n"},
    {"sweep_account", {"4294967296"}, "Error: Invalid account\n"},
    {"sweep_account", {"3"}, none + usage(zazorededa::USAGE_SWEEP_ACCOUNT)},
    {"sweep_account", {"0"}, none + usage(zazorededa::USAGE_SWEEP_ALL)},
    {"sweep_below", {}, "Error: missing threshold amount\n" + usage(zazorededa::USAGE_SWEEP_BELOW)},
    {"sweep_below", {"x"}, "Error: invalid amount threshold\n"},
    {"sweep_below", {"1"}, none + usage(zazorededa::USAGE_SWEEP_BELOW)},
  };
  for (const row& r : rows)
  {
    bool result = false;
    EXPECT_EQ(rig.run(r.command, r.args, &result), r.printed) << r.command << " " << r.args.size();
    EXPECT_TRUE(result);
  }
}

TEST_F(output_commands, incoming_transfers_refusals)
{
  four_outputs();
  const std::string usage =
    "Error: usage: incoming_transfers [available|unavailable] [verbose] [uses] [index=<N1>[,<N2>[,...]]]\n";
  EXPECT_EQ(rig.run("incoming_transfers", {"available", "verbose", "uses", "index=0"}), usage);
  EXPECT_EQ(rig.run("incoming_transfers", {"verbose", "available"}), "Error: Invalid keyword: available\n" + usage);
  EXPECT_EQ(rig.run("incoming_transfers", {"index=x"}), "Error: failed to parse index: x\n");
}

// The columns of a histogram from the counts per column, drawn independently of the
// scaling: rows[y][x] is "*" while the column's height is above y.
std::string histogram(const std::map<int, int>& heights, std::uint64_t low, std::uint64_t high)
{
  std::string text = "count\n  ^\n";
  for (int y = 9; y >= 0; --y)
  {
    std::string line(50, ' ');
    for (const auto& column : heights)
      if (column.second > y)
        line[column.first] = '*';
    text += "  |" + line + "|\n";
  }
  text += "  +" + std::string(50, '-') + "+--> block height\n";
  text += "   ^" + std::string(48, ' ') + "^\n";
  text += "  " + std::to_string(low) + std::string(42, ' ') + std::to_string(high) + "\n";
  return text;
}

TEST_F(output_commands, unspent_outputs_at_one_height)
{
  receive(100000000, 10, {0, 0}, 0x10);
  receive(200000000, 10, {0, 0}, 0x20).m_frozen = true;
  receive(100000000, 10, {0, 3}, 0x30);
  receive(100000000, 11, {0, 0}, 0x40).m_spent = true;
  const std::string summary = "\nMin block height: 10\nMax block height: 10\nMin amount found: 1.00000000\n"
                              "Max amount found: 2.00000000\nTotal count: 3\n";
  EXPECT_EQ(rig.run("unspent_outputs", {}),
            "\nAmount: 1.00000000, number of keys: 2\n10 10 \n\nAmount: 2.00000000, number of keys: 1\n10 \n" +
              summary + "\nBin size: 0.02\nOutputs per *: 1\n" + histogram({{49, 3}}, 10, 10));
  EXPECT_EQ(rig.run("unspent_outputs", {"2", "2"}).substr(0, 60),
            std::string("\nAmount: 2.00000000, number of keys: 1\n10 \n\nMin block height: 10\n").substr(0, 60));
  EXPECT_EQ(rig.run("unspent_outputs", {"index=3", "1"}).substr(0, 42), "\nAmount: 1.00000000, number of keys: 1\n10 ");
  EXPECT_EQ(rig.run("unspent_outputs", {"2", "1"}), "Error: <min_amount> should be smaller than <max_amount>\n");
  EXPECT_EQ(rig.run("unspent_outputs", {"1", "x"}), "Error: amount is wrong: x\n");
  EXPECT_EQ(rig.run("unspent_outputs", {"index=1", "1", "2", "3"}),
            "Error: usage: unspent_outputs [index=<N1>[,<N2>,...]] [<min_amount> [<max_amount>]]\n");
  EXPECT_EQ(rig.run("unspent_outputs", {"3"}), "There is no unspent output in the specified address\n");
}

TEST_F(output_commands, unspent_outputs_scales_a_full_column)
{
  for (int i = 0; i < 12; ++i)
    receive(100000000, 100, {0, 0}, 0x10);
  receive(200000000, 50, {0, 0}, 0x20);
  const std::string out = rig.run("unspent_outputs", {});
  const std::string heights = "100 100 100 100 100 100 100 100 \n100 100 100 100 \n";
  EXPECT_EQ(out, "\nAmount: 1.00000000, number of keys: 12\n" + heights + "\nAmount: 2.00000000, number of keys: 1\n50 \n" +
                   "\nMin block height: 50\nMax block height: 100\nMin amount found: 1.00000000\n"
                   "Max amount found: 2.00000000\nTotal count: 13\n\nBin size: 1.02\nOutputs per *: 1.2\n" +
                   histogram({{0, 1}, {49, 10}}, 50, 100));
}

TEST_F(output_commands, freeze_thaw_and_frozen)
{
  four_outputs();
  const std::string k0 = hex(td(0).m_key_image);
  const std::string k2 = hex(td(2).m_key_image);
  const std::string stranger(64, 'e');
  EXPECT_EQ(rig.run("freeze", {}), "Error: usage: freeze <key_image>|<pubkey>\n");
  EXPECT_EQ(rig.run("thaw", {}), "Error: usage: thaw <key_image>|<pubkey>\n");
  EXPECT_EQ(rig.run("freeze", {k0.substr(1)}), "Error: failed to parse key image\n");
  EXPECT_EQ(rig.run("frozen", {"xyz"}), "Error: failed to parse key image\n");
  EXPECT_EQ(rig.run("freeze", {stranger}), "Error: Key image not found\n");
  // Not left to the console loop's log: the user reads why.
  EXPECT_EQ(rig.run("frozen", {stranger}), "Error: Key image not found\n");

  EXPECT_EQ(rig.run("freeze", {k0, "ignored"}), "");
  EXPECT_TRUE(td(0).m_frozen);
  EXPECT_EQ(rig.run("frozen", {}), "Frozen: <" + k0 + "> 2.50000000\nFrozen: <" + k2 + "> 0.50000000\n");
  EXPECT_EQ(rig.run("frozen", {k0}), "Frozen: <" + k0 + ">\n");
  EXPECT_EQ(rig.run("thaw", {k2}), "");
  EXPECT_EQ(rig.run("frozen", {k2}), "Not frozen: <" + k2 + ">\n");

  // The chain stand-in has no genesis block to check on opening.
  access::set_chain_height(rig.w(), 0);
  rig.reopen();
  access::set_chain_height(rig.w(), 1000);
  EXPECT_EQ(rig.run("frozen", {}), "Frozen: <" + k0 + "> 2.50000000\n");
  EXPECT_EQ(rig.run("thaw", {k0}), "");
  EXPECT_EQ(rig.run("frozen", {}), "");
}

struct ring_commands : output_commands
{
  std::string rings_dir;
  void SetUp() override
  {
    output_commands::SetUp();
    rings_dir = rig.dir.path + "/rings";
    ASSERT_TRUE(rig.w().set_ring_database(rings_dir));
  }
  std::string write_file(const std::string& name, const std::string& text)
  {
    const std::string path = rig.dir.path + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_F(ring_commands, inline_rings)
{
  const std::string ki(64, 'a');
  const std::string positive = "Error: invalid index: must be a strictly positive unsigned integer\n";
  struct row
  {
    std::vector<std::string> args;
    std::string printed;
  } rows[] = {
    {{ki, "relative", "5", "0"}, positive},
    {{ki, "relative", "5", "x"}, positive},
    {{ki, "relative", "5", "-1"}, positive},
    {{ki, "absolute", "5", "5"}, "Error: invalid index: indices should be in strictly ascending order\n"},
    {{ki, "relative", "18446744073709551615", "1"}, "Error: invalid index: indices wrap\n"},
    {{ki, "sideways", "1"}, "Error: Missing absolute or relative keyword\n"},
    {{ki.substr(2), "absolute", "1"}, "Error: Invalid key image\n"},
    {{ki, "absolute"}, "Error: usage: set_ring <filename> | ( <key_image> absolute|relative <index> [<index>...] )\n"},
    {{}, "Error: usage: set_ring <filename> | ( <key_image> absolute|relative <index> [<index>...] )\n"},
  };
  for (const row& r : rows)
    EXPECT_EQ(rig.run("set_ring", r.args), r.printed) << r.args.size();
  const std::string none = "Error: Key image either not spent, or spent with ring size 1\n";
  EXPECT_EQ(rig.run("print_ring", {ki}), none);

  EXPECT_EQ(rig.run("set_ring", {ki, "relative", "5", "3", "2"}), "");
  EXPECT_EQ(rig.run("print_ring", {ki}), ki + " absolute 5 8 10 \n");
  EXPECT_EQ(rig.run("set_ring", {ki, "absolute", "7", "9"}), "");
  EXPECT_EQ(rig.run("print_ring", {ki}), ki + " absolute 7 9 \n");
  EXPECT_EQ(rig.run("print_ring", {ki, ki}), "Error: usage: print_ring <key_image> | <txid>\n");
  EXPECT_EQ(rig.run("print_ring", {"x"}), "Error: Invalid key image\n");

  EXPECT_EQ(rig.run("unset_ring", {"x"}), "Error: Invalid key image or txid\n");
  EXPECT_EQ(rig.run("unset_ring", {ki}), "");
  EXPECT_EQ(rig.run("print_ring", {ki}), none);
  // One value without a ring is a transaction id: this wallet has no daemon to ask.
  const std::string lone = rig.run("unset_ring", {ki});
  EXPECT_EQ(lone.rfind("Error: ", 0), 0u) << lone;
  EXPECT_EQ(rig.run("save_known_rings", {"x"}), "Error: save_known_rings is deprecated\n");
}

TEST_F(ring_commands, ring_files)
{
  const std::string k1(64, '1');
  const std::string k2(64, '2');
  const std::string bad63 = std::string(63, '3') + " absolute 1 2";
  const std::string path = write_file("rings.txt", bad63 + "\n\n" + k1 + " absolute 4 6 9\n" + k2 + " absolute\n" + k2 +
                                                     " absolute \n" + k2 + " relative 3 1\n");
  EXPECT_EQ(rig.run("set_ring", {path}), "Error: Invalid key image: " + bad63 + "\nError: Invalid ring type, expected relative or abosolute: " +
                                           k2 + " absolute\nError: Invalid ring: " + k2 + " absolute \n");
  EXPECT_EQ(rig.run("print_ring", {k1}), k1 + " absolute 4 6 9 \n");
  EXPECT_EQ(rig.run("print_ring", {k2}), k2 + " absolute 3 4 \n");
  EXPECT_EQ(rig.run("set_ring", {rig.dir.path + "/missing"}), "Error: File doesn't exist\n");
  // Something that exists but cannot be read as a file is not taken for an empty one.
  EXPECT_EQ(rig.run("set_ring", {rig.dir.path}), "Error: Failed to open file\n");
}

TEST_F(ring_commands, outputs_marked_spent)
{
  EXPECT_EQ(rig.run("is_output_spent", {"0/42"}), "Not spent: 0/42\n");
  EXPECT_EQ(rig.run("mark_output_spent", {"0/42", "ignored"}), "");
  EXPECT_EQ(rig.run("is_output_spent", {"0/42"}), "Spent: 0/42\n");
  EXPECT_EQ(rig.run("mark_output_unspent", {"0/42"}), "");
  EXPECT_EQ(rig.run("is_output_spent", {"0/42"}), "Not spent: 0/42\n");
  EXPECT_EQ(rig.run("is_output_spent", {"0-42"}), "Error: Invalid output\n");
  EXPECT_EQ(rig.run("mark_output_unspent", {"x"}), "Error: Invalid output\n");
  EXPECT_EQ(rig.run("is_output_spent", {}), "Error: usage: is_output_spent <amount>/<offset>\n");
  EXPECT_EQ(rig.run("mark_output_spent", {rig.dir.path + "/missing"}),
            "Error: Invalid output key, and file doesn't exist\n");
  EXPECT_EQ(rig.run("mark_output_spent", {rig.dir.path}), "Error: Failed to open file\n");

  const std::string list = write_file("list", "@0\n10*3\n\n@5\n7\n");
  EXPECT_EQ(rig.run("mark_output_spent", {list, "append"}), "Error: Bad argument: append: should be \"add\"\n");
  EXPECT_EQ(rig.run("is_output_spent", {"0/10"}), "Not spent: 0/10\n");
  EXPECT_EQ(rig.run("mark_output_spent", {"9/9"}), "");
  EXPECT_EQ(rig.run("mark_output_spent", {list, "add"}), "");
  for (const char* output : {"0/10", "0/11", "0/12", "5/7", "9/9"})
    EXPECT_EQ(rig.run("is_output_spent", {output}), std::string("Spent: ") + output + "\n");
  EXPECT_EQ(rig.run("is_output_spent", {"0/13"}), "Not spent: 0/13\n");
  // Without "add" the list replaces every mark.
  EXPECT_EQ(rig.run("mark_output_spent", {write_file("one", "@1\n1\n")}), "");
  EXPECT_EQ(rig.run("is_output_spent", {"9/9"}), "Not spent: 9/9\n");
  EXPECT_EQ(rig.run("is_output_spent", {"1/1"}), "Spent: 1/1\n");

  EXPECT_EQ(rig.run("mark_output_spent", {write_file("first", "100\n")}), "Error: First line is not an amount\n");
  EXPECT_EQ(rig.run("mark_output_spent", {write_file("huge", "@0\n3\n0*18446744073709551615\n")}),
            "Error: Invalid output: 0*18446744073709551615\n");
  EXPECT_EQ(rig.run("is_output_spent", {"0/3"}), "Not spent: 0/3\n");
  EXPECT_EQ(rig.run("is_output_spent", {"1/1"}), "Spent: 1/1\n");
}

// A sign or a number past 64 bits is no output: it is refused, never read as a wrapped or
// saturated index; the scanf form's leading blank, '+' and ignored tail stay accepted.
TEST_F(ring_commands, output_words_out_of_range)
{
  struct row
  {
    const char* word;
    const char* spent;  // the answer of is_output_spent
  } rows[] = {
    {"-1/-1", "Error: Invalid output\n"},
    {"1/-1", "Error: Invalid output\n"},
    {"99999999999999999999/0", "Error: Invalid output\n"},
    {"0/18446744073709551616", "Error: Invalid output\n"},
    {"18446744073709551615/18446744073709551615", "Not spent: 18446744073709551615/18446744073709551615\n"},
    {" +7/ 8tail", "Not spent: 7/8\n"},
    {"7/", "Error: Invalid output\n"},
  };
  for (const row& r : rows)
  {
    EXPECT_EQ(rig.run("is_output_spent", {r.word}), r.spent) << r.word;
    const bool refused = std::string(r.spent).rfind("Error", 0) == 0;
    EXPECT_EQ(rig.run("mark_output_unspent", {r.word}), refused ? "Error: Invalid output\n" : "") << r.word;
  }
  EXPECT_EQ(rig.run("mark_output_spent", {"-1/-1"}), "Error: Invalid output key, and file doesn't exist\n");
  EXPECT_EQ(rig.run("is_output_spent", {"18446744073709551615/0"}), "Not spent: 18446744073709551615/0\n");
}

// Without a ring database nothing can be marked: the commands say so instead of printing
// nothing, as if it had been done.
TEST_F(output_commands, marks_without_a_ring_database_are_refused)
{
  const std::string list = rig.dir.path + "/list";
  std::ofstream(list, std::ios::binary) << "@0\n10\n";
  const std::string none = "no ring database is open\n";
  EXPECT_EQ(rig.run("mark_output_spent", {"0/42"}), "Error: Failed to mark output spent: " + none);
  EXPECT_EQ(rig.run("mark_output_spent", {list}), "Error: Failed to mark output spent: " + none);
  EXPECT_EQ(rig.run("mark_output_unspent", {"0/42"}), "Error: Failed to mark output unspent: " + none);
}

} // namespace
