/* The floor of a listing: readdir plus fstatat of every entry of each directory given, on one
 * thread, and nothing else. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

int main(int argc, char** argv) {
  unsigned long entries = 0;
  for (int i = 1; i < argc; ++i) {
    DIR* dir = opendir(argv[i]);
    if (!dir) {
      perror(argv[i]);
      return 2;
    }
    int fd = dirfd(dir);
    struct dirent* d;
    struct stat st;
    while ((d = readdir(dir)) != NULL) {
      if (fstatat(fd, d->d_name, &st, 0) == 0) ++entries;
    }
    closedir(dir);
  }
  printf("%lu\n", entries);
  return 0;
}
