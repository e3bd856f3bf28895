/*
 * Shows a grid over a comparison table of which only the row count is read here; the cells'
 * contents come from the painter and their tool tips from the hints. Arrow keys, clicks and drags
 * end in MoveTo, which changes the current cell and scrolls it into view, while the wheel and the
 * scroll bar move only the top row through SetTopRow. A change of row count, row height or widget
 * size goes through UpdateScrollBar, which refits the bar and the top row. Table, painter and
 * hints are plain pointers that the grid does not delete, so they must stay valid while set. After
 * the table is rebuilt TableChanged has to run, since the current and top rows may lie past the
 * new end.
 */
#include "app/string_grid.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "app/string_grid_accessible.h"
#include "app/tool_tip.h"
#include "core/comparison_table.h"

namespace dirtwin::app {
namespace {

constexpr int kWheelRows = 3;

const QColor kLineColour(192, 192, 192);

}  // namespace

StringGrid::StringGrid(QWidget* parent) : QWidget(parent) {
  // The initializer of a local static runs once in the process, with the first grid, so the
  // factory is in place before a screen reader can ask about one.
  static const bool accessible = [] {
    QAccessible::installFactory(StringGridAccessibleFactory);
    return true;
  }();
  (void)accessible;
  setFocusPolicy(Qt::StrongFocus);
  // Qt then does not clear the background first, so paintEvent has to fill its whole dirty area
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  scroll_bar_ = new QScrollBar(Qt::Vertical, this);
  scroll_bar_->setObjectName("StringGrid1VScroll");
  // Clicking the bar leaves the focus on the grid, so the keys go on moving the current cell.
  scroll_bar_->setFocusPolicy(Qt::NoFocus);
  // The view follows the thumb while it is dragged.
  scroll_bar_->setTracking(true);
  scroll_bar_->hide();
  connect(scroll_bar_, &QScrollBar::valueChanged, this, [this](int value) { SetTopRow(value); });
}

void StringGrid::SetTable(const core::ComparisonTable* table) {
  table_ = table;
  TableChanged();
}

// Without a table there is one row, which gives the clamps to RowCount() - 1 a valid range.
int StringGrid::RowCount() const { return table_ ? table_->RowCount() : 1; }

// The order matters: the current row is clamped to the new count first, then the bar and top row
// are refitted, and only then can the row be scrolled into view.
void StringGrid::TableChanged() {
  row_ = std::clamp(row_, 0, RowCount() - 1);
  UpdateScrollBar();
  ScrollIntoView(row_);
  update();
  // Only while a screen reader listens, as Qt's own views do.
  if (QAccessible::isActive()) {
    QAccessibleTableModelChangeEvent reset(this, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&reset);
  }
}

void StringGrid::SetColWidth(int col, int width) {
  width = std::max(width, 0);
  if (col_widths_[col] == width) return;
  col_widths_[col] = width;
  // Column widths affect neither the client width nor the vertical bar, so a repaint is enough.
  update();
}

void StringGrid::SetRowHeight(int height) {
  height = std::max(height, 1);
  if (row_height_ == height) return;
  row_height_ = height;
  // Another height changes how many rows fit, so the range is refitted before the current row is
  // scrolled back into view.
  UpdateScrollBar();
  ScrollIntoView(row_);
  update();
}

void StringGrid::SetCol(int col) { MoveTo(std::clamp(col, 0, kColCount - 1), row_); }

void StringGrid::SetRow(int row) { MoveTo(col_, std::clamp(row, 0, RowCount() - 1)); }

// Expects a column and row already in range. The scrolling is done even when the cell stays the
// same, so a key or click brings back a current cell that the wheel had moved out of view.
void StringGrid::MoveTo(int col, int row) {
  if (col != col_ || row != row_) {
    InvalidateCell(col_, row_);
    col_ = col;
    row_ = row;
    InvalidateCell(col_, row_);
    NotifyFocus();
  }
  ScrollIntoView(row_);
}

// The interface of a shown cell and its index in the table, while a screen reader listens.
// Told on moves and changes only, never while painting, so a reader costs the repaint nothing.
QAccessibleInterface* StringGrid::AccessibleCell(int col, int row, int& index) const {
  if (!QAccessible::isActive() || col_widths_[col] == 0) return nullptr;
  QAccessibleInterface* table =
      QAccessible::queryAccessibleInterface(const_cast<StringGrid*>(this));
  if (!table || !table->tableInterface()) return nullptr;
  int shown = 0;
  // The accessible table numbers only the shown columns. With widths 18, 0, 18, 18, column 2 is
  // looked up as column 1.
  for (int c = 0; c < col; ++c) shown += col_widths_[c] > 0;
  QAccessibleInterface* cell = table->tableInterface()->cellAt(row, shown);
  if (cell) index = table->indexOfChild(cell);
  return cell;
}

void StringGrid::NotifyFocus() {
  int index = -1;
  if (!hasFocus() || !AccessibleCell(col_, row_, index)) return;
  QAccessibleEvent focus(this, QAccessible::Focus);
  focus.setChild(index);
  QAccessible::updateAccessibility(&focus);
}

void StringGrid::CellChanged(int col, int row) {
  InvalidateCell(col, row);
  int index = -1;
  if (!AccessibleCell(col, row, index)) return;
  QAccessible::State changed;
  // This marks which state is reported as changed, not its new value.
  changed.checked = true;
  QAccessibleStateChangeEvent event(this, changed);
  event.setChild(index);
  QAccessible::updateAccessibility(&event);
}

void StringGrid::SetTopRow(int row) {
  // The last page stays full: with 20 rows and 5 visible the top row is at most 15, and 0 when all
  // rows fit.
  int max_top = std::max(0, RowCount() - VisibleRowCount());
  row = std::clamp(row, 0, max_top);
  if (row == top_row_) return;
  // Stored before the bar is told: setValue comes back here through valueChanged, finds the row
  // unchanged and returns, which ends the loop.
  top_row_ = row;
  if (scroll_bar_->value() != row) scroll_bar_->setValue(row);
  update();
}

// A row cut off at the bottom is not counted: a height of 200 with steps of 37 gives 5. The
// minimum of 1 keeps paging moving in a grid lower than one row.
int StringGrid::VisibleRowCount() const { return std::max(1, ClientHeight() / RowStep()); }

// Asks for the explicit hidden state, because isVisible would also be false while the window
// itself is not yet shown.
bool StringGrid::ScrollBarShown() const { return !scroll_bar_->isHidden(); }

int StringGrid::ClientWidth() const {
  return std::max(0, width() - (ScrollBarShown() ? scroll_bar_->width() : 0));
}

// The total height is computed in long long so that a large row count does not overflow int. Six
// rows of 37 pixels need 222, so a height of 221 brings up the bar.
void StringGrid::UpdateScrollBar() {
  // The bar shows only when the rows do not all fit.
  bool needed = static_cast<long long>(RowCount()) * RowStep() > ClientHeight();
  int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  scroll_bar_->setGeometry(width() - extent, 0, extent, height());
  scroll_bar_->setRange(0, std::max(0, RowCount() - VisibleRowCount()));
  scroll_bar_->setPageStep(VisibleRowCount());
  scroll_bar_->setSingleStep(1);
  scroll_bar_->setVisible(needed);
  // Clamps the top row again, as fewer rows or a taller grid may have lowered the limit.
  SetTopRow(top_row_);
  if (ClientWidth() != last_client_width_) {
    // Remembered before the signal, so a handler that leads back here does not set it off again
    // for the same width. The initial -1 makes the first call always emit.
    last_client_width_ = ClientWidth();
    update();
    emit ClientWidthChanged();
  }
}

// Scrolls no further than needed: with top row 0 and 5 visible, row 7 makes the top row 3, and row
// 7 is the last whole one.
void StringGrid::ScrollIntoView(int row) {
  if (row < top_row_) {
    SetTopRow(row);
  } else if (row >= top_row_ + VisibleRowCount()) {
    SetTopRow(row - VisibleRowCount() + 1);
  }
}

// A column of width 0 still takes up its line's pixel: with widths 18, 0, 18, 18, column 2 starts
// at 18 + 1 + 0 + 1 = 20.
int StringGrid::ColLeft(int col) const {
  int x = 0;
  for (int c = 0; c < col; ++c) x += col_widths_[c] + kLineWidth;
  return x;
}

// At the default sizes and top row 10, the cell in column 1, row 12 spans 19 to 37 across and 74
// to 110 down. Rows above the top row get a negative top.
CellRect StringGrid::CellRectOf(int col, int row) const {
  CellRect r;
  r.left = ColLeft(col);
  r.right = r.left + col_widths_[col];
  r.top = (row - top_row_) * RowStep();
  r.bottom = r.top + row_height_;
  return r;
}

// Sets col and row only when it returns true; callers must not read them otherwise.
bool StringGrid::CellAt(const QPoint& point, int& col, int& row) const {
  if (point.x() < 0 || point.y() < 0 || point.x() >= ClientWidth()) return false;
  int r = top_row_ + point.y() / RowStep();
  if (r >= RowCount()) return false;
  for (int c = 0; c < kColCount; ++c) {
    if (col_widths_[c] == 0) continue;
    int left = ColLeft(c);
    // A cell's grid line belongs to it.
    if (point.x() >= left && point.x() < left + col_widths_[c] + kLineWidth) {
      col = c;
      row = r;
      return true;
    }
  }
  return false;
}

void StringGrid::InvalidateCell(int col, int row) {
  CellRect r = CellRectOf(col, row);
  // One pixel more each way: the focus rectangle and a mark may reach the cell's edge.
  update(QRect(r.left - 1, r.top - 1, r.right - r.left + 3, r.bottom - r.top + 3));
}

bool StringGrid::IsActiveControl() const { return window()->focusWidget() == this; }

void StringGrid::PaintCell(QPainter& p, int col, int row, const CellRect& rect, bool active) {
  const QRect area(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  const bool current = col == col_ && row == row_;
  // Saved so that whatever pen, font or clip the handler sets does not carry over to the next
  // cell.
  p.save();
  p.setClipRect(area);
  p.setFont(font());
  QColor brush = palette().color(QPalette::Base);
  QColor text = palette().color(QPalette::Text);
  // The current cell is filled with the highlight colour while another widget has the focus; with
  // the focus on the grid it keeps its normal ground and gets a dotted frame, drawn last so that
  // it lies over the contents.
  if (current && !active) {
    brush = palette().color(QPalette::Highlight);
    text = palette().color(QPalette::HighlightedText);
  }
  p.setBrush(brush);
  p.setPen(text);
  p.fillRect(area, brush);
  // The handler may draw past the cell (the mark is not clipped); the paint event's own
  // region still bounds it.
  p.setClipping(false);
  if (painter_) painter_->DrawCell(p, col, row, rect);
  p.restore();
  if (current && active) {
    p.save();
    QPen dotted(palette().color(QPalette::Text));
    dotted.setDashPattern({1, 1});
    p.setPen(dotted);
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so both are
    // reduced to keep it inside the cell.
    p.drawRect(area.adjusted(0, 0, -1, -1));
    p.restore();
  }
  ++painted_cells_;
}

bool StringGrid::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  auto* help = static_cast<QHelpEvent*>(event);
  int col = 0, row = 0;
  QString hint;
  if (hints_ && CellAt(help->pos(), col, row)) hint = hints_->CellHint(col, row);
  // Covers three cases alike: no hints set, no cell under the pointer, and a cell without a tip.
  if (hint.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  // The tip stays while the pointer is over the same cell and goes when it leaves it.
  const CellRect r = CellRectOf(col, row);
  QToolTip::showText(help->globalPos(), PlainToolTip(hint), this,
                     QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
  return true;
}

void StringGrid::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QRect client(0, 0, ClientWidth(), ClientHeight());
  const QRect dirty = event->rect().intersected(client);
  if (dirty.isEmpty()) return;
  p.setClipRect(dirty);
  p.fillRect(dirty, palette().color(QPalette::Base));
  const bool active = IsActiveControl();
  // Only rows touching the dirty area are painted: with top row 10 and steps of 37, pixels 50 to
  // 120 give rows 11 to 13.
  const int first = top_row_ + dirty.top() / RowStep();
  const int last = std::min(RowCount() - 1, top_row_ + dirty.bottom() / RowStep());
  const int width_used = ColLeft(kColCount);
  for (int row = first; row <= last; ++row) {
    for (int col = 0; col < kColCount; ++col) {
      if (col_widths_[col] == 0) continue;
      CellRect rect = CellRectOf(col, row);
      // The grid line counts as part of the cell here, so a cell is skipped only if its line is
      // outside the dirty area too.
      if (rect.left > dirty.right() || rect.right + kLineWidth <= dirty.left()) continue;
      p.setClipRect(dirty);
      PaintCell(p, col, row, rect, active);
    }
    // The row's lines: one after every column, one under the row.
    p.setClipRect(dirty);
    // Drawn after the row's cells, so the lines cover anything the handler drew across them.
    const int top = (row - top_row_) * RowStep();
    p.fillRect(QRect(0, top + row_height_, width_used, kLineWidth), kLineColour);
    for (int col = 0; col < kColCount; ++col) {
      p.fillRect(QRect(ColLeft(col) + col_widths_[col], top, kLineWidth, RowStep()), kLineColour);
    }
  }
}

void StringGrid::resizeEvent(QResizeEvent*) { UpdateScrollBar(); }

void StringGrid::keyPressEvent(QKeyEvent* event) {
  // Sent for every key, also those the grid then ignores. The moves below read the current cell
  // afterwards, so they start from wherever a handler left it.
  emit KeyPressed(event->key(), event->modifiers());
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Space:
      break;  // the handler did all there is to do
    case Qt::Key_Left:
      SetCol(col_ - 1);
      break;
    case Qt::Key_Right:
      SetCol(col_ + 1);
      break;
    case Qt::Key_Up:
      SetRow(row_ - 1);
      break;
    case Qt::Key_Down:
      SetRow(row_ + 1);
      break;
    case Qt::Key_PageUp:
      SetTopRow(top_row_ - VisibleRowCount());
      SetRow(row_ - VisibleRowCount());
      break;
    case Qt::Key_PageDown:
      // The view moves before the cell, which keeps the cell's place in it: with 5 visible, top
      // row 3 and row 4 become 8 and 9. In the other order row 9 would scroll the top to 5, and
      // the page would then take it to 10, hiding the current row.
      SetTopRow(top_row_ + VisibleRowCount());
      SetRow(row_ + VisibleRowCount());
      break;
    case Qt::Key_Home:
      if (ctrl) SetRow(0);
      SetCol(0);
      break;
    case Qt::Key_End:
      if (ctrl) SetRow(RowCount() - 1);
      SetCol(kColCount - 1);
      break;
    default:
      event->ignore();
      return;
  }
  event->accept();
}

void StringGrid::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Focus comes first because NotifyFocus says nothing without it, and the move below should be
  // announced.
  setFocus(Qt::MouseFocusReason);
  int col, row;
  if (CellAt(event->position().toPoint(), col, row)) MoveTo(col, row);
}

void StringGrid::mouseMoveEvent(QMouseEvent* event) {
  // Dragging moves the current cell along; there are no ranges to select.
  if (!(event->buttons() & Qt::LeftButton)) return;
  int col, row;
  // Outside the cells the last one reached stays current.
  if (CellAt(event->position().toPoint(), col, row)) MoveTo(col, row);
}

void StringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Qt delivers the second press as this event instead of a press, so it is handled as one to make
  // the cell current before the signal goes out.
  mousePressEvent(event);
  emit DoubleClicked();
}

void StringGrid::wheelEvent(QWheelEvent* event) {
  // A touchpad sends many small steps: they add up to whole notches instead of being lost.
  wheel_remainder_ += event->angleDelta().y();
  // Division truncates toward zero, so the remainder keeps its sign in both directions. Three
  // steps of 50 make 150: one notch of 120, with 30 kept. A positive notch scrolls up, from top
  // row 10 to 7.
  const int notches = wheel_remainder_ / QWheelEvent::DefaultDeltasPerStep;
  wheel_remainder_ -= notches * QWheelEvent::DefaultDeltasPerStep;
  if (notches != 0) SetTopRow(top_row_ - notches * kWheelRows);
  event->accept();
}

void StringGrid::focusInEvent(QFocusEvent*) {
  // The current cell looks different with and without the focus, so it alone needs repainting.
  InvalidateCell(col_, row_);
  NotifyFocus();
}

void StringGrid::focusOutEvent(QFocusEvent*) { InvalidateCell(col_, row_); }

}  // namespace dirtwin::app
