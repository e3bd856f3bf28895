// The window over a large comparison (trees made by make_tree), on the offscreen platform:
//   grid_bench --source DIR --target DIR
// The rebuild plus the first paint against the rebuild alone, a full page repaint, a thumb
// step, and the bytes a table row costs beyond its entry texts.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollBar>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "app/string_grid.h"

namespace {

std::string source_dir = "/tmp/dirtwin-bench/src-100000";
std::string target_dir = "/tmp/dirtwin-bench/dst-100000";

using Clock = std::chrono::steady_clock;

// One window with both sides listed, shared by every benchmark (listing is not measured here).
// Made on first use and ended before the application, which its widgets need to outlive.
std::unique_ptr<dirtwin::app::MainWindow> shared_window;

dirtwin::app::MainWindow& Window() {
  if (!shared_window) {
    shared_window = std::make_unique<dirtwin::app::MainWindow>();
    shared_window->show();
    QApplication::processEvents();
    shared_window->OpenSides(source_dir + "/*.*", target_dir + "/*.*");
    QApplication::processEvents();
  }
  return *shared_window;
}

// The window's comparison grid, found by its object name.
dirtwin::app::StringGrid* Grid() {
  return Window().findChild<dirtwin::app::StringGrid*>(QStringLiteral("StringGrid1"));
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Match with the grid's re-layout and the window's first paint, timed against the rebuild of
// the table alone in the same iterations.
void BM_MatchAndFirstPaint(benchmark::State& state) {
  auto& form = Window();
  double alone = 0, with_paint = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    form.Document().SetMode(form.Document().Mode());
    auto t1 = Clock::now();
    form.Match();
    form.repaint();
    auto t2 = Clock::now();
    alone += Seconds(t1 - t0);
    with_paint += Seconds(t2 - t1);
    state.SetIterationTime(Seconds(t2 - t1));
  }
  state.counters["rows"] = form.Table().RowCount();
  state.counters["rebuild_alone_ms"] = alone * 1e3 / static_cast<double>(state.iterations());
  state.counters["ratio"] = with_paint / alone;
}

void BM_PageRepaint(benchmark::State& state) {
  dirtwin::app::StringGrid* grid = Grid();
  grid->SetTopRow(grid->RowCount() / 2);
  const long before = grid->PaintedCells();
  for (auto _ : state) grid->repaint();
  state.counters["cells_per_paint"] =
      static_cast<double>(grid->PaintedCells() - before) / static_cast<double>(state.iterations());
}

// The same repaint with the grid's accessible table made and the visible page's cells asked for,
// as a screen reader reading the comparison does.
void BM_PageRepaintAccessible(benchmark::State& state) {
  dirtwin::app::StringGrid* grid = Grid();
  grid->SetTopRow(grid->RowCount() / 2);
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid);
  int cells = 0;
  for (int row = grid->TopRow(); row < grid->TopRow() + grid->VisibleRowCount(); ++row) {
    for (int col = 0; col < table->tableInterface()->columnCount(); ++col) {
      cells += table->tableInterface()->cellAt(row, col) != nullptr;
    }
  }
  const long before = grid->PaintedCells();
  for (auto _ : state) grid->repaint();
  state.counters["cells_per_paint"] =
      static_cast<double>(grid->PaintedCells() - before) / static_cast<double>(state.iterations());
  state.counters["accessible_cells"] = cells;
}

// One step of the dragged thumb: the view moves a row and the grid paints what it shows.
void BM_ThumbStep(benchmark::State& state) {
  dirtwin::app::StringGrid* grid = Grid();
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

// Heap and table bytes a row costs; its file cells point at the entries' texts, so there are
// no copies of texts to leave out of the count.
void BM_BytesPerRow(benchmark::State& state) {
  auto& form = Window();
  double per_row = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    form.Match();
    const size_t after = mallinfo2().uordblks;
    per_row = (static_cast<double>(after) - static_cast<double>(before)) / form.Table().RowCount();
  }
  // The table keeps its rows' storage across rebuilds, so the heap growth of a rebuild is what
  // the cells add; the rows themselves are the table's footprint.
  const auto& table = form.Table();
  const double rows_bytes = static_cast<double>(table.FootprintBytes()) / table.RowCount();
  state.counters["table_bytes_per_row"] = rows_bytes;
  state.counters["other_heap_per_row"] = per_row;
  state.counters["beyond_texts_per_row"] = rows_bytes + per_row;
  state.counters["grid_bytes_total"] = sizeof(dirtwin::app::StringGrid);
}

BENCHMARK(BM_MatchAndFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PageRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageRepaintAccessible)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ThumbStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BytesPerRow)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--source") == 0) source_dir = argv[i + 1];
    if (std::strcmp(argv[i], "--target") == 0) target_dir = argv[i + 1];
  }
  QApplication application(argc, argv);
  std::setlocale(LC_ALL, "");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  shared_window.reset();
  return 0;
}
