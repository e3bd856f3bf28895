// A sorted entry list: by entry name under the name comparison, then the name's exact bytes,
// then the rest of the entry text. Built in batches, never by one sorted insert at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file_entry.h"

namespace dirtwin::core {

// Where the entries of a side read from a snapshot come from: the snapshot file, the folder and
// mask it was made of, and whether it holds the hash of each file's bytes.
struct SnapshotOrigin {
  std::string file;
  std::string folder;
  std::string mask;
  bool hashes = false;
  // The choices it was made with: a snapshot without hidden files cannot show them, and one of
  // a whole tree stands only for a tree.
  bool hidden = false;
  bool recursive = false;
};

class EntryList {
 public:
  size_t Count() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  const FileEntry& operator[](size_t i) const { return entries_[i]; }
  const std::vector<FileEntry>& Entries() const { return entries_; }

  // Empties the list and gives its memory back.
  void Clear();

  // Adds a batch of entries at their sorted places: the batch sorted (unless it is already),
  // then merged with the list; an entry equal to one present is not added twice. Of
  // two equal entries the one there, or else the batch's first, keeps its place and takes the
  // timestamp of the batch's last.
  void AddBatch(EntryBatch batch);

  // The folder the entries were listed from (its device and inode), when it was read; a
  // command checks that the folder's path still leads there.
  const std::optional<platform::FileIdentity>& Folder() const { return folder_; }
  void SetFolder(const platform::FileIdentity& folder) { folder_ = folder; }
  // The snapshot the entries were read from; none for a folder listed here. No file of such a
  // list is at hand.
  const std::optional<SnapshotOrigin>& Snapshot() const { return snapshot_; }
  void SetSnapshot(SnapshotOrigin origin) { snapshot_ = std::move(origin); }
  // The folders a tree's walk read, where it noted them (paths, sorted, each once).
  const std::vector<std::string>& Folders() const { return folders_; }
  void AddFolders(std::vector<std::string> folders);

  void Swap(EntryList& other) noexcept {
    entries_.swap(other.entries_);
    std::swap(store_, other.store_);
    std::swap(folder_, other.folder_);
    std::swap(snapshot_, other.snapshot_);
    std::swap(has_equal_names_, other.has_equal_names_);
    folders_.swap(other.folders_);
  }

  // Whether two entries have names the name comparison finds equal (such as names that
  // differ only in case), so the matching knows when to look for runs of them.
  bool HasEqualNames() const { return has_equal_names_; }

  // The order of the list: <0, 0 or >0.
  static int Order(const FileEntry& a, const FileEntry& b);
  // The order of the two names by the name comparison alone (their sort keys): <0, 0 or >0.
  // The list's order begins with it; the merge of two lists pairs names by it.
  static int NameOrder(const FileEntry& a, const FileEntry& b) {
    if (a.key_prefix != b.key_prefix) return a.key_prefix < b.key_prefix ? -1 : 1;
    return CompareKeys(a, b);
  }
  // Whether the name comparison finds the two entries' names equal.
  static bool EqualNames(const FileEntry& a, const FileEntry& b) {
    return a.key_prefix == b.key_prefix && CompareKeys(a, b) == 0;
  }

 private:
  std::vector<FileEntry> entries_;
  TextStore store_;
  std::optional<platform::FileIdentity> folder_;
  std::optional<SnapshotOrigin> snapshot_;
  std::vector<std::string> folders_;
  bool has_equal_names_ = false;
};

// The list's order of a batch whose entries all differ (a directory's listing, where no two
// names are the same), sorted in place on several threads. Returns whether two of the entries
// have names the name comparison finds equal.
bool SortDistinctEntries(std::vector<FileEntry>& entries);

}  // namespace dirtwin::core
