// Logging set-up: the package configuration, the log settings, file rotation,
// printf-style records and the console colours of the shell's own output.
#include "orvik/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <climits>
#include <memory>
#include <sstream>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include <easylogging++.h>

#include "log_internal.h"
#include "orvik/log_filter.h"
#include "orvik/string_tools.h"


namespace fs = std::filesystem;

namespace {

const char* const k_default_format =
    "%datetime{%Y-%M-%d %H:%m:%s.%g}\t%thread\t%level\t%logger\t%loc\t%msg";

const char* const k_level_specs[] = {
  "*:WARNING,net:FATAL,net.http:FATAL,net.ssl:FATAL,net.p2p:FATAL,net.cn:FATAL,daemon.rpc:FATAL,"
  "global:INFO,verify:FATAL,serialization:FATAL,daemon.rpc.payment:ERROR,stacktrace:INFO,"
  "logging:INFO,msgwriter:INFO",
  "*:INFO,global:INFO,stacktrace:INFO,logging:INFO,msgwriter:INFO,perf.*:DEBUG",
  "*:DEBUG",
  "*:TRACE,*.dump:DEBUG",
  "*:TRACE",
};

const char* level_spec(long n)
{
  return n >= 0 && n <= 4 ? k_level_specs[n] : "";
}

std::uint32_t fallback_counter = 0;

// A reference to the package storage that is never released.
el::base::type::StoragePointer* g_keep_alive = nullptr;

// The path as it would be printed by a Boost path: quoted, with " and & escaped by &.
std::string quoted(const fs::path& p)
{
  std::ostringstream ss;
  ss << std::quoted(p.string(), '"', '&');
  return ss.str();
}

} // namespace

namespace orvik {
namespace log {
namespace detail {

rotation_settings& rotation()
{
  static rotation_settings* r = new rotation_settings;
  return *r;
}

std::string generate_log_filename(const char* base)
{
  std::string filename(base);
  char tmp[200];
  struct tm tm;
  const time_t now = std::time(nullptr);
  if (!gmtime_r(&now, &tm))
    std::snprintf(tmp, sizeof(tmp), "part-%u", ++fallback_counter);
  else
    std::strftime(tmp, sizeof(tmp), "%Y-%m-%d-%H-%M-%S", &tm);
  tmp[sizeof(tmp) - 1] = 0;
  filename += "-";
  filename += tmp;
  return filename;
}

namespace {

bool all_digits(const std::string& s, std::size_t from, std::size_t to)
{
  if (from >= to || to > s.size())
    return false;
  return std::all_of(s.begin() + from, s.begin() + to, [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYY-MM-DD-hh-mm-ss" (year of 4 or more digits) or "part-N".
bool is_stamp(const std::string& s)
{
  if (s.compare(0, 5, "part-") == 0)
    return all_digits(s, 5, s.size());
  if (s.size() < 19)
    return false;
  const std::size_t y = s.size() - 15;
  if (!all_digits(s, 0, y) || y < 4)
    return false;
  for (std::size_t i = y; i < s.size(); i += 3)
    if (s[i] != '-' || !all_digits(s, i + 1, i + 3))
      return false;
  return true;
}

// Moves from to to without replacing an existing file.
bool rename_no_replace(const std::string& from, const std::string& to)
{
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  // Filesystems without the flag: link and unlink never replace either.
  if (::link(from.c_str(), to.c_str()) != 0)
    return false;
  if (::unlink(from.c_str()) != 0)
  {
    // Both names on one inode: a truncating reopen would empty the rotated copy too.
    const int err = errno;
    ::unlink(to.c_str());
    errno = err;
    return false;
  }
  return true;
}

} // namespace

bool is_rotated_name(const std::string& name, const std::string& prefix)
{
  if (name.size() <= prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0 ||
      name[prefix.size()] != '-')
    return false;
  std::string rest = name.substr(prefix.size() + 1);
  // A second roll within the same second gets ".N" appended.
  const std::size_t dot = rest.rfind('.');
  if (dot != std::string::npos)
  {
    if (!all_digits(rest, dot + 1, rest.size()))
      return false;
    rest.resize(dot);
  }
  return is_stamp(rest);
}

bool roll_log_file(const std::string& filename)
{
  const rotation_settings& rs = rotation();
  const std::string rotated = generate_log_filename(rs.base.c_str());
  bool renamed = rename_no_replace(filename, rotated);
  for (unsigned n = 1; !renamed && errno == EEXIST && n < 1000; ++n)
    renamed = rename_no_replace(filename, rotated + "." + std::to_string(n));
  if (!renamed)
    return false;
  if (rs.max_files == 0)
    return true;

  const fs::path base(rs.base);
  const fs::path dir = base.has_parent_path() ? base.parent_path() : fs::path(".");
  const std::string prefix = base.filename().string();

  struct entry
  {
    fs::path path;
    fs::file_time_type time;
  };
  std::vector<entry> found;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
  {
    const std::string name = it->path().filename().string();
    if (is_rotated_name(name, prefix))
      found.push_back({it->path(), {}});
  }
  if (ec)
  {
    LOG_ERROR_CAT("logging", "Failed to list " << quoted(dir) << ": " << ec);
    return true;
  }
  if (found.size() < rs.max_files)
    return true;
  for (entry& e : found)
  {
    e.time = fs::last_write_time(e.path, ec);
    if (ec)
    {
      LOG_ERROR_CAT("logging", "Failed to get timestamp from " << quoted(e.path) << ": " << ec);
      e.time = fs::file_time_type::clock::now();
    }
  }
  std::sort(found.begin(), found.end(), [](const entry& a, const entry& b) {
    return a.time != b.time ? a.time < b.time : a.path < b.path;
  });
  const std::size_t n_delete = found.size() - rs.max_files + 1;
  for (std::size_t i = 0; i < n_delete; ++i)
  {
    try
    {
      if (!fs::remove(found[i].path, ec) && ec)
        LOG_ERROR_CAT("logging", "Failed to remove " << quoted(found[i].path) << ": " << ec);
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT("logging", "Failed to remove " << quoted(found[i].path) << ": " << e.what());
    }
  }
  return true;
}

} // namespace detail
} // namespace log
} // namespace orvik

void mlog_configure(const std::string& filename_base, bool console, std::size_t max_log_file_size,
                    std::size_t max_log_files)
{
  el::Configurations c;
  // An empty name writes no file; the package wants some name, so it gets a harmless one.
  c.setGlobally(el::ConfigurationType::Filename, filename_base.empty() ? "/dev/null" : filename_base);
  c.setGlobally(el::ConfigurationType::ToFile, filename_base.empty() ? "false" : "true");
  const char* fmt = std::getenv("PELLAR_LOG_FORMAT");
  c.setGlobally(el::ConfigurationType::Format, fmt ? fmt : k_default_format);
  c.setGlobally(el::ConfigurationType::ToStandardOutput, console ? "true" : "false");
  // The size check is our own (it keeps appending when a roll fails); the package's
  // would truncate a full file at configuration time without rolling it.
  c.setGlobally(el::ConfigurationType::MaxLogFileSize, "0");
  // Threads that still log while static objects are destroyed must find the package alive.
  if (!g_keep_alive)
    g_keep_alive = new el::base::type::StoragePointer(el::base::elStorage);
  {
    el::base::threading::ScopedLock lock(ELPP->lock());
    orvik::log::detail::install_dispatch_callback();
    el::Loggers::setDefaultConfigurations(c, true);
    el::Loggers::addFlag(el::LoggingFlag::HierarchicalLogging);
    el::Loggers::addFlag(el::LoggingFlag::CreateLoggerAutomatically);
    el::Loggers::addFlag(el::LoggingFlag::DisableApplicationAbortOnFatalLog);
    el::Loggers::addFlag(el::LoggingFlag::ColoredTerminalOutput);
    el::Loggers::addFlag(el::LoggingFlag::StrictLogFileSizeCheck);
    orvik::log::detail::rotation_settings& rs = orvik::log::detail::rotation();
    rs.base = filename_base;
    rs.max_files = max_log_files;
    rs.max_size = filename_base.empty() ? 0 : max_log_file_size;
  }
  // The build hands the compiler file names relative to the source root already
  // (-fmacro-prefix-map), so there is no prefix to cut.
  orvik::log::set_filename_common_prefix("");
  const char* logs = std::getenv("PELLAR_LOGS");
  mlog_set_log(logs ? logs : k_level_specs[0]);
}

std::error_code mlog_log_file_error()
{
  std::string name;
  bool open = false;
  {
    el::base::threading::ScopedLock lock(ELPP->lock());
    name = orvik::log::detail::rotation().base;
    if (name.empty())
      return {};
    // Every logger shares the one stream of the default configuration; the package drops
    // a file it cannot open and keeps logging without it.
    el::Logger* logger = ELPP->registeredLoggers()->get("default", false);
    if (logger)
    {
      logger->acquireLock();
      std::fstream* fs = logger->typedConfigurations()->fileStream(el::Level::Info);
      open = fs && fs->is_open();
      logger->releaseLock();
    }
  }
  if (open)
    return {};
  // The package keeps no reason: the same open again gives it.
  const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return {errno, std::system_category()};
  ::close(fd);
  return std::make_error_code(std::errc::io_error);
}

std::string mlog_get_default_log_path(const char* default_filename)
{
  return orvik::log::default_log_path(orvik::string_tools::get_current_module_name(),
                                      orvik::string_tools::get_current_module_folder(), default_filename);
}

namespace orvik {
namespace log {
std::string default_log_path(const std::string& process_name, const std::string& folder,
                             const char* default_filename)
{
  std::string name = process_name;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos)
    name.resize(dot);
  name = name.empty() ? std::string(default_filename) : name + ".log";
  return folder.empty() ? name : folder + "/" + name;
}
} // namespace log
} // namespace orvik

void mlog_set_categories(const char* categories)
{
  std::string spec;
  if (*categories)
  {
    if (*categories == '+')
    {
      ++categories;
      spec = mlog_get_categories();
      if (*categories)
      {
        if (!spec.empty())
          spec += ",";
        spec += categories;
      }
    }
    else if (*categories == '-')
    {
      ++categories;
      spec = mlog_get_categories();
      std::string piece;
      std::istringstream in(categories);
      while (std::getline(in, piece, ','))
      {
        if (piece.empty())
          continue;
        const std::size_t pos = spec.find(piece);
        if (pos != std::string::npos)
          spec.erase(pos, piece.size());
      }
    }
    else
      spec = categories;
  }
  orvik::log::set_categories(spec.c_str(), true);
  LOG_CAT_FILE_ONLY(orvik::log::level_info, "logging", "New log categories: " << mlog_get_categories());
}

std::string mlog_get_categories()
{
  return orvik::log::get_categories();
}

void mlog_set_thread_name(const std::string& name)
{
  orvik::log::set_thread_name(name);
}

void mlog_set_log_level(int level)
{
  mlog_set_categories(level_spec(level));
}

void mlog_set_log(const char* log)
{
  if (*log == '\0')
  {
    mlog_set_categories(log);
    return;
  }
  char* end = nullptr;
  errno = 0;
  const long level = std::strtol(log, &end, 10);
  if (end != log && *end == '\0')
  {
    if (errno == 0 && level >= 0 && level <= 4)
      mlog_set_log_level(static_cast<int>(level));
    else
      LOG_ERROR_CAT("logging", "Invalid numerical log level: " << log);
    return;
  }
  if (end != log && *end == ',')
  {
    std::string spec = level_spec(errno == 0 && level >= INT_MIN && level <= INT_MAX ? level : -1);
    spec += end;
    mlog_set_categories(spec.c_str());
    return;
  }
  mlog_set_categories(log);
}

namespace {

bool mlog(orvik::log::level lvl, const char* category, const char* format, va_list ap) noexcept
{
  va_list apc;
  va_copy(apc, ap);
  const int len = std::vsnprintf(nullptr, 0, format, apc);
  va_end(apc);
  if (len < 0)
    return false;
  std::unique_ptr<char[]> buf(new (std::nothrow) char[static_cast<std::size_t>(len) + 1]);
  if (!buf)
    return false;
  if (std::vsnprintf(buf.get(), static_cast<std::size_t>(len) + 1, format, ap) < 0)
    return false;
  try
  {
    if (!orvik::log::allowed(lvl, category))
      return true;
    orvik::log::write(lvl, category, __FILE__, __LINE__, __func__, std::string(buf.get(), len));
  }
  catch (...)
  {
    return false;
  }
  return true;
}

} // namespace

#define ORVIK_DEFINE_PRINTF_LOG(name, lvl)                         \
  bool name(const char* category, const char* format, ...)         \
  {                                                                \
    va_list ap;                                                    \
    va_start(ap, format);                                          \
    const bool r = mlog(orvik::log::lvl, category, format, ap);    \
    va_end(ap);                                                    \
    return r;                                                      \
  }

ORVIK_DEFINE_PRINTF_LOG(merror, level_error)
ORVIK_DEFINE_PRINTF_LOG(mwarning, level_warning)
ORVIK_DEFINE_PRINTF_LOG(minfo, level_info)
ORVIK_DEFINE_PRINTF_LOG(mdebug, level_debug)
ORVIK_DEFINE_PRINTF_LOG(mtrace, level_trace)

namespace orvik {

namespace {
bool is_a_tty = false;
bool initialized = false;
} // namespace

bool is_stdout_a_tty()
{
  if (!initialized)
  {
    is_a_tty = 0 != ::isatty(::fileno(stdout));
    initialized = true;
  }
  return is_a_tty;
}

bool is_nocolor()
{
  static const char* no_color_var = std::getenv("NO_COLOR");
  static const bool no_color = no_color_var && *no_color_var;
  return no_color;
}

void set_console_color(int color, bool bright)
{
  if (!is_stdout_a_tty() || is_nocolor())
    return;
  static const char* const normal[] = {"[0m", "[0;37m", "[0;31m", "[0;32m",
                                       "[0;34m", "[0;36m", "[0;35m", "[0;33m"};
  static const char* const brights[] = {"[1;37m", "[1;37m", "[1;31m", "[1;32m",
                                        "[1;34m", "[1;36m", "[1;35m", "[1;33m"};
  if (color < 0 || color > 7)
    return;
  std::cout << '\033' << (bright ? brights[color] : normal[color]);
}

void reset_console_color()
{
  if (!is_stdout_a_tty() || is_nocolor())
    return;
  std::cout << "\033[0m";
  std::cout.flush();
}

} // namespace orvik
