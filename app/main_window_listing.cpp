// The listings of the main window: one side, both sides at once, and the pair of sides the
// command line or a remembered comparison opens.
#include <memory>

#include "app/listing_progress.h"
#include "app/main_window.h"

namespace dirtwin::app {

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
  listing_progress_->WaitForReading(*reading, sides, quiet_listing_time_);
  // Closing the window stops the reads; what they read is left unused.
  if (closing_) {
    reading->Cancel();
    document_.FinishReading(*reading);
    return;
  }
  TakeListing(*reading);
}

}  // namespace dirtwin::app
