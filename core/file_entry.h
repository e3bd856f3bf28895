// File entries: the two-line entry text of one file with its DOS timestamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_identity.h"
#include "platform/locale_separators.h"

namespace dirtwin::core {

// The line break inside entry texts and table cells.
inline constexpr char kLineBreak = '\r';

// One item of an entry list: its entry text, the sort key of its name and the identity of its
// file lie one after the other in the bytes of a TextStore, which the entry only points into. A
// name is at most 1024 bytes on Linux (255 on most file systems), so both sizes fit in 16 bits with
// room to spare.
struct FileEntry {
  const char* data = nullptr;
  uint64_t key_prefix = 0;  // the key's first eight bytes as a number, for quick comparisons
  uint32_t stamp = 0;       // local DOS date-time of the last write
  uint16_t text_size = 0;
  uint16_t key_size = 0;

  // " name\r date (size bytes)"
  std::string_view text() const { return {data, text_size}; }
  // The collation sort key of the entry name, computed once.
  std::string_view name_key() const { return {data + text_size, key_size}; }
  // The file the listing saw under the name, so a command acts on that file alone.
  platform::FileIdentity identity() const {
    platform::FileIdentity id;
    std::memcpy(&id, data + text_size + key_size, sizeof id);
    return id;
  }
};

// Bytes of many entries in blocks that never move, so entries may point into them.
class TextStore {
 public:
  // Copies text, key and identity one after the other into the store and points an entry at
  // them; false, and nothing stored, when text or key is too long for an entry.
  bool Store(std::string_view text, std::string_view key, uint32_t stamp, FileEntry& entry,
             const platform::FileIdentity& identity = {});
  // Takes over every block of the other store, which is left empty.
  void Adopt(TextStore&& other);
  void Clear();

 private:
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

// " mm/dd/yyyy hh:mma" (or p), built from the stamp.
std::string DateText(uint32_t stamp, const platform::LocaleSeparators& separators);

// The size with thousands separators; the empty text for 0.
std::string SizeText(uint64_t size, const platform::LocaleSeparators& separators);

// " %s\r%s (%s bytes)" of the name, the date text and the size text.
std::string EntryText(std::string_view name, std::string_view date_text,
                      std::string_view size_text);
// The same, appended to out.
void AppendEntryText(std::string& out, std::string_view name, std::string_view date_text,
                     std::string_view size_text);

// The entry name of an entry text or file cell: from the second character up to the first '\r'.
std::string_view EntryName(std::string_view text);

}  // namespace dirtwin::core
