// What a listing saw of a file or folder, so a later command can tell whether a name still
// holds that same one.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace dirtwin::platform {

// The file a name led to when it was examined (symbolic links followed).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t mtime_sec = 0;
  uint32_t mtime_nsec = 0;

  static FileIdentity Of(const struct stat& st);
  bool operator==(const FileIdentity&) const = default;
  // The same file: device and inode (where the file system keeps them), size and time.
  bool Matches(const FileIdentity& now, bool inodes_kept) const;
  // The same for a stat: a regular file that matches.
  bool Matches(const struct stat& st, bool inodes_kept) const;
  // The same folder: device and inode alone, which its entries' changes leave as they are.
  bool SameFolder(const struct stat& st) const;
};

// The program's read-only rule: the owner's write bit is clear. It is the program's own, so it
// holds for whoever runs it, root too: such a file is never overwritten, moved or deleted.
inline bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

// Whether the file system under the descriptor gives a file the same inode number for as
// long as it exists. FAT, exFAT, FUSE and SMB mounts may number a file anew once it drops
// out of the cache, so there a file is known by its size and time alone.
bool KeepsInodeNumbers(int fd);

}  // namespace dirtwin::platform
