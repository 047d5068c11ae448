// Receiving addresses, integrated addresses, the address book, the QR drawing, notes, the
// description and the wallet summary on a real engine, without a daemon.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine_shell_support.h"
#include "multisig/multisig_rounds.h"
#include "orvik/hex.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zurezudozaza/usage_texts.h"

using test_view = tools::vivero2::test_view;

namespace {

struct address_commands : ::testing::Test
{
  shell_test::engine_rig rig;
  std::string sub(std::uint32_t minor) { return rig.w().get_subaddress_as_str({0, minor}); }
  std::string line(std::uint32_t minor, const std::string& label, bool used = false)
  {
    return std::to_string(minor) + "  " + sub(minor) + "  " + label + " " + (used ? "(used)" : "");
  }
  std::string usage(const char* text) { return std::string("Error: usage: ") + text + "\n"; }
  std::string other_address()
  {
    zazorededa::account_base other;
    other.generate();
    return other.get_public_address_str(zazorededa::MAINNET);
  }
};

TEST_F(address_commands, address_forms)
{
  EXPECT_EQ(line(0, "Primary address") + "\n", rig.run("address", {}));
  EXPECT_EQ(line(1, "two words") + "\n", rig.run("address", {"new", "two", "words"}));
  EXPECT_EQ(line(2, "(Untitled address)") + "\n", rig.run("address", {"new"}));
  EXPECT_EQ("", rig.run("address", {"mnew", "0"}));
  const std::string made = rig.run("address", {"mnew", "7"});
  EXPECT_EQ(7u, shell_test::lines_of(made).size());
  EXPECT_EQ(line(9, "(Untitled address)"), shell_test::lines_of(made).back());
  ASSERT_EQ(10u, rig.w().get_num_subaddresses(0));

  std::string five_to_two;
  for (std::uint32_t i = 2; i <= 5; ++i)
    five_to_two += line(i, "(Untitled address)") + "\n";
  EXPECT_EQ(five_to_two, rig.run("address", {"5", "2"}));
  std::string cut = "99 exceeds the bound\n";
  for (std::uint32_t i = 2; i <= 9; ++i)
    cut += line(i, "(Untitled address)") + "\n";
  EXPECT_EQ(cut, rig.run("address", {"2", "99"}));
  EXPECT_EQ(10u, shell_test::lines_of(rig.run("address", {"all"})).size());

  EXPECT_EQ(line(1, "") + "\n", rig.run("address", {"label", "1"}));
  EXPECT_EQ(line(1, "a b") + "\n", rig.run("address", {"label", "1", "a", "b"}));
  const std::vector<std::pair<std::vector<std::string>, std::string>> refusals = {
    {{"all", "x"}, usage(zazorededa::USAGE_ADDRESS)},
    {{"1", "2", "3"}, usage(zazorededa::USAGE_ADDRESS)},
    {{"label"}, usage(zazorededa::USAGE_ADDRESS)},
    {{"junk"}, usage(zazorededa::USAGE_ADDRESS)},
    {{"mnew"}, "Error: Expected exactly one argument for the amount of new addresses\n"},
    {{"mnew", "1", "2"}, "Error: Expected exactly one argument for the amount of new addresses\n"},
    {{"mnew", "x"}, "Error: failed to parse the amount of new addresses: x\n"},
    {{"mnew", "65537"}, "Error: the amount of new addresses must be lower or equal to 65536\n"},
    {{"one-off", "1"}, "Error: Expected exactly two arguments for index\n"},
    {{"one-off", "x", "1"}, "Error: failed to parse index: x 1\n"},
    {{"label", "x"}, "Error: failed to parse index: x\n"},
    {{"label", "10", "l"}, "Error: specify an index between 0 and 9\n"},
    {{"1", "x"}, "Error: failed to parse index: x\n"},
    {{"10", "12"}, "Error: 10 is already out of bound\n"},
    {{"device", "x"}, "Error: failed to parse index: x\n"},
    {{"device", "10"}, "Error: 10 is out of bounds\n"},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(r.second, rig.run("address", r.first)) << r.first[0];
  EXPECT_EQ(10u, rig.w().get_num_subaddresses(0));

  EXPECT_EQ(line(0, "Primary address") + "\n", rig.run("address", {"device"}));
  EXPECT_EQ(line(4, "(Untitled address)") + "\n", rig.run("address", {"device", "4", "ignored"}));
  EXPECT_EQ("Address at 3 7: " + rig.w().get_subaddress_as_str({3, 7}) + "\n",
            rig.run("address", {"one-off", "3", "7"}));

  // An output received at 0/4 marks that line used.
  tools::vivero2::transfer_details td;
  td.m_subaddr_index = {0, 4};
  test_view::transfers(rig.w()).push_back(td);
  EXPECT_EQ(line(4, "(Untitled address)", true) + "\n", rig.run("address", {"4"}));
  EXPECT_EQ(line(0, "Primary address") + "\n", rig.run("address", {}));

  test_view::is_background_wallet(rig.w()) = true;
  const std::vector<std::pair<std::vector<std::string>, std::string>> background = {
    {{"new"}, "cannot add address"}, {{"mnew", "1"}, "cannot add addresses"},
    {{"one-off", "1", "1"}, "cannot add address"}, {{"label", "1", "x"}, "cannot modify address"}};
  for (const auto& r : background)
  {
    bool result = true;
    EXPECT_EQ("Error: background wallet " + r.second + "\n", rig.run("address", r.first, &result));
    EXPECT_FALSE(result);
  }
  test_view::is_background_wallet(rig.w()) = false;
  test_view::background_syncing(rig.w()) = true;
  bool result = true;
  EXPECT_EQ("Error: background syncing wallet cannot add address\n", rig.run("address", {"new"}, &result));
  EXPECT_FALSE(result);
  test_view::background_syncing(rig.w()) = false;
  // every form pauses the idle thread
  EXPECT_GE(rig.shell.pauses, 30);
}

TEST_F(address_commands, integrated_addresses)
{
  const zazorededa::network_type net = zazorededa::MAINNET;
  const auto& keys = rig.w().get_account().get_keys().m_account_address;
  const std::string standard = zazorededa::get_account_address_as_str(net, false, keys);

  const std::vector<std::string> random = shell_test::lines_of(rig.run("integrated_address", {}));
  ASSERT_EQ(2u, random.size());
  ASSERT_EQ(0u, random[0].find("Random payment ID: <"));
  const std::string hex = random[0].substr(20, 16);
  EXPECT_EQ(">", random[0].substr(36));
  ASSERT_EQ(0u, random[1].find("Matching integrated address: "));
  zazorededa::address_parse_info info{};
  ASSERT_TRUE(zazorededa::get_account_address_from_str(info, net, random[1].substr(29)));
  EXPECT_TRUE(info.has_payment_id);
  EXPECT_EQ(hex, orvik::to_hex::bytes_of(info.payment_id));
  EXPECT_EQ(keys, info.address);

  crypto::hash8 id{{0x01, 0x23, 0x45, 0x67, char(0x89), char(0xab), char(0xcd), char(0xef)}};
  const std::string integrated = zazorededa::get_account_integrated_address_as_str(net, keys, id);
  EXPECT_EQ(integrated + "\n", rig.run("integrated_address", {"0123456789ABCDEF"}));
  EXPECT_EQ(integrated + "\n", rig.run("integrated_address", {"device", "0123456789abcdef"}));
  EXPECT_EQ("Standard address: " + standard + ", payment ID: 0123456789abcdef\n",
            rig.run("integrated_address", {integrated}));
  EXPECT_EQ("Standard address: " + standard + "\n", rig.run("integrated_address", {standard}));
  EXPECT_EQ("Subaddress: " + sub(1) + "\n", rig.run("integrated_address", {sub(1)}));
  for (const std::string& word : {std::string("0123456789abcde"), std::string("0123456789abcdef0"),
                                  zazorededa::get_account_address_as_str(zazorededa::TESTNET, false, keys)})
    EXPECT_EQ("Error: failed to parse payment ID or address\n", rig.run("integrated_address", {word})) << word;
  EXPECT_EQ(usage(zazorededa::USAGE_INTEGRATED_ADDRESS), rig.run("integrated_address", {"a", "b"}));
  EXPECT_EQ(usage(zazorededa::USAGE_INTEGRATED_ADDRESS), rig.run("integrated_address", {"device", "a", "b"}));

  rig.shell.current_account = 1;
  EXPECT_EQ("Error: Integrated addresses can only be created for account 0\n", rig.run("integrated_address", {}));
  EXPECT_EQ("Error: Integrated addresses can only be created for account 0\n",
            rig.run("integrated_address", {"0123456789abcdef"}));
  // decoding is not tied to an account
  EXPECT_EQ("Standard address: " + standard + "\n", rig.run("integrated_address", {standard}));
}

TEST_F(address_commands, address_book_survives_reopening)
{
  const std::string bob = other_address();
  const auto& keys = rig.w().get_account().get_keys().m_account_address;
  crypto::hash8 id{{9, 8, 7, 6, 5, 4, 3, 2}};
  const std::string integrated = zazorededa::get_account_integrated_address_as_str(zazorededa::MAINNET, keys, id);

  EXPECT_EQ("Address book is empty.\n", rig.run("address_book", {}));
  const std::string one = "Index: 0\nAddress: " + bob + "\nDescription: Bob's wallet\n\n";
  EXPECT_EQ(one, rig.run("address_book", {"add", bob, "Bob's", "wallet"}));
  const std::string two = one + "Index: 1\nAddress: " + integrated + "\nDescription: \n\n";
  EXPECT_EQ(two, rig.run("address_book", {"add", integrated}));
  const std::string three = two + "Index: 2\nAddress: " + sub(1) + "\nDescription: mine\n\n";
  EXPECT_EQ(three, rig.run("address_book", {"add", sub(1), "mine"}));
  const auto& book = rig.w().get_address_book();
  ASSERT_EQ(3u, book.size());
  EXPECT_TRUE(book[1].m_has_payment_id);
  EXPECT_EQ(orvik::to_hex::bytes_of(id), orvik::to_hex::bytes_of(book[1].m_payment_id));
  EXPECT_TRUE(book[2].m_is_subaddress);

  EXPECT_EQ(three, rig.run("address_book", {"delete", "3"}));
  EXPECT_EQ(three, rig.run("address_book", {"delete", "18446744073709551615"}));
  const std::vector<std::pair<std::vector<std::string>, std::string>> refusals = {
    {{"add"}, usage(zazorededa::USAGE_ADDRESS_BOOK)},
    {{"delete"}, usage(zazorededa::USAGE_ADDRESS_BOOK)},
    {{"list", "x"}, usage(zazorededa::USAGE_ADDRESS_BOOK)},
    {{"delete", "x"}, "Error: failed to parse index\n"},
    {{"delete", "-1"}, "Error: failed to parse index\n"},
    {{"add", "not_an_address"}, "Error: failed to parse address\n"},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(r.second, rig.run("address_book", r.first)) << r.first[0];
  EXPECT_EQ(3u, book.size());

  rig.reopen();
  EXPECT_EQ(three, rig.run("address_book", {}));
  EXPECT_EQ("Index: 0\nAddress: " + integrated + "\nDescription: \n\nIndex: 1\nAddress: " +
              sub(1) + "\nDescription: mine\n\n",
            rig.run("address_book", {"delete", "0"}));

  test_view::is_background_wallet(rig.w()) = true;
  bool result = true;
  EXPECT_EQ("Error: background wallet cannot get address book\n", rig.run("address_book", {"junk"}, &result));
  EXPECT_FALSE(result);
  test_view::is_background_wallet(rig.w()) = false;
}

// The drawing as a bitmap: every character two modules high, each module scale pixels,
// with a light border around it, for zbarimg to read.
std::string decode_drawing(const std::string& drawing, const std::string& dir)
{
  std::vector<std::vector<bool>> modules;
  for (const std::string& text : shell_test::lines_of(drawing))
  {
    std::vector<bool> upper, lower;
    for (std::size_t i = 0; i < text.size();)
    {
      if (text[i] == ' ')
      {
        upper.push_back(false);
        lower.push_back(false);
        ++i;
        continue;
      }
      const std::string glyph = text.substr(i, 3);
      EXPECT_TRUE(glyph == "\xE2\x96\x88" || glyph == "\xE2\x96\x80" || glyph == "\xE2\x96\x84") << i;
      upper.push_back(glyph != "\xE2\x96\x84");
      lower.push_back(glyph != "\xE2\x96\x80");
      i += 3;
    }
    modules.push_back(upper);
    modules.push_back(lower);
  }
  const int scale = 4, margin = 8;
  const std::size_t width = modules.empty() ? 0 : modules[0].size();
  const std::string path = dir + "/code.pbm";
  {
    std::ofstream out(path);
    out << "P1\n" << (width * scale + 2 * margin) << " " << (modules.size() * scale + 2 * margin) << "\n";
    const auto light_row = [&] {
      for (std::size_t x = 0; x < width * scale + 2 * margin; ++x)
        out << "0 ";
      out << "\n";
    };
    for (int m = 0; m < margin; ++m)
      light_row();
    for (const auto& row : modules)
    {
      EXPECT_EQ(width, row.size());
      for (int s = 0; s < scale; ++s)
      {
        for (int m = 0; m < margin; ++m)
          out << "0 ";
        for (bool dark : row)
          for (int t = 0; t < scale; ++t)
            out << (dark ? "1 " : "0 ");
        for (int m = 0; m < margin; ++m)
          out << "0 ";
        out << "\n";
      }
    }
    for (int m = 0; m < margin; ++m)
      light_row();
  }
  FILE* p = ::popen(("zbarimg --nodbus --quiet --raw " + path + " 2>&1").c_str(), "r");
  EXPECT_NE(nullptr, p);
  std::string text;
  char buffer[1024];
  std::size_t n = 0;
  while (p && (n = std::fread(buffer, 1, sizeof(buffer), p)) > 0)
    text.append(buffer, n);
  EXPECT_EQ(0, p ? ::pclose(p) : -1) << text;
  return text;
}

TEST_F(address_commands, qr_codes_decode_to_the_address)
{
  rig.run("address", {"new"});
  for (std::uint32_t index : {0u, 1u})
  {
    const std::string drawing = rig.run("show_qr_code", index == 0 ? std::vector<std::string>{}
                                                                   : std::vector<std::string>{"1", "ignored"});
    // two light modules on the left, right and top
    const std::vector<std::string> rows = shell_test::lines_of(drawing);
    ASSERT_GT(rows.size(), 10u);
    EXPECT_EQ(std::string::npos, rows[0].find_first_not_of(' '));
    for (const std::string& row : rows)
      EXPECT_TRUE(row.compare(0, 2, "  ") == 0 && row.compare(row.size() - 2, 2, "  ") == 0) << row;
    EXPECT_EQ("tavrel:" + sub(index) + "\n", decode_drawing(drawing, rig.dir.path)) << index;
  }
  EXPECT_EQ("Error: invalid index: must be an unsigned integer\n", rig.run("show_qr_code", {"x"}));
  EXPECT_EQ("Error: 2 is out of bounds\n", rig.run("show_qr_code", {"2"}));
}

TEST_F(address_commands, notes_and_description_survive_reopening)
{
  const std::string txid(64, 'a');
  const std::string other = std::string(63, '0') + "1";
  EXPECT_EQ("no note found\n", rig.run("get_tx_note", {txid}));
  EXPECT_EQ("", rig.run("set_tx_note", {txid}));
  EXPECT_EQ("no note found\n", rig.run("get_tx_note", {txid}));
  EXPECT_EQ("", rig.run("set_tx_note", {std::string(64, 'A'), "a,", "\"b\"", "", "c"}));
  EXPECT_EQ("note found: a, \"b\"  c\n", rig.run("get_tx_note", {txid}));
  EXPECT_EQ("", rig.run("set_tx_note", {other, "second"}));
  const std::vector<std::pair<std::pair<const char*, std::vector<std::string>>, std::string>> refusals = {
    {{"set_tx_note", {}}, usage(zazorededa::USAGE_SET_TX_NOTE)},
    {{"get_tx_note", {}}, usage(zazorededa::USAGE_GET_TX_NOTE)},
    {{"get_tx_note", {txid, "x"}}, usage(zazorededa::USAGE_GET_TX_NOTE)},
    {{"get_tx_note", {std::string(63, 'a')}}, "Error: failed to parse txid\n"},
    {{"get_tx_note", {std::string(65, 'a')}}, "Error: failed to parse txid\n"},
    {{"set_tx_note", {std::string(63, 'a') + "g", "x"}}, "Error: failed to parse txid\n"},
    {{"set_tx_note", {std::string(66, 'a'), "x"}}, "Error: failed to parse txid\n"},
    {{"get_description", {"x"}}, usage(zazorededa::USAGE_GET_DESCRIPTION)},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(r.second, rig.run(r.first.first, r.first.second)) << r.first.first;

  EXPECT_EQ("no description found\n", rig.run("get_description", {}));
  EXPECT_EQ("", rig.run("set_description", {"my", "", "savings"}));
  EXPECT_EQ("description found: my  savings\n", rig.run("get_description", {}));

  rig.reopen();
  EXPECT_EQ("note found: a, \"b\"  c\n", rig.run("get_tx_note", {txid}));
  EXPECT_EQ("note found: second\n", rig.run("get_tx_note", {other}));
  EXPECT_EQ("description found: my  savings\n", rig.run("get_description", {}));
  EXPECT_EQ("", rig.run("set_description", {}));
  EXPECT_EQ("no description found\n", rig.run("get_description", {}));

  const std::string address = rig.w().get_account().get_public_address_str(zazorededa::MAINNET);
  const auto info = [&](const std::string& description, const std::string& type) {
    return "Filename: " + rig.path + "\nDescription: " + description + "\nAddress: " + address + "\nType: " + type +
           "\nNetwork type: Mainnet\n";
  };
  EXPECT_EQ(info("<Not set>", "Normal"), rig.run("wallet_info", {"ignored"}));
  rig.run("set_description", {"d"});

  auto& w = rig.w();
  test_view::multisig(w) = true;
  test_view::multisig_threshold(w) = 2;
  test_view::signers(w).assign(3, crypto::public_key{});
  test_view::rounds_passed(w) = 0;
  EXPECT_EQ(info("d", "2/3 multisig (not yet finalized)"), rig.run("wallet_info", {}));
  test_view::rounds_passed(w) = multisig::multisig_setup_rounds_required(3, 2);
  EXPECT_EQ(info("d", "2/3 multisig"), rig.run("wallet_info", {}));
  test_view::watch_only(w) = true;
  EXPECT_EQ(info("d", "Watch only"), rig.run("wallet_info", {}));
  test_view::watch_only(w) = false;
  test_view::multisig(w) = false;

  test_view::is_background_wallet(w) = true;
  EXPECT_EQ(info("d", "Background wallet"), rig.run("wallet_info", {}));
  const std::vector<std::pair<std::pair<const char*, std::vector<std::string>>, std::string>> background = {
    {{"set_tx_note", {}}, "cannot set tx note"}, {{"get_tx_note", {}}, "cannot get tx note"},
    {{"set_description", {"x"}}, "cannot set description"}, {{"get_description", {"x"}}, "cannot get description"}};
  for (const auto& r : background)
  {
    bool result = true;
    EXPECT_EQ("Error: background wallet " + r.second + "\n", rig.run(r.first.first, r.first.second, &result));
    EXPECT_FALSE(result);
  }
  test_view::is_background_wallet(w) = false;
  EXPECT_EQ("description found: d\n", rig.run("get_description", {}));
}

TEST(wallet_info_network, testnet_and_stagenet)
{
  for (const auto& net : {std::make_pair(zazorededa::TESTNET, "Testnet"), std::make_pair(zazorededa::STAGENET, "Stagenet")})
  {
    files_test::temp_dir dir;
    shell_test::counting_shell shell;
    zazorededa::wallet_backend backend;
    auto w = engine_test::make_engine(net.first);
    w->set_offline(true);
    w->set_seed_language("English");
    w->generate(dir.path + "/w", orvik::wipeable_string("pw"));
    backend.adopt(std::move(w), dir.path + "/w", &shell);
    testing::internal::CaptureStdout();
    backend.run_command("wallet_info", {});
    const std::vector<std::string> lines = shell_test::lines_of(testing::internal::GetCapturedStdout());
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ(std::string("Network type: ") + net.second, lines[4]);
    EXPECT_EQ("Address: " + backend.engine()->get_account().get_public_address_str(net.first), lines[2]);
  }
}

} // namespace
