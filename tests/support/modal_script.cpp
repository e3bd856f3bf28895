/*
 * Answers modal dialogs from a timer, which goes on firing in a dialog's own event loop while the
 * code that opened it is blocked. Poll compares the active modal widget with the last one it saw:
 * a new one uses up the next step, an unchanged one only counts ticks until it is given up.
 */
#include "tests/support/modal_script.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace dirtwin::testing {

namespace {
constexpr int kPollMs = 5;
// 10000 / 5 = 2000 ticks, about ten seconds on one dialog.
constexpr int kGiveUpTicks = 10000 / kPollMs;
}  // namespace

ModalScript::ModalScript(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start(kPollMs);
}

ModalScript::~ModalScript() { timer_.stop(); }

void ModalScript::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != current_) {
    current_ = modal;
    ticks_on_current_ = 0;
    if (!modal) return;
    seen_.push_back(modal->objectName().toStdString());
    if (steps_.empty()) {
      ADD_FAILURE() << "unexpected dialog " << seen_.back();
      if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      return;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    // Turns null if the step destroys the dialog, so the check afterwards never touches a dead
    // widget.
    const QPointer<QWidget> guard(modal);
    step(modal);
    // A step that closed its dialog frees the next showing of the same dialog for a new step.
    if (!guard || !guard->isVisible()) current_ = nullptr;
    return;
  }
  if (modal && ++ticks_on_current_ > kGiveUpTicks) {
    ADD_FAILURE() << "dialog " << modal->objectName().toStdString() << " left open";
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  }
}

}  // namespace dirtwin::testing
