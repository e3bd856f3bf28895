// The listings of the main window: the calling protocol of a side, both sides at once, and
// the wait of a long listing, during which the window stays painted and shows its progress.
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/panel.h"
#include "app/string_grid.h"
#include "platform/dir_search.h"

namespace dirtwin::app {
namespace {

// Holds off the user's input for as long as it lives, so every command still sees a finished
// listing; painting, resizing and closing the window go on.
class InputHold : public QObject {
 public:
  InputHold() {
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~InputHold() override {
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
  }
  InputHold(const InputHold&) = delete;
  InputHold& operator=(const InputHold&) = delete;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ShortcutOverride:
        // Taken by the focus widget, so no shortcut fires; the key press itself is eaten next.
        event->accept();
        return true;
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::InputMethod:
        return true;
      default:
        return false;
    }
  }
};

// One side being read on a thread of its own.
struct SideRead {
  Side side;
  std::string spec;
  std::unique_ptr<platform::SearchControl> control;
  std::future<core::Listing> listing;

  bool Done() const {
    return listing.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
};

std::string ReadingCaption(size_t names_read) { return "Reading... " + std::to_string(names_read); }

}  // namespace

void TMainForm::ListSide(Side side) {
  ReadAhead({{side, SideSpec(side)}});
  ListReadSide(side);
}

void TMainForm::ListBothSides() {
  // Both read at once; nothing is shown between the two listings, so the first one's Match
  // is left out.
  ReadAhead({{Side::kSource, SideSpec(Side::kSource)}, {Side::kTarget, SideSpec(Side::kTarget)}});
  match_deferred_ = true;
  ListReadSide(Side::kSource);
  match_deferred_ = false;
  ListReadSide(Side::kTarget);
}

void TMainForm::OpenSides(std::string_view source_spec, std::string_view target_spec) {
  SetSideSpec(Side::kSource, source_spec);
  SetSideSpec(Side::kTarget, target_spec);
  ListBothSides();
}

void TMainForm::ListReadSide(Side side) {
  // A window that was closed during the read lists nothing more.
  if (closing_) return;
  comparison_.ClearSide(side);
  SetActiveList(side);
  // A copy: the caption must not change under the listing that reads it.
  const std::string spec = SideSpec(side);
  LoadDir(spec);
}

void TMainForm::LoadDir(std::string_view spec) {
  if (active_side_) {
    std::optional<ListingRead>& ahead = ReadAheadOf(*active_side_);
    if (!ahead || ahead->spec != spec) {
      StringGrid1->TableChanged();  // its table may have been cleared with the list
      ReadAhead({{*active_side_, std::string(spec)}});
    }
    core::Listing listing = std::move(ReadAheadOf(*active_side_)->listing);
    ReadAheadOf(*active_side_).reset();
    if (closing_) return;
    // The window lists silently: a side that cannot be read shows what could be read of it.
    listing_errors_[*active_side_ == Side::kTarget] =
        comparison_.AddListing(*active_side_, std::move(listing));
  }
  if (!match_deferred_) Match();
}

void TMainForm::ReadAhead(std::initializer_list<std::pair<Side, std::string>> sides) {
  std::vector<SideRead> reads;
  for (const auto& [side, spec] : sides) {
    SideRead& read = reads.emplace_back();
    read.side = side;
    read.spec = spec;
    read.control = std::make_unique<platform::SearchControl>();
    read.listing = std::async(std::launch::async, [spec = read.spec, control = read.control.get()] {
      return core::ReadListing(spec, control);
    });
  }
  auto all_done = [&] {
    for (const SideRead& read : reads) {
      if (!read.Done()) return false;
    }
    return true;
  };
  // A quick listing shows nothing of its wait.
  const auto quiet_until = std::chrono::steady_clock::now() + quiet_listing_time_;
  for (SideRead& read : reads) read.listing.wait_until(quiet_until);

  if (!all_done() && !closing_) {
    // The window goes on painting (the panels, the captions, the grid of before) with the wait
    // cursor, and each side's count panel shows the names read so far.
    InputHold hold;
    QEventLoop loop;
    QTimer tick;
    auto show_progress = [&] {
      for (const SideRead& read : reads) {
        Panel* files = read.side == Side::kSource ? SourceFiles : TargetFiles;
        files->SetCaption(ReadingCaption(read.control->names_read.load()));
      }
      if (all_done() || closing_) loop.quit();
    };
    QObject::connect(&tick, &QTimer::timeout, &loop, show_progress);
    tick.start(50);
    show_progress();
    loop.exec();
  }
  // Closing the window stops the reads; what they read is left unused.
  if (closing_) {
    for (SideRead& read : reads) read.control->cancel = true;
  }
  for (SideRead& read : reads) {
    ReadAheadOf(read.side) = ListingRead{std::move(read.spec), read.listing.get()};
  }
}

}  // namespace dirtwin::app
