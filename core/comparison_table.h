// The comparison table: four columns of cells (text and stamp), at least one row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_entry.h"
#include "core/side.h"

namespace dirtwin::core {

inline constexpr int kSourceMarkCol = 0;
inline constexpr int kSourceFileCol = 1;
inline constexpr int kTargetMarkCol = 2;
inline constexpr int kTargetFileCol = 3;
inline constexpr int kColumnCount = 4;

// The file column of a side, and the side of a file column (1 or 3).
inline constexpr int FileCol(Side side) {
  return side == Side::kSource ? kSourceFileCol : kTargetFileCol;
}
inline constexpr Side SideOfCol(int col) {
  return col < kTargetMarkCol ? Side::kSource : Side::kTarget;
}

// The placeholder of the side that has no file in a one-sided row.
inline constexpr std::string_view kPlaceholder = " ";
// The mark glyph: the character 252, a check mark in the symbol font.
inline constexpr char kMarkGlyphChar = '\xFC';
inline constexpr std::string_view kMarkGlyph = "\xFC";

// A table whose file cells point at the entries of the two lists instead of holding copies
// of their texts. Any change of a list leaves the table to be cleared or rebuilt before it is
// read again (the comparison does so).
class ComparisonTable {
 public:
  ComparisonTable();

  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Sets the row count; 0 or less is raised to 1. New rows are empty.
  void SetRowCount(int rows);

  // Every cell empty with stamp 0, then the row count set to 0 (raised to 1).
  void Clear();
  // Room for this many rows, so a rebuild does not reallocate as it appends.
  void Reserve(size_t rows);
  // Fills the first row whose file cell is still empty and adds an empty row below it. A null
  // entry is the placeholder; a one-sided row carries no stamps, a pair row its entries'.
  void AppendRow(const FileEntry* source, const FileEntry* target);
  // Removes the empty row a rebuild leaves at the bottom (the row count goes down by one).
  void LowerRowCount() { SetRowCount(RowCount() - 1); }

  std::string_view CellText(int col, int row) const;
  uint32_t CellStamp(int col, int row) const;
  // Writes a mark cell: the empty text, " " or the mark glyph (any other text reads as " ").
  void SetCellText(int col, int row, std::string_view text);

  bool HoldsFile(int col, int row) const { return FileAt(col, row) != nullptr; }
  // The entry of a file cell; null for a placeholder or a mark column.
  const FileEntry* FileAt(int col, int row) const {
    return col % 2 == 1 ? Row(row).file[col / 2] : nullptr;
  }
  std::string_view EntryNameAt(int col, int row) const;
  // The side whose file of the row is newer: both file cells hold a file and its stamp is the
  // greater one. The grid draws that file highlighted, the printed listing too.
  std::optional<Side> NewerSide(int row) const;
  // The source mark cell holds exactly the mark glyph.
  bool IsMarkedRow(int row) const { return Row(row).mark[0] == Mark::kGlyph; }

  // Exchanges column 0 with 2 and 1 with 3 in every row, stamps included.
  void SwapSides();

  // Bytes the table holds, for the benchmarks.
  size_t FootprintBytes() const;

 private:
  enum class Mark : uint8_t { kEmpty, kSpace, kGlyph };
  struct TableRow {
    const FileEntry* file[2] = {nullptr, nullptr};  // source, target
    Mark mark[2] = {Mark::kEmpty, Mark::kEmpty};
  };
  const TableRow& Row(int row) const { return rows_[static_cast<size_t>(row)]; }

  std::vector<TableRow> rows_;
  int filled_ = 0;  // rows appended since the last clear: their null file cells are placeholders
};

}  // namespace dirtwin::core
