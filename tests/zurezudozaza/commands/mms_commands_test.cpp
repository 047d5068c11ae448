// The mms command over a real engine: the number words, the choice of "mms next", the
// message details and export, the signer and set subcommands, and the idle thread's poll
// for new messages on a virtual clock against the Bitmessage stand-in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "engine_shell_support.h"
#include "piped_stdin.h"
#include "test_paths.h"
#include "wallet/message_store/bitmessage_standin_process.h"
#include "wallet/message_store/message_store_support.h"
#include "wallet/support/test_view.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "multisig/multisig_rounds.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/simple_wallet.h"

namespace mms_command_cases {
namespace {

using mms::message_direction;
using mms::message_state;
using mms::message_type;
using zazorededa::wallet_backend;

// ---------------------------------------------------------------- number words

struct number_case
{
  const char* text;
  std::uint32_t lower, upper;
  bool result;
  std::uint32_t stored; // 77 when untouched
};

TEST(mms_number_words, convert_and_bound_as_the_table_says)
{
  const number_case cases[] = {
    {"5", 1, 10, true, 5},
    {"+5", 1, 10, true, 5},
    {"0", 1, 3, false, 0},
    {"4", 1, 3, false, 4},
    {"4294967295", 0, 0xffffffffu, true, 0xffffffffu},
    {"0004", 1, 16, true, 4},
    // a sign would wrap around: "-4294967295" is not 1
    {"-4294967295", 1, 3, false, 77},
    {"-1", 0, 0xffffffffu, false, 77},
    {"-0", 0, 3, false, 77},
    {"4294967296", 0, 0xffffffffu, false, 77},
    {"99999999999999999999", 0, 0xffffffffu, false, 77},
    {"", 0, 3, false, 77},
    {"+", 0, 3, false, 77},
    {"++1", 0, 3, false, 77},
    {"1a", 0, 3, false, 77},
    {" 1", 0, 3, false, 77},
    {"1 ", 0, 3, false, 77},
    {"0x1", 0, 3, false, 77},
  };
  for (const number_case& c : cases)
  {
    std::uint32_t n = 77;
    EXPECT_EQ(wallet_backend::get_number_from_arg(c.text, n, c.lower, c.upper), c.result) << '"' << c.text << '"';
    EXPECT_EQ(n, c.stored) << '"' << c.text << '"';
  }
}

// ---------------------------------------------------------------- commands on one engine

const bitmessage_test::account me_account{"me:me-pw", "BM-me"};

struct mms_commands : testing::Test
{
  static shell_test::engine_rig* rig;
  static std::string saved_cwd;

  static void SetUpTestSuite()
  {
    rig = new shell_test::engine_rig();
    rig->w().m_enable_multisig = true;
    char buf[4096];
    saved_cwd = ::getcwd(buf, sizeof(buf)) ? buf : "";
    // "mms export" writes into the current directory.
    EXPECT_EQ(0, ::chdir(rig->dir.path.c_str()));
  }
  static void TearDownTestSuite()
  {
    EXPECT_EQ(0, ::chdir(saved_cwd.c_str()));
    delete rig;
    rig = nullptr;
  }

  mms::message_store& store() { return rig->w().get_message_store(); }
  mms::multisig_wallet_state state() { return rig->w().get_multisig_wallet_state(); }
  std::string mms(const std::vector<std::string>& words, bool* result = nullptr)
  {
    return rig->run("mms", words, result);
  }
  std::string mms_answering(const std::vector<std::string>& words, const std::string& answers)
  {
    piped_stdin input(answers);
    return mms(words);
  }
  // A fresh 2-of-3 store whose signers are complete.
  void complete_group()
  {
    store().init(state(), "me", me_account.address, 3, 2);
    store().set_signer(state(), 1, std::string("bob"), std::string("BM-bob"), mms_test::random_address());
    store().set_signer(state(), 2, std::string("carol"), std::string("BM-carol"), mms_test::random_address());
  }
};
shell_test::engine_rig* mms_commands::rig = nullptr;
std::string mms_commands::saved_cwd;

TEST_F(mms_commands, disabled_multisig_prints_four_lines_and_refuses)
{
  rig->w().m_enable_multisig = false;
  bool result = true;
  const std::string out = mms({"info"}, &result);
  rig->w().m_enable_multisig = true;
  EXPECT_FALSE(result);
  EXPECT_EQ(out,
            "Error: Multisig is disabled.\n"
            "Error: Multisig is an experimental feature and may have bugs. Things that could go wrong include: funds "
            "sent to a multisig wallet can't be spent at all, can only be spent with the participation of a malicious "
            "group member, or can be stolen by a malicious group member.\n"
            "Error: You can enable it with:\n"
            "Error:   set enable-multisig-experimental 1\n");
}

TEST_F(mms_commands, init_counts_and_usage)
{
  const char* const refused = "Error: Error in the number of required signers and/or authorized signers\n";
  store().init(state(), "x", "BM-x", 2, 2); // active: re-init asks first
  for (const char* counts : {"2/1", "0/3", "2/17", "2/3/4", "2", "/3", "2/", "-1/3", "2/+3x"})
    EXPECT_EQ(mms_answering({"init", counts, "me", "BM-me"}, "y\n"),
              std::string("The MMS is already initialized. Re-initialize by deleting all signer info and messages? "
                          "(Y/Yes/N/No): ") + refused)
      << counts;
  const std::string usage =
    "Error: usage: mms init <required_signers>/<authorized_signers> <own_label> <own_transport_address>\n";
  EXPECT_EQ(mms({"init", "2/3", "me"}), usage);
  EXPECT_EQ(mms({"init", "2/3", "me", "BM-me", "more"}), usage);
  mms_answering({"init", "16/16", "me", "BM-me"}, "y\n");
  EXPECT_EQ(store().get_num_authorized_signers(), 16u);
  EXPECT_EQ(store().get_num_required_signers(), 16u);
  // Declined: nothing changes.
  mms_answering({"init", "2/3", "me", "BM-me"}, "n\n");
  EXPECT_EQ(store().get_num_authorized_signers(), 16u);
  mms_answering({"init", "2/3", "me", "BM-me"}, "y\n");
  EXPECT_EQ(mms({"info"}), "The MMS is active for 2/3 multisig.\n");
  EXPECT_EQ(mms({}), "The MMS is active for 2/3 multisig.\n");
}

TEST_F(mms_commands, subcommand_words_and_signers)
{
  complete_group();
  EXPECT_EQ(mms({"Init"}), "Error: Invalid MMS subcommand\n");
  EXPECT_EQ(mms({"LIST"}), "Error: Invalid MMS subcommand\n");
  for (const char* number : {"0", "4", "-1", "x"})
    EXPECT_EQ(mms({"signer", number, "dave"}), std::string("Error: Invalid signer number ") + number + "\n");
  const std::string usage = "Error: mms signer [<number> <label> [<transport_address> [<pellar_address>]]]\n";
  EXPECT_EQ(mms({"signer", "2"}), usage);
  EXPECT_EQ(mms({"signer", "2", "a", "b", "c", "d"}), usage);
  const zazorededa::account_public_address before = store().get_signer(1).pellar_address;
  EXPECT_EQ(mms({"signer", "2", "robert", "BM-robert"}), "");
  EXPECT_EQ(store().get_signer(1).label, "robert");
  EXPECT_EQ(store().get_signer(1).transport_address, "BM-robert");
  EXPECT_EQ(store().get_signer(1).pellar_address.m_spend_public_key, before.m_spend_public_key);
  EXPECT_EQ(mms({"signer", "3", "c", "BM-c", "not-an-address"}), "Error: Invalid Pellar address\n");
  // Once a message is stored the addresses stay.
  store().add_message(state(), 1, message_type::note, message_direction::out, "hi");
  const std::string other =
    zazorededa::get_account_address_as_str(zazorededa::MAINNET, false, mms_test::random_address());
  EXPECT_EQ(mms({"signer", "3", "c", "BM-c", other}),
            "Error: Wallet state does not allow changing Pellar addresses anymore\n");
  EXPECT_EQ(store().get_signer(2).label, "carol");

  const std::vector<std::string> lines = shell_test::lines_of(mms({"signer"}));
  ASSERT_EQ(lines.size(), 2u + 3u * 3u);
  EXPECT_EQ(lines[0], " # Label                Transport Address");
  EXPECT_EQ(lines[1], "   Auto-Config Token    TVRL Address");
  EXPECT_EQ(lines[2], " 1 me                   BM-me");
  EXPECT_EQ(lines[3], "                        " + zazorededa::get_account_address_as_str(
                                                     zazorededa::MAINNET, false, state().address));
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5], " 2 robert               BM-robert");
}

TEST_F(mms_commands, signers_not_set_show_so)
{
  store().init(state(), "", "", 2, 2);
  const std::vector<std::string> lines = shell_test::lines_of(mms({"signer"}));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[2], " 1 <not set>            <not set>");
  EXPECT_EQ(lines[5], " 2 <not set>            <not set>");
  EXPECT_EQ(lines[6], "                        <not set>");
}

TEST_F(mms_commands, inactive_store)
{
  // A store made inactive again: a fresh engine would cost a key derivation.
  mms_answering({"init", "2/2", "me", "BM-me"}, "y\n");
  mms::store_contents off = mms::message_store_test_access::contents(store());
  off.active = false;
  mms::message_store_test_access::fill(store(), off);
  EXPECT_EQ(mms({}), "The MMS is not active.\n");
  EXPECT_EQ(mms({"info"}), "Error: The MMS is not active. Activate using the \"mms init\" command\n");
  EXPECT_EQ(mms({"list"}), "Error: The MMS is not active. Activate using the \"mms init\" command\n");
  mms_answering({"init", "2/2", "me", "BM-me"}, "");
  EXPECT_TRUE(store().get_active());
}

TEST_F(mms_commands, set_auto_send)
{
  complete_group();
  struct set_case
  {
    std::vector<std::string> words;
    const char* out;
    bool auto_send_after;
  };
  const set_case cases[] = {
    {{"set"}, "Error: Usage: mms set <option_name> [<option_value>]\n", false},
    {{"set", "auto-send", "1", "2"}, "Error: Usage: mms set <option_name> [<option_value>]\n", false},
    {{"set", "autosend"}, "Error: Unknown option\n", false},
    {{"set", "auto-send"}, "Auto-send is off\n", false},
    {{"set", "auto-send", "maybe"}, "Error: Wrong option value\n", false},
    {{"set", "auto-send", "TRUE"}, "", true},
    {{"set", "auto-send"}, "Auto-send is on\n", true},
    {{"set", "auto-send", "0"}, "", false},
    {{"set", "auto-send", "yes"}, "", true},
    {{"set", "auto-send", "false"}, "", false},
  };
  for (const set_case& c : cases)
  {
    EXPECT_EQ(mms(c.words), c.out) << c.words.size();
    EXPECT_EQ(store().get_auto_send(), c.auto_send_after);
  }
}

TEST_F(mms_commands, show_delete_and_ids)
{
  complete_group();
  const std::size_t key_set_at =
    store().add_message(state(), 1, message_type::key_set, message_direction::in, "round one text");
  const std::uint32_t key_set_id = store().get_all_messages()[key_set_at].id;
  const std::uint32_t tx_id =
    store().get_all_messages()[store().add_message(state(), 2, message_type::partially_signed_tx,
                                                   message_direction::in, std::string(123, '\x01'))]
      .id;
  const std::uint32_t note_id =
    store().get_all_messages()[store().add_message(state(), 1, message_type::note, message_direction::in,
                                                   "see\tyou <soon>")]
      .id;

  const std::string key_set = mms({"show", std::to_string(key_set_id)});
  EXPECT_NE(key_set.find("\nContent size: 14 bytes\nContent: (key exchange data, not shown)\n"), std::string::npos)
    << key_set;
  EXPECT_EQ(key_set.find("round one"), std::string::npos);
  const std::string tx = mms({"show", std::to_string(tx_id)});
  EXPECT_NE(tx.find("\nType: partially signed tx\n"), std::string::npos) << tx;
  EXPECT_NE(tx.find("\nSent: Never\n"), std::string::npos) << tx;
  EXPECT_NE(tx.find("\nContent size: 123 bytes\nContent: (binary data)\n"), std::string::npos) << tx;
  const std::vector<std::string> note = shell_test::lines_of(mms({"show", std::to_string(note_id)}));
  ASSERT_EQ(note.size(), 9u);
  EXPECT_EQ(note[0], "");
  EXPECT_EQ(note[1], "Message " + std::to_string(note_id));
  EXPECT_EQ(note[2], "In/out: in");
  EXPECT_EQ(note[3], "Type: note");
  EXPECT_EQ(note[4].rfind("State: waiting since ", 0), 0u) << note[4];
  EXPECT_EQ(note[6], "Authorized signer: bob: BM-bob");
  EXPECT_EQ(note[7], "Content size: 14 bytes");
  EXPECT_EQ(note[8], "Content: see?you ?soon?");
  // Read once: processed, and "mms note" no longer shows it.
  EXPECT_EQ(store().get_message_by_id(note_id).state, message_state::processed);
  EXPECT_EQ(mms({"note"}), "");

  for (const char* sub : {"show", "delete", "export", "send"})
    for (const char* id : {"1x", "999", "-1"})
      EXPECT_EQ(mms({sub, id}), "Error: Invalid message id\n") << sub << ' ' << id;
  EXPECT_EQ(mms({"show"}), "Error: Usage: mms show <message_id>\n");
  EXPECT_EQ(mms({"delete"}), "Error: Usage: mms delete (<message_id> | all)\n");
  EXPECT_EQ(mms({"list", "x"}), "Error: Usage: mms list\n");
  EXPECT_EQ(mms({"note", "bob"}), "Error: Usage: mms note [<label> <text>]\n");
  EXPECT_EQ(mms({"note", "dave", "hi"}), "Error: No signer found with label dave\n");
  EXPECT_EQ(mms({"receive", "now"}), "Error: Usage: mms receive\n");
  EXPECT_EQ(mms({"send", "1", "2"}), "Error: Usage: mms send [<message_id>]\n");
  EXPECT_EQ(mms({"sync", "x"}), "Error: Usage: mms sync\n");

  EXPECT_EQ(mms_answering({"delete", "all"}, "n\n"), "Delete all messages? (Y/Yes/N/No): ");
  EXPECT_EQ(store().get_all_messages().size(), 3u);
  EXPECT_EQ(mms({"delete", std::to_string(tx_id)}), "");
  EXPECT_EQ(store().get_all_messages().size(), 2u);
  mms_answering({"delete", "all"}, "y\n");
  EXPECT_TRUE(store().get_all_messages().empty());
}

TEST_F(mms_commands, list_table_lines)
{
  complete_group();
  store().add_message(state(), 1, message_type::note, message_direction::out, "a note");
  const std::vector<std::string> lines = shell_test::lines_of(mms({"list"}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "  Id I/O  Authorized Signer              Message Type           Height   R Message State   "
                      "Since                                   ");
  const std::string expected_start = "   1 out  bob: BM-bob                    note                        0   0 "
                                     "ready to send   ";
  EXPECT_EQ(lines[1].substr(0, expected_start.size()), expected_start) << lines[1];
  // The change time, its span and " ago", padded to the column's 40 characters.
  EXPECT_EQ(lines[1].size(), expected_start.size() + 40) << lines[1];
  // A loaded machine can take a second or more between adding and listing.
  EXPECT_TRUE(std::regex_search(lines[1], std::regex(", [0-9]+ seconds? ago"))) << lines[1];
}

TEST_F(mms_commands, export_overwrites_only_when_allowed)
{
  complete_group();
  const std::uint32_t first = store().get_all_messages()[store().add_message(
                                                           state(), 1, message_type::note, message_direction::in, "one")]
                                .id;
  const std::uint32_t second = store().get_all_messages()[store().add_message(
                                                            state(), 1, message_type::note, message_direction::in, "two")]
                                 .id;
  const auto file = [] {
    std::ifstream in("mms_message_content", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  ::unlink("mms_message_content");
  EXPECT_EQ(mms({"export", std::to_string(first)}), "Message content saved to: mms_message_content\n");
  EXPECT_EQ(file(), "one");
  rig->w().m_confirm_export_overwrite = true;
  EXPECT_EQ(mms_answering({"export", std::to_string(second)}, "n\n"),
            "File mms_message_content already exists. Are you sure to overwrite it?  (Y/Yes/N/No): ");
  EXPECT_EQ(file(), "one");
  const std::string out = mms_answering({"export", std::to_string(second)}, "y\n");
  EXPECT_NE(out.find("Message content saved to: mms_message_content\n"), std::string::npos) << out;
  EXPECT_EQ(file(), "two");
  rig->w().m_confirm_export_overwrite = false;
  EXPECT_EQ(mms({"export", std::to_string(first)}), "Message content saved to: mms_message_content\n");
  EXPECT_EQ(file(), "one");

  // A content file that cannot be written (a folder where its new copy goes) says so, also
  // while error lines are muted as after a Ctrl-C.
  std::filesystem::create_directory("mms_message_content.new");
  zazorededa::mute_error_lines(true);
  const std::string unwritten = mms({"export", std::to_string(second)});
  zazorededa::mute_error_lines(false);
  std::filesystem::remove_all("mms_message_content.new");
  EXPECT_EQ(unwritten, "Error: Failed to to save message content\n");
  EXPECT_EQ(file(), "one");
}

// Flags the engine as a ready 2-of-3 multisig wallet whose keys from before are its own,
// for as long as it lives.
struct ready_multisig
{
  tools::vivero2& w;
  explicit ready_multisig(tools::vivero2& engine) : w(engine)
  {
    using test_view = tools::vivero2::test_view;
    tools::vivero2::test_view::original_address(w) = w.get_account().get_keys().m_account_address;
    tools::vivero2::test_view::original_view_key(w) = w.get_account().get_keys().m_view_secret_key;
    test_view::original_keys_available(w) = true;
    test_view::multisig(w) = true;
    test_view::multisig_threshold(w) = 2;
    test_view::signers(w).assign(3, crypto::public_key{});
    test_view::rounds_passed(w) = multisig::multisig_setup_rounds_required(3, 2);
  }
  ~ready_multisig()
  {
    using test_view = tools::vivero2::test_view;
    test_view::multisig(w) = false;
    test_view::signers(w).clear();
    test_view::rounds_passed(w) = 0;
    test_view::original_keys_available(w) = false;
  }
};

// The store's messages as (id, state) pairs.
std::vector<std::pair<std::uint32_t, message_state>> states(const mms::message_store& s)
{
  std::vector<std::pair<std::uint32_t, message_state>> out;
  for (const mms::message& m : s.get_all_messages())
    out.emplace_back(m.id, m.state);
  return out;
}

TEST_F(mms_commands, next_choice_of_a_fully_signed_tx)
{
  complete_group();
  ready_multisig multisig(rig->w());
  ASSERT_TRUE(state().multisig_is_ready);
  store().process_wallet_created_data(state(), message_type::fully_signed_tx, "signed set");
  const auto before = states(store());
  const std::string menu = "Choose processing:\n"
                           "1: Submit tx\n"
                           "2: Send the tx for submission to bob: BM-bob\n"
                           "3: Send the tx for submission to carol: BM-carol\n"
                           "Choice: ";
  struct choice_case
  {
    const char* answer;
    const char* after;
  };
  const choice_case refused[] = {
    {"4\n", "Error: Wrong choice\n"}, {"0\n", "Error: Wrong choice\n"}, {"two\n", "Error: Wrong choice\n"},
    {"-2\n", "Error: Wrong choice\n"}, {"\n", ""}, {"", ""},
  };
  for (const choice_case& c : refused)
  {
    EXPECT_EQ(mms_answering({"next"}, c.answer), menu + c.after) << c.answer;
    EXPECT_EQ(states(store()), before);
  }
  // Submitting needs the multisig command; without it the step fails and nothing changes.
  const std::string submit = mms_answering({"next"}, "1\n");
  EXPECT_EQ(submit.substr(0, menu.size() + 16), menu + "submit_multisig\n") << submit;
  EXPECT_NE(submit.find("Error: "), std::string::npos) << submit;
  EXPECT_EQ(states(store()), before);
  // Passing it on to carol: a copy for her, the own one processed.
  const std::string out = mms_answering({"next"}, "3\nn\n");
  EXPECT_EQ(out.substr(0, menu.size() + 8), menu + "Send tx\n") << out;
  EXPECT_NE(out.find("Send these messages now? (Y/Yes/N/No): "), std::string::npos) << out;
  const std::vector<mms::message>& all = store().get_all_messages();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].state, message_state::processed);
  EXPECT_EQ(all[1].signer_index, 2u);
  EXPECT_EQ(all[1].type, message_type::fully_signed_tx);
  EXPECT_EQ(all[1].direction, message_direction::out);
  EXPECT_EQ(all[1].content, "signed set");
  EXPECT_EQ(all[1].state, message_state::ready_to_send);
}

TEST_F(mms_commands, next_takes_a_signer_config_after_two_answers)
{
  complete_group();
  // The same group with other labels, as another signer would send it.
  store().set_signer(state(), 1, std::string("robert"), boost::none, boost::none);
  std::string config;
  store().get_signer_config(config);
  store().set_signer(state(), 1, std::string("bob"), boost::none, boost::none);
  const std::uint32_t id =
    store().get_all_messages()[store().add_message(state(), 0, message_type::signer_config, message_direction::in,
                                                   config)]
      .id;
  const char* const replace = "Replace current signer config with the one displayed above? (Y/Yes/N/No): ";
  const char* const risks = "Accept the risks and continue? (Y/Yes/N/No): ";
  std::string out = mms_answering({"next"}, "n\n");
  EXPECT_EQ(out.rfind("Process signer config\n", 0), 0u) << out;
  EXPECT_NE(out.find(" 2 robert               BM-bob\n"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - std::string(replace).size()), replace);
  EXPECT_EQ(store().get_signer(1).label, "bob");
  out = mms_answering({"next"}, "y\nn\n");
  EXPECT_NE(out.find("WARNING: Using MMS auto-config mechanisms is not trustless\n"
                     "A malicious auto-config manager could send you info about own wallets instead of other signers' "
                     "info\n"
                     "If in doubt do not use auto-config or at least compare configs using the \"mms config_checksum\" "
                     "command\n"),
            std::string::npos)
    << out;
  EXPECT_NE(out.find(std::string(risks) + "You can use the \"mms delete\" command to delete any unwanted message\n"),
            std::string::npos)
    << out;
  EXPECT_EQ(store().get_signer(1).label, "bob");
  EXPECT_EQ(store().get_message_by_id(id).state, message_state::waiting);
  out = mms_answering({"next"}, "y\ny\n");
  EXPECT_EQ(store().get_signer(1).label, "robert");
  EXPECT_EQ(store().get_message_by_id(id).state, message_state::processed);
}

TEST_F(mms_commands, next_words_waits_and_missing_routines)
{
  complete_group();
  EXPECT_EQ(mms({"next", "now"}), "Error: Usage: mms next [sync]\n");
  EXPECT_EQ(mms({"next", "sync", "x"}), "Error: Usage: mms next [sync]\n");
  // The step's routine asks for the password; with none given it fails and nothing changes.
  const std::string out = mms({"next"});
  EXPECT_EQ(out, "prepare_multisig\n") << out;
  EXPECT_TRUE(store().get_all_messages().empty());
  store().set_signer(state(), 2, std::string("carol"), std::string(""), boost::none);
  EXPECT_EQ(mms({"next"}), "No next step: The signer config is not complete.\n");
  EXPECT_EQ(mms({"next", "sync"}), "No next step: The signer config is not complete.\n");
}

TEST_F(mms_commands, receive_with_the_service_down)
{
  complete_group();
  // A port nobody listens on: the stand-in's own, once it is gone.
  std::string url;
  {
    bitmessage_test::standin gone{{me_account}};
    url = gone.url();
  }
  store().set_options(url, orvik::wipeable_string(me_account.login));
  const std::string out = mms({"receive"});
  EXPECT_EQ(out, "Error: Error in MMS command: no connection to PyBitmessage at address " + url +
                   "\nError: usage: mms [<subcommand> [<subcommand_parameters>]]\n");
}

TEST_F(mms_commands, send_note_to_the_service)
{
  complete_group();
  bitmessage_test::standin service{{me_account, {"bob:bob-pw", "BM-bob"}}};
  store().set_options(service.url(), orvik::wipeable_string(me_account.login));
  // Nothing ready: no output, no question.
  EXPECT_EQ(mms_answering({"send"}, ""), "");
  const std::string declined = mms_answering({"note", "bob", "two", "words"}, "n\n");
  EXPECT_NE(declined.find("Send these messages now? (Y/Yes/N/No): "), std::string::npos) << declined;
  ASSERT_EQ(store().get_all_messages().size(), 1u);
  EXPECT_EQ(store().get_all_messages()[0].content, "two words");
  EXPECT_EQ(store().get_all_messages()[0].state, message_state::ready_to_send);
  store().set_auto_send(true);
  const std::string sent = mms_answering({"send"}, "");
  EXPECT_EQ(sent.find("Send these messages now?"), std::string::npos) << sent;
  EXPECT_NE(sent.find("\nQueued for sending.\n"), std::string::npos) << sent;
  EXPECT_EQ(store().get_all_messages()[0].state, message_state::sent);
  store().set_auto_send(false);
  EXPECT_NE(service.check("calls").find("call=me sendMessage"), std::string::npos);
}

// ---------------------------------------------------------------- idle poll

class virtual_clock : public zazorededa::idle_clock
{
public:
  explicit virtual_clock(std::uint64_t start_us) : m_now(start_us) {}
  std::uint64_t now_us() override { return m_now.load(); }
  void wait_for(boost::unique_lock<boost::mutex>& lock, boost::condition_variable& cond, std::uint64_t us) override
  {
    if (probe)
      probe(m_now.load());
    if (m_now.load() >= stop_at)
    {
      cond.wait_for(lock, boost::chrono::milliseconds(1));
      return;
    }
    m_now += us;
    lock.unlock();
    boost::this_thread::yield();
    lock.lock();
  }
  std::function<void(std::uint64_t)> probe;
  std::atomic<std::uint64_t> stop_at{~0ull};

private:
  std::atomic<std::uint64_t> m_now;
};

constexpr std::uint64_t START = 1700000000ull * 1000000ull;

struct mms_poll : testing::Test
{
  files_test::temp_dir dir;
  const bitmessage_test::account other_account{"other:other-pw", "BM-other"};
  std::shared_ptr<virtual_clock> clock = std::make_shared<virtual_clock>(START);
  wallet_backend* backend = nullptr;
  std::unique_ptr<zazorededa::simple_wallet> shell;
  std::unique_ptr<bitmessage_test::standin> service;

  void SetUp() override
  {
    service = std::make_unique<bitmessage_test::standin>(std::vector<bitmessage_test::account>{me_account, other_account});
    auto owned = std::make_unique<wallet_backend>();
    backend = owned.get();
    shell = std::make_unique<zazorededa::simple_wallet>(std::move(owned), clock);
    auto w = engine_test::make_engine();
    w->set_offline(true);
    w->set_seed_language("English");
    w->generate(dir.path + "/w", orvik::wipeable_string("pw"));
    w->m_enable_multisig = true;
    backend->adopt(std::move(w), dir.path + "/w", shell.get());
    mms::message_store& ms = backend->engine()->get_message_store();
    ms.set_options(service->url(), orvik::wipeable_string(me_account.login));
    ms.init(backend->engine()->get_multisig_wallet_state(), "me", me_account.address, 2, 2);
  }
  void TearDown() override
  {
    shell->close_wallet();
    zazorededa::set_default_decimal_point(8);
  }

  mms::multisig_wallet_state other;
  std::unique_ptr<mms::message_store> sender;

  // A second signer's store, and this wallet's store knowing it.
  void meet_other()
  {
    other.nettype = zazorededa::MAINNET;
    crypto::generate_keys(other.address.m_spend_public_key, other.view_secret_key);
    crypto::secret_key_to_public_key(other.view_secret_key, other.address.m_view_public_key);
    other.mms_file = dir.path + "/other.mms";
    sender = std::make_unique<mms::message_store>(std::make_unique<net::http::client>());
    sender->set_options(service->url(), orvik::wipeable_string(other_account.login));
    const mms::multisig_wallet_state mine = backend->engine()->get_multisig_wallet_state();
    sender->init(other, "other", other_account.address, 2, 2);
    sender->set_signer(other, 1, std::string("me"), me_account.address, mine.address);
    mms::message_store& ms = backend->engine()->get_message_store();
    ms.set_signer(mine, 1, std::string("other"), other_account.address, other.address);
  }
  // One note from the other signer to this wallet, through the stand-in.
  void queue_note_from_other()
  {
    const std::size_t at = sender->add_message(other, 1, message_type::note, message_direction::out, "hello");
    sender->send_message(other, sender->get_all_messages()[at].id);
  }

  // Runs the idle thread until virtual time until_s; returns the first virtual second at
  // which the store held a message (0: never). With queue_at_s, the other signer's note is
  // sent at that virtual second.
  std::uint64_t run_until(std::uint64_t until_s, std::uint64_t queue_at_s = 0)
  {
    bool queued = queue_at_s == 0;
    std::mutex m;
    std::uint64_t seen = 0;
    bool done = false;
    clock->stop_at = START + until_s * 1000000ull;
    clock->probe = [&](std::uint64_t now) {
      std::lock_guard<std::mutex> l(m);
      if (!queued && now >= START + queue_at_s * 1000000ull)
      {
        queue_note_from_other();
        queued = true;
      }
      if (!seen && !backend->engine()->get_message_store().get_all_messages().empty())
        seen = (now - START) / 1000000ull;
      if (now >= clock->stop_at)
        done = true;
    };
    shell->start_idle_thread();
    for (int i = 0; i < 120000; ++i)
    {
      {
        std::lock_guard<std::mutex> l(m);
        if (done)
          break;
      }
      boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
    }
    shell->close_wallet();
    clock->probe = nullptr;
    return seen;
  }

  std::size_t inbox_calls() const
  {
    const std::string calls = service->check("calls");
    std::size_t n = 0;
    for (std::size_t at = calls.find("getAllInboxMessages"); at != std::string::npos;
         at = calls.find("getAllInboxMessages", at + 1))
      ++n;
    return n;
  }
};

TEST_F(mms_poll, queued_message_arrives_between_90_and_110_seconds)
{
  meet_other();
  shell->publish_auto_refresh(true);
  testing::internal::CaptureStdout();
  // The first poll comes as the thread starts and finds nothing; the note is queued just
  // after it, and the next poll brings it.
  const std::uint64_t seen = run_until(130, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_GE(seen, 90u);
  EXPECT_LE(seen, 111u);
  EXPECT_EQ(inbox_calls(), 2u);
  const std::vector<std::string> lines = shell_test::lines_of(out);
  ASSERT_GE(lines.size(), 3u) << out;
  EXPECT_EQ(lines[0], "MMS received new message");
  EXPECT_EQ(lines[1].rfind("  Id I/O", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("   1 in   other: BM-other", 0), 0u) << lines[2];
}

TEST_F(mms_poll, failing_service_prints_nothing)
{
  meet_other();
  queue_note_from_other();
  service->control("standin_script", "[\"getAllInboxMessages\", \"status\", 500, 10]");
  shell->publish_auto_refresh(true);
  testing::internal::CaptureStdout();
  const std::uint64_t seen = run_until(230);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(out, "");
  EXPECT_GE(inbox_calls(), 2u); // it was asked, and failed each time
}

TEST_F(mms_poll, no_poll_with_auto_refresh_off_or_under_a_command)
{
  meet_other();
  queue_note_from_other();
  shell->publish_auto_refresh(false);
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_until(230), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(inbox_calls(), 0u);
  // A command holds the pause scope: the poll finds its flag cleared and asks nothing.
  shell->publish_auto_refresh(true);
  {
    auto pause = shell->idle_pause_scope();
    EXPECT_FALSE(shell->auto_refresh_enabled());
    backend->check_mms();
    EXPECT_EQ(inbox_calls(), 0u);
  }
  EXPECT_TRUE(shell->auto_refresh_enabled());
  // "receive" still works with the poll off.
  shell->publish_auto_refresh(false);
  testing::internal::CaptureStdout();
  backend->run_command("mms", {"receive"});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("   1 in   other: BM-other"), std::string::npos) << out;
  EXPECT_EQ(inbox_calls(), 1u);
}

TEST_F(mms_poll, receive_names_each_refused_entry)
{
  meet_other();
  queue_note_from_other();
  // The independent model changes one content byte of the note the service holds.
  const std::string json = "{\"record\": \"" + service->record() + "\", \"n\": 0, \"how\": \"byte\"}";
  const std::vector<std::string> field = shell_test::lines_of(bitmessage_test::run_output(
    "/usr/bin/python3 " + bitmessage_test::shell_quote(test_paths::source("tests/wallet/mms_model.py")) + " tamper " +
    bitmessage_test::shell_quote(json)));
  ASSERT_EQ(field.size(), 1u);
  service->control("standin_inject", "[\"me\", {\"toAddress\": \"BM-me\", \"msgid\": \"changed-byte\", "
                                     "\"message\": \"" + field[0] + "\"}]");
  testing::internal::CaptureStdout();
  backend->run_command("mms", {"receive"});
  const std::vector<std::string> lines = shell_test::lines_of(testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Refused message changed-byte: Message hash mismatch");
  EXPECT_EQ(lines[2].rfind("   1 in   other: BM-other", 0), 0u) << lines[2];
  ASSERT_EQ(backend->engine()->get_message_store().get_all_messages().size(), 1u);
  EXPECT_EQ(backend->engine()->get_message_store().get_all_messages()[0].content, "hello");
  // Left at the service, and refused again; the note is not stored twice.
  testing::internal::CaptureStdout();
  backend->run_command("mms", {"receive"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Refused message changed-byte: Message hash mismatch\n");
  EXPECT_EQ(backend->engine()->get_message_store().get_all_messages().size(), 1u);
}

} // namespace
} // namespace mms_command_cases
