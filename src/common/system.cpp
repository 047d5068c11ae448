#include "common/system.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gnu/libc-version.h>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <sched.h>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <boost/filesystem.hpp>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <unbound.h>

#include "common/crash_safe_file.h"
#include "orvik/file_io_utils.h"
#include "orvik/fresh_file.h"
#include "orvik/log.h"

#define UTIL_CAT "util"

namespace tools {

namespace {

std::mutex max_concurrency_lock;
unsigned max_concurrency = get_process_cpu_count();

std::string first_line_of(const std::string& path)
{
  std::ifstream f(path);
  std::string line;
  std::getline(f, line);
  return line;
}

// A whole number of at most 19 digits, surrounded by nothing but blanks; negative ones too.
std::optional<long long> whole_number(const std::string& text)
{
  std::istringstream in(text);
  long long v = 0;
  if (!(in >> v))
    return std::nullopt;
  in >> std::ws;
  if (!in.eof())
    return std::nullopt;
  return v;
}

std::optional<unsigned> cpus_of_quota(long long quota, long long period)
{
  if (quota <= 0 || period <= 0)
    return std::nullopt;
  const long long cpus = quota / period + (quota % period != 0);
  return static_cast<unsigned>(std::min<long long>(cpus, std::numeric_limits<unsigned>::max()));
}

// The smallest CPU quota on the way from the process's control group up to the hierarchy's root.
std::optional<unsigned> cgroup_cpu_quota()
{
  std::optional<unsigned> least;
  const auto take = [&least](std::optional<unsigned> cpus) {
    if (cpus && (!least || *cpus < *least))
      least = cpus;
  };
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);)
  {
    // "id:controllers:path"; v2 has the id 0 and no controllers.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos)
      continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    std::vector<std::string> roots;
    if (line.compare(0, first, "0") == 0 && controllers.empty())
      roots = {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"};
    else if (("," + controllers + ",").find(",cpu,") != std::string::npos)
      roots = {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpuacct,cpu"};
    else
      continue;
    for (const std::string& root : roots)
      for (std::string at = path;;)
      {
        const std::string dir = root + (at == "/" ? "" : at);
        if (controllers.empty())
          take(cpus_of_cpu_max(first_line_of(dir + "/cpu.max")));
        else
          take(cpus_of_cfs_quota(first_line_of(dir + "/cpu.cfs_quota_us"), first_line_of(dir + "/cpu.cfs_period_us")));
        const std::size_t slash = at.find_last_of('/');
        if (at.empty() || at == "/" || slash == std::string::npos)
          break;
        at = slash == 0 ? "/" : at.substr(0, slash);
      }
  }
  return least;
}

// Exclusive, non-waiting lock owned by the open file description, not the process:
// a close of some other descriptor of the same file leaves it in place.
bool lock_fd(int fd)
{
  struct flock fl;
  std::memset(&fl, 0, sizeof(fl));
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  fl.l_pid = 0;
  if (::fcntl(fd, F_OFD_SETLK, &fl) == -1)
  {
    const int err = errno;
    LOG_ERROR_CAT(UTIL_CAT, "Error locking fd " << fd << ": " << err << " (" << std::strerror(err) << ")");
    errno = err;
    return false;
  }
  return true;
}

// 0 once the object at path is on disk, else the error number. EINVAL means the file
// system cannot sync such an object at all, so there is nothing to wait for.
int fsync_path(const std::string& path, int flags)
{
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0)
    return errno;
  int err = 0;
  while (::fsync(fd) != 0)
  {
    if (errno == EINTR)
      continue;
    err = errno == EINVAL ? 0 : errno;
    break;
  }
  ::close(fd);
  return err;
}

} // namespace

bool on_startup()
{
  mlog_configure("", true, MAX_LOG_FILE_SIZE, MAX_LOG_FILES);

  sanitize_locale();

  const char* ver = ::gnu_get_libc_version();
  if (!std::strcmp(ver, "2.25"))
    LOG_CAT_RED(orvik::log::level_warning, "global",
              "Running with glibc " << ver << ", hangs may occur - change glibc version if possible");

  OPENSSL_init_ssl(0, nullptr);

  bool with_threads = false;
  if (ub_ctx* ctx = ub_ctx_create())
  {
    ub_ctx_zone_add(ctx, "pellar", "unbound");
    with_threads = ub_ctx_async(ctx, 1) != 0;
    ub_ctx_delete(ctx);
    LOG_INFO_CAT(UTIL_CAT, "libunbound was built " << (with_threads ? "with" : "without") << " threads");
  }
  if (!with_threads)
    LOG_CAT_RED(orvik::log::level_warning, "global",
              "libunbound was not built with threads enabled - crashes may occur");
  return true;
}

bool sanitize_locale()
{
  // Path conversions under a broken locale throw; fall back to "C" before they do.
  try
  {
    boost::filesystem::path p("test");
    p /= "test";
  }
  catch (...)
  {
    ::setenv("LC_ALL", "C", 1);
    ::setenv("LANG", "C", 1);
    return true;
  }
  return false;
}

void set_strict_default_file_permissions(bool strict)
{
  ::umask(strict ? 077 : 0);
}

bool disable_core_dumps()
{
  struct rlimit rl;
  rl.rlim_cur = 0;
  rl.rlim_max = 0;
  if (::setrlimit(RLIMIT_CORE, &rl) != 0)
  {
    LOG_WARNING_CAT(UTIL_CAT, "Failed to disable core dumps");
    return false;
  }
  return true;
}

ssize_t get_lockable_memory()
{
  struct rlimit rl;
  if (::getrlimit(RLIMIT_MEMLOCK, &rl) != 0)
  {
    LOG_ERROR_CAT(UTIL_CAT, "Failed to determine the lockable memory limit");
    return -1;
  }
  return static_cast<ssize_t>(rl.rlim_cur);
}

std::optional<unsigned> cpus_of_cpu_max(const std::string& text)
{
  std::istringstream in(text);
  std::string quota, period;
  if (!(in >> quota >> period) || !(in >> std::ws).eof())
    return std::nullopt;
  const std::optional<long long> q = whole_number(quota), p = whole_number(period);
  if (!q || !p)
    return std::nullopt;
  return cpus_of_quota(*q, *p);
}

std::optional<unsigned> cpus_of_cfs_quota(const std::string& quota_us, const std::string& period_us)
{
  const std::optional<long long> q = whole_number(quota_us), p = whole_number(period_us);
  if (!q || !p)
    return std::nullopt;
  return cpus_of_quota(*q, *p);
}

unsigned get_process_cpu_count()
{
  // A container or taskset gives fewer processors than the machine has.
  unsigned n = std::thread::hardware_concurrency();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
    n = static_cast<unsigned>(CPU_COUNT(&set));
  if (const std::optional<unsigned> quota = cgroup_cpu_quota())
    n = n == 0 ? *quota : std::min(n, *quota);
  return std::max(n, 1u);
}

void set_max_concurrency(unsigned n)
{
  const unsigned hw = std::thread::hardware_concurrency();
  if (n < 1)
    n = get_process_cpu_count();
  // An unknown hardware count (0) caps nothing.
  if (hw > 0 && n > hw)
    n = hw;
  std::lock_guard<std::mutex> lock(max_concurrency_lock);
  max_concurrency = n;
}

unsigned get_max_concurrency()
{
  std::lock_guard<std::mutex> lock(max_concurrency_lock);
  return max_concurrency;
}

std::string get_default_data_dir()
{
  const char* home = std::getenv("HOME");
  std::string dir = home && *home ? home : "/";
  dir += "/.";
  dir += "tavrel";
  return dir;
}

std::string get_nix_version_display_string()
{
  struct utsname un;
  if (::uname(&un) < 0)
    return "*nix: failed to get os version";
  return std::string() + un.sysname + " " + un.version + " " + un.release;
}

std::string get_os_version_string()
{
  return get_nix_version_display_string();
}

std::optional<bool> is_hdd(const char* path)
{
  struct stat st;
  if (::stat(path, &st) != 0)
    return std::nullopt;
  const std::string dev = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                          std::to_string(minor(st.st_dev));
  std::ifstream f(dev + "/queue/rotational");
  if (!f.is_open())
    f.open(dev + "/../queue/rotational");
  if (!f.is_open())
    return std::nullopt;
  unsigned short value = 0;
  if (!(f >> value))
    return std::nullopt;
  return value == 1;
}

void closefrom(int fd)
{
  long limit = ::sysconf(_SC_OPEN_MAX);
  if (limit < 0 || limit > 65536)
    limit = 65536;
  for (; fd < limit; ++fd)
    ::close(fd);
}

void clear_screen()
{
  std::cout << "\033[2K" << std::flush;
  std::cout << "\033c" << std::flush;
  std::cout << "\033[2J" << std::flush;
  std::cout << "\033[3J" << std::flush;
  std::cout << "\033[1;1H" << std::flush;
  std::cout << "\r                                                \r" << std::flush;
}

file_locker::file_locker(const std::string& filename) : file_locker(filename, std::function<void()>()) {}

file_locker::file_locker(const std::string& filename, const std::function<void()>& between_open_and_lock) : m_fd(-1)
{
  // Each round that finds the path pointing elsewhere means the file was replaced
  // meanwhile; a few rounds cover writers that replace it in quick succession.
  constexpr int max_rounds = 8;
  for (int round = 0; round < max_rounds; ++round)
  {
    const int fd = ::open(filename.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd == -1)
    {
      LOG_ERROR_CAT(UTIL_CAT, "Failed to open " << filename << ": " << std::strerror(errno));
      return;
    }
    if (between_open_and_lock)
      between_open_and_lock();
    if (!lock_fd(fd))
    {
      LOG_ERROR_CAT(UTIL_CAT, "Failed to lock " << filename << ": " << std::strerror(errno));
      ::close(fd);
      return;
    }
    struct stat held;
    struct stat named;
    if (::fstat(fd, &held) == 0 && ::stat(filename.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
    {
      m_fd = fd;
      return;
    }
    ::close(fd);
    LOG_WARNING_CAT(UTIL_CAT, filename << " was replaced while it was being locked, locking it again");
  }
  LOG_ERROR_CAT(UTIL_CAT, "Failed to lock " << filename << ": it keeps being replaced");
}

file_locker::~file_locker()
{
  if (m_fd != -1)
    ::close(m_fd);
}

private_file::private_file() noexcept : m_handle(nullptr) {}

private_file::private_file(std::FILE* handle, std::string filename) noexcept
  : m_handle(handle), m_filename(std::move(filename))
{
}

private_file::private_file(private_file&& other) noexcept
  : m_handle(other.m_handle), m_filename(std::move(other.m_filename))
{
  other.m_handle = nullptr;
  other.m_filename.clear();
}

private_file& private_file::operator=(private_file&& other) noexcept
{
  if (this != &other)
  {
    release();
    m_handle = other.m_handle;
    m_filename = std::move(other.m_filename);
    other.m_handle = nullptr;
    other.m_filename.clear();
  }
  return *this;
}

private_file::~private_file()
{
  release();
}

void private_file::release() noexcept
{
  if (!m_filename.empty())
    ::unlink(m_filename.c_str());
  if (m_handle)
    std::fclose(m_handle);
  m_handle = nullptr;
  m_filename.clear();
}

private_file private_file::create(std::string name, std::uint32_t extra_flags)
{
  const int fd = ::open(name.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | static_cast<int>(extra_flags), 0400);
  if (fd == -1)
    return {};
  struct stat rstats;
  if (::fstat(fd, &rstats) != 0)
  {
    ::close(fd);
    return {};
  }
  ::fchmod(fd, 0600);
  const int fdw = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  ::fchmod(fd, rstats.st_mode);
  ::close(fd);
  if (fdw == -1)
    return {};
  struct stat wstats;
  // The name must still be the file made above, not one swapped in between.
  if (::fstat(fdw, &wstats) == 0 && rstats.st_dev == wstats.st_dev && rstats.st_ino == wstats.st_ino &&
      lock_fd(fdw) && ::ftruncate(fdw, 0) == 0)
  {
    std::FILE* f = ::fdopen(fdw, "w");
    if (f)
      return private_file(f, std::move(name));
  }
  ::close(fdw);
  return {};
}

private_file private_file::drop_and_recreate(std::string filename)
{
  if (orvik::file_io_utils::is_file_exist(filename))
  {
    boost::system::error_code ec;
    boost::filesystem::remove(filename, ec);
    if (ec)
    {
      LOG_ERROR_CAT(UTIL_CAT, "Failed to remove " << filename << ": " << ec.message());
      return {};
    }
  }
  return create(std::move(filename), O_EXCL);
}

std::error_code replace_file(const std::string& old_name, const std::string& new_name)
{
  // Content that is not on disk must not replace content that is: after a crash
  // neither might be left.
  if (const int err = fsync_path(old_name, O_RDONLY))
    return std::error_code(err, std::system_category());
  if (std::rename(old_name.c_str(), new_name.c_str()) != 0)
    return std::error_code(errno, std::system_category());
  // The rename is only durable once the folder is; a caller must not take it as done.
  const boost::filesystem::path parent = boost::filesystem::path(new_name).parent_path();
  if (const int err = fsync_path(parent.empty() ? "." : parent.string(), O_RDONLY | O_DIRECTORY))
    return std::error_code(err, std::system_category());
  return {};
}

namespace {
thread_local unsigned long failed_crash_safe_writes = 0;

std::error_code write_then_replace(const std::string& name, const std::string& data,
                                   const std::function<std::error_code(const std::string&)>& before_rename)
{
  const std::string temp = name + ".new";
  if (const int err = orvik::file_io_utils::write_fresh_file(temp, data, S_IRUSR | S_IWUSR))
    return std::error_code(err, std::system_category());
  std::error_code e = before_rename ? before_rename(temp) : std::error_code();
  if (!e)
    e = replace_file(temp, name);
  // After a rename whose folder sync failed the name is gone already.
  if (e)
    ::unlink(temp.c_str());
  return e;
}
} // namespace

std::error_code write_file_crash_safe(const std::string& name, const std::string& data,
                                      const std::function<std::error_code(const std::string&)>& before_rename)
{
  const std::error_code e = write_then_replace(name, data, before_rename);
  if (e)
    ++failed_crash_safe_writes;
  return e;
}

unsigned long crash_safe_write_failures()
{
  return failed_crash_safe_writes;
}

void copy_file(const std::string& from, const std::string& to)
{
  boost::filesystem::copy_file(from, to, boost::filesystem::copy_options::overwrite_existing);
}

bool create_directories_if_necessary(const std::string& path)
{
  namespace bf = boost::filesystem;
  const bf::path p(path);
  boost::system::error_code ec;
  if (bf::is_directory(p, ec))
    return true;
  bf::create_directories(p, ec);
  if (!ec)
  {
    LOG_DEBUG_CAT(UTIL_CAT, "Created directory: " << path);
    return true;
  }
  LOG_DEBUG_CAT(UTIL_CAT, "Can't create directory: " << path << ", err: " << ec.message());
  return false;
}

bool sha256sum(const std::uint8_t* data, std::size_t len, unsigned char (&out)[32])
{
  unsigned int out_len = 0;
  return EVP_Digest(data, len, out, &out_len, EVP_sha256(), nullptr) == 1 && out_len == 32;
}

bool sha256sum(const std::string& filename, unsigned char (&out)[32])
{
  if (!orvik::file_io_utils::is_file_exist(filename))
    return false;
  std::ifstream f;
  f.exceptions(std::ifstream::failbit | std::ifstream::badbit);
  f.open(filename, std::ios_base::binary | std::ios_base::in | std::ios::ate);
  std::size_t size_left = static_cast<std::size_t>(f.tellg());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return false;
  f.seekg(0, std::ios::beg);
  char buf[4096];
  while (size_left)
  {
    const std::size_t n = std::min(size_left, sizeof(buf));
    f.read(buf, static_cast<std::streamsize>(n));
    if (EVP_DigestUpdate(ctx.get(), buf, n) != 1)
      return false;
    size_left -= n;
  }
  f.close();
  unsigned int out_len = 0;
  return EVP_DigestFinal_ex(ctx.get(), out, &out_len) == 1 && out_len == 32;
}

} // namespace tools
