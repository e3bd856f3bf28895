// The comparison table: a row a file or pair of files, each side with its mark; at least one
// row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/comparison_rule.h"
#include "core/file_entry.h"
#include "core/side.h"

namespace dirtwin::testing {
class TableBuilder;
}

namespace dirtwin::core {

// A table whose file cells index the entries of the two lists instead of holding copies of
// their texts: a row is two 32-bit cells, each an entry's index with the side's mark in its top
// bit. The lists are either the two of a comparison, which the table is told of when its rows
// are built (IndexLists), or entries appended one by one (by tests). Any change of a list
// leaves the table to be cleared or rebuilt before it is read again (the comparison does so).
class ComparisonTable {
 public:
  ComparisonTable();

  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Sets the row count; 0 or less is raised to 1. New rows are empty.
  void SetRowCount(int rows);

  // Every row emptied and unmarked, then the row count set to 0 (raised to 1). The table
  // indexes no lists any more.
  void Clear();
  // Room for this many rows, so a rebuild does not reallocate as it appends.
  void Reserve(size_t rows);

  // The most entries a list the table indexes may hold.
  static constexpr size_t kMaxEntries = 0x7FFFFFFF;
  // Empties the table into `rows` empty rows (at least one) whose cells index the two lists:
  // the owner keeps the lists in place until the table is cleared, and swaps their contents
  // when it swaps the table's sides. Throws std::length_error for a list of more than
  // kMaxEntries entries.
  void IndexLists(const std::vector<FileEntry>& source, const std::vector<FileEntry>& target,
                  size_t rows);
  // Sets a row of a table that indexes lists to an entry of each (null: no file on that side),
  // unmarked. Rows set on different threads do not disturb each other.
  void SetListRow(size_t row, const FileEntry* source, const FileEntry* target) {
    rows_[row] = {{CellOf(source, 0), CellOf(target, 1)}};
  }

  // The entry a side's file cell shows; null where that side has no file in the row.
  const FileEntry* File(Side side, int row) const {
    const size_t i = Index(side);
    const uint32_t index = Row(row).cell[i] & kIndexBits;
    if (index == kNoFile) return nullptr;
    return lists_[i] ? &(*lists_[i])[index] : appended_[index];
  }
  bool HoldsFile(Side side, int row) const {
    return (Row(row).cell[Index(side)] & kIndexBits) != kNoFile;
  }
  // The check mark of a side's mark cell. Marks follow their files in a swap, so the target's
  // mark cells hold marks only after one.
  bool Marked(Side side, int row) const { return (Row(row).cell[Index(side)] & kMarkBit) != 0; }
  void SetMarked(Side side, int row, bool marked) {
    uint32_t& cell = rows_[static_cast<size_t>(row)].cell[Index(side)];
    cell = marked ? cell | kMarkBit : cell & kIndexBits;
  }
  // Marks every row that holds a file on the side; clears every mark on both sides.
  void MarkAll(Side side);
  void UnmarkAll();
  // The side whose file of the row is newer: both file cells hold a file, their times do not
  // count as the same under the time rule, and its time is the greater one (the stamps, where
  // the rule has no tolerance). The grid draws that file highlighted, the printed listing too.
  std::optional<Side> NewerSide(int row) const;
  // The time rule NewerSide follows; the default compares the stamps alone.
  void SetTimeRule(const TimeRule& rule) { time_rule_ = rule; }
  // The row's source file is marked: the commands act on it.
  bool IsMarkedRow(int row) const {
    return Marked(Side::kSource, row) && HoldsFile(Side::kSource, row);
  }

  // Exchanges the two sides' files and marks in every row. The entries stay where they are:
  // the owner of indexed lists swaps their contents itself.
  void SwapSides();

  // Bytes the table holds, for the benchmarks.
  size_t FootprintBytes() const;

 private:
  // Rows of chosen entries, one by one, for tests and benchmarks.
  friend class ::dirtwin::testing::TableBuilder;
  void AppendRow(const FileEntry* source, const FileEntry* target);
  void LowerRowCount() { SetRowCount(RowCount() - 1); }

  static constexpr uint32_t kMarkBit = 0x80000000;
  static constexpr uint32_t kIndexBits = 0x7FFFFFFF;
  static constexpr uint32_t kNoFile = kIndexBits;  // the index of a cell without a file
  struct TableRow {
    uint32_t cell[2] = {kNoFile, kNoFile};  // source, target
  };
  static_assert(sizeof(TableRow) == 8);
  static constexpr size_t Index(Side side) { return side == Side::kSource ? 0 : 1; }
  const TableRow& Row(int row) const { return rows_[static_cast<size_t>(row)]; }
  uint32_t CellOf(const FileEntry* entry, size_t side) const {
    return entry ? static_cast<uint32_t>(entry - lists_[side]->data()) : kNoFile;
  }

  std::vector<TableRow> rows_;
  // The lists the cells index, source and target; none for a table of appended entries.
  const std::vector<FileEntry>* lists_[2] = {nullptr, nullptr};
  // The entries appended, both sides' in one, so a swap leaves them in place too.
  std::vector<const FileEntry*> appended_;
  TimeRule time_rule_;
  int filled_ = 0;  // rows appended since the last clear
};

}  // namespace dirtwin::core
