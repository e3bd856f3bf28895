// Test shim, loaded with LD_PRELOAD: a directory search that fails part way, as a failing disk
// or a network file system gives it. Inert unless DIRTWIN_FAULT_DIR is set. It stands in for
// readdir and getdents64 (which then gives one entry a call, so a read is an entry's read) and
// for fstatat and statx.
//   DIRTWIN_FAULT_DIR      the directory whose search fails (streams are matched by their path)
//   DIRTWIN_FAULT_READDIR  the read of an entry that fails with EIO, counting from 1; 0: none
//   DIRTWIN_FAULT_STAT     the name whose stat fails
//   DIRTWIN_FAULT_ERRNO    the error of that stat (a number; default EIO)
//   DIRTWIN_FAULT_NAME_BYTES  every name read is lengthened with '#' to this many bytes, as
//                          file systems that count a name's length in UTF-16 give them; the
//                          stat of such a name goes to the name without its '#'s
//   DIRTWIN_FAULT_DELAY_MS  each read of an entry takes this long, as on a slow network
//   DIRTWIN_FAULT_GATE     a FIFO: the first read of an entry waits there until a byte is
//                          written to it, so a test holds a listing under way for as long as
//                          it needs (the test keeps the FIFO open for reading and writing, so
//                          this side never waits to open it)
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static long reads_seen;

static int Env(const char* name, int fallback) {
  const char* value = getenv(name);
  return value && *value ? atoi(value) : fallback;
}

// Whether fd is the chosen directory itself.
static int Watched(int fd) {
  const char* dir = getenv("DIRTWIN_FAULT_DIR");
  if (!dir || !*dir || fd < 0) return 0;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  return strcmp(path, dir) == 0;
}

// Waits at the gate, once a process: until the test writes its byte.
static void Gate(void) {
  static int passed;
  const char* gate = getenv("DIRTWIN_FAULT_GATE");
  if (!gate || !*gate || __atomic_exchange_n(&passed, 1, __ATOMIC_SEQ_CST)) return;
  int fd = open(gate, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char byte;
  while (syscall(SYS_read, fd, &byte, 1) < 0 && errno == EINTR) {
  }
  close(fd);
}

static void ReadDelay(DIR* dir) {
  if (Watched(dirfd(dir))) Gate();
  int ms = Env("DIRTWIN_FAULT_DELAY_MS", 0);
  if (ms <= 0 || !Watched(dirfd(dir))) return;
  struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

static int ReadFails(DIR* dir) {
  int chosen = Env("DIRTWIN_FAULT_READDIR", 0);
  return chosen > 0 && Watched(dirfd(dir)) && __atomic_add_fetch(&reads_seen, 1, 0) == chosen;
}

static int StatFails(int dir_fd, const char* name) {
  const char* chosen = getenv("DIRTWIN_FAULT_STAT");
  return chosen && strcmp(name, chosen) == 0 && Watched(dir_fd);
}

enum { kLongestName = 1024 };  // the most a FUSE file system may give

// The entry with its name lengthened, in a buffer of this thread's own (as readdir's is the
// stream's own); the entry itself when no length is asked for.
#define LENGTHENED(type, dir, entry)                                              \
  do {                                                                            \
    int bytes = Env("DIRTWIN_FAULT_NAME_BYTES", 0);                               \
    size_t length;                                                                \
    static __thread union {                                                       \
      type entry;                                                                 \
      char room[sizeof(type) + kLongestName + 1];                                 \
    } longer;                                                                     \
    if (!(entry) || bytes <= 0 || bytes > kLongestName || !Watched(dirfd(dir)) || \
        (entry)->d_name[0] == '.') {                                              \
      return entry;                                                               \
    }                                                                             \
    length = strlen((entry)->d_name);                                             \
    memcpy(&longer.entry, (entry), offsetof(type, d_name));                       \
    memcpy(longer.entry.d_name, (entry)->d_name, length);                         \
    while ((int)length < bytes) longer.entry.d_name[length++] = '#';              \
    longer.entry.d_name[length] = '\0';                                           \
    return &longer.entry;                                                         \
  } while (0)

struct dirent* readdir(DIR* dir) {
  static struct dirent* (*real)(DIR*);
  if (!real) real = (struct dirent * (*)(DIR*)) dlsym(RTLD_NEXT, "readdir");
  ReadDelay(dir);
  if (ReadFails(dir)) {
    errno = EIO;
    return NULL;
  }
  struct dirent* entry = real(dir);
  LENGTHENED(struct dirent, dir, entry);
}

struct dirent64* readdir64(DIR* dir) {
  static struct dirent64* (*real)(DIR*);
  if (!real) real = (struct dirent64 * (*)(DIR*)) dlsym(RTLD_NEXT, "readdir64");
  ReadDelay(dir);
  if (ReadFails(dir)) {
    errno = EIO;
    return NULL;
  }
  struct dirent64* entry = real(dir);
  LENGTHENED(struct dirent64, dir, entry);
}

// The name as it stands on the disk: a lengthened one without its '#'s.
static const char* DiskName(const char* name, char* buffer) {
  size_t length = strlen(name);
  if (Env("DIRTWIN_FAULT_NAME_BYTES", 0) <= 0 || length >= kLongestName) return name;
  memcpy(buffer, name, length + 1);
  while (length > 0 && buffer[length - 1] == '#') buffer[--length] = '\0';
  return buffer;
}

int fstatat(int dir_fd, const char* name, struct stat* st, int flags) {
  static int (*real)(int, const char*, struct stat*, int);
  if (!real) real = (int (*)(int, const char*, struct stat*, int))dlsym(RTLD_NEXT, "fstatat");
  if (StatFails(dir_fd, name)) {
    errno = Env("DIRTWIN_FAULT_ERRNO", EIO);
    return -1;
  }
  char disk_name[kLongestName + 1];
  return real(dir_fd, DiskName(name, disk_name), st, flags);
}

int fstatat64(int dir_fd, const char* name, struct stat64* st, int flags) {
  static int (*real)(int, const char*, struct stat64*, int);
  if (!real) real = (int (*)(int, const char*, struct stat64*, int))dlsym(RTLD_NEXT, "fstatat64");
  if (StatFails(dir_fd, name)) {
    errno = Env("DIRTWIN_FAULT_ERRNO", EIO);
    return -1;
  }
  char disk_name[kLongestName + 1];
  return real(dir_fd, DiskName(name, disk_name), st, flags);
}

// One entry a call, so that reads are counted, delayed and failed entry by entry as readdir's.
ssize_t getdents64(int fd, void* buffer, size_t length) {
  static ssize_t (*real)(int, void*, size_t);
  if (!real) real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "getdents64");
  if (!Watched(fd)) return real(fd, buffer, length);
  Gate();
  int ms = Env("DIRTWIN_FAULT_DELAY_MS", 0);
  if (ms > 0) {
    struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
  }
  int chosen = Env("DIRTWIN_FAULT_READDIR", 0);
  if (chosen > 0 && __atomic_add_fetch(&reads_seen, 1, 0) == chosen) {
    errno = EIO;
    return -1;
  }
  // Room for one entry of the longest name the system gives.
  enum { kOneEntry = offsetof(struct dirent64, d_name) + 256 + 8 };
  if (length < kOneEntry + kLongestName) return real(fd, buffer, length);
  ssize_t got = real(fd, buffer, kOneEntry);
  struct dirent64* entry = buffer;
  // The rest of what came is read again by the next call.
  if (got > entry->d_reclen) {
    if (lseek(fd, entry->d_off, SEEK_SET) < 0) return -1;
    got = entry->d_reclen;
  }
  int bytes = Env("DIRTWIN_FAULT_NAME_BYTES", 0);
  if (got <= 0 || bytes <= 0 || bytes > kLongestName || entry->d_name[0] == '.') return got;
  size_t name_length = strlen(entry->d_name);
  while ((int)name_length < bytes) entry->d_name[name_length++] = '#';
  entry->d_name[name_length] = '\0';
  entry->d_reclen =
      (unsigned short)((offsetof(struct dirent64, d_name) + name_length + 1 + 7) & ~7u);
  return entry->d_reclen;
}

int statx(int dir_fd, const char* name, int flags, unsigned mask, struct statx* stx) {
  static int (*real)(int, const char*, int, unsigned, struct statx*);
  if (!real)
    real = (int (*)(int, const char*, int, unsigned, struct statx*))dlsym(RTLD_NEXT, "statx");
  if (StatFails(dir_fd, name)) {
    errno = Env("DIRTWIN_FAULT_ERRNO", EIO);
    return -1;
  }
  char disk_name[kLongestName + 1];
  return real(dir_fd, DiskName(name, disk_name), flags, mask, stx);
}
