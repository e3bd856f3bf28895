// The XXH3-128 hash of a file's bytes, for snapshots that stand for a folder no longer at hand
// and for comparing a live file against such a snapshot.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_identity.h"

namespace dirtwin::platform {

// A 128-bit hash; its text is the 32 lower-case hex digits of its canonical (big-endian) form,
// as `xxhsum -H2` prints it.
struct ContentHash {
  uint64_t high = 0;
  uint64_t low = 0;

  std::string Hex() const;
  // The 32 hex digits back; false for anything else.
  static bool FromHex(std::string_view text, ContentHash& hash);
  bool operator==(const ContentHash&) const = default;
};

// The hash of bytes in memory.
ContentHash HashBytes(std::string_view bytes);

// What hashing a listed file found.
struct FileHash {
  enum class Kind {
    kHashed,      // the hash of the whole file, which is still the one listed
    kChanged,     // the name holds another file, or it changed since it was listed or while read
    kNotRegular,  // the name holds no regular file now (a FIFO never blocks the read)
    kFailed,      // it could not be opened or read: error
    kCancelled,
  };
  Kind kind = Kind::kFailed;
  ContentHash hash;
  // The bytes hashed: the listed size, but for a file the kernel makes up.
  uint64_t size = 0;
  int error = 0;
};

// Hashes files one after the other with one buffer; one per thread.
class FileHasher {
 public:
  FileHasher();
  ~FileHasher();
  FileHasher(const FileHasher&) = delete;
  FileHasher& operator=(const FileHasher&) = delete;

  // Hashes the file the name (relative to the folder's descriptor) holds, if it is still the
  // file listed (its size and time; its device and inode too where inodes_kept) and it did not
  // change while read. A file the kernel makes up (/proc, /sys) is hashed by the bytes a read
  // gives, whatever its size says. Adds each block's bytes to bytes_done, and stops within a
  // block once cancel is set (when given).
  FileHash HashListed(int dir_fd, const std::string& name, const FileIdentity& listed,
                      bool inodes_kept, const std::atomic<bool>* cancel = nullptr,
                      std::atomic<uint64_t>* bytes_done = nullptr);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace dirtwin::platform
