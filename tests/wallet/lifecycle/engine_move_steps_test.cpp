// Moving a wallet step by step: the new keys file and cache are on disk before any old
// file goes, and a writer killed before any one of its file steps leaves a place that
// opens whole. Runs with the fsync fault shim preloaded (see CMake), which logs the file
// steps and kills the writer at the one TAVREL_KILL_AT_CALL names.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "../support/engine_support.h"
#include "../support/files_support.h"

using test_view = tools::vivero2::test_view;

namespace
{
namespace fs = boost::filesystem;

const orvik::wipeable_string password_engine_move_steps("move steps");

struct move_steps : ::testing::Test
{
  files_test::temp_dir dir;
  std::string folder, a, b, saved;
  void SetUp() override
  {
    ASSERT_NE(::dlsym(RTLD_DEFAULT, "tavrel_fsync_shim_loaded"), nullptr)
      << "the fsync fault shim is not preloaded (run through ctest)";
    // As the kernel names it: the shim logs the paths of descriptors.
    folder = fs::canonical(dir.path).string();
    a = folder + "/a";
    b = folder + "/b";
    saved = folder + "/saved";
    auto w = engine_test::make_engine();
    test_view::create(*w, a, password_engine_move_steps, false, &engine_test::shared_account());
    test_view::attributes(*w)["kept"] = "yes";
    w->store();
    fs::create_directory(saved);
    for (const char* s : {"", ".keys", ".address.txt"})
      fs::copy_file(a + s, saved + "/a" + s);
  }
  // The wallet back at a only, as SetUp left it.
  void reset_places()
  {
    for (const std::string& place : {a, b})
      for (const char* s : {"", ".keys", ".address.txt", ".new", ".keys.new", ".address.txt.new"})
        fs::remove(place + s);
    for (const char* s : {"", ".keys", ".address.txt"})
      fs::copy_file(saved + "/a" + s, a + s);
  }
  bool opens_whole(const std::string& place)
  {
    auto r = engine_test::make_engine();
    try
    {
      r->load(place, password_engine_move_steps);
    }
    catch (const std::exception&)
    {
      return false;
    }
    return test_view::attributes(*r)["kept"] == "yes";
  }
};

std::vector<std::string> read_lines(const std::string& file)
{
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

std::size_t first_index(const std::vector<std::string>& lines, const std::string& line)
{
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == line)
      return i;
  return lines.size();
}

TEST_F(move_steps, the_new_pair_is_synced_before_the_old_pair_goes)
{
  const std::string log = folder + "/steps.log";
  {
    auto w = engine_test::make_engine();
    w->load(a, password_engine_move_steps);
    ::setenv("TAVREL_FILE_LOG", log.c_str(), 1);
    w->store_to(b, password_engine_move_steps);
    ::unsetenv("TAVREL_FILE_LOG");
  }
  const std::vector<std::string> lines = read_lines(log);
  std::string all;
  for (const auto& l : lines)
    all += l + "\n";
  SCOPED_TRACE(all);
  const std::size_t old_keys_gone = first_index(lines, "unlink path " + a + ".keys");
  const std::size_t old_cache_gone = first_index(lines, "unlink path " + a);
  ASSERT_LT(old_keys_gone, lines.size());
  ASSERT_LT(old_cache_gone, lines.size());
  const std::size_t first_old_gone = std::min(old_keys_gone, old_cache_gone);
  for (const std::string& file : {b, b + ".keys"})
  {
    SCOPED_TRACE(file);
    const std::size_t synced = first_index(lines, "fsync regular " + file + ".new");
    const std::size_t renamed = first_index(lines, "rename path " + file + ".new " + file);
    EXPECT_LT(synced, renamed);
    EXPECT_LT(renamed, first_old_gone);
    bool folder_synced = false;
    for (std::size_t i = renamed; i < first_old_gone && i < lines.size(); ++i)
      folder_synced = folder_synced || lines[i] == "fsync directory " + folder;
    EXPECT_TRUE(folder_synced);
  }
  EXPECT_TRUE(opens_whole(b));
}

TEST_F(move_steps, a_move_killed_before_any_of_its_steps_leaves_one_whole_wallet)
{
  bool finished = false;
  int step = 1;
  for (; step < 200 && !finished; ++step)
  {
    SCOPED_TRACE("killed before file step " + std::to_string(step));
    reset_places();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
      auto w = engine_test::make_engine();
      w->load(a, password_engine_move_steps);
      ::setenv("TAVREL_KILL_AT_CALL", std::to_string(step).c_str(), 1);
      w->store_to(b, password_engine_move_steps);
      ::unsetenv("TAVREL_KILL_AT_CALL");
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ASSERT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << "status " << status;
    int whole = 0;
    for (const std::string& place : {a, b})
    {
      // Keys without their cache would open as an empty wallet: never left behind.
      if (fs::exists(place + ".keys"))
      {
        EXPECT_TRUE(fs::exists(place)) << place;
        whole += opens_whole(place) ? 1 : 0;
      }
    }
    EXPECT_GE(whole, 1);
    if (::testing::Test::HasFailure())
      return;
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(step, 10) << "a move has more file steps than that";
}
} // namespace
