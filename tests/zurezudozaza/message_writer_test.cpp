// Message writers print one line each and log it to the file only; secrets never.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "common/crash_safe_file.h"
#include "orvik/log.h"
#include "zurezudozaza/message_writers.h"

namespace {

std::string slurp(const std::string& path)
{
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(message_writer, logs_to_file_only_and_never_a_secret)
{
  char dir[] = "/tmp/tavrel-writer-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string log = std::string(dir) + "/w.log";
  mlog_configure(log, false);
  mlog_set_log("4");

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  tools::msg_writer() << "plain line " << 42;
  zazorededa::fail_msg_writer() << "went wrong";
  zazorededa::secret_msg_writer() << "abandon ability able";
  zazorededa::message_writer(orvik::console_color_default, true) << "bright ignored";
  tools::msg_writer();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  // Not a terminal: no colour escapes, one line per writer, empty writer an empty line.
  EXPECT_EQ(out, "plain line 42\nError: went wrong\nabandon ability able\nbright ignored\n\n");
  EXPECT_EQ(err, "");
  const std::string logged = slurp(log);
  EXPECT_NE(logged.find("plain line 42"), std::string::npos);
  EXPECT_NE(logged.find("Error: went wrong"), std::string::npos);
  EXPECT_NE(logged.find("msgwriter"), std::string::npos);
  EXPECT_EQ(logged.find("abandon"), std::string::npos);

  mlog_set_categories("");
  std::remove(log.c_str());
  rmdir(dir);
}

// A one-shot command fails when it printed an error line or when a question it hung on got
// no yes; a declined transfer's line is printed alike but counted as the second kind.
TEST(message_writer, error_lines_and_declines_are_counted_apart)
{
  testing::internal::CaptureStdout();
  const unsigned long before = zazorededa::error_lines_printed();
  const unsigned long unconfirmed_before = zazorededa::unconfirmed_questions();
  zazorededa::declined_msg_writer() << "transaction cancelled.";
  const unsigned long after_decline = zazorededa::error_lines_printed();
  const unsigned long unconfirmed_after_decline = zazorededa::unconfirmed_questions();
  zazorededa::fail_msg_writer() << "went wrong";
  zazorededa::fail_usage("thing <x>");
  const unsigned long after_errors = zazorededa::error_lines_printed();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Error: transaction cancelled.\nError: went wrong\nError: usage: thing <x>\n");
  EXPECT_EQ(before, after_decline);
  EXPECT_EQ(unconfirmed_before + 1, unconfirmed_after_decline);
  EXPECT_EQ(unconfirmed_after_decline, zazorededa::unconfirmed_questions());
  EXPECT_EQ(before + 2, after_errors);
}

// After a Ctrl-C that ended the shell, what fails is the stop: error lines go to the log alone.
// A wallet file that could not be written is no part of the stop, and is still shown (and
// counted as a failed write, for the exit status of a one-shot command).
TEST(message_writer, a_failed_write_is_shown_also_while_error_lines_are_muted)
{
  for (const bool muted : {false, true})
  {
    SCOPED_TRACE(muted ? "muted" : "not muted");
    zazorededa::mute_error_lines(muted);
    testing::internal::CaptureStdout();
    zazorededa::fail_msg_writer() << "lost the link";
    zazorededa::write_failure_msg_writer() << "the wallet could not be stored";
    const std::string out = testing::internal::GetCapturedStdout();
    zazorededa::mute_error_lines(false);
    EXPECT_EQ(out, std::string(muted ? "" : "Error: lost the link\n") + "Error: the wallet could not be stored\n");
    EXPECT_TRUE(zazorededa::any_write_failed());
  }
}

// A step's failure line is a failed write's, shown while error lines are muted, exactly when a
// file could not be written after the step began: whatever the step's own call returned.
TEST(message_writer, a_step_in_which_a_file_failed_says_so_while_muted)
{
  // Under a plain file no name can be made, for root too.
  const std::string nowhere = "/dev/null/unwritable";
  char dir[] = "/tmp/tavrel-step-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string writable = std::string(dir) + "/f";
  enum class in_step
  {
    nothing,
    written,
    failed,
  };
  struct row
  {
    const char* name;
    bool fail_before_step;
    in_step step_writes;
    bool shown;
  };
  const row rows[] = {
    {"nothing written", false, in_step::nothing, false},
    {"written", false, in_step::written, false},
    {"failed before the step", true, in_step::written, false},
    {"failed in the step", false, in_step::failed, true},
    {"failed before and in the step", true, in_step::failed, true},
  };
  zazorededa::mute_error_lines(true);
  struct unmute_at_end
  {
    ~unmute_at_end() { zazorededa::mute_error_lines(false); }
  } unmute;
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.name);
    if (r.fail_before_step)
    {
      ASSERT_TRUE(tools::write_file_crash_safe(nowhere, "x"));
    }
    const zazorededa::file_write_step step;
    if (r.step_writes == in_step::failed)
    {
      ASSERT_TRUE(tools::write_file_crash_safe(nowhere, "x"));
    }
    if (r.step_writes == in_step::written)
    {
      ASSERT_FALSE(tools::write_file_crash_safe(writable, "x"));
    }
    EXPECT_EQ(r.shown, step.file_failed());
    testing::internal::CaptureStdout();
    step.failure_writer() << "the step failed";
    EXPECT_EQ(r.shown ? "Error: the step failed\n" : "", testing::internal::GetCapturedStdout());
  }
  std::remove(writable.c_str());
  rmdir(dir);
}

// The count is the calling thread's: a write that fails on another thread (the idle thread's
// store) is no failure of the console's step.
TEST(message_writer, a_file_failed_on_another_thread_is_not_the_steps)
{
  const zazorededa::file_write_step step;
  std::thread other([] { EXPECT_TRUE(tools::write_file_crash_safe("/dev/null/unwritable", "x")); });
  other.join();
  EXPECT_FALSE(step.file_failed());
  // The same write on this thread is.
  EXPECT_TRUE(tools::write_file_crash_safe("/dev/null/unwritable", "x"));
  EXPECT_TRUE(step.file_failed());
}

} // namespace
