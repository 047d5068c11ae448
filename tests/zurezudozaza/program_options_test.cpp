// The program's command line as wallet_args::main reads it: an option's value is its value
// whatever it spells, the words from the command on are the command's, and the secrets are
// masked in argv.
#include <stdlib.h>
#include <unistd.h>

#include <boost/any.hpp>
#include <boost/program_options/positional_options.hpp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "orvik/wipeable_string.h"
#include "wallet/startup/wallet_args.h"
#include "zurezudozaza/program_options.h"

namespace {

namespace po = boost::program_options;

// A string option's value as the map holds it: the secret ones in a wipeable string.
std::string text_of(const po::variables_map& vm, const std::string& name)
{
  const boost::any& held = vm[name].value();
  if (const orvik::wipeable_string* secret = boost::any_cast<orvik::wipeable_string>(&held))
    return std::string(secret->data(), secret->size());
  return boost::any_cast<std::string>(held);
}

// Plain words a user gives as values that are also abbreviations of option names, or look
// like an option.
const char* const tricky_values[] = {"wallet", "test", "log", "proxy", "offline", "help", "daemon", "pass", "rest", "-1"};

// The long options a --help text lists, by name.
std::set<std::string> options_listed_in(const std::string& help)
{
  std::set<std::string> listed;
  const std::regex option_line(R"(^  --([a-z0-9-]+))");
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);)
  {
    std::smatch m;
    if (std::regex_search(line, m, option_line))
      listed.insert(m[1]);
  }
  return listed;
}

// Runs in a folder of its own, where a file of each tricky name exists (a configuration or
// password file named so is then found).
class program_options_test : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char tmpl[] = "/tmp/program_options_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    m_folder = tmpl;
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof(here)), nullptr);
    m_previous = here;
    ASSERT_EQ(::chdir(m_folder.c_str()), 0);
  }
  void TearDown() override
  {
    ASSERT_EQ(::chdir(m_previous.c_str()), 0);
    ASSERT_EQ(std::system(("rm -rf '" + m_folder + "'").c_str()), 0);
  }

  struct outcome
  {
    std::optional<po::variables_map> vm;
    bool answered = false;
    std::string printed;
    std::string errors;
    // argv as the process list shows it afterwards.
    std::vector<std::string> shown;
  };

  outcome run(const std::vector<std::string>& words)
  {
    // Emptied again: a run may have logged into one.
    for (const char* name : tricky_values)
      std::ofstream(name, std::ios::trunc).flush();
    std::vector<std::string> storage{m_folder + "/tavrel-wallet-cli"};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : storage)
      argv.push_back(&w[0]);
    argv.push_back(nullptr);
    po::positional_options_description positional;
    positional.add(zazorededa::command_option().m_name, -1);
    outcome o;
    ::testing::internal::CaptureStderr();
    auto parsed = wallet_args::main(
      static_cast<int>(storage.size()), argv.data(), "usage", nullptr, zazorededa::program_options("Wallet options"),
      positional, [&o](const std::string& s, bool) { o.printed += s + "\n"; }, "test-wallet.log");
    o.errors = ::testing::internal::GetCapturedStderr();
    o.vm = std::move(parsed.first);
    o.answered = parsed.second;
    for (std::size_t i = 1; i < storage.size(); ++i)
      o.shown.emplace_back(argv[i]);
    return o;
  }

  static std::vector<std::string> command(const outcome& o)
  {
    return command_line::get_arg(*o.vm, zazorededa::command_option());
  }

  std::string m_folder;
  std::string m_previous;
};

// The names of the options whose value is a plain string, from the program's own list.
std::vector<std::string> string_options()
{
  const po::options_description desc = zazorededa::program_options("Wallet options");
  std::vector<std::string> names;
  for (const auto& option : desc.options())
  {
    const std::string name = option->long_name();
    if (name == zazorededa::command_option().m_name)
      continue;
    boost::any probe;
    try
    {
      option->semantic()->parse(probe, {"x"}, true);
    }
    catch (const std::exception&)
    {
      continue;
    }
    if (probe.type() == typeid(std::string) && option->semantic()->min_tokens() == 1)
      names.push_back(name);
  }
  // wallet_args::main adds these.
  names.push_back("log-file");
  names.push_back("log-level");
  names.push_back("config-file");
  return names;
}

TEST_F(program_options_test, a_value_is_the_value_whatever_it_spells)
{
  const std::vector<std::string> names = string_options();
  ASSERT_GT(names.size(), 20u);
  for (const std::string& name : names)
    for (const char* value : tricky_values)
      for (bool joined : {false, true})
      {
        std::vector<std::string> words;
        if (joined)
          words = {"--" + name + "=" + value};
        else
          words = {"--" + name, value};
        words.push_back("address");
        const outcome o = run(words);
        ASSERT_TRUE(o.vm) << words[0] << " " << value << ": " << o.errors.substr(0, 200);
        EXPECT_FALSE(o.answered) << words[0];
        EXPECT_EQ(text_of(*o.vm, name), value) << words[0];
        EXPECT_EQ(command(o), std::vector<std::string>{"address"}) << words[0] << " " << value;
      }
}

TEST_F(program_options_test, words_from_the_command_on_are_the_command_s)
{
  const std::string address = "L" + std::string(94, 'x');
  struct row
  {
    std::vector<std::string> words;
    std::vector<std::string> command;
  };
  const row rows[] = {
    {{"--offline", "transfer", address, "-1"}, {"transfer", address, "-1"}},
    {{"mark_output_unspent", "-1/-1"}, {"mark_output_unspent", "-1/-1"}},
    {{"--wallet-file", "wallet", "--password", "test", "transfer", address, "--password", "x"},
     {"transfer", address, "--password", "x"}},
    {{"--wallet-file=wallet", "set_log", "--help"}, {"set_log", "--help"}},
    {{"--", "--help"}, {"--help"}},
    {{"--offline", "--", "transfer", "--", "-1"}, {"transfer", "--", "-1"}},
    {{"--log-level", "2", "help"}, {"help"}},
    {{"--generate-new-wallet", "wallet", "--mnemonic-language", "English", "version"}, {"version"}},
    // An unambiguous abbreviation takes its value as the full name does.
    {{"--wallet-f", "log", "address"}, {"address"}},
    {{"--offline"}, {}},
  };
  for (const row& r : rows)
  {
    const outcome o = run(r.words);
    ASSERT_TRUE(o.vm) << r.words[0] << ": " << o.errors.substr(0, 200);
    EXPECT_FALSE(o.answered) << r.words[0];
    EXPECT_EQ(command(o), r.command) << r.words[0];
    EXPECT_FALSE(command_line::get_arg(*o.vm, command_line::arg_help));
  }
  EXPECT_EQ((*run({"--offline", "transfer", address, "--password", "x"}).vm).count("password"), 0u);
  EXPECT_EQ(text_of(*run({"--wallet-f", "log", "address"}).vm, "wallet-file"), "log");
}

TEST_F(program_options_test, refusals_stay_refusals)
{
  struct row
  {
    std::vector<std::string> words;
    const char* error;
  };
  const row rows[] = {
    {{"--pass", "x"}, "ambiguous"},
    {{"--wallet-file"}, "missing"},
    {{"-1", "address"}, "unrecognised"},
    {{"--no-such-option", "address"}, "unrecognised"},
    {{"--daemon-port", "proxy"}, "is invalid"},
    // A secret's sign with nothing after it.
    {{"--password=", "address"}, "equal sign"},
    // A value that spells the parser's own placeholder is shown as given.
    {{"--daemon-port", "%value%", "address"}, "the argument ('%value%') for option '--daemon-port' is invalid"},
    {{"--%canonical_option%", "address"}, "unrecognised option '--%canonical_option%'"},
  };
  for (const row& r : rows)
  {
    const outcome o = run(r.words);
    EXPECT_FALSE(o.vm) << r.words[0];
    EXPECT_TRUE(o.answered) << r.words[0];
    EXPECT_NE(o.errors.find("Failed to parse arguments: "), std::string::npos) << o.errors.substr(0, 200);
    EXPECT_NE(o.errors.substr(0, o.errors.find('\n')).find(r.error), std::string::npos) << o.errors.substr(0, 200);
  }
}

// A number option's value as the map holds it, in digits; none for a value of another type.
// The size options are 64-bit here, and read as such.
static_assert(std::is_same<std::size_t, std::uint64_t>::value, "a size option would be no number below");
std::optional<std::string> number_held(const boost::any& held)
{
  if (const int* i = boost::any_cast<int>(&held))
    return std::to_string(*i);
  if (const std::uint32_t* u32 = boost::any_cast<std::uint32_t>(&held))
    return std::to_string(*u32);
  if (const std::uint64_t* u64 = boost::any_cast<std::uint64_t>(&held))
    return std::to_string(*u64);
  if (const std::int64_t* i64 = boost::any_cast<std::int64_t>(&held))
    return std::to_string(*i64);
  if (const std::uint16_t* u16 = boost::any_cast<std::uint16_t>(&held))
    return std::to_string(*u16);
  if (const std::uint8_t* u8 = boost::any_cast<std::uint8_t>(&held))
    return std::to_string(*u8);
  return std::nullopt;
}

// Each number option's own rows beyond those every number option gets: the edges of its
// range and the values users give today.
struct own_rows
{
  const char* name;
  std::vector<std::pair<std::string, bool>> values;
};
const own_rows number_options[] = {
  {"kdf-rounds", {{"70000", true}, {"18446744073709551615", true}, {"0", true}}},
  {"restore-height", {{"70000", true}, {"18446744073709551615", true}, {"0", true}}},
  // 0 (the network's own) to 65535.
  {"daemon-port", {{"70000", false}, {"0", true}, {"65536", false}, {"1", true}, {"65535", true}, {"+80", true}}},
  {"max-concurrency", {{"70000", true}, {"4294967296", false}, {"4294967295", true}}},
  {"max-log-files", {{"70000", true}, {"0", true}}},
  {"max-log-file-size", {{"70000", true}, {"18446744073709551615", true}}},
};

TEST_F(program_options_test, a_number_option_takes_only_what_it_can_hold)
{
  // The program's number options, found as the classing test finds its options: each option
  // the help lists whose value "5" is held as a number. A new one fails here until it has rows.
  const outcome help = run({"--help"});
  ASSERT_TRUE(help.vm);
  std::set<std::string> numbers;
  for (const std::string& option : options_listed_in(help.printed))
  {
    const outcome probe = run({"--" + option + "=5", "address"});
    if (probe.vm && probe.vm->count(option) && number_held((*probe.vm)[option].value()))
      numbers.insert(option);
  }
  std::set<std::string> with_rows;
  for (const own_rows& own : number_options)
    with_rows.insert(own.name);
  EXPECT_EQ(numbers, with_rows) << "each number option the program lists needs its rows here";

  // The line every refused value gets, as boost words it for a word given to a number.
  const auto refusal = [](const std::string& name, const std::string& value) {
    return "Failed to parse arguments: the argument ('" + value + "') for option '--" + name + "' is invalid";
  };
  struct row
  {
    std::string name;
    std::string value;
    bool taken;
  };
  std::vector<row> rows;
  for (const std::string& name : numbers)
  {
    // Negative (a wrap to the largest value), past 2^64, a word, and negative zero and a
    // negative beyond the range, which would wrap to small values.
    for (const char* value : {"-1", "18446744073709551616", "abc", "-18446744073709551615", "-0", "- 1"})
      rows.push_back({name, value, false});
    rows.push_back({name, "5", true});
  }
  for (const own_rows& own : number_options)
    for (const auto& [value, taken] : own.values)
      rows.push_back({own.name, value, taken});
  for (const row& r : rows)
    for (bool joined : {false, true})
    {
      std::vector<std::string> words;
      if (joined)
        words = {"--" + r.name + "=" + r.value};
      else
        words = {"--" + r.name, r.value};
      words.push_back("address");
      const outcome o = run(words);
      const std::string first_line = o.errors.substr(0, o.errors.find('\n'));
      if (!r.taken)
      {
        EXPECT_FALSE(o.vm) << words[0] << " " << r.value;
        EXPECT_TRUE(o.answered) << words[0] << " " << r.value;
        EXPECT_EQ(first_line, refusal(r.name, r.value)) << words[0] << " " << r.value;
        continue;
      }
      ASSERT_TRUE(o.vm) << words[0] << " " << r.value << ": " << first_line;
      EXPECT_FALSE(o.answered) << words[0];
      EXPECT_EQ(command(o), std::vector<std::string>{"address"}) << words[0] << " " << r.value;
      const std::optional<std::string> read = number_held((*o.vm)[r.name].value());
      ASSERT_TRUE(read) << r.name << " holds an unknown type";
      EXPECT_EQ(*read, r.value[0] == '+' ? r.value.substr(1) : r.value) << words[0];
    }
}

// A negative after a number option is its value, and the command's own words keep theirs.
TEST_F(program_options_test, a_number_value_leaves_the_command_s_words_alone)
{
  const std::string address = "L" + std::string(94, 'x');
  const outcome o = run({"--kdf-rounds", "2", "--offline", "transfer", address, "-1"});
  ASSERT_TRUE(o.vm) << o.errors.substr(0, 200);
  EXPECT_EQ(command(o), (std::vector<std::string>{"transfer", address, "-1"}));
  const outcome marked = run({"--restore-height=7", "mark_output_unspent", "-1/-1"});
  ASSERT_TRUE(marked.vm) << marked.errors.substr(0, 200);
  EXPECT_EQ(command(marked), (std::vector<std::string>{"mark_output_unspent", "-1/-1"}));
  const outcome ended = run({"--max-concurrency", "3", "--", "-1"});
  ASSERT_TRUE(ended.vm) << ended.errors.substr(0, 200);
  EXPECT_EQ(command(ended), std::vector<std::string>{"-1"});
  EXPECT_EQ((*ended.vm)["max-concurrency"].as<std::uint32_t>(), 3u);
}

// Which options take a secret, decided here for each option the program lists: a new option
// fails this test until it is classed.
const std::set<std::string> secret_names = {"password", "daemon-login", "bitmessage-login", "rpc-client-secret-key",
                                            "electrum-seed"};
const std::set<std::string> plain_names = {
  "help", "version", "wallet-file", "generate-new-wallet", "generate-from-device", "generate-from-view-key",
  "generate-from-spend-key", "generate-from-keys", "generate-from-multisig-keys", "generate-from-json",
  "mnemonic-language", "command", "restore-deterministic-wallet", "restore-from-seed", "restore-multisig-wallet",
  "non-deterministic", "restore-height", "restore-date", "do-not-relay", "create-address-file",
  "subaddress-lookahead", "use-english-language-names", "daemon-address", "daemon-host", "proxy", "trusted-daemon",
  "untrusted-daemon", "password-file", "daemon-port", "daemon-ssl", "daemon-ssl-private-key",
  "daemon-ssl-certificate", "daemon-ssl-ca-certificates", "daemon-ssl-allowed-fingerprints",
  "daemon-ssl-allow-any-cert", "daemon-ssl-allow-chained", "testnet", "stagenet", "shared-ringdb-dir", "kdf-rounds",
  "bitmessage-address", "hw-device", "hw-device-deriv-path", "tx-notify", "no-dns", "offline", "extra-entropy",
  "allow-mismatched-daemon-version", "log-file", "log-level", "max-log-file-size", "max-log-files",
  "max-concurrency", "config-file"};

TEST_F(program_options_test, every_option_is_classed_and_the_secret_ones_are_masked)
{
  EXPECT_EQ(std::set<std::string>(wallet_args::secret_options().begin(), wallet_args::secret_options().end()),
            secret_names);
  const outcome help = run({"--help"});
  ASSERT_TRUE(help.vm);
  std::set<std::string> listed = options_listed_in(help.printed);
  listed.insert("command");
  ASSERT_GT(listed.size(), 40u);
  for (const std::string& option : listed)
    EXPECT_TRUE(secret_names.count(option) + plain_names.count(option) == 1) << option << " is not classed";
  for (const std::string& option : plain_names)
    EXPECT_TRUE(listed.count(option)) << option << " is no longer listed";

  const std::string secret = "ember lantern quiet orbit";
  // Each full name, and the unambiguous abbreviations ("--passwor" is ambiguous beside
  // "--password-file"), in both forms.
  const std::pair<std::string, std::string> spellings[] = {
    {"password", "password"},           {"daemon-login", "daemon-login"},
    {"daemon-login", "daemon-log"},     {"bitmessage-login", "bitmessage-login"},
    {"bitmessage-login", "bitmessage-l"}, {"rpc-client-secret-key", "rpc-client-secret-key"},
    {"rpc-client-secret-key", "rpc-client-s"}, {"electrum-seed", "electrum-seed"},
    {"electrum-seed", "electrum"}};
  std::set<std::string> covered;
  for (const auto& [option, spelled] : spellings)
    for (bool joined : {false, true})
      {
        covered.insert(option);
        std::vector<std::string> words = {"--wallet-file=wallet"};
        if (joined)
          words.push_back("--" + spelled + "=" + secret);
        else
        {
          words.push_back("--" + spelled);
          words.push_back(secret);
        }
        words.push_back("address");
        const outcome o = run(words);
        ASSERT_TRUE(o.vm) << spelled << ": " << o.errors.substr(0, 200);
        EXPECT_EQ(text_of(*o.vm, option), secret) << spelled;
        // Held where it is wiped, not in a string freed as it is.
        EXPECT_TRUE(boost::any_cast<orvik::wipeable_string>(&(*o.vm)[option].value())) << spelled;
        std::string shown;
        for (const std::string& w : o.shown)
          shown += w + " ";
        EXPECT_EQ(shown.find("lantern"), std::string::npos) << shown;
        const std::string stars(secret.size(), '*');
        EXPECT_EQ(o.shown[1], joined ? "--" + spelled + "=" + stars : "--" + spelled) << shown;
        if (!joined)
        {
          EXPECT_EQ(o.shown[2], stars) << shown;
        }
        EXPECT_EQ(o.shown[0], "--wallet-file=wallet");
        EXPECT_EQ(o.shown.back(), "address");
      }
  EXPECT_EQ(covered, secret_names);
}

} // namespace
