#include "tests/support/modal_script.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>

namespace dirtwin::testing {

// Told of every modal window the application shows, by the show itself: no polling, so no
// dialog is missed however briefly it shows, and none is answered late on a busy machine.
class ModalScript::Watcher : public QObject {
 public:
  explicit Watcher(ModalScript& script) : script_(script) { qApp->installEventFilter(this); }
  ~Watcher() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show && !event->spontaneous() && object->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(object);
      if (widget->isWindow() && widget->isModal()) script_.Shown(widget);
    }
    return false;
  }

 private:
  ModalScript& script_;
};

ModalScript::ModalScript(std::vector<Step> steps)
    : steps_(steps.begin(), steps.end()), watcher_(new Watcher(*this)) {}

ModalScript::~ModalScript() { delete watcher_; }

void ModalScript::Shown(QWidget* modal) {
  seen_.push_back(modal->objectName().toStdString());
  // The show happens inside exec(), before the dialog's own event loop runs; a dialog closed
  // from here would leave exec() waiting forever. A posted call runs in that loop.
  const QPointer<QWidget> guard(modal);
  QMetaObject::invokeMethod(
      watcher_,
      [this, guard] {
        if (guard) Answer(guard);
      },
      Qt::QueuedConnection);
}

void ModalScript::Answer(QWidget* modal) {
  if (!modal->isVisible()) return;  // closed meanwhile by the program itself
  const QPointer<QWidget> guard(modal);
  auto reject = [&guard] {
    if (auto* dialog = qobject_cast<QDialog*>(guard.data())) dialog->reject();
  };
  if (steps_.empty()) {
    ADD_FAILURE() << "unexpected dialog " << modal->objectName().toStdString();
    reject();
    return;
  }
  // The keyboard and the dialog's own focus rules act as they do for a user once the window
  // system has made the dialog the active window.
  if (!QTest::qWaitForWindowActive(modal, 60000)) {
    ADD_FAILURE() << "dialog " << modal->objectName().toStdString() << " never became active";
  }
  if (!guard) return;
  Step step = std::move(steps_.front());
  steps_.pop_front();
  step(guard);
  if (guard && guard->isVisible()) {
    ADD_FAILURE() << "dialog " << guard->objectName().toStdString() << " left open";
    reject();
  }
}

}  // namespace dirtwin::testing
