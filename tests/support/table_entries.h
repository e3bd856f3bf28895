// Entries made from chosen facts for a comparison table to point at, for tests that build a
// table row by row. They live as long as the TableEntries object.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "core/comparison_table.h"
#include "core/file_entry.h"
#include "platform/dos_time.h"
#include "tests/support/table_builder.h"

namespace dirtwin::testing {

// A DOS stamp of a local date and time, as a listing makes them.
inline uint32_t Stamp(int year, int month, int day, int hour, int minute, int second = 0) {
  return platform::PackDosDateTime(year, month, day, hour, minute, second);
}

// The name a side's cell shows, or " " where that side has no file in the row.
inline std::string NameIn(const core::ComparisonTable& table, core::Side side, int row) {
  const core::FileEntry* file = table.File(side, row);
  return file ? std::string(file->name()) : std::string(" ");
}

// A file's cell as the grid draws it, its two lines joined by '\r': " name\r date (size bytes)".
inline std::string CellLines(const core::FileEntry& file) {
  return " " + std::string(file.name()) + "\r" + core::DetailLine(file);
}

class TableEntries {
 public:
  // An entry of the name, stamp and size.
  const core::FileEntry* Entry(std::string_view name, uint32_t stamp, uint64_t size = 0) {
    core::FileFacts facts;
    facts.identity.size = size;
    return Entry(name, stamp, facts);
  }
  // An entry of the name and facts, as a listing of a real file would make it.
  const core::FileEntry* Entry(std::string_view name, uint32_t stamp,
                               const core::FileFacts& facts) {
    core::FileEntry& entry = entries_.emplace_back();
    bytes_.Store(name, {}, stamp, facts, entry);
    return &entry;
  }
  // Appends a row of two entries; an empty name leaves that side without a file.
  void AppendRow(core::ComparisonTable& table, std::string_view source_name, uint32_t source_stamp,
                 std::string_view target_name, uint32_t target_stamp, uint64_t source_size = 0,
                 uint64_t target_size = 0) {
    TableBuilder::AppendRow(
        table, source_name.empty() ? nullptr : Entry(source_name, source_stamp, source_size),
        target_name.empty() ? nullptr : Entry(target_name, target_stamp, target_size));
  }

 private:
  core::TextStore bytes_;
  std::deque<core::FileEntry> entries_;  // never moves an entry once made
};

}  // namespace dirtwin::testing
