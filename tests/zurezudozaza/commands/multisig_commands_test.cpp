// The multisig commands' main routines on a real engine: the console form against the
// form the message store runs, and the disabled notice of both.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_output.h"
#include "support/log_capture.h"
#include "test_paths.h"
#include "zurezudozaza/engine_shell_support.h"

namespace {

const std::vector<std::string> DISABLED_LINES = {
  "Error: Multisig is disabled.",
  "Error: Multisig is an experimental feature and may have bugs. Things that could go wrong include: funds sent to "
  "a multisig wallet can't be spent at all, can only be spent with the participation of a malicious group member, "
  "or can be stolen by a malicious group member.",
  "Error: You can enable it with:",
  "Error:   set enable-multisig-experimental 1",
};

const char* const SEND_LINE = "Send this multisig info to all other participants, then use make_multisig <threshold> "
                              "<info1> [<info2>...] with others' multisig info";

// The model's reading of a key-exchange text: its round and private key lines (the
// signing key of a round-1 text is fresh each time).
std::vector<std::string> model_reading(const std::string& text)
{
  std::vector<std::string> read = test_support::command_output_lines(
    std::string(TAVREL_PYTHON) + " " + test_paths::source("tests/multisig/multisig_model.py") + " kex_read " + text);
  read.erase(std::remove_if(read.begin(), read.end(), [](const std::string& l) { return l.rfind("key ", 0) == 0 || l.rfind("signer ", 0) == 0; }),
             read.end());
  return read;
}

// A fresh wallet with multisig on and an active 2/3 store.
struct multisig_rig : shell_test::engine_rig
{
  multisig_rig()
  {
    w().m_enable_multisig = true;
    w().get_message_store().init(w().get_multisig_wallet_state(), "alice", "BM-alice", 3, 2);
  }

  template <typename F> std::string captured(F f, bool& result)
  {
    testing::internal::CaptureStdout();
    result = f();
    return testing::internal::GetCapturedStdout();
  }
};

TEST(multisig_commands, disabled_notice_from_handler_and_main_routine)
{
  shell_test::engine_rig rig;
  const std::vector<std::string> commands = {"prepare_multisig",     "make_multisig",  "exchange_multisig_keys",
                                             "export_multisig_info", "import_multisig_info", "sign_multisig",
                                             "submit_multisig",      "export_raw_multisig_tx"};
  for (const std::string& name : commands)
  {
    bool result = true;
    const std::string out = rig.run(name, {"x"}, &result);
    EXPECT_FALSE(result) << name;
    EXPECT_EQ(shell_test::lines_of(out), DISABLED_LINES) << name;
  }
  // The routines the message store runs test the setting themselves.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(rig.backend.prepare_multisig_main({}, true));
  EXPECT_FALSE(rig.backend.export_multisig_main({"MMS"}, true));
  EXPECT_FALSE(rig.backend.sign_multisig_main({"x"}, true));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(shell_test::lines_of(out).size(), 3 * DISABLED_LINES.size());
  EXPECT_TRUE(rig.backend.engine()->get_message_store().get_all_messages().empty());
  EXPECT_TRUE(rig.prompts.empty());
}

// The round-1 text holds the blinded private view key: on the console it is shown but
// never logged; run by the store it is only queued, once for each other signer.
TEST(multisig_commands, round_one_text_shown_on_the_console_and_only_queued_by_the_store)
{
  multisig_rig rig;
  log_capture logs("*:TRACE");
  // Signed afresh each time: compared by what the model reads from it.
  const std::string made = rig.w().get_multisig_first_kex_msg();
  const std::vector<std::string> expected = model_reading(made);
  ASSERT_EQ(expected.size(), 2u);
  ASSERT_EQ(expected[0], "round 1");

  bool result = false;
  rig.passwords.push_back("pw");
  std::string out = rig.captured([&] { return rig.backend.prepare_multisig_main({}, false); }, result);
  EXPECT_TRUE(result);
  std::vector<std::string> printed = shell_test::lines_of(out);
  ASSERT_EQ(printed.size(), 3u) << out;
  EXPECT_EQ(printed[0].size(), 189u);
  EXPECT_EQ(model_reading(printed[0]), expected);
  EXPECT_EQ(printed[1], SEND_LINE);
  EXPECT_TRUE(rig.w().get_message_store().get_all_messages().empty());

  rig.passwords.push_back("pw");
  out = rig.captured([&] { return rig.backend.prepare_multisig_main({}, true); }, result);
  EXPECT_TRUE(result);
  const std::vector<std::string> by_store = shell_test::lines_of(out);
  ASSERT_EQ(by_store.size(), 2u) << out;
  EXPECT_EQ(by_store[0], SEND_LINE);
  EXPECT_EQ(out.find("MultisigxV2R1"), std::string::npos);
  const std::vector<mms::message>& queued = rig.w().get_message_store().get_all_messages();
  ASSERT_EQ(queued.size(), 2u);
  for (std::uint32_t i = 0; i < 2; ++i)
  {
    EXPECT_EQ(queued[i].type, mms::message_type::key_set);
    EXPECT_EQ(queued[i].direction, mms::message_direction::out);
    EXPECT_EQ(queued[i].signer_index, i + 1);
    EXPECT_EQ(queued[i].content, queued[0].content);
  }
  EXPECT_EQ(model_reading(queued[0].content), expected);
  const std::string logged = logs.text();
  EXPECT_EQ(logged.find(queued[0].content.substr(13)), std::string::npos);
  EXPECT_EQ(logged.find(printed[0].substr(13)), std::string::npos);
}

TEST(multisig_commands, refusals_before_the_password)
{
  multisig_rig rig;
  struct row
  {
    std::string command;
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<row> rows = {
    {"make_multisig", {"2"}, "Error: usage: make_multisig <threshold> <string1> [<string>...]"},
    {"make_multisig", {"+x", "m"}, "Error: Invalid threshold"},
    {"exchange_multisig_keys", {}, "Error: This wallet is not multisig"},
    {"exchange_multisig_keys", {"force-update-use-with-caution"}, "Error: This wallet is not multisig"},
    {"export_multisig_info", {"f"}, "Error: This wallet is not multisig"},
    {"import_multisig_info", {}, "Error: This wallet is not multisig"},
    {"sign_multisig", {}, "Error: This is not a multisig wallet"},
    {"submit_multisig", {"f"}, "Error: This is not a multisig wallet"},
    {"export_raw_multisig_tx", {"f", "g"}, "Error: This is not a multisig wallet"},
  };
  for (const row& r : rows)
  {
    bool result = false;
    const std::string out = rig.run(r.command, r.args, &result);
    EXPECT_TRUE(result) << r.command;
    EXPECT_EQ(shell_test::lines_of(out), std::vector<std::string>{r.line}) << r.command;
  }
  EXPECT_TRUE(rig.prompts.empty());
  // A wrong password ends make_multisig with both lines; the wallet stays a normal one.
  rig.passwords.push_back("wrong");
  bool result = true;
  const std::string out = rig.captured([&] { return rig.backend.make_multisig_main({"2", "m"}, true); }, result);
  EXPECT_FALSE(result);
  EXPECT_EQ(shell_test::lines_of(out),
            (std::vector<std::string>{"Error: invalid password", "Error: Your original password was incorrect."}));
  EXPECT_FALSE(rig.w().multisig());
}

} // namespace
