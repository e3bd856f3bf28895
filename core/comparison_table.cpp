/*
 * Fills and edits the rows of the two-sided table, either over two lists owned elsewhere or from
 * entries appended one at a time. Clear ends one way of filling before the other starts, because
 * lists_ decides where File looks up an index. Marking and swapping then change the cells alone
 * and read no entry.
 */
#include "core/comparison_table.h"

#include <stdexcept>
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
  lists_[0] = lists_[1] = nullptr;
  appended_.clear();
  filled_ = 0;
}

// One more for the empty row AppendRow leaves at the bottom: 3 pairs take 4 rows.
void ComparisonTable::Reserve(size_t rows) { rows_.reserve(rows + 1); }

void ComparisonTable::AppendRow(const FileEntry* source, const FileEntry* target) {
  // The row count goes up by one; the filled row is the one that was empty at the bottom.
  if (filled_ >= RowCount()) rows_.resize(static_cast<size_t>(filled_) + 1);
  TableRow& row = rows_[static_cast<size_t>(filled_)];
  const FileEntry* files[2] = {source, target};
  for (size_t side = 0; side < 2; ++side) {
    row.cell[side] = kNoFile;
    if (!files[side]) continue;
    // The last index given out is 0x7FFFFFFE, since 0x7FFFFFFF is kNoFile.
    if (appended_.size() >= kMaxEntries) throw std::length_error("comparison table too long");
    row.cell[side] = static_cast<uint32_t>(appended_.size());
    appended_.push_back(files[side]);
  }
  ++filled_;
  rows_.emplace_back();
}

void ComparisonTable::IndexLists(const std::vector<FileEntry>& source,
                                 const std::vector<FileEntry>& target, size_t rows) {
  // Checked before Clear, so a refused call leaves the table as it was; the limit on rows also
  // keeps the cast to int in range.
  if (source.size() > kMaxEntries || target.size() > kMaxEntries || rows > kMaxEntries) {
    throw std::length_error("comparison lists too long");
  }
  Clear();
  rows_.resize(rows > 0 ? rows : 1);
  lists_[0] = &source;
  lists_[1] = &target;
  filled_ = static_cast<int>(rows);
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
    uint32_t& cell = row.cell[Index(side)];
    // A cell without a file stays unmarked.
    if ((cell & kIndexBits) != kNoFile) cell |= kMarkBit;
  }
}

void ComparisonTable::UnmarkAll() {
  for (TableRow& row : rows_) {
    row.cell[0] &= kIndexBits;
    row.cell[1] &= kIndexBits;
  }
}

void ComparisonTable::SwapSides() {
  // The mark is the cell's top bit, so it moves with the index: 0x80000005 arrives as entry 5,
  // still marked.
  for (TableRow& row : rows_) std::swap(row.cell[0], row.cell[1]);
}

size_t ComparisonTable::FootprintBytes() const {
  return rows_.capacity() * sizeof(TableRow) + appended_.capacity() * sizeof(const FileEntry*);
}

}  // namespace dirtwin::core
