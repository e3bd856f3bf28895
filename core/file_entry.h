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

// One item of an entry list: the bytes of its name, the name's sort key and the file's facts
// lie one after the other in the bytes of a TextStore, which the entry only points into. A
// name is at most 1024 bytes on Linux (255 on most file systems), so both sizes fit in 16 bits
// with room to spare. In a tree the name is the file's path below the side's folder, and its
// key begins with its folder's key, which the entries of one folder share: then the facts (and
// the hash, if any) are followed by where that folder key lies in the store.
struct FileEntry {
  static constexpr uint16_t kSharedKeyBit = 0x8000;  // in key_size: a folder key comes first

  const char* data = nullptr;
  uint64_t key_prefix = 0;  // the whole key's first eight bytes as a number, for quick comparisons
  uint32_t stamp = 0;       // local DOS date-time of the last write, two-second steps
  uint16_t name_size = 0;
  uint16_t key_size = 0;  // of the entry's own key, with kSharedKeyBit

  // The name exactly as the file system gave it.
  std::string_view name() const { return {data, name_size}; }
  // The collation sort key of the name, computed once: the shared folder key, if any, and then
  // the entry's own.
  std::string_view folder_key() const;
  std::string_view own_key() const { return {data + name_size, OwnKeySize()}; }
  bool HasFolderKey() const { return (key_size & kSharedKeyBit) != 0; }
  size_t OwnKeySize() const { return key_size & ~kSharedKeyBit; }
  FileFacts facts() const;
  // The file the listing saw under the name, so a command acts on that file alone.
  platform::FileIdentity identity() const { return facts().identity; }
  uint64_t size() const { return identity().size; }
  uint32_t attributes() const { return facts().attributes; }
  // The hash of the file's bytes, where the entry comes from a snapshot that holds one.
  std::optional<platform::ContentHash> content_hash() const;
};

// The bytes the facts of an entry take in its store.
inline constexpr size_t kPackedFactsSize = 8 + 8 + 8 + 8 + 4 + 4;

// Bytes of many entries in blocks that never move, so entries may point into them.
class TextStore {
 public:
  // Copies name, key and facts one after the other into the store and points an entry at
  // them; false, and nothing stored, when name or key is too long for an entry. The facts
  // take kPackedFactsSize bytes, with no padding between their fields. A hash, when given,
  // follows them, and the facts' attributes then carry kAttrContentHash. A folder key, when
  // given, comes before the key; it must lie in this store (Keep) and is shared, not copied.
  bool Store(std::string_view name, std::string_view key, uint32_t stamp, const FileFacts& facts,
             FileEntry& entry, const platform::ContentHash* hash = nullptr,
             std::string_view folder_key = {});
  // Copies bytes into the store, for entries to share.
  std::string_view Keep(std::string_view bytes);
  // Takes over every block of the other store, which is left empty.
  void Adopt(TextStore&& other);
  void Clear();

 private:
  // size bytes at the end of the last block, or of a new one.
  char* Room(size_t size);
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

// Entries and the store that holds their bytes.
struct EntryBatch {
  std::vector<FileEntry> entries;
  TextStore store;
  // The entries are in the list's order already (SortDistinctEntries), so adding them only
  // merges.
  bool sorted = false;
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
