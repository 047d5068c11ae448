#include "orvik/mlocker.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>

#include "orvik/log.h"

#define ORVIK_MLOCKER_CAT "mlocker"

namespace {

std::atomic<bool> previously_failed{false};

std::size_t query_page_size()
{
  const long ret = sysconf(_SC_PAGESIZE);
  if (ret <= 0)
  {
    LOG_ERROR_CAT(ORVIK_MLOCKER_CAT, "Failed to determine page size");
    return 0;
  }
  return static_cast<std::size_t>(ret);
}

// The kernel is called directly: sanitizer runtimes replace mlock and munlock
// with no-ops, which would leave secrets unpinned in those builds unnoticed.
int sys_mlock(void* ptr, std::size_t len)
{
  return static_cast<int>(syscall(SYS_mlock, ptr, len));
}

int sys_munlock(void* ptr, std::size_t len)
{
  return static_cast<int>(syscall(SYS_munlock, ptr, len));
}

void do_lock(void* ptr, std::size_t len)
{
  if (sys_mlock(ptr, len) != 0)
  {
    const int err = errno;
    if (!previously_failed.exchange(true))
      LOG_ERROR_CAT(ORVIK_MLOCKER_CAT, "Error locking page at " << ptr << ": " << std::strerror(err)
                                   << ", subsequent mlock errors will be silenced");
  }
}

void do_unlock(void* ptr, std::size_t len)
{
  if (sys_munlock(ptr, len) != 0)
  {
    const int err = errno;
    if (!previously_failed.load())
      LOG_ERROR_CAT(ORVIK_MLOCKER_CAT, "Error unlocking page at " << ptr << ": " << std::strerror(err));
  }
}

// A lock attempt that a signal interrupted is simply retried.
std::unique_lock<std::mutex> take(std::mutex& m)
{
  for (;;)
  {
    try { return std::unique_lock<std::mutex>(m); }
    catch (const std::system_error& e)
    {
      if (e.code() != std::errc::interrupted)
        throw;
    }
  }
}

void* page_address(std::size_t page, std::size_t page_size)
{
  return reinterpret_cast<void*>(page * page_size);
}

// Every page the range [ptr, ptr + len) touches.
template <typename F>
void for_each_page(const void* ptr, std::size_t len, std::size_t ps, F&& f)
{
  if (len == 0)  // an empty range touches no page; ptr + len - 1 would wrap
    return;
  const std::size_t first = reinterpret_cast<std::uintptr_t>(ptr) / ps;
  const std::size_t last = (reinterpret_cast<std::uintptr_t>(ptr) + len - 1) / ps;
  for (std::size_t page = first; page <= last; ++page)
    f(page);
}

} // namespace

namespace orvik {

std::size_t mlocker::page_size = 0;
std::size_t mlocker::num_locked_objects = 0;

std::mutex& mlocker::mutex()
{
  static std::mutex* m = new std::mutex();
  return *m;
}

std::map<std::size_t, std::uint32_t>& mlocker::map()
{
  static auto* m = new std::map<std::size_t, std::uint32_t>();
  return *m;
}

std::size_t mlocker::get_page_size()
{
  std::lock_guard<std::mutex> lock(mutex());
  if (page_size == 0)
    page_size = query_page_size();
  return page_size;
}

mlocker::mlocker(void* ptr, std::size_t len) : m_ptr(ptr), m_len(len)
{
  lock(m_ptr, m_len);
}

mlocker::~mlocker()
{
  try { unlock(m_ptr, m_len); }
  catch (...) {}
}

void mlocker::lock(void* ptr, std::size_t len)
{
  try
  {
    const std::size_t ps = get_page_size();
    if (ps == 0)
      return;
    auto guard = take(mutex());
    for_each_page(ptr, len, ps, [](std::size_t page) { lock_page(page); });
    ++num_locked_objects;
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(ORVIK_MLOCKER_CAT, "Exception at [mlocker::lock], what=" << e.what());
  }
  catch (...)
  {
    LOG_ERROR_CAT(ORVIK_MLOCKER_CAT, "Exception at [mlocker::lock], generic exception \"...\"");
  }
}

void mlocker::unlock(void* ptr, std::size_t len)
{
  try
  {
    const std::size_t ps = get_page_size();
    if (ps == 0)
      return;
    auto guard = take(mutex());
    for_each_page(ptr, len, ps, [](std::size_t page) { unlock_page(page); });
    --num_locked_objects;
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(ORVIK_MLOCKER_CAT, "Exception at [mlocker::unlock], what=" << e.what());
  }
  catch (...)
  {
    LOG_ERROR_CAT(ORVIK_MLOCKER_CAT, "Exception at [mlocker::unlock], generic exception \"...\"");
  }
}

std::size_t mlocker::get_num_locked_pages()
{
  std::lock_guard<std::mutex> lock(mutex());
  return map().size();
}

std::size_t mlocker::get_num_locked_objects()
{
  std::lock_guard<std::mutex> lock(mutex());
  return num_locked_objects;
}

std::size_t mlocker::get_page_lock_count(const void* ptr)
{
  const std::size_t ps = get_page_size();
  if (ps == 0)
    return 0;
  std::lock_guard<std::mutex> lock(mutex());
  const auto it = map().find(reinterpret_cast<std::uintptr_t>(ptr) / ps);
  return it == map().end() ? 0 : it->second;
}

bool mlocker::lock_failure_logged()
{
  return previously_failed.load();
}

void mlocker::lock_page(std::size_t page)
{
  auto res = map().insert(std::make_pair(page, std::uint32_t(1)));
  if (res.second)
    do_lock(page_address(page, page_size), page_size);
  else
    ++res.first->second;
}

void mlocker::unlock_page(std::size_t page)
{
  auto it = map().find(page);
  if (it == map().end())
  {
    LOG_ERROR_CAT(ORVIK_MLOCKER_CAT, "Attempt to unlock unlocked page at " << page_address(page, page_size));
    return;
  }
  if (--it->second == 0)
  {
    map().erase(it);
    do_unlock(page_address(page, page_size), page_size);
  }
}

} // namespace orvik
