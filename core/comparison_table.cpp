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

std::optional<Side> ComparisonTable::NewerSide(int row) const {
  const FileEntry* source_file = File(Side::kSource, row);
  const FileEntry* target_file = File(Side::kTarget, row);
  if (!source_file || !target_file) return std::nullopt;
  const int newer = NewerOf(time_rule_, *source_file, *target_file);
  if (newer == 0) return std::nullopt;
  return newer > 0 ? Side::kSource : Side::kTarget;
}

void ComparisonTable::MarkAll(Side side) {
  for (TableRow& row : rows_) {
    if (row.file[Index(side)]) row.marked[Index(side)] = true;
  }
}

void ComparisonTable::UnmarkAll() {
  for (TableRow& row : rows_) row.marked[0] = row.marked[1] = false;
}

void ComparisonTable::SwapSides() {
  for (TableRow& row : rows_) {
    std::swap(row.file[0], row.file[1]);
    std::swap(row.marked[0], row.marked[1]);
  }
}

size_t ComparisonTable::FootprintBytes() const { return rows_.capacity() * sizeof(TableRow); }

}  // namespace dirtwin::core
