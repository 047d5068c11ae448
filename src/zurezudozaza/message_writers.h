// The shell's message writer factories. Text through fail_msg_writer gets the
// translated "Error: " prefix, is logged at error level and counts as a failure; secret_msg_writer
// is for seeds and keys, which are printed but never logged.
#pragma once

#include <cstddef>
#include <string>

#include "common/crash_safe_file.h"
#include "common/scoped_message_writer.h"
#include "zurezudozaza/simple_wallet.h"
#include "zurezudozaza/write_failures.h"

namespace zazorededa {

inline tools::scoped_message_writer message_writer(orvik::console_colors color = orvik::console_color_default,
                                                   bool bright = false)
{
  return tools::scoped_message_writer(color, bright, std::string(), orvik::log::level_info);
}

inline tools::scoped_message_writer success_msg_writer(bool color = false)
{
  return tools::scoped_message_writer(color ? orvik::console_color_green : orvik::console_color_default, false,
                                      std::string(), orvik::log::level_info);
}

// Every error line is counted: a command given on the command line that printed one ends
// the program with a failure status.
void note_error_line();
unsigned long error_lines_printed();

// A question the whole command hung on got no yes (a no, or end of input): nothing was
// done, so a command given on the command line ends with a failure status, though no error
// line is printed for it.
void note_nothing_confirmed();
unsigned long unconfirmed_questions();

// From a Ctrl-C that ended the shell until the console loop is over: what fails after the
// user stopped a command is that stop, not a fault, so error lines go to the log alone and
// the command's end says that it was stopped (simple_wallet::on_command).
void mute_error_lines(bool muted);
bool error_lines_muted();

inline tools::scoped_message_writer fail_msg_writer()
{
  note_error_line();
  return tools::scoped_message_writer(orvik::console_color_red, true, simple_wallet::tr("Error: "),
                                      orvik::log::level_error, true, !error_lines_muted());
}

// A file that could not be written: counted as fail_msg_writer's lines and as a write
// failure, and shown also after a Ctrl-C ended the shell, which did not cause it. Commands
// reach it through file_write_step.
inline tools::scoped_message_writer write_failure_msg_writer()
{
  note_error_line();
  note_write_failure();
  return tools::scoped_message_writer(orvik::console_color_red, true, simple_wallet::tr("Error: "),
                                      orvik::log::level_error, true, true);
}

// The one way a command reports a file it could not write. Made before a step that may
// write files (a save, an export, a rewrite of the wallet's files); the step's failure line
// then goes through failure_writer, which is write_failure_msg_writer when a file could not
// be written since, and fail_msg_writer otherwise (a refusal, a wrong password, an engine
// error). Every file goes through the one crash-safe writer, which counts its failures per
// thread, so a step whose engine call says only true or false is told apart too.
class file_write_step
{
public:
  file_write_step() : m_failures_at_start(tools::crash_safe_write_failures()) {}

  bool file_failed() const { return tools::crash_safe_write_failures() != m_failures_at_start; }

  tools::scoped_message_writer failure_writer() const
  {
    return file_failed() ? write_failure_msg_writer() : fail_msg_writer();
  }

private:
  unsigned long m_failures_at_start;
};

// The fail form for a question the user answered no: printed alike, not counted as an error
// line, but the command did nothing.
inline tools::scoped_message_writer declined_msg_writer()
{
  note_nothing_confirmed();
  return tools::scoped_message_writer(orvik::console_color_red, true, simple_wallet::tr("Error: "),
                                      orvik::log::level_error, true, !error_lines_muted());
}

inline tools::scoped_message_writer secret_msg_writer(orvik::console_colors color = orvik::console_color_default,
                                                      bool bright = false)
{
  return tools::secret_msg_writer(color, bright);
}

// For lines that name owned outputs by global index, output key or key image: printed, not
// logged, since such a log read beside the chain names the real member of every ring the
// wallet signs. The command then logs owned_outputs_shown instead.
inline tools::scoped_message_writer owned_output_writer(orvik::console_colors color = orvik::console_color_default,
                                                        bool bright = false)
{
  return tools::scoped_message_writer(color, bright, std::string(), orvik::log::level_info, false);
}

// The log's note that command printed lines lines through owned_output_writer.
inline void owned_outputs_shown(const char* command, std::size_t lines)
{
  LOG_CAT_FILE_ONLY(orvik::log::level_info, "msgwriter",
                    command << ": " << lines << " line(s) naming owned outputs shown, not logged");
}

// The refusal of a command given words it cannot use: "usage: " and its usage text.
inline void fail_usage(const char* usage)
{
  std::string text = simple_wallet::tr("usage: %s");
  const std::size_t at = text.find("%s");
  if (at != std::string::npos)
    text.replace(at, 2, usage);
  fail_msg_writer() << text;
}

} // namespace zazorededa
