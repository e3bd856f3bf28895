// The floor of listing two trees: every folder read once with large getdents64 calls and every
// entry examined once (fstatat on its folder's descriptor; a folder by opening it), on 8
// threads taking folders from one shared queue. No names kept, nothing sorted or matched.
//   tree_floor DIR... ; prints the number of files and folders seen.
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { kThreads = 8, kBuffer = 256 * 1024 };

struct Task {
  char* path;
};

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
// Broadcast when new folders are queued, and when the queue is empty with no thread reading, so
// sleepers wake either to work or to finish.
static pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
static struct Task* tasks;
// busy counts the threads inside ReadFolder. An empty queue ends the walk only when busy is 0 too,
// since a reading thread may still push subfolders.
static size_t task_count, task_room, busy;
static unsigned long files_seen, folders_seen;

// Takes ownership of path, which Work frees. The caller holds the lock, except main, which pushes
// before any thread exists.
static void Push(char* path) {
  if (task_count == task_room) {
    task_room = task_room ? 2 * task_room : 1024;
    tasks = realloc(tasks, task_room * sizeof *tasks);
  }
  tasks[task_count++].path = path;
}

static void ReadFolder(const char* path, char* buffer) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  unsigned long files = 0;
  size_t path_length = strlen(path);
  char** subfolders = NULL;
  size_t sub_count = 0, sub_room = 0;
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, kBuffer);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      unsigned short length;
      // A linux_dirent64 record starts with two 8-byte fields, so the length is at byte 16, the
      // type at 18 and the name at 19.
      memcpy(&length, buffer + at + 16, sizeof length);
      const unsigned char type = (unsigned char)buffer[at + 18];
      const char* name = buffer + at + 19;
      at += length;
      // Queuing "." or ".." would walk the same folders without end.
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      struct stat st;
      if (type == DT_DIR) {
        if (sub_count == sub_room) {
          sub_room = sub_room ? 2 * sub_room : 16;
          subfolders = realloc(subfolders, sub_room * sizeof *subfolders);
        }
        const size_t name_length = strlen(name);
        // Two extra bytes for the slash and the final zero: "a" and "bc" need 1 + 2 + 2 = 5 for
        // "a/bc".
        char* sub = malloc(path_length + name_length + 2);
        memcpy(sub, path, path_length);
        sub[path_length] = '/';
        memcpy(sub + path_length + 1, name, name_length + 1);
        subfolders[sub_count++] = sub;
      } else if (fstatat(fd, name, &st, 0) == 0) {
        ++files;
      }
    }
  }
  close(fd);
  // Counts and subfolders are gathered privately and handed over in one go, so the lock is taken
  // once a folder, not once an entry.
  pthread_mutex_lock(&lock);
  files_seen += files;
  ++folders_seen;
  for (size_t i = 0; i < sub_count; ++i) Push(subfolders[i]);
  if (sub_count) pthread_cond_broadcast(&wake);
  pthread_mutex_unlock(&lock);
  free(subfolders);
}

static void* Work(void* unused) {
  (void)unused;
  char* buffer = malloc(kBuffer);
  for (;;) {
    pthread_mutex_lock(&lock);
    while (task_count == 0 && busy > 0) pthread_cond_wait(&wake, &lock);
    if (task_count == 0) {
      pthread_cond_broadcast(&wake);
      pthread_mutex_unlock(&lock);
      break;
    }
    char* path = tasks[--task_count].path;
    // Raised in the same locked stretch that takes the path; otherwise another thread could see an
    // empty queue with nobody busy and leave early.
    ++busy;
    pthread_mutex_unlock(&lock);
    ReadFolder(path, buffer);
    free(path);
    pthread_mutex_lock(&lock);
    // ReadFolder has pushed its subfolders by now, so an empty queue here with nobody busy really
    // is the end.
    if (--busy == 0 && task_count == 0) pthread_cond_broadcast(&wake);
    pthread_mutex_unlock(&lock);
  }
  free(buffer);
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: tree_floor DIR...\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) Push(strdup(argv[i]));
  pthread_t threads[kThreads];
  for (int t = 0; t < kThreads; ++t) pthread_create(&threads[t], NULL, Work, NULL);
  for (int t = 0; t < kThreads; ++t) pthread_join(threads[t], NULL);
  printf("%lu files in %lu folders\n", files_seen, folders_seen);
  return 0;
}
