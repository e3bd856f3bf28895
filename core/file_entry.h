// File entries: the name, the facts and the DOS timestamp of one listed file, and the texts
// made from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/entry_name.h"
#include "platform/content_hash.h"
#include "platform/file_identity.h"
#include "platform/locale_separators.h"

namespace dirtwin::core {

// What a listing found of a file besides its name: the file itself (device, inode, size,
// modification time to the nanosecond) and its attribute bits.
struct FileFacts {
  platform::FileIdentity identity;
  uint32_t attributes = 0;
};

// An attribute bit of the entries a snapshot with hashes gives: the hash of the file's bytes
// follows the facts in the store.
inline constexpr uint32_t kAttrContentHash = 0x100;

// One item of an entry list: 16 bytes, pointing at a record in the bytes of a TextStore that
// holds everything else: the stamp, the name, the name's sort key where it cannot be made
// again from the name alone, and the file's facts packed tight. A name is at most 1024 bytes
// on Linux (255 on most file systems). In a tree the name is the file's path below the side's
// folder: the record holds the file's own name and refers to its folder (SharedFolder), whose
// path text and key the entries of one folder share.
struct FileEntry {
  const char* data = nullptr;
  uint64_t key_prefix = 0;  // the whole key's first eight bytes as a number, for quick comparisons

  // The name exactly as the file system gave it: in a tree, the folder's path and the file's
  // own name.
  EntryName name() const;
  // Local DOS date-time of the last write, two-second steps.
  uint32_t stamp() const;
  // The name's collation sort key, as the default collator makes it: the folder's part, if
  // any, then the entry's own. The order of two entries' keys is EntryList::NameOrder; this
  // makes the bytes, for the tests.
  std::string SortKey() const;
  void AppendSortKey(std::string& out) const;
  // Whether the key begins with a folder's (the entry is a file of a tree).
  bool HasFolderKey() const;
  FileFacts facts() const;
  // The file the listing saw under the name, so a command acts on that file alone.
  platform::FileIdentity identity() const { return facts().identity; }
  uint64_t size() const;
  uint32_t attributes() const { return facts().attributes; }
  // The hash of the file's bytes, where the entry comes from a snapshot that holds one.
  std::optional<platform::ContentHash> content_hash() const;
};

// The order of two entries' whole sort keys (<0, 0, >0), as memcmp orders the bytes.
int CompareKeys(const FileEntry& a, const FileEntry& b);

// Asks for an entry's record ahead of its use. Records lie where the listing found their
// files, so a pass in name order reads them at random, each a wait on memory otherwise.
inline void PrefetchRecord(const FileEntry* entry) {
  if (!entry) return;
  __builtin_prefetch(entry->data);
  __builtin_prefetch(entry->data + 64);
}

// A folder of a tree as a store keeps it, once for all its files: its key, which begins theirs,
// and its path below the side's folder (each component followed by '/'), which begins their
// names. A file's record refers to it by one pointer. The empty one stands for no folder: the
// entry is not a tree's.
class SharedFolder {
 public:
  SharedFolder() = default;
  std::string_view key() const;
  std::string_view path() const;
  explicit operator bool() const { return data_ != nullptr; }

 private:
  friend class TextStore;
  // The key's size and the path's size (varints), the key, the path.
  explicit SharedFolder(const char* data) : data_(data) {}
  const char* data_ = nullptr;
};

// Bytes of many entries in blocks that never move, so entries may point into them.
class TextStore {
 public:
  // The key of a tree's files in the side's own folder.
  static constexpr std::string_view kTopFolderKey{"\x01", 1};
  // The side's own folder of a tree: key kTopFolderKey, the empty path. It needs no copy in a
  // store, and its files' records need no reference to it.
  static SharedFolder TopFolder();

  // Copies the name, the key and the facts into the store and points an entry at them; false,
  // and nothing stored, when name or key is too long for an entry. A hash, when given, follows
  // them, and the facts' attributes then carry kAttrContentHash. A folder, when given, is the
  // file's in a tree: name and key are the file's own, below the folder's path and key; it must
  // lie in this store (KeepFolder) or be TopFolder(), and is shared, not copied. Key from name:
  // the key is the default collator's key of the name (of a tree's file, of its own name) made
  // from its ASCII weights (NameCollator::KeysWithoutIcu), so it is not stored and is made again
  // when needed.
  bool Store(std::string_view name, std::string_view key, uint32_t stamp, const FileFacts& facts,
             FileEntry& entry, const platform::ContentHash* hash = nullptr,
             SharedFolder folder = {}, bool key_from_name = false);
  // Copies a folder's key and path into the store, for the entries of that folder to share.
  SharedFolder KeepFolder(std::string_view key, std::string_view path);
  // Takes over every block of the other store, which is left empty.
  void Adopt(TextStore&& other);
  void Clear();

 private:
  // size bytes at the end of the last block, or of a new one.
  char* Room(size_t size);
  // Starts a block of at least size bytes.
  void NewBlock(size_t size);
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

// Entries and the store that holds their bytes.
struct EntryBatch {
  std::vector<FileEntry> entries;
  TextStore store;
  // The entries all differ and are in the list's order already (SortDistinctEntries), so
  // adding them only merges.
  bool sorted = false;
  // Of sorted entries: whether two have names the name comparison finds equal (names that
  // differ only in case), as the sort found.
  bool equal_names = false;
};

// The texts of an entry, every one made here from its facts and the locale's separators.

// " mm/dd/yyyy hh:mma" (or p), built from the stamp.
std::string DateText(uint32_t stamp, const platform::LocaleSeparators& separators);

// The size with thousands separators; the empty text for 0.
std::string SizeText(uint64_t size, const platform::LocaleSeparators& separators);

// The second line of a file's cell and of its listing: " mm/dd/yyyy hh:mma (1,234 bytes)".
std::string DetailLine(const FileEntry& entry, const platform::LocaleSeparators& separators);
std::string DetailLine(const FileEntry& entry);  // with the process locale's separators
// The same texts appended to out, for a writer that makes many of them.
void AppendDateText(std::string& out, uint32_t stamp, const platform::LocaleSeparators& separators);
void AppendSizeText(std::string& out, uint64_t size, const platform::LocaleSeparators& separators);
void AppendDetailLine(std::string& out, const FileEntry& entry,
                      const platform::LocaleSeparators& separators);

}  // namespace dirtwin::core
