// Test shim, loaded with LD_PRELOAD: input/output errors on the files of one directory, as a
// failing disk gives them, and a file's mode changed at a chosen call, as another program
// might change it while a copy runs. Inert unless DIRTWIN_EIO_DIR is set.
//   DIRTWIN_EIO_DIR      the directory whose files fail (descriptors are matched by their path)
//   DIRTWIN_EIO_WRITE    the write (or in-kernel copy) that fails first, counting from 1; 0: none
//   DIRTWIN_EIO_FSYNC    1: every flush of a file to the device fails, as after a failed
//                        write-back
//   DIRTWIN_EIO_DIRSYNC  1: every flush of the directory itself fails
//   DIRTWIN_EIO_PLAIN    1: no in-kernel copying, so the copy goes through plain writes
//   DIRTWIN_EIO_READ     the read (read, pread, preadv2) that fails first, counting from 1;
//                        0: none
//   DIRTWIN_RACE_CALL    "write" (writes and in-kernel copies), "fsync" (flushes, the
//                        directory's included) or "read": the calls, on the directory's
//                        descriptors, at one of which the mode changes
//   DIRTWIN_RACE_AT      which of these calls, counting from 1; the mode changes before it runs
//   DIRTWIN_RACE_PATH    the file whose mode changes, to DIRTWIN_RACE_MODE (octal)
//   DIRTWIN_RACE_ACTION  what happens to DIRTWIN_RACE_PATH instead of the mode change:
//                        "replace": DIRTWIN_RACE_FROM is renamed onto it; "fifo": it becomes a
//                        FIFO; "swapdir": the folder is renamed to PATH.away and a symbolic
//                        link to the folder DIRTWIN_RACE_FROM takes its place; "truncate": it
//                        is cut to DIRTWIN_RACE_SIZE bytes (default 0); "rewrite": its first
//                        bytes are overwritten with DIRTWIN_RACE_BYTES and its times put back,
//                        as a program that restores them would; "gate": the call
//                        waits until a byte is written to the FIFO DIRTWIN_RACE_PATH, so a
//                        test holds a read under way for as long as it needs (the test keeps
//                        the FIFO open for reading and writing, so this side never waits to
//                        open it)
//   DIRTWIN_DENY_OPEN    a file (by the path it is opened by, joined to its folder's) whose
//                        opening fails with EACCES, as a file without read permission does for
//                        a user who is not root
// In-kernel copies are cut to 64 KiB a call, so that a chosen write falls inside a file.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long writes_seen;
static long reads_seen;
static long race_calls_seen;

static int Env(const char* name) {
  const char* value = getenv(name);
  return value ? atoi(value) : 0;
}

// Whether fd is a file inside DIRTWIN_EIO_DIR (also a file of no name made there), or with
// itself set, the directory itself.
static int WatchedPath(int fd, int itself) {
  const char* dir = getenv("DIRTWIN_EIO_DIR");
  if (!dir || !*dir) return 0;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  size_t len = strlen(dir);
  if (strncmp(path, dir, len) != 0) return 0;
  return path[len] == '/' || (itself && path[len] == '\0');
}

static int Watched(int fd) { return WatchedPath(fd, 0); }

// Changes the mode of DIRTWIN_RACE_PATH when this is the chosen call of its kind.
static void Race(const char* kind, int fd) {
  const char* call = getenv("DIRTWIN_RACE_CALL");
  const char* path = getenv("DIRTWIN_RACE_PATH");
  const char* mode = getenv("DIRTWIN_RACE_MODE");
  if (!call || strcmp(call, kind) != 0 || !path || !WatchedPath(fd, 1)) return;
  // Counted at once: the reads of several threads may come together.
  if (__atomic_add_fetch(&race_calls_seen, 1, __ATOMIC_SEQ_CST) != Env("DIRTWIN_RACE_AT")) return;
  const char* action = getenv("DIRTWIN_RACE_ACTION");
  const char* from = getenv("DIRTWIN_RACE_FROM");
  if (!action || !*action) {
    if (mode) chmod(path, (mode_t)strtol(mode, NULL, 8));
  } else if (strcmp(action, "replace") == 0 && from) {
    rename(from, path);
  } else if (strcmp(action, "fifo") == 0) {
    unlink(path);
    mkfifo(path, 0644);
  } else if (strcmp(action, "gate") == 0) {
    int gate = open(path, O_RDONLY | O_CLOEXEC);
    char byte;
    // The system's read itself: this shim's own would count it.
    while (gate >= 0 && syscall(SYS_read, gate, &byte, 1) < 0 && errno == EINTR) {
    }
    if (gate >= 0) close(gate);
  } else if (strcmp(action, "truncate") == 0) {
    truncate(path, (off_t)Env("DIRTWIN_RACE_SIZE"));
  } else if (strcmp(action, "rewrite") == 0) {
    const char* bytes = getenv("DIRTWIN_RACE_BYTES");
    struct stat st;
    if (!bytes || stat(path, &st) != 0) return;
    int out = open(path, O_WRONLY | O_CLOEXEC);
    if (out < 0) return;
    if (pwrite(out, bytes, strlen(bytes), 0) < 0) perror("eio_shim: rewrite");
    close(out);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, path, times, 0);
  } else if (strcmp(action, "swapdir") == 0 && from) {
    char away[4096];
    snprintf(away, sizeof away, "%s.away", path);
    rename(path, away);
    symlink(from, path);
  }
}

// True when this write to fd is the chosen one or comes after it.
static int WriteFails(int fd) {
  if (!Watched(fd)) return 0;
  int chosen = Env("DIRTWIN_EIO_WRITE");
  return chosen > 0 && ++writes_seen >= chosen;
}

ssize_t write(int fd, const void* data, size_t size) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  Race("write", fd);
  if (WriteFails(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, data, size);
}

ssize_t copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset, size_t size,
                        unsigned int flags) {
  static ssize_t (*real)(int, off_t*, int, off_t*, size_t, unsigned int);
  if (!real) {
    real = (ssize_t(*)(int, off_t*, int, off_t*, size_t, unsigned int))dlsym(RTLD_NEXT,
                                                                             "copy_file_range");
  }
  Race("write", out);
  if (Watched(out)) {
    if (Env("DIRTWIN_EIO_PLAIN")) {
      errno = ENOSYS;
      return -1;
    }
    if (WriteFails(out)) {
      errno = EIO;
      return -1;
    }
    if (size > 65536) size = 65536;
  }
  return real(in, in_offset, out, out_offset, size, flags);
}

static int SyncFails(int fd) {
  Race("fsync", fd);
  return (Env("DIRTWIN_EIO_FSYNC") && Watched(fd)) ||
         (Env("DIRTWIN_EIO_DIRSYNC") && WatchedPath(fd, 1) && !Watched(fd));
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  if (SyncFails(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  if (SyncFails(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

// True when this read of fd is the chosen one or comes after it.
static int ReadFails(int fd) {
  Race("read", fd);
  if (!Watched(fd)) return 0;
  int chosen = Env("DIRTWIN_EIO_READ");
  return chosen > 0 && ++reads_seen >= chosen;
}

ssize_t read(int fd, void* data, size_t size) {
  static ssize_t (*real)(int, void*, size_t);
  if (!real) real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  if (ReadFails(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, data, size);
}

ssize_t pread(int fd, void* data, size_t size, off_t offset) {
  static ssize_t (*real)(int, void*, size_t, off_t);
  if (!real) real = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread");
  if (ReadFails(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, data, size, offset);
}

ssize_t pread64(int fd, void* data, size_t size, off_t offset) {
  static ssize_t (*real)(int, void*, size_t, off_t);
  if (!real) real = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread64");
  if (ReadFails(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, data, size, offset);
}

ssize_t preadv2(int fd, const struct iovec* parts, int count, off_t offset, int flags) {
  static ssize_t (*real)(int, const struct iovec*, int, off_t, int);
  if (!real)
    real = (ssize_t(*)(int, const struct iovec*, int, off_t, int))dlsym(RTLD_NEXT, "preadv2");
  if (ReadFails(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, parts, count, offset, flags);
}

ssize_t preadv64v2(int fd, const struct iovec* parts, int count, off_t offset, int flags) {
  static ssize_t (*real)(int, const struct iovec*, int, off_t, int);
  if (!real) {
    real = (ssize_t(*)(int, const struct iovec*, int, off_t, int))dlsym(RTLD_NEXT, "preadv64v2");
  }
  if (ReadFails(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd, parts, count, offset, flags);
}

// Whether the file opened by name relative to dir (AT_FDCWD: the working directory) is the one
// DIRTWIN_DENY_OPEN names.
static int Denied(int dir, const char* name) {
  const char* denied = getenv("DIRTWIN_DENY_OPEN");
  if (!denied || !*denied || !name) return 0;
  if (name[0] == '/' || dir == AT_FDCWD) return strcmp(name, denied) == 0;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  size_t len = strlen(path);
  return strncmp(denied, path, len) == 0 && denied[len] == '/' &&
         strcmp(denied + len + 1, name) == 0;
}

static mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

#define DENYING_OPENAT(function)                                                        \
  int function(int dir, const char* name, int flags, ...) {                             \
    static int (*real)(int, const char*, int, ...);                                     \
    if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #function); \
    va_list args;                                                                       \
    va_start(args, flags);                                                              \
    mode_t mode = ModeOf(flags, args);                                                  \
    va_end(args);                                                                       \
    if (Denied(dir, name)) {                                                            \
      errno = EACCES;                                                                   \
      return -1;                                                                        \
    }                                                                                   \
    return real(dir, name, flags, mode);                                                \
  }

#define DENYING_OPEN(function)                                                     \
  int function(const char* name, int flags, ...) {                                 \
    static int (*real)(const char*, int, ...);                                     \
    if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #function); \
    va_list args;                                                                  \
    va_start(args, flags);                                                         \
    mode_t mode = ModeOf(flags, args);                                             \
    va_end(args);                                                                  \
    if (Denied(AT_FDCWD, name)) {                                                  \
      errno = EACCES;                                                              \
      return -1;                                                                   \
    }                                                                              \
    return real(name, flags, mode);                                                \
  }

DENYING_OPENAT(openat)
DENYING_OPENAT(openat64)
DENYING_OPEN(open)
DENYING_OPEN(open64)
