// Record output over easylogging++: the file line in the configured format, the
// coloured console line, the size check that rolls the file, and the dispatch
// callback that takes the package's own records the same way.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include <easylogging++.h>

#include "log_internal.h"
#include "orvik/log_filter.h"
#include "orvik/log.h"

INITIALIZE_EASYLOGGINGPP

namespace orvik {
namespace log {

namespace {

struct record_data
{
  el::Level lvl;
  int col;
  const std::string& file;
  unsigned long line;
  const std::string& func;
  bool file_only;
};

bool term_color_capability()
{
  static const bool v = [] {
    const char* term = std::getenv("TERM");
    return term_supports_color(term ? term : "");
  }();
  return v;
}

bool no_color_set()
{
  static const bool v = [] {
    const char* nc = std::getenv("NO_COLOR");
    return nc && *nc;
  }();
  return v;
}

// Escape of a record colour (el::Color values).
void set_color(int col, bool bright)
{
  if (!term_color_capability() || no_color_set() ||
      !el::Loggers::hasFlag(el::LoggingFlag::ColoredTerminalOutput))
    return;
  const char* esc;
  switch (col)
  {
    case color_red: esc = bright ? "\033[1;31m" : "\033[0;31m"; break;
    case color_green: esc = bright ? "\033[1;32m" : "\033[0;32m"; break;
    case color_yellow: esc = bright ? "\033[1;33m" : "\033[0;33m"; break;
    case color_blue: esc = bright ? "\033[1;34m" : "\033[0;34m"; break;
    case color_magenta: esc = bright ? "\033[1;35m" : "\033[0;35m"; break;
    case color_cyan: esc = bright ? "\033[1;36m" : "\033[0;36m"; break;
    default: esc = "\033[0m"; break;
  }
  std::cout << esc;
}

int level_color(el::Level lvl)
{
  switch (lvl)
  {
    case el::Level::Fatal:
    case el::Level::Error: return color_red;
    case el::Level::Warning: return color_yellow;
    case el::Level::Info: return color_cyan;
    case el::Level::Debug: return color_green;
    case el::Level::Trace: return color_magenta;
    default: return color_default;
  }
}

void replace_first(std::string& line, const char* what, const std::string& with)
{
  el::base::utils::Str::replaceFirstWithEscape(line, what, with);
}

std::string build_file_line(el::Logger* logger, const record_data& r, const std::string& msg)
{
  el::base::TypedConfigurations* tc = logger->typedConfigurations();
  const el::base::LogFormat& fmt = tc->logFormat(r.lvl);
  std::string line = fmt.format();
  if (fmt.hasFlag(el::base::FormatFlags::AppName))
    replace_first(line, "%app", logger->parentApplicationName());
  if (fmt.hasFlag(el::base::FormatFlags::ThreadId))
    replace_first(line, "%thread", thread_id_text());
  if (fmt.hasFlag(el::base::FormatFlags::DateTime))
    replace_first(line, "%datetime",
                  el::base::utils::DateTime::getDateTime(fmt.dateTimeFormat().c_str(),
                                                         &tc->subsecondPrecision(r.lvl)));
  if (fmt.hasFlag(el::base::FormatFlags::Function))
    replace_first(line, "%func", r.func);
  if (fmt.hasFlag(el::base::FormatFlags::File))
    replace_first(line, "%file", stripped_filename(r.file.c_str()));
  if (fmt.hasFlag(el::base::FormatFlags::FileBase))
  {
    char buff[el::base::consts::kSourceFilenameMaxLength] = "";
    el::base::utils::File::buildBaseFilename(r.file, buff);
    replace_first(line, "%fbase", buff);
  }
  if (fmt.hasFlag(el::base::FormatFlags::Line))
    replace_first(line, "%line", std::to_string(r.line));
  if (fmt.hasFlag(el::base::FormatFlags::Location))
    replace_first(line, "%loc", stripped_filename(r.file.c_str()) + ":" + std::to_string(r.line));
  if (r.lvl == el::Level::Verbose && fmt.hasFlag(el::base::FormatFlags::VerboseLevel))
    replace_first(line, "%vlevel", "0");
  if (fmt.hasFlag(el::base::FormatFlags::LogMessage))
    replace_first(line, "%msg", msg);
  line += "\n";
  return line;
}

// The full file is renamed; when that fails the same file is reopened for
// appending, so a failed roll never loses what was logged.
void check_file_size(el::base::TypedConfigurations* tc, el::Level lvl)
{
  const detail::rotation_settings& rs = detail::rotation();
  if (rs.max_size == 0)
    return;
  std::fstream* fs = tc->fileStream(lvl);
  if (!fs || !fs->is_open())
    return;
  const std::streampos pos = fs->tellp();
  if (pos < 0 || static_cast<std::size_t>(pos) < rs.max_size)
    return;
  const std::string fname = tc->filename(lvl);
  fs->close();
  const bool renamed = detail::roll_log_file(fname);
  fs->clear();
  fs->open(fname, std::fstream::out | (renamed ? std::fstream::trunc : std::fstream::app));
}

void dispatch(el::Logger* logger, const record_data& r, const std::string& prefix,
              std::string payload, const std::string& file_line)
{
  el::base::TypedConfigurations* tc = logger->typedConfigurations();
  if (tc->toFile(r.lvl))
  {
    std::fstream* fs = tc->fileStream(r.lvl);
    if (fs && fs->is_open())
    {
      fs->write(file_line.data(), file_line.size());
      if (fs->good())
      {
        if (el::Loggers::hasFlag(el::LoggingFlag::ImmediateFlush) || logger->isFlushNeeded(r.lvl))
          logger->flush(r.lvl, fs);
      }
      else
        fs->clear();
    }
  }
  if (!r.file_only && tc->toStandardOutput(r.lvl))
  {
    set_color(level_color(r.lvl), false);
    std::cout << prefix;
    if (r.col != color_default)
      set_color(r.col, true);
    else
      set_color(level_color(r.lvl), false);
    try
    {
      sanitize(payload);
    }
    catch (const std::exception&)
    {
      payload = "<Invalid UTF-8 in log>\n";
    }
    std::cout << payload;
    set_color(color_default, false);
    std::cout.flush();
  }
}

void handle_line(el::Logger* logger, const record_data& r, const std::string& msg)
{
  el::base::TypedConfigurations* tc = logger->typedConfigurations();
  const std::string file_line = build_file_line(logger, r, msg);
  std::string prefix = el::base::utils::DateTime::getDateTime(
      tc->logFormat(r.lvl).dateTimeFormat().c_str(), &tc->subsecondPrecision(r.lvl));
  prefix += '\t';
  prefix += level_letter(static_cast<level>(el::LevelHelper::castToInt(r.lvl)));
  prefix += ' ';
  dispatch(logger, r, prefix, msg + "\n", file_line);
}

// Caller holds the logging lock and the logger's lock.
void handle(el::Logger* logger, const record_data& r, const std::string& msg)
{
  if (logger->typedConfigurations()->toFile(r.lvl))
    check_file_size(logger->typedConfigurations(), r.lvl);
  if (msg.find('\n') == std::string::npos)
  {
    handle_line(logger, r, msg);
    return;
  }
  std::size_t start = 0;
  while (start < msg.size())
  {
    const std::size_t lf = msg.find('\n', start);
    if (lf == std::string::npos)
    {
      handle_line(logger, r, msg.substr(start));
      break;
    }
    handle_line(logger, r, msg.substr(start, lf - start));
    start = lf + 1;
  }
}


// Records made through the package's own macros take the same road.
class dispatch_callback : public el::LogDispatchCallback
{
protected:
  void handle(const el::LogDispatchData* data) override
  {
    const el::LogMessage* m = data->logMessage();
    const int action = static_cast<int>(data->dispatchAction());
    if (action != static_cast<int>(el::base::DispatchAction::NormalLog) && action != 8)
      return;
    record_data r{m->level(), color_default, m->file(), static_cast<unsigned long>(m->line()), m->func(),
                  action == 8};
    log::handle(m->logger(), r, m->message());
  }
};

} // namespace

void detail::install_dispatch_callback()
{
  el::Helpers::installLogDispatchCallback<dispatch_callback>("orvik");
  el::Helpers::uninstallLogDispatchCallback<el::base::DefaultLogDispatchCallback>("DefaultLogDispatchCallback");
}

void write(level lvl, const char* category, color record_color, const char* file, int line,
           const char* func, const std::string& message, bool file_only)
{
  if (!el::base::elStorage || !category)
    return;
  el::base::threading::ScopedLock logging_lock(ELPP->lock());
  el::Logger* logger = ELPP->registeredLoggers()->get(
      category, ELPP->hasFlag(el::LoggingFlag::CreateLoggerAutomatically));
  if (!logger)
    return;
  logger->acquireLock();
  try
  {
    const std::string file_s(file ? file : "");
    const std::string func_s(func ? func : "");
    record_data r{el::LevelHelper::castFromInt(static_cast<el::base::type::EnumType>(lvl)),
                  record_color, file_s, static_cast<unsigned long>(line), func_s, file_only};
    handle(logger, r, message);
  }
  catch (...)
  {
    logger->releaseLock();
    throw;
  }
  logger->releaseLock();
}

void write(level lvl, const char* category, const char* file, int line, const char* func,
           const std::string& message, bool file_only)
{
  write(lvl, category, color_default, file, line, func, message, file_only);
}

} // namespace log
} // namespace orvik
