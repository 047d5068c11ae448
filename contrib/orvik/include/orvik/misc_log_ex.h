// Log statements of every subsystem: a category, a level and a streamed message.
// This header stays light (no easylogging++): the test and the record are made in
// orvik's logging unit, so only messages that pass the category filter are formatted.
#pragma once

#include <sstream>
#include <string>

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

// True when a record of this level and category would be written.
bool allowed(level lvl, const char* category);

// Writes one record that allowed() passed. file_only keeps it off the console.
void write(level lvl, const char* category, const char* file, int line, const char* func,
           const std::string& message, bool file_only = false);

} // namespace log
} // namespace orvik

#define ORVIK_LOG_AT(lvl, cat, x, file_only)                                                         \
  do {                                                                                               \
    if (::orvik::log::allowed((lvl), (cat))) {                                                       \
      std::ostringstream orvik_log_ss_;                                                              \
      orvik_log_ss_ << x;                                                                            \
      ::orvik::log::write((lvl), (cat), __FILE__, __LINE__, __func__, orvik_log_ss_.str(), (file_only)); \
    }                                                                                                \
  } while (0)

#define MCLOG(lvl, cat, x) ORVIK_LOG_AT(lvl, cat, x, false)
#define MCLOG_FILE(lvl, cat, x) ORVIK_LOG_AT(lvl, cat, x, true)
#define MCFATAL(cat, x) MCLOG(::orvik::log::level_fatal, cat, x)
#define MCERROR(cat, x) MCLOG(::orvik::log::level_error, cat, x)
#define MCWARNING(cat, x) MCLOG(::orvik::log::level_warning, cat, x)
#define MCINFO(cat, x) MCLOG(::orvik::log::level_info, cat, x)
#define MCDEBUG(cat, x) MCLOG(::orvik::log::level_debug, cat, x)
#define MCTRACE(cat, x) MCLOG(::orvik::log::level_trace, cat, x)
