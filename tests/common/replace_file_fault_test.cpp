// replace_file and save_string_to_file against failing fsync calls. Runs with the
// fsync fault shim preloaded (see CMake), which records every call and fails the
// ones TAVREL_FSYNC_FAIL names.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/system.h"
#include "orvik/file_io_utils.h"

namespace fs = boost::filesystem;

namespace {

std::string read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& text)
{
  std::ofstream(path, std::ios::binary) << text;
}

class fsync_faults : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_NE(::dlsym(RTLD_DEFAULT, "tavrel_fsync_shim_loaded"), nullptr)
      << "the fsync fault shim is not preloaded (run through ctest)";
    m_dir = fs::canonical(fs::temp_directory_path()) / fs::unique_path("tavrel-fsync-%%%%-%%%%");
    fs::create_directories(m_dir);
    m_log = (m_dir / "calls.log").string();
    ::setenv("TAVREL_FSYNC_LOG", m_log.c_str(), 1);
  }
  void TearDown() override
  {
    ::unsetenv("TAVREL_FSYNC_LOG");
    ::unsetenv("TAVREL_FSYNC_FAIL");
    boost::system::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  std::string file(const char* name) const { return (m_dir / name).string(); }

  // The calls recorded since the last look, one "<function> <kind> <path>" each.
  std::vector<std::string> calls()
  {
    std::vector<std::string> out;
    std::ifstream in(m_log);
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    in.close();
    fs::remove(m_log);
    return out;
  }

  fs::path m_dir;
  std::string m_log;
};

} // namespace

TEST_F(fsync_faults, replace_syncs_the_file_then_the_folder)
{
  write_file(file("a"), "new");
  write_file(file("b"), "old");
  calls();
  EXPECT_EQ(tools::replace_file(file("a"), file("b")), std::error_code());
  EXPECT_EQ(read_file(file("b")), "new");
  EXPECT_FALSE(fs::exists(file("a")));
  EXPECT_EQ(calls(), (std::vector<std::string>{"fsync regular " + file("a"), "fsync directory " + m_dir.string()}));
}

TEST_F(fsync_faults, replace_fails_and_keeps_the_old_file_when_the_file_cannot_be_synced)
{
  const struct
  {
    const char* rule;
    int error;
  } cases[] = {{"regular", EIO}, {"regular:28", ENOSPC}, {"all", EIO}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.rule);
    write_file(file("a"), "new");
    write_file(file("b"), "old");
    calls();
    ::setenv("TAVREL_FSYNC_FAIL", c.rule, 1);
    EXPECT_EQ(tools::replace_file(file("a"), file("b")), std::error_code(c.error, std::system_category()));
    ::unsetenv("TAVREL_FSYNC_FAIL");
    EXPECT_EQ(read_file(file("b")), "old");
    EXPECT_EQ(read_file(file("a")), "new");
    // Nothing was renamed, so there was no folder to sync.
    EXPECT_EQ(calls(), (std::vector<std::string>{"fsync regular " + file("a")}));
  }
}

TEST_F(fsync_faults, replace_reports_a_folder_that_cannot_be_synced)
{
  write_file(file("a"), "new");
  write_file(file("b"), "old");
  calls();
  ::setenv("TAVREL_FSYNC_FAIL", "directory", 1);
  EXPECT_EQ(tools::replace_file(file("a"), file("b")), std::error_code(EIO, std::system_category()));
  EXPECT_EQ(calls(), (std::vector<std::string>{"fsync regular " + file("a"), "fsync directory " + m_dir.string()}));
  // A file system that cannot sync folders at all is no failure.
  write_file(file("a"), "newer");
  ::setenv("TAVREL_FSYNC_FAIL", "directory:22", 1);
  EXPECT_EQ(tools::replace_file(file("a"), file("b")), std::error_code());
  EXPECT_EQ(read_file(file("b")), "newer");
}

TEST_F(fsync_faults, save_syncs_the_new_content_and_keeps_the_old_file_when_it_cannot)
{
  const std::string path = file("w");
  ASSERT_TRUE(orvik::file_io_utils::save_string_to_file(path, "one"));
  EXPECT_EQ(calls(), (std::vector<std::string>{"fsync regular " + path + ".new", "fsync directory " + m_dir.string()}));
  ::setenv("TAVREL_FSYNC_FAIL", "regular", 1);
  EXPECT_FALSE(orvik::file_io_utils::save_string_to_file(path, "two"));
  ::unsetenv("TAVREL_FSYNC_FAIL");
  EXPECT_EQ(read_file(path), "one");
  EXPECT_FALSE(fs::exists(path + ".new"));
}
