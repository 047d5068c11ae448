// "show_transfers" and "export_transfers" over a real engine whose transfer records are
// put in directly: which rows each selection lists, the lock texts, and the CSV file
// (its lines, running balance, quoting, permissions and refusals).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/value_format.h"
#include "orvik/hex.h"
#include "wallet/support/test_view.h"
#include "wallet/sync/scan_support.h"
#include "zurezudozaza/engine_shell_support.h"
#include "zurezudozaza/piped_stdin.h"

namespace history_test {

using records = tools::vivero2::test_view;

crypto::hash id(int n)
{
  crypto::hash h{};
  h.data[0] = static_cast<char>(n);
  h.data[31] = static_cast<char>(0x5a);
  return h;
}

std::string hex(const crypto::hash& h)
{
  return orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(&h), sizeof(h)});
}

std::string read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned mode_of(const std::string& path)
{
  struct stat st{};
  EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
  return st.st_mode & 0777;
}

struct history : ::testing::Test
{
  shell_test::engine_rig rig;
  std::string b, c;

  void SetUp() override
  {
    tools::vivero2::test_view::set_chain_height(rig.w(), 1000);
    rig.w().add_subaddress(0, "second");
    rig.w().add_subaddress(0, "third");
    b = rig.w().get_subaddress_as_str({0, 1});
    c = rig.w().get_subaddress_as_str({0, 2});
  }
  void TearDown() override { tools::vivero2::test_view::background_syncing(rig.w()) = false; }
  // The pool step then returns at once instead of asking the (absent) daemon.
  void quiet_pool() { tools::vivero2::test_view::background_syncing(rig.w()) = true; }

  void payment(int n, std::uint64_t height, std::uint64_t amount, std::uint32_t minor = 0, bool coinbase = false,
               std::uint64_t unlock = 0)
  {
    tools::payment_details pd;
    pd.m_tx_hash = id(n);
    pd.m_amount = amount;
    pd.m_block_height = height;
    pd.m_unlock_time = unlock;
    pd.m_timestamp = 1700000000 + height;
    pd.m_coinbase = coinbase;
    pd.m_subaddr_index = {0, minor};
    records::payments(rig.w()).emplace(crypto::hash{}, pd);
  }
  tools::confirmed_transfer_details& sent(int n, std::uint64_t height, std::uint64_t in, std::uint64_t out,
                                          std::uint64_t change)
  {
    tools::confirmed_transfer_details& t = records::confirmed(rig.w())[id(n)];
    t.m_amount_in = in;
    t.m_amount_out = out;
    t.m_change = change;
    t.m_block_height = height;
    t.m_timestamp = 1700000000 + height;
    t.m_subaddr_account = 0;
    t.m_subaddr_indices = {0};
    return t;
  }
  tools::unconfirmed_transfer_details& unmined(int n, bool failed, std::uint64_t in, std::uint64_t out,
                                               std::uint64_t change)
  {
    tools::unconfirmed_transfer_details& t = records::unconfirmed(rig.w())[id(n)];
    t.m_amount_in = in;
    t.m_amount_out = out;
    t.m_change = change;
    t.m_state = failed ? tools::unconfirmed_transfer_details::failed : tools::unconfirmed_transfer_details::pending;
    t.m_timestamp = 1800000000 + n;
    t.m_subaddr_account = 0;
    t.m_subaddr_indices = {0};
    return t;
  }
  void pool(int n, std::uint64_t amount, bool double_spend)
  {
    tools::pool_payment_details p;
    p.m_pd.m_tx_hash = id(n);
    p.m_pd.m_amount = amount;
    p.m_pd.m_timestamp = 1900000000;
    p.m_pd.m_subaddr_index = {0, 1};
    p.m_double_spend_seen = double_spend;
    records::pool_payments(rig.w()).emplace(crypto::hash{}, p);
  }
  static zazorededa::tx_destination_entry to(const std::string& address, std::uint64_t amount)
  {
    zazorededa::tx_destination_entry d;
    d.address_text = address;
    d.amount = amount;
    return d;
  }

  // The standard record set: two incoming, a coinbase, two sent, one pending, one failed.
  void seed()
  {
    payment(1, 100, 150000000);
    payment(2, 995, 2000000000, 0, true, 1055);
    payment(3, 996, 70000000, 2);
    sent(4, 500, 500000000, 490000000, 190000000).m_dests = {to(b, 200000000), to(c, 100000000)};
    sent(5, 700, 100000000, 99000000, std::numeric_limits<std::uint64_t>::max()).m_dests = {to(b, 99000000)};
    unmined(6, false, 30000000, 29000000, 9000000).m_dests = {to(c, 20000000)};
    unmined(7, true, 10000000, 9000000, 0).m_dests = {to(b, 9000000)};
  }

  // The first byte of each listed transaction id, in order.
  std::string listed(const std::string& out)
  {
    std::string ids;
    for (const std::string& line : shell_test::lines_of(out))
      for (int n = 1; n < 16; ++n)
        if (line.find(" " + hex(id(n)) + " ") != std::string::npos)
          ids += std::to_string(n);
    return ids;
  }
};

TEST_F(history, selections)
{
  seed();
  quiet_pool();
  pool(8, 5, false);
  struct row
  {
    std::vector<std::string> words;
    const char* ids;
  } rows[] = {
    {{}, "1452376" "8"},
    {{"all"}, "14523768"},
    {{"in"}, "1238"},
    {{"coinbase"}, "2"},
    {{"out"}, "4576"},
    {{"pending"}, "68"},
    {{"failed"}, "7"},
    {{"pool"}, "8"},
    {{"100", "995"}, "45276" "8"},
    {{"in", "index=2"}, "3"},
    {{"out", "index=1"}, ""},
    {{"5"}, "14523768"},
    {{"500", "index=1"}, "52376" "8"},
    {{"in", "index=0,1", "output=x"}, "128"},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.words.empty() ? std::string("(none)") : r.words[0]);
    EXPECT_EQ(r.ids, listed(rig.run("show_transfers", r.words)));
  }
}

TEST_F(history, lines_of_each_kind)
{
  seed();
  const std::string out = rig.run("show_transfers", {"in", "index=0,2"});
  const auto lines = shell_test::lines_of(out);
  ASSERT_EQ(3u, lines.size()) << out;
  // The offline engine does not ask for the pool: the rows it holds, and no error.
  EXPECT_EQ(0u, lines[0].find("     100     in unlocked ")) << lines[0];
  EXPECT_NE(std::string::npos, lines[0].find(" 1.50000000 " + hex(id(1)) + " 0000000000000000     0.00000000 " +
                                             rig.w().get_subaddress_as_str({0, 0}).substr(0, 6) + ":1.50000000 0 - "))
    << lines[0];
  EXPECT_EQ(0u, lines[1].find("     995  block  55 blks ")) << lines[1];
  EXPECT_EQ(0u, lines[2].find("     996     in   6 blks ")) << lines[2];
  EXPECT_NE(std::string::npos, lines[2].find(" " + c.substr(0, 6) + ":0.70000000 2 - ")) << lines[2];

  const std::string sent = rig.run("show_transfers", {"out"});
  const auto s = shell_test::lines_of(sent);
  ASSERT_EQ(4u, s.size()) << sent;
  EXPECT_EQ(0u, s[0].find("     500    out        - ")) << s[0];
  EXPECT_NE(std::string::npos, s[0].find(" 3.00000000 " + hex(id(4)) + " 0000000000000000     0.10000000 " + b +
                                          ":2.00000000, " + c + ":1.00000000 0 - "))
    << s[0];
  // An unknown change counts as none.
  EXPECT_NE(std::string::npos, s[1].find(" 0.99000000 " + hex(id(5)))) << s[1];
  EXPECT_EQ(0u, s[2].find("  failed    out        - ")) << s[2];
  EXPECT_EQ(0u, s[3].find(" pending    out        - ")) << s[3];
  EXPECT_NE(std::string::npos, s[3].find(" 0.20000000 " + hex(id(6)) + " 0000000000000000     0.01000000 " + c +
                                          ":0.20000000 0 - "))
    << s[3];
}

TEST_F(history, pool_rows_and_notes)
{
  pool(8, 5, true);
  rig.w().set_tx_note(id(8), "from Bob");
  quiet_pool();
  const std::string out = rig.run("show_transfers", {"pool"});
  EXPECT_EQ(0u, out.find("    pool     in   locked ")) << out;
  EXPECT_NE(std::string::npos, out.find(" " + b.substr(0, 6) + ":0.00000005 1 - from Bob[Double spend seen on the "
                                                              "network: this transaction may or may not end up being "
                                                              "mined] \n"))
    << out;
}

// "show_transfer" looks only in the current account; "payments" lists every account's.
TEST_F(history, show_transfer_keeps_to_the_account_and_payments_do_not)
{
  quiet_pool();
  rig.w().add_subaddress_account("other");
  sent(8, 600, 40000000, 39000000, 0).m_subaddr_account = 1;
  tools::payment_details pd;
  pd.m_tx_hash = id(9);
  pd.m_amount = 60000000;
  pd.m_block_height = 601;
  pd.m_subaddr_index = {1, 0};
  crypto::hash pid{};
  pid.data[0] = 0x12;
  records::payments(rig.w()).emplace(pid, pd);

  for (const std::uint32_t account : {0u, 1u})
  {
    rig.shell.set_current_subaddress_account(account);
    for (const int n : {8, 9})
    {
      const std::string printed = rig.run("show_transfer", {hex(id(n))});
      if (account == 1)
        EXPECT_EQ(shell_test::lines_of(printed).at(0), n == 8 ? "Outgoing transaction found" : "Incoming transaction found");
      else
        EXPECT_EQ(printed, "Error: Transaction ID not found\n") << n;
    }
    const std::vector<std::string> listed = shell_test::lines_of(rig.run("payments", {"1200000000000000"}));
    ASSERT_EQ(listed.size(), 2u) << account;
    char line[256];
    std::snprintf(line, sizeof(line), "%68s%68s%12s%21s%16s%16s", ("<" + hex(pid) + ">").c_str(),
                  ("<" + hex(id(9)) + ">").c_str(), "601", "0.60000000", "0", "0");
    EXPECT_EQ(listed[1], line);
  }
  rig.shell.set_current_subaddress_account(0);
}

TEST_F(history, word_refusals)
{
  seed();
  struct row
  {
    std::vector<std::string> words;
    const char* out;
  } rows[] = {
    {{"abc"}, "Error: bad min_height parameter: abc\n"},
    {{"in", "1", "-2"}, "Error: bad max_height parameter: -2\n"},
    {{"index=1,,2"}, "Error: failed to parse index: \n"},
    {{"in", "index=0", "1", "2", "3"},
     "Error: usage: show_transfers [in|out|all|pending|failed|pool|coinbase] [index=<N1>[,<N2>,...]] "
     "[<min_height> [<max_height>]]\n"},
  };
  for (const row& r : rows)
    EXPECT_EQ(r.out, rig.run("show_transfers", r.words)) << r.words[0];
  EXPECT_EQ("Error: usage: export_transfers [in|out|all|pending|failed|pool|coinbase] [index=<N1>[,<N2>,...]] "
            "[<min_height> [<max_height>]] [output=<path>] [option=<with_keys>]\n",
            rig.run("export_transfers", {"1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ("Error: bad min_height parameter: x\n", rig.run("export_transfers", {"x", "output=" + rig.dir.path + "/f"}));
  EXPECT_FALSE(std::filesystem::exists(rig.dir.path + "/f"));
  // No rows: nothing printed at all.
  EXPECT_EQ("", rig.run("show_transfers", {"coinbase", "995"}));
}

// The header as the C library lays out its columns.
std::string header_line()
{
  char buffer[1024];
  std::snprintf(buffer, sizeof(buffer),
                "%8.8s,%9.9s,%8.8s,%25.25s,%20.20s,%20.20s,%64.64s,%16.16s,%14.14s,%106.106s,%20.20s,%s,%s,%s", "block",
                "direction", "unlocked", "timestamp", "amount", "running balance", "hash", "payment ID", "fee",
                "destination", "amount", "index", "note", "tx key");
  return buffer;
}
const std::string csv_header = header_line();

TEST_F(history, csv_export)
{
  seed();
  quiet_pool();
  rig.w().set_tx_note(id(4), "rent, \"May\"");
  rig.w().m_confirm_export_overwrite = false;
  const std::string path = rig.dir.path + "/h.csv";
  EXPECT_EQ("CSV exported to " + path + "\n", rig.run("export_transfers", {"in", "output=" + path}));
  EXPECT_EQ(0600u, mode_of(path));
  auto lines = shell_test::lines_of(read_file(path));
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ(csv_header, lines[0]);
  const std::string a0 = rig.w().get_subaddress_as_str({0, 0});
  auto fit = [](const std::string& s, std::size_t w) { return std::string(w > s.size() ? w - s.size() : 0, ' ') + s; };
  EXPECT_EQ(fit("100", 8) + "," + fit("in", 9) + "," + "unlocked," +
              fit(tools::get_human_readable_timestamp(1700000100), 25) + "," + fit("1.50000000", 20) + "," +
              fit("1.50000000", 20) + "," + hex(id(1)) + ",0000000000000000," + fit("0.00000000", 14) + "," +
              fit(a0, 106) + "," + fit("1.50000000", 20) + ",\"0\",,",
            lines[1]);
  EXPECT_NE(std::string::npos, lines[2].find("," + fit("21.50000000", 20) + ",")) << lines[2];
  EXPECT_NE(std::string::npos, lines[3].find("," + fit("22.20000000", 20) + ",")) << lines[3];

  // Sent rows only: the running balance goes below zero; the note is quoted, a second
  // destination gets a line of its own.
  EXPECT_EQ("CSV exported to " + path + "\n", rig.run("export_transfers", {"out", "output=" + path}));
  const std::string text = read_file(path);
  lines = shell_test::lines_of(text);
  ASSERT_EQ(6u, lines.size()) << text;
  EXPECT_NE(std::string::npos, lines[1].find("," + fit("-3.10000000", 20) + "," + hex(id(4)) + ",")) << lines[1];
  EXPECT_NE(std::string::npos, lines[1].find("," + fit(b, 106) + "," + fit("2.00000000", 20) +
                                             ",\"0\",\"rent, \"\"May\"\"\","))
    << lines[1];
  const std::string continuation = std::string(8, ' ') + "," + std::string(9, ' ') + "," + std::string(8, ' ') + "," +
                                   std::string(25, ' ') + "," + std::string(20, ' ') + "," + std::string(20, ' ') +
                                   "," + std::string(64, ' ') + "," + std::string(16, ' ') + "," +
                                   std::string(14, ' ') + "," + fit(c, 106) + "," + fit("1.00000000", 20) + ",\"\",,";
  EXPECT_EQ(continuation, lines[2]);
  EXPECT_NE(std::string::npos, lines[3].find("," + fit("-4.10000000", 20) + ",")) << lines[3];
  // Unmined rows leave the balance as it was.
  EXPECT_NE(std::string::npos, lines[4].find("  failed,      out,       -,")) << lines[4];
  EXPECT_NE(std::string::npos, lines[4].find("," + fit("-4.10000000", 20) + ",")) << lines[4];
  EXPECT_NE(std::string::npos, lines[5].find(" pending,      out,       -,")) << lines[5];

  // Nothing to list: the header alone.
  EXPECT_EQ("CSV exported to " + path + "\n", rig.run("export_transfers", {"coinbase", "995", "output=" + path}));
  EXPECT_EQ(csv_header + "\n", read_file(path));
}

TEST_F(history, csv_file_names_and_options)
{
  seed();
  quiet_pool();
  rig.w().m_confirm_export_overwrite = false;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(rig.dir.path);
  rig.shell.current_account = 0;
  // "output=" after "option=" is not looked for.
  EXPECT_EQ("CSV exported to output0.csv\n", rig.run("export_transfers", {"option=other", "output=a.csv"}));
  EXPECT_FALSE(std::filesystem::exists("a.csv"));
  const auto lines = shell_test::lines_of(read_file("output0.csv"));
  ASSERT_EQ(9u, lines.size());
  for (std::size_t i = 1; i < lines.size(); ++i)
    EXPECT_EQ(',', lines[i].back()) << lines[i];
  rig.w().add_subaddress_account("two");
  rig.w().add_subaddress_account("three");
  rig.shell.current_account = 2;
  EXPECT_EQ("CSV exported to output2.csv\n", rig.run("export_transfers", {}));
  EXPECT_EQ(1u, shell_test::lines_of(read_file("output2.csv")).size());
  std::filesystem::current_path(before);
}

TEST_F(history, csv_overwrites_and_refusals)
{
  seed();
  quiet_pool();
  const std::string path = rig.dir.path + "/old.csv";
  {
    std::ofstream(path) << "old content\n";
  }
  ::chmod(path.c_str(), 0644);
  {
    // Declined, or no answer at all: the file stays as it was.
    for (const char* answer : {"n\n", ""})
    {
      piped_stdin in(answer);
      const std::string out = rig.run("export_transfers", {"output=" + path});
      EXPECT_EQ("File " + path + " already exists. Are you sure to overwrite it?  (Y/Yes/N/No): ", out);
      EXPECT_EQ("old content\n", read_file(path));
    }
  }
  {
    piped_stdin in("y\n");
    const std::string out = rig.run("export_transfers", {"output=" + path});
    EXPECT_NE(std::string::npos, out.find("CSV exported to " + path + "\n")) << out;
    // Owner-only, also where the old file was readable by others.
    EXPECT_EQ(0600u, mode_of(path));
    EXPECT_EQ(csv_header, shell_test::lines_of(read_file(path)).at(0));
  }

  // A keys file is never replaced, whether or not the question is on.
  const std::string keys = rig.path + ".keys";
  const std::string keys_before = read_file(keys);
  ASSERT_FALSE(keys_before.empty());
  for (const bool confirm : {true, false})
  {
    rig.w().m_confirm_export_overwrite = confirm;
    EXPECT_EQ("Error: File " + keys + " likely stores wallet private keys! Use a different file name.\n",
              rig.run("export_transfers", {"output=" + keys, "option=with_keys"}));
    EXPECT_EQ(keys_before, read_file(keys));
  }
  EXPECT_TRUE(rig.prompts.empty());
  // A new name ending in ".keys" is no one's keys file yet.
  EXPECT_EQ("CSV exported to " + rig.dir.path + "/new.keys\n",
            rig.run("export_transfers", {"output=" + rig.dir.path + "/new.keys"}));

  // With the question off an existing file is replaced without asking.
  EXPECT_EQ("CSV exported to " + path + "\n", rig.run("export_transfers", {"out", "output=" + path}));

  // A file that cannot be written: the failure, and no success line.
  const std::string nowhere = rig.dir.path + "/missing/dir/x.csv";
  EXPECT_EQ("Error: failed to save file " + nowhere + "\n", rig.run("export_transfers", {"output=" + nowhere}));
  EXPECT_FALSE(std::filesystem::exists(nowhere));
}

TEST_F(history, csv_keys_need_the_password)
{
  seed();
  quiet_pool();
  rig.w().m_confirm_export_overwrite = false;
  const std::string path = rig.dir.path + "/k.csv";
  rig.passwords = {"wrong"};
  EXPECT_EQ("Error: invalid password\n", rig.run("export_transfers", {"output=" + path, "option=with_keys"}));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ("", rig.run("export_transfers", {"output=" + path, "option=with_keys"}));  // no password at all
  EXPECT_FALSE(std::filesystem::exists(path));
  ASSERT_EQ(2u, rig.prompts.size());
  EXPECT_EQ("Wallet password", rig.prompts[0]);
  // The key of transaction 4 only; every other row ends with an empty key field.
  crypto::secret_key key;
  for (int i = 0; i < 32; ++i)
    reinterpret_cast<std::uint8_t*>(&key)[i] = std::uint8_t(0xc0 + i % 16);
  tools::vivero2::test_view::tx_keys(rig.w())[id(4)] = key;
  std::string key_hex;
  for (int i = 0; i < 2; ++i)
    key_hex += "c0c1c2c3c4c5c6c7c8c9cacbcccdcecf";
  rig.passwords = {"pw"};
  EXPECT_EQ("CSV exported to " + path + "\n", rig.run("export_transfers", {"output=" + path, "option=with_keys"}));
  int keyed = 0;
  for (const std::string& line : shell_test::lines_of(read_file(path)))
  {
    if (line.find("," + hex(id(4)) + ",") != std::string::npos)
    {
      EXPECT_EQ("," + key_hex, line.substr(line.size() - 65)) << line;
      ++keyed;
    }
    else if (line.find(hex(id(1))) != std::string::npos || line.find(hex(id(6))) != std::string::npos)
    {
      EXPECT_EQ(',', line.back()) << line;
    }
  }
  EXPECT_EQ(1, keyed);
  // Without the option the column stays empty.
  EXPECT_EQ(std::string::npos, (rig.run("export_transfers", {"output=" + path}), read_file(path)).find(key_hex));
  // No password question without keys, or when the wallet never asks.
  rig.w().m_ask_password = tools::vivero2::prompt_never;
  EXPECT_EQ("CSV exported to " + path + "\n", rig.run("export_transfers", {"output=" + path, "option=with_keys"}));
  EXPECT_EQ(3u, rig.prompts.size());
}

// Run alone with the fsync fault shim preloaded, which kills the writer before the file
// step TAVREL_KILL_AT_CALL names.
struct history_crash : history
{
};

TEST_F(history_crash, an_export_killed_before_any_file_step_leaves_the_old_file_or_the_new)
{
  ASSERT_NE(::dlsym(RTLD_DEFAULT, "tavrel_fsync_shim_loaded"), nullptr)
    << "the fsync fault shim is not preloaded (run through ctest)";
  seed();
  quiet_pool();
  rig.w().m_confirm_export_overwrite = false;
  const std::string path = rig.dir.path + "/killed.csv";
  ASSERT_EQ("CSV exported to " + path + "\n", rig.run("export_transfers", {"output=" + path}));
  const std::string whole = read_file(path);
  const std::string old_content = "an older export\n";
  bool finished = false;
  int step = 1;
  for (; step < 50 && !finished; ++step)
  {
    SCOPED_TRACE("killed before file step " + std::to_string(step));
    std::ofstream(path, std::ios::trunc) << old_content;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
      ::setenv("TAVREL_KILL_AT_CALL", std::to_string(step).c_str(), 1);
      testing::internal::CaptureStdout();
      rig.backend.run_command("export_transfers", {"output=" + path});
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ASSERT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << "status " << status;
    const std::string now = read_file(path);
    EXPECT_TRUE(now == old_content || now == whole) << now;
    if (finished)
    {
      EXPECT_EQ(whole, now);
    }
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(step, 3) << "an export has more file steps than that";
}

} // namespace history_test
