// The comparison grid: four columns of 36-pixel rows (or of another height) over the comparison
// table, a current cell, a vertical scroll bar only; it paints only the visible cells and leaves
// their contents to its draw-cell handler.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <optional>

#include "core/side.h"

class QAccessibleInterface;
class QPainter;
class QScrollBar;

namespace dirtwin::core {
class ComparisonTable;
}

namespace dirtwin::app {

// A cell's area without its grid lines; right and bottom are exclusive.
struct CellRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// What draws a grid's cells.
class GridCellPainter {
 public:
  virtual ~GridCellPainter() = default;
  // Draws one prepared cell: its brush, font and pen set, its area clipped.
  virtual void DrawCell(QPainter& canvas, int col, int row, const CellRect& rect) = 0;
};

// What a grid says of its cells beyond their pictures: tool tips, and to screen readers.
class GridCellHints {
 public:
  virtual ~GridCellHints() = default;
  // The tool tip of a cell (plain text); empty for none.
  virtual QString CellHint(int col, int row) const = 0;
  // Why a row's pair is alike or not, for screen readers; empty where nothing is to be said.
  virtual QString RowVerdict(int row) const = 0;
  // The side whose file of the row is drawn as the newer one, if either.
  virtual std::optional<core::Side> HighlightedSide(int row) const = 0;
};

class StringGrid : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kColCount = 4;
  static constexpr int kDefaultColWidth = 18;
  static constexpr int kRowHeight = 36;
  static constexpr int kLineWidth = 1;

  explicit StringGrid(QWidget* parent = nullptr);

  // The table shown; the grid reads only its row count. Call TableChanged after a rebuild.
  void SetTable(const core::ComparisonTable* table);
  void TableChanged();
  int RowCount() const;
  const core::ComparisonTable* Table() const { return table_; }

  // The height of a row without its grid line: kRowHeight unless set otherwise.
  int RowHeight() const { return row_height_; }
  void SetRowHeight(int height);

  int DefaultColWidth() const { return kDefaultColWidth; }
  int ColWidth(int col) const { return col_widths_[col]; }
  // Widths below 0 are taken as 0; a column of width 0 is never painted.
  void SetColWidth(int col, int width);

  // The current cell. Setting it moves the cursor there and scrolls it into view.
  int Col() const { return col_; }
  int Row() const { return row_; }
  void SetCol(int col);
  void SetRow(int row);

  // The first row shown, and how many rows fit whole in the client area.
  int TopRow() const { return top_row_; }
  void SetTopRow(int row);
  int VisibleRowCount() const;

  // The area the cells are painted in: the grid less its vertical scroll bar while shown.
  int ClientWidth() const;
  int ClientHeight() const { return height(); }
  QScrollBar* VerticalScrollBar() const { return scroll_bar_; }
  bool ScrollBarShown() const;

  // A cell's rectangle in the grid's coordinates (where it would be, also when scrolled away).
  CellRect CellRectOf(int col, int row) const;
  // The cell at a point of the client area; false where there is none.
  bool CellAt(const QPoint& point, int& col, int& row) const;
  // Repaints one cell.
  void InvalidateCell(int col, int row);
  // A cell whose text was changed: repainted, and told to assistive technologies.
  void CellChanged(int col, int row);

  // The grid is the window's active control: its focus widget, whether or not the window
  // itself is active at the moment.
  bool IsActiveControl() const;

  // What draws the cells; none draws only their grounds.
  void SetCellPainter(GridCellPainter* painter) { painter_ = painter; }
  const GridCellPainter* CellPainter() const { return painter_; }
  // What gives the cells' tool tips and the rows' verdicts; none gives none.
  void SetCellHints(const GridCellHints* hints) { hints_ = hints; }
  const GridCellHints* CellHints() const { return hints_; }

 signals:
  // A double click on a cell.
  void DoubleClicked();
  // A key, before the grid's own handling of it.
  void KeyPressed(int key, Qt::KeyboardModifiers modifiers);
  // The client width changed: the scroll bar was shown or hidden, or the grid resized.
  void ClientWidthChanged();

 public:
  // Cells painted since the grid was made, for the tests and the benchmarks.
  long PaintedCells() const { return painted_cells_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int ColLeft(int col) const;
  int RowStep() const { return row_height_ + kLineWidth; }
  void UpdateScrollBar();
  void ScrollIntoView(int row);
  void MoveTo(int col, int row);
  void PaintCell(QPainter& p, int col, int row, const CellRect& rect, bool active);
  // Tells assistive technologies that the current cell has the focus.
  void NotifyFocus();
  QAccessibleInterface* AccessibleCell(int col, int row, int& index) const;

  const core::ComparisonTable* table_ = nullptr;
  GridCellPainter* painter_ = nullptr;
  const GridCellHints* hints_ = nullptr;
  std::array<int, kColCount> col_widths_{kDefaultColWidth, kDefaultColWidth, kDefaultColWidth,
                                         kDefaultColWidth};
  int row_height_ = kRowHeight;
  int col_ = 0;
  int row_ = 0;
  int top_row_ = 0;
  QScrollBar* scroll_bar_ = nullptr;
  int last_client_width_ = -1;
  int wheel_remainder_ = 0;  // wheel rotation not yet a whole notch
  long painted_cells_ = 0;
};

}  // namespace dirtwin::app
