// Test shim, loaded with LD_PRELOAD: a directory search that fails part way, as a failing disk
// or a network file system gives it. Inert unless DIRTWIN_FAULT_DIR is set.
//   DIRTWIN_FAULT_DIR      the directory whose search fails (streams are matched by their path)
//   DIRTWIN_FAULT_READDIR  the read of an entry that fails with EIO, counting from 1; 0: none
//   DIRTWIN_FAULT_STAT     the name whose stat fails
//   DIRTWIN_FAULT_ERRNO    the error of that stat (a number; default EIO)
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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

static int ReadFails(DIR* dir) {
  int chosen = Env("DIRTWIN_FAULT_READDIR", 0);
  return chosen > 0 && Watched(dirfd(dir)) && __atomic_add_fetch(&reads_seen, 1, 0) == chosen;
}

static int StatFails(int dir_fd, const char* name) {
  const char* chosen = getenv("DIRTWIN_FAULT_STAT");
  return chosen && strcmp(name, chosen) == 0 && Watched(dir_fd);
}

struct dirent* readdir(DIR* dir) {
  static struct dirent* (*real)(DIR*);
  if (!real) real = (struct dirent * (*)(DIR*)) dlsym(RTLD_NEXT, "readdir");
  if (ReadFails(dir)) {
    errno = EIO;
    return NULL;
  }
  return real(dir);
}

struct dirent64* readdir64(DIR* dir) {
  static struct dirent64* (*real)(DIR*);
  if (!real) real = (struct dirent64 * (*)(DIR*)) dlsym(RTLD_NEXT, "readdir64");
  if (ReadFails(dir)) {
    errno = EIO;
    return NULL;
  }
  return real(dir);
}

int fstatat(int dir_fd, const char* name, struct stat* st, int flags) {
  static int (*real)(int, const char*, struct stat*, int);
  if (!real) real = (int (*)(int, const char*, struct stat*, int))dlsym(RTLD_NEXT, "fstatat");
  if (StatFails(dir_fd, name)) {
    errno = Env("DIRTWIN_FAULT_ERRNO", EIO);
    return -1;
  }
  return real(dir_fd, name, st, flags);
}

int fstatat64(int dir_fd, const char* name, struct stat64* st, int flags) {
  static int (*real)(int, const char*, struct stat64*, int);
  if (!real) real = (int (*)(int, const char*, struct stat64*, int))dlsym(RTLD_NEXT, "fstatat64");
  if (StatFails(dir_fd, name)) {
    errno = Env("DIRTWIN_FAULT_ERRNO", EIO);
    return -1;
  }
  return real(dir_fd, name, st, flags);
}
