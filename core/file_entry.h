// File entries: the two-line entry text of one file with its DOS timestamp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/locale_separators.h"

namespace dirtwin::core {

// The line break inside entry texts and table cells.
inline constexpr char kLineBreak = '\r';

// One item of an entry list.
struct FileEntry {
  std::string text;      // " name\r date (size bytes)"
  uint32_t stamp = 0;    // local DOS date-time of the last write
  std::string name_key;  // collation sort key of the entry name, computed once
};

// " mm/dd/yyyy hh:mma" (or p), built from the stamp.
std::string DateText(uint32_t stamp, const platform::LocaleSeparators& separators);

// The size with thousands separators; the empty text for 0.
std::string SizeText(uint64_t size, const platform::LocaleSeparators& separators);

// " %s\r%s (%s bytes)" of the name, the date text and the size text.
std::string EntryText(std::string_view name, std::string_view date_text,
                      std::string_view size_text);

// The entry name of an entry text or file cell: from the second character up to the first '\r'.
std::string_view EntryName(std::string_view text);

// A file cell holds a file when its text has two or more characters.
inline bool HoldsFile(std::string_view cell_text) { return cell_text.size() >= 2; }

}  // namespace dirtwin::core
