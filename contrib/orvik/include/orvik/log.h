// Log statements of every subsystem: a category, a level and a streamed message.
// This header stays light (no easylogging++): the test and the record are made in
// orvik's logging unit, so only messages that pass the category filter are formatted.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <system_error>

namespace orvik {
namespace log {

// Values of easylogging++'s el::Level, so the filter and the back end agree.
enum level : int
{
  level_global = 1,
  level_trace = 2,
  level_debug = 4,
  level_fatal = 8,
  level_error = 16,
  level_warning = 32,
  level_verbose = 64,
  level_info = 128,
};

// Record colour (easylogging++'s el::Color values); default means the level's colour.
enum color : int
{
  color_default = 0,
  color_red = 1,
  color_green = 2,
  color_yellow = 3,
  color_blue = 4,
  color_magenta = 5,
  color_cyan = 6,
};

// True when a record of this level and category would be written.
// A lock-free atomic read rejects levels more verbose than every stored item.
bool allowed(level lvl, const char* category);

// Writes one record that allowed() passed. file_only keeps it off the console.
void write(level lvl, const char* category, const char* file, int line, const char* func,
           const std::string& message, bool file_only = false);
void write(level lvl, const char* category, color record_color, const char* file, int line,
           const char* func, const std::string& message, bool file_only = false);

} // namespace log

// Colours of the shell's own console output (not of log lines).
enum console_colors
{
  console_color_default,
  console_color_white,
  console_color_red,
  console_color_green,
  console_color_blue,
  console_color_cyan,
  console_color_magenta,
  console_color_yellow
};

bool is_stdout_a_tty();
bool is_nocolor();
void set_console_color(int color, bool bright);
void reset_console_color();

} // namespace orvik

#define ORVIK_LOG_AT(lvl, cat, col, x, file_only)                                                    \
  do {                                                                                               \
    if (::orvik::log::allowed((lvl), (cat))) {                                                       \
      std::ostringstream orvik_log_ss_;                                                              \
      orvik_log_ss_ << x;                                                                            \
      ::orvik::log::write((lvl), (cat), (col), __FILE__, __LINE__, __func__, orvik_log_ss_.str(),     \
                          (file_only));                                                              \
    }                                                                                                \
  } while (0)

#define LOG_CAT(lvl, cat, x) ORVIK_LOG_AT(lvl, cat, ::orvik::log::color_default, x, false)
#define LOG_CAT_FILE_ONLY(lvl, cat, x) ORVIK_LOG_AT(lvl, cat, ::orvik::log::color_default, x, true)
#define LOG_CAT_COLOR(lvl, cat, col, x) ORVIK_LOG_AT(lvl, cat, col, x, false)
#define LOG_CAT_RED(lvl, cat, x) LOG_CAT_COLOR(lvl, cat, ::orvik::log::color_red, x)
#define LOG_FATAL_CAT(cat, x) LOG_CAT(::orvik::log::level_fatal, cat, x)
#define LOG_ERROR_CAT(cat, x) LOG_CAT(::orvik::log::level_error, cat, x)
#define LOG_WARNING_CAT(cat, x) LOG_CAT(::orvik::log::level_warning, cat, x)
#define LOG_INFO_CAT(cat, x) LOG_CAT(::orvik::log::level_info, cat, x)
#define LOG_DEBUG_CAT(cat, x) LOG_CAT(::orvik::log::level_debug, cat, x)
#define LOG_TRACE_CAT(cat, x) LOG_CAT(::orvik::log::level_trace, cat, x)

// Start-up defaults of the log file limits.
#define MAX_LOG_FILE_SIZE 104850000
#define MAX_LOG_FILES 50

// Configures the package once for the whole process and installs the rotation.
// An empty file name means console only; max_log_files 0 never deletes rotated files.
void mlog_configure(const std::string& filename_base, bool console,
                    std::size_t max_log_file_size = MAX_LOG_FILE_SIZE,
                    std::size_t max_log_files = MAX_LOG_FILES);
// Why the log file of the last mlog_configure is not open for writing; no error when it is
// open or no file was asked for. Records then go to the console only, if at all.
std::error_code mlog_log_file_error();
// The program's name without its last extension plus ".log", in the program's folder.
std::string mlog_get_default_log_path(const char* default_filename);
// A level 0 to 4, a level followed by ",items", or a category specification.
void mlog_set_log(const char* log);
// Replaces the specification; "+items" extends it, "-items" removes substrings.
void mlog_set_categories(const char* categories);
void mlog_set_log_level(int level);
// The name the calling thread's records carry (the %thread field) from now on.
void mlog_set_thread_name(const std::string& name);
std::string mlog_get_categories();

// printf-style records; they return false only when the record could not be made.
bool merror(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool mwarning(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool minfo(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool mdebug(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool mtrace(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
