// A chain clock driven by the test: time moves only when the test says so, and
// long sleeps can be held until the test lets them go.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "common/chain_clock.h"

class manual_chain_clock : public tools::chain_clock
{
public:
  std::uint64_t wall_us() override
  {
    boost::lock_guard<boost::mutex> l(m_mutex);
    return m_wall_us;
  }
  std::uint64_t steady_ns() override
  {
    boost::lock_guard<boost::mutex> l(m_mutex);
    return m_steady_ns;
  }

  // A sleep of at least the hold length waits for release(); a shorter one
  // takes a real millisecond at most, so busy loops stay cheap. Both stay
  // interruption points.
  void sleep_ms(std::uint64_t ms) override
  {
    boost::this_thread::interruption_point();
    boost::unique_lock<boost::mutex> l(m_mutex);
    m_sleeps.push_back(ms);
    if (m_hold_from_ms != 0 && ms >= m_hold_from_ms)
    {
      ++m_held;
      ++m_held_total;
      m_cond.notify_all();
      const std::uint64_t ticket = m_releases;
      try
      {
        while (m_releases == ticket)
          m_cond.wait(l);
      }
      catch (...)
      {
        --m_held;
        m_cond.notify_all();
        throw;
      }
      --m_held;
      m_cond.notify_all();
      advance_locked(ms * 1000);
      return;
    }
    if (m_sleep_advances)
      advance_locked(ms * 1000);
    l.unlock();
    if (ms != 0)
      boost::this_thread::sleep_for(boost::chrono::microseconds(ms >= 1 ? 1000 : 0));
  }

  void advance_us(std::uint64_t us)
  {
    boost::lock_guard<boost::mutex> l(m_mutex);
    advance_locked(us);
  }
  void set_wall_us(std::uint64_t us)
  {
    boost::lock_guard<boost::mutex> l(m_mutex);
    m_wall_us = us;
  }
  void hold_sleeps_from(std::uint64_t ms)
  {
    boost::lock_guard<boost::mutex> l(m_mutex);
    m_hold_from_ms = ms;
  }
  void sleeps_advance_time(bool on)
  {
    boost::lock_guard<boost::mutex> l(m_mutex);
    m_sleep_advances = on;
  }
  // Lets every held sleeper go.
  void release()
  {
    boost::lock_guard<boost::mutex> l(m_mutex);
    ++m_releases;
    m_cond.notify_all();
  }
  // Waits up to timeout_ms real milliseconds until n sleepers are held.
  bool wait_held(unsigned n, unsigned timeout_ms = 20000)
  {
    boost::unique_lock<boost::mutex> l(m_mutex);
    const auto end = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(timeout_ms);
    while (m_held < n)
      if (m_cond.wait_until(l, end) == boost::cv_status::timeout)
        return m_held >= n;
    return true;
  }
  // Releases the held sleepers, then waits until as many are held again.
  bool step(unsigned n = 1, unsigned timeout_ms = 20000)
  {
    boost::unique_lock<boost::mutex> l(m_mutex);
    const std::uint64_t before = m_held_total;
    ++m_releases;
    m_cond.notify_all();
    const auto end = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(timeout_ms);
    while (m_held_total < before + n)
      if (m_cond.wait_until(l, end) == boost::cv_status::timeout)
        return false;
    return true;
  }
  std::vector<std::uint64_t> sleeps()
  {
    boost::lock_guard<boost::mutex> l(m_mutex);
    return m_sleeps;
  }
  std::uint64_t held_total()
  {
    boost::lock_guard<boost::mutex> l(m_mutex);
    return m_held_total;
  }

private:
  void advance_locked(std::uint64_t us)
  {
    m_wall_us += us;
    m_steady_ns += us * 1000;
  }

  boost::mutex m_mutex;
  boost::condition_variable m_cond;
  std::uint64_t m_wall_us = 1789516800ull * 1000000;
  std::uint64_t m_steady_ns = 1000000000ull;
  std::uint64_t m_hold_from_ms = 0;
  bool m_sleep_advances = false;
  std::uint64_t m_releases = 0;
  unsigned m_held = 0;
  std::uint64_t m_held_total = 0;
  std::vector<std::uint64_t> m_sleeps;
};
