// The engine's daemon lock: recursive, held by every call to the daemon for as long as
// its request lasts. A thread that finds it held first tells whoever waits on its behalf
// (the shell, for its console thread), which may end the holder's request: the automatic
// refresh's request on a stalled link would hold it for minutes.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/thread/recursive_mutex.hpp>

#include "common/thread_annotations.h"

namespace tools
{
class daemon_link_mutex
{
public:
  // Run on the waiting thread, before it waits, each time lock() finds the lock held by
  // another thread. It may not take this lock itself; the wait follows whatever it did.
  using wait_handler = std::function<void()>;

  void lock()
  {
    if (m_mutex.try_lock())
      return;
    if (const std::shared_ptr<const wait_handler> handler = current_handler())
      (*handler)();
    m_mutex.lock();
  }
  bool try_lock() { return m_mutex.try_lock(); }
  void unlock() { m_mutex.unlock(); }

  // An empty handler removes it. The one being run when it changes runs to its end.
  void set_wait_handler(wait_handler handler)
  {
    std::shared_ptr<const wait_handler> next;
    if (handler)
      next = std::make_shared<const wait_handler>(std::move(handler));
    const checked_lock_guard<std::mutex> guard(m_handler_mutex);
    m_handler = std::move(next);
  }

private:
  std::shared_ptr<const wait_handler> current_handler() const
  {
    const checked_lock_guard<std::mutex> guard(m_handler_mutex);
    return m_handler;
  }

  boost::recursive_mutex m_mutex;
  mutable checked_mutex<std::mutex> m_handler_mutex;
  std::shared_ptr<const wait_handler> m_handler GUARDED_BY(m_handler_mutex);
};
} // namespace tools
