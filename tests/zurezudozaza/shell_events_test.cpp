// The lines the shell prints for the engine's events, byte for byte; colours through a
// pseudo-terminal in a fresh copy of this program (the colour test is made once per
// process and only at a terminal).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "fake_backend.h"
#include "orvik/input_line_buffer.h"
#include "piped_stdin.h"
#include "support/log_capture.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_extra.h"
#include "zurezudozaza/simple_wallet.h"

namespace {

using zazorededa::simple_wallet;

const char* const TXID_HEX = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

crypto::hash txid()
{
  crypto::hash h;
  for (int i = 0; i < 32; ++i)
    h.data[i] = char((i % 16) * 0x11);
  return h;
}

zazorededa::transaction plain_tx()
{
  zazorededa::transaction tx;
  tx.version = 2;
  tx.vin.push_back(zazorededa::txin_to_key{});
  return tx;
}

zazorededa::transaction coinbase_tx()
{
  zazorededa::transaction tx;
  tx.version = 2;
  zazorededa::txin_gen gen;
  gen.height = 7;
  tx.vin.push_back(gen);
  return tx;
}

crypto::public_key key_with_first_byte(std::uint8_t b)
{
  crypto::public_key k{};
  k.data[0] = char(b);
  return k;
}

// Transaction public key, then the nonce (if any).
void put_extra(zazorededa::transaction& tx, const crypto::public_key* tx_key, const std::string* nonce)
{
  if (tx_key)
  {
    ASSERT_TRUE(zazorededa::add_tx_pub_key_to_extra(tx, *tx_key));
  }
  if (nonce)
  {
    ASSERT_TRUE(zazorededa::add_extra_nonce_to_tx_extra(tx.extra, *nonce));
  }
}

std::string encrypted_nonce(std::uint8_t fill)
{
  crypto::hash8 id;
  std::memset(id.data, fill, sizeof(id.data));
  std::string nonce;
  zazorededa::set_encrypted_payment_id_to_tx_extra_nonce(nonce, id);
  return nonce;
}

std::string unencrypted_nonce()
{
  crypto::hash id;
  std::memset(id.data, 0x42, sizeof(id.data));
  std::string nonce;
  zazorededa::set_payment_id_to_tx_extra_nonce(nonce, id);
  return nonce;
}

struct events_fixture : testing::Test
{
  void SetUp() override
  {
    zazorededa::set_default_decimal_point(8);
    auto backend = std::make_unique<test_shell::fake_backend>();
    backend->daemon_height = 100;
    fake = backend.get();
    shell = std::make_unique<simple_wallet>(std::move(backend));
    shell->set_stdout_terminal_for_test(true);
  }
  void TearDown() override { shell->close_wallet(); }

  template <typename F>
  std::string printed(F f)
  {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }

  test_shell::fake_backend* fake = nullptr;
  std::unique_ptr<simple_wallet> shell;
};

const std::string RECEIVED_LINE = std::string("\rHeight 5, txid <") + TXID_HEX + ">, 0.01234567, idx 0/0\n";

TEST_F(events_fixture, receipt_line_then_forced_progress_line)
{
  const std::string out = printed([&] { shell->on_money_received(5, txid(), plain_tx(), 1234567, 0, {0, 0}, false, 0); });
  EXPECT_EQ(out, RECEIVED_LINE + "Height 5 / 100\r");
  EXPECT_EQ(fake->height_queries.load(), 1);
}

TEST_F(events_fixture, receipt_lines_by_case)
{
  struct row
  {
    const char* name;
    std::uint64_t height;
    std::uint64_t amount, burnt;
    zazorededa::subaddress_index index;
    bool change;
    std::uint64_t unlock_time;
    bool coinbase;
    bool with_key;
    int nonce; // 0 none, 1 encrypted non-zero, 2 encrypted to zeros, 3 unencrypted
    const char* expected_after_txid;
    const char* notes;
  };
  const std::string enc_note = "NOTE: this transaction uses an encrypted payment ID: consider using subaddresses instead\n";
  const std::string plain_warning =
    "WARNING: this transaction uses an unencrypted payment ID: these are obsolete and ignored. Use subaddresses instead.\n";
  const std::string locked_note = std::string("NOTE: This transaction is locked, see details with: show_transfer ") +
                                  TXID_HEX + "\n";
  const row rows[] = {
    {"burnt part", 5, 300000000, 100000000, {3, 7}, false, 0, false, false, 0,
     "2.00000000 (3.00000000 yet 1.00000000 was burnt), idx 3/7", ""},
    {"below the note height", 1649999, 1, 0, {0, 1}, false, 0, false, true, 1, "0.00000001, idx 0/1", ""},
    {"encrypted id at the note height", 1650000, 1, 0, {0, 1}, false, 0, false, true, 1, "0.00000001, idx 0/1",
     "enc"},
    {"change never gets a note", 1650000, 1, 0, {0, 0}, true, 0, false, true, 1, "0.00000001, idx 0/0", ""},
    {"encrypted id that decrypts to zeros", 1650000, 1, 0, {0, 0}, false, 0, false, true, 2,
     "0.00000001, idx 0/0", ""},
    {"nonce without a transaction key", 1650000, 1, 0, {0, 0}, false, 0, false, false, 1, "0.00000001, idx 0/0",
     ""},
    {"unencrypted id", 1650001, 1, 0, {0, 0}, false, 0, false, true, 3, "0.00000001, idx 0/0", "plain"},
    {"unencrypted id without a key", 1650001, 1, 0, {0, 0}, false, 0, false, false, 3, "0.00000001, idx 0/0", ""},
    {"locked ordinary transfer", 9, 1, 0, {0, 0}, false, 70, false, false, 0, "0.00000001, idx 0/0", "locked"},
    {"locked coinbase says nothing", 9, 1, 0, {0, 0}, false, 70, true, false, 0, "0.00000001, idx 0/0", ""},
  };
  // The fake device XORs with the key's first byte: 0x5a over 0x5a gives zeros.
  const crypto::public_key tx_key = key_with_first_byte(0x5a);
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.name);
    zazorededa::transaction tx = r.coinbase ? coinbase_tx() : plain_tx();
    std::string nonce;
    if (r.nonce == 1)
      nonce = encrypted_nonce(0x01);
    else if (r.nonce == 2)
      nonce = encrypted_nonce(0x5a);
    else if (r.nonce == 3)
      nonce = unencrypted_nonce();
    put_extra(tx, r.with_key ? &tx_key : nullptr, r.nonce ? &nonce : nullptr);
    const std::string out = printed(
      [&] { shell->on_money_received(r.height, txid(), tx, r.amount, r.burnt, r.index, r.change, r.unlock_time); });
    std::string expected = "\rHeight " + std::to_string(r.height) + ", txid <" + TXID_HEX + ">, " +
                           r.expected_after_txid + "\n";
    const std::string notes = r.notes;
    if (notes == "enc")
      expected += enc_note;
    else if (notes == "plain")
      expected += plain_warning;
    else if (notes == "locked")
      expected += locked_note;
    const std::string progress = "Height " + std::to_string(r.height) + " / ";
    ASSERT_GE(out.size(), expected.size());
    EXPECT_EQ(out.substr(0, expected.size()), expected);
    EXPECT_EQ(out.substr(expected.size(), progress.size()), progress);
  }
}

TEST_F(events_fixture, spend_line)
{
  const std::string out =
    printed([&] { shell->on_money_spent(12, txid(), plain_tx(), 250000000, plain_tx(), {1, 2}); });
  EXPECT_EQ(out, std::string("\rHeight 12, txid <") + TXID_HEX + ">, spent 2.50000000, idx 1/2\nHeight 12 / 100\r");
}

TEST_F(events_fixture, silent_events)
{
  const std::string out = printed([&] {
    shell->on_unconfirmed_money_received(3, txid(), plain_tx(), 5, {0, 0});
    shell->on_skip_transaction(3, txid(), plain_tx());
  });
  EXPECT_EQ(out, "");
}

TEST_F(events_fixture, new_block_updates_the_progress_line)
{
  EXPECT_EQ(printed([&] { shell->on_new_block(7, zazorededa::block{}); }), "Height 7 / 100\r");
  // Unforced lines come at most every 20 ms: a burst prints far fewer than it asks.
  const std::string burst = printed([&] {
    for (int i = 0; i < 2000; ++i)
      shell->on_new_block(8, zazorededa::block{});
  });
  std::size_t lines = 0;
  for (std::size_t p = burst.find("Height 8 / 100\r"); p != std::string::npos; p = burst.find("Height 8", p + 1))
    ++lines;
  EXPECT_LT(lines, 200u);
  // Below the known daemon height within 30 s: the daemon is not asked again.
  EXPECT_EQ(fake->height_queries.load(), 1);
}

TEST_F(events_fixture, progress_catching_up_asks_the_daemon_again)
{
  printed([&] { shell->on_new_block(7, zazorededa::block{}); });
  printed([&] { shell->on_new_block(100, zazorededa::block{}); });
  EXPECT_EQ(fake->height_queries.load(), 2);
}

TEST_F(events_fixture, unreadable_daemon_height_keeps_the_old_height_and_only_logs)
{
  log_capture log("wallet.zurezudozaza:ERROR");
  fake->daemon_height_error = "no connection to daemon";
  const std::string out = printed([&] { shell->on_new_block(7, zazorededa::block{}); });
  EXPECT_EQ(out, "Height 7 / 7\r");
  EXPECT_TRUE(log.has("wallet.zurezudozaza|ERROR|Failed to get current blockchain height: no connection to daemon"))
    << log.text();
}

// No progress line during the automatic refresh (the prompt is redrawn instead; none before
// the loop runs), nor into a file, where a carriage return would leave it in front of the
// next line; the daemon is not asked for a height nobody sees. Into a file the event lines
// are plain lines: nothing there to start over.
TEST_F(events_fixture, no_progress_line_in_an_automatic_refresh_or_when_not_a_terminal)
{
  const std::string spent_line = std::string("Height 12, txid <") + TXID_HEX + ">, spent 2.50000000, idx 1/2\n";
  const struct
  {
    const char* name;
    void (*set)(simple_wallet&);
    const char* line_start;
  } cases[] = {
    {"automatic refresh", [](simple_wallet& s) { s.set_auto_refresh_running(true); }, "\r"},
    {"not a terminal", [](simple_wallet& s) { s.set_stdout_terminal_for_test(false); }, ""},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    TearDown(); // a fresh shell for each case
    SetUp();
    c.set(*shell);
    EXPECT_EQ(printed([&] { shell->on_new_block(7, zazorededa::block{}); }), "");
    EXPECT_EQ(printed([&] { shell->on_money_received(5, txid(), plain_tx(), 1234567, 0, {0, 0}, false, 0); }),
              c.line_start + RECEIVED_LINE.substr(1));
    EXPECT_EQ(printed([&] { shell->on_money_spent(12, txid(), plain_tx(), 250000000, plain_tx(), {1, 2}); }),
              c.line_start + spent_line);
    EXPECT_EQ(fake->height_queries.load(), 0);
  }
}

TEST_F(events_fixture, locked_console_prints_no_chain_events_but_device_requests_still_show)
{
  shell->set_locked_for_test(true);
  const std::string out = printed([&] {
    shell->on_new_block(7, zazorededa::block{});
    shell->on_money_received(5, txid(), plain_tx(), 1, 0, {0, 0}, false, 0);
    shell->on_money_spent(5, txid(), plain_tx(), 1, plain_tx(), {0, 0});
    shell->on_device_button_request(3);
  });
  EXPECT_EQ(out, "Device requires attention\n");
  EXPECT_EQ(fake->height_queries.load(), 0);
}

TEST_F(events_fixture, passphrase_at_end_of_input_is_entered_on_the_device)
{
  piped_stdin in("");
  bool on_device = true;
  boost::optional<orvik::wipeable_string> got;
  const std::string out = printed([&] { got = shell->on_device_passphrase_request(on_device); });
  EXPECT_FALSE(got);
  EXPECT_TRUE(on_device);
  EXPECT_NE(out.find("Device asks for passphrase. Do you want to enter the passphrase on device (Y) (or on the host (N))?"),
            std::string::npos);
  EXPECT_NE(out.find("Please enter the device passphrase on the device\n"), std::string::npos);
}

TEST_F(events_fixture, passphrase_on_the_host)
{
  piped_stdin in("n\nopen sesame\n");
  bool on_device = true;
  boost::optional<orvik::wipeable_string> got;
  printed([&] { got = shell->on_device_passphrase_request(on_device); });
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(got->data(), got->size()), "open sesame");
  EXPECT_FALSE(on_device);
}

TEST_F(events_fixture, passphrase_asked_on_the_host_straight_away)
{
  piped_stdin in("pass\n");
  bool on_device = false;
  boost::optional<orvik::wipeable_string> got;
  printed([&] { got = shell->on_device_passphrase_request(on_device); });
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(got->data(), got->size()), "pass");
}

// Standard input on a terminal whose user types Ctrl-D, for the scope.
struct ctrl_d_terminal_stdin
{
  ctrl_d_terminal_stdin() : saved(::dup(STDIN_FILENO))
  {
    EXPECT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, nullptr));
    // Raw before the byte arrives, so it reaches the reader as Ctrl-D itself.
    struct termios raw;
    EXPECT_EQ(0, ::tcgetattr(slave, &raw));
    ::cfmakeraw(&raw);
    EXPECT_EQ(0, ::tcsetattr(slave, TCSANOW, &raw));
    EXPECT_EQ(1, ::write(master, "\x04", 1));
    ::dup2(slave, STDIN_FILENO);
  }
  ~ctrl_d_terminal_stdin()
  {
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(slave);
    ::close(master);
    orvik::standard_input_lines().forget();
    std::clearerr(stdin);
    std::cin.clear();
  }
  int saved;
  int master = -1;
  int slave = -1;
};

TEST_F(events_fixture, device_entries_that_cannot_be_read_throw)
{
  log_capture log("wallet.zurezudozaza:ERROR");
  {
    ctrl_d_terminal_stdin in;
    try
    {
      printed([&] { shell->on_device_pin_request(); });
      ADD_FAILURE() << "no exception";
    }
    catch (const tools::error::password_entry_failed& e)
    {
      testing::internal::GetCapturedStdout();
      EXPECT_STREQ(e.what(), "Failed to read device PIN");
    }
  }
  EXPECT_TRUE(log.has("wallet.zurezudozaza|ERROR|!pwd_container. THROW EXCEPTION: tools::error::password_entry_failed"))
    << log.text();
  {
    ctrl_d_terminal_stdin in;
    bool on_device = false;
    try
    {
      printed([&] { shell->on_device_passphrase_request(on_device); });
      ADD_FAILURE() << "no exception";
    }
    catch (const tools::error::password_entry_failed& e)
    {
      testing::internal::GetCapturedStdout();
      EXPECT_STREQ(e.what(), "Failed to read device passphrase");
    }
  }
  {
    piped_stdin in("1234\n");
    const auto pin = shell->on_device_pin_request();
    ASSERT_TRUE(pin);
    EXPECT_EQ(std::string(pin->data(), pin->size()), "1234");
  }
}

// ---------------------------------------------------------------- colours

const char* const CHILD_ENV = "TAVREL_EVENTS_COLOUR_CHILD";

// Runs in a fresh copy of this program whose standard output is a terminal.
TEST(DISABLED_events_colour_child, print)
{
  ASSERT_NE(std::getenv(CHILD_ENV), nullptr) << "started only by events_colour.lines_in_their_colours";
  zazorededa::set_default_decimal_point(8);
  auto backend = std::make_unique<test_shell::fake_backend>();
  simple_wallet shell(std::move(backend));
  shell.set_auto_refresh_running(true); // no progress line between the event lines
  std::cout << "<<<" << std::flush;
  zazorededa::transaction tx = plain_tx();
  const std::string nonce = unencrypted_nonce();
  const crypto::public_key key = key_with_first_byte(1);
  put_extra(tx, &key, &nonce);
  shell.on_money_received(1650000, txid(), tx, 1, 0, {0, 0}, false, 0);
  shell.on_money_spent(2, txid(), tx, 1, tx, {0, 0});
  shell.on_device_button_request(0);
  std::cout << ">>>" << std::flush;
  shell.close_wallet();
}

TEST(events_colour, lines_in_their_colours)
{
  int master = -1;
  int slave = -1;
  ASSERT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, nullptr));
  struct termios raw;
  ASSERT_EQ(0, ::tcgetattr(slave, &raw));
  ::cfmakeraw(&raw);
  ASSERT_EQ(0, ::tcsetattr(slave, TCSANOW, &raw));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0)
  {
    ::close(master);
    ::dup2(slave, STDOUT_FILENO);
    ::close(slave);
    ::setenv(CHILD_ENV, "1", 1);
    ::unsetenv("NO_COLOR");
    const char* argv[] = {"/proc/self/exe", "--gtest_filter=DISABLED_events_colour_child.print",
                          "--gtest_also_run_disabled_tests", nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(slave);
  std::string out;
  char buf[4096];
  for (;;)
  {
    const ssize_t n = ::read(master, buf, sizeof(buf));
    if (n <= 0)
      break; // EIO once the child is gone
    out.append(buf, std::size_t(n));
  }
  ::close(master);
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  const std::size_t from = out.find("<<<");
  const std::size_t to = out.find(">>>");
  ASSERT_NE(from, std::string::npos) << out;
  ASSERT_NE(to, std::string::npos) << out;
  const std::string got = out.substr(from + 3, to - from - 3);
  const std::string id = TXID_HEX;
  const std::string expected =
    "\033[0;32m\rHeight 1650000, txid <" + id + ">, 0.00000001, idx 0/0\033[0m\n" +
    "\033[0;31mWARNING: this transaction uses an unencrypted payment ID: these are obsolete and ignored. Use "
    "subaddresses instead.\033[0m\n" +
    "\033[0;35m\rHeight 2, txid <" + id + ">, spent 0.00000001, idx 0/0\033[0m\n" +
    "\033[0;37mDevice requires attention\033[0m\n";
  EXPECT_EQ(got, expected);
}

} // namespace
