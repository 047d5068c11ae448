#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/system.h"
#include "orvik/log.h"
#include "text_match.h"

namespace fs = std::filesystem;

namespace {

class temp_dir_system
{
public:
  temp_dir_system()
  {
    char tmpl[] = "/tmp/tavrel-sys-XXXXXX";
    m_path = ::mkdtemp(tmpl);
  }
  ~temp_dir_system()
  {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  std::string file(const std::string& name) const { return (m_path / name).string(); }
  const fs::path& path() const { return m_path; }

private:
  fs::path m_path;
};

std::string run(const std::string& cmd)
{
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p)
    return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
    out.append(buf, n);
  ::pclose(p);
  return out;
}

std::string read_file(const std::string& path)
{
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string hex(const unsigned char (&h)[32])
{
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : h)
  {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// Runs f in a forked child and returns its exit status (f's result as exit code).
template <typename F>
int in_child(F f)
{
  std::cout.flush();
  const pid_t pid = ::fork();
  if (pid == 0)
    ::_exit(f());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// The limit line of /proc/self/limits whose name begins with name: soft and hard fields.
std::string limits_line(const std::string& name)
{
  std::ifstream f("/proc/self/limits");
  for (std::string l; std::getline(f, l);)
    if (l.compare(0, name.size(), name) == 0)
      return l;
  return {};
}

TEST(system, concurrency_limit)
{
  const unsigned hw = std::thread::hardware_concurrency();
  ASSERT_GT(hw, 0u);
  const unsigned given = tools::get_process_cpu_count();
  ASSERT_GE(given, 1u);
  ASSERT_LE(given, hw);
  const std::pair<unsigned, unsigned> cases[] = {{0, given}, {64 * hw, hw}, {1, 1}, {hw, hw}};
  for (const auto& c : cases)
  {
    tools::set_max_concurrency(c.first);
    EXPECT_EQ(tools::get_max_concurrency(), c.second) << c.first;
  }
  tools::set_max_concurrency(0);
}

// A quota allows its share of processors rounded up, at least one; no quota or unreadable
// text caps nothing.
TEST(system, cpu_quota_text)
{
  const struct
  {
    const char* cpu_max;
    std::optional<unsigned> cpus;
  } cases[] = {
    {"max 100000", std::nullopt},
    {"150000 100000", 2u},
    {"50000 100000", 1u},
    {"100000 100000", 1u},
    {"200000 100000\n", 2u},
    {"1 100000", 1u},
    {"400000 50000", 8u},
    {"", std::nullopt},
    {"max", std::nullopt},
    {"150000", std::nullopt},
    {"abc 100000", std::nullopt},
    {"150000 100000 7", std::nullopt},
    {"0 100000", std::nullopt},
    {"-1 100000", std::nullopt},
    {"150000 0", std::nullopt},
    {"99999999999999999999 100000", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tools::cpus_of_cpu_max(c.cpu_max), c.cpus) << '"' << c.cpu_max << '"';

  const struct
  {
    const char* quota;
    const char* period;
    std::optional<unsigned> cpus;
  } v1_cases[] = {
    {"-1", "100000", std::nullopt},
    {"150000", "100000", 2u},
    {"50000\n", "100000\n", 1u},
    {"", "", std::nullopt},
    {"x", "100000", std::nullopt},
  };
  for (const auto& c : v1_cases)
    EXPECT_EQ(tools::cpus_of_cfs_quota(c.quota, c.period), c.cpus) << '"' << c.quota << "\" \"" << c.period << '"';
}

TEST(system, default_data_dir)
{
  const char* saved = std::getenv("HOME");
  const std::string home = saved ? saved : "";
  ::setenv("HOME", "/home/user", 1);
  EXPECT_EQ(tools::get_default_data_dir(), "/home/user/.tavrel");
  ::setenv("HOME", "", 1);
  EXPECT_EQ(tools::get_default_data_dir(), "//.tavrel");
  ::unsetenv("HOME");
  EXPECT_EQ(tools::get_default_data_dir(), "//.tavrel");
  if (saved)
    ::setenv("HOME", home.c_str(), 1);
}

TEST(system, core_dumps_off_as_the_kernel_reports)
{
  EXPECT_EQ(in_child([] {
              if (!tools::disable_core_dumps())
                return 1;
              const std::string l = limits_line("Max core file size");
              std::istringstream in(l.substr(26));
              std::string soft, hard;
              in >> soft >> hard;
              return soft == "0" && hard == "0" ? 0 : 2;
            }),
            0);
}

TEST(system, lockable_memory_matches_the_kernel)
{
  struct rlimit rl;
  ASSERT_EQ(::getrlimit(RLIMIT_MEMLOCK, &rl), 0);
  const std::string l = limits_line("Max locked memory");
  std::istringstream in(l.substr(26));
  std::string soft;
  in >> soft;
  if (soft == "unlimited")
    EXPECT_EQ(tools::get_lockable_memory(), -1);
  else
    EXPECT_EQ(std::to_string(tools::get_lockable_memory()), soft);
  // A real limit under 1 MiB, as prlimit would set it.
  EXPECT_EQ(in_child([] {
              struct rlimit small = {65536, 65536};
              if (::setrlimit(RLIMIT_MEMLOCK, &small) != 0)
                return 1;
              return tools::get_lockable_memory() == 65536 ? 0 : 2;
            }),
            0);
}

TEST(system, strict_file_mask)
{
  temp_dir_system d;
  tools::set_strict_default_file_permissions(true);
  std::ofstream(d.file("f")) << "x";
  const mode_t old = ::umask(022);
  EXPECT_EQ(old, 077u);
  tools::set_strict_default_file_permissions(false);
  EXPECT_EQ(::umask(022), 0u);
  EXPECT_EQ(fs::status(d.file("f")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(system, sha256_agrees_with_sha256sum)
{
  temp_dir_system d;
  const std::string contents[] = {"", "abc", std::string(4096, 'x'), std::string(4097, '\0') + "tail",
                                  std::string(100000, 'q')};
  int i = 0;
  for (const std::string& c : contents)
  {
    const std::string name = d.file("f" + std::to_string(i++));
    std::ofstream(name, std::ios::binary) << c;
    const std::string expected = run("sha256sum " + name).substr(0, 64);
    ASSERT_EQ(expected.size(), 64u);
    unsigned char h[32];
    ASSERT_TRUE(tools::sha256sum(name, h));
    EXPECT_EQ(hex(h), expected) << c.size();
    unsigned char hb[32];
    ASSERT_TRUE(tools::sha256sum(reinterpret_cast<const std::uint8_t*>(c.data()), c.size(), hb));
    EXPECT_EQ(hex(hb), expected);
  }
  unsigned char h[32];
  EXPECT_FALSE(tools::sha256sum(d.file("missing"), h));
  struct hash32
  {
    unsigned char data[32];
  } typed;
  ASSERT_TRUE(tools::sha256sum(reinterpret_cast<const std::uint8_t*>("abc"), 3, typed));
  EXPECT_EQ(hex(typed.data), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(system, file_locker_refuses_a_second_process)
{
  temp_dir_system d;
  const std::string name = d.file("wallet.keys");
  const std::string log = d.file("child.log");
  tools::file_locker lock(name);
  ASSERT_TRUE(lock.locked());

  // Opening and closing the same file again must not drop the lock.
  {
    const int fd = ::open(name.c_str(), O_RDWR);
    ASSERT_NE(fd, -1);
    ::close(fd);
    std::ifstream again(name);
  }
  {
    tools::file_locker second(name);
    EXPECT_FALSE(second.locked()) << "a second lock in the same process is refused too";
  }

  const int rc = in_child([&] {
    ::setenv("PELLAR_LOGS", "", 1);
    ::setenv("PELLAR_LOG_FORMAT", "%level %msg", 1);
    mlog_configure(log, false);
    mlog_set_log("util:ERROR");
    tools::file_locker other(name);
    return other.locked() ? 1 : 0;
  });
  EXPECT_EQ(rc, 0);
  const std::string text = read_file(log);
  EXPECT_NE(text.find("ERROR Error locking fd "), std::string::npos) << text;
  EXPECT_NE(text.find("ERROR Failed to lock " + name + ": "), std::string::npos) << text;
}

TEST(system, file_locker_released_on_destruction)
{
  temp_dir_system d;
  const std::string name = d.file("w");
  {
    tools::file_locker lock(name);
    ASSERT_TRUE(lock.locked());
  }
  EXPECT_EQ(in_child([&] { return tools::file_locker(name).locked() ? 0 : 1; }), 0);
  EXPECT_FALSE(tools::file_locker(d.file("no/such/dir/w")).locked());
}

// A competitor opened the lock file just before another process renamed a new file
// over it and locked that one: locking the old, unlinked file must not count.
TEST(system, file_locker_does_not_hold_a_file_replaced_by_a_rename)
{
  temp_dir_system d;
  const std::string name = d.file("wallet.keys");
  const std::string fresh = d.file("wallet.keys.new");
  { std::ofstream(name) << "old"; }
  { std::ofstream(fresh) << "new"; }
  int to_parent[2];
  int to_child[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  ASSERT_EQ(::pipe(to_child), 0);

  std::cout.flush();
  const pid_t pid = ::fork();
  if (pid == 0)
  {
    int rounds = 0;
    tools::file_locker competitor(name, [&] {
      if (rounds++ != 0)
        return;
      // Opened the old file; let the other process replace and lock it now.
      char c = 'o';
      if (::write(to_parent[1], &c, 1) != 1 || ::read(to_child[0], &c, 1) != 1)
        ::_exit(3);
    });
    ::_exit(competitor.locked() ? 1 : (rounds >= 2 ? 0 : 2));
  }
  char c = 0;
  ASSERT_EQ(::read(to_parent[0], &c, 1), 1);
  ASSERT_EQ(::rename(fresh.c_str(), name.c_str()), 0);
  tools::file_locker holder(name);
  ASSERT_TRUE(holder.locked());
  c = 'g';
  ASSERT_EQ(::write(to_child[1], &c, 1), 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the competitor believes it holds the lock; 2: it never looked again";
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]})
    ::close(fd);

  // With nobody holding the new file, the second round takes it.
  int rounds = 0;
  const std::string other = d.file("other");
  const std::string other_new = d.file("other.new");
  { std::ofstream(other) << "a"; }
  { std::ofstream(other_new) << "b"; }
  tools::file_locker mine(other, [&] {
    if (rounds++ == 0)
    {
      ASSERT_EQ(::rename(other_new.c_str(), other.c_str()), 0);
    }
  });
  EXPECT_TRUE(mine.locked());
  EXPECT_EQ(rounds, 2);
  EXPECT_EQ(in_child([&] { return tools::file_locker(other).locked() ? 1 : 0; }), 0);
}

TEST(system, private_file_is_owner_only_locked_and_removed)
{
  temp_dir_system d;
  const std::string name = d.file("scratch");
  {
    tools::private_file f = tools::private_file::create(name);
    ASSERT_NE(f.handle(), nullptr);
    EXPECT_EQ(f.filename(), name);
    EXPECT_EQ(fs::status(name).permissions() & fs::perms::all, fs::perms::owner_read);
    EXPECT_EQ(std::fputs("secret", f.handle()), 1);
    std::fflush(f.handle());
    EXPECT_EQ(read_file(name), "secret");
    EXPECT_EQ(in_child([&] { return tools::file_locker(name).locked() ? 1 : 0; }), 0);
    tools::private_file moved(std::move(f));
    EXPECT_TRUE(fs::exists(name));
  }
  EXPECT_FALSE(fs::exists(name));

  // drop_and_recreate replaces an existing file with a fresh, empty one.
  std::ofstream(name) << "old content";
  {
    tools::private_file f = tools::private_file::drop_and_recreate(name);
    ASSERT_NE(f.handle(), nullptr);
    EXPECT_EQ(fs::file_size(name), 0u);
  }
  // The exclusive open refuses a name that exists.
  std::ofstream(name) << "x";
  EXPECT_EQ(tools::private_file::create(name, O_EXCL).handle(), nullptr);
  EXPECT_EQ(tools::private_file::create(d.file("no/dir/x")).handle(), nullptr);
}

TEST(system, replace_copy_and_create_directories)
{
  temp_dir_system d;
  std::ofstream(d.file("a")) << "new";
  std::ofstream(d.file("b")) << "old";
  EXPECT_FALSE(tools::replace_file(d.file("a"), d.file("b")));
  EXPECT_EQ(read_file(d.file("b")), "new");
  EXPECT_FALSE(fs::exists(d.file("a")));
  const std::error_code ec = tools::replace_file(d.file("missing"), d.file("b"));
  EXPECT_EQ(ec, std::error_code(ENOENT, std::system_category()));

  std::ofstream(d.file("c")) << "older";
  tools::copy_file(d.file("b"), d.file("c"));
  EXPECT_EQ(read_file(d.file("c")), "new");
  EXPECT_ANY_THROW(tools::copy_file(d.file("missing"), d.file("c")));

  EXPECT_TRUE(tools::create_directories_if_necessary(d.file("x/y/z")));
  EXPECT_TRUE(fs::is_directory(d.file("x/y/z")));
  EXPECT_TRUE(tools::create_directories_if_necessary(d.file("x/y/z")));
  EXPECT_FALSE(tools::create_directories_if_necessary(d.file("b")));
}

TEST(system, closefrom_closes_the_rest)
{
  EXPECT_EQ(in_child([] {
              const int a = ::open("/dev/null", O_RDONLY);
              const int b = ::open("/dev/null", O_RDONLY);
              const int c = ::open("/dev/null", O_RDONLY);
              if (a < 3 || b < 0 || c < 0)
                return 1;
              tools::closefrom(b);
              if (::fcntl(a, F_GETFD) == -1)
                return 2;
              return ::fcntl(b, F_GETFD) == -1 && ::fcntl(c, F_GETFD) == -1 ? 0 : 3;
            }),
            0);
}

TEST(system, os_version_as_uname_prints_it)
{
  std::string expected = run("uname -s") + " " + run("uname -v") + " " + run("uname -r");
  expected.erase(std::remove(expected.begin(), expected.end(), '\n'), expected.end());
  EXPECT_EQ(tools::get_nix_version_display_string(), expected);
  EXPECT_EQ(tools::get_os_version_string(), expected);
}

TEST(system, is_hdd)
{
  EXPECT_FALSE(tools::is_hdd("/no/such/path/here").has_value());
  // Whatever the disk, an answer comes only from the rotational flag.
  const std::optional<bool> root = tools::is_hdd("/");
  (void)root;
}

TEST(system, clear_screen_sequence)
{
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  tools::clear_screen();
  std::cout.rdbuf(old);
  EXPECT_EQ(out.str(), "\033[2K\033c\033[2J\033[3J\033[1;1H\r" + std::string(48, ' ') + "\r");
}

TEST(system, on_startup_logs_library_checks_to_the_console)
{
  std::string out = run("TAVREL_STARTUP_CHILD=1 PELLAR_LOGS='*:INFO' /proc/" + std::to_string(::getpid()) +
                              "/exe --gtest_filter=startup_child.run 2>&1");
  out = test_text::strip_colours(out);
  EXPECT_NE(out.find("\tI libunbound was built with"), std::string::npos) << out;
}

TEST(startup_child, run)
{
  ASSERT_NE(std::getenv("TAVREL_STARTUP_CHILD"), nullptr)
    << "started only by system.on_startup_logs_library_checks_to_the_console";
  EXPECT_TRUE(tools::on_startup());
}

} // namespace
