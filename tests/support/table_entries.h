// Entries made from literal texts for a comparison table to point at, for tests that build a
// table row by row. They live as long as the TableEntries object.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

#include "core/comparison_table.h"
#include "core/file_entry.h"

namespace dirtwin::testing {

class TableEntries {
 public:
  // An entry of the text and stamp; null for the placeholder and the empty text.
  const core::FileEntry* Entry(std::string_view text, uint32_t stamp) {
    if (text.size() < 2) return nullptr;
    core::FileEntry& entry = entries_.emplace_back();
    bytes_.Store(text, {}, stamp, entry);
    return &entry;
  }
  // Appends a row of the two texts (each an entry text or the placeholder).
  void AppendRow(core::ComparisonTable& table, std::string_view source_text, uint32_t source_stamp,
                 std::string_view target_text, uint32_t target_stamp) {
    table.AppendRow(Entry(source_text, source_stamp), Entry(target_text, target_stamp));
  }

 private:
  core::TextStore bytes_;
  std::deque<core::FileEntry> entries_;  // never moves an entry once made
};

}  // namespace dirtwin::testing
