// Lock annotations that clang's -Wthread-safety checks at compile time (the
// thread_safety_check entry compiles the annotated units that way), and a mutex wrapper
// that carries them. Other compilers see empty macros and the plain mutex. They sit in the
// lowest layer so that the console's input buffer in orvik is checked too.
//
//   GUARDED_BY(m)         the member is read and written only with m held
//   REQUIRES(m...)        the caller holds m
//   EXCLUDES(m...)        the caller does not hold m (the function takes it)
//   ACQUIRED_BEFORE(m...) this mutex is taken before m where both are held
//   ACQUIRED_AFTER(m...)  this mutex is taken after m where both are held
//   RETURN_CAPABILITY(m)  the function returns m (a private mutex named in another class)
#pragma once

#include <cassert>
#include <mutex>
#include <utility>

#if defined(__clang__)
#define THREAD_ANNOTATION(x) __attribute__((x))
#else
#define THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ACQUIRE(...) THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS THREAD_ANNOTATION(no_thread_safety_analysis)

namespace tools {

// A mutex (std::mutex, boost::mutex, std::recursive_mutex) the analysis follows. Locked
// through checked_lock_guard, checked_unique_lock or checked_relockable_lock. The analysis
// knows no recursion: code that may already hold a recursive one calls a REQUIRES body.
template <typename Mutex>
class CAPABILITY("mutex") checked_mutex
{
public:
  void lock() ACQUIRE() { m_mutex.lock(); }
  void unlock() RELEASE() { m_mutex.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return m_mutex.try_lock(); }

  // The mutex itself, for a lock object a condition variable waits on (checked_unique_lock).
  Mutex& underlying() { return m_mutex; }

private:
  Mutex m_mutex;
};

// Holds the mutex for its scope.
template <typename Mutex>
class SCOPED_CAPABILITY checked_lock_guard
{
public:
  explicit checked_lock_guard(checked_mutex<Mutex>& m) ACQUIRE(m) : m_mutex(m) { m_mutex.lock(); }
  ~checked_lock_guard() RELEASE() { m_mutex.unlock(); }
  checked_lock_guard(const checked_lock_guard&) = delete;
  checked_lock_guard& operator=(const checked_lock_guard&) = delete;

private:
  checked_mutex<Mutex>& m_mutex;
};

// Holds the mutex for its scope, through a lock object of type Lock (std::unique_lock,
// boost::unique_lock) that a condition variable can wait on: the wait gives the mutex back
// before it returns, so the analysis may count it held throughout.
template <typename Mutex, typename Lock = std::unique_lock<Mutex>>
class SCOPED_CAPABILITY checked_unique_lock
{
public:
  explicit checked_unique_lock(checked_mutex<Mutex>& m) ACQUIRE(m) : m_lock(m.underlying()) {}
  ~checked_unique_lock() RELEASE() {}
  checked_unique_lock(const checked_unique_lock&) = delete;
  checked_unique_lock& operator=(const checked_unique_lock&) = delete;

  void unlock() RELEASE() { m_lock.unlock(); }
  Lock& for_wait() { return m_lock; }

private:
  Lock m_lock;
};

// Holds the mutex for its scope, and lets a helper it is passed to by reference give the
// mutex back for a while and take it again (a wait with every lock free). The helper
// names the mutex it releases, since the analysis does not follow a lock object into a
// callee; the name must be the mutex this object holds.
template <typename Mutex>
class SCOPED_CAPABILITY checked_relockable_lock
{
public:
  explicit checked_relockable_lock(checked_mutex<Mutex>& m) ACQUIRE(m) : m_mutex(m), m_lock(m.underlying()) {}
  ~checked_relockable_lock() RELEASE() {}
  checked_relockable_lock(const checked_relockable_lock&) = delete;
  checked_relockable_lock& operator=(const checked_relockable_lock&) = delete;

  void unlock_held(checked_mutex<Mutex>& m) RELEASE(m) NO_THREAD_SAFETY_ANALYSIS
  {
    assert(&m == &m_mutex);
    (void)m;
    m_lock.unlock();
  }
  void relock_held(checked_mutex<Mutex>& m) ACQUIRE(m) NO_THREAD_SAFETY_ANALYSIS
  {
    assert(&m == &m_mutex);
    (void)m;
    m_lock.lock();
  }
  // Lets go before the scope ends, for a release that must come before another one; the
  // analysis still counts the mutex held until the scope ends, where nothing more is done.
  void unlock_early()
  {
    if (m_lock.owns_lock())
      m_lock.unlock();
  }

private:
  checked_mutex<Mutex>& m_mutex;
  std::unique_lock<Mutex> m_lock;
};

} // namespace tools
