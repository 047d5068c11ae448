#include "freed_memory_check.h"

#include <malloc.h>
#include <string.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

std::atomic<bool> inspecting{false};
std::atomic<long> freed_blocks{0};
std::atomic<long> holding_blocks{0};
// Set only while inspecting is false; read by inspect while it is true.
const std::vector<std::string>* current_needles = nullptr;

void inspect(void* p)
{
  if (!p || !inspecting.load(std::memory_order_acquire))
    return;
  const std::size_t n = malloc_usable_size(p);
  freed_blocks.fetch_add(1, std::memory_order_relaxed);
  for (const std::string& needle : *current_needles)
    if (!needle.empty() && n >= needle.size() && memmem(p, n, needle.data(), needle.size()))
    {
      holding_blocks.fetch_add(1, std::memory_order_relaxed);
      return;
    }
}

void* checked_alloc(std::size_t n)
{
  void* p = std::malloc(n ? n : 1);
  if (!p)
    throw std::bad_alloc();
  return p;
}

} // namespace

namespace freed_memory_check {

result during(const std::vector<std::string>& needles, const std::function<void()>& fn)
{
  static std::mutex one_at_a_time;
  std::lock_guard<std::mutex> lock(one_at_a_time);
  current_needles = &needles;
  freed_blocks = 0;
  holding_blocks = 0;
  inspecting.store(true, std::memory_order_release);
  fn();
  inspecting.store(false, std::memory_order_release);
  return {freed_blocks.load(), holding_blocks.load()};
}

} // namespace freed_memory_check

void* operator new(std::size_t n) { return checked_alloc(n); }
void* operator new[](std::size_t n) { return checked_alloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void operator delete(void* p) noexcept { inspect(p); std::free(p); }
void operator delete[](void* p) noexcept { inspect(p); std::free(p); }
void operator delete(void* p, std::size_t) noexcept { inspect(p); std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { inspect(p); std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { inspect(p); std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { inspect(p); std::free(p); }
