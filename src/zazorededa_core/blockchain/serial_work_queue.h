// A queue of jobs run one after another by the threads that call run(). run() returns
// once the queue is empty and no work guard is held, or at once after stop(). Jobs
// queued before the last guard goes are still run, so a guard's release lets queued
// work finish before the runners leave.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace zazorededa {

class serial_work_queue
{
public:
  class work_guard
  {
  public:
    explicit work_guard(serial_work_queue& q) : m_queue(q) { m_queue.add_guard(); }
    ~work_guard() { m_queue.drop_guard(); }
    work_guard(const work_guard&) = delete;
    work_guard& operator=(const work_guard&) = delete;

  private:
    serial_work_queue& m_queue;
  };

  void post(std::function<void()> job)
  {
    std::lock_guard<std::mutex> l(m_lock);
    m_jobs.push_back(std::move(job));
    m_changed.notify_all();
  }

  // Jobs that throw are dropped with their exception: a deferred job has no caller to
  // report to and logs its own failures.
  void run()
  {
    std::unique_lock<std::mutex> l(m_lock);
    for (;;)
    {
      m_changed.wait(l, [this] { return m_stopped || !m_jobs.empty() || m_guards == 0; });
      if (m_stopped || (m_jobs.empty() && m_guards == 0))
        return;
      std::function<void()> job = std::move(m_jobs.front());
      m_jobs.pop_front();
      l.unlock();
      try
      {
        job();
      }
      catch (...)
      {
      }
      l.lock();
    }
  }

  void stop()
  {
    std::lock_guard<std::mutex> l(m_lock);
    m_stopped = true;
    m_changed.notify_all();
  }

  // A stopped queue runs again after restart().
  void restart()
  {
    std::lock_guard<std::mutex> l(m_lock);
    m_stopped = false;
  }

  std::size_t pending() const
  {
    std::lock_guard<std::mutex> l(m_lock);
    return m_jobs.size();
  }

private:
  void add_guard()
  {
    std::lock_guard<std::mutex> l(m_lock);
    ++m_guards;
  }
  void drop_guard()
  {
    std::lock_guard<std::mutex> l(m_lock);
    --m_guards;
    m_changed.notify_all();
  }

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::deque<std::function<void()>> m_jobs;
  std::size_t m_guards = 0;
  bool m_stopped = false;
};

} // namespace zazorededa
