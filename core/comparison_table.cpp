#include "core/comparison_table.h"

#include "core/file_entry.h"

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

void ComparisonTable::AppendRow(std::string_view source_text, uint32_t source_stamp,
                                std::string_view target_text, uint32_t target_stamp) {
  // The row count goes up by one; the filled row is the one that was empty at the bottom.
  if (filled_ >= RowCount()) rows_.resize(static_cast<size_t>(filled_) + 1);
  Row& row = rows_[static_cast<size_t>(filled_)];
  row[kSourceFileCol].text.assign(source_text);
  row[kSourceFileCol].stamp = source_stamp;
  row[kTargetFileCol].text.assign(target_text);
  row[kTargetFileCol].stamp = target_stamp;
  ++filled_;
  rows_.emplace_back();
}

// Out of line: inlined into callers, GCC 12 misreports this assignment (-Wrestrict).
void ComparisonTable::SetCellText(int col, int row, std::string_view text) {
  rows_[static_cast<size_t>(row)][static_cast<size_t>(col)].text.assign(text);
}

bool ComparisonTable::HoldsFile(int col, int row) const {
  return core::HoldsFile(CellText(col, row));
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
  for (Row& row : rows_) {
    std::swap(row[kSourceMarkCol], row[kTargetMarkCol]);
    std::swap(row[kSourceFileCol], row[kTargetFileCol]);
  }
}

size_t ComparisonTable::FootprintBytes() const { return rows_.capacity() * sizeof(Row); }

}  // namespace dirtwin::core
