#include "common/threadpool.h"

#include <boost/thread/thread.hpp>
#include <exception>
#include <stdexcept>

#include "common/system.h"
#include "orvik/log.h"

namespace tools {

namespace {
// Pool jobs running nested on this thread, and whether the innermost is a leaf.
thread_local int depth = 0;
thread_local bool is_leaf = false;

constexpr std::size_t worker_stack_size = 5 * 1024 * 1024;

// depth and is_leaf for the duration of one job, restored on every exit.
struct job_scope
{
  explicit job_scope(bool leaf)
  {
    ++depth;
    is_leaf = leaf;
  }
  ~job_scope()
  {
    --depth;
    is_leaf = false;
  }
};
} // namespace

threadpool& threadpool::getInstanceForCompute()
{
  static threadpool instance(0);
  return instance;
}

threadpool& threadpool::getInstanceForIO()
{
  static threadpool instance(8);
  return instance;
}

threadpool::threadpool(std::uint32_t max_threads) : m_active(0), m_max(0), m_running(true)
{
  create(max_threads);
}

threadpool::~threadpool()
{
  destroy();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_queue.clear();
}

void threadpool::create(std::uint32_t max_threads)
{
  boost::thread::attributes attrs;
  attrs.set_stack_size(worker_stack_size);

  std::lock_guard<std::mutex> lock(m_mutex);
  m_max = max_threads ? max_threads : tools::get_max_concurrency();
  m_running = true;
  for (std::uint32_t i = 1; i < m_max; ++i)
    m_threads.push_back(std::make_unique<boost::thread>(attrs, [this] { run(false); }));
}

void threadpool::destroy()
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_has_work.notify_all();
  }
  for (auto& t : m_threads)
  {
    // A worker destroying its own pool cannot join itself: skip it.
    try { t->join(); }
    catch (...) {}
  }
  m_threads.clear();
}

void threadpool::recycle()
{
  destroy();
  create(m_max);
}

std::uint32_t threadpool::get_max_concurrency() const
{
  return m_max;
}

void threadpool::submit(waiter* w, job_t job, bool leaf)
{
  if (is_leaf)
  {
    LOG_ERROR_CAT("default", "A leaf routine is using a thread pool");
    throw std::runtime_error("A leaf routine is using a thread pool");
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!leaf && ((m_active == m_max && !m_queue.empty()) || depth > 0))
  {
    lock.unlock();
    job_scope scope(false);
    job();
    return;
  }
  if (w)
    w->inc();
  if (leaf)
    m_queue.push_front({w, std::move(job), leaf});
  else
    m_queue.push_back({w, std::move(job), leaf});
  m_has_work.notify_one();
}

void threadpool::run(bool flush)
{
  std::unique_lock<std::mutex> lock(m_mutex);
  while (m_running)
  {
    while (m_queue.empty())
    {
      if (!m_running || flush)
        return;
      m_has_work.wait(lock);
    }
    if (!m_running)
      return;
    ++m_active;
    entry e = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    {
      job_scope scope(e.m_leaf);
      try
      {
        e.m_job();
      }
      catch (const std::exception& ex)
      {
        if (e.m_waiter)
          e.m_waiter->set_error();
        LOG_ERROR_CAT("default", "Exception in threadpool job: " << ex.what());
      }
      catch (...)
      {
        // Anything else would end the worker thread and the process with it.
        if (e.m_waiter)
          e.m_waiter->set_error();
        LOG_ERROR_CAT("default", "Exception in threadpool job: unknown exception");
      }
    }
    if (e.m_waiter)
      e.m_waiter->dec();
    lock.lock();
    --m_active;
    e.m_job = nullptr;
  }
}

threadpool::waiter::waiter(threadpool& pool) : m_pool(pool), m_count(0), m_error(false) {}

threadpool::waiter::~waiter()
{
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count != 0)
      LOG_ERROR_CAT("default", "wait should have been called before waiter dtor - waiting now");
  }
  try { wait(); }
  catch (const std::exception&) {}
}

void threadpool::waiter::inc()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_count;
}

void threadpool::waiter::dec()
{
  std::lock_guard<std::mutex> lock(m_mutex);
  if (--m_count == 0)
    m_cv.notify_all();
}

void threadpool::waiter::set_error() noexcept
{
  std::lock_guard<std::mutex> lock(m_mutex);
  m_error = true;
}

bool threadpool::waiter::wait()
{
  m_pool.run(true);
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cv.wait(lock, [this] { return m_count == 0; });
  return !m_error;
}

} // namespace tools
