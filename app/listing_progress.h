// The waits of a long listing, during which the window goes on painting and takes no input:
// the reading of the sides, with the names read so far in each side's count panel, and the
// comparison of contents, with its bytes and pairs in the gauge and the status bar, which Esc
// cancels.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>

#include "core/comparison_document.h"
#include "core/content_comparison.h"

class QAbstractButton;

namespace dirtwin::app {

class Gauge;
class Panel;

class ListingProgress final {
 public:
  // Shows progress in the controls given; closing is the window's flag that it closes, which
  // ends any wait.
  ListingProgress(Panel& source_files, Panel& target_files, Gauge& gauge, Panel& status,
                  QAbstractButton& cancel, const bool& closing);

  // Waits until reading is done or the window closes. A reading quicker than quiet_time shows
  // nothing of its wait; a longer one shows the wait cursor and "Reading... N" for each side.
  void WaitForReading(const core::ComparisonDocument::Reading& reading,
                      std::initializer_list<core::Side> sides,
                      std::chrono::milliseconds quiet_time);
  // Has the document compare the contents of its pairs, reading them off this thread; a
  // comparison longer than a moment shows its progress and the cancel button, and the button,
  // Esc or closing the window cancels it.
  void CompareContents(core::ComparisonDocument& document);

 private:
  // Runs the reading on another thread and waits for its verdicts, showing its progress.
  core::ContentVerdicts WaitForContents(const std::function<core::ContentVerdicts()>& read,
                                        core::ContentProgress& progress);

  Panel& source_files_;
  Panel& target_files_;
  Gauge& gauge_;
  Panel& status_;
  QAbstractButton& cancel_;
  const bool& closing_;
};

}  // namespace dirtwin::app
