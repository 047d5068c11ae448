#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/notify.h"
#include "common/spawn.h"
#include "log_capture.h"
#include "test_paths.h"

namespace fs_notify = boost::filesystem;

namespace {

struct notify_record
{
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string stdin_state;
  std::string fds;
};

struct temp_dir_notify
{
  temp_dir_notify() : path(fs_notify::temp_directory_path() / fs_notify::unique_path("notify-%%%%%%%%")) { fs_notify::create_directories(path); }
  ~temp_dir_notify() { boost::system::error_code ec; fs_notify::remove_all(path, ec); }
  fs_notify::path path;
};

// Waits for the recorder's file and parses it.
bool read_record(const fs_notify::path& file, notify_record& r)
{
  for (int i = 0; i < 1000 && !fs_notify::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(file.string(), std::ios::binary);
  if (!in)
    return false;
  auto read_list = [&in](const char* word, std::vector<std::string>& out) {
    std::string w;
    std::size_t n = 0;
    in >> w >> n;
    if (w != word)
      return false;
    for (std::size_t i = 0; i < n; ++i)
    {
      std::size_t len = 0;
      in >> len;
      in.get(); // the blank
      std::string s(len, '\0');
      in.read(&s[0], static_cast<std::streamsize>(len));
      out.push_back(s);
    }
    return static_cast<bool>(in);
  };
  if (!read_list("args", r.args) || !read_list("env", r.env))
    return false;
  std::string word;
  in >> word >> r.stdin_state;
  in >> word;
  std::getline(in, r.fds);
  return true;
}

const std::string recorder = test_paths::binary(NOTIFY_RECORDER);

int children_left()
{
  int status = 0;
  const pid_t p = waitpid(-1, &status, WNOHANG);
  return p == -1 && errno == ECHILD ? 0 : 1;
}

} // namespace

TEST(notify, substitution_cases)
{
  struct case_t
  {
    std::string spec_tail; // after "<recorder> <out>"
    std::vector<const char*> pairs;
    std::vector<std::string> expected_tail;
  };
  const case_t cases[] = {
    {" %s", {"%s", "abc"}, {"abc"}},
    {"  x\t\t%s%s  y", {"%s", "a b"}, {"x", "a ba b", "y"}},
    {" '%s' \"q\" \\n", {"%s", "v"}, {"'v'", "\"q\"", "\\n"}},
    {" %s ", {"%s", "v"}, {"v", ""}},
    {" %s", {"%s", "%h", "%h", "5"}, {"5"}},
    {" %s", {"%s", "%s%s"}, {"%s%s"}},
    {" %s-%h %n", {"%s", "1", "%h", "2", "%n", "3", "%d", "4"}, {"1-2", "3"}},
    {" a%b", {"", "zz", "%b", ""}, {"a"}},
  };
  temp_dir_notify dir;
  int n = 0;
  for (const auto& c : cases)
  {
    const fs_notify::path out = dir.path / ("out" + std::to_string(n++));
    const std::string spec = recorder + " " + out.string() + c.spec_tail;
    tools::Notify notify(spec.c_str());
    int rc = -2;
    switch (c.pairs.size())
    {
      case 2: rc = notify.notify(c.pairs[0], c.pairs[1], nullptr); break;
      case 4: rc = notify.notify(c.pairs[0], c.pairs[1], c.pairs[2], c.pairs[3], nullptr); break;
      case 8:
        rc = notify.notify(c.pairs[0], c.pairs[1], c.pairs[2], c.pairs[3], c.pairs[4], c.pairs[5], c.pairs[6],
                           c.pairs[7], nullptr);
        break;
    }
    EXPECT_EQ(rc, 0);
    notify_record r;
    ASSERT_TRUE(read_record(out, r)) << spec;
    std::vector<std::string> expected{recorder, out.string()};
    expected.insert(expected.end(), c.expected_tail.begin(), c.expected_tail.end());
    EXPECT_EQ(r.args, expected) << spec;
    // No environment, no standard input, no inherited descriptors.
    EXPECT_TRUE(r.env.empty()) << spec;
    EXPECT_EQ(r.stdin_state, "closed");
    EXPECT_EQ(r.fds, "");
  }
}

TEST(notify, tag_in_program_token_changes_only_argument_zero)
{
  temp_dir_notify dir;
  const fs_notify::path link = dir.path / "prog%s";
  fs_notify::create_symlink(recorder, link);
  const fs_notify::path out = dir.path / "out";
  const std::string spec = link.string() + " " + out.string();
  tools::Notify notify(spec.c_str());
  EXPECT_EQ(notify.notify("%s", "X", nullptr), 0);
  notify_record r;
  ASSERT_TRUE(read_record(out, r));
  EXPECT_EQ(r.args.at(0), (dir.path / "progX").string());
}

TEST(notify, refused_specs)
{
  struct { const char* spec; const char* message; } cases[] = {
    {nullptr, "Null spec"},
    {"", "File not found: "},
    {" /bin/true", "File not found: "},
    {"/nonexistent/prog %s", "File not found: /nonexistent/prog"},
  };
  for (const auto& c : cases)
  {
    try
    {
      tools::Notify n(c.spec);
      ADD_FAILURE() << (c.spec ? c.spec : "null");
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(notify, program_that_cannot_start_still_returns_zero)
{
  temp_dir_notify dir;
  const std::string spec = dir.path.string() + " %s"; // a folder exists but cannot run
  tools::Notify notify(spec.c_str());
  EXPECT_EQ(notify.notify("%s", "x", nullptr), 0);
}

// A notification must not break later waiting spawns, nor change SIGCHLD.
TEST(spawn, waiting_spawn_works_after_notification)
{
  struct sigaction before{};
  ASSERT_EQ(sigaction(SIGCHLD, nullptr, &before), 0);
  temp_dir_notify dir;
  const fs_notify::path out = dir.path / "first";
  const std::string spec = recorder + " " + out.string() + " %s";
  tools::Notify notify(spec.c_str());
  ASSERT_EQ(notify.notify("%s", "1", nullptr), 0);
  notify_record r;
  ASSERT_TRUE(read_record(out, r));

  struct sigaction after{};
  ASSERT_EQ(sigaction(SIGCHLD, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_EQ(children_left(), 0); // nothing left to reap: no zombie

  const fs_notify::path out2 = dir.path / "second";
  EXPECT_EQ(tools::spawn(recorder.c_str(), {recorder, out2.string(), "a", "b"}, true), 4);
  EXPECT_EQ(tools::spawn("/bin/false", {"false"}, true), 1);
  EXPECT_EQ(tools::spawn("/nonexistent", {"x"}, true), 127);
  EXPECT_EQ(tools::spawn(recorder.c_str(), {recorder, "--kill-self"}, true), 128 + SIGKILL);
}

TEST(notify, log_records)
{
  log_capture cap("spawn:INFO,notify:WARNING");
  temp_dir_notify dir;
  {
    const std::string spec = dir.path.string() + " '%s'";
    tools::Notify notify(spec.c_str()); // a quote: one warning
    EXPECT_EQ(notify.notify("%s", "x", nullptr), 0);
  }
  EXPECT_THROW(tools::Notify("/nonexistent/prog"), std::runtime_error);
  EXPECT_EQ(tools::spawn("/bin/false", {"false"}, true), 1);
  EXPECT_EQ(tools::spawn(recorder.c_str(), {recorder, "--kill-self"}, true), 128 + SIGKILL);
  EXPECT_EQ(cap.lines(), (std::vector<std::string>{
    "notify|WARNING|A notification spec contains a quote or backslash: note that these are handled verbatim, "
    "which may not be the intent",
    "spawn|ERROR|Failed to execve: Permission denied",
    "notify|ERROR|File not found: /nonexistent/prog",
    "spawn|INFO|Child exited with 1",
    "spawn|INFO|Child killed by 9",
  }));
}
