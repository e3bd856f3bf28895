/* The parallel floor of a listing: each directory given read by 8 threads at once, and nothing
 * else. On an ext4 directory with a hash index each thread opens the directory itself, seeks to
 * the start of its share of the hash order, reads with getdents64 into a 1 MiB buffer until its
 * share ends and examines each name with statx as it goes. Elsewhere one pass reads the names
 * and 8 threads examine them.
 *   list_floor_par [--check] DIR...
 * With --check the names found are also compared with those of a plain readdir of the same
 * directory (each exactly once); a difference is reported and the exit status is 1. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

enum { kThreads = 8, kBuffer = 1 << 20 };

/* ext4's directory cookies: the major hash (bit 0 always clear) shifted down by one in the high
 * half, the minor hash in the low half; ranges are cut on the high half alone. */
static const uint64_t kHighParts = 1ull << 31;

struct dirent64_raw {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

struct Names {
  char** names;
  size_t count;
  size_t capacity;
};

static int AddName(struct Names* out, const char* name) {
  if (out->count == out->capacity) {
    out->capacity = out->capacity ? 2 * out->capacity : 4096;
    char** grown = realloc(out->names, out->capacity * sizeof(char*));
    if (!grown) return -1;
    out->names = grown;
  }
  return (out->names[out->count++] = strdup(name)) ? 0 : -1;
}

static void FreeNames(struct Names* names) {
  for (size_t i = 0; i < names->count; ++i) free(names->names[i]);
  free(names->names);
  memset(names, 0, sizeof *names);
}

static int IsDot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

static int Examine(int dir_fd, const char* name) {
  struct statx stx;
  return statx(dir_fd, name, AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME,
               &stx) == 0;
}

struct Range {
  const char* path;
  uint64_t begin, end; /* high hash parts [begin, end) */
  int keep;            /* keep the names, for the check */
  struct Names names;
  int first_unsure; /* its only name may lie beyond the range: see the check below */
  unsigned long examined;
  int failed;
};

static void* ReadRange(void* arg) {
  struct Range* range = arg;
  int fd = open(range->path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  char* buffer = malloc(kBuffer);
  if (fd < 0 || !buffer || lseek(fd, (off_t)(range->begin << 32), SEEK_SET) < 0) {
    range->failed = 1;
    goto done;
  }
  /* Each entry's d_off is where the next one begins, so an entry is known to lie in the range by
   * the d_off before it; only the first one read is not, and that one is sure too as soon as the
   * next one is in the range. */
  int first = 1;
  for (;;) {
    long got = syscall(SYS_getdents64, fd, buffer, kBuffer);
    if (got < 0) {
      range->failed = 1;
      break;
    }
    if (got == 0) goto done;
    for (long at = 0; at < got;) {
      struct dirent64_raw* d = (struct dirent64_raw*)(buffer + at);
      at += d->d_reclen;
      const uint64_t next = (uint64_t)d->d_off >> 32;
      if (!IsDot(d->d_name)) {
        if (Examine(fd, d->d_name)) ++range->examined;
        if (range->keep && AddName(&range->names, d->d_name) != 0) range->failed = 1;
        if (first && next >= range->end && range->begin > 0) range->first_unsure = 1;
      }
      first = 0;
      if (next >= range->end) goto done;
    }
  }
done:
  free(buffer);
  if (fd >= 0) close(fd);
  return NULL;
}

static int HashIndexed(int fd) {
  struct statfs fs;
  int flags = 0;
  return fstatfs(fd, &fs) == 0 && fs.f_type == EXT4_SUPER_MAGIC &&
         ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_INDEX_FL);
}

static int Contains(const struct Names* names, const char* name) {
  for (size_t i = 0; i < names->count; ++i) {
    if (strcmp(names->names[i], name) == 0) return 1;
  }
  return 0;
}

/* Reads by ranges; returns the number of names examined, or -1. */
static long ReadByRanges(const char* path, int keep, struct Names* found) {
  pthread_t threads[kThreads];
  struct Range ranges[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    ranges[t] =
        (struct Range){path, kHighParts * t / kThreads, kHighParts * (t + 1) / kThreads, keep};
    if (t == kThreads - 1) ranges[t].end = UINT64_MAX;
    if (pthread_create(&threads[t], NULL, ReadRange, &ranges[t]) != 0) return -1;
  }
  long examined = 0;
  int failed = 0;
  for (int t = 0; t < kThreads; ++t) {
    pthread_join(threads[t], NULL);
    examined += (long)ranges[t].examined;
    failed |= ranges[t].failed;
  }
  /* A range whose first name was followed by one beyond it may have had nothing of its own: that
   * name then belongs to a later range, which has it. */
  for (int t = 0; t < kThreads; ++t) {
    if (!keep || !ranges[t].first_unsure) continue;
    for (int later = t + 1; later < kThreads; ++later) {
      if (Contains(&ranges[later].names, ranges[t].names.names[0])) {
        FreeNames(&ranges[t].names);
        break;
      }
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    for (size_t i = 0; keep && i < ranges[t].names.count; ++i) {
      if (AddName(found, ranges[t].names.names[i]) != 0) failed = 1;
    }
    FreeNames(&ranges[t].names);
  }
  return failed ? -1 : examined;
}

struct Share {
  int dir_fd;
  char** names;
  size_t begin, end;
  unsigned long examined;
};

static void* ExamineShare(void* arg) {
  struct Share* share = arg;
  for (size_t i = share->begin; i < share->end; ++i)
    share->examined += Examine(share->dir_fd, share->names[i]);
  return NULL;
}

static int ReadPlain(const char* path, struct Names* out) {
  DIR* dir = opendir(path);
  if (!dir) return -1;
  struct dirent* d;
  while ((d = readdir(dir)) != NULL) {
    if (!IsDot(d->d_name) && AddName(out, d->d_name) != 0) {
      closedir(dir);
      return -1;
    }
  }
  closedir(dir);
  return 0;
}

/* One pass reads the names, 8 threads examine them. */
static long ReadThenExamine(const char* path, struct Names* names) {
  if (ReadPlain(path, names) != 0) return -1;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  pthread_t threads[kThreads];
  struct Share shares[kThreads];
  size_t per = (names->count + kThreads - 1) / kThreads;
  for (int t = 0; t < kThreads; ++t) {
    size_t begin = t * per < names->count ? t * per : names->count;
    size_t end = begin + per < names->count ? begin + per : names->count;
    shares[t] = (struct Share){fd, names->names, begin, end, 0};
    if (pthread_create(&threads[t], NULL, ExamineShare, &shares[t]) != 0) return -1;
  }
  long examined = 0;
  for (int t = 0; t < kThreads; ++t) {
    pthread_join(threads[t], NULL);
    examined += (long)shares[t].examined;
  }
  close(fd);
  return examined;
}

static int ByBytes(const void* a, const void* b) {
  return strcmp(*(char* const*)a, *(char* const*)b);
}

/* Whether the names found are those of a plain readdir, each exactly once. */
static int SameAsReaddir(const char* path, struct Names* found) {
  struct Names plain = {0};
  if (ReadPlain(path, &plain) != 0) return 0;
  qsort(found->names, found->count, sizeof(char*), ByBytes);
  qsort(plain.names, plain.count, sizeof(char*), ByBytes);
  int same = found->count == plain.count;
  for (size_t i = 0; same && i < plain.count; ++i)
    same = strcmp(found->names[i], plain.names[i]) == 0;
  if (!same) {
    fprintf(stderr, "%s: %zu names found, readdir has %zu\n", path, found->count, plain.count);
  }
  FreeNames(&plain);
  return same;
}

int main(int argc, char** argv) {
  int check = 0, first = 1;
  if (argc > 1 && strcmp(argv[1], "--check") == 0) check = first = 2;
  unsigned long entries = 0;
  int status = 0;
  for (int a = first; a < argc; ++a) {
    int fd = open(argv[a], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      perror(argv[a]);
      return 2;
    }
    const int ranged = HashIndexed(fd);
    close(fd);
    struct Names names = {0};
    long examined =
        ranged ? ReadByRanges(argv[a], check, &names) : ReadThenExamine(argv[a], &names);
    if (examined < 0) {
      perror(argv[a]);
      return 2;
    }
    entries += (unsigned long)examined;
    if (check) {
      const int same = SameAsReaddir(argv[a], &names);
      fprintf(stderr, "%s: %s, %zu names %s\n", argv[a], ranged ? "hash ranges" : "one pass",
              names.count, same ? "as readdir" : "DIFFER from readdir");
      if (!same) status = 1;
    }
    FreeNames(&names);
  }
  printf("%lu\n", entries);
  return status;
}
