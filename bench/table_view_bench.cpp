// The comparison grid against a stock item view over the same document, on the offscreen
// platform (trees made by make_tree):
//   table_view_bench --source DIR --target DIR [--pictures DIR] [--grid-only]
// The view is a QTableView over a read-only QAbstractTableModel of the window's document, with a
// delegate that draws each cell through the window's own cell painter, uniform 37-pixel rows,
// the grid's column widths, font and palette, no headers and no frame. Before the benchmarks it
// prints how many pixels of one page differ between the two pictures; --pictures also saves
// both pictures and their difference. Then: a full page repaint and a thumb step of the view,
// and a mode switch (All -> Different -> All) of each, the view's model reset against the
// window's rebuild. --grid-only makes no view and runs the grid's benchmarks alone.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/comparison_cells.h"
#include "app/file_text.h"
#include "app/grid_columns.h"
#include "app/main_window.h"
#include "app/string_grid.h"
#include "core/comparison_document.h"
#include "core/comparison_table.h"
#include "core/file_entry.h"

namespace {

using dirtwin::app::StringGrid;
using dirtwin::core::ComparisonDocument;

std::string source_dir = "/tmp/dirtwin-bench/src-100000";
std::string target_dir = "/tmp/dirtwin-bench/dst-100000";
std::string pictures_dir;
// Without the view: the grid's runs only, for the peak memory of the same process less the view.
bool grid_only = false;

// The grid's line colour, which the view takes from its style; stock keeps the style's own.
class GridLineStyle final : public QProxyStyle {
 public:
  bool stock = false;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    if (hint == SH_Table_GridLineColor && !stock) return static_cast<int>(qRgb(192, 192, 192));
    return QProxyStyle::styleHint(hint, option, widget, answer);
  }
};

// The document's table as four read-only columns; a rebuild of the rows is a model reset.
class ComparisonModel final : public QAbstractTableModel, public dirtwin::core::DocumentListener {
 public:
  explicit ComparisonModel(const ComparisonDocument& document) : document_(document) {}

  // Only while live does the model follow the document (the grid's own runs leave it out).
  void SetLive(bool live) {
    live_ = live;
    if (live_) RowsReset();
  }

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : document_.Table().RowCount();
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : StringGrid::kColCount;
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const dirtwin::app::Column column = dirtwin::app::ColumnAt(index.column());
    if (column.kind == dirtwin::app::CellKind::kMark) return {};
    const dirtwin::core::FileEntry* file = document_.Table().File(column.side, index.row());
    if (!file) return {};
    return dirtwin::app::FromBytes(file->name()) + QLatin1Char('\n') +
           dirtwin::app::FromBytes(dirtwin::core::DetailLine(*file));
  }

  void RowsReset() override {
    if (!live_) return;
    // The notice comes after the rebuild; nothing asks the model between the two calls.
    beginResetModel();
    endResetModel();
  }
  void Swapped() override {
    if (live_) emit dataChanged(index(0, 0), index(rowCount({}) - 1, StringGrid::kColCount - 1));
  }

 private:
  const ComparisonDocument& document_;
  bool live_ = false;
};

// Draws a cell as the grid does: its ground, the cell painter's picture, the dotted rectangle
// of the current cell while the view is active, its highlight while it is not.
class CellDelegate final : public QStyledItemDelegate {
 public:
  CellDelegate(const ComparisonDocument& document, QTableView& view)
      : QStyledItemDelegate(&view), view_(view), cells_(document, view) {}

  // Cells painted, for the benchmarks.
  mutable long painted_cells = 0;

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const QRect area = option.rect;
    // A column of width 0 is never painted; its section holds only its line.
    if (area.width() <= 0) return;
    ++painted_cells;
    const bool current = index == view_.currentIndex();
    const bool active = view_.window()->focusWidget() == &view_;
    const QPalette& palette = view_.palette();
    p->save();
    p->setClipRect(area);
    p->setFont(view_.font());
    QColor brush = palette.color(QPalette::Base);
    QColor text = palette.color(QPalette::Text);
    if (current && !active) {
      brush = palette.color(QPalette::Highlight);
      text = palette.color(QPalette::HighlightedText);
    }
    p->setBrush(brush);
    p->setPen(text);
    p->fillRect(area, brush);
    p->setClipping(false);
    const dirtwin::app::CellRect rect{area.left(), area.top(), area.left() + area.width(),
                                      area.top() + area.height()};
    cells_.DrawCell(*p, index.column(), index.row(), rect);
    p->restore();
    if (current && active) {
      p->save();
      QPen dotted(palette.color(QPalette::Text));
      dotted.setDashPattern({1, 1});
      p->setPen(dotted);
      p->setBrush(Qt::NoBrush);
      p->drawRect(area.adjusted(0, 0, -1, -1));
      p->restore();
    }
  }

 private:
  QTableView& view_;
  mutable dirtwin::app::ComparisonCells cells_;
};

// One window with both sides listed, shared by every benchmark (listing is not measured here);
// gone before the application is.
std::unique_ptr<dirtwin::app::MainWindow> window;

dirtwin::app::MainWindow& Window() {
  if (!window) {
    window = std::make_unique<dirtwin::app::MainWindow>();
    window->show();
    QApplication::processEvents();
    window->OpenSides(source_dir + "/*.*", target_dir + "/*.*");
    QApplication::processEvents();
  }
  return *window;
}

StringGrid* Grid() { return Window().findChild<StringGrid*>(QStringLiteral("StringGrid1")); }

// In-use heap, with the chunks malloc maps on their own (large arrays).
double HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

// The view and its model, built once over the window's document, the grid's size and looks.
// The view goes first, then what it uses.
struct TableView {
  ~TableView() {
    view.reset();
    if (window) window->Document().RemoveListener(model.get());
  }
  std::unique_ptr<GridLineStyle> style;
  std::unique_ptr<ComparisonModel> model;
  // The view's window, as the grid is a child of the main window.
  std::unique_ptr<QWidget> host;
  std::unique_ptr<QTableView> view;
  double heap_bytes = 0;  // the heap the view and its model took, with its first paint
};
std::unique_ptr<TableView> table_view;

void LayOutLikeGrid(QTableView& view, const StringGrid& grid) {
  for (int col = 0; col < StringGrid::kColCount; ++col) {
    view.horizontalHeader()->resizeSection(col, grid.ColWidth(col) + StringGrid::kLineWidth);
  }
}

TableView& View() {
  if (!table_view) {
    StringGrid* grid = Grid();
    malloc_trim(0);
    const double before = HeapBytes();
    table_view = std::make_unique<TableView>();
    TableView& t = *table_view;
    t.model = std::make_unique<ComparisonModel>(Window().Document());
    Window().Document().AddListener(t.model.get());
    t.style = std::make_unique<GridLineStyle>();
    t.host = std::make_unique<QWidget>();
    t.view = std::make_unique<QTableView>(t.host.get());
    QTableView& v = *t.view;
    v.setStyle(t.style.get());
    v.setFont(grid->font());
    v.setPalette(grid->palette());
    v.setFrameShape(QFrame::NoFrame);
    v.horizontalHeader()->hide();
    v.verticalHeader()->hide();
    v.verticalHeader()->setMinimumSectionSize(1);
    v.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    v.verticalHeader()->setDefaultSectionSize(StringGrid::kRowHeight + StringGrid::kLineWidth);
    v.horizontalHeader()->setMinimumSectionSize(1);
    v.horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    v.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    v.setSelectionMode(QAbstractItemView::NoSelection);
    v.setEditTriggers(QAbstractItemView::NoEditTriggers);
    v.setWordWrap(false);
    v.setShowGrid(true);
    v.setItemDelegate(new CellDelegate(Window().Document(), v));
    v.setModel(t.model.get());
    t.model->SetLive(true);
    LayOutLikeGrid(v, *grid);
    v.resize(grid->size());
    t.host->resize(grid->size());
    t.host->show();
    v.setFocus();
    v.setCurrentIndex(t.model->index(0, 0));
    QApplication::processEvents();
    v.viewport()->repaint();
    t.heap_bytes = HeapBytes() - before;
    t.model->SetLive(false);
  }
  return *table_view;
}

QImage Rgb(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_RGB32); }

// The pixels that differ in the area both pictures cover; the difference in red on grey.
long DifferingPixels(const QImage& a, const QImage& b, QImage* difference) {
  const int w = std::min(a.width(), b.width());
  const int h = std::min(a.height(), b.height());
  if (difference) *difference = QImage(w, h, QImage::Format_RGB32);
  long differing = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool same = a.pixel(x, y) == b.pixel(x, y);
      differing += !same;
      if (difference) {
        const int grey = qGray(a.pixel(x, y)) / 2 + 96;
        difference->setPixel(x, y, same ? qRgb(grey, grey, grey) : qRgb(255, 0, 0));
      }
    }
  }
  return differing;
}

// One page of each at the same top row and current cell, the grid's picture less its bar
// against the view's viewport; focus on both or on neither.
void ComparePage(const char* name, int top, int row, int col, bool focused) {
  auto& form = Window();
  StringGrid* grid = Grid();
  QTableView& view = *View().view;
  // Live again, the model resets: the view catches up with any rebuild it sat out.
  View().model->SetLive(true);
  LayOutLikeGrid(view, *grid);
  grid->SetTopRow(top);
  grid->SetRow(row);
  grid->SetCol(col);
  view.verticalScrollBar()->setValue(grid->TopRow());
  view.setCurrentIndex(View().model->index(grid->Row(), grid->Col()));
  if (focused) {
    grid->setFocus();
    view.setFocus();
  } else {
    // Another control of each window takes the focus.
    form.findChild<QRadioButton*>(QStringLiteral("AllFiles"))->setFocus();
    view.clearFocus();
  }
  QApplication::processEvents();
  const QImage grid_picture = Rgb(grid->grab(QRect(0, 0, grid->ClientWidth(), grid->height())));
  const QImage view_picture = Rgb(view.viewport()->grab());
  QImage difference;
  const long differing = DifferingPixels(grid_picture, view_picture, &difference);
  std::printf(
      "pixels %-22s grid %dx%d view viewport %dx%d top row %d (view %d) current (%d,%d): %ld "
      "differ\n",
      name, grid_picture.width(), grid_picture.height(), view_picture.width(),
      view_picture.height(), grid->TopRow(), view.rowAt(0), grid->Row(), grid->Col(), differing);
  if (!pictures_dir.empty()) {
    const QString stem = QString::fromStdString(pictures_dir + "/") + QLatin1String(name);
    grid_picture.save(stem + QLatin1String("-grid.png"));
    view_picture.save(stem + QLatin1String("-view.png"));
    difference.save(stem + QLatin1String("-difference.png"));
  }
  View().model->SetLive(false);
}

void ComparePages() {
  const int rows = Window().Table().RowCount();
  const int middle = rows / 2;
  // Marks on the middle page, so that its check marks are compared too.
  for (int row = middle + 1; row < middle + 6; row += 2) Window().Document().ToggleMark(row);
  ComparePage("top-focused", 0, 0, 0, true);
  ComparePage("middle-focused", middle, middle + 3, 1, true);
  ComparePage("middle-unfocused", middle, middle + 3, 3, false);
  ComparePage("end-focused", rows, rows - 1, 3, true);
  View().style->stock = true;
  ComparePage("middle-stock-lines", middle, middle + 3, 1, true);
  View().style->stock = false;
  Window().Document().UnmarkAll();
  Grid()->setFocus();
  View().view->setFocus();
  std::printf("view heap with its first paint: %.1f MiB (%.1f bytes a row)\n",
              View().heap_bytes / 1048576.0, View().heap_bytes / rows);
}

// The cells and the bar at once, as the grid's repaint paints its bar with its cells: the view's
// own repaint leaves its viewport out unless that is dirty already.
void RepaintView(QTableView& view) {
  view.viewport()->update();
  view.repaint();
}

void BM_ViewPageRepaint(benchmark::State& state) {
  QTableView& view = *View().view;
  view.verticalScrollBar()->setValue(Grid()->RowCount() / 2);
  auto* delegate = static_cast<CellDelegate*>(view.itemDelegate());
  const long before = delegate->painted_cells;
  for (auto _ : state) RepaintView(view);
  state.counters["top_row"] = view.rowAt(0);
  state.counters["cells_per_paint"] = static_cast<double>(delegate->painted_cells - before) /
                                      static_cast<double>(state.iterations());
}

void BM_GridPageRepaint(benchmark::State& state) {
  StringGrid* grid = Grid();
  grid->SetTopRow(grid->RowCount() / 2);
  const long before = grid->PaintedCells();
  for (auto _ : state) grid->repaint();
  state.counters["top_row"] = grid->TopRow();
  state.counters["cells_per_paint"] =
      static_cast<double>(grid->PaintedCells() - before) / static_cast<double>(state.iterations());
}

// One step of the dragged thumb: the view moves a row and paints what it shows.
void BM_ViewThumbStep(benchmark::State& state) {
  QTableView& view = *View().view;
  QScrollBar* bar = view.verticalScrollBar();
  bar->setSliderDown(true);
  int position = 0;
  for (auto _ : state) {
    position = (position + 1) % (bar->maximum() + 1);
    bar->setSliderPosition(position);
    RepaintView(view);
  }
  bar->setSliderDown(false);
  state.counters["top_row"] = view.rowAt(0);
}

void BM_GridThumbStep(benchmark::State& state) {
  StringGrid* grid = Grid();
  QScrollBar* bar = grid->VerticalScrollBar();
  bar->setSliderDown(true);
  int position = 0;
  for (auto _ : state) {
    position = (position + 1) % (bar->maximum() + 1);
    bar->setSliderPosition(position);
    grid->repaint();
  }
  bar->setSliderDown(false);
  state.counters["top_row"] = grid->TopRow();
}

// All -> Different -> All through the mode buttons: two rebuilds, the grid's re-layout and
// repaint after each.
void BM_GridModeSwitch(benchmark::State& state) {
  auto& form = Window();
  StringGrid* grid = Grid();
  auto* all = form.findChild<QRadioButton*>(QStringLiteral("AllFiles"));
  auto* different = form.findChild<QRadioButton*>(QStringLiteral("DifferentFiles"));
  int different_rows = 0;
  for (auto _ : state) {
    different->setChecked(true);
    grid->repaint();
    different_rows = grid->RowCount();
    all->setChecked(true);
    grid->repaint();
  }
  state.counters["rows"] = grid->RowCount();
  state.counters["different_rows"] = different_rows;
}

// The same two rebuilds with the view following through model resets, its current cell put
// at (0, 0) as the window does, and its repaint after each.
void BM_ViewModeSwitch(benchmark::State& state) {
  ComparisonDocument& document = Window().Document();
  TableView& t = View();
  QTableView& view = *t.view;
  t.model->SetLive(true);
  auto show_matched = [&] {
    view.setCurrentIndex(t.model->index(0, 0));
    view.scrollToTop();
    RepaintView(view);
  };
  int different_rows = 0;
  for (auto _ : state) {
    document.SetMode(dirtwin::core::MatchMode::kDifferentFiles);
    show_matched();
    different_rows = t.model->rowCount({});
    document.SetMode(dirtwin::core::MatchMode::kAllFiles);
    show_matched();
  }
  t.model->SetLive(false);
  state.counters["rows"] = t.model->rowCount({});
  state.counters["different_rows"] = different_rows;
}

BENCHMARK(BM_GridPageRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewPageRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridThumbStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewThumbStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridModeSwitch)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ViewModeSwitch)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--source") == 0) source_dir = argv[i + 1];
    if (std::strcmp(argv[i], "--target") == 0) target_dir = argv[i + 1];
    if (std::strcmp(argv[i], "--pictures") == 0) pictures_dir = argv[i + 1];
  }
  for (int i = 1; i < argc; ++i) grid_only = grid_only || std::strcmp(argv[i], "--grid-only") == 0;
  QApplication application(argc, argv);
  std::setlocale(LC_ALL, "");
  benchmark::Initialize(&argc, argv);
  if (grid_only) {
    Window();
    benchmark::RunSpecifiedBenchmarks("BM_Grid");
  } else {
    ComparePages();
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
  }
  table_view.reset();
  window.reset();
  return 0;
}
