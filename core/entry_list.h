// A sorted entry list: by entry name under the name comparison, then the name's exact bytes,
// then the rest of the entry text. Built in batches, never by one sorted insert at a time.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core/file_entry.h"

namespace dirtwin::core {

class EntryList {
 public:
  size_t Count() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  const FileEntry& operator[](size_t i) const { return entries_[i]; }
  const std::vector<FileEntry>& Entries() const { return entries_; }

  void Clear() {
    entries_.clear();
    has_equal_names_ = false;
  }

  // Adds one entry at its sorted place (an entry equal to one present is not added twice:
  // the one there keeps its place and takes the new timestamp). name_key must be set.
  void Add(FileEntry entry);

  // Adds many entries at once: one sort of the batch, then one merge with the list.
  void AddBatch(std::vector<FileEntry> batch);

  void Swap(EntryList& other) noexcept {
    entries_.swap(other.entries_);
    std::swap(has_equal_names_, other.has_equal_names_);
  }

  // Whether two entries have names the name comparison finds equal (such as names that
  // differ only in case), so the matching knows when to look for runs of them.
  bool HasEqualNames() const { return has_equal_names_; }

  // The order of the list: <0, 0 or >0.
  static int Order(const FileEntry& a, const FileEntry& b);

 private:
  std::vector<FileEntry> entries_;
  bool has_equal_names_ = false;
};

}  // namespace dirtwin::core
