#include "tests/picker/qt_test_app.h"

#include <QApplication>
#include <QTimer>

#include "picker/browse_dialog.h"

// Fontconfig keeps a few pattern allocations for the life of the process, out of our reach;
// the leak checker of the sanitizer builds is told to pass over them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace dirtwin::testing {

void EnsureQtApp() {
  if (QApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "picker_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives as long as the test program
}

WhenBrowserOpens::WhenBrowserOpens(std::function<void(picker::BrowseDialog&)> action)
    : action_(std::move(action)), timer_(new QTimer) {
  EnsureQtApp();
  timer_->setInterval(5);
  QObject::connect(timer_, &QTimer::timeout, [this] { Poll(); });
  timer_->start();
}

WhenBrowserOpens::~WhenBrowserOpens() { delete timer_; }

void WhenBrowserOpens::Poll() {
  // Give up after about ten seconds: no browser is coming.
  if (++polls_ > 2000) {
    timer_->stop();
    return;
  }
  auto* dialog = qobject_cast<picker::BrowseDialog*>(QApplication::activeModalWidget());
  if (dialog == nullptr || !dialog->isVisible()) return;
  timer_->stop();
  ran_ = true;
  action_(*dialog);
  if (dialog->isVisible()) {
    left_open_ = true;
    dialog->reject();
  }
}

}  // namespace dirtwin::testing
