// Page locking for secrets, with one reference count per memory page.
//
// Several small secrets usually share a page: the page is mlock()ed when its
// count goes from 0 to 1 and munlock()ed when it returns to 0. Locking is best
// effort: a failure is logged once and the page is still counted, so callers
// never see an error and a secret whose page stays unpinned is still wiped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "orvik/memwipe.h"

namespace orvik {

class mlocker
{
public:
  // Locks [ptr, ptr + len) for the object's lifetime.
  mlocker(void* ptr, std::size_t len);
  ~mlocker();
  mlocker(const mlocker&) = delete;
  mlocker& operator=(const mlocker&) = delete;

  static std::size_t get_page_size();
  static std::size_t get_num_locked_pages();
  static std::size_t get_num_locked_objects();
  // Objects that hold the page ptr lies in (0: none); unlike the totals, another thread's
  // locks do not change it for a page of this thread's own.
  static std::size_t get_page_lock_count(const void* ptr);
  // Whether a refused lock has been logged: only the first one of a process is.
  static bool lock_failure_logged();

  // One reference more (less) on every page the range touches. Never throw.
  static void lock(void* ptr, std::size_t len);
  static void unlock(void* ptr, std::size_t len);

private:
  // REQUIRES: mutex() held.
  static void lock_page(std::size_t page);
  static void unlock_page(std::size_t page);

  // Created on first use and never destroyed, so they outlive static secrets.
  static std::mutex& mutex();
  static std::map<std::size_t, std::uint32_t>& map();

  static std::size_t page_size;
  static std::size_t num_locked_objects;

  void* m_ptr;
  std::size_t m_len;
};

// T pinned in locked pages for its lifetime; same size and layout as T.
template <typename T>
struct mlocked : public T
{
  using type = T;

  mlocked() : T() { protect(); }
  mlocked(const T& t) : T(t) { protect(); }
  mlocked(const mlocked& other) : T(other) { protect(); }
  ~mlocked()
  {
    try { mlocker::unlock(this, sizeof(T)); }
    catch (...) {}
  }

  // Assignment copies the bytes; this object's lock stays as it is.
  mlocked& operator=(const mlocked& other)
  {
    T::operator=(other);
    return *this;
  }
  mlocked& operator=(const T& other)
  {
    T::operator=(other);
    return *this;
  }

private:
  void protect()
  {
    try { mlocker::lock(this, sizeof(T)); }
    catch (...)
    {
      memwipe(static_cast<T*>(this), sizeof(T));
      throw;
    }
  }
};

} // namespace orvik
