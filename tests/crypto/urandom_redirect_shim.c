/* Preloaded by the seeding check (LD_PRELOAD) to hand the program another file in place of
 * /dev/urandom, so no mount namespace or privilege is needed:
 *   TAVREL_URANDOM_STANDIN  file opened instead of exactly "/dev/urandom"; unset: no change.
 *   TAVREL_URANDOM_NOTE     file that gets one "redirected" line per redirected open, so
 *                           the check knows the program really read through the shim.
 * Every other open goes to the next definition unchanged. Built without sanitizers; under
 * ASan the check sets verify_asan_link_order=0. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);

static const char *standin_for(const char *path)
{
  if (!path || strcmp(path, "/dev/urandom") != 0)
    return NULL;
  const char *standin = getenv("TAVREL_URANDOM_STANDIN");
  return standin && *standin ? standin : NULL;
}

static void note_redirect(openat_fn real_openat)
{
  const char *note = getenv("TAVREL_URANDOM_NOTE");
  if (!note || !*note)
    return;
  const int out = real_openat(AT_FDCWD, note, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0)
    return;
  if (write(out, "redirected\n", 11) < 0)
  {
    /* nothing to do: the check sees the line missing */
  }
  close(out);
}

/* The mode argument is only there when the flags may create a file. */
static mode_t mode_of(int flags, va_list ap)
{
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

static int redirected_openat(const char *name, int dirfd, const char *path, int flags, mode_t mode)
{
  openat_fn real = (openat_fn)dlsym(RTLD_NEXT, name);
  const char *standin = standin_for(path);
  if (standin)
  {
    note_redirect(real);
    path = standin;
  }
  return real(dirfd, path, flags, mode);
}

static int redirected_open(const char *name, const char *path, int flags, mode_t mode)
{
  const char *standin = standin_for(path);
  if (standin)
  {
    note_redirect((openat_fn)dlsym(RTLD_NEXT, "openat"));
    path = standin;
  }
  open_fn real = (open_fn)dlsym(RTLD_NEXT, name);
  return real(path, flags, mode);
}

/* The 64-bit names are separate symbols that a caller may bind to directly. */
#define OPEN_WRAPPER(name)                                                                   \
  int name(const char *path, int flags, ...)                                                 \
  {                                                                                          \
    va_list ap;                                                                              \
    va_start(ap, flags);                                                                     \
    const mode_t mode = mode_of(flags, ap);                                                  \
    va_end(ap);                                                                              \
    return redirected_open(#name, path, flags, mode);                                        \
  }
#define OPENAT_WRAPPER(name)                                                                 \
  int name(int dirfd, const char *path, int flags, ...)                                      \
  {                                                                                          \
    va_list ap;                                                                              \
    va_start(ap, flags);                                                                     \
    const mode_t mode = mode_of(flags, ap);                                                  \
    va_end(ap);                                                                              \
    return redirected_openat(#name, dirfd, path, flags, mode);                               \
  }

OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)
OPENAT_WRAPPER(openat)
OPENAT_WRAPPER(openat64)
