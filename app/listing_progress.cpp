#include "app/listing_progress.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <future>
#include <string>

#include "app/gauge.h"
#include "app/input_hold.h"
#include "app/panel.h"

namespace dirtwin::app {
namespace {

std::string ReadingCaption(size_t names_read) { return "Reading... " + std::to_string(names_read); }

// How often a wait shows its progress, and how often a content comparison looks for its end.
constexpr std::chrono::milliseconds kProgressTick{50};
constexpr std::chrono::milliseconds kEndTick{5};

}  // namespace

ListingProgress::ListingProgress(Panel& source_files, Panel& target_files, Gauge& gauge,
                                 Panel& status, QAbstractButton& cancel, const bool& closing)
    : source_files_(source_files),
      target_files_(target_files),
      gauge_(gauge),
      status_(status),
      cancel_(cancel),
      closing_(closing) {}

void ListingProgress::WaitForReading(const core::ComparisonDocument::Reading& reading,
                                     std::initializer_list<core::Side> sides,
                                     std::chrono::milliseconds quiet_time) {
  if (reading.WaitUntil(std::chrono::steady_clock::now() + quiet_time)) return;
  // The window goes on painting (the panels, the captions, the grid of before) with the wait
  // cursor, and each side's count panel shows the names read so far.
  InputHold hold;
  QEventLoop loop;
  QTimer tick;
  auto show_progress = [&] {
    for (core::Side side : sides) {
      Panel& files = side == core::Side::kSource ? source_files_ : target_files_;
      files.SetCaption(ReadingCaption(reading.NamesRead(side)));
    }
    if (reading.Done() || closing_) loop.quit();
  };
  QObject::connect(&tick, &QTimer::timeout, &loop, show_progress);
  tick.start(kProgressTick);
  show_progress();
  loop.exec();
}

void ListingProgress::CompareContents(core::ComparisonDocument& document) {
  core::ContentProgress progress;
  document.CompareContents(progress, [&](const std::function<core::ContentVerdicts()>& read) {
    return WaitForContents(read, progress);
  });
}

core::ContentVerdicts ListingProgress::WaitForContents(
    const std::function<core::ContentVerdicts()>& read, core::ContentProgress& progress) {
  // Read off this thread; the window goes on painting the rows of before, shows the bytes and
  // pairs in the gauge and the status bar, takes no input but Esc, which cancels.
  std::future<core::ContentVerdicts> reading = std::async(std::launch::async, read);
  if (reading.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    // Input is held off while contents are compared, but for Esc, which cancels.
    InputHold hold(Qt::BusyCursor, [&progress] { progress.cancel = true; });
    hold.LetClicksThrough(&cancel_);
    const QMetaObject::Connection cancelling = QObject::connect(
        &cancel_, &QAbstractButton::clicked, [&progress] { progress.cancel = true; });
    cancel_.setVisible(true);
    QEventLoop loop;
    QTimer tick;
    gauge_.SetMaxValue(1000);
    gauge_.setVisible(true);
    auto show_progress = [&] {
      const uint64_t total = progress.bytes_total.load();
      const uint64_t done = progress.bytes_done.load();
      gauge_.SetProgress(total ? static_cast<int64_t>(done * 1000 / total) : 0);
      status_.SetCaption("Comparing contents: " + std::to_string(progress.pairs_done.load()) +
                         " of " + std::to_string(progress.pairs_total.load()) + " pairs, " +
                         std::to_string(done >> 20) + " of " + std::to_string(total >> 20) +
                         " MiB (Esc cancels)");
    };
    // The end is looked for often, so the verdicts show as soon as they are there; the
    // progress is shown less often.
    auto shown = std::chrono::steady_clock::now();
    auto check = [&] {
      if (reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready || closing_) {
        loop.quit();
      } else if (std::chrono::steady_clock::now() - shown >= kProgressTick) {
        shown = std::chrono::steady_clock::now();
        show_progress();
      }
    };
    QObject::connect(&tick, &QTimer::timeout, &loop, check);
    tick.start(kEndTick);
    show_progress();
    loop.exec();
    if (closing_) progress.cancel = true;
    QObject::disconnect(cancelling);
    cancel_.setVisible(false);
    gauge_.setVisible(false);
    gauge_.SetProgress(0);
  }
  return reading.get();
}

}  // namespace dirtwin::app
