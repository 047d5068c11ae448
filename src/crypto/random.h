// The process-wide random generator: one Keccak state seeded from /dev/urandom before
// any other static initialiser runs, permuted before every use, guarded by one mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

extern "C" {
// REQUIRES: crypto::get_random_lock() held by the caller.
void generate_random_bytes_not_thread_safe(std::size_t n, void* result);
void add_extra_entropy_not_thread_safe(const void* ptr, std::size_t n);
}

namespace crypto {

std::mutex& get_random_lock();

void generate_random_bytes_thread_safe(std::size_t n, std::uint8_t* result);
void add_extra_entropy_thread_safe(const void* ptr, std::size_t n);

// Uniform random bit generator over the same source, for <random> distributions.
struct random_device
{
  using result_type = std::uint64_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
  result_type operator()() const
  {
    result_type v;
    generate_random_bytes_thread_safe(sizeof(v), reinterpret_cast<std::uint8_t*>(&v));
    return v;
  }
};

// A generator of its own, seeded from the process generator when made. While a
// random_stream::use is open on a thread, that thread's draws come from the stream, so a
// piece of work draws the same bytes whichever thread runs it and whatever runs beside it.
// The state sits in locked memory and is wiped when the stream goes.
class random_stream
{
public:
  random_stream();
  ~random_stream();
  random_stream(const random_stream&) = delete;
  random_stream& operator=(const random_stream&) = delete;

  // Uses nest: the stream open before comes back when one closes.
  class use
  {
  public:
    explicit use(random_stream& stream);
    ~use();
    use(const use&) = delete;
    use& operator=(const use&) = delete;

  private:
    random_stream* m_previous;
  };

private:
  friend void generate_random_bytes_thread_safe(std::size_t n, std::uint8_t* result);
  struct state;
  std::unique_ptr<state> m_state;
};

} // namespace crypto
