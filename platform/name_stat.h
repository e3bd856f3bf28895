// The stat of a name in a folder, as both directory searches examine it.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace dirtwin::platform {

// Whether a failed stat or open means only that there is no file behind the name: it vanished
// since it was read, or it is a broken link (dangling, a loop, through a file, a name too long).
bool NothingThere(int error);

// What a stat tells of a name, with links followed.
struct NameFacts {
  mode_t mode = 0;
  uint64_t size = 0;
  int64_t mtime_sec = 0;
  uint32_t mtime_nsec = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
};

NameFacts FactsOf(const struct stat& st);

// Stats the name relative to dir_fd, following links: by statx, asking only for what the
// listing shows and what a network file system has at hand, else (a kernel or sandbox without
// statx, or a file system that could not give every field) by fstatat. 0 or the errno.
int StatFollowing(int dir_fd, const char* name, NameFacts& out);

}  // namespace dirtwin::platform
