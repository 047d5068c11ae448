#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include <unistd.h>

#include <easylogging++.h>

#include "orvik/log_filter.h"
#include "orvik/log.h"

using namespace orvik::log;

namespace {

struct filter_case
{
  const char* spec;
  const char* category;
  level lvl;
  bool allowed;
};

const filter_case k_filter_cases[] = {
  {"", "global", level_fatal, false},
  {"*:WARNING,net:DEBUG", "net", level_debug, true},
  {"*:WARNING,net:DEBUG", "net.http", level_debug, false},
  {"*:WARNING,net:DEBUG", "net.http", level_warning, true},
  {"net:DEBUG,*:WARNING", "net", level_debug, false},
  {"net:DEBUG,*:WARNING", "net", level_warning, true},
  {"*:GLOBAL", "x", level_trace, true},
  {"*:VERBOSE", "x", level_verbose, true},
  {"*:VERBOSE", "x", level_debug, true},
  {"*:VERBOSE", "x", level_trace, false},
  {"net:info", "net", level_info, true},
  {"net:info", "net", level_debug, false},
  {"net:Info", "net", level_fatal, false},
  {"net:INFO ", "net", level_fatal, false},
  {"net:xINFO", "net", level_info, true},
  {"net:INFOx", "net", level_fatal, false},
  {"net:INFO:DEBUG", "net", level_debug, true},
  {"a?c:INFO", "abc", level_info, true},
  {"a?c:INFO", "ac", level_info, false},
  {"*:INFO", "", level_info, true},
  {"*:INFO", "anything.at.all", level_info, true},
  {"net.*:DEBUG", "net.http", level_debug, true},
  {"net.*:DEBUG", "net", level_debug, false},
  {"abc", "abc", level_fatal, false},
  // An item without a level is dropped whole; it does not join the next name.
  {"foo,bar:INFO", "foobar", level_info, false},
  {"foo,bar:INFO", "bar", level_info, true},
  {":INFO,net", "net", level_info, false},
  {"*:ERROR,x:FATAL", "x", level_error, false},
  {"*:ERROR,x:FATAL", "y", level_error, true},
  {"n*t*p:INFO", "net.http", level_info, true},
  {"n**.*h*:INFO", "net.http", level_info, true},
  {"n**.*h*s:INFO", "net.http", level_info, false},
  {"**:INFO", "", level_info, true},
  {"*?:INFO", "", level_info, false},
  {"*?*:INFO", "x", level_info, true},
};

class filter_table : public ::testing::TestWithParam<filter_case>
{
};

TEST_P(filter_table, decides)
{
  const filter_case& c = GetParam();
  set_categories(c.spec, true);
  EXPECT_EQ(allowed(c.lvl, c.category), c.allowed) << c.spec << " / " << c.category;
  // The cached answer agrees with the first one, and so does the test without short-cut.
  EXPECT_EQ(allowed(c.lvl, c.category), c.allowed);
  EXPECT_EQ(category_allowed(c.lvl, c.category), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(cases, filter_table, ::testing::ValuesIn(k_filter_cases));

// The logging package's own matcher is the reference for every short pattern and
// text over a small alphabet; ours must give the same answer on each.
TEST(log_filter, matcher_agrees_with_package_matcher)
{
  std::mt19937 rng(7);
  const char pattern_chars[] = "ab*?";
  const char text_chars[] = "ab";
  int matched = 0;
  for (int i = 0; i < 40000; ++i)
  {
    std::string pattern, text;
    for (int n = rng() % 8; n > 0; --n)
      pattern += pattern_chars[rng() % 4];
    for (int n = rng() % 8; n > 0; --n)
      text += text_chars[rng() % 2];
    const bool want = el::base::utils::Str::wildCardMatch(text.c_str(), pattern.c_str());
    ASSERT_EQ(category_matches(text.c_str(), pattern.c_str()), want) << pattern << " / " << text;
    matched += want;
  }
  EXPECT_GT(matched, 4000);
}

// A long run of "*" before a character that matches nothing made the filter take
// exponential time; every log call with that specification hung. The child process
// dies by SIGALRM if the answer takes more than a few seconds.
TEST(log_filter, run_of_stars_is_fast)
{
  const std::string name = "?[" + std::string(61, '*') + "!";
  const std::string spec = name + ":INFO";
  const std::string long_text(200, 'a');
  const std::string long_pattern = std::string(100, '*') + "b";
  EXPECT_EXIT(
    {
      alarm(5);
      set_categories(spec.c_str(), true);
      const bool a = allowed(level_info, spec.c_str());
      const bool b = allowed(level_info, (name + "x!").c_str());
      bool c = false;
      for (int i = 0; i < 100; ++i)
        c |= category_matches(long_text.c_str(), long_pattern.c_str());
      std::_Exit(!a && b && !c ? 0 : 3);
    },
    ::testing::ExitedWithCode(0), "");
}

TEST(log_filter, cache_dropped_when_specification_changes)
{
  set_categories("*:WARNING", true);
  EXPECT_FALSE(allowed(level_info, "cache.me"));
  set_categories("cache.me:INFO", false);
  EXPECT_EQ(get_categories(), "*:WARNING,cache.me:INFO");
  EXPECT_TRUE(allowed(level_info, "cache.me"));
}

TEST(log_filter, clear_allows_nothing_and_keeps_text)
{
  set_categories("*:TRACE", true);
  clear_categories();
  EXPECT_FALSE(allowed(level_fatal, "x"));
  EXPECT_EQ(get_categories(), "*:TRACE");
}

// Without rules every check is refused before the lock; the first rule added to the
// empty set lets its own level and the stricter ones through again.
TEST(log_filter, rule_added_after_clear_is_honoured)
{
  clear_categories();
  for (level l : {level_fatal, level_error, level_warning, level_info, level_debug, level_trace})
    EXPECT_FALSE(allowed(l, "after.clear")) << int(l);
  set_categories("after.clear:INFO", false);
  EXPECT_TRUE(allowed(level_info, "after.clear"));
  EXPECT_TRUE(allowed(level_fatal, "after.clear"));
  EXPECT_FALSE(allowed(level_debug, "after.clear"));
  EXPECT_FALSE(allowed(level_fatal, "other"));
  set_categories("", true);
  EXPECT_FALSE(allowed(level_fatal, "after.clear"));
}

TEST(log_filter, level_names)
{
  struct
  {
    const char* text;
    int lvl;
  } cases[] = {{"GLOBAL", level_global}, {"global", level_global}, {"DEBUG", level_debug},
               {"INFO", level_info},     {"WARNING", level_warning}, {"error", level_error},
               {"FATAL", level_fatal},   {"verbose", level_verbose}, {"TRACE", level_trace},
               {"Trace", -1},            {"INF", -1},                 {"", -1}};
  for (const auto& c : cases)
    EXPECT_EQ(level_from_string_prefix(c.text, nullptr), c.lvl) << c.text;
}

struct set_log_case
{
  const char* before;
  const char* setting;
  const char* after;
};

const set_log_case k_set_log_cases[] = {
  {"", "2,net:TRACE", "*:DEBUG,net:TRACE"},
  {"", "9,net:INFO", ",net:INFO"},
  {"x:INFO", "9", "x:INFO"},
  {"x:INFO", "-1", "x:INFO"},
  {"", " 3", "*:TRACE,*.dump:DEBUG"},
  {"", "3 ", "3 "},
  {"", "abc", "abc"},
  {"", "+net:DEBUG", "net:DEBUG"},
  {"*:WARNING", "+net:DEBUG", "*:WARNING,net:DEBUG"},
  {"*:WARNING", "+", "*:WARNING"},
  {"*:WARNING,net:DEBUG", "-net:DEBUG", "*:WARNING,"},
  {"*:INFO,net.x:INFO", "-x:INFO", "*:INFO,net."},
  {"*:INFO", "", ""},
  {"", "0", "*:WARNING,net:FATAL,net.http:FATAL,net.ssl:FATAL,net.p2p:FATAL,net.cn:FATAL,"
            "daemon.rpc:FATAL,global:INFO,verify:FATAL,serialization:FATAL,"
            "daemon.rpc.payment:ERROR,stacktrace:INFO,logging:INFO,msgwriter:INFO"},
  {"", "1", "*:INFO,global:INFO,stacktrace:INFO,logging:INFO,msgwriter:INFO,perf.*:DEBUG"},
  {"", "4", "*:TRACE"},
};

class set_log_table : public ::testing::TestWithParam<set_log_case>
{
};

TEST_P(set_log_table, gives)
{
  const set_log_case& c = GetParam();
  set_categories(c.before, true);
  mlog_set_log(c.setting);
  EXPECT_EQ(mlog_get_categories(), c.after) << c.setting;
}

INSTANTIATE_TEST_SUITE_P(cases, set_log_table, ::testing::ValuesIn(k_set_log_cases));

TEST(log_filter, numeric_level_outside_range_is_empty)
{
  set_categories("*:INFO", true);
  mlog_set_log_level(7);
  EXPECT_EQ(mlog_get_categories(), "");
  EXPECT_FALSE(allowed(level_fatal, "x"));
}

struct sanitize_case
{
  std::string in;
  std::string out;
  bool throws;
};

TEST(log_output, sanitize_table)
{
  const sanitize_case cases[] = {
    {"plain text\t\r\n", "plain text\t\r\n", false},
    {"bell\x07", "bell?", false},
    {std::string("nul\0x", 5), "nul?x", false},
    {"\x7f", "?", false},
    {"\xc3\x41", "\xc3\x81", false},
    {"\xc0\x80", "?", false},
    {"\xc2\x85", "?", false},          // U+0085, a C1 control
    {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", false},
    {"\xe0\x81\x81", "A", false},      // overlong forms come out short
    {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", false},
    {"\xff", "", true},
    {"\x80", "", true},
    {"\xe2\x82", "", true},            // cut short
    {"\xf7\xbf\xbf\xbf", "", true},    // above U+10FFFF
  };
  for (const sanitize_case& c : cases)
  {
    std::string s = c.in;
    if (c.throws)
      EXPECT_THROW(sanitize(s), std::runtime_error);
    else
    {
      sanitize(s);
      EXPECT_EQ(s, c.out);
    }
  }
}

TEST(log_output, term_colour_capability)
{
  const std::pair<const char*, bool> cases[] = {
    {"xterm", true},  {"screen", true},         {"linux", true},  {"cygwin", true},
    {"xterm-color", true}, {"xterm-256color", true}, {"vt100", false}, {"", false},
    {"dumb", false},  {"xterm-256colour", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(term_supports_color(c.first), c.second) << c.first;
}

TEST(log_output, level_letters)
{
  EXPECT_EQ(level_letter(level_fatal), 'F');
  EXPECT_EQ(level_letter(level_error), 'E');
  EXPECT_EQ(level_letter(level_warning), 'W');
  EXPECT_EQ(level_letter(level_info), 'I');
  EXPECT_EQ(level_letter(level_debug), 'D');
  EXPECT_EQ(level_letter(level_verbose), 'V');
  EXPECT_EQ(level_letter(level_trace), 'T');
  EXPECT_EQ(level_letter(static_cast<level>(999)), '?');
}

TEST(log_output, stripped_source_path)
{
  set_filename_common_prefix("/src/root/");
  EXPECT_EQ(stripped_filename("/src/root/a/b.cpp"), "a/b.cpp");
  EXPECT_EQ(stripped_filename("/elsewhere/b.cpp"), "/elsewhere/b.cpp");
  std::string long_path = "/src/root/";
  for (int i = 0; i < 150; ++i)
    long_path += static_cast<char>('a' + i % 26);
  const std::string rest = long_path.substr(10);
  EXPECT_EQ(stripped_filename(long_path.c_str()), ".." + rest.substr(150 - 97));
  EXPECT_EQ(stripped_filename(long_path.c_str()).size(), 99u);
  // When the cut starts at a dot no ".." is added.
  std::string dotted = "/src/root/" + std::string(50, 'x') + "." + std::string(99, 'y');
  EXPECT_EQ(stripped_filename(dotted.c_str()), "." + std::string(99, 'y'));
  set_filename_common_prefix("");
}

TEST(log_output, thread_id_is_16_wide_hex)
{
  const std::string t = thread_id_text();
  ASSERT_EQ(t.size(), 16u);
  EXPECT_NE(t.back(), ' ');
  EXPECT_EQ(t.find_first_not_of(" 0123456789abcdef"), std::string::npos);
}

TEST(log_config, default_log_path)
{
  EXPECT_EQ(default_log_path("tavrel-wallet-cli", "/opt/w", "tavrel-wallet-cli.log"),
            "/opt/w/tavrel-wallet-cli.log");
  EXPECT_EQ(default_log_path("a.b.c", "", "d.log"), "a.b.log");
  EXPECT_EQ(default_log_path(".w", "/x", "d.log"), "/x/d.log");
  EXPECT_EQ(default_log_path("", "", "d.log"), "d.log");
}

} // namespace
