/* Preloaded into a test (LD_PRELOAD) to run a process's wall clock ahead, so that a rule
 * that waits minutes of wall time (a sent transaction given up on, the next automatic
 * refresh) can be reached at once:
 *   TAVREL_CLOCK_AHEAD       seconds added to time, gettimeofday and the CLOCK_REALTIME
 *                            readings of clock_gettime; the monotonic clocks are left alone.
 *   TAVREL_CLOCK_AHEAD_FILE  a file holding the seconds to add instead, which the test may
 *                            rewrite while the process runs (read again at most every
 *                            100 ms of the monotonic clock; a missing or empty file adds 0).
 * Built without sanitizers; under ASan the test sets verify_asan_link_order=0. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static int (*real_clock_gettime(void))(clockid_t, struct timespec *)
{
  static int (*real)(clockid_t, struct timespec *);
  if (!real)
    real = (int (*)(clockid_t, struct timespec *))dlsym(RTLD_NEXT, "clock_gettime");
  return real;
}

static long seconds_from_file(const char *path)
{
  /* Shared by every thread: the last value read and the monotonic time it was read at. */
  static atomic_long cached;
  static atomic_llong read_at_ms = -1000000;
  struct timespec now;
  if (real_clock_gettime()(CLOCK_MONOTONIC, &now) != 0)
    return atomic_load(&cached);
  const long long now_ms = (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
  if (now_ms - atomic_load(&read_at_ms) < 100)
    return atomic_load(&cached);
  atomic_store(&read_at_ms, now_ms);
  char text[32] = {0};
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0)
  {
    const ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n < 0)
      text[0] = 0;
  }
  atomic_store(&cached, atol(text));
  return atomic_load(&cached);
}

static long seconds_ahead(void)
{
  const char *file = getenv("TAVREL_CLOCK_AHEAD_FILE");
  if (file)
    return seconds_from_file(file);
  const char *ahead = getenv("TAVREL_CLOCK_AHEAD");
  return ahead ? atol(ahead) : 0;
}

int clock_gettime(clockid_t id, struct timespec *ts)
{
  const int r = real_clock_gettime()(id, ts);
  /* Success means the call wrote *ts. */
  if (r == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE))
    ts->tv_sec += seconds_ahead();
  return r;
}

int gettimeofday(struct timeval *tv, void *tz)
{
  static int (*real)(struct timeval *, void *);
  if (!real)
    real = (int (*)(struct timeval *, void *))dlsym(RTLD_NEXT, "gettimeofday");
  const int r = real(tv, tz);
  /* The kernel takes a null tv, but glibc declares it never null, so a plain test of tv
     would be dropped: read it through a volatile copy. */
  struct timeval *volatile given = tv;
  if (r == 0 && given)
    given->tv_sec += seconds_ahead();
  return r;
}

time_t time(time_t *out)
{
  struct timespec ts;
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
    return (time_t)-1;
  if (out)
    *out = ts.tv_sec;
  return ts.tv_sec;
}
