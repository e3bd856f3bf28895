// Snapshots: a side saved to a file that stands for it later, when its folder is no longer at
// hand (another machine, an unplugged disk). JSON Lines: a header, then one line a file.
//
//   {"dirtwin32_snapshot":1,"folder":"/home/ann/photos","mask":"*.*","hidden":false,
//    "hashes":"xxh3-128","files":2}
//   (a snapshot of a whole tree has "recursive":true in its header and its names are paths)
//   {"name":"a.jpg","size":1234,"mtime_sec":1700000000,"mtime_nsec":5,"xxh3":"<32 hex>"}
//
// A name that is not UTF-8 is written with U+FFFD and beside it, as name_base64, its exact bytes
// (folder_base64 likewise). A file is a snapshot when its first line begins with the header's
// first key, whatever its name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/comparison.h"

namespace dirtwin::core {

// The format this program writes and the newest it reads.
inline constexpr int kSnapshotVersion = 1;

// Whether a file given where a folder is expected is meant as a snapshot, so that one that is
// not is reported as such: a regular file whose name ends in ".json" or ".jsonl", or whose first
// byte is '{'. Reading it decides whether it is one.
bool IsSnapshotCandidate(const std::string& path);

// Reads a snapshot as the listing of a side, sorted, with its origin. Strict: a snapshot that
// cannot be opened, is not one, is of a newer format, damaged or truncated, or names a file
// with an absolute path or a "", "." or ".." part lists nothing and says what is wrong in
// problem. Names with a hidden part (base::HasHiddenPart) are left out unless show_hidden.
Listing ReadSnapshot(std::string_view path, bool show_hidden);

struct SnapshotRequest {
  std::string spec;  // the directory spec to list
  bool hashes = false;
  bool show_hidden = false;
  bool recursive = false;  // the whole tree below the folder, its files named by their paths
};

// Lists the side (folder and mask) and writes its snapshot through write (which returns false,
// errno set, when it fails), the hashes made on every core. Returns what went wrong ("" when
// nothing did): a folder that cannot be read completely, a file that cannot be hashed or changed
// meanwhile, a failed write. A snapshot that fails part way is not to be used.
std::string WriteSnapshot(const SnapshotRequest& request,
                          const std::function<bool(std::string_view)>& write);

// Writes the snapshot of entries listed before from folder (absolute, no trailing '/') under the
// mask, each line from the entry's facts as listed; hashes, when given, hold one an entry, and
// hashed_sizes, when given, the size of the bytes each hash is of (a file the kernel makes up
// lists as empty but holds bytes). recursive: the entries are those of the whole tree, named by
// their paths.
std::string WriteListedSnapshot(std::string_view folder, std::string_view mask, bool show_hidden,
                                bool recursive, const std::vector<FileEntry>& entries,
                                const std::vector<platform::ContentHash>* hashes,
                                const std::function<bool(std::string_view)>& write,
                                const std::vector<uint64_t>* hashed_sizes = nullptr);

}  // namespace dirtwin::core
