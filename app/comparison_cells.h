// What the comparison grid's cells show of the document: the check mark, and a file's two lines
// (or, compact, one line: the name, then date, time and size in columns of their own) with the
// newer file of a pair bold italic blue.
#pragma once

#include <QString>

#include "app/string_grid.h"
#include "core/comparison_document.h"

class QPainter;
class QWidget;

namespace dirtwin::app {

class ComparisonCells final : public GridCellPainter {
 public:
  // The cells of the document's table as the grid draws them on its own palette.
  ComparisonCells(const core::ComparisonDocument& document, const QWidget& grid)
      : document_(document), grid_(grid) {}

  void DrawCell(QPainter& canvas, int col, int row, const CellRect& rect) override;

  // One line a file, for rows of the height CompactRowHeight.
  void SetCompact(bool compact) { compact_ = compact; }
  bool Compact() const { return compact_; }
  static int CompactRowHeight();
  // The rows were rebuilt: the compact line's size column is measured again.
  void RowsChanged() { widest_size_.clear(); }

 private:
  bool compact_ = false;
  // The largest size the table shows, its digits as zeros ("0,000"); empty until measured.
  QString widest_size_;
  const core::ComparisonDocument& document_;
  const QWidget& grid_;
};

}  // namespace dirtwin::app
