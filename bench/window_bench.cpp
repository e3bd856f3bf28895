// The window over two large directories, as the program starts it from the command line:
//   window_bench SOURCE_DIR TARGET_DIR [--relist N] [--content] [--recursive]
// Prints the seconds from the start of main to the first paint of the listed grid (with
// --content, compared by content, its verdicts in; with --recursive, the subfolders included),
// then (with --relist) the median of N relistings of both sides, as after a command, each with
// its paint.
// Run it under /usr/bin/time for the peak memory, on the offscreen platform.
#include <QApplication>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/string_grid.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point start = Clock::now();
  if (argc < 3) {
    std::fprintf(
        stderr,
        "usage: window_bench SOURCE_DIR TARGET_DIR [--relist N] [--content] [--recursive]\n");
    return 2;
  }
  const std::string source = std::string(argv[1]) + "/*.*";
  const std::string target = std::string(argv[2]) + "/*.*";
  int relists = 0;
  bool content = false;
  bool recursive = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--relist") == 0 && i + 1 < argc) relists = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--content") == 0) content = true;
    if (std::strcmp(argv[i], "--recursive") == 0) recursive = true;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  dirtwin::app::MainWindow form;
  auto* grid = form.findChild<dirtwin::app::StringGrid*>(QStringLiteral("StringGrid1"));
  form.show();
  if (content || recursive) {
    dirtwin::core::ComparisonRule rule;
    if (content) rule.by = dirtwin::core::CompareBy::kContent;
    rule.recursive = recursive;
    form.UseSessionRule(rule);
  }
  // Listed once the loop runs, as the program does with its two sides.
  bool listed = false;
  QMetaObject::invokeMethod(
      &form,
      [&] {
        form.OpenSides(source, target);
        listed = true;
      },
      Qt::QueuedConnection);
  // The grid is painted once its listed rows have been drawn.
  QTimer poll;
  long painted_before = -1;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!listed) return;
    if (painted_before < 0) {
      painted_before = grid->PaintedCells();
      grid->repaint();
    }
    // exit, not quit: quit closes the window, which then lists nothing more.
    if (grid->PaintedCells() > painted_before) QCoreApplication::exit(0);
  });
  poll.start(1);
  application.exec();
  std::printf("launch to painted grid: %.3f s (%d rows)\n", Seconds(Clock::now() - start),
              form.Table().RowCount());
  std::vector<double> times;
  for (int i = 0; i < relists; ++i) {
    const Clock::time_point t = Clock::now();
    form.ListBothSides();
    grid->repaint();
    times.push_back(Seconds(Clock::now() - t));
  }
  if (!times.empty()) {
    std::sort(times.begin(), times.end());
    std::printf("relisting both sides, median of %d: %.3f s\n", relists, times[times.size() / 2]);
  }
  return 0;
}
