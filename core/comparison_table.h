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

namespace dirtwin::core {

inline constexpr int kSourceMarkCol = 0;
inline constexpr int kSourceFileCol = 1;
inline constexpr int kTargetMarkCol = 2;
inline constexpr int kTargetFileCol = 3;
inline constexpr int kColumnCount = 4;

// What a column of the grid shows of its side: the mark or the file.
enum class CellKind { kMark, kFile };
struct Column {
  Side side;
  CellKind kind;
};
// The grid's columns in order: source mark, source file, target mark, target file.
inline constexpr Column ColumnAt(int col) {
  return {col < kTargetMarkCol ? Side::kSource : Side::kTarget,
          col % 2 == 1 ? CellKind::kFile : CellKind::kMark};
}
inline constexpr int ColumnIndex(Side side, CellKind kind) {
  return (side == Side::kSource ? 0 : 2) + (kind == CellKind::kFile ? 1 : 0);
}
// The file column of a side.
inline constexpr int FileCol(Side side) { return ColumnIndex(side, CellKind::kFile); }

// A table whose file cells point at the entries of the two lists instead of holding copies
// of their texts. Any change of a list leaves the table to be cleared or rebuilt before it is
// read again (the comparison does so).
class ComparisonTable {
 public:
  ComparisonTable();

  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Sets the row count; 0 or less is raised to 1. New rows are empty.
  void SetRowCount(int rows);

  // Every row emptied and unmarked, then the row count set to 0 (raised to 1).
  void Clear();
  // Room for this many rows, so a rebuild does not reallocate as it appends.
  void Reserve(size_t rows);
  // Fills the first row whose file cell is still empty and adds an empty row below it. A null
  // entry leaves that side without a file.
  void AppendRow(const FileEntry* source, const FileEntry* target);
  // Removes the empty row a rebuild leaves at the bottom (the row count goes down by one).
  void LowerRowCount() { SetRowCount(RowCount() - 1); }

  // The entry a side's file cell shows; null where that side has no file in the row.
  const FileEntry* File(Side side, int row) const { return Row(row).file[Index(side)]; }
  bool HoldsFile(Side side, int row) const { return File(side, row) != nullptr; }
  // The check mark of a side's mark cell. Marks follow their files in a swap, so the target's
  // mark cells hold marks only after one.
  bool Marked(Side side, int row) const { return Row(row).marked[Index(side)]; }
  void SetMarked(Side side, int row, bool marked) {
    rows_[static_cast<size_t>(row)].marked[Index(side)] = marked;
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

  // Exchanges the two sides' files and marks in every row.
  void SwapSides();

  // Bytes the table holds, for the benchmarks.
  size_t FootprintBytes() const;

 private:
  struct TableRow {
    const FileEntry* file[2] = {nullptr, nullptr};  // source, target
    bool marked[2] = {false, false};
  };
  static constexpr size_t Index(Side side) { return side == Side::kSource ? 0 : 1; }
  const TableRow& Row(int row) const { return rows_[static_cast<size_t>(row)]; }

  std::vector<TableRow> rows_;
  TimeRule time_rule_;
  int filled_ = 0;  // rows appended since the last clear
};

}  // namespace dirtwin::core
