#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <boost/any.hpp>
#include <boost/program_options.hpp>

#if defined(TAVREL_ADDRESS_SANITIZER_RUNTIME)
// The sanitizer runtime's allocation hooks (its public interface).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
#endif

#include "common/command_line.h"
#include "common/i18n.h"
#include "orvik/log.h"
#include "test_paths.h"

namespace po = boost::program_options;
using command_line::arg_descriptor;

namespace {

const arg_descriptor<bool> arg_testnet = {"testnet", "Use the test network", false};
const arg_descriptor<bool> arg_stagenet = {"stagenet", "Use the stage network", false};
const arg_descriptor<bool> arg_switch_default_true = {"odd-switch", "On unless turned off", true};
const arg_descriptor<std::string> arg_text = {"wallet-file", "Wallet file", ""};
const arg_descriptor<std::string> arg_no_default = {"password", "Password", "", true};
const arg_descriptor<int> arg_port = {"daemon-port", "Port", 0};
const arg_descriptor<std::uint32_t> arg_concurrency = {"max-concurrency", "Threads", 0};
const arg_descriptor<std::uint16_t> arg_u16 = {"mining-threads", "Threads", 7};
const arg_descriptor<std::uint64_t> arg_u64 = {"max-log-file-size", "Bytes", 104850000};
const arg_descriptor<std::vector<std::string>> arg_list = {"allowed-fingerprints", "Fingerprints"};

std::string join_network(std::array<bool, 2> f, bool, std::string v)
{
  if (f[0])
    return v + "/testnet";
  if (f[1])
    return v + "/stagenet";
  return v;
}

const arg_descriptor<std::string, false, true, 2> arg_ringdb = {
  "shared-ringdb-dir", "Ring database folder", "/home/u/.shared-ringdb", {{&arg_testnet, &arg_stagenet}},
  join_network};

po::options_description all_options()
{
  po::options_description d("options");
  command_line::add_arg(d, command_line::arg_help);
  command_line::add_arg(d, command_line::arg_version);
  command_line::add_arg(d, arg_testnet);
  command_line::add_arg(d, arg_stagenet);
  command_line::add_arg(d, arg_switch_default_true);
  command_line::add_arg(d, arg_text);
  command_line::add_arg(d, arg_no_default);
  command_line::add_arg(d, arg_port);
  command_line::add_arg(d, arg_concurrency);
  command_line::add_arg(d, arg_u16);
  command_line::add_arg(d, arg_u64);
  command_line::add_arg(d, arg_list);
  command_line::add_arg(d, arg_ringdb);
  return d;
}

po::variables_map parse(const std::vector<std::string>& args)
{
  const po::options_description d = all_options();
  std::vector<const char*> argv{"prog"};
  for (const std::string& a : args)
    argv.push_back(a.c_str());
  po::variables_map vm;
  po::store(po::parse_command_line(static_cast<int>(argv.size()), argv.data(), d), vm);
  po::notify(vm);
  return vm;
}

TEST(command_line, nothing_given)
{
  const po::variables_map vm = parse({});
  EXPECT_FALSE(command_line::get_arg(vm, command_line::arg_help));
  EXPECT_TRUE(command_line::get_arg(vm, arg_switch_default_true));
  EXPECT_TRUE(command_line::is_arg_defaulted(vm, arg_switch_default_true));
  EXPECT_EQ(command_line::get_arg(vm, arg_text), "");
  EXPECT_TRUE(command_line::is_arg_defaulted(vm, arg_text));
  EXPECT_TRUE(command_line::has_arg(vm, arg_text));
  EXPECT_FALSE(command_line::has_arg(vm, arg_no_default));
  EXPECT_FALSE(command_line::is_arg_defaulted(vm, arg_no_default));
  EXPECT_THROW(command_line::get_arg(vm, arg_no_default), boost::bad_any_cast);
  EXPECT_TRUE(command_line::get_arg(vm, arg_list).empty());
  EXPECT_TRUE(command_line::is_arg_defaulted(vm, arg_list));
  EXPECT_EQ(command_line::get_arg(vm, arg_u16), 7);
  EXPECT_EQ(command_line::get_arg(vm, arg_u64), 104850000u);
  EXPECT_EQ(command_line::get_arg(vm, arg_ringdb), "/home/u/.shared-ringdb");
  EXPECT_TRUE(command_line::is_arg_defaulted(vm, arg_ringdb));
}

TEST(command_line, given_values)
{
  const po::variables_map vm =
      parse({"--odd-switch", "--wallet-file=w", "--password", "p:x", "--daemon-port", "-5", "--max-concurrency=3",
             "--allowed-fingerprints", "aa", "--allowed-fingerprints", "bb", "--testnet"});
  EXPECT_TRUE(command_line::get_arg(vm, arg_switch_default_true));
  EXPECT_EQ(command_line::get_arg(vm, arg_text), "w");
  EXPECT_FALSE(command_line::is_arg_defaulted(vm, arg_text));
  EXPECT_EQ(command_line::get_arg(vm, arg_no_default), "p:x");
  EXPECT_EQ(command_line::get_arg(vm, arg_port), -5);
  EXPECT_EQ(command_line::get_arg(vm, arg_concurrency), 3u);
  EXPECT_EQ(command_line::get_arg(vm, arg_list), (std::vector<std::string>{"aa", "bb"}));
  // The default goes through the resolver with the switches as given.
  EXPECT_EQ(command_line::get_arg(vm, arg_ringdb), "/home/u/.shared-ringdb/testnet");
}

// An option on by default takes a value and can be turned off; one off by default is a
// switch that refuses a value.
TEST(command_line, yes_no_forms)
{
  const struct
  {
    std::vector<std::string> args;
    bool value;
    bool defaulted;
  } on_by_default[] = {
    {{}, true, true},
    {{"--odd-switch"}, true, false},
    {{"--odd-switch=1"}, true, false},
    {{"--odd-switch=0"}, false, false},
    {{"--odd-switch=false"}, false, false},
    {{"--odd-switch=yes"}, true, false},
    // A bare option does not take the next word as its value.
    {{"--odd-switch", "--testnet"}, true, false},
  };
  for (const auto& c : on_by_default)
  {
    SCOPED_TRACE(c.args.empty() ? std::string("none") : c.args[0]);
    const po::variables_map vm = parse(c.args);
    EXPECT_EQ(c.value, command_line::get_arg(vm, arg_switch_default_true));
    EXPECT_EQ(c.defaulted, command_line::is_arg_defaulted(vm, arg_switch_default_true));
  }
  EXPECT_THROW(parse({"--odd-switch=perhaps"}), po::error);
  EXPECT_THROW(parse({"--testnet=1"}), po::error);
  EXPECT_TRUE(command_line::get_arg(parse({"--testnet"}), arg_testnet));
  EXPECT_FALSE(command_line::get_arg(parse({}), arg_testnet));

  std::ostringstream ss;
  ss << all_options();
  EXPECT_NE(ss.str().find("--odd-switch [=arg(=1)] (=1)"), std::string::npos) << ss.str();
}

TEST(command_line, dependent_option_given_explicitly_is_resolved)
{
  const po::variables_map vm = parse({"--shared-ringdb-dir=/r", "--stagenet"});
  EXPECT_EQ(command_line::get_arg(vm, arg_ringdb), "/r/stagenet");
  EXPECT_FALSE(command_line::is_arg_defaulted(vm, arg_ringdb));
}

TEST(command_line, wrong_type_throws)
{
  const po::variables_map vm = parse({});
  const arg_descriptor<int> same_name_other_type = {"wallet-file", "", 0};
  EXPECT_THROW(command_line::get_arg(vm, same_name_other_type), boost::bad_any_cast);
}

TEST(command_line, help_listing_shows_defaults)
{
  std::ostringstream ss;
  ss << all_options();
  const std::string help = ss.str();
  EXPECT_NE(help.find("(=/home/u/.shared-ringdb, /home/u/.shared-ringdb/testnet if 'testnet', "
                      "/home/u/.shared-ringdb/stagenet if 'stagenet')"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("--max-log-file-size arg (=104850000)"), std::string::npos) << help;
  EXPECT_NE(help.find("--mining-threads arg (=7)"), std::string::npos) << help;
  EXPECT_NE(help.find("Produce help message"), std::string::npos);
  // Empty default texts are not shown.
  EXPECT_NE(help.find("--wallet-file arg "), std::string::npos) << help;
  EXPECT_EQ(help.find("--wallet-file arg (="), std::string::npos) << help;
}

TEST(command_line, dependent_default_text_with_identity_resolver)
{
  const arg_descriptor<bool> a = {"a", ""};
  const arg_descriptor<bool> b = {"b", ""};
  const arg_descriptor<std::string, false, true, 2> dep = {
    "dep", "", "D", {{&a, &b}}, [](std::array<bool, 2>, bool, std::string v) { return v; }};
  po::options_description d;
  command_line::add_arg(d, dep);
  std::ostringstream ss;
  ss << d;
  EXPECT_NE(ss.str().find("(=D, D if 'a', D if 'b')"), std::string::npos) << ss.str();
}

TEST(command_line, duplicate_registration)
{
  char tmpl[] = "/tmp/tavrel-opt-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string log = dir + "/log";
  ::setenv("PELLAR_LOGS", "", 1);
  ::setenv("PELLAR_LOG_FORMAT", "%level %msg", 1);
  mlog_configure(log, false);
  mlog_set_log("command_line:ERROR");

  po::options_description d;
  const arg_descriptor<std::string> first = {"dup", "first", "1"};
  const arg_descriptor<std::string> second = {"dup", "second", "2"};
  command_line::add_arg(d, first);
  command_line::add_arg(d, second, false);
  command_line::add_arg(d, second);
  command_line::add_arg(d, second);
  EXPECT_EQ(d.options().size(), 1u);
  EXPECT_EQ(d.options()[0]->description(), "first");

  mlog_configure("", false);
  ::unsetenv("PELLAR_LOG_FORMAT");
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  EXPECT_EQ(lines, (std::vector<std::string>{"ERROR Argument already exists: dup",
                                             "ERROR Argument already exists: dup"}));
  std::filesystem::remove_all(dir);
}

TEST(command_line, configuration_file_uses_the_same_names)
{
  char tmpl[] = "/tmp/tavrel-opt-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string conf = dir + "/wallet.conf";
  std::ofstream(conf) << "wallet-file=from-file\ndaemon-port=18081\nstagenet=1\n";
  const po::options_description d = all_options();
  po::variables_map vm;
  const char* argv[] = {"prog", "--daemon-port=1"};
  po::store(po::parse_command_line(2, argv, d), vm);
  po::store(po::parse_config_file<char>(conf.c_str(), d), vm);
  po::notify(vm);
  EXPECT_EQ(command_line::get_arg(vm, arg_text), "from-file");
  // The command line comes first and wins.
  EXPECT_EQ(command_line::get_arg(vm, arg_port), 1);
  EXPECT_TRUE(command_line::get_arg(vm, arg_stagenet));
  EXPECT_EQ(command_line::get_arg(vm, arg_ringdb), "/home/u/.shared-ringdb/stagenet");
  std::filesystem::remove_all(dir);
}

TEST(command_line, yes_and_no)
{
  for (const char* s : {"y", "Y", "yes", "YES", "Yes", "yEs"})
    EXPECT_TRUE(command_line::is_yes(s)) << s;
  for (const char* s : {"ye", " yes", "yes ", "", "n", "yess", "j"})
    EXPECT_FALSE(command_line::is_yes(s)) << s;
  for (const char* s : {"n", "N", "no", "NO", "No", "nO"})
    EXPECT_TRUE(command_line::is_no(s)) << s;
  for (const char* s : {"", " no", "non", "y"})
    EXPECT_FALSE(command_line::is_no(s)) << s;
}

TEST(command_line, translated_yes)
{
  char tmpl[] = "/tmp/tavrel-opt-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string cmd = "/usr/bin/lrelease -silent " + test_paths::test_data("/common/pellar_de.ts -qm ") + dir + "/pellar_de.qm";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ASSERT_EQ(i18n_set_language(dir.c_str(), "pellar", "de"), 0);
  // The catalogue says "jawohl" for "yes" in this context.
  EXPECT_TRUE(command_line::is_yes("jawohl"));
  EXPECT_TRUE(command_line::is_yes("JaWoHl"));
  EXPECT_TRUE(command_line::is_yes("yes"));
  EXPECT_FALSE(command_line::is_yes("ja"));
  std::filesystem::remove_all(dir);
}

} // namespace

namespace {
// Whether the bytes of the word's whole buffer, past its end too, hold text.
bool buffer_holds(const std::string& word, const std::string& text)
{
  return std::string(word.data(), word.capacity()).find(text) != std::string::npos;
}
} // namespace

TEST(command_line, secret_values_are_taken_out_of_the_words_and_held_wiped)
{
  const po::options_description d = all_options();
  // The value of another option is no option; from the first plain word on nothing is.
  std::vector<std::string> words = {"--wallet-file", "--password", "--password=joined-secret-value-5678",
                                    "--passw", "spaced-secret-value-9012", "--password=", "address",
                                    "--password", "x"};
  const auto taken = command_line::take_secret_values(d, words, {"password"});
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].first, "password");
  EXPECT_EQ(std::string(taken[0].second.data(), taken[0].second.size()), "joined-secret-value-5678");
  EXPECT_EQ(taken[1].first, "password");
  EXPECT_EQ(std::string(taken[1].second.data(), taken[1].second.size()), "spaced-secret-value-9012");
  EXPECT_EQ(words, (std::vector<std::string>{"--wallet-file", "--password", "--password=*", "--passw", "*",
                                             "--password=", "address", "--password", "x"}));
  for (const std::string& w : words)
    EXPECT_FALSE(buffer_holds(w, "secret")) << w;

  // The map gets the value given in place of the placeholder, as a wipeable string; one a
  // file gave is held the same way and its string wiped.
  std::vector<std::string> one = {"--password", "spaced-secret-value-9012"};
  auto held = command_line::take_secret_values(d, one, {"password", "wallet-file"});
  po::variables_map vm;
  po::store(po::command_line_parser(one).options(d).run(), vm);
  std::istringstream file("wallet-file=filed-secret-name-3456\n");
  po::store(po::parse_config_file(file, d), vm);
  ASSERT_TRUE(boost::any_cast<std::string>(&vm["wallet-file"].value()));
  command_line::hold_secret_values(vm, {"password", "wallet-file"}, held);
  EXPECT_TRUE(held.empty());
  EXPECT_TRUE(boost::any_cast<orvik::wipeable_string>(&vm["wallet-file"].value()));
  EXPECT_TRUE(boost::any_cast<orvik::wipeable_string>(&vm["password"].value()));
  EXPECT_EQ(std::string(command_line::get_secret_arg(vm, "password").data(),
                        command_line::get_secret_arg(vm, "password").size()),
            "spaced-secret-value-9012");
  EXPECT_EQ(std::string(command_line::get_secret_arg(vm, "wallet-file").data(),
                        command_line::get_secret_arg(vm, "wallet-file").size()),
            "filed-secret-name-3456");
  command_line::wipe_secret_values(vm, {"password", "wallet-file"});
  EXPECT_TRUE(command_line::get_secret_arg(vm, "password").empty());
  EXPECT_TRUE(command_line::get_secret_arg(vm, "wallet-file").empty());
}

TEST(command_line, a_string_is_wiped_in_its_whole_buffer)
{
  std::string s = "a longer secret text than the small buffer holds";
  s.assign("short");
  command_line::wipe_in_place(s);
  EXPECT_TRUE(s.empty());
  EXPECT_FALSE(buffer_holds(s, "secret"));
}

namespace {
// The parser's outcome for the words: the password read, or the refusal's text.
std::string password_read(const po::options_description& d, const std::vector<std::string>& words,
                          std::vector<std::pair<std::string, orvik::wipeable_string>>* taken = nullptr)
{
  po::variables_map vm;
  try
  {
    po::store(po::command_line_parser(words).options(d).run(), vm);
  }
  catch (const po::error& e)
  {
    return std::string("refused: ") + e.what();
  }
  if (taken)
    command_line::hold_secret_values(vm, {"password"}, *taken);
  const orvik::wipeable_string read = command_line::get_secret_arg(vm, "password");
  return std::string(read.data(), read.size());
}
} // namespace

// The taking follows the parser: the word after a secret option is taken exactly where the
// parser reads it as the value, and the words left parse as the words given do.
TEST(command_line, a_secret_is_taken_where_the_parser_reads_it)
{
  const po::options_description d = all_options();
  struct row
  {
    std::vector<std::string> words;
    // The password taken, if any.
    const char* taken;
  };
  const row rows[] = {
    // An option word with nothing after its sign is refused as a value, whatever it names.
    {{"--password", "--password="}, nullptr},
    {{"--password", "--wallet-f="}, nullptr},
    {{"--password", "--no-such-option="}, nullptr},
    {{"--password", "--="}, nullptr},
    {{"--password", "---="}, nullptr},
    {{"--passw", "--password=", "address"}, nullptr},
    {{"--wallet-file", "--password=", "--password", "kept-secret-1"}, "kept-secret-1"},
    // Any other word is the value, however much it looks like an option.
    {{"--password", "--wallet-file"}, "--wallet-file"},
    {{"--password", "--no-such-option"}, "--no-such-option"},
    {{"--password", "--password==x"}, "--password==x"},
    {{"--password", "--wallet-f=w"}, "--wallet-f=w"},
    {{"--password", "-1"}, "-1"},
    {{"--password", "-"}, "-"},
    {{"--password", "--"}, "--"},
    {{"--password", "-="}, "-="},
    {{"--password", "wallet"}, "wallet"},
    {{"--password", "test", "address"}, "test"},
  };
  for (const row& r : rows)
  {
    std::string shown;
    for (const std::string& w : r.words)
      shown += w + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> words = r.words;
    auto taken = command_line::take_secret_values(d, words, {"password"});
    if (!r.taken)
    {
      EXPECT_TRUE(taken.empty());
      EXPECT_EQ(words, r.words);
    }
    else
    {
      ASSERT_EQ(taken.size(), 1u);
      EXPECT_EQ(std::string(taken[0].second.data(), taken[0].second.size()), r.taken);
      // One word is the placeholder now, and its buffer holds nothing of the value.
      ASSERT_EQ(words.size(), r.words.size());
      std::size_t changed = 0;
      for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] != r.words[i])
        {
          ++changed;
          EXPECT_EQ(words[i], "*");
          EXPECT_FALSE(buffer_holds(words[i], r.taken)) << words[i];
        }
      EXPECT_EQ(changed, 1u);
    }
    EXPECT_EQ(password_read(d, words, &taken), password_read(d, r.words));
  }
  // The parser's own words for the refusal, as without the taking.
  std::vector<std::string> words = {"--password", "--password="};
  auto taken = command_line::take_secret_values(d, words, {"password"});
  EXPECT_EQ(password_read(d, words, &taken),
            "refused: the argument for option '--password' should follow immediately after the equal sign");
}

// A short option's name alone is refused as a value too.
TEST(command_line, a_short_option_is_no_secret_value)
{
  po::options_description d;
  d.add_options()("password", po::value<std::string>())("quiet,q", po::bool_switch());
  for (const char* next : {"-q", "-qa", "-q="})
  {
    SCOPED_TRACE(next);
    const std::vector<std::string> given = {"--password", next};
    std::vector<std::string> words = given;
    auto taken = command_line::take_secret_values(d, words, {"password"});
    EXPECT_EQ(taken.empty(), std::string(next) == "-q");
    EXPECT_EQ(password_read(d, words, &taken), password_read(d, given));
  }
}

namespace {
const std::vector<std::string> file_secret_names = {"password", "wallet-file"};

// What the map holds after the file's options are stored over the command line's: the two
// secrets and the port, or the refusal's text.
std::string file_outcome(const po::variables_map& vm)
{
  std::string out;
  for (const std::string& name : file_secret_names)
  {
    const orvik::wipeable_string v = command_line::get_secret_arg(vm, name);
    out += name + (!vm.count(name) ? "(none)" : vm[name].defaulted() ? "(default)" : "") + "=[" +
           std::string(v.data(), v.size()) + "] ";
  }
  return out + "daemon-port=" + std::to_string(command_line::get_arg(vm, arg_port));
}

// The file read as the parser reads it, from a plain stream: the outcome to match.
std::string parsed_plainly(const po::options_description& d, const std::string& text,
                           const std::vector<std::string>& command)
{
  po::variables_map vm;
  try
  {
    po::store(po::command_line_parser(command).options(d).run(), vm);
    std::istringstream in(text);
    po::store(po::parse_config_file(in, d), vm);
    po::notify(vm);
  }
  catch (const po::error& e)
  {
    return std::string("refused: ") + e.what();
  }
  return file_outcome(vm);
}

// The same file read with its secrets taken out first, as the wallet reads it.
std::string parsed_taking(const po::options_description& d, const std::string& text,
                          const std::vector<std::string>& command, std::string& kept)
{
  po::variables_map vm;
  try
  {
    std::vector<std::string> words = command;
    auto taken = command_line::take_secret_values(d, words, file_secret_names);
    po::store(po::command_line_parser(words).options(d).run(), vm);
    command_line::hold_secret_values(vm, file_secret_names, taken);
    orvik::wipeable_string buffer(text);
    auto from_file = command_line::take_config_secret_values(buffer, file_secret_names);
    kept.assign(buffer.data(), buffer.size());
    std::istringstream in(kept);
    po::store(po::parse_config_file(in, d), vm);
    command_line::hold_secret_values(vm, file_secret_names, from_file);
    po::notify(vm);
  }
  catch (const po::error& e)
  {
    return std::string("refused: ") + e.what();
  }
  return file_outcome(vm);
}
} // namespace

// A configuration file's secrets are taken out of its text before the parser reads it, and
// the file means what it meant: the same values, the same refusals, the command line first.
TEST(command_line, a_configuration_file_s_secrets_are_taken_before_parsing)
{
  const po::options_description d = all_options();
  // Ordinary lines before the secrets, as a user's file has them.
  const std::string ordinary = "# the wallet's settings\nmax-concurrency=2\n\n";
  struct row
  {
    std::string text;
    std::vector<std::string> command;
    // The secret values the text holds and the text of its comments, none of which the kept
    // text may.
    std::vector<std::string> secrets;
  };
  const std::vector<row> rows = {
    {"password=file-secret-1\ndaemon-port=7\n", {}, {"file-secret-1"}},
    {"  password = file secret 2  # a note\n", {}, {"file secret 2", "a note"}},
    {"\tpassword\t=\tfile-secret-3\t\r\nwallet-file=file-secret-4\r\n", {}, {"file-secret-3", "file-secret-4"}},
    {"password=file-secret-5#file-secret-6\n", {}, {"file-secret-5", "file-secret-6"}},
    {"password==file-secret-7", {}, {"file-secret-7"}},
    {"daemon-port=9\npassword=file-secret-8", {}, {"file-secret-8"}},
    {"password=\n", {}, {}},
    {"password= # file-secret-9\n", {}, {"file-secret-9"}},
    // Comments, whole lines and after a value: the parser reads nothing from the first '#' on.
    {"#password=file-secret-10\n", {}, {"file-secret-10"}},
    {"  # password = file-comment-1\r\ndaemon-port=6\n", {}, {"file-comment-1"}},
    {"daemon-port=5 # password=file-comment-2\n", {}, {"file-comment-2"}},
    {"daemon-port=5#file-comment-3#file-comment-4\n#\n##file-comment-5\n", {},
     {"file-comment-3", "file-comment-4", "file-comment-5"}},
    {"daemon-port=4\n# password=file-comment-6", {}, {"file-comment-6"}},
    {"wallet-file=w # file-comment-7\npassword=file-secret-18 # file-comment-8\n", {},
     {"file-comment-7", "file-secret-18", "file-comment-8"}},
    {"# password=file-comment-9\n", {"--password", "given"}, {"file-comment-9"}},
    // The command line comes first.
    {"password=file-secret-11\nwallet-file=w\n", {"--password", "given"}, {"file-secret-11"}},
    {"password=file-secret-12\n", {"--passw=given"}, {"file-secret-12"}},
    {"wallet-file=file-secret-13\n", {"--wallet-file=given"}, {"file-secret-13"}},
    // Refusals stay refusals, with the same words.
    {"password=file-secret-14\npassword=file-secret-15\n", {}, {"file-secret-14", "file-secret-15"}},
    {"[wallet]\npassword=file-secret-16\n", {}, {"file-secret-16"}},
    {"passw=x\n", {}, {}},
    {"no-such-option=1\n", {}, {}},
    {"password\n", {}, {}},
    {"password=file-secret-17\ndaemon-port=x\n", {}, {"file-secret-17"}},
    {"daemon-port=x # file-comment-10\n", {}, {"file-comment-10"}},
    {"[wallet] # file-comment-11\ndaemon-port=1\n", {}, {"file-comment-11"}},
    {"an invalid line # file-comment-12\n", {}, {"file-comment-12"}},
    {"# file-comment-13\npassword\n", {}, {"file-comment-13"}},
  };
  for (const row& r : rows)
    for (bool after_ordinary : {false, true})
    {
      const std::string text = (after_ordinary ? ordinary : "") + r.text;
      SCOPED_TRACE(text);
      std::string kept;
      const std::string expected = parsed_plainly(d, text, r.command);
      EXPECT_EQ(parsed_taking(d, text, r.command, kept), expected);
      for (const std::string& secret : r.secrets)
        EXPECT_EQ(kept.find(secret), std::string::npos) << kept;
    }
  // The placeholders, in the lines' own places.
  orvik::wipeable_string text("a=1 # n\n  password = s1 # c\n# old\n[x]\nwallet-file=s2");
  const auto taken = command_line::take_config_secret_values(text, file_secret_names);
  EXPECT_EQ(std::string(text.data(), text.size()), "a=1 \npassword=*\n\n[x]\nwallet-file=*");
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].first, "password");
  EXPECT_EQ(std::string(taken[0].second.data(), taken[0].second.size()), "s1");
  EXPECT_EQ(taken[1].first, "wallet-file");
  EXPECT_EQ(std::string(taken[1].second.data(), taken[1].second.size()), "s2");
}

// The file is read through the wipeable buffer; what it cannot read is refused as the parser
// refuses it.
TEST(command_line, a_configuration_file_is_read_with_its_secrets_taken)
{
  char tmpl[] = "/tmp/tavrel-opt-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string conf = dir + "/wallet.conf";
  // Larger than any first guess of a buffer.
  std::string text;
  while (text.size() < 10000)
    text += "# " + std::string(70, 'x') + "\n";
  text += "password=read-file-secret\ndaemon-port=3\n";
  std::ofstream(conf) << text;
  const po::options_description d = all_options();
  std::vector<std::pair<std::string, orvik::wipeable_string>> taken;
  po::variables_map vm;
  const po::parsed_options parsed = command_line::parse_config_file_taking_secrets(conf, d, {"password"}, taken);
  for (const auto& option : parsed.options)
    for (const std::string& value : option.value)
      EXPECT_EQ(value.find("read-file-secret"), std::string::npos);
  po::store(parsed, vm);
  command_line::hold_secret_values(vm, {"password"}, taken);
  EXPECT_EQ(file_outcome(vm), "password=[read-file-secret] wallet-file(default)=[] daemon-port=3");
  EXPECT_TRUE(boost::any_cast<orvik::wipeable_string>(&vm["password"].value()));

  for (const std::string& unreadable : {dir + "/none", dir})
  {
    std::string plain;
    std::string ours;
    try
    {
      po::parse_config_file<char>(unreadable.c_str(), d);
    }
    catch (const po::error& e)
    {
      plain = e.what();
    }
    try
    {
      command_line::parse_config_file_taking_secrets(unreadable, d, {"password"}, taken);
    }
    catch (const po::error& e)
    {
      ours = e.what();
    }
    EXPECT_FALSE(plain.empty()) << unreadable;
    EXPECT_EQ(ours, plain) << unreadable;
  }
  std::filesystem::remove_all(dir);
}

namespace {
// The text of the refusal to read the configuration file at path; empty when it is read, and
// then password holds the file's password.
std::string refusal_reading(const std::string& path, std::string& password)
{
  const po::options_description d = all_options();
  std::vector<std::pair<std::string, orvik::wipeable_string>> taken;
  try
  {
    po::variables_map vm;
    po::store(command_line::parse_config_file_taking_secrets(path, d, {"password"}, taken), vm);
    command_line::hold_secret_values(vm, {"password"}, taken);
    const orvik::wipeable_string read = command_line::get_secret_arg(vm, "password");
    password.assign(read.data(), read.size());
  }
  catch (const po::error& e)
  {
    return e.what();
  }
  return {};
}

#if defined(TAVREL_ADDRESS_SANITIZER_RUNTIME)
void end_at_a_block_past_the_bound(const volatile void*, std::size_t size)
{
  if (size > 10 * 1048576)
    ::_exit(23);
}
void ignore_free(const volatile void*) {}
#else
// The address space the process has mapped, from the kernel's own count.
std::size_t mapped_bytes()
{
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0)
      return std::stoull(line.substr(7)) * 1024;
  return 0;
}
#endif
} // namespace

// A configuration file is read up to 1 MiB (1048576 bytes, the limit the documentation
// names): one longer, or a device that never ends, is refused with the line of a file that
// cannot be read and the reason, before it takes the memory.
TEST(command_line, a_configuration_file_longer_than_the_limit_is_refused)
{
  const std::size_t limit = 1048576;
  char tmpl[] = "/tmp/tavrel-opt-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string tail = "password=at-the-limit\n";
  std::string text;
  while (limit - tail.size() - text.size() > 80)
    text += "# " + std::string(77, 'x') + "\n";
  text += "#" + std::string(limit - tail.size() - text.size() - 2, 'y') + "\n";
  text += tail;
  ASSERT_EQ(text.size(), limit);
  const std::string at_the_limit = dir + "/at.conf";
  const std::string over_the_limit = dir + "/over.conf";
  std::ofstream(at_the_limit) << text;
  // One more byte: a blank line at the end.
  std::ofstream(over_the_limit) << text << "\n";
  ASSERT_EQ(std::filesystem::file_size(over_the_limit), limit + 1);

  std::string password;
  EXPECT_EQ(refusal_reading(at_the_limit, password), "");
  EXPECT_EQ(password, "at-the-limit");
  const std::string too_long = "': it is longer than 1048576 bytes";
  EXPECT_EQ(refusal_reading(over_the_limit, password),
            "can not read options configuration file '" + over_the_limit + too_long);

  // Devices that never end, read in a child bounded to ten times the file: the read ends in
  // its refusal, not in a failed allocation (nor, unbounded, in all the machine's memory).
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0)
  {
#if defined(TAVREL_ADDRESS_SANITIZER_RUNTIME)
    // The sanitizer's allocator hangs in its own report when a limit of the address space
    // refuses it a block: the first block past the bound ends the child instead.
    if (__sanitizer_install_malloc_and_free_hooks(end_at_a_block_past_the_bound, ignore_free) == 0)
      ::_exit(20);
#else
    // A limit of the address space, as prlimit --as sets it: a block past it is refused.
    const std::size_t mapped = mapped_bytes();
    const struct rlimit bounded = {mapped + 10 * limit, mapped + 10 * limit};
    if (mapped == 0 || ::setrlimit(RLIMIT_AS, &bounded) != 0)
      ::_exit(20);
#endif
    std::string unused;
    try
    {
      for (const std::string device : {"/dev/zero", "/dev/urandom"})
        if (refusal_reading(device, unused) != "can not read options configuration file '" + device + too_long)
          ::_exit(21);
    }
    catch (...)
    {
      ::_exit(22);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the reading child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "20: no bound set; 21: another refusal; 22: an exception past the parser's; "
                                        "23: a block past the bound";
  std::filesystem::remove_all(dir);
}

namespace {
// The error the parser throws for the words and the file's text, if any.
std::exception_ptr refusal_of(const po::options_description& d, const std::vector<std::string>& words,
                              const std::string& file = "")
{
  try
  {
    po::variables_map vm;
    po::store(po::command_line_parser(words).options(d).run(), vm);
    std::istringstream in(file);
    po::store(po::parse_config_file(in, d), vm);
    po::notify(vm);
  }
  catch (const po::error&)
  {
    return std::current_exception();
  }
  return nullptr;
}

std::string text_of_refusal(const std::exception_ptr& refused, bool own)
{
  try
  {
    std::rethrow_exception(refused);
  }
  catch (const std::exception& e)
  {
    return own ? command_line::option_error_text(e) : e.what();
  }
}
} // namespace

// The parser's refusals in its own words; a value that spells a placeholder is shown as it
// is, where the parser's own text would never be done.
TEST(command_line, a_refusal_is_worded_as_the_parser_words_it)
{
  po::options_description d = all_options();
  d.add_options()("password-file", po::value<std::string>())("quiet,q", po::bool_switch());
  struct row
  {
    std::vector<std::string> words;
    std::string file;
  };
  const row as_the_parser[] = {
    {{"--no-such-option"}, ""},
    {{"--pass", "x"}, ""},
    {{"--wallet-file"}, ""},
    {{"--password="}, ""},
    {{"--password", "--password="}, ""},
    {{"--daemon-port", "x"}, ""},
    {{"--mining-threads=70000"}, ""},
    {{"--max-concurrency", "-1"}, ""},
    {{"--testnet=1"}, ""},
    {{"--odd-switch=perhaps"}, ""},
    {{"--password=a", "--password=b"}, ""},
    {{"-x"}, ""},
    {{"-qz"}, ""},
    {{}, "no-such-option=1\n"},
    {{}, "password\n"},
    {{}, "[wallet]\npassword=x\n"},
    {{}, "password=a\npassword=b\n"},
    {{}, "daemon-port=x\n"},
    {{}, "testnet=perhaps\n"},
    {{}, std::string("an invalid\0line\n", 16)},
  };
  for (const row& r : as_the_parser)
  {
    SCOPED_TRACE((r.words.empty() ? std::string() : r.words[0]) + r.file);
    const std::exception_ptr refused = refusal_of(d, r.words, r.file);
    ASSERT_TRUE(refused);
    EXPECT_EQ(text_of_refusal(refused, true), text_of_refusal(refused, false));
  }
  // Errors made without the parser's context take its defaults.
  EXPECT_EQ(command_line::option_error_text(po::invalid_option_value("x")),
            po::invalid_option_value("x").what());
  EXPECT_EQ(command_line::option_error_text(po::invalid_option_value("")), po::invalid_option_value("").what());
  EXPECT_EQ(command_line::option_error_text(po::unknown_option()), po::unknown_option().what());
  EXPECT_EQ(command_line::option_error_text(std::runtime_error("plain")), "plain");

  // The parser's own what() does not come back from these.
  const std::pair<row, const char*> placeholders[] = {
    {{{"--daemon-port", "%value%"}, ""}, "the argument ('%value%') for option '--daemon-port' is invalid"},
    {{{"--daemon-port=%value%%value%"}, ""},
     "the argument ('%value%%value%') for option '--daemon-port' is invalid"},
    {{{"--%canonical_option%"}, ""}, "unrecognised option '--%canonical_option%'"},
    {{{}, "%invalid_line%\n"}, "the options configuration file contains an invalid line '%invalid_line%'"},
    {{{}, "daemon-port=%value%\n"}, "the argument ('%value%') for option 'daemon-port' is invalid"},
  };
  for (const auto& [r, text] : placeholders)
  {
    const std::exception_ptr refused = refusal_of(d, r.words, r.file);
    ASSERT_TRUE(refused);
    EXPECT_EQ(text_of_refusal(refused, true), text);
  }
}
