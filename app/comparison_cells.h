// What the comparison grid's cells show of the document: the check mark, and a file's two lines
// with the newer file of a pair bold italic blue.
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

 private:
  const core::ComparisonDocument& document_;
  const QWidget& grid_;
};

}  // namespace dirtwin::app
