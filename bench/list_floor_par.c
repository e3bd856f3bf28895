/* The parallel floor of a listing: one readdir pass per directory given, then fstatat of every
 * entry spread over 8 threads, and nothing else. */
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

enum { kThreads = 8 };

struct Names {
  char** names;
  size_t count;
  size_t capacity;
};

struct Share {
  int dir_fd;
  char** names;
  size_t begin, end;
  unsigned long statted;
};

static void* StatShare(void* arg) {
  struct Share* share = arg;
  struct stat st;
  for (size_t i = share->begin; i < share->end; ++i) {
    if (fstatat(share->dir_fd, share->names[i], &st, 0) == 0) ++share->statted;
  }
  return NULL;
}

static int ReadNames(DIR* dir, struct Names* out) {
  struct dirent* d;
  while ((d = readdir(dir)) != NULL) {
    if (out->count == out->capacity) {
      out->capacity = out->capacity ? 2 * out->capacity : 4096;
      char** grown = realloc(out->names, out->capacity * sizeof(char*));
      if (!grown) return -1;
      out->names = grown;
    }
    if (!(out->names[out->count++] = strdup(d->d_name))) return -1;
  }
  return 0;
}

int main(int argc, char** argv) {
  unsigned long entries = 0;
  for (int a = 1; a < argc; ++a) {
    DIR* dir = opendir(argv[a]);
    if (!dir) {
      perror(argv[a]);
      return 2;
    }
    struct Names names = {0};
    if (ReadNames(dir, &names) != 0) {
      perror("out of memory");
      return 2;
    }
    pthread_t threads[kThreads];
    struct Share shares[kThreads];
    size_t per = (names.count + kThreads - 1) / kThreads;
    for (int t = 0; t < kThreads; ++t) {
      size_t begin = t * per < names.count ? t * per : names.count;
      size_t end = begin + per < names.count ? begin + per : names.count;
      shares[t] = (struct Share){dirfd(dir), names.names, begin, end, 0};
      if (pthread_create(&threads[t], NULL, StatShare, &shares[t]) != 0) {
        perror("pthread_create");
        return 2;
      }
    }
    for (int t = 0; t < kThreads; ++t) {
      pthread_join(threads[t], NULL);
      entries += shares[t].statted;
    }
    for (size_t i = 0; i < names.count; ++i) free(names.names[i]);
    free(names.names);
    closedir(dir);
  }
  printf("%lu\n", entries);
  return 0;
}
