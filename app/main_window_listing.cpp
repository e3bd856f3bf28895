// The listings of the main window: one side, both sides at once, and the pair of sides the
// command line or a remembered comparison opens.
#include <memory>
#include <string>

#include "app/listing_progress.h"
#include "app/main_window.h"
#include "platform/system_error.h"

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

std::string MainWindow::ListingGapsText() const {
  std::string text;
  for (Side side : {Side::kSource, Side::kTarget}) {
    const std::error_code error = document_.ListingError(side);
    // No side chosen, a read stopped, or a snapshot whose own box said what is wrong.
    if (!error || document_.Spec(side).empty() || error == std::errc::operation_canceled ||
        !document_.ListingProblem(side).empty()) {
      continue;
    }
    std::string counts;
    if (const size_t names = document_.UnlistedNames(side)) {
      counts = std::to_string(names) + " name(s)";
    }
    if (const size_t folders = document_.UnreadFolders(side)) {
      counts += (counts.empty() ? "" : ", ") + std::to_string(folders) + " folder(s)";
    }
    if (!text.empty()) text += "; ";
    text += side == Side::kSource ? "Source" : "Target";
    // A folder that could not be opened at all lists nothing; one opened was read in part.
    const bool opened = document_.List(side).Folder().has_value();
    text += !counts.empty() ? ": " + counts + " left out"
            : opened        ? " could not be read completely"
                            : " could not be read";
    text += " (" + platform::SystemErrorText(error.value()) + ")";
  }
  return text;
}

}  // namespace dirtwin::app
