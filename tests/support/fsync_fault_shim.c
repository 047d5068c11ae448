/* Preloaded into a test (LD_PRELOAD) to make fsync and fdatasync fail on demand and
 * to record every call. Read at each call, so a test steers it with setenv:
 *   TAVREL_FSYNC_FAIL  "regular", "directory" or "all", optionally ":<errno>" (EIO by
 *                      default): calls on such a descriptor fail without syncing.
 *   TAVREL_FSYNC_LOG   file that gets one line per call: "<function> <kind> <path>",
 *                      kind being regular, directory or other.
 * Built without sanitizers; under ASan the test sets verify_asan_link_order=0. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Tests look this up to be sure the shim is really in the process. */
int tavrel_fsync_shim_loaded = 1;

static const char *kind_of(int fd)
{
  struct stat st;
  if (fstat(fd, &st) != 0)
    return "other";
  if (S_ISREG(st.st_mode))
    return "regular";
  if (S_ISDIR(st.st_mode))
    return "directory";
  return "other";
}

static void record(const char *function, const char *kind, int fd)
{
  const char *log = getenv("TAVREL_FSYNC_LOG");
  if (!log || !*log)
    return;
  char link[64], path[4096], line[4300];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0)
    n = 0;
  path[n] = '\0';
  const int len = snprintf(line, sizeof line, "%s %s %s\n", function, kind, path);
  const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0)
    return;
  if (len > 0 && write(out, line, (size_t)len) < 0)
  {
    /* nothing to do: the test sees the line missing */
  }
  close(out);
}

/* The errno to fail with for this descriptor, or 0 to let the call through. */
static int failure_for(const char *kind)
{
  const char *rule = getenv("TAVREL_FSYNC_FAIL");
  if (!rule || !*rule)
    return 0;
  const char *colon = strchr(rule, ':');
  const size_t name_len = colon ? (size_t)(colon - rule) : strlen(rule);
  const int matches = (name_len == 3 && strncmp(rule, "all", 3) == 0) ||
                      (name_len == strlen(kind) && strncmp(rule, kind, name_len) == 0);
  if (!matches)
    return 0;
  return colon ? atoi(colon + 1) : EIO;
}

static int intercept(const char *function, int fd, int (*real)(int))
{
  const char *kind = kind_of(fd);
  record(function, kind, fd);
  const int err = failure_for(kind);
  if (err)
  {
    errno = err;
    return -1;
  }
  if (!real)
  {
    errno = ENOSYS;
    return -1;
  }
  return real(fd);
}

int fsync(int fd)
{
  static int (*real)(int);
  if (!real)
    real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return intercept("fsync", fd, real);
}

int fdatasync(int fd)
{
  static int (*real)(int);
  if (!real)
    real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  return intercept("fdatasync", fd, real);
}
