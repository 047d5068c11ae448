// Every command that writes a file the user asked for, with that file unwritable while error
// lines are muted (as after a Ctrl-C that ended the shell): the failure is still on the screen.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_shell_support.h"
#include "piped_stdin.h"
#include "zurezudozaza/message_writers.h"

namespace unwritable_files_cases {
namespace {

// The crash-safe writer writes name + ".new" first: a folder there (with a file in it) stops
// every write of name, for root too, and leaves name itself as it was.
struct blocked_file
{
  std::string folder;
  explicit blocked_file(const std::string& name) : folder(name + ".new")
  {
    std::filesystem::create_directory(folder);
    std::ofstream(folder + "/inside") << "x";
  }
  ~blocked_file() { std::filesystem::remove_all(folder); }
  blocked_file(const blocked_file&) = delete;
  blocked_file& operator=(const blocked_file&) = delete;
};

// The bytes of a file, or a mark for none.
std::string contents(const std::string& name)
{
  if (!std::filesystem::exists(name))
    return "(no file)";
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct row
{
  const char* command;
  std::vector<std::string> args;
  std::vector<std::string> passwords;
  // The file blocked, empty for none; and how the last line on the screen begins.
  std::string blocked;
  std::string shown;
  // What standard input holds for the command's question.
  std::string answers;
};

TEST(unwritable_files, every_written_file_says_so_while_error_lines_are_muted)
{
  shell_test::engine_rig rig;
  const std::string path = rig.path;
  const std::string file = rig.dir.path + "/asked_for";
  const std::string failed = "failed to save file ";
  // A set of no transactions to sign: the signed set is written to the working folder.
  const std::string unsigned_set = rig.dir.path + "/unsigned";
  ASSERT_TRUE(rig.w().save_tx({}, unsigned_set));
  const std::string signed_set = rig.dir.path + "/signed_pellar_tx";
  const std::vector<row> rows = {
    {"save", {}, {}, path, "Error: " + failed + "\"" + path + "\": ", ""},
    {"save_watch_only", {}, {"pw"}, path + "-watchonly.keys",
     "Error: Failed to save watch only wallet: " + failed + "\"" + path + "-watchonly.keys\": ", ""},
    {"password", {}, {"pw", "pw"}, path, "Error: Error with wallet rewrite: " + failed + "\"" + path + "\": ", ""},
    {"set", {"track-uses", "1"}, {"pw"}, path + ".keys", "Error: " + failed + "\"" + path + ".keys\": ", ""},
    {"set", {"priority", "2"}, {"pw"}, path + ".keys", "Error: could not change default priority\n", ""},
    {"export_transfers", {"output=" + file}, {}, file, "Error: " + failed + file + "\n", ""},
    {"export_key_images", {file}, {"pw"}, file, "Error: " + failed + file + "\n", ""},
    {"export_outputs", {"all", file}, {"pw"}, file, "Error: " + failed + file + "\n", ""},
    {"sign_transfer", {unsigned_set}, {"pw"}, signed_set, "Error: Failed to sign transaction\n", "y\n"},
    // The muting itself: an error that is no failed write is not shown.
    {"export_key_images", {}, {}, "", "", ""},
  };
  zazorededa::mute_error_lines(true);
  struct unmute_at_end
  {
    ~unmute_at_end() { zazorededa::mute_error_lines(false); }
  } unmute;
  for (const row& r : rows)
  {
    SCOPED_TRACE(std::string(r.command) + (r.args.empty() ? "" : " " + r.args.front()));
    rig.passwords.assign(r.passwords.begin(), r.passwords.end());
    std::string out;
    if (r.blocked.empty())
    {
      out = rig.run(r.command, r.args);
      EXPECT_EQ(r.shown, out);
      continue;
    }
    const std::string before = contents(r.blocked);
    {
      const blocked_file block(r.blocked);
      const piped_stdin input(r.answers);
      const std::filesystem::path before = std::filesystem::current_path();
      std::filesystem::current_path(rig.dir.path);
      out = rig.run(r.command, r.args);
      std::filesystem::current_path(before);
    }
    // The failure is the only error line, and the last.
    const std::size_t at = out.find(r.shown);
    EXPECT_NE(std::string::npos, at) << out;
    EXPECT_EQ(at, out.find("Error: ")) << out;
    EXPECT_EQ(out.size() - 1, out.find('\n', at)) << out;
    EXPECT_TRUE(rig.passwords.empty()) << "a password question was not reached";
    // The file is as it was, or still not there.
    EXPECT_EQ(before, contents(r.blocked));
  }
}

} // namespace
} // namespace unwritable_files_cases
