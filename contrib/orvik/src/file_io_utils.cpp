#include "orvik/file_io_utils.h"
#include "orvik/fresh_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "orvik/log.h"

namespace orvik {
namespace file_io_utils {

bool is_file_exist(const std::string& path)
{
  return boost::filesystem::exists(boost::filesystem::path(path));
}

namespace {

bool write_all(int fd, const std::string& data)
{
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0)
  {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0)
    {
      if (errno == EINTR)
        continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool close_fd(int fd)
{
  return ::close(fd) == 0 || errno == EINTR;
}

std::string folder_of(const std::string& path)
{
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

bool sync_folder(const std::string& folder)
{
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool ok = ::fsync(fd) == 0;
  return close_fd(fd) && ok;
}

// Special files cannot be renamed over; they get the bytes directly.
bool write_in_place(const std::string& path, const std::string& data)
{
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool ok = write_all(fd, data);
  return close_fd(fd) && ok;
}

} // namespace

int write_fresh_file(const std::string& path, const std::string& data, mode_t mode)
{
  // What holds the name goes first; the exclusive create then refuses anything put
  // there in between.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return errno;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0)
    return errno;
  int err = 0;
  if (::fchmod(fd, mode) != 0 || !write_all(fd, data) || ::fsync(fd) != 0)
    err = errno;
  if (!close_fd(fd) && !err)
    err = errno;
  if (err)
    ::unlink(path.c_str());
  return err;
}

bool save_string_to_file(const std::string& path, const std::string& data)
{
  std::string target = path;
  mode_t mode = S_IRUSR | S_IWUSR;
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
  {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
      return false;
    target = resolved;
    std::free(resolved);
  }
  if (::stat(target.c_str(), &st) == 0)
  {
    if (S_ISDIR(st.st_mode))
      return false;
    if (!S_ISREG(st.st_mode))
      return write_in_place(target, data);
    mode = st.st_mode & 07777;
  }
  else if (errno != ENOENT)
  {
    return false;
  }

  const std::string temp = target + ".new";
  if (write_fresh_file(temp, data, mode) != 0)
    return false;
  if (::rename(temp.c_str(), target.c_str()) == 0)
  {
    // The new content is in place and synced; only the rename's durability is
    // unconfirmed, which is no reason to report the save as failed.
    if (!sync_folder(folder_of(target)))
      LOG_WARNING_CAT("default", "Failed to sync the folder of " << target);
    return true;
  }
  ::unlink(temp.c_str());
  return false;
}

bool load_file_to_string(const std::string& path, std::string& out, std::size_t max_size)
{
  try
  {
    std::ifstream file;
    file.exceptions(std::ios_base::badbit | std::ios_base::failbit | std::ios_base::eofbit);
    file.open(path, std::ios_base::binary | std::ios_base::in | std::ios_base::ate);
    const std::streamoff size = file.tellg();
    if (size < 0)
      return false;
    if (static_cast<unsigned long long>(size) > max_size)
      return false;
    out.resize(static_cast<std::size_t>(size));
    file.seekg(0, std::ios_base::beg);
    if (size > 0)
      file.read(&out[0], size);
    return true;
  }
  catch (...)
  {
    return false;
  }
}

} // namespace file_io_utils
} // namespace orvik
