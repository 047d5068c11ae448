#include "crypto/random.h"

#include <err.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "crypto/keccak.h"
#include "crypto/random_internal.h"
#include "orvik/memwipe.h"
#include "orvik/mlocker.h"

namespace {

keccak_state g_state; // zero until seeded

void draw_from(keccak_state& state, std::size_t n, unsigned char* out)
{
  while (n > 0) {
    hash_permutation(&state);
    const std::size_t take = n < KECCAK_RATE_256 ? n : KECCAK_RATE_256;
    std::memcpy(out, state.b, take);
    out += take;
    n -= take;
  }
}

// Runs before every default-priority static initialiser, so they may draw bytes.
__attribute__((constructor(101))) void init_random()
{
  int fd = open("/dev/urandom", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    err(EXIT_FAILURE, "open /dev/urandom");
  unsigned char* p = g_state.b;
  std::size_t left = 32;
  while (left > 0) {
    const ssize_t r = read(fd, p, left);
    if (r < 0) {
      if (errno == EINTR)
        continue;
      err(EXIT_FAILURE, "read /dev/urandom");
    }
    if (r == 0)
      errx(EXIT_FAILURE, "read /dev/urandom: end of file");
    p += r;
    left -= static_cast<std::size_t>(r);
  }
  if (close(fd) < 0)
    err(EXIT_FAILURE, "close /dev/urandom");
}

__attribute__((destructor(101))) void deinit_random()
{
  memwipe(&g_state, sizeof(g_state));
}

} // namespace

namespace crypto {
struct random_stream::state
{
  keccak_state keccak;
  orvik::mlocker locked{&keccak, sizeof(keccak)};
};
} // namespace crypto

namespace {
// The stream this thread draws from, if any.
thread_local crypto::random_stream* t_stream = nullptr;
} // namespace

extern "C" void generate_random_bytes_not_thread_safe(std::size_t n, void* result)
{
  draw_from(g_state, n, static_cast<unsigned char*>(result));
}

extern "C" void add_extra_entropy_not_thread_safe(const void* ptr, std::size_t n)
{
  const unsigned char* in = static_cast<const unsigned char*>(ptr);
  while (n > 0) {
    hash_permutation(&g_state);
    const std::size_t take = n < KECCAK_RATE_256 ? n : KECCAK_RATE_256;
    for (std::size_t i = 0; i < take; ++i)
      g_state.b[i] ^= in[i];
    in += take;
    n -= take;
  }
}

namespace crypto {

std::mutex& get_random_lock()
{
  static std::mutex lock;
  return lock;
}

namespace detail {
keccak_state& random_state()
{
  return g_state;
}
} // namespace detail

void generate_random_bytes_thread_safe(std::size_t n, std::uint8_t* result)
{
  if (t_stream) {
    draw_from(t_stream->m_state->keccak, n, result);
    return;
  }
  std::lock_guard<std::mutex> guard(get_random_lock());
  generate_random_bytes_not_thread_safe(n, result);
}

random_stream::random_stream() : m_state(new state)
{
  std::memset(&m_state->keccak, 0, sizeof(m_state->keccak));
  // Seeded as the process generator is: 32 bytes, the rest zero.
  generate_random_bytes_thread_safe(32, m_state->keccak.b);
}

random_stream::~random_stream()
{
  memwipe(&m_state->keccak, sizeof(m_state->keccak));
}

random_stream::use::use(random_stream& stream) : m_previous(t_stream)
{
  t_stream = &stream;
}

random_stream::use::~use()
{
  t_stream = m_previous;
}

void add_extra_entropy_thread_safe(const void* ptr, std::size_t n)
{
  std::lock_guard<std::mutex> guard(get_random_lock());
  add_extra_entropy_not_thread_safe(ptr, n);
}

} // namespace crypto
