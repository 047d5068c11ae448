// Line input for commands that ask questions while they run. They take their lines from
// standard input's buffer (orvik/input_line_buffer.h) on the calling (main) thread, which
// the console loop's input thread takes from only between a request and its answer.
#pragma once

#include <string>

#include "orvik/wipeable_string.h"

namespace zazorededa {

// Writes the prompt (with "  (Y/Yes/N/No)" when yesno is set) and ": ", reads one line
// and returns it trimmed. At end of input the caller tests std::cin.eof().
std::string input_line(const std::string& prompt, bool yesno = false);

// A Ctrl-C that ended the shell, in two steps so that it can stop other work in between:
// from the mark on no question is shown or read and no password prompt reads (each reads
// end of input: std::cin is left at its end); the wake lets go the one that waits now.
// Safe from any thread.
void mark_console_questions_ended();
void wake_console_questions();
bool console_questions_ended();
// Questions read again: for tests that run several shells in one process.
void reopen_console_questions();

// Reads a secret with echo off, held in wiped memory; never logged.
// Empty on failure.
orvik::wipeable_string input_secure_line(const char* prompt);

// simple_wallet::user_confirms for a question the whole command hangs on: without a yes the
// command does nothing, which a one-shot run reports in its exit status.
bool command_confirmed(const std::string& question);

} // namespace zazorededa
