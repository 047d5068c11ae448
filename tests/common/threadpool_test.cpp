#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/system.h"
#include "common/threadpool.h"
#include "log_capture.h"

using tools::threadpool;

namespace {

// Ends the test process if a scenario hangs, so a deadlock fails fast and loudly.
class watchdog
{
public:
  explicit watchdog(int seconds)
    : m_thread([this, seconds] {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; }))
        {
          std::fprintf(stderr, "threadpool test deadlocked\n");
          std::abort();
        }
      })
  {}
  ~watchdog()
  {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_done = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
  std::thread m_thread;
};

// Outer non-leaf jobs, each running an inner batch of leaf jobs and an inline
// non-leaf job; returns how many inner jobs ran.
long nested_batches(threadpool& pool, int outer, int inner)
{
  std::atomic<long> count{0};
  threadpool::waiter w(pool);
  for (int i = 0; i < outer; ++i)
  {
    pool.submit(&w, [&pool, &count, inner] {
      threadpool::waiter nested(pool);
      for (int j = 0; j < inner; ++j)
        pool.submit(&nested, [&count] { ++count; }, true);
      bool ran_inline = false;
      pool.submit(&nested, [&ran_inline] { ran_inline = true; });
      if (!ran_inline)
        throw std::runtime_error("non-leaf job inside a job was queued");
      if (!nested.wait())
        throw std::runtime_error("inner batch failed");
    });
  }
  EXPECT_TRUE(w.wait());
  return count;
}

} // namespace

class threadpool_concurrency : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(threadpool_concurrency, nested_batches_finish)
{
  watchdog dog(120);
  threadpool pool(GetParam());
  EXPECT_EQ(pool.get_max_concurrency(), GetParam());
  EXPECT_EQ(nested_batches(pool, 50, 20), 50 * 20);
}

TEST_P(threadpool_concurrency, throwing_job_fails_the_batch)
{
  watchdog dog(60);
  threadpool pool(GetParam());
  std::atomic<int> ran{0};
  threadpool::waiter w(pool);
  for (int i = 0; i < 20; ++i)
    pool.submit(&w, [i, &ran] {
      ++ran;
      if (i == 7)
        throw std::runtime_error("job failed");
    });
  EXPECT_FALSE(w.wait());
  EXPECT_EQ(ran, 20);
  EXPECT_FALSE(w.wait()); // the error stays
}

TEST_P(threadpool_concurrency, stress_from_many_threads)
{
  watchdog dog(240);
  threadpool pool(GetParam());
  std::vector<std::thread> submitters;
  std::atomic<long> total{0};
  for (int t = 0; t < 6; ++t)
    submitters.emplace_back([&pool, &total] {
      for (int round = 0; round < 200; ++round)
        total += nested_batches(pool, 8, 8);
    });
  for (auto& t : submitters)
    t.join();
  EXPECT_EQ(total, 6L * 200 * 8 * 8);
}

INSTANTIATE_TEST_SUITE_P(threadpool, threadpool_concurrency, ::testing::Values(1u, 2u, 8u));

TEST(threadpool, concurrency_one_runs_everything_on_the_waiting_thread)
{
  threadpool pool(1);
  const auto me = std::this_thread::get_id();
  std::atomic<int> elsewhere{0};
  threadpool::waiter w(pool);
  for (int i = 0; i < 10; ++i)
    pool.submit(&w, [&] { if (std::this_thread::get_id() != me) ++elsewhere; });
  EXPECT_TRUE(w.wait());
  EXPECT_EQ(elsewhere, 0);
}

TEST(threadpool, leaf_jobs_run_newest_first)
{
  threadpool pool(1); // no worker can take them early
  std::vector<int> order;
  threadpool::waiter w(pool);
  pool.submit(&w, [&] { order.push_back(1); });
  pool.submit(&w, [&] { order.push_back(2); }, true);
  pool.submit(&w, [&] { order.push_back(3); }, true);
  pool.submit(&w, [&] { order.push_back(4); });
  EXPECT_TRUE(w.wait());
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 4}));
}

TEST(threadpool, any_wait_drains_other_batches)
{
  threadpool pool(1);
  bool ran = false;
  auto other = std::make_unique<threadpool::waiter>(pool);
  pool.submit(other.get(), [&] { ran = true; });
  threadpool::waiter empty(pool);
  EXPECT_TRUE(empty.wait());
  EXPECT_TRUE(ran);
  EXPECT_TRUE(other->wait());
}

TEST(threadpool, waiter_destructor_waits)
{
  threadpool pool(1);
  bool ran = false;
  {
    threadpool::waiter w(pool);
    pool.submit(&w, [&] { ran = true; });
  } // logs that wait was not called, then waits
  EXPECT_TRUE(ran);
}

TEST(threadpool, leaf_that_submits_fails)
{
  threadpool pool(2);
  threadpool::waiter w(pool);
  pool.submit(&w, [&pool] { pool.submit(nullptr, [] {}); }, true);
  EXPECT_FALSE(w.wait());
}

TEST(threadpool, leaf_flag_is_cleared_after_nested_jobs)
{
  threadpool pool(1);
  bool submitted_after = false;
  threadpool::waiter outer(pool);
  // A leaf job that waits on another waiter runs queued jobs itself; afterwards
  // this thread is no longer in a leaf, so the next top-level submit works.
  threadpool::waiter inner(pool);
  pool.submit(&inner, [] {}, true);
  pool.submit(&outer, [&inner] { inner.wait(); }, true);
  EXPECT_TRUE(outer.wait());
  pool.submit(nullptr, [&] { submitted_after = true; });
  threadpool::waiter drain(pool);
  drain.wait();
  EXPECT_TRUE(submitted_after);
}

TEST(threadpool, inline_job_exception_reaches_submitter)
{
  threadpool pool(2);
  threadpool::waiter w(pool);
  pool.submit(&w, [&pool] {
    try
    {
      pool.submit(nullptr, [] { throw std::logic_error("inner"); });
    }
    catch (const std::logic_error&)
    {
      return; // caught where it was submitted
    }
    throw std::runtime_error("exception did not reach the submitter");
  });
  EXPECT_TRUE(w.wait());
}

TEST(threadpool, recycle_keeps_queued_jobs)
{
  threadpool pool(1);
  bool ran = false;
  threadpool::waiter w(pool);
  pool.submit(&w, [&] { ran = true; });
  pool.recycle();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(w.wait());
  EXPECT_TRUE(ran);
}

TEST(threadpool, shared_pools)
{
  EXPECT_EQ(threadpool::getInstanceForIO().get_max_concurrency(), 8u);
  EXPECT_EQ(threadpool::getInstanceForCompute().get_max_concurrency(), tools::get_max_concurrency());
  EXPECT_EQ(&threadpool::getInstanceForCompute(), &threadpool::getInstanceForCompute());
}

TEST(threadpool, log_records)
{
  log_capture cap("default:ERROR");
  threadpool pool(1);
  {
    threadpool::waiter w(pool);
    pool.submit(&w, [] { throw std::runtime_error("boom"); });
    pool.submit(&w, [&pool] { pool.submit(nullptr, [] {}); }, true);
  }
  EXPECT_EQ(cap.lines(), (std::vector<std::string>{
    "default|ERROR|wait should have been called before waiter dtor - waiting now",
    "default|ERROR|A leaf routine is using a thread pool",
    "default|ERROR|Exception in threadpool job: A leaf routine is using a thread pool",
    "default|ERROR|Exception in threadpool job: boom",
  }));
}
