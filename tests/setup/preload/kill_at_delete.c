// Loaded with LD_PRELOAD into a removal under test: counts every name the
// remover ("setup") and the uninstaller ("uninstall") delete, in a counter
// file shared by both (QUIREL_KILL_COUNT), and once the count reaches
// QUIREL_KILL_AT kills the whole process group at once, as a logout or a
// closed terminal would, right after that delete. Other programs of the
// group (the type database's tools, the shell) pass through uncounted.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

static int counted(void) {
  static int known = -1;
  if (known >= 0) return known;
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  known = 0;
  if (n <= 0) return known;
  exe[n] = '\0';
  const char* deleted = strstr(exe, " (deleted)");
  if (deleted) exe[deleted - exe] = '\0';
  const char* base = strrchr(exe, '/');
  base = base ? base + 1 : exe;
  known = strcmp(base, "setup") == 0 || strcmp(base, "uninstall") == 0;
  return known;
}

// One more delete done: the group goes when it is the one asked for.
static void deleted(void) {
  const char* path = getenv("QUIREL_KILL_COUNT");
  const char* at = getenv("QUIREL_KILL_AT");
  if (!path || !at || !counted()) return;
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  flock(fd, LOCK_EX);
  char buf[32] = {0};
  ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  long count = (n > 0 ? strtol(buf, NULL, 10) : 0) + 1;
  int len = snprintf(buf, sizeof buf, "%ld\n", count);
  if (pwrite(fd, buf, (size_t)len, 0) != len) count = 0;
  if (count == strtol(at, NULL, 10)) kill(0, SIGKILL);
  close(fd);
}

#define REAL(name) \
  static __typeof__(&name) real_##name; \
  if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

int unlink(const char* path) {
  REAL(unlink);
  int r = real_unlink(path);
  if (r == 0) deleted();
  return r;
}

int unlinkat(int dir, const char* path, int flags) {
  REAL(unlinkat);
  int r = real_unlinkat(dir, path, flags);
  if (r == 0) deleted();
  return r;
}

int rmdir(const char* path) {
  REAL(rmdir);
  int r = real_rmdir(path);
  if (r == 0) deleted();
  return r;
}
