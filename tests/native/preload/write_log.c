// Loaded with LD_PRELOAD into a program under test: records every change it
// makes in one folder (QUIREL_WRITE_LOG_FOLDER) and the folders under it to a
// log (QUIREL_WRITE_LOG), in order, so a test can rebuild every state a power
// cut could leave. Each record is one write to the log, opened for appending:
// the test's own records land between the program's in the order things
// happened. A name is a path inside the folder, "." being the folder itself.
//
//   C name mode / M name (folder made) / T name / Z name size / W name offset length
//   + bytes / S name (file synced) / D name (folder synced) / U name / R from to
//   / L from to
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

// Descriptors index the names table directly. One numbered 4096 or above is ignored by name_fd()
// and has no name in fd_name(), so writes through it leave no record.
enum { kMaxFd = 4096 };

// Guards log_fd, folder and names. Held across a real call and its record, as in write(), it keeps
// the records in the order the calls took effect. It is not recursive, so code that holds it must
// not call a wrapper defined here.
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
// -2 means the environment has not been looked at yet, -1 that logging is off for good, and 0 or
// more is the open log.
static int log_fd = -2;
// Has to be given as an absolute path without a slash at the end, since name_in_folder() expects
// the slash right after folder_len characters.
static char folder[PATH_MAX];
static size_t folder_len;
// What each descriptor names: a path inside the folder, ending in "/" for a
// folder ("/" alone for the folder itself).
static char* names[kMaxFd];

// RTLD_NEXT finds the definition this library hides. The pointer is a static of the function that
// uses the macro, so the lookup is made once for each.
#define REAL(name) \
  static __typeof__(&name) real_##name; \
  if (!real_##name) real_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

// record() has to go through here: its callers hold the lock, and write() below would wait for
// that lock for ever.
static ssize_t raw_write(int fd, const void* data, size_t n) {
  REAL(write);
  return real_write(fd, data, n);
}

static int ready(void) {
  if (log_fd != -2) return log_fd >= 0;
  const char* log = getenv("QUIREL_WRITE_LOG");
  const char* dir = getenv("QUIREL_WRITE_LOG_FOLDER");
  // Set before the checks, so that a missing variable or a folder path that is too long turns
  // logging off and is not tried again.
  log_fd = -1;
  if (!log || !dir || strlen(dir) >= sizeof folder) return 0;
  strcpy(folder, dir);
  folder_len = strlen(folder);
  REAL(open);
  // The real open is needed because open() below takes the lock the caller already holds.
  // O_CLOEXEC keeps the log from leaking into programs started with exec.
  log_fd = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  return log_fd >= 0;
}

static int is_folder_name(const char* name) { return name && name[0] && name[strlen(name) - 1] == '/'; }

// The path inside the folder that `path` (as seen from `dirfd`) names, or
// NULL when it is elsewhere or spelled with "." or ".."; "/" for the folder
// itself.
static const char* name_in_folder(int dirfd, const char* path, char* out) {
  if (!ready() || !path) return NULL;
  char full[PATH_MAX * 2];
  if (path[0] == '/' || dirfd == AT_FDCWD) {
    // A relative path would need the current folder, which is not looked up, so it counts as
    // elsewhere.
    if (path[0] != '/') return NULL;
    snprintf(full, sizeof full, "%s", path);
  } else {
    if (dirfd < 0 || dirfd >= kMaxFd || !is_folder_name(names[dirfd])) return NULL;
    // With the folder "/tmp/b", a descriptor named "sub/" and the path "a" give "/tmp/b/sub/a".
    // The folder's own name "/" adds nothing, which gives "/tmp/b/a".
    snprintf(full, sizeof full, "%s/%s%s", folder, strcmp(names[dirfd], "/") == 0 ? "" : names[dirfd], path);
  }
  size_t n = strlen(full);
  while (n > 1 && full[n - 1] == '/') full[--n] = 0;
  if (strcmp(full, folder) == 0) return strcpy(out, "/");
  // The slash test keeps neighbours out: for "/tmp/b", the path "/tmp/bc/a" shares the first six
  // characters but has "c" where the slash belongs.
  if (strncmp(full, folder, folder_len) != 0 || full[folder_len] != '/') return NULL;
  const char* rest = full + folder_len + 1;
  if (!*rest || strstr(rest, "//") || strncmp(rest, "./", 2) == 0 || strncmp(rest, "../", 3) == 0 ||
      strstr(rest, "/./") || strstr(rest, "/../") || strcmp(rest, ".") == 0 || strcmp(rest, "..") == 0) {
    return NULL;
  }
  return strcpy(out, rest);
}

// Joins head and data in one buffer so that no other record can come between them. The data may
// hold newlines, so a reader has to go by the length in the head.
static void record(const char* head, const void* data, size_t n) {
  size_t h = strlen(head);
  char* buf = malloc(h + n);
  if (!buf) return;
  memcpy(buf, head, h);
  if (n) memcpy(buf + h, data, n);
  raw_write(log_fd, buf, h + n);
  free(buf);
}

static void name_fd(int fd, const char* name) {
  if (fd < 0 || fd >= kMaxFd) return;
  // The old name is freed before the new one is copied, so `name` must never point at this same
  // slot.
  free(names[fd]);
  names[fd] = name ? strdup(name) : NULL;
}

static const char* fd_name(int fd) { return fd >= 0 && fd < kMaxFd ? names[fd] : NULL; }

static int opened(int dirfd, const char* path, int flags, mode_t mode, int at) {
  REAL(openat);
  char name[PATH_MAX];
  pthread_mutex_lock(&lock);
  const char* inside = name_in_folder(at ? dirfd : AT_FDCWD, path, name);
  struct stat before;
  // Has to be asked before the open, because afterwards a file made by O_CREAT would look as if it
  // had been there all along.
  int existed = inside && fstatat(at ? dirfd : AT_FDCWD, path, &before, 0) == 0;
  int fd = real_openat(at ? dirfd : AT_FDCWD, path, flags, mode);
  struct stat now;
  // The added slash is what marks a descriptor as a folder for is_folder_name(). The folder itself
  // is left out because its name is already "/".
  if (fd >= 0 && inside && strcmp(inside, "/") != 0 && fstat(fd, &now) == 0 && S_ISDIR(now.st_mode)) {
    strcat(name, "/");
    name_fd(fd, name);
  } else if (fd >= 0 && inside) {
    char head[PATH_MAX + 16];
    if (strcmp(inside, "/") != 0) {
      // O_CREAT with O_TRUNC gives a C record for a new file and a T record for one that existed,
      // never both. `now` was filled by the fstat in the condition above.
      if (!existed && (flags & O_CREAT)) {
        // With the mode the file was made with, which others may read it by.
        snprintf(head, sizeof head, "C\t%s\t%o\n", inside, (unsigned)(now.st_mode & 07777));
        record(head, NULL, 0);
      } else if (existed && (flags & O_TRUNC) && S_ISREG(before.st_mode)) {
        snprintf(head, sizeof head, "T\t%s\n", inside);
        record(head, NULL, 0);
      }
    }
    name_fd(fd, inside);
  } else if (fd >= 0) {
    // The number may have had a name before, which must not stick to a file elsewhere.
    name_fd(fd, NULL);
  }
  pthread_mutex_unlock(&lock);
  return fd;
}

// The mode may be read only when the caller passed one. The test uses __O_TMPFILE because
// O_TMPFILE also contains the O_DIRECTORY bit, which would match a plain open of a folder.
#define MODE_ARG(flags) \
  mode_t mode = 0; \
  if ((flags) & (O_CREAT | __O_TMPFILE)) { va_list ap; va_start(ap, flags); mode = va_arg(ap, mode_t); va_end(ap); }

int open(const char* path, int flags, ...) { MODE_ARG(flags); return opened(AT_FDCWD, path, flags, mode, 0); }
int open64(const char* path, int flags, ...) { MODE_ARG(flags); return opened(AT_FDCWD, path, flags, mode, 0); }
int openat(int dirfd, const char* path, int flags, ...) { MODE_ARG(flags); return opened(dirfd, path, flags, mode, 1); }
int openat64(int dirfd, const char* path, int flags, ...) { MODE_ARG(flags); return opened(dirfd, path, flags, mode, 1); }
// The _2 forms are what glibc's fortified headers call when open is given no mode, hence the 0.
int __open_2(const char* path, int flags) { return opened(AT_FDCWD, path, flags, 0, 0); }
int __open64_2(const char* path, int flags) { return opened(AT_FDCWD, path, flags, 0, 0); }
int __openat_2(int dirfd, const char* path, int flags) { return opened(dirfd, path, flags, 0, 1); }
int __openat64_2(int dirfd, const char* path, int flags) { return opened(dirfd, path, flags, 0, 1); }

int mkostemp(char* tmpl, int flags) {
  REAL(mkostemp);
  // Runs before the name is worked out, because the call itself fills in the last characters of
  // tmpl.
  int fd = real_mkostemp(tmpl, flags);
  pthread_mutex_lock(&lock);
  char name[PATH_MAX];
  const char* inside = fd >= 0 ? name_in_folder(AT_FDCWD, tmpl, name) : NULL;
  if (inside) {
    char head[PATH_MAX + 16];
    snprintf(head, sizeof head, "C\t%s\n", inside);
    record(head, NULL, 0);
  }
  if (fd >= 0) name_fd(fd, inside);
  pthread_mutex_unlock(&lock);
  return fd;
}

int dup(int fd) {
  REAL(dup);
  int copy = real_dup(fd);
  pthread_mutex_lock(&lock);
  if (copy >= 0) name_fd(copy, fd_name(fd));
  pthread_mutex_unlock(&lock);
  return copy;
}

int close(int fd) {
  REAL(close);
  pthread_mutex_lock(&lock);
  // Dropped under the same lock as the close, so another thread's open that is given this number
  // cannot have its new name wiped.
  name_fd(fd, NULL);
  int rc = real_close(fd);
  pthread_mutex_unlock(&lock);
  return rc;
}

// `n` is what the real call returned: a write of 100 bytes that takes 60 is logged with length 60
// and those 60 bytes. A failed or empty write leaves no record.
static void wrote(int fd, off_t offset, const void* data, ssize_t n) {
  const char* name = fd_name(fd);
  if (n <= 0 || !name || is_folder_name(name)) return;
  char head[PATH_MAX + 64];
  snprintf(head, sizeof head, "W\t%s\t%lld\t%lld\n", name, (long long)offset, (long long)n);
  record(head, data, (size_t)n);
}

ssize_t write(int fd, const void* data, size_t n) {
  pthread_mutex_lock(&lock);
  // Read first because the write moves the position.
  off_t at = fd_name(fd) ? lseek(fd, 0, SEEK_CUR) : 0;
  ssize_t done = raw_write(fd, data, n);
  wrote(fd, at, data, done);
  pthread_mutex_unlock(&lock);
  return done;
}

ssize_t pwrite(int fd, const void* data, size_t n, off_t offset) {
  REAL(pwrite);
  pthread_mutex_lock(&lock);
  ssize_t done = real_pwrite(fd, data, n, offset);
  wrote(fd, offset, data, done);
  pthread_mutex_unlock(&lock);
  return done;
}

ssize_t pwrite64(int fd, const void* data, size_t n, off_t offset) {
  REAL(pwrite64);
  pthread_mutex_lock(&lock);
  ssize_t done = real_pwrite64(fd, data, n, offset);
  wrote(fd, offset, data, done);
  pthread_mutex_unlock(&lock);
  return done;
}

// The real call runs while the arguments are worked out, so `rc` is already its result here. It is
// handed back unchanged.
static int truncated(int fd, off_t size, int rc) {
  const char* name = fd_name(fd);
  if (rc == 0 && name && !is_folder_name(name)) {
    char head[PATH_MAX + 32];
    snprintf(head, sizeof head, "Z\t%s\t%lld\n", name, (long long)size);
    record(head, NULL, 0);
  }
  return rc;
}

int ftruncate(int fd, off_t size) {
  REAL(ftruncate);
  pthread_mutex_lock(&lock);
  int rc = truncated(fd, size, real_ftruncate(fd, size));
  pthread_mutex_unlock(&lock);
  return rc;
}

int ftruncate64(int fd, off_t size) {
  REAL(ftruncate64);
  pthread_mutex_lock(&lock);
  int rc = truncated(fd, size, real_ftruncate64(fd, size));
  pthread_mutex_unlock(&lock);
  return rc;
}

static int synced(int fd, int rc) {
  const char* name = fd_name(fd);
  if (rc == 0 && name) {
    char head[PATH_MAX + 16];
    if (strcmp(name, "/") == 0) {
      snprintf(head, sizeof head, "D\t.\n");
    } else if (is_folder_name(name)) {
      // The precision cuts off the closing slash, so "sub/" is logged as "sub".
      snprintf(head, sizeof head, "D\t%.*s\n", (int)strlen(name) - 1, name);
    } else {
      snprintf(head, sizeof head, "S\t%s\n", name);
    }
    record(head, NULL, 0);
  }
  return rc;
}

int fsync(int fd) {
  REAL(fsync);
  pthread_mutex_lock(&lock);
  int rc = synced(fd, real_fsync(fd));
  pthread_mutex_unlock(&lock);
  return rc;
}

int fdatasync(int fd) {
  REAL(fdatasync);
  pthread_mutex_lock(&lock);
  int rc = synced(fd, real_fdatasync(fd));
  pthread_mutex_unlock(&lock);
  return rc;
}

// Works from the spelling of the path alone, so it can run after an unlink has taken the name
// away.
static void named_op(char op, int dirfd, const char* path, int rc) {
  char name[PATH_MAX];
  if (rc != 0 || !name_in_folder(dirfd, path, name) || strcmp(name, "/") == 0) return;
  char head[PATH_MAX + 16];
  snprintf(head, sizeof head, "%c\t%s\n", op, name);
  record(head, NULL, 0);
}

int mkdir(const char* path, mode_t mode) {
  REAL(mkdir);
  pthread_mutex_lock(&lock);
  int rc = real_mkdir(path, mode);
  named_op('M', AT_FDCWD, path, rc);
  pthread_mutex_unlock(&lock);
  return rc;
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
  REAL(mkdirat);
  pthread_mutex_lock(&lock);
  int rc = real_mkdirat(dirfd, path, mode);
  named_op('M', dirfd, path, rc);
  pthread_mutex_unlock(&lock);
  return rc;
}

int unlink(const char* path) {
  REAL(unlink);
  pthread_mutex_lock(&lock);
  int rc = real_unlink(path);
  named_op('U', AT_FDCWD, path, rc);
  pthread_mutex_unlock(&lock);
  return rc;
}

int unlinkat(int dirfd, const char* path, int flags) {
  REAL(unlinkat);
  pthread_mutex_lock(&lock);
  int rc = real_unlinkat(dirfd, path, flags);
  // The log has no record for a removed folder, so that case is passed over.
  if (!(flags & AT_REMOVEDIR)) named_op('U', dirfd, path, rc);
  pthread_mutex_unlock(&lock);
  return rc;
}

// Both names have to lie inside the folder; a move into or out of it leaves no record.
static void two_named(char op, int from_dir, const char* from, int to_dir, const char* to, int rc) {
  char a[PATH_MAX], b[PATH_MAX];
  if (rc != 0) return;
  const char* x = name_in_folder(from_dir, from, a);
  const char* y = name_in_folder(to_dir, to, b);
  if (!x || !y) return;
  char head[PATH_MAX * 2 + 16];
  snprintf(head, sizeof head, "%c\t%s\t%s\n", op, x, y);
  record(head, NULL, 0);
}

int rename(const char* from, const char* to) {
  REAL(rename);
  pthread_mutex_lock(&lock);
  int rc = real_rename(from, to);
  two_named('R', AT_FDCWD, from, AT_FDCWD, to, rc);
  pthread_mutex_unlock(&lock);
  return rc;
}

int renameat(int fd1, const char* from, int fd2, const char* to) {
  REAL(renameat);
  pthread_mutex_lock(&lock);
  int rc = real_renameat(fd1, from, fd2, to);
  two_named('R', fd1, from, fd2, to, rc);
  pthread_mutex_unlock(&lock);
  return rc;
}

int renameat2(int fd1, const char* from, int fd2, const char* to, unsigned flags) {
  REAL(renameat2);
  pthread_mutex_lock(&lock);
  int rc = real_renameat2(fd1, from, fd2, to, flags);
  two_named('R', fd1, from, fd2, to, rc);
  pthread_mutex_unlock(&lock);
  return rc;
}

int link(const char* from, const char* to) {
  REAL(link);
  pthread_mutex_lock(&lock);
  int rc = real_link(from, to);
  two_named('L', AT_FDCWD, from, AT_FDCWD, to, rc);
  pthread_mutex_unlock(&lock);
  return rc;
}
