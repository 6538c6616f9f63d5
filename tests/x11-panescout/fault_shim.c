/* Faults of the system under panescout, for the hostile-peer tests, loaded with LD_PRELOAD:
 *
 *   DESKHAND_TEST_HUNG_PREFIX=P    stat of a path that starts with P never returns, as on a network
 *                                  mount whose server has gone
 *   DESKHAND_TEST_NO_DEV_NULL=1    /dev/null cannot be opened (EMFILE)
 *
 * Only the test process's environment turns them on; panescout itself reads no environment. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int hangs(const char* path) {
  const char* prefix = getenv("DESKHAND_TEST_HUNG_PREFIX");
  return prefix && *prefix && path && strncmp(path, prefix, strlen(prefix)) == 0;
}

static void hangForEver(void) {
  for (;;) pause();
}

int stat(const char* path, struct stat* info) {
  static int (*real)(const char*, struct stat*);
  if (hangs(path)) hangForEver();
  if (!real) real = (int (*)(const char*, struct stat*))dlsym(RTLD_NEXT, "stat");
  return real(path, info);
}

static int refused(const char* path) {
  return getenv("DESKHAND_TEST_NO_DEV_NULL") && path && strcmp(path, "/dev/null") == 0;
}

int open(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  if (refused(path)) {
    errno = EMFILE;
    return -1;
  }
  if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  return real(path, flags, mode);
}
