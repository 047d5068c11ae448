/* Preloaded into a test (LD_PRELOAD) to make fsync and fdatasync fail on demand and
 * to record every call. Read at each call, so a test steers it with setenv:
 *   TAVREL_FSYNC_FAIL  "regular", "directory" or "all", optionally ":<errno>" (EIO by
 *                      default): calls on such a descriptor fail without syncing.
 *   TAVREL_FSYNC_LOG   file that gets one line per call: "<function> <kind> <path>",
 *                      kind being regular, directory or other.
 *   TAVREL_FILE_LOG    file that gets the same lines, and one per unlink
 *                      ("unlink path <path>") and rename ("rename path <from> <to>").
 *   TAVREL_KILL_AT_CALL  n: the process kills itself (SIGKILL) just before its n-th
 *                      fsync, fdatasync, unlink or rename since the variable was set, so
 *                      a test can stop a writer at each of its steps in turn.
 *   TAVREL_KILL_MARK   a path: with it set, the calls are counted only once a file of
 *                      that name exists, so a test that creates it just before a command
 *                      counts that command's steps whatever opening the program took.
 * Built without sanitizers; under ASan the test sets verify_asan_link_order=0. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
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

static void append_to(const char *variable, const char *line, int len)
{
  const char *log = getenv(variable);
  if (!log || !*log)
    return;
  const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0)
    return;
  if (len > 0 && write(out, line, (size_t)len) < 0)
  {
    /* nothing to do: the test sees the line missing */
  }
  close(out);
}

static void append_line(const char *line, int len, int is_sync)
{
  if (is_sync)
    append_to("TAVREL_FSYNC_LOG", line, len);
  append_to("TAVREL_FILE_LOG", line, len);
}

static void record(const char *function, const char *kind, int fd)
{
  char link[64], path[4096], line[4300];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0)
    n = 0;
  path[n] = '\0';
  append_line(line, snprintf(line, sizeof line, "%s %s %s\n", function, kind, path), 1);
}

static void record_paths(const char *function, const char *from, const char *to)
{
  char line[8300];
  append_line(line, snprintf(line, sizeof line, "%s path %s%s%s\n", function, from, to ? " " : "", to ? to : ""), 0);
}

/* Counts the calls while TAVREL_KILL_AT_CALL is set and dies at the one it names. */
static void maybe_die(void)
{
  static long calls;
  const char *at = getenv("TAVREL_KILL_AT_CALL");
  if (!at || !*at)
  {
    calls = 0;
    return;
  }
  const char *mark = getenv("TAVREL_KILL_MARK");
  if (mark && *mark && access(mark, F_OK) != 0)
    return;
  if (++calls == atol(at))
    kill(getpid(), SIGKILL);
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
  maybe_die();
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

int unlink(const char *path)
{
  static int (*real)(const char *);
  if (!real)
    real = (int (*)(const char *))dlsym(RTLD_NEXT, "unlink");
  maybe_die();
  record_paths("unlink", path, NULL);
  return real(path);
}

int unlinkat(int dirfd, const char *path, int flags)
{
  static int (*real)(int, const char *, int);
  if (!real)
    real = (int (*)(int, const char *, int))dlsym(RTLD_NEXT, "unlinkat");
  maybe_die();
  record_paths("unlink", path, NULL);
  return real(dirfd, path, flags);
}

int rename(const char *from, const char *to)
{
  static int (*real)(const char *, const char *);
  if (!real)
    real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
  maybe_die();
  record_paths("rename", from, to);
  return real(from, to);
}

int renameat(int from_dir, const char *from, int to_dir, const char *to)
{
  static int (*real)(int, const char *, int, const char *);
  if (!real)
    real = (int (*)(int, const char *, int, const char *))dlsym(RTLD_NEXT, "renameat");
  maybe_die();
  record_paths("rename", from, to);
  return real(from_dir, from, to_dir, to);
}
