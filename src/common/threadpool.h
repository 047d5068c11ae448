// Fixed sets of worker threads for batches of small jobs.
//
// A pool of concurrency N starts N - 1 workers: the thread that waits for a
// batch runs queued jobs itself. Nested batches cannot deadlock: a non-leaf job
// submitted from inside a pool job runs inline at once, leaf jobs (which must
// submit nothing) go to the front of the queue, and every wait drains the queue
// before it blocks.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace boost {
class thread;
}

namespace tools {

class threadpool
{
public:
  using job_t = std::function<void()>;

  // Sized to the process-wide concurrency limit at first use.
  static threadpool& getInstanceForCompute();
  // Concurrency 8.
  static threadpool& getInstanceForIO();

  // One batch of jobs. REQUIRES: outlives every job submitted with it (its
  // destructor waits for them).
  class waiter
  {
  public:
    explicit waiter(threadpool& pool);
    ~waiter();
    waiter(const waiter&) = delete;
    waiter& operator=(const waiter&) = delete;

    void inc();
    void dec();
    // Runs queued jobs until the queue is empty, then blocks until every job
    // of this batch has finished. False when one of them threw.
    bool wait();

  private:
    friend class threadpool;
    void set_error() noexcept;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    threadpool& m_pool;
    std::int32_t m_count;
    bool m_error;
  };

  // 0 means tools::get_max_concurrency().
  explicit threadpool(std::uint32_t max_threads);
  ~threadpool();
  threadpool(const threadpool&) = delete;
  threadpool& operator=(const threadpool&) = delete;

  // w may be null. A leaf job must not submit jobs itself.
  void submit(waiter* w, job_t job, bool leaf = false);

  std::uint32_t get_max_concurrency() const;

  // Stops and joins the workers and starts as many again; queued jobs stay.
  void recycle();

private:
  struct entry
  {
    waiter* m_waiter;
    job_t m_job;
    bool m_leaf;
  };

  void create(std::uint32_t max_threads);
  void destroy();
  void run(bool flush);

  std::deque<entry> m_queue;
  std::condition_variable m_has_work;
  mutable std::mutex m_mutex;
  std::vector<std::unique_ptr<boost::thread>> m_threads;
  std::uint32_t m_active;
  std::uint32_t m_max;
  bool m_running;
};

} // namespace tools
