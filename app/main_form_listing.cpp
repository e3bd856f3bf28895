// The listings of the main window: the calling protocol of a side, both sides at once, and
// the wait of a long listing, during which the window stays painted and shows its progress.
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <string>

#include "app/input_hold.h"
#include "app/main_form.h"
#include "app/panel.h"
#include "app/string_grid.h"

namespace dirtwin::app {
namespace {

std::string ReadingCaption(size_t names_read) { return "Reading... " + std::to_string(names_read); }

}  // namespace

void MainWindow::ListSide(Side side) { ListSides({side}); }

void MainWindow::ListBothSides() { ListSides({Side::kSource, Side::kTarget}); }

void MainWindow::OpenSides(std::string_view source_spec, std::string_view target_spec) {
  SetSideSpec(Side::kSource, source_spec);
  SetSideSpec(Side::kTarget, target_spec);
  ListBothSides();
}

void MainWindow::ListSides(std::initializer_list<Side> sides) {
  // A window that was closed lists nothing more.
  if (closing_) return;
  // The lists and the table stay as they are until the reads are taken in: the grid of before
  // goes on painting meanwhile.
  std::unique_ptr<core::ComparisonDocument::Reading> reading = document_.StartReading(sides);
  // A quick listing shows nothing of its wait.
  if (!reading->WaitUntil(std::chrono::steady_clock::now() + quiet_listing_time_)) {
    // The window goes on painting (the panels, the captions, the grid of before) with the wait
    // cursor, and each side's count panel shows the names read so far.
    InputHold hold;
    QEventLoop loop;
    QTimer tick;
    auto show_progress = [&] {
      for (Side side : sides) {
        Panel* files = side == Side::kSource ? SourceFiles : TargetFiles;
        files->SetCaption(ReadingCaption(reading->NamesRead(side)));
      }
      if (reading->Done() || closing_) loop.quit();
    };
    QObject::connect(&tick, &QTimer::timeout, &loop, show_progress);
    tick.start(50);
    show_progress();
    loop.exec();
  }
  // Closing the window stops the reads; what they read is left unused.
  if (closing_) {
    reading->Cancel();
    document_.FinishReading(*reading);
    return;
  }
  TakeListing(*reading);
}

}  // namespace dirtwin::app
