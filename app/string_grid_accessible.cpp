#include "app/string_grid_accessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/file_text.h"
#include "app/grid_columns.h"
#include "app/string_grid.h"
#include "core/comparison_table.h"
#include "core/file_entry.h"

namespace dirtwin::app {
namespace {

// What a column is called by a screen reader.
QString ColumnName(int col) {
  switch (col) {
    case kSourceMarkCol:
      return QStringLiteral("Mark");
    case kSourceFileCol:
      return QStringLiteral("Source");
    case kTargetMarkCol:
      return QStringLiteral("Target mark");
    default:
      return QStringLiteral("Target");
  }
}

// The grid's columns that are shown (width above 0), in order: the table's columns.
std::vector<int> ShownColumns(const StringGrid& grid) {
  // A position in this list is a table column. If only grid column 1 had width 0, the list would
  // start 0, 2, so table column 1 would be grid column 2.
  std::vector<int> cols;
  for (int col = 0; col < StringGrid::kColCount; ++col) {
    if (grid.ColWidth(col) > 0) cols.push_back(col);
  }
  return cols;
}

// The way back from a grid column to its table column, found by searching the shown columns; -1
// for a hidden one.
int ShownIndex(const StringGrid& grid, int col) {
  const std::vector<int> cols = ShownColumns(grid);
  for (size_t i = 0; i < cols.size(); ++i) {
    if (cols[i] == col) return static_cast<int>(i);
  }
  return -1;
}

// A file cell read as one line: "name, date time (size bytes)"; empty where it holds no file.
QString FileText(const StringGrid& grid, int col, int row) {
  const core::ComparisonTable* table = grid.Table();
  const core::FileEntry* file = table ? table->File(ColumnAt(col).side, row) : nullptr;
  if (!file) return QString();
  return FromBytes(file->name()) + QLatin1Char(',') + FromBytes(core::DetailLine(*file));
}

// A mark cell is named after the file it marks, so a reader says which file is checked.
QString MarkText(const StringGrid& grid, int col, int row) {
  const core::ComparisonTable* table = grid.Table();
  const core::FileEntry* file = table ? table->File(ColumnAt(col).side, row) : nullptr;
  if (!file) return QStringLiteral("Nothing to mark");
  return QStringLiteral("Mark ") + FromBytes(file->name());
}

// What a file cell says beside its text: its column and how its file stands against the one
// across, which is also why the row shows in Different Files or not.
QString FileState(const StringGrid& grid, int col, int row) {
  const core::ComparisonTable* table = grid.Table();
  if (!table) return QStringLiteral("no file");
  const core::Side side = ColumnAt(col).side;
  const bool here = table->HoldsFile(side, row);
  const bool across = table->HoldsFile(core::OtherSide(side), row);
  if (!here) return across ? QStringLiteral("no file on this side") : QStringLiteral("no file");
  if (!across) return QStringLiteral("only on this side");
  // As the cell is drawn: newer or older where a file is highlighted. Without a highlight the
  // times are the same, unless the rule found the pair the same by size or content; then
  // the verdict alone says why.
  const GridCellHints* hints = grid.CellHints();
  const std::optional<core::Side> newer =
      hints ? hints->HighlightedSide(row) : table->NewerSide(row);
  QString state;
  if (newer) {
    state = *newer == side ? QStringLiteral("newer") : QStringLiteral("older");
  } else if (!table->NewerSide(row)) {
    state = QStringLiteral("same time");
  }
  // Under a rule other than the default, the pair's verdict too, unless it says the same.
  const QString verdict = hints ? hints->RowVerdict(row) : QString();
  if (!verdict.isEmpty() && verdict != state) {
    state += (state.isEmpty() ? QString() : QStringLiteral(", ")) + verdict;
  }
  return state;
}

// What every part of the grid that a reader visits has in common: it belongs to the grid's
// window and holds no parts of its own.
class GridPart : public QAccessibleInterface {
 public:
  explicit GridPart(StringGrid* grid) : grid_(grid) {}
  // No QObject stands behind a part, so QAccessible cannot find it by object; the table registers
  // it and keeps its id instead.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return grid_->window()->windowHandle(); }
  // QAccessible hands back the interface it already holds for the grid, which is why indexOfChild
  // can compare this pointer with the table itself.
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(grid_);
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* focusChild() const override { return nullptr; }

 protected:
  // Turns null when the grid is destroyed, so a part that is still held can report itself invalid.
  QPointer<StringGrid> grid_;
};

class GridCell : public GridPart, public QAccessibleTableCellInterface {
 public:
  GridCell(StringGrid* grid, int col, int row) : GridPart(grid), col_(col), row_(row) {}

  // The null test must come first, as the others read the grid. A cell turns invalid when the rows
  // shrink below it or its column is hidden.
  bool isValid() const override {
    return grid_ && row_ < grid_->RowCount() && grid_->ColWidth(col_) > 0;
  }

  QString text(QAccessible::Text t) const override {
    const bool mark = ColumnAt(col_).kind == CellKind::kMark;
    if (t == QAccessible::Name) {
      return mark ? MarkText(*grid_, col_, row_) : FileText(*grid_, col_, row_);
    }
    if (t == QAccessible::Description) {
      return mark ? ColumnName(col_)
                  : ColumnName(col_) + QStringLiteral(", ") + FileState(*grid_, col_, row_);
    }
    return QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    const CellRect r = grid_->CellRectOf(col_, row_);
    return QRect(grid_->mapToGlobal(QPoint(r.left, r.top)),
                 QSize(r.right - r.left, r.bottom - r.top));
  }
  QAccessible::Role role() const override {
    return ColumnAt(col_).kind == CellKind::kMark ? QAccessible::CheckBox : QAccessible::Cell;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    const bool current = grid_->Col() == col_ && grid_->Row() == row_;
    s.focusable = true;
    s.selectable = true;
    s.selected = current;
    s.focused = current && grid_->hasFocus();
    s.readOnly = true;
    const int top = grid_->TopRow();
    s.offscreen = row_ < top || row_ >= top + grid_->VisibleRowCount();
    const Column column = ColumnAt(col_);
    if (column.kind == CellKind::kMark) {
      s.checkable = true;
      const core::ComparisonTable* table = grid_->Table();
      s.checked = table && table->Marked(column.side, row_);
      // A row without a file to mark cannot be marked.
      s.disabled = !table || !table->HoldsFile(column.side, row_);
    }
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::TableCellInterface
               ? static_cast<QAccessibleTableCellInterface*>(this)
               : nullptr;
  }

  bool isSelected() const override { return grid_->Col() == col_ && grid_->Row() == row_; }
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  // Worked out on each call, as the index shifts when a column before this one is shown or hidden.
  int columnIndex() const override { return ShownIndex(*grid_, col_); }
  int rowIndex() const override { return row_; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

  int Col() const { return col_; }
  int Row() const { return row_; }

 private:
  int col_;
  int row_;
};

// A column's header: the grid draws none, but a reader names a cell's column by it.
class GridHeader : public GridPart {
 public:
  GridHeader(StringGrid* grid, int col) : GridPart(grid), col_(col) {}

  bool isValid() const override { return grid_ && grid_->ColWidth(col_) > 0; }
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? ColumnName(col_) : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  // The column's width along the grid's top edge.
  QRect rect() const override {
    // Only the horizontal extent is taken from the top row's cell; the height is 0 because no
    // header is painted.
    const CellRect r = grid_->CellRectOf(col_, grid_->TopRow());
    return QRect(grid_->mapToGlobal(QPoint(r.left, 0)), QSize(r.right - r.left, 0));
  }
  QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    return s;
  }

 private:
  int col_;
};

// The table itself, which holds its cells and headers by QAccessible id rather than by pointer. An
// id whose interface has gone looks up as null, and a new object is then made in its place, where
// a kept pointer would dangle.
class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit GridAccessible(StringGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
  // Registered interfaces belong to QAccessible and would outlive the table, so their ids are
  // given back here.
  ~GridAccessible() override {
    ForgetCells();
    for (const auto& [col, id] : headers_) QAccessible::deleteAccessibleInterface(id);
  }

  // The cast holds because the constructor accepts nothing but a StringGrid.
  StringGrid* Grid() const { return static_cast<StringGrid*>(widget()); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    QString shown = QAccessibleWidget::text(t);
    // A name set on the widget wins; this one is used only when there is none.
    if (t == QAccessible::Name && shown.isEmpty()) shown = QStringLiteral("Comparison");
    return shown;
  }

  int childCount() const override { return rowCount() * columnCount(); }
  QAccessibleInterface* child(int index) const override {
    const int cols = columnCount();
    // No shown columns must end here, before the division. With 3 shown columns, index 7 is row 2,
    // column 1.
    if (index < 0 || cols == 0 || index >= childCount()) return nullptr;
    return cellAt(index / cols, index % cols);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Only parts whose parent is this very table have an index in it.
    if (!child || child->parent() != this) return -1;
    const QAccessibleTableCellInterface* cell =
        const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    // Headers pass the parent test but offer no cell interface, so they end here with -1.
    if (!cell) return -1;
    return cell->rowIndex() * columnCount() + cell->columnIndex();
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    int col = 0, row = 0;
    // The point comes in screen coordinates; one that hits no cell gives null.
    if (!Grid()->CellAt(Grid()->mapFromGlobal(QPoint(x, y)), col, row)) return nullptr;
    return Cell(col, row);
  }
  QAccessibleInterface* focusChild() const override {
    if (!Grid()->hasFocus()) return nullptr;
    return Cell(Grid()->Col(), Grid()->Row());
  }

  // The table.
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  // Takes a table column and turns it into a grid column; note that Cell wants the column first.
  // The row is checked there.
  QAccessibleInterface* cellAt(int row, int column) const override {
    const std::vector<int> cols = ShownColumns(*Grid());
    if (column < 0 || column >= static_cast<int>(cols.size())) return nullptr;
    return Cell(cols[static_cast<size_t>(column)], row);
  }
  int columnCount() const override { return static_cast<int>(ShownColumns(*Grid()).size()); }
  int rowCount() const override { return Grid()->RowCount(); }
  QString columnDescription(int column) const override {
    const std::vector<int> cols = ShownColumns(*Grid());
    if (column < 0 || column >= static_cast<int>(cols.size())) return QString();
    return ColumnName(cols[static_cast<size_t>(column)]);
  }
  QString rowDescription(int) const override { return QString(); }
  // Selection is just the current cell, so the count is 0 only when that cell does not exist or
  // its column is hidden.
  int selectedCellCount() const override { return focusOrCurrent() ? 1 : 0; }
  QList<QAccessibleInterface*> selectedCells() const override {
    QAccessibleInterface* current = focusOrCurrent();
    return current ? QList<QAccessibleInterface*>{current} : QList<QAccessibleInterface*>{};
  }
  // Whole rows and columns are never reported as selected, and requests to select them are refused
  // with false.
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return 0; }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override { return {}; }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int) const override { return false; }
  bool selectRow(int) override { return false; }
  bool selectColumn(int) override { return false; }
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  // Drops the cells but keeps the headers, which depend on the column alone. Cell pointers handed
  // out earlier must not be used afterwards.
  void modelChange(QAccessibleTableModelChangeEvent*) override { ForgetCells(); }

  // The header of a table column, made once. Headers are not among the table's children, whose
  // indexes are the cells' (row * columns + column), as assistive technologies count them.
  QAccessibleInterface* Header(int col) const {
    auto found = headers_.find(col);
    if (found != headers_.end()) {
      // An id that no longer leads to an interface falls through, and the new header's id replaces
      // it.
      if (QAccessibleInterface* header = QAccessible::accessibleInterface(found->second)) {
        return header;
      }
    }
    auto* header = new GridHeader(Grid(), col);
    headers_[col] = QAccessible::registerAccessibleInterface(header);
    return header;
  }

 private:
  QAccessibleInterface* focusOrCurrent() const { return Cell(Grid()->Col(), Grid()->Row()); }

  // One interface per cell for as long as the table stands, as assistive technologies expect
  // the same object each time they ask; made only for the cells asked about.
  QAccessibleInterface* Cell(int col, int row) const {
    // Keeps col below kColCount, which the key relies on, and lets no cell be made for a hidden
    // column.
    if (row < 0 || row >= Grid()->RowCount() || col < 0 || col >= StringGrid::kColCount ||
        Grid()->ColWidth(col) == 0) {
      return nullptr;
    }
    // Counts hidden columns too, so a key stays the same when widths change. With 4 columns, row
    // 5, column 2 would give 22. The product is taken in 64 bits so that many rows cannot overflow
    // it.
    const long long key = static_cast<long long>(row) * StringGrid::kColCount + col;
    auto found = cells_.find(key);
    if (found != cells_.end()) {
      if (QAccessibleInterface* cell = QAccessible::accessibleInterface(found->second)) return cell;
    }
    auto* cell = new GridCell(Grid(), col, row);
    // Registering hands the new object to QAccessible; only its id is kept here.
    cells_[key] = QAccessible::registerAccessibleInterface(cell);
    return cell;
  }
  void ForgetCells() {
    for (const auto& [key, id] : cells_) QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
  }

  // Mutable because Qt's query methods are const, yet fill these maps as cells and headers are
  // first asked for.
  mutable std::unordered_map<long long, QAccessible::Id> cells_;
  mutable std::unordered_map<int, QAccessible::Id> headers_;
};

// Defined down here because it needs the complete table class. The parent is the interface the
// factory made for the grid, which the cast relies on; a hidden column gives no header.
QList<QAccessibleInterface*> GridCell::columnHeaderCells() const {
  auto* table = static_cast<GridAccessible*>(parent());
  if (!table || !isValid()) return {};
  return {table->Header(col_)};
}

}  // namespace

// Null for any other kind of object tells QAccessible that this factory does not serve it.
QAccessibleInterface* StringGridAccessibleFactory(const QString&, QObject* object) {
  if (auto* grid = qobject_cast<StringGrid*>(object)) return new GridAccessible(grid);
  return nullptr;
}

}  // namespace dirtwin::app
