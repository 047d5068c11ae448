// Records written to a real log file and to a captured console, and file rotation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "orvik/log_filter.h"
#include "orvik/log.h"
#include "orvik/string_tools.h"
#include "text_match.h"

namespace fs = std::filesystem;

namespace {

class temp_dir
{
public:
  temp_dir()
  {
    char tmpl[] = "/tmp/tavrel-log-XXXXXX";
    m_path = ::mkdtemp(tmpl);
  }
  ~temp_dir() { fs::remove_all(m_path); }
  const fs::path& path() const { return m_path; }

private:
  fs::path m_path;
};

std::vector<std::string> read_lines(const fs::path& p)
{
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

std::set<std::string> names_in(const fs::path& dir)
{
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// Captures what the logging layer writes to std::cout.
class cout_capture
{
public:
  cout_capture() : m_old(std::cout.rdbuf(m_buf.rdbuf())) {}
  ~cout_capture() { std::cout.rdbuf(m_old); }
  std::string text() const { return m_buf.str(); }

private:
  std::ostringstream m_buf;
  std::streambuf* m_old;
};

class log_file : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Start from a specification that lets nothing through, so the only lines are the test's.
    ::setenv("PELLAR_LOGS", "", 1);
    ::unsetenv("PELLAR_LOG_FORMAT");
    m_file = (m_dir.path() / "wallet.log").string();
  }
  void TearDown() override
  {
    mlog_configure("", false);
    ::unsetenv("PELLAR_LOG_FORMAT");
  }

  temp_dir m_dir;
  std::string m_file;
};

TEST_F(log_file, line_matches_default_format)
{
  mlog_configure(m_file, false);
  mlog_set_log("test.cat:INFO");
  const std::time_t before = std::time(nullptr);
  const int line = __LINE__ + 1;
  LOG_INFO_CAT("test.cat", "hello " << 42);
  LOG_DEBUG_CAT("test.cat", "not written");
  LOG_INFO_CAT("test.other", "not written either");
  // std::time reads the coarse clock, which may still show the last second when the
  // logger's precise clock has passed into the next one.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());

  const auto lines = read_lines(m_file);
  ASSERT_EQ(lines.size(), 1u);
  const std::string re =
      "(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2})\\.\\d{3}\\t[ 0-9a-f]{16}\\tINFO\\ttest\\.cat\\t"
      "tests/orvik/log_output_test\\.cpp:" + std::to_string(line) + "\\thello 42";
  std::vector<std::string> m;
  ASSERT_TRUE(test_text::matches(lines[0], re, &m)) << lines[0];
  // The time is UTC.
  std::tm tm{};
  ASSERT_NE(::strptime(m[1].c_str(), "%Y-%m-%d %H:%M:%S", &tm), nullptr);
  // Between the clock read before and after the line, however long a loaded machine took.
  EXPECT_GE(::timegm(&tm), before);
  EXPECT_LE(::timegm(&tm), now);
  // The thread field is this thread's id.
  EXPECT_NE(lines[0].find("\t" + orvik::log::thread_id_text() + "\t"), std::string::npos);
}

TEST_F(log_file, multi_line_message_gives_one_line_each)
{
  mlog_configure(m_file, false);
  mlog_set_log("ml:INFO");
  LOG_INFO_CAT("ml", "a\n\nb\n");
  const auto lines = read_lines(m_file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(lines[0].rfind('\t') + 1), "a");
  EXPECT_EQ(lines[1].back(), '\t');
  EXPECT_EQ(lines[2].substr(lines[2].rfind('\t') + 1), "b");
}

TEST_F(log_file, format_from_environment)
{
  ::setenv("PELLAR_LOG_FORMAT", "%level|%logger|%msg", 1);
  mlog_configure(m_file, false);
  mlog_set_log("fmt:WARNING");
  LOG_WARNING_CAT("fmt", "w");
  LOG_ERROR_CAT("fmt", "e");
  EXPECT_EQ(read_lines(m_file), (std::vector<std::string>{"WARNING|fmt|w", "ERROR|fmt|e"}));
}

TEST_F(log_file, categories_from_environment_and_change_record)
{
  ::setenv("PELLAR_LOGS", "env.cat:DEBUG,logging:INFO", 1);
  ::setenv("PELLAR_LOG_FORMAT", "%logger %msg", 1);
  mlog_configure(m_file, false);
  EXPECT_EQ(mlog_get_categories(), "env.cat:DEBUG,logging:INFO");
  LOG_DEBUG_CAT("env.cat", "d");
  mlog_set_log("+x:INFO");
  EXPECT_EQ(read_lines(m_file),
            (std::vector<std::string>{"logging New log categories: env.cat:DEBUG,logging:INFO", "env.cat d",
                                      "logging New log categories: env.cat:DEBUG,logging:INFO,x:INFO"}));
}

TEST_F(log_file, invalid_numeric_level_is_logged_and_ignored)
{
  ::setenv("PELLAR_LOG_FORMAT", "%level %msg", 1);
  mlog_configure(m_file, false);
  mlog_set_log("logging:INFO");
  mlog_set_log("9");
  EXPECT_EQ(mlog_get_categories(), "logging:INFO");
  const auto lines = read_lines(m_file);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "ERROR Invalid numerical log level: 9");
}

TEST_F(log_file, console_line_and_file_only_records)
{
  mlog_configure(m_file, true);
  mlog_set_log("con:INFO");
  std::string out;
  {
    cout_capture cap;
    LOG_INFO_CAT("con", "to both");
    LOG_CAT_FILE_ONLY(orvik::log::level_info, "con", "file only");
    LOG_INFO_CAT("con", "bad \xff byte");
    LOG_INFO_CAT("con", "bell\x07");
    out = cap.text();
  }
  // TERM of the test run may or may not allow colours; strip escapes for this check.
  out = test_text::strip_colours(out);
  const std::string re =
      "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\tI to both\\n"
      "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\tI <Invalid UTF-8 in log>\\n"
      "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\tI bell\\?\\n";
  EXPECT_TRUE(test_text::matches(out, re)) << out;
  // The file keeps the bytes as they were.
  std::vector<std::string> messages;
  for (const std::string& l : read_lines(m_file))
    messages.push_back(l.substr(l.rfind('\t') + 1));
  EXPECT_EQ(messages, (std::vector<std::string>{"to both", "file only", "bad \xff byte", "bell\x07"}));
}

TEST_F(log_file, category_name_with_space_goes_nowhere)
{
  ::setenv("PELLAR_LOG_FORMAT", "%msg", 1);
  mlog_configure(m_file, false);
  mlog_set_log("*:INFO,logging:FATAL");
  LOG_INFO_CAT("bad name", "x");
  LOG_INFO_CAT("good", "y");
  EXPECT_EQ(read_lines(m_file), (std::vector<std::string>{"y"}));
}

TEST_F(log_file, printf_style_records)
{
  ::setenv("PELLAR_LOG_FORMAT", "%level %logger %msg", 1);
  mlog_configure(m_file, false);
  mlog_set_log("pf:DEBUG");
  EXPECT_TRUE(merror("pf", "%s=%d", "x", 5));
  EXPECT_TRUE(mdebug("pf", "%04x", 255u));
  EXPECT_TRUE(mtrace("pf", "hidden %d", 1));
  EXPECT_TRUE(minfo("other", "hidden"));
  EXPECT_EQ(read_lines(m_file), (std::vector<std::string>{"ERROR pf x=5", "DEBUG pf 00ff"}));
}

// Rotated names as the log folder shows them: the base, "-", a UTC stamp, and
// ".N" when several rolls fall within one second.
bool is_rotated(const std::string& name, const std::string& base)
{
  static const test_text::pattern stamp("-\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{2}(\\.\\d+)?");
  return name.compare(0, base.size(), base) == 0 && stamp.matches(name.substr(base.size()));
}

std::size_t count_rotated(const fs::path& dir, const std::string& base)
{
  std::size_t n = 0;
  for (const std::string& name : names_in(dir))
    n += is_rotated(name, base);
  return n;
}

std::size_t count_lines(const fs::path& dir)
{
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    n += read_lines(e.path()).size();
  return n;
}

class log_rotation : public log_file
{
protected:
  void configure(std::size_t max_files)
  {
    ::setenv("PELLAR_LOG_FORMAT", "%msg", 1);
    mlog_configure(m_file, false, 1000, max_files);
    mlog_set_log("roll:INFO");
  }
  // Each record is 100 bytes with its line feed, so ten fill a file.
  void write_records(std::size_t n)
  {
    for (std::size_t i = 0; i < n; ++i)
      LOG_INFO_CAT("roll", std::string(95, 'r') << 10000 + i);
  }
};

TEST_F(log_rotation, limit_0_keeps_every_rotated_file_and_loses_no_record)
{
  configure(0);
  write_records(201);
  // 20 rolls, most within one second: none replaces another.
  EXPECT_EQ(count_rotated(m_dir.path(), "wallet.log"), 20u);
  EXPECT_EQ(count_lines(m_dir.path()), 201u);
  EXPECT_EQ(read_lines(m_file).size(), 1u);
  for (const auto& e : fs::directory_iterator(m_dir.path()))
    EXPECT_EQ(read_lines(e.path()).size(), e.path() == m_file ? 1u : 10u) << e.path();
}

TEST_F(log_rotation, limit_1_leaves_only_the_fresh_file)
{
  configure(1);
  write_records(35);
  EXPECT_EQ(names_in(m_dir.path()), std::set<std::string>{"wallet.log"});
  EXPECT_EQ(read_lines(m_file).size(), 5u);
}

TEST_F(log_rotation, limit_50_deletes_the_oldest_rotated_files_only)
{
  // 59 older rotated files, each a minute older than the next.
  const auto now = fs::file_time_type::clock::now();
  std::vector<std::string> old;
  for (int i = 0; i < 59; ++i)
  {
    char name[64];
    std::snprintf(name, sizeof(name), "wallet.log-2020-01-01-00-%02d-00", i);
    old.push_back(name);
    std::ofstream(m_dir.path() / name) << "old\n";
    fs::last_write_time(m_dir.path() / name, now - std::chrono::hours(100) + std::chrono::minutes(i));
  }
  // Names that only begin like the log file: a wallet beside it, backups, half stamps.
  const std::vector<std::string> others = {"wallet.log.keys", "wallet.log-keys", "wallet.log.bak",
                                           "wallet.logx", "wallet.log-2020-01-01", "wallet.log-part-x",
                                           "wallet.log-2020-01-01-00-00-00.bak"};
  for (const std::string& name : others)
  {
    std::ofstream(m_dir.path() / name) << "keep\n";
    fs::last_write_time(m_dir.path() / name, now - std::chrono::hours(1000));
  }
  configure(50);
  write_records(11);

  const std::set<std::string> names = names_in(m_dir.path());
  EXPECT_EQ(count_rotated(m_dir.path(), "wallet.log"), 49u);
  for (int i = 0; i < 11; ++i)
    EXPECT_EQ(names.count(old[i]), 0u) << old[i];
  for (int i = 11; i < 59; ++i)
    EXPECT_EQ(names.count(old[i]), 1u) << old[i];
  for (const std::string& name : others)
    EXPECT_EQ(names.count(name), 1u) << name;
  EXPECT_EQ(read_lines(m_file).size(), 1u);
}

TEST_F(log_rotation, failed_rename_keeps_appending)
{
  // The rotated name would exceed the longest file name, so the rename fails.
  m_file = (m_dir.path() / (std::string(240, 'w') + ".log")).string();
  configure(50);
  write_records(25);
  const auto lines = read_lines(m_file);
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines.front(), std::string(95, 'r') + "10000");
  EXPECT_EQ(lines.back(), std::string(95, 'r') + "10024");
  EXPECT_EQ(names_in(m_dir.path()).size(), 1u);
}

TEST_F(log_rotation, rotated_name_is_base_and_utc_stamp)
{
  configure(0);
  const std::time_t before = std::time(nullptr);
  write_records(11);
  const std::time_t after = std::time(nullptr);
  std::string rotated;
  for (const std::string& name : names_in(m_dir.path()))
    if (name != "wallet.log")
      rotated = name;
  ASSERT_TRUE(is_rotated(rotated, "wallet.log")) << rotated;
  std::tm tm{};
  ASSERT_NE(::strptime(rotated.c_str() + 11, "%Y-%m-%d-%H-%M-%S", &tm), nullptr);
  const std::time_t t = ::timegm(&tm);
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
}

// Colours depend on TERM and NO_COLOR as read once per process, so each case runs
// in a fresh child process.
TEST(log_console_child, emit)
{
  ASSERT_NE(std::getenv("TAVREL_LOG_CHILD"), nullptr) << "started only by the log_console cases";
  mlog_configure("", true);
  mlog_set_log("c:INFO");
  std::cout << "<<";
  LOG_INFO_CAT("c", "Opened wallet");
  LOG_CAT_RED(orvik::log::level_info, "c", "Red");
  orvik::set_console_color(orvik::console_color_green, true);
  orvik::reset_console_color();
  std::cout << ">>" << std::endl;
}

std::string run_child(const std::string& env, bool with_tty)
{
  std::string cmd = "env -u NO_COLOR -u PELLAR_LOG_FORMAT " + env + " TAVREL_LOG_CHILD=1 PELLAR_LOGS= /proc/" +
                    std::to_string(::getpid()) + "/exe --gtest_filter=log_console_child.emit";
  if (with_tty)
    cmd = "script -qec '" + cmd + "' /dev/null";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
    out.append(buf, n);
  ::pclose(p);
  const std::size_t a = out.find("<<"), b = out.find(">>");
  return a == std::string::npos || b == std::string::npos ? out : out.substr(a + 2, b - a - 2);
}

TEST(log_console, colours_follow_term_and_no_color)
{
  const std::string stamp = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}";
  const std::string coloured = "\033\\[0;36m" + stamp + "\tI \033\\[0;36mOpened wallet\n\033\\[0m" +
                               "\033\\[0;36m" + stamp + "\tI \033\\[1;31mRed\n\033\\[0m";
  const std::string plain = stamp + "\tI Opened wallet\n" + stamp + "\tI Red\n";
  const struct
  {
    const char* env;
    bool colour;
  } cases[] = {
    {"TERM=xterm-256color", true}, {"TERM=xterm", true},          {"TERM=vt100", false},
    {"TERM=xterm NO_COLOR=1", false}, {"TERM=xterm NO_COLOR=", true}, {"TERM=", false},
  };
  for (const auto& c : cases)
  {
    // Standard output is a pipe here: log colours do not ask, the shell's helpers do.
    const std::string out = run_child(c.env, false);
    EXPECT_TRUE(test_text::matches(out, c.colour ? coloured : plain)) << c.env << ": " << out;
  }
}

TEST(log_console, shell_colour_helpers_only_on_a_terminal)
{
  ASSERT_EQ(::system("command -v script >/dev/null 2>&1"), 0) << "script(1) missing: install bsdutils";
  // Under a terminal the helpers write the bright green and the reset escapes.
  std::string out = run_child("TERM=vt100", true);
  EXPECT_NE(out.find("\033[1;32m\033[0m"), std::string::npos) << out;
  out = run_child("TERM=xterm NO_COLOR=1", true);
  EXPECT_EQ(out.find('\033'), std::string::npos) << out;
  out = run_child("TERM=xterm NO_COLOR=", true);
  EXPECT_NE(out.find("\033[1;32m\033[0m"), std::string::npos) << out;
}

TEST(log_config, default_log_path_from_the_recorded_program)
{
  orvik::string_tools::set_module_name_and_folder("/opt/w/tavrel-wallet-cli");
  EXPECT_EQ(mlog_get_default_log_path("tavrel-wallet-cli.log"), "/opt/w/tavrel-wallet-cli.log");
  orvik::string_tools::set_module_name_and_folder("a.b.c");
  EXPECT_EQ(mlog_get_default_log_path("d.log"), "a.b.log");
}

TEST_F(log_file, concurrent_records_do_not_mix)
{
  mlog_configure(m_file, false);
  mlog_set_log("mt:INFO");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i)
        LOG_INFO_CAT("mt", "thread " << t << " record " << i << " " << std::string(50, 'a' + t));
    });
  for (std::thread& th : threads)
    th.join();
  const auto lines = read_lines(m_file);
  ASSERT_EQ(lines.size(), 800u);
  const test_text::pattern re(".*\\tmt\\t.*\\tthread ([0-3]) record \\d+ ([a-d]{50})");
  for (const std::string& l : lines)
  {
    std::vector<std::string> m;
    ASSERT_TRUE(re.matches(l, &m)) << l;
    EXPECT_EQ(m[2], std::string(50, 'a' + std::stoi(m[1])));
  }
}

} // namespace
