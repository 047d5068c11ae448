// What the wallet's writers refuse to do: write through a link or a leftover under a
// temporary name, leave a file readable by others under a loose file-creation mask, or
// leave a partial temporary behind when the disk is full.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <boost/filesystem.hpp>

#include "../support/engine_support.h"
#include "../support/files_support.h"

using test_view = tools::vivero2::test_view;

namespace
{
namespace fs = boost::filesystem;

const orvik::wipeable_string password_engine_file_safety("safety pass");

std::string slurp_engine_file_safety(const std::string& file)
{
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t mode_of(const std::string& file)
{
  struct stat st{};
  if (::lstat(file.c_str(), &st) != 0)
    return 0;
  return st.st_mode;
}

struct file_safety : ::testing::Test
{
  files_test::temp_dir dir;
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine();
  std::string base() const { return dir.path + "/w"; }
  std::string victim() const { return dir.path + "/victim"; }
  void SetUp() override
  {
    test_view::create(*w, base(), password_engine_file_safety, false, &engine_test::shared_account());
    test_view::attributes(*w)["kept"] = "yes";
    w->store();
    std::ofstream(victim()) << "not the wallet's";
    ::chmod(victim().c_str(), 0644);
  }
  // A regular owner-only file, not a link.
  void expect_private_regular(const std::string& file)
  {
    const mode_t m = mode_of(file);
    EXPECT_TRUE(S_ISREG(m)) << file;
    EXPECT_EQ(0600u, m & 07777) << file;
  }
};

enum class planted
{
  symlink,
  hard_link,
  stale_file
};

void plant(planted kind, const std::string& at, const std::string& victim)
{
  switch (kind)
  {
  case planted::symlink: fs::create_symlink(victim, at); break;
  case planted::hard_link: fs::create_hard_link(victim, at); break;
  case planted::stale_file: std::ofstream(at) << "left by a crash"; break;
  }
}

// Each planted object under each temporary name; the write goes on, the victim keeps its
// bytes and permissions, and the wallet file is a fresh owner-only file.
TEST_F(file_safety, planted_temporaries_are_never_written_through)
{
  const struct
  {
    planted kind;
    const char* name;
  } kinds[] = {{planted::symlink, "symlink"}, {planted::hard_link, "hard link"}, {planted::stale_file, "stale file"}};
  const struct
  {
    const char* suffix;
    bool keys;
  } targets[] = {{".keys", true}, {"", false}};
  for (const auto& k : kinds)
    for (const auto& t : targets)
    {
      SCOPED_TRACE(std::string(k.name) + " at w" + t.suffix + ".new");
      const std::string target = base() + t.suffix;
      plant(k.kind, target + ".new", victim());
      if (t.keys)
        EXPECT_TRUE(w->store_keys(w->get_keys_file(), password_engine_file_safety, false));
      else
        EXPECT_NO_THROW(w->store());
      EXPECT_EQ("not the wallet's", slurp_engine_file_safety(victim()));
      EXPECT_EQ(0644u, mode_of(victim()) & 07777);
      EXPECT_FALSE(fs::exists(fs::symlink_status(target + ".new")));
      expect_private_regular(target);
      EXPECT_EQ(1u, fs::hard_link_count(victim()));
    }
  EXPECT_EQ("locked", files_test::probe_lock(base() + ".keys"));
  w.reset();
  auto r = engine_test::make_engine();
  ASSERT_NO_THROW(r->load(base(), password_engine_file_safety));
  EXPECT_EQ("yes", test_view::attributes(*r)["kept"]);
}

// The engine makes its files owner-only itself; the program's start-up mask is not what
// keeps them private.
TEST_F(file_safety, files_are_owner_only_under_a_loose_mask)
{
  w.reset();
  for (const char* f : {"/w", "/w.keys", "/w.address.txt"})
    fs::remove(dir.path + f);
  const mode_t old_mask = ::umask(022);
  w = engine_test::make_engine();
  test_view::create(*w, base(), password_engine_file_safety, false, &engine_test::shared_account());
  w->store();
  w->m_default_mixin = 7;
  w->rewrite(base(), password_engine_file_safety);
  const std::string moved = dir.path + "/moved";
  w->store_to(moved, password_engine_file_safety);
  w->store();
  ::umask(old_mask);
  for (const std::string& f : {moved, moved + ".keys", moved + ".address.txt"})
    expect_private_regular(f);
  EXPECT_FALSE(fs::exists(base() + ".keys"));
}

// A child whose writes stop at max_bytes as on a full disk (RLIMIT_FSIZE); 0 when body
// returned true.
template <typename Body>
int with_file_size_limit(rlim_t max_bytes, Body body)
{
  const pid_t pid = ::fork();
  if (pid == 0)
  {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {max_bytes, max_bytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
      ::_exit(3);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST_F(file_safety, a_write_that_fills_the_disk_leaves_the_old_files_and_no_temporary)
{
  const std::string cache_before = slurp_engine_file_safety(base());
  const std::string keys_before = slurp_engine_file_safety(base() + ".keys");
  ASSERT_LT(keys_before.size(), 4096u);
  // A cache larger than the limit; the keys file fits under it but not twice.
  test_view::attributes(*w)["bulk"] = std::string(64 << 10, 'b');
  EXPECT_EQ(0, with_file_size_limit(8192, [&] {
              try
              {
                w->store();
                return false;
              }
              catch (const tools::error::file_save_error& e)
              {
                // The path and the system's reason.
                return std::string(e.what()).find(base() + "\": File too large") != std::string::npos;
              }
            }));
  EXPECT_EQ(cache_before, slurp_engine_file_safety(base()));
  EXPECT_FALSE(fs::exists(base() + ".new"));

  w->m_device_name = std::string(16 << 10, 'd');
  EXPECT_EQ(0, with_file_size_limit(8192, [&] { return !w->store_keys(w->get_keys_file(), password_engine_file_safety, false); }));
  EXPECT_EQ(keys_before, slurp_engine_file_safety(base() + ".keys"));
  EXPECT_FALSE(fs::exists(base() + ".keys.new"));
}
} // namespace

namespace
{
// Only a lock another program holds is reported as such; a keys file that cannot be
// opened at all says why.
TEST(file_safety_open, a_keys_file_that_cannot_be_opened_gives_its_reason)
{
  files_test::temp_dir dir;
  const std::string base = dir.path + "/w";
  boost::filesystem::create_directory(base + ".keys");
  auto w = engine_test::make_engine();
  try
  {
    w->load(base, password_engine_file_safety);
    FAIL() << "opened";
  }
  catch (const tools::error::file_read_error& e)
  {
    EXPECT_EQ("failed to read file \"" + base + ".keys\": Is a directory", std::string(e.what()));
  }
}
} // namespace
