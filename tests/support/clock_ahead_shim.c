/* Preloaded into a test (LD_PRELOAD) to run a process's wall clock ahead, so that a rule
 * that waits minutes of wall time (a sent transaction given up on) can be reached at once:
 *   TAVREL_CLOCK_AHEAD  seconds added to time, gettimeofday and the CLOCK_REALTIME
 *                       readings of clock_gettime; the monotonic clocks are left alone.
 * Built without sanitizers; under ASan the test sets verify_asan_link_order=0. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

static long seconds_ahead(void)
{
  const char *ahead = getenv("TAVREL_CLOCK_AHEAD");
  return ahead ? atol(ahead) : 0;
}

int clock_gettime(clockid_t id, struct timespec *ts)
{
  static int (*real)(clockid_t, struct timespec *);
  if (!real)
    real = (int (*)(clockid_t, struct timespec *))dlsym(RTLD_NEXT, "clock_gettime");
  const int r = real(id, ts);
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
