#include "core/comparison_table.h"

#include <utility>

namespace dirtwin::core {

ComparisonTable::ComparisonTable() : rows_(1) {}

void ComparisonTable::SetRowCount(int rows) {
  if (rows < 1) rows = 1;
  rows_.resize(static_cast<size_t>(rows));
  if (filled_ > rows) filled_ = rows;
}

void ComparisonTable::Clear() {
  // Emptying every cell and then dropping all rows but one, in one step; capacity is kept
  // for the rebuild that follows.
  rows_.clear();
  rows_.emplace_back();
  filled_ = 0;
}

void ComparisonTable::Reserve(size_t rows) { rows_.reserve(rows + 1); }

void ComparisonTable::AppendRow(const FileEntry* source, const FileEntry* target) {
  // The row count goes up by one; the filled row is the one that was empty at the bottom.
  if (filled_ >= RowCount()) rows_.resize(static_cast<size_t>(filled_) + 1);
  TableRow& row = rows_[static_cast<size_t>(filled_)];
  row.file[0] = source;
  row.file[1] = target;
  ++filled_;
  rows_.emplace_back();
}

std::string_view ComparisonTable::CellText(int col, int row) const {
  const TableRow& r = Row(row);
  if (col % 2 == 0) {
    switch (r.mark[col / 2]) {
      case Mark::kEmpty:
        return {};
      case Mark::kSpace:
        return kPlaceholder;
      case Mark::kGlyph:
        return kMarkGlyph;
    }
    return {};
  }
  if (const FileEntry* entry = r.file[col / 2]) return entry->text();
  return row < filled_ ? kPlaceholder : std::string_view();
}

uint32_t ComparisonTable::CellStamp(int col, int row) const {
  // Only a pair row carries stamps, on its two file cells.
  const TableRow& r = Row(row);
  if (col % 2 == 0 || !r.file[0] || !r.file[1]) return 0;
  return r.file[col / 2]->stamp;
}

void ComparisonTable::SetCellText(int col, int row, std::string_view text) {
  if (col % 2 != 0) return;
  rows_[static_cast<size_t>(row)].mark[col / 2] = text.empty()         ? Mark::kEmpty
                                                  : text == kMarkGlyph ? Mark::kGlyph
                                                                       : Mark::kSpace;
}

std::string_view ComparisonTable::EntryNameAt(int col, int row) const {
  return EntryName(CellText(col, row));
}

std::optional<Side> ComparisonTable::NewerSide(int row) const {
  if (!HoldsFile(kSourceFileCol, row) || !HoldsFile(kTargetFileCol, row)) return std::nullopt;
  const uint32_t source = CellStamp(kSourceFileCol, row);
  const uint32_t target = CellStamp(kTargetFileCol, row);
  if (source == target) return std::nullopt;
  return source > target ? Side::kSource : Side::kTarget;
}

void ComparisonTable::SwapSides() {
  for (TableRow& row : rows_) {
    std::swap(row.file[0], row.file[1]);
    std::swap(row.mark[0], row.mark[1]);
  }
}

size_t ComparisonTable::FootprintBytes() const { return rows_.capacity() * sizeof(TableRow); }

}  // namespace dirtwin::core
