#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <string>

#include "orvik/file_io_utils.h"

namespace fs_file_io = boost::filesystem;
namespace fio = orvik::file_io_utils;

namespace {
struct temp_dir_file_io
{
  temp_dir_file_io() : path(fs_file_io::temp_directory_path() / fs_file_io::unique_path("orvik-fio-%%%%%%%%")) { fs_file_io::create_directories(path); }
  ~temp_dir_file_io() { boost::system::error_code ec; fs_file_io::remove_all(path, ec); }
  std::string file(const std::string& name) const { return (path / name).string(); }
  fs_file_io::path path;
};

mode_t mode_of(const std::string& p)
{
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}
} // namespace

TEST(file_io, save_and_load_round_trip)
{
  temp_dir_file_io dir;
  const std::string path = dir.file("data.bin");
  const std::string bytes("a\0b\r\n\xff", 6);
  ASSERT_TRUE(fio::save_string_to_file(path, bytes));
  EXPECT_EQ(mode_of(path), 0600u); // new files are owner-only
  EXPECT_FALSE(fio::is_file_exist(path + ".new"));
  std::string out = "old";
  ASSERT_TRUE(fio::load_file_to_string(path, out));
  EXPECT_EQ(out, bytes);

  // Replacing keeps the existing permission bits and leaves no temporary behind.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(fio::save_string_to_file(path, "second"));
  EXPECT_EQ(mode_of(path), 0640u);
  ASSERT_TRUE(fio::load_file_to_string(path, out));
  EXPECT_EQ(out, "second");
  EXPECT_FALSE(fio::is_file_exist(path + ".new"));
}

TEST(file_io, replacement_is_a_new_inode)
{
  temp_dir_file_io dir;
  const std::string path = dir.file("w");
  ASSERT_TRUE(fio::save_string_to_file(path, "one"));
  struct stat before{};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // A reader holding the old file still sees the old bytes: nothing is truncated in place.
  std::ifstream old_reader(path, std::ios::binary);
  ASSERT_TRUE(fio::save_string_to_file(path, "two!"));
  struct stat after{};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
  std::string seen((std::istreambuf_iterator<char>(old_reader)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, "one");
}

TEST(file_io, symlink_target_is_replaced)
{
  temp_dir_file_io dir;
  const std::string real = dir.file("real");
  const std::string link = dir.file("link");
  ASSERT_TRUE(fio::save_string_to_file(real, "x"));
  fs_file_io::create_symlink(real, link);
  ASSERT_TRUE(fio::save_string_to_file(link, "via link"));
  EXPECT_TRUE(fs_file_io::is_symlink(link));
  std::string out;
  ASSERT_TRUE(fio::load_file_to_string(real, out));
  EXPECT_EQ(out, "via link");
}

TEST(file_io, failures)
{
  temp_dir_file_io dir;
  EXPECT_FALSE(fio::save_string_to_file(dir.file("missing/dir/f"), "x"));
  EXPECT_FALSE(fio::save_string_to_file(dir.path.string(), "x"));
  std::string out;
  EXPECT_FALSE(fio::load_file_to_string(dir.file("none"), out));
  EXPECT_FALSE(fio::load_file_to_string(dir.path.string(), out));
  // Special files are written in place.
  EXPECT_TRUE(fio::save_string_to_file("/dev/null", "discarded"));
}

// Whatever sits at the temporary name (a link planted by someone else, or what a
// crash left) is removed, never written through; the save then goes ahead.
TEST(file_io, planted_temporary_is_never_written_through)
{
  enum plant { symlink_to_victim, hard_link_to_victim, symlink_to_nothing, stale_file };
  for (const plant p : {symlink_to_victim, hard_link_to_victim, symlink_to_nothing, stale_file})
  {
    SCOPED_TRACE(int(p));
    temp_dir_file_io dir;
    const std::string victim = dir.file("victim");
    const std::string target = dir.file("f");
    ASSERT_TRUE(fio::save_string_to_file(victim, "keep"));
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    switch (p)
    {
    case symlink_to_victim:
      fs_file_io::create_symlink(victim, target + ".new");
      break;
    case hard_link_to_victim:
      fs_file_io::create_hard_link(victim, target + ".new");
      break;
    case symlink_to_nothing:
      fs_file_io::create_symlink(dir.file("created-through-link"), target + ".new");
      break;
    case stale_file:
      std::ofstream(target + ".new") << "left by a crash, longer than the new content";
      ASSERT_EQ(::chmod((target + ".new").c_str(), 0666), 0);
      break;
    }
    EXPECT_TRUE(fio::save_string_to_file(target, "new"));
    std::string out;
    EXPECT_TRUE(fio::load_file_to_string(target, out));
    EXPECT_EQ(out, "new");
    EXPECT_FALSE(fs_file_io::exists(fs_file_io::symlink_status(target + ".new")));
    EXPECT_TRUE(fio::load_file_to_string(victim, out));
    EXPECT_EQ(out, "keep");
    EXPECT_EQ(mode_of(victim), 0644u);
    EXPECT_FALSE(fs_file_io::exists(fs_file_io::symlink_status(dir.file("created-through-link"))));
    if (fs_file_io::exists(target))
    {
      EXPECT_EQ(mode_of(target), 0600u);
    }
  }
}

TEST(file_io, load_limits)
{
  temp_dir_file_io dir;
  const std::string empty = dir.file("empty");
  ASSERT_TRUE(fio::save_string_to_file(empty, ""));
  std::string out = "junk";
  EXPECT_TRUE(fio::load_file_to_string(empty, out));
  EXPECT_EQ(out, "");
  const std::string ten = dir.file("ten");
  ASSERT_TRUE(fio::save_string_to_file(ten, "0123456789"));
  out = "untouched";
  EXPECT_FALSE(fio::load_file_to_string(ten, out, 9));
  EXPECT_EQ(out, "untouched");
  EXPECT_TRUE(fio::load_file_to_string(ten, out, 10));
  EXPECT_EQ(out, "0123456789");
}

TEST(file_io, exists)
{
  temp_dir_file_io dir;
  EXPECT_TRUE(fio::is_file_exist(dir.path.string()));
  EXPECT_TRUE(fio::is_file_exist("/dev/null"));
  EXPECT_FALSE(fio::is_file_exist(dir.file("nothing")));
}
